// The Quick Actions pane offscreen over in-memory preferences and a real actions file: the
// switch dims the sections, the Replace/Preview pickers write the preview choices (Summarize's
// stays Preview), custom actions appear as the file changes, the model and language pickers
// write their keys, and a deletion goes to the main application. Screenshots light and dark.

#include "ai/providers/ai_settings_store.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_search_index.h"
#include "settings_window/settings_window_fixture.h"
#include "settings_window/panes/quick_actions_model_choices.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/modal_action_button.h"
#include "settings/kit/ui/settings_editor_presenter.h"
#include "settings/kit/ui/settings_form.h"
#include "testing/screenshots.h"
#include "testing/event_loop.h"
#include "ai/window/pickers/ai_model_selection_rows.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QPointer>
#include <QTimer>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QLabel>
#include <QToolButton>

#include <QAccessible>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace kv {
namespace {

struct QuickActionsPaneRig : testing::SettingsWindowRig {
    CustomQuickActionStore customs{home.paths().applicationSupport()};
    QuickActionSettingsStore store{defaults};
    AISettingsStore ai{defaults, {}, [] { return false; }};
    std::vector<QUuid> deleted;
    QUuid connection;

    QuickActionsPaneRig()
    {
        AIConnection local = AIConnection::make(AIProviderKind::openAICompatible);
        local.name = QStringLiteral("Local");
        local.baseURL = QStringLiteral("http://127.0.0.1:1/v1");
        local.models = {QStringLiteral("llama"), QStringLiteral("qwen")};
        ai.saveConnection(local);
        connection = local.id;
        environment.customQuickActions = &customs;
        environment.quickActionSettings = &store;
        environment.aiSettings = &ai;
        environment.deleteCustomQuickAction = [this](const QUuid& id) { deleted.push_back(id); };
    }
    template <typename T>
    T* find(const QString& name) { return form()->findChild<T*>(name); }
    SettingsForm* openPane()
    {
        open();
        nav().navigate(SettingsTab::quickActions);
        settle();
        return form();
    }
};

// Both editors give an action's model the same section: "Model" in medium weight above the
// model rows, 6 points apart, starting at the rows' leading edge.
void expectModelSection(QWidget& dialog, const QString& rowsName)
{
    auto* caption = dialog.findChild<QLabel*>(QStringLiteral("quickActionModelCaption"));
    auto* rows = dialog.findChild<AIModelSelectionRows*>(rowsName);
    ASSERT_TRUE(caption && rows);
    EXPECT_EQ(caption->text(), QStringLiteral("Model"));
    EXPECT_EQ(caption->font().weight(), QFont::Medium);
    const QRect captionBox(caption->mapTo(&dialog, QPoint()), caption->size());
    const QRect rowsBox(rows->mapTo(&dialog, QPoint()), rows->size());
    EXPECT_EQ(rowsBox.top() - captionBox.bottom() - 1, 6) << "the caption stands above the rows";
    EXPECT_EQ(captionBox.left(), rowsBox.left());
}

// Answers the modal dialog named `name` once it shows, by the button titled `button`; polls
// from the event loop, so it works whichever nested loop runs the dialog.
void answerWhenShown(const QString& name, const QString& button, bool& answered)
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal->objectName() != name) {
        QTimer::singleShot(20, [name, button, &answered] { answerWhenShown(name, button, answered); });
        return;
    }
    for (auto* candidate : modal->findChildren<QAbstractButton*>())
        if (candidate->text() == button) {
            answered = true;
            candidate->click();
            return;
        }
}

// The custom action editor a press on `button` opens over `window`, once it shows.
QWidget* pressForCustomActionEditor(QWidget* window, QAbstractButton* button)
{
    button->click();
    QWidget* editor = nullptr;
    testing::waitUntil([&] { return (editor = window->findChild<QWidget*>(QStringLiteral("customQuickActionEditor"))); });
    return editor;
}

// Every place the settings search offers in this tab is a place of the pane: choosing it
// scrolls somewhere.
TEST(QuickActionsSettingsPane, EverySearchEntryOfTheTabHasItsPlace)
{
    QuickActionsPaneRig rig;
    SettingsForm* form = rig.openPane();
    ASSERT_TRUE(form);
    int checked = 0;
    for (const SettingsSearchEntry& entry : SettingsSearchEntry::all()) {
        if (entry.tab != SettingsTab::quickActions || !entry.target)
            continue;
        ++checked;
        EXPECT_NE(form->elementOf(*entry.target), nullptr) << entry.id().toStdString();
    }
    EXPECT_GT(checked, 0);
}

