// The Quick Actions tab: the feature's switch, the four built-in actions and the user's own
// (Replace or Preview, add, edit, delete), the model of quick actions and the language
// Translate writes into. The pane works on the settings process's own stores; the preferences
// and the actions' file reach the main application through the mirror, and a deletion goes to
// the main application, which also drops the action's shortcut and launcher traces.

#include "settings_window/panes/settings_panes.h"

#include "ai/providers/ai_settings_store.h"
#include "ai/agents/installed_ai_manager.h"
#include "ai/window/pickers/ai_model_selection_rows.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "ai/quick_actions/text_translator.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/app_entry.h"
#include "palette/kit/symbols.h"
#include "platform/permission_probes.h"
#include "settings/app_settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

QString quickActionsPaneText(const char* english)
{
    return QCoreApplication::translate("QuickActionsSettings", english);
}

SettingsAnchor quickActionsAnchor(const char* title)
{
    return SettingsAnchor::of(SettingsTab::quickActions, title);
}

double secondsSince2001(const QDateTime& time)
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return double(reference.msecsTo(time)) / 1000.0;
}

// Replace or Preview for one action; disabled (always Preview) for Summarize.
QComboBox* resultPicker(bool previews, bool enabled, const QString& title)
{
    auto* picker = new QComboBox;
    picker->addItem(quickActionsPaneText("Replace"), false);
    picker->addItem(quickActionsPaneText("Preview"), true);
    picker->setCurrentIndex(previews ? 1 : 0);
    picker->setEnabled(enabled);
    picker->setAccessibleName(quickActionsPaneText("What %1 does with its result").arg(title));
    picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return picker;
}

} // namespace

std::optional<CustomQuickAction> editCustomQuickAction(QWidget* parent, const std::optional<CustomQuickAction>& existing,
                                                       CustomQuickActionStore& store, SettingsEnvironment& environment)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("customQuickActionEditor"));
    dialog.setWindowTitle(existing ? quickActionsPaneText("Edit Quick Action") : quickActionsPaneText("New Quick Action"));
    auto* layout = new QFormLayout(&dialog);
    auto* name = new QLineEdit(existing ? existing->name : QString());
    name->setObjectName(QStringLiteral("customQuickActionName"));
    auto* instructions = new QPlainTextEdit(existing ? existing->instructions : QString());
    instructions->setObjectName(QStringLiteral("customQuickActionInstructions"));
    instructions->setPlaceholderText(quickActionsPaneText("Tell the model what the action should do."));
    auto* preview = new QCheckBox(quickActionsPaneText("Show the result in a panel first"));
    preview->setChecked(existing && existing->previewsResult);
    auto* problem = new QLabel;
    problem->setStyleSheet(QStringLiteral("color: #d70015"));
    problem->setVisible(false);
    layout->addRow(quickActionsPaneText("Name"), name);
    layout->addRow(quickActionsPaneText("Instructions"), instructions);
    layout->addRow(QString(), preview);
    // The action's own model; "Same as Quick Actions" keeps none.
    AIModelSelectionRows* model = nullptr;
    std::optional<AIModelSelection> chosenModel;
    QuickActionSettingsStore* quickSettings = environment.quickActionSettings;
    if (environment.aiSettings && quickSettings) {
        if (existing)
            chosenModel = quickSettings->modelOverride(QuickAction::custom(*existing));
        AIModelSelectionRows::Options options;
        options.inheritedTitle = quickActionsPaneText("Same as Quick Actions");
        options.agentOffers = [agents = environment.installedAI] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        options.select = [&chosenModel, &model](const std::optional<AIModelSelection>& selection) {
            chosenModel = selection;
            model->setSelection(selection);
        };
        model = new AIModelSelectionRows(*environment.aiSettings, std::move(options));
        model->setObjectName(QStringLiteral("customQuickActionModel"));
        model->setSelection(chosenModel);
        layout->addRow(quickActionsPaneText("Model"), model);
    }
    layout->addRow(QString(), problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addRow(buttons);
    std::optional<CustomQuickAction> saved;
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        CustomQuickAction action = existing.value_or(CustomQuickAction{QUuid::createUuid(), {}, std::nullopt, {}, false,
                                                                       secondsSince2001(QDateTime::currentDateTimeUtc())});
        action.name = name->text();
        action.instructions = instructions->toPlainText();
        action.previewsResult = preview->isChecked();
        std::expected<void, CustomQuickActionError> result;
        if (existing) {
            result = store.update(action);
        } else if (auto added = store.add(action); !added) {
            result = std::unexpected(added.error());
        }
        if (!result) {
            problem->setText(message(result.error()));
            problem->setVisible(true);
            return;
        }
        saved = store.action(action.id);
        if (saved && model)
            quickSettings->setModelOverride(chosenModel, QuickAction::custom(*saved));
        dialog.accept();
    });
    dialog.resize(460, 320);
    dialog.exec();
    return saved;
}

