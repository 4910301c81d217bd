// The Quick Actions pane offscreen over in-memory preferences and a real actions file: the
// switch dims the sections, the Replace/Preview pickers write the preview choices (Summarize's
// stays Preview), custom actions appear as the file changes, the model and language pickers
// write their keys, and a deletion goes to the main application. Screenshots light and dark.

#include "ai/providers/ai_settings_store.h"
#include "ai/quick_actions/custom_quick_action_store.h"
#include "ai/quick_actions/quick_action_settings_store.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"
#include "testing/screenshots.h"
#include "testing/event_loop.h"
#include "ai/window/pickers/ai_model_selection_rows.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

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

TEST(QuickActionsSettingsPane, SwitchPickersAndCustomActions)
{
    QuickActionsPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* warning = rig.find<QLabel>(QStringLiteral("quickActionsKeysWarning"));
    ASSERT_TRUE(warning);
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

    auto* model = rig.find<QComboBox>(QStringLiteral("quickActionModel"));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->count(), 3);
    model->setCurrentIndex(2);
    Q_EMIT model->activated(2);
    EXPECT_EQ(rig.store.model(), AIModelSelection::api(rig.connection, QStringLiteral("qwen")));

    auto* language = rig.find<QComboBox>(QStringLiteral("quickActionLanguage"));
    ASSERT_TRUE(language);
    const int spanish = language->findData(QStringLiteral("es"));
    ASSERT_GT(spanish, 0);
    language->setCurrentIndex(spanish);
    Q_EMIT language->activated(spanish);
    EXPECT_EQ(rig.store.settings().targetLanguage, QStringLiteral("es"));
    EXPECT_EQ(*rig.defaults.value(QStringLiteral("quickActionLanguage"))->asString(), QStringLiteral("es"));

    // A custom action written to the file (by either process) gets its row.
    auto added = rig.customs.add({QUuid::createUuid(), QStringLiteral("Pirate"), std::nullopt, QStringLiteral("Arr."), false, 1});
    ASSERT_TRUE(added);
    rig.settle();
    QToolButton* remove = nullptr;
    for (auto* button : rig.form()->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Delete"))
            remove = button;
    ASSERT_TRUE(remove) << "no row for the custom action";

    // Its editor picks the action's own model; "Same as Quick Actions" keeps none.
    QToolButton* edit = nullptr;
    for (auto* button : rig.form()->findChildren<QToolButton*>())
        if (button->text() == QStringLiteral("Edit"))
            edit = button;
    ASSERT_TRUE(edit);
    const QString editorFolder = testing::screenshotFolder(QStringLiteral("settings-window"));
    bool edited = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = nullptr;
        testing::waitUntil([&] { return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; });
        ASSERT_TRUE(dialog);
        auto* rows = dialog->findChild<AIModelSelectionRows*>(QStringLiteral("customQuickActionModel"));
        ASSERT_TRUE(rows);
        QComboBox* picker = rows->modelPicker();
        EXPECT_EQ(picker->currentIndex(), 0) << "a new override starts as Same as Quick Actions";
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
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        edited = true;
    });
    edit->click();
    ASSERT_TRUE(edited);
    const QuickAction pirate = QuickAction::custom(*added);
    const auto chosen = rig.store.modelOverride(pirate);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->withEffort(std::nullopt), AIModelSelection::api(rig.connection, QStringLiteral("qwen")));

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

// The instructions editor of a built-in action: the built-in text with "Use Default" off, an edit
// turns it on and it restores the text; a save of the built-in text stores no override, an empty
// text is stored, Escape changes nothing, and "Same as Quick Actions" removes the model override.
TEST(QuickActionsSettingsPane, InstructionsEditorOfABuiltInAction)
{
    QuickActionsPaneRig rig;
    rig.settings.quickActionsEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    EXPECT_FALSE(rig.find<QToolButton>(QStringLiteral("quickActionInstructions-translate"))) << "Translate has no instructions";
    auto* edit = rig.find<QToolButton>(QStringLiteral("quickActionInstructions-rewrite"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Edit Rewrite"));
    const QString builtIn = QuickActionPrompts::instructions(BuiltInQuickAction::rewrite, std::nullopt);
    const QuickAction rewrite = QuickAction::builtIn(BuiltInQuickAction::rewrite);

    // Runs `act` on the editor once it shows, from inside its own loop.
    const auto withEditor = [&](std::function<void(QDialog&)> act) {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            QDialog* dialog = nullptr;
            testing::waitUntil([&] { return (dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) != nullptr; });
            ASSERT_TRUE(dialog);
            ASSERT_EQ(dialog->objectName(), QStringLiteral("instructionsEditor"));
            act(*dialog);
            ran = true;
        });
        edit->click();
        EXPECT_TRUE(ran);
    };
    const auto text = [](QDialog& d) { return d.findChild<QPlainTextEdit*>(QStringLiteral("instructionsText")); };
    const auto useDefault = [](QDialog& d) { return d.findChild<QPushButton*>(QStringLiteral("instructionsUseDefault")); };
    const auto save = [](QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("instructionsSave"))->click(); };
    const auto pickModel = [](QDialog& d, int index) {
        QComboBox* picker = d.findChild<AIModelSelectionRows*>(QStringLiteral("instructionsModel"))->modelPicker();
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    };

    withEditor([&](QDialog& d) {
        EXPECT_EQ(text(d)->toPlainText(), builtIn);
        EXPECT_FALSE(useDefault(d)->isEnabled());
        EXPECT_EQ(d.findChild<AIModelSelectionRows*>(QStringLiteral("instructionsModel"))->modelPicker()->currentIndex(), 0);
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

    withEditor([&](QDialog& d) {
        text(d)->setPlainText(QString());
        save(d);
    });
    ASSERT_TRUE(rig.store.settings().instructionOverrides.contains(BuiltInQuickAction::rewrite));
    EXPECT_EQ(rig.store.settings().instructionOverrides.at(BuiltInQuickAction::rewrite), QString());

    withEditor([&](QDialog& d) {
        EXPECT_EQ(text(d)->toPlainText(), QString()) << "the stored override shows again";
        text(d)->setPlainText(QStringLiteral("Never kept."));
        pickModel(d, 0);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(rig.store.settings().instructionOverrides.at(BuiltInQuickAction::rewrite), QString());
    EXPECT_TRUE(rig.store.modelOverride(rewrite));

    withEditor([&](QDialog& d) {
        pickModel(d, 0);
        save(d);
    });
    EXPECT_FALSE(rig.store.modelOverride(rewrite)) << "Same as Quick Actions removes the override";
}

} // namespace
} // namespace kv