// "Add Quick Action" stands inside the Actions card like its other rows, clear of the card's
// rounded edge rather than drawn over it.
TEST(QuickActionsSettingsPane, TheAddButtonStandsInsideTheActionsCard)
{
    QuickActionsPaneRig rig;
    SettingsForm* form = rig.openPane();
    ASSERT_TRUE(form);
    auto* add = rig.find<QPushButton>(QStringLiteral("addQuickAction"));
    ASSERT_TRUE(add);
    // The card is the section's own child the button sits in.
    QWidget* card = add->parentWidget();
    while (card && !qobject_cast<SettingsFormSection*>(card->parentWidget()))
        card = card->parentWidget();
    ASSERT_TRUE(card) << "not in a section's card";
    const QRect button(add->mapTo(card, QPoint()), add->size());
    EXPECT_GE(button.left(), 8);
    EXPECT_LE(button.right(), card->width() - 8);
    EXPECT_LE(button.bottom(), card->height() - 4);
}

// The effort of the quick actions' model has a row of its own under "Model", titled "Reasoning
// effort" for the settings search, shown while the chosen model offers efforts.
TEST(QuickActionsSettingsPane, TheReasoningEffortHasItsOwnRow)
{
    QuickActionsPaneRig rig;
    AIConnection thinking = AIConnection::make(AIProviderKind::openAI);
    thinking.models = {QStringLiteral("o3"), QStringLiteral("plain")};
    thinking.reasoningOptions = std::map<QString, AIReasoningOptions>{
        {QStringLiteral("o3"), AIReasoningOptions{{QStringLiteral("low"), QStringLiteral("high")}, QStringLiteral("low")}},
        {QStringLiteral("plain"), AIReasoningOptions{{}, std::nullopt}}};
    rig.ai.saveConnection(thinking);
    rig.store.setModel(AIModelSelection::api(thinking.id, QStringLiteral("plain")));
    SettingsForm* form = rig.openPane();
    ASSERT_TRUE(form);
    const SettingsAnchor model = SettingsAnchor::of(SettingsTab::quickActions, "Model");
    EXPECT_NE(form->elementOf(SettingsTarget::row(model, QStringLiteral("Reasoning effort"))), nullptr);
    auto* effortRow = rig.find<SettingsRow>(QStringLiteral("quickActionEffortRow"));
    auto* rows = rig.find<AIModelSelectionRows>(QStringLiteral("quickActionModel"));
    ASSERT_TRUE(effortRow && rows);
    EXPECT_EQ(effortRow->titleLabel()->text(), QStringLiteral("Reasoning effort"));
    EXPECT_EQ(effortRow->trailing(), rows->effortPicker()) << "the effort picker stands in its own row";
    EXPECT_FALSE(effortRow->isVisibleTo(form));
    rig.store.setModel(AIModelSelection::api(thinking.id, QStringLiteral("o3"), QStringLiteral("high")));
    EXPECT_TRUE(testing::waitUntil([&] { return effortRow->isVisibleTo(form); }));
    rig.store.setModel(AIModelSelection::api(thinking.id, QStringLiteral("plain")));
    EXPECT_TRUE(testing::waitUntil([&] { return !effortRow->isVisibleTo(form); }));
}

