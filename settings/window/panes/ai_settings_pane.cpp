// The AI tab: the AI switch, the API connections (add, edit, remove; keys in the keyring), the
// default model, and the on-device model, which this desktop does not offer. The connection
// editor asks the endpoint for its models (AIConnectionDiscovery). The pane works on the
// settings process's own AI settings; the mirror carries them to the main application.

#include "settings/window/panes/settings_panes.h"

#include "ai/agents/installed_ai_manager.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/providers/model_menu.h"
#include "ai/providers/on_device_model.h"
#include "app/common/keychain_secret_store.h"
#include "platform/async.h"
#include "settings/app_settings.h"
#include "settings/window/panes/ai_chat_sections.h"
#include "settings/window/panes/ai_connection_discovery.h"
#include "settings/window/panes/installed_agents_section.h"
#include "settings/window/panes/mcp_servers_section.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace kv {

namespace {

QString aiPaneText(const char* english)
{
    // Returns the English text itself when no translation is installed for it.
    return QCoreApplication::translate("AISettings", english);
}

SettingsAnchor aiAnchor(const char* title)
{
    // The title is passed on in English, not translated, so the anchor is the same in each display
    // language.
    return SettingsAnchor::of(SettingsTab::ai, title);
}

QString providerTitle(AIProviderKind kind)
{
    // Product names stay untranslated; only the generic entry goes through translation. With no
    // default label, a compiler can warn about a provider that has no title.
    switch (kind) {
    case AIProviderKind::openAI: return QStringLiteral("OpenAI");
    case AIProviderKind::anthropic: return QStringLiteral("Anthropic");
    case AIProviderKind::gemini: return QStringLiteral("Google Gemini");
    case AIProviderKind::openRouter: return QStringLiteral("OpenRouter");
    case AIProviderKind::openAICompatible: return aiPaneText("OpenAI-Compatible");
    }
    return {};
}

} // namespace