// The instructions editor of a built-in action (none for Translate): the whole instructions, the
// action's own model, "Use Default" back to the built-in text. A save of the built-in text
// stores no override; an empty text is stored as it is.
void editBuiltInInstructions(QWidget* parent, BuiltInQuickAction action, QuickActionSettingsStore& store,
                             SettingsEnvironment& environment)
{
    const QuickAction quickAction = QuickAction::builtIn(action);
    const QString builtIn = QuickActionPrompts::instructions(action, std::nullopt);
    const auto stored = store.settings().instructionOverrides.find(action);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("instructionsEditor"));
    dialog.setFixedWidth(480);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* heading = new QLabel(quickActionsPaneText("Customize %1").arg(title(action)));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);
    dialog.setWindowTitle(heading->text());
    auto* subtitle = new QLabel(quickActionsPaneText("Tell Kestrova how you want %1 to handle your selected text.").arg(title(action)));
    subtitle->setWordWrap(true);
    subtitle->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(heading);
    layout->addWidget(subtitle);
    auto* text = new QPlainTextEdit(stored != store.settings().instructionOverrides.end() ? stored->second : builtIn);
    text->setObjectName(QStringLiteral("instructionsText"));
    text->setFixedHeight(240);
    layout->addWidget(text);

    std::optional<AIModelSelection> chosenModel = store.modelOverride(quickAction);
    AIModelSelectionRows* model = nullptr;
    if (environment.aiSettings) {
        AIModelSelectionRows::Options options;
        options.inheritedTitle = quickActionsPaneText("Same as Quick Actions");
        options.agentOffers = [agents = environment.installedAI] { return agents ? agents->agentOffers() : AIAgentOffers{}; };
        options.select = [&chosenModel, &model](const std::optional<AIModelSelection>& selection) {
            chosenModel = selection;
            model->setSelection(selection);
        };
        model = new AIModelSelectionRows(*environment.aiSettings, std::move(options));
        model->setObjectName(QStringLiteral("instructionsModel"));
        model->setSelection(chosenModel);
        auto* modelRow = new QHBoxLayout;
        modelRow->addWidget(new QLabel(quickActionsPaneText("Model")));
        modelRow->addWidget(model, 1);
        layout->addLayout(modelRow);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* useDefault = new QPushButton(quickActionsPaneText("Use Default"));
    useDefault->setObjectName(QStringLiteral("instructionsUseDefault"));
    useDefault->setAutoDefault(false);
    auto* cancel = new QPushButton(quickActionsPaneText("Cancel"));
    cancel->setAutoDefault(false);
    auto* save = new QPushButton(quickActionsPaneText("Save"));
    save->setObjectName(QStringLiteral("instructionsSave"));
    save->setDefault(true);
    buttons->addWidget(useDefault);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
    const auto follow = [text, useDefault, builtIn] { useDefault->setEnabled(text->toPlainText() != builtIn); };
    follow();
    QObject::connect(text, &QPlainTextEdit::textChanged, useDefault, follow);
    QObject::connect(useDefault, &QPushButton::clicked, text, [text, builtIn] { text->setPlainText(builtIn); });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    QObject::connect(save, &QPushButton::clicked, &dialog, [&] {
        const QString edited = text->toPlainText();
        QuickActionSettings values = store.settings();
        if (edited == builtIn)
            values.instructionOverrides.erase(action);
        else
            values.instructionOverrides[action] = edited;
        store.setSettings(std::move(values));
        if (model)
            store.setModelOverride(chosenModel, quickAction);
        dialog.accept();
    });
    dialog.exec();
}