TEST(QuickActionsSettingsPane, SwitchPickersAndCustomActions)
{
    QuickActionsPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* warning = rig.find<QWidget>(QStringLiteral("quickActionsKeysWarning"));
    ASSERT_TRUE(warning);
    // The filled triangle is drawn before the orange title; a screen reader meets the words.
    auto* headline = warning->findChild<SettingsStatusLine*>(QStringLiteral("quickActionsKeysWarningTitle"));
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->text(), QStringLiteral("Synthetic keys unavailable"));
    EXPECT_EQ(headline->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_FALSE(headline->symbolMark().isNull());
    // In the system orange of the appearance shown, and of the other after a switch.
    for (const bool dark : {false, true}) {
        QPalette look = warning->palette();
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        warning->setPalette(look);
        auto* text = headline->findChild<QLabel*>(QStringLiteral("statusText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->palette().color(QPalette::WindowText),
                  kit::DesignTokens::systemOrange().resolve(dark ? kit::Appearance::dark : kit::Appearance::light))
            << (dark ? "dark" : "light");
    }
    // The switch's section is headed "Quick Actions", a heading for a screen reader, as the others.
    QStringList headings;
    for (QLabel* label : rig.form()->findChildren<QLabel*>(QStringLiteral("settingsSectionHeader")))
        if (QAccessibleInterface* read = QAccessible::queryAccessibleInterface(label); read && read->role() == QAccessible::Heading)
            headings << read->text(QAccessible::Name);
    EXPECT_EQ(headings, (QStringList{QStringLiteral("Quick Actions"), QStringLiteral("Actions"), QStringLiteral("Model"),
                                     QStringLiteral("Translation")}));
    rig.permissions.accessibility = false;
    rig.settings.quickActionsEnabled.set(true);
    EXPECT_FALSE(warning->isHidden()) << "no warning while the X server takes no synthetic keys";
    rig.permissions.accessibility = true;
    rig.settings.quickActionsEnabled.set(false);
    EXPECT_TRUE(warning->isHidden());
    auto* rewrite = rig.find<QComboBox>(QStringLiteral("quickActionResult-rewrite"));
    auto* summarize = rig.find<QComboBox>(QStringLiteral("quickActionResult-summarize"));
    ASSERT_TRUE(rewrite && summarize);
    EXPECT_TRUE(testing::dimmed(testing::sectionOf(rewrite)));
    rig.settings.quickActionsEnabled.set(true);
    EXPECT_FALSE(testing::dimmed(testing::sectionOf(rewrite)));
    EXPECT_EQ(rewrite->currentText(), QStringLiteral("Preview"));
    EXPECT_FALSE(summarize->isEnabled());
    EXPECT_EQ(summarize->currentText(), QStringLiteral("Preview"));
    rewrite->setCurrentIndex(0);
    Q_EMIT rewrite->activated(0);
    EXPECT_FALSE(rig.store.settings().previews(BuiltInQuickAction::rewrite));
    EXPECT_TRUE(rig.defaults.value(QStringLiteral("quickActionPreviews")));

    auto* model = rig.find<AIModelSelectionRows>(QStringLiteral("quickActionModel"));
    ASSERT_TRUE(model);
    const int qwenRow = model->modelPicker()->findText(QStringLiteral("qwen"), Qt::MatchEndsWith);
    ASSERT_GE(qwenRow, 0);
    model->modelPicker()->setCurrentIndex(qwenRow);
    Q_EMIT model->modelPicker()->activated(qwenRow);
    ASSERT_TRUE(rig.store.model());
    EXPECT_EQ(rig.store.model()->withEffort(std::nullopt), AIModelSelection::api(rig.connection, QStringLiteral("qwen")));

    auto* language = rig.find<QComboBox>(QStringLiteral("quickActionLanguage"));
    ASSERT_TRUE(language);
    const int spanish = language->findData(QStringLiteral("es"));
    ASSERT_GT(spanish, 0);
    language->setCurrentIndex(spanish);
    Q_EMIT language->activated(spanish);
    EXPECT_EQ(rig.store.settings().targetLanguage, QStringLiteral("es"));
    EXPECT_EQ(*rig.defaults.value(QStringLiteral("quickActionLanguage"))->asString(), QStringLiteral("es"));

    // A custom action written to the file (by either process) gets its row, keyed as its entry.
    auto added = rig.customs.add({QUuid::createUuid(), QStringLiteral("Pirate"), std::nullopt, QStringLiteral("Arr."), false, 1});
    ASSERT_TRUE(added);
    const QString key = customQuickActionID(added->id);
    QToolButton* edit = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (edit = rig.find<QToolButton>(QStringLiteral("customQuickActionEdit-") + key)); }))
        << "no row for the custom action";
    auto* shown = rig.find<QCheckBox>(QStringLiteral("customQuickActionShown-") + key);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isChecked());
    shown->click();
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().contains(key));
    ASSERT_TRUE(rig.find<QLineEdit>(QStringLiteral("customQuickActionAlias-") + key));
    // Its Replace/Preview choice is saved in the actions' file; the rows that the save rebuilds
    // are replaced only once the picker's own signal is over.
    auto* result = rig.find<QComboBox>(QStringLiteral("customQuickActionResult-") + key);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->currentText(), QStringLiteral("Replace"));
    result->setCurrentIndex(1);
    Q_EMIT result->activated(1);
    EXPECT_TRUE(rig.customs.action(added->id)->previewsResult);
    rig.settle();
    added = *rig.customs.action(added->id);
    ASSERT_TRUE(testing::waitUntil([&] { return (edit = rig.find<QToolButton>(QStringLiteral("customQuickActionEdit-") + key)); }));

    // Its editor, a panel over the settings window on the editor panel surface with no window of
    // its own, picks the action's own model; "Same as Quick Actions" keeps none.
    const QString editorFolder = testing::screenshotFolder(QStringLiteral("settings-window"));
    QWidget* window = rig.controller->window();
    edit->click();
    QWidget* dialog = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (dialog = window->findChild<QWidget*>(QStringLiteral("customQuickActionEditor"))); }));
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_FALSE(dialog->isWindow());
    EXPECT_TRUE(qobject_cast<SettingsEditorPanelSurface*>(dialog->parentWidget()));
    EXPECT_EQ(dialog->width(), 480);
    {
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("customQuickActionTitle"))->text(), QStringLiteral("Edit Pirate"));
        auto* rows = dialog->findChild<AIModelSelectionRows*>(QStringLiteral("customQuickActionModel"));
        ASSERT_TRUE(rows);
        QComboBox* picker = rows->modelPicker();
        EXPECT_EQ(picker->currentIndex(), 0) << "a new override starts as Same as Quick Actions";
        expectModelSection(*dialog, QStringLiteral("customQuickActionModel"));
        const int qwen = picker->findText(QStringLiteral("qwen"), Qt::MatchEndsWith);
        ASSERT_GT(qwen, 0);
        picker->setCurrentIndex(qwen);
        Q_EMIT picker->activated(qwen);
        const QPalette before = QApplication::palette();
        for (const bool dark : {false, true}) {
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, before));
            dialog->grab().save(editorFolder + (dark ? "/custom-quick-action-editor-dark.png" : "/custom-quick-action-editor-light.png"));
        }
        QApplication::setPalette(before);
        QPointer<QWidget> editorShown = dialog;
        dialog->findChild<QAbstractButton*>(QStringLiteral("customQuickActionSave"))->click();
        ASSERT_TRUE(testing::waitUntil([&] { return !editorShown; })) << "a save closes the panel";
    }
    const QuickAction pirate = QuickAction::custom(*added);
    const auto chosen = rig.store.modelOverride(pirate);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->withEffort(std::nullopt), AIModelSelection::api(rig.connection, QStringLiteral("qwen")));
    EXPECT_EQ(*rig.customs.action(added->id), *added) << "an edit keeps the id, the result choice and the date";

    const QPalette start = QApplication::palette();
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.controller->window()->resize(900, 900);
        rig.settle();
        EXPECT_TRUE(rig.controller->window()->grab().save(folder + (dark ? "/quick-actions-pane-dark.png" : "/quick-actions-pane-light.png")));
    }
    QApplication::setPalette(start);
}