// The editor of one connection; true when it was saved.
bool editAIConnection(QWidget* parent, SettingsEnvironment& environment, AIConnection connection, bool isNew)
{
    // Dereferenced without a check, so callers must make sure the AI settings exist; the pane
    // below returns early when they don't.
    AISettingsStore& settings = *environment.aiSettings;
    KeychainSecretStore* keys = environment.aiApiKeys;
    // Stays false for a new connection, without a keyring, and when the keyring query fails, so
    // all three show the plain "API key" placeholder.
    bool hasStoredKey = false;
    if (!isNew && keys)
        if (auto contains = keys->contains(connection.id))
            hasStoredKey = *contains;
    AIConnectionDiscovery discovery(
        environment.scheduler,
        [&environment](AIProviderKind kind, const QUrl& url, const QString& key, std::function<void(AIModelDiscoveryService::Result)> done) {
            // Without a discovery service the callback runs at once, before this function returns,
            // and reports unavailable. The empty function returned then has nothing to call.
            if (!environment.aiDiscovery) {
                done(std::unexpected(AIModelDiscoveryFailure{AIModelDiscovery::DiscoveryError::unavailable, {}}));
                return std::function<void()>();
            }
            return environment.aiDiscovery->fetchModels(kind, url, key, {}, std::move(done));
        },
        [keys](const QUuid& id) -> std::expected<std::optional<QString>, QString> {
            // Two layers of result: the outer error means that there is no keyring or that reading
            // failed, while an empty optional inside a success means that no key was found.
            if (!keys)
                return std::unexpected(QString());
            auto stored = keys->read(id);
            if (!stored)
                return std::unexpected(QString());
            return *stored;
        },
        connection, hasStoredKey);

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("aiConnectionEditor"));
    dialog.setWindowTitle(isNew ? aiPaneText("Add %1 Connection").arg(providerTitle(connection.provider))
                                : aiPaneText("Edit %1").arg(connection.title()));
    auto* layout = new QFormLayout(&dialog);
    auto* name = new QLineEdit(connection.name);
    name->setObjectName(QStringLiteral("aiConnectionName"));
    name->setPlaceholderText(providerTitle(connection.provider));
    auto* baseURL = new QLineEdit(connection.baseURL);
    baseURL->setObjectName(QStringLiteral("aiConnectionBaseURL"));
    auto* key = new QLineEdit;
    key->setObjectName(QStringLiteral("aiConnectionKey"));
    // The field starts empty even when a key is stored; only the placeholder tells the user about
    // it. Leaving it empty therefore means keeping the key, as the save step below relies on.
    key->setEchoMode(QLineEdit::Password);
    key->setPlaceholderText(hasStoredKey ? aiPaneText("Saved in the keyring") : aiPaneText("API key"));
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("aiConnectionDiscovery"));
    status->setWordWrap(true);
    auto* tryAgain = new QPushButton(aiPaneText("Try Again"));
    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->addWidget(status, 1);
    statusLayout->addWidget(tryAgain);
    auto* models = new QListWidget;
    models->setObjectName(QStringLiteral("aiConnectionModels"));
    auto* manual = new QLineEdit;
    manual->setObjectName(QStringLiteral("aiConnectionManualModel"));
    manual->setPlaceholderText(aiPaneText("Model ID"));
    auto* problem = new QLabel;
    problem->setStyleSheet(QStringLiteral("color: #d70015"));
    problem->setVisible(false);
    layout->addRow(aiPaneText("Name"), name);
    layout->addRow(aiPaneText("Base URL"), baseURL);
    layout->addRow(aiPaneText("API Key"), key);
    layout->addRow(aiPaneText("Models"), statusRow);
    layout->addRow(QString(), models);
    layout->addRow(aiPaneText("Add a model"), manual);
    layout->addRow(QString(), problem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addRow(buttons);

    // A snapshot of the models the connection had when the editor opened. It isn't updated as the
    // user ticks boxes; the list widget holds the current selection.
    QStringList chosen = connection.models;
    auto addModel = [&](const QString& id, bool checked) {
        // Adding is idempotent by id: an existing row keeps its check state. This lets refresh run
        // repeatedly without duplicating rows or undoing what the user ticked.
        for (int i = 0; i < models->count(); ++i)
            if (models->item(i)->data(Qt::UserRole).toString() == id)
                return;
        auto* item = new QListWidgetItem(id, models);
        item->setData(Qt::UserRole, id);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    };
    // The saved models are listed first, so they stay visible and ticked even if discovery fails
    // or no longer reports them.
    for (const QString& id : chosen)
        addModel(id, true);
    auto refresh = [&] {
        const auto& state = discovery.state();
        status->setText(state.message);
        tryAgain->setVisible(state.phase == AIConnectionDiscovery::Phase::failed);
        // Manual entry is blocked only in a failed phase that disallows it. While discovery is
        // running or has succeeded, the field stays usable.
        manual->setEnabled(state.phase != AIConnectionDiscovery::Phase::failed || state.allowsManualEntry);
        // A discovered model arrives ticked only if the connection already had it. With "a" saved
        // and "a" and "b" discovered, "a" is skipped as present and "b" is added unticked.
        for (const auto& model : state.models)
            addModel(model.id, chosen.contains(model.id));
    };
    discovery.onChange = refresh;
    // textEdited fires for the user's typing only, not for setText. Each keystroke reports the new
    // address, and editingFinished, on Return or loss of focus, reports that it is complete.
    QObject::connect(baseURL, &QLineEdit::textEdited, &dialog, [&](const QString& text) { discovery.editBaseURL(text); });
    QObject::connect(baseURL, &QLineEdit::editingFinished, &dialog, [&] { discovery.finishBaseURL(); });
    QObject::connect(key, &QLineEdit::textEdited, &dialog, [&](const QString& text) { discovery.setKey(text); });
    QObject::connect(tryAgain, &QPushButton::clicked, &dialog, [&] { discovery.tryAgain(); });
    QObject::connect(manual, &QLineEdit::returnPressed, &dialog, [&] {
        const QString id = manual->text().trimmed();
        // The typed id is added ticked, but if it is already listed its row stays as it was, even
        // when unticked.
        if (!id.isEmpty())
            addModel(id, true);
        manual->clear();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        // Starts from the connection held by discovery, so fields not overwritten below, including
        // the id that the keyring entry is filed under, are carried over.
        AIConnection saved = discovery.connection();
        saved.name = name->text().trimmed();
        saved.baseURL = baseURL->text().trimmed();
        // Rebuilt from the ticked rows in list order, so unticking a model removes it from the
        // connection.
        saved.models.clear();
        for (int i = 0; i < models->count(); ++i)
            if (models->item(i)->checkState() == Qt::Checked)
                saved.models << models->item(i)->data(Qt::UserRole).toString();
        // An id typed without pressing Return still counts. The contains check avoids a duplicate
        // when the same model is already ticked.
        if (!manual->text().trimmed().isEmpty() && !saved.models.contains(manual->text().trimmed()))
            saved.models << manual->text().trimmed();
        auto say = [&](const QString& text) {
            problem->setText(text);
            problem->setVisible(true);
        };
        // The address and the models are validated before the keyring is touched, so a rejected
        // form doesn't leave a newly written key behind.
        if (auto url = AIEndpointPolicy::validatedURL(saved.baseURL); !url)
            return say(AIEndpointPolicy::message(url.error()));
        if (saved.models.isEmpty())
            return say(aiPaneText("Choose or enter at least one model."));
        const QString typedKey = key->text().trimmed();
        // An empty field skips the keyring and goes straight to saving, which leaves a stored key
        // as it is.
        if (!typedKey.isEmpty()) {
            if (!keys)
                return say(aiPaneText("The API key could not be saved: there is no keyring on this desktop."));
            // The keyring answers from its own thread; the window waits for it without blocking.
            buttons->setEnabled(false);
            // The problem label doubles as the progress message. The buttons are disabled
            // meanwhile, so Save can't start a second write.
            say(aiPaneText("Saving the key in the keyring\u2026"));
            QPointer<QDialog> guard(&dialog);
            // The worker gets its own copies of the key and the id, because the locals of this
            // handler are gone once it returns.
            runOffMain(
                &dialog, [keys, typedKey, id = saved.id] { return keys->write(typedKey, id); },
                [guard, &settings, saved, buttons, say](auto written) {
                    // The dialog may have been closed while the keyring was answering. The widgets
                    // and the references inside say end with it, so this test has to come before
                    // any use of them.
                    if (!guard)
                        return;
                    // Enabled again before the result is looked at, so that after a failed write
                    // the user can correct the key or retry.
                    buttons->setEnabled(true);
                    if (!written)
                        return say(aiPaneText("The API key could not be saved in the keyring. Nothing was changed."));
                    // The connection is saved only after the key was written, which keeps a failed
                    // write from changing the settings.
                    settings.saveConnection(saved);
                    // An existing default is left alone; this matters mainly for the first
                    // connection, which would otherwise leave the pane without a default model.
                    if (!settings.defaultModel())
                        settings.ensureDefaultModel();
                    guard->accept();
                });
            return;
        }
        settings.saveConnection(saved);
        if (!settings.defaultModel())
            settings.ensureDefaultModel();
        dialog.accept();
    });
    // Shows the initial discovery state before the search starts, so the status row is right even
    // if no change is reported at once.
    refresh();
    discovery.start();
    dialog.resize(520, 480);
    // exec runs its own event loop and returns when the dialog closes. That keeps the locals alive
    // which the handlers above capture by reference; a non-blocking show would leave them
    // dangling.
    return dialog.exec() == QDialog::Accepted;
}