SettingsForm* makeQuickActionsSettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& settings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::quickActions, environment.scheduler);
    form->setObjectName(QStringLiteral("quickActionsPane"));
    CustomQuickActionStore* customs = environment.customQuickActions;
    QuickActionSettingsStore* store = environment.quickActionSettings;

    SettingsFormSection* switchSection =
        addFeatureSwitchSection(*form, SettingsTab::quickActions, quickActionsAnchor("Quick Actions"),
                                quickActionsPaneText("Enable Quick Actions"),
                                quickActionsPaneText("Act on selected text. Nothing is read until you press a shortcut."),
                                settings.quickActionsEnabled, QStringLiteral("quickActionsEnabled"));
    // X11 asks no permission: what quick actions need is an X server that takes synthetic keys
    // (XTEST). The row follows the server about once a second while the pane shows.
    auto* warning = new QLabel(QStringLiteral("<b style=\"color:#c93400\">%1</b><br><small>%2</small>")
                                   .arg(quickActionsPaneText("Synthetic keys unavailable"),
                                        quickActionsPaneText("This X server does not offer XTEST, which quick actions need to "
                                                             "read your selection and replace it.")));
    warning->setObjectName(QStringLiteral("quickActionsKeysWarning"));
    warning->setWordWrap(true);
    warning->setContentsMargins(12, 8, 12, 8);
    switchSection->addRow(warning);
    PermissionProbes& probes = environment.permissions;
    auto showWarning = [warning, &probes, &settings] {
        warning->setVisible(settings.quickActionsEnabled.value() && !probes.accessibilityTrusted());
    };
    showWarning();
    auto* recheck = new QTimer(warning);
    recheck->setInterval(1000);
    QObject::connect(recheck, &QTimer::timeout, warning, showWarning);
    recheck->start();
    form->keep(settings.quickActionsEnabled.observe([showWarning](const bool&) { showWarning(); }));
    if (!customs || !store) {
        form->addStretch();
        return form;
    }
    if (environment.aiSettings)
        store->dropMissingConnections(environment.aiSettings->connections(), environment.aiSettings->defaultModel());

    // Actions.
    const SettingsAnchor actionsAnchor = quickActionsAnchor("Actions");
    SettingsFormSection* actions = form->addSection(actionsAnchor);
    actions->setFooter(quickActionsPaneText("Replace writes into your document, and undo restores it. Preview shows a panel first."));
    for (BuiltInQuickAction action : kAllBuiltInQuickActions) {
        SettingsRow::Options row;
        row.title = title(action);
        if (action == BuiltInQuickAction::summarize)
            row.subtitle = quickActionsPaneText("Always shown in a panel");
        row.subtitleLineLimit = 1;
        row.icon = new SettingsSymbolTile(symbol(action), IconTint::indigo, SettingsSymbolTile::Scale::row);
        QComboBox* picker = resultPicker(store->settings().previews(action), action != BuiltInQuickAction::summarize, row.title);
        picker->setObjectName(QStringLiteral("quickActionResult-") + rawValue(action));
        QObject::connect(picker, &QComboBox::activated, picker, [store, action, picker](int) {
            QuickActionSettings values = store->settings();
            values.previewChoices[action] = picker->currentData().toBool();
            store->setSettings(std::move(values));
        });
        auto* trailing = new QWidget;
        auto* controls = new QHBoxLayout(trailing);
        controls->setContentsMargins(0, 0, 0, 0);
        const CommandID command = action == BuiltInQuickAction::fixGrammar ? CommandID::fixGrammar
                                  : action == BuiltInQuickAction::rewrite  ? CommandID::rewrite
                                  : action == BuiltInQuickAction::translate ? CommandID::translate
                                                                            : CommandID::summarize;
        if (action != BuiltInQuickAction::translate) {
            auto* edit = new QToolButton;
            edit->setObjectName(QStringLiteral("quickActionInstructions-") + rawValue(action));
            edit->setIcon(kit::symbolIcon(QStringLiteral("pencil"), edit->palette().color(QPalette::WindowText), 14));
            edit->setToolTip(quickActionsPaneText("Edit %1").arg(row.title));
            edit->setAccessibleName(edit->toolTip());
            edit->setAutoRaise(true);
            QObject::connect(edit, &QToolButton::clicked, edit, [form, action, store, &environment] {
                editBuiltInInstructions(form, action, *store, environment);
            });
            controls->addWidget(edit);
        }
        controls->addWidget(new ShortcutRecorder(environment.hotKeys, HotKeyAction::command(AppEntry::commandEntry(command).id)));
        controls->addWidget(picker);
        row.trailing = trailing;
        actions->addRow(new SettingsRow(*form, std::move(row)));
    }
    auto* customRows = new QWidget;
    auto* customLayout = new QVBoxLayout(customRows);
    customLayout->setContentsMargins(0, 0, 0, 0);
    customLayout->setSpacing(0);
    actions->addRow(customRows);
    const auto rebuildCustomRows = [form, customs, customLayout, &environment] {
        while (QLayoutItem* item = customLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const CustomQuickAction& action : customs->actions()) {
            SettingsRow::Options row;
            row.title = action.name;
            row.icon = new SettingsSymbolTile(action.iconSymbol.value_or(QStringLiteral("wand.and.stars")), IconTint::indigo,
                                              SettingsSymbolTile::Scale::row);
            auto* trailing = new QWidget;
            auto* buttons = new QHBoxLayout(trailing);
            buttons->setContentsMargins(0, 0, 0, 0);
            auto* edit = new QToolButton;
            edit->setText(quickActionsPaneText("Edit"));
            edit->setToolTip(quickActionsPaneText("Edit %1").arg(action.name));
            auto* remove = new QToolButton;
            remove->setText(quickActionsPaneText("Delete"));
            QComboBox* picker = resultPicker(action.previewsResult, true, action.name);
            buttons->addWidget(edit);
            buttons->addWidget(remove);
            buttons->addWidget(new ShortcutRecorder(environment.hotKeys, HotKeyAction::quickAction(action.id)));
            buttons->addWidget(picker);
            const QUuid id = action.id;
            QObject::connect(picker, &QComboBox::activated, picker, [customs, id, picker, form](int) {
                auto current = customs->action(id);
                if (!current || current->previewsResult == picker->currentData().toBool())
                    return;
                current->previewsResult = picker->currentData().toBool();
                if (auto saved = customs->update(*current); !saved)
                    QMessageBox::warning(form, quickActionsPaneText("Couldn\u2019t Save the Change"), message(saved.error()));
            });
            QObject::connect(edit, &QToolButton::clicked, edit, [customs, id, form, &environment] {
                if (auto current = customs->action(id))
                    editCustomQuickAction(form, current, *customs, environment);
            });
            QObject::connect(remove, &QToolButton::clicked, remove, [customs, id, form, &environment] {
                auto current = customs->action(id);
                if (!current)
                    return;
                const auto answer = QMessageBox::question(
                    form, quickActionsPaneText("Delete \u201c%1\u201d?").arg(current->name),
                    quickActionsPaneText("Its instructions, shortcut and learned ranking go with it."),
                    QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
                if (answer == QMessageBox::Yes && environment.deleteCustomQuickAction)
                    environment.deleteCustomQuickAction(id);
            });
            row.trailing = trailing;
            customLayout->addWidget(new SettingsRow(*form, std::move(row)));
        }
    };
    rebuildCustomRows();
    QObject::connect(customs, &CustomQuickActionStore::actionsChanged, customRows, rebuildCustomRows);
    auto* add = new QPushButton(quickActionsPaneText("Add Quick Action"));
    add->setObjectName(QStringLiteral("addQuickAction"));
    QObject::connect(add, &QPushButton::clicked, add, [customs, form, &environment] { editCustomQuickAction(form, std::nullopt, *customs, environment); });
    actions->addRow(add);

    // Model.
    const SettingsAnchor modelAnchor = quickActionsAnchor("Model");
    SettingsFormSection* model = form->addSection(modelAnchor);
    model->setFooter(quickActionsPaneText("Separate from AI Chat's, so frequent use needn't bill an API."));
    auto* modelPicker = new QComboBox;
    modelPicker->setObjectName(QStringLiteral("quickActionModel"));
    std::vector<std::optional<AIModelSelection>> choices{std::nullopt};
    modelPicker->addItem(quickActionsPaneText("AI Chat's default model"));
    if (environment.aiSettings)
        for (const AIConnection& connection : environment.aiSettings->connections())
            for (const QString& name : connection.models) {
                choices.push_back(AIModelSelection::api(connection.id, name));
                modelPicker->addItem(connection.title() + QStringLiteral(" \u2014 ") + name);
            }
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == store->model())
            modelPicker->setCurrentIndex(int(i));
    QObject::connect(modelPicker, &QComboBox::activated, modelPicker, [store, choices](int index) {
        if (index >= 0 && std::size_t(index) < choices.size())
            store->setModel(choices[std::size_t(index)]);
    });
    SettingsRow::Options modelRow;
    modelRow.title = quickActionsPaneText("Model");
    modelRow.subtitle = quickActionsPaneText("Unless an action sets its own.");
    modelRow.anchor = modelAnchor;
    modelRow.trailing = modelPicker;
    model->addRow(new SettingsRow(*form, std::move(modelRow)));

    // Translation.
    const SettingsAnchor translationAnchor = quickActionsAnchor("Translation");
    SettingsFormSection* translation = form->addSection(translationAnchor);
    translation->setFooter(quickActionsPaneText("Translated on this computer by apertium. A missing language pair names the package to install."));
    auto* languagePicker = new QComboBox;
    languagePicker->setObjectName(QStringLiteral("quickActionLanguage"));
    languagePicker->addItem(quickActionsPaneText("Same as this computer"), QString());
    for (const QString& language : TextTranslator::supportedLanguages())
        languagePicker->addItem(languageDisplayName(language), language);
    if (const int index = languagePicker->findData(store->settings().targetLanguage); index >= 0)
        languagePicker->setCurrentIndex(index);
    QObject::connect(languagePicker, &QComboBox::activated, languagePicker, [store, languagePicker](int) {
        QuickActionSettings values = store->settings();
        values.targetLanguage = languagePicker->currentData().toString();
        store->setSettings(std::move(values));
    });
    SettingsRow::Options languageRow;
    languageRow.title = quickActionsPaneText("Translate to");
    languageRow.anchor = translationAnchor;
    languageRow.trailing = languagePicker;
    translation->addRow(new SettingsRow(*form, std::move(languageRow)));

    const auto applySwitch = [actions, model, translation, &settings] {
        for (QWidget* section : {static_cast<QWidget*>(actions), static_cast<QWidget*>(model), static_cast<QWidget*>(translation)})
            setSettingsSectionUsable(section, settings.quickActionsEnabled.value());
    };
    applySwitch();
    form->keep(settings.quickActionsEnabled.observe([applySwitch](const bool&) { applySwitch(); }));
    form->addStretch();
    return form;
}

} // namespace kv