// A new action's panel: a name the store refuses leaves the panel open with the store's sentence in
// the system red and nothing stored; Cancel stores nothing.
TEST(QuickActionsSettingsPane, TheCustomActionPanelSaysWhyASaveFailed)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    QWidget* window = rig.controller->window();
    const auto openEditor = [&](QAbstractButton* button) { return pressForCustomActionEditor(window, button); };
    QWidget* editor = openEditor(rig.find<QPushButton>(QStringLiteral("addQuickAction")));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->findChild<QLabel*>(QStringLiteral("customQuickActionTitle"))->text(), QStringLiteral("New Quick Action"));
    EXPECT_FALSE(editor->findChild<QAbstractButton*>(QStringLiteral("customQuickActionDelete")));
    editor->findChild<QLineEdit*>(QStringLiteral("customQuickActionName"))->setText(QStringLiteral("Bad") + QChar(0) + QStringLiteral("name"));
    editor->findChild<QPlainTextEdit*>(QStringLiteral("customQuickActionInstructions"))->setPlainText(QStringLiteral("Shorter."));
    auto* problem = editor->findChild<QLabel*>(QStringLiteral("customQuickActionProblem"));
    editor->findChild<QAbstractButton*>(QStringLiteral("customQuickActionSave"))->click();
    rig.settle();
    ASSERT_TRUE(window->findChild<QWidget*>(QStringLiteral("customQuickActionEditor"))) << "the panel stays with the input";
    EXPECT_FALSE(problem->isHidden());
    EXPECT_EQ(problem->text(), QStringLiteral("The name contains a character Kestrova can't store."));
    // In the system red of the appearance shown, again after a switch while the panel is open.
    for (const bool dark : {false, true}) {
        QPalette look = window->palette();
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        window->setPalette(look);
        rig.settle();
        EXPECT_EQ(problem->palette().color(QPalette::WindowText),
                  kit::DesignTokens::systemRed().resolve(dark ? kit::Appearance::dark : kit::Appearance::light))
            << (dark ? "dark" : "light");
    }
    EXPECT_TRUE(rig.customs.actions().empty());
    QPointer<QWidget> shown = editor;
    editor->findChild<QAbstractButton*>(QStringLiteral("customQuickActionCancel"))->click();
    ASSERT_TRUE(testing::waitUntil([&] { return !shown; }));
    EXPECT_TRUE(rig.customs.actions().empty());
}

// A save the store takes but whose write then fails on disk (the actions' file is a folder here)
// keeps the panel open with the store's sentence, as a save refused at once does.
TEST(QuickActionsSettingsPane, TheCustomActionPanelSaysWhenTheWriteFailed)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(rig.customs.filePath()).filePath()));
    ASSERT_TRUE(rig.openPane());
    QWidget* window = rig.controller->window();
    QWidget* editor = pressForCustomActionEditor(window, rig.find<QPushButton>(QStringLiteral("addQuickAction")));
    ASSERT_TRUE(editor);
    editor->findChild<QLineEdit*>(QStringLiteral("customQuickActionName"))->setText(QStringLiteral("Concise"));
    editor->findChild<QPlainTextEdit*>(QStringLiteral("customQuickActionInstructions"))->setPlainText(QStringLiteral("Shorter."));
    auto* problem = editor->findChild<QLabel*>(QStringLiteral("customQuickActionProblem"));
    QPointer<QWidget> shown = editor;
    editor->findChild<QAbstractButton*>(QStringLiteral("customQuickActionSave"))->click();
    ASSERT_TRUE(testing::waitUntil([&] { return !shown || !problem->isHidden(); }));
    ASSERT_TRUE(shown) << "the panel stays with the input";
    EXPECT_EQ(problem->text(), QStringLiteral("Kestrova couldn't save to its actions file."));
    rig.customs.waitForWrites();
    rig.settle();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(rig.customs.actions().empty());
}