SettingsForm* makeAISettingsPane(SettingsPaneContext& context)
{
    SettingsEnvironment& environment = context.environment;
    AppSettings& appSettings = environment.settings;
    auto* form = new SettingsForm(context.navigation, SettingsTab::ai, environment.scheduler);
    form->setObjectName(QStringLiteral("aiPane"));
    addFeatureSwitchSection(*form, SettingsTab::ai, aiAnchor("AI"), aiPaneText("Enable AI"),
                            aiPaneText("Chat with AI models in Kestrova."), appSettings.aiEnabled, QStringLiteral("aiEnabled"));
    AISettingsStore* settings = environment.aiSettings;
    // The AI switch has already been added, so without AI settings the pane still shows that one
    // section.
    if (!settings) {
        form->addStretch();
        return form;
    }

    // Default model.
    const SettingsAnchor defaultAnchor = aiAnchor("Default");
    SettingsFormSection* defaults = form->addSection(defaultAnchor);
    auto* modelPicker = new QComboBox;
    modelPicker->setObjectName(QStringLiteral("aiDefaultModel"));
    // Shared between the fill function and the selection handler, both of which run after this
    // function has returned. Entry i must belong to row i of the picker.
    auto choices = std::make_shared<std::vector<AIModelSelection>>();
    InstalledAIManager* agents = environment.installedAI;
    auto fillModels = [settings, modelPicker, choices, agents] {
        modelPicker->clear();
        choices->clear();
        // The ready agents' models and the connections' models, as every model menu lists them.
        const AIAgentOffers offers = agents ? agents->agentOffers() : AIAgentOffers{};
        for (const AIModelOptionGroup& group : aiModelOptionGroups(*settings, offers))
            for (const AIModelOption& option : group.options) {
                choices->push_back(option.selection);
                modelPicker->addItem(option.sourceTitle + QStringLiteral(" \u2014 ") + option.title);
                // Rows are appended one at a time, so count() - 1 is the row just added: if the
                // third option is the default, index 2 is selected.
                if (settings->defaultModel() && aiSameModel(*settings->defaultModel(), option.selection))
                    modelPicker->setCurrentIndex(modelPicker->count() - 1);
            }
        // The placeholder row has no entry in choices, so the picker is disabled while it is
        // shown.
        if (choices->empty())
            modelPicker->addItem(aiPaneText("No AI provider configured"));
        modelPicker->setEnabled(!choices->empty());
    };
    // activated fires only when the user picks a row, so refilling the picker from code doesn't
    // write a default model. The bounds check also rejects the placeholder row, where index 0
    // meets an empty vector.
    QObject::connect(modelPicker, &QComboBox::activated, modelPicker, [settings, choices](int index) {
        if (index >= 0 && std::size_t(index) < choices->size())
            settings->selectDefaultModel((*choices)[std::size_t(index)]);
    });
    SettingsRow::Options modelRow;
    modelRow.title = aiPaneText("Default Model");
    modelRow.anchor = defaultAnchor;
    modelRow.trailing = modelPicker;
    defaults->addRow(new SettingsRow(*form, std::move(modelRow)));
    SettingsRow::Options onDevice;
    onDevice.title = aiPaneText("On-Device Model");
    onDevice.subtitle = aiPaneText("This computer does not support an on-device model.");
    defaults->addRow(new SettingsRow(*form, std::move(onDevice)));

    // Connections.
    const SettingsAnchor connectionsAnchor = aiAnchor("API Connections");
    SettingsFormSection* connections = form->addSection(connectionsAnchor);
    connections->setFooter(aiPaneText("Keys are kept in the desktop's keyring, never in a file."));
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    connections->addRow(rows);
    // Throws away all connection rows and builds them anew from the store. It refills the model
    // picker first, because a changed connection also changes which models can be the default.
    auto rebuild = [form, settings, rowsLayout, &environment, fillModels] {
        fillModels();
        // takeAt hands over the layout item but not its widget, so both are deleted here; deleting
        // only the item would leave the row on screen.
        while (QLayoutItem* item = rowsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const AIConnection& connection : settings->connections()) {
            SettingsRow::Options row;
            row.title = connection.title();
            row.subtitle = connection.baseURL;
            row.subtitleLineLimit = 1;
            auto* trailing = new QWidget;
            auto* buttons = new QHBoxLayout(trailing);
            buttons->setContentsMargins(0, 0, 0, 0);
            auto* edit = new QToolButton;
            edit->setText(aiPaneText("Edit"));
            auto* remove = new QToolButton;
            remove->setText(aiPaneText("Remove"));
            buttons->addWidget(edit);
            buttons->addWidget(remove);
            const QUuid id = connection.id;
            // Looks the connection up by id at click time, so the editor opens with its current
            // values, and nothing happens if it was removed in the meantime.
            QObject::connect(edit, &QToolButton::clicked, edit, [form, settings, id, &environment] {
                if (auto current = settings->connection(id))
                    editAIConnection(form, environment, *current, false);
            });
            // No row is removed here; the store's change notification leads to a rebuild. The id
            // is captured by value because the loop's connection reference doesn't last until the
            // click.
            QObject::connect(remove, &QToolButton::clicked, remove, [settings, id, &environment] {
                settings->removeConnection(id);
                if (environment.aiApiKeys)
                    (void)environment.aiApiKeys->remove(id);
            });
            row.trailing = trailing;
            rowsLayout->addWidget(new SettingsRow(*form, std::move(row)));
        }
    };
    rebuild();
    form->keep(settings->observe([rows, rebuild](AISettingsProperty property) {
        // Queued because rebuilding deletes the rows, including the Remove button whose click
        // handler may still be running. With rows as the context object, a pending call is dropped
        // if the widget is destroyed first.
        if (property == AISettingsProperty::connections || property == AISettingsProperty::defaultModel)
            QMetaObject::invokeMethod(rows, rebuild, Qt::QueuedConnection);
    }));
    auto* add = new QWidget;
    auto* addLayout = new QHBoxLayout(add);
    addLayout->setContentsMargins(12, 8, 12, 8);
    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("aiConnectionKind"));
    // The provider travels as an integer in the item's data and is cast back when the button is
    // clicked, so the choice doesn't depend on the translated title or the row position.
    for (AIProviderKind provider : allAIProviderKinds)
        kind->addItem(providerTitle(provider), int(provider));
    auto* addButton = new QPushButton(aiPaneText("Add Connection"));
    addButton->setObjectName(QStringLiteral("addAIConnection"));
    addLayout->addWidget(kind);
    addLayout->addStretch(1);
    addLayout->addWidget(addButton);
    // A new connection reaches the store only when its editor is saved; cancelling leaves no trace
    // in the list.
    QObject::connect(addButton, &QPushButton::clicked, addButton, [form, kind, &environment] {
        editAIConnection(form, environment, AIConnection::make(AIProviderKind(kind->currentData().toInt())), true);
    });
    connections->addRow(add);

    // Agent status changes affect which models are offered, so only the picker is refilled and the
    // connection rows stay. Using the picker as context ends the connection with it.
    if (agents)
        QObject::connect(agents, &InstalledAIManager::statusesChanged, modelPicker, fillModels);
    form->keep(settings->observe([modelPicker, fillModels](AISettingsProperty property) {
        // Handled apart from the observer above because enabling an installed provider changes the
        // offered models but not the API connections.
        if (property == AISettingsProperty::enabledInstalledProviders)
            QMetaObject::invokeMethod(modelPicker, fillModels, Qt::QueuedConnection);
    }));

    SettingsFormSection* agentSection = addInstalledAgentsSection(*form, environment, *settings);
    const std::vector<QWidget*> chatSections = addAIChatSections(*form, environment, context.presenter);
    addMCPServersSection(*form, context);

    // Reads the switch each time it runs, so the same function serves the initial state and later
    // changes. The section holding the switch is left out, since otherwise AI could not be turned
    // on again here.
    const auto applySwitch = [defaults, connections, agentSection, chatSections, &appSettings] {
        setSettingsSectionUsable(defaults, appSettings.aiEnabled.value());
        setSettingsSectionUsable(connections, appSettings.aiEnabled.value());
        setSettingsSectionUsable(agentSection, appSettings.aiEnabled.value());
        for (QWidget* section : chatSections)
            setSettingsSectionUsable(section, appSettings.aiEnabled.value());
    };
    // Applied once by hand, because the observer below serves later changes and the sections must
    // match the stored switch from the start.
    applySwitch();
    form->keep(appSettings.aiEnabled.observe([applySwitch](const bool&) { applySwitch(); }));
    form->addStretch();
    return form;
}

} // namespace kv