// Closes the first message box that shows, keeping its text; polls from the event loop, so it
// works whichever nested loop runs the box, and stops once the text's holder has gone.
void closeMessageBoxWhenShown(std::weak_ptr<std::optional<QString>> text)
{
    const auto holder = text.lock();
    if (!holder)
        return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) {
        QTimer::singleShot(20, [text] { closeMessageBoxWhenShown(text); });
        return;
    }
    *holder = box->text();
    box->accept();
}

// A result choice whose write fails on disk warns, and the row shows the stored choice again.
TEST(QuickActionsSettingsPane, AResultChoiceThatCannotBeWrittenWarns)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    const auto added = rig.customs.add({QUuid::createUuid(), QStringLiteral("Pirate"), std::nullopt, QStringLiteral("Arr."), false, 1});
    ASSERT_TRUE(added);
    rig.customs.waitForWrites();
    ASSERT_TRUE(rig.openPane());
    const QString name = QStringLiteral("customQuickActionResult-") + customQuickActionID(added->id);
    QComboBox* result = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] { return (result = rig.find<QComboBox>(name)); }));
    ASSERT_TRUE(QFile::remove(rig.customs.filePath()));
    ASSERT_TRUE(QDir().mkpath(rig.customs.filePath()));

    const auto warning = std::make_shared<std::optional<QString>>();
    closeMessageBoxWhenShown(warning);
    result->setCurrentIndex(1);
    Q_EMIT result->activated(1);
    ASSERT_TRUE(testing::waitUntil([&] { return warning->has_value(); }));
    EXPECT_EQ(**warning, QStringLiteral("Kestrova couldn't save to its actions file."));
    EXPECT_FALSE(rig.customs.action(added->id)->previewsResult);
    rig.settle();
    ASSERT_TRUE(testing::waitUntil([&] { return (result = rig.find<QComboBox>(name)); }));
    EXPECT_EQ(result->currentText(), QStringLiteral("Replace"));
}

// A built-in action's pencil is drawn in the ink of the appearance the pane is in, and again after
// a light/dark switch while the pane is open.
TEST(QuickActionsSettingsPane, ThePencilsFollowALightDarkSwitch)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    for (const bool dark : {true, false}) {
        QPalette look = rig.controller->window()->palette();
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        look.setColor(QPalette::WindowText, dark ? QColor(0xee, 0xee, 0xee) : QColor(0x20, 0x20, 0x20));
        rig.controller->window()->setPalette(look);
        rig.settle();
        auto* pencil = rig.find<QToolButton>(QStringLiteral("quickActionInstructions-rewrite"));
        ASSERT_TRUE(pencil);
        const QImage image = pencil->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
        QColor best(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        const QColor want = look.color(QPalette::WindowText);
        EXPECT_GT(best.alpha(), 128);
        EXPECT_LE(std::abs(best.red() - want.red()) + std::abs(best.green() - want.green()) + std::abs(best.blue() - want.blue()), 6)
            << (dark ? "dark" : "light");
    }
}

// The instructions editor of a built-in action: the built-in text with "Use Default" off, an edit
// turns it on and it restores the text; a save of the built-in text stores no override, an empty
// text is stored, Escape changes nothing, and "Same as Quick Actions" removes the model override.
TEST(QuickActionsSettingsPane, InstructionsEditorOfABuiltInAction)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    EXPECT_FALSE(rig.find<QToolButton>(QStringLiteral("quickActionInstructions-translate"))) << "Translate has no instructions";
    ASSERT_TRUE(rig.find<QToolButton>(QStringLiteral("quickActionInstructions-rewrite")));
    EXPECT_EQ(rig.find<QToolButton>(QStringLiteral("quickActionInstructions-rewrite"))->toolTip(), QStringLiteral("Edit Rewrite"));
    const QString builtIn = QuickActionPrompts::instructions(BuiltInQuickAction::rewrite, std::nullopt);
    const QuickAction rewrite = QuickAction::builtIn(BuiltInQuickAction::rewrite);

    // Runs `act` on the editor once it shows: a panel over the settings window, on the editor
    // panel surface, with no window of its own; it is gone once `act` closed it.
    QWidget* window = rig.controller->window();
    const auto withEditor = [&](std::function<void(QWidget&)> act) {
        // The rows are built again after a save: the button is looked up each time.
        QToolButton* edit = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] { return (edit = rig.find<QToolButton>(QStringLiteral("quickActionInstructions-rewrite"))); }));
        edit->click();
        QWidget* editor = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] { return (editor = window->findChild<QWidget*>(QStringLiteral("instructionsEditor"))); }));
        EXPECT_FALSE(QApplication::activeModalWidget());
        EXPECT_FALSE(editor->isWindow());
        EXPECT_TRUE(qobject_cast<SettingsEditorPanelSurface*>(editor->parentWidget()));
        EXPECT_EQ(editor->width(), 480);
        QPointer<QWidget> shown = editor;
        act(*editor);
        EXPECT_TRUE(testing::waitUntil([&] { return !shown; }));
        rig.settle();
    };
    const auto text = [](QWidget& d) { return d.findChild<QPlainTextEdit*>(QStringLiteral("instructionsText")); };
    const auto useDefault = [](QWidget& d) { return d.findChild<QAbstractButton*>(QStringLiteral("instructionsUseDefault")); };
    const auto save = [](QWidget& d) { d.findChild<QAbstractButton*>(QStringLiteral("instructionsSave"))->click(); };
    const auto pickModel = [](QWidget& d, int index) {
        QComboBox* picker = d.findChild<AIModelSelectionRows*>(QStringLiteral("instructionsModel"))->modelPicker();
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    };

    withEditor([&](QWidget& d) {
        EXPECT_EQ(text(d)->toPlainText(), builtIn);
        // Named for a screen reader, which has no caption to read it by.
        QAccessibleInterface* read = QAccessible::queryAccessibleInterface(text(d));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Instructions for Rewrite"));
        EXPECT_FALSE(useDefault(d)->isEnabled());
        EXPECT_EQ(d.findChild<AIModelSelectionRows*>(QStringLiteral("instructionsModel"))->modelPicker()->currentIndex(), 0);
        expectModelSection(d, QStringLiteral("instructionsModel"));
        const QPalette before = QApplication::palette();
        const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
        for (const bool dark : {false, true}) {
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, before));
            d.grab().save(folder + (dark ? "/instructions-editor-dark.png" : "/instructions-editor-light.png"));
        }
        QApplication::setPalette(before);
        text(d)->setPlainText(QStringLiteral("Make it shorter."));
        EXPECT_TRUE(useDefault(d)->isEnabled());
        const int qwen = d.findChild<AIModelSelectionRows*>(QStringLiteral("instructionsModel"))->modelPicker()->findText(
            QStringLiteral("qwen"), Qt::MatchEndsWith);
        ASSERT_GT(qwen, 0);
        pickModel(d, qwen);
        useDefault(d)->click();
        EXPECT_EQ(text(d)->toPlainText(), builtIn);
        EXPECT_FALSE(useDefault(d)->isEnabled());
        save(d);
    });
    EXPECT_FALSE(rig.store.settings().instructionOverrides.contains(BuiltInQuickAction::rewrite)) << "the built-in text is no override";
    ASSERT_TRUE(rig.store.modelOverride(rewrite)) << "Use Default leaves the model choice";
    EXPECT_EQ(rig.store.modelOverride(rewrite)->model, QStringLiteral("qwen"));

    withEditor([&](QWidget& d) {
        text(d)->setPlainText(QString());
        save(d);
    });
    ASSERT_TRUE(rig.store.settings().instructionOverrides.contains(BuiltInQuickAction::rewrite));
    EXPECT_EQ(rig.store.settings().instructionOverrides.at(BuiltInQuickAction::rewrite), QString());

    withEditor([&](QWidget& d) {
        EXPECT_EQ(text(d)->toPlainText(), QString()) << "the stored override shows again";
        text(d)->setPlainText(QStringLiteral("Never kept."));
        pickModel(d, 0);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(rig.store.settings().instructionOverrides.at(BuiltInQuickAction::rewrite), QString());
    EXPECT_TRUE(rig.store.modelOverride(rewrite));

    withEditor([&](QWidget& d) {
        pickModel(d, 0);
        save(d);
    });
    EXPECT_FALSE(rig.store.modelOverride(rewrite)) << "Same as Quick Actions removes the override";
}

// Switching on asks first: Cancel leaves quick actions off, Continue turns them on; off needs no
// question.
TEST(QuickActionsSettingsPane, SwitchingOnAsksFirst)
{
    QuickActionsPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* toggle = rig.find<QAbstractButton>(QStringLiteral("quickActionsEnabled"));
    ASSERT_TRUE(toggle);
    bool answered = false;
    toggle->click();
    answerWhenShown(QStringLiteral("enableQuickActionsDialog"), QStringLiteral("Cancel"), answered);
    ASSERT_TRUE(testing::waitUntil([&] { return answered && !QApplication::activeModalWidget(); }));
    EXPECT_FALSE(rig.settings.quickActionsEnabled.value());
    EXPECT_FALSE(toggle->isChecked());

    answered = false;
    toggle->click();
    answerWhenShown(QStringLiteral("enableQuickActionsDialog"), QStringLiteral("Continue"), answered);
    ASSERT_TRUE(testing::waitUntil([&] { return rig.settings.quickActionsEnabled.value(); }));
    EXPECT_TRUE(toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(rig.settings.quickActionsEnabled.value());
}

// Rows: the launcher controls of a built-in, the subtitles (the panel note, an action's own
// model by its id and effort when nothing offers it), and Translate's bare row.
TEST(QuickActionsSettingsPane, RowsCarryLauncherControlsAndModelSubtitles)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    rig.store.setModelOverride(AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("ghost"), QStringLiteral("high")),
                               QuickAction::builtIn(BuiltInQuickAction::summarize));
    ASSERT_TRUE(rig.openPane());
    const auto subtitle = [&](const QString& title) -> QString {
        for (auto* row : rig.form()->findChildren<SettingsRow*>())
            if (row->titleLabel()->text() == title)
                return row->subtitleLabel() && !row->subtitleLabel()->isHidden() ? row->subtitleLabel()->text() : QString();
        return QStringLiteral("<no row>");
    };
    EXPECT_EQ(subtitle(QStringLiteral("Summarize")), QString::fromUtf8("Always shown in a panel \u00b7 ghost (High)"));
    EXPECT_EQ(subtitle(QStringLiteral("Translate")), QString());
    EXPECT_EQ(subtitle(QStringLiteral("Fix Grammar")), QString());

    auto* shown = rig.find<QCheckBox>(QStringLiteral("quickActionShown-fixGrammar"));
    ASSERT_TRUE(shown);
    shown->click();
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().contains(QStringLiteral("command:fix-grammar")));
    shown->click();
    EXPECT_FALSE(rig.visibility.hiddenItemKeys().contains(QStringLiteral("command:fix-grammar")));
    EXPECT_TRUE(rig.find<QLineEdit>(QStringLiteral("quickActionAlias-translate")));

    // A changed override renames the row.
    rig.store.setModelOverride(std::nullopt, QuickAction::builtIn(BuiltInQuickAction::summarize));
    EXPECT_TRUE(testing::waitUntil([&] { return subtitle(QStringLiteral("Summarize")) == QStringLiteral("Always shown in a panel"); }));
}

// A new action previews its result and can be saved only with a name and instructions; Delete
// closes the editor, then asks, and only "Delete" sends the deletion.
TEST(QuickActionsSettingsPane, CustomActionEditorAddsAndDeletes)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    QWidget* window = rig.controller->window();
    // The editor a press opens: a panel over the settings window, with no window of its own.
    const auto openEditor = [&](QAbstractButton* button) -> QWidget* {
        QWidget* editor = pressForCustomActionEditor(window, button);
        if (editor) {
            EXPECT_FALSE(QApplication::activeModalWidget());
            EXPECT_FALSE(editor->isWindow());
        }
        return editor;
    };
    QWidget* dialog = openEditor(rig.find<QPushButton>(QStringLiteral("addQuickAction")));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("customQuickActionTitle"))->text(), QStringLiteral("New Quick Action"));
    EXPECT_FALSE(dialog->findChild<QAbstractButton*>(QStringLiteral("customQuickActionDelete")));
    EXPECT_EQ(dialog->findChild<QToolButton*>(QStringLiteral("customQuickActionIcon"))->text(), QStringLiteral("Automatic"));
    auto* save = dialog->findChild<QAbstractButton*>(QStringLiteral("customQuickActionSave"));
    dialog->findChild<QLineEdit*>(QStringLiteral("customQuickActionName"))->setText(QStringLiteral("   "));
    dialog->findChild<QPlainTextEdit*>(QStringLiteral("customQuickActionInstructions"))->setPlainText(QStringLiteral("Shorter."));
    EXPECT_FALSE(save->isEnabled()) << "a blank name cannot be saved";
    dialog->findChild<QLineEdit*>(QStringLiteral("customQuickActionName"))->setText(QStringLiteral(" Concise "));
    EXPECT_TRUE(save->isEnabled());
    // The settings editors' header, and the kit's capsules: Cancel and Save share the
    // width; Return in the name field saves.
    auto* header = dialog->findChild<QLabel*>(QStringLiteral("customQuickActionTitle"));
    std::unique_ptr<QWidget> kitHeader(makeSettingsEditorHeader(QStringLiteral("T"), QStringLiteral("S")));
    EXPECT_EQ(header->font(), kitHeader->findChild<QLabel*>()->font());
    auto* capsule = qobject_cast<kit::ModalActionButton*>(save);
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->role(), kit::ModalButtonRole::primary);
    auto* cancel = dialog->findChild<kit::ModalActionButton*>(QStringLiteral("customQuickActionCancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->role(), kit::ModalButtonRole::cancel);
    const QList<QLabel*> captions = dialog->findChildren<QLabel*>(QStringLiteral("customQuickActionCaption"));
    ASSERT_EQ(captions.size(), 3) << "Name, Icon, Instructions";
    for (QLabel* label : captions)
        EXPECT_EQ(label->font(), rig.environment.kit.font(kit::FontToken{kit::TextStyle::callout, QFont::Medium}))
            << label->text().toStdString();
    // So is the model section's caption.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("quickActionModelCaption"))->font(),
              rig.environment.kit.font(kit::FontToken{kit::TextStyle::callout, QFont::Medium}));
    // The note under the instructions is the caption style at the same interface size.
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("customQuickActionNote"))->font(),
              rig.environment.kit.font(kit::DesignTokens::captionFont));
    // The fields and the icon button are read by their captions, the button with its value.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("customQuickActionName"))->accessibleName(), QStringLiteral("Name"));
    EXPECT_EQ(dialog->findChild<QPlainTextEdit*>(QStringLiteral("customQuickActionInstructions"))->accessibleName(),
              QStringLiteral("Instructions"));
    auto* iconButton = dialog->findChild<QToolButton*>(QStringLiteral("customQuickActionIcon"));
    EXPECT_EQ(iconButton->accessibleName(), QStringLiteral("Icon"));
    EXPECT_EQ(iconButton->accessibleDescription(), QStringLiteral("Automatic"));
    QPointer<QWidget> shown = dialog;
    QTest::keyClick(dialog->findChild<QLineEdit*>(QStringLiteral("customQuickActionName")), Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return !shown; }));
    ASSERT_EQ(rig.customs.actions().size(), 1u);
    const CustomQuickAction action = rig.customs.actions()[0];
    EXPECT_EQ(action.name, QStringLiteral("Concise"));
    EXPECT_TRUE(action.previewsResult) << "a new action shows its result first";
    EXPECT_FALSE(action.iconSymbol);

    const QString editName = QStringLiteral("customQuickActionEdit-") + customQuickActionID(action.id);
    for (const char* answer : {"Cancel", "Delete"}) {
        SCOPED_TRACE(answer);
        QToolButton* edit = nullptr;
        ASSERT_TRUE(testing::waitUntil([&] { return (edit = rig.find<QToolButton>(editName)); }));
        QWidget* editor = openEditor(edit);
        ASSERT_TRUE(editor);
        shown = editor;
        // The editor closes first; the question, with its own event loop, comes after.
        bool confirmed = false;
        answerWhenShown(QStringLiteral("customQuickActionDeleteDialog"), QString::fromLatin1(answer), confirmed);
        editor->findChild<QAbstractButton*>(QStringLiteral("customQuickActionDelete"))->click();
        ASSERT_TRUE(testing::waitUntil([&] { return confirmed; }));
        EXPECT_FALSE(shown);
    }
    EXPECT_EQ(rig.deleted, (std::vector<QUuid>{action.id})) << "only the confirmed deletion is sent";
}

// Which agents' models cannot be used now, and how a row names an action's own model.
TEST(QuickActionModelChoices, UnavailableSourcesAndLabels)
{
    using Codex = ChatGPTSubscription::Phase::Kind;
    using Status = InstalledAIStatus::Phase;
    const auto status = [](Status phase) {
        InstalledAIStatus s;
        s.phase = phase;
        return s;
    };
    const std::set<InstalledAIKind> all(std::begin(allInstalledAIKinds), std::end(allInstalledAIKinds));
    struct Case {
        const char* name;
        std::set<InstalledAIKind> enabled;
        std::optional<Codex> codex;
        std::map<InstalledAIKind, InstalledAIStatus> statuses;
        std::vector<AIModelSource> expected;
    };
    const Case cases[] = {
        {"all on, nothing known yet", all, Codex::idle, {}, {}},
        {"switched off", {InstalledAIKind::claude}, std::nullopt, {},
         {AIModelSource::agent(InstalledAIKind::codex), AIModelSource::agent(InstalledAIKind::grok),
          AIModelSource::agent(InstalledAIKind::openCode), AIModelSource::agent(InstalledAIKind::cursor)}},
        {"signed out of ChatGPT", all, Codex::signedOut, {}, {AIModelSource::agent(InstalledAIKind::codex)}},
        {"ChatGPT failing stays usable", all, Codex::failed, {}, {}},
        {"sign-in and missing agents", all, Codex::connected,
         {{InstalledAIKind::claude, status(Status::signInRequired())}, {InstalledAIKind::grok, status(Status::notInstalled())},
          {InstalledAIKind::cursor, status(Status::failed(QStringLiteral("x")))}},
         {AIModelSource::agent(InstalledAIKind::claude), AIModelSource::agent(InstalledAIKind::grok)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quickActionUnavailableSources(c.enabled, c.codex, c.statuses), c.expected);
    }

    const QUuid connection = QUuid::createUuid();
    const std::vector<AIModelOption> options{{AIModelSelection::api(connection, QStringLiteral("qwen")), QStringLiteral("Qwen 3"), {}, {}},
                                             {AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("opus")), QStringLiteral("Opus"), {}, {}}};
    EXPECT_EQ(quickActionModelLabel(AIModelSelection::api(connection, QStringLiteral("qwen")), options), QStringLiteral("Qwen 3"));
    EXPECT_EQ(quickActionModelLabel(AIModelSelection::api(QUuid::createUuid(), QStringLiteral("qwen")), options), QStringLiteral("qwen"))
        << "another connection's model of the same name";
    EXPECT_EQ(quickActionModelLabel(AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("opus"), QStringLiteral("low")), options),
              QStringLiteral("Opus (Low)"));
}

} // namespace
} // namespace kv
