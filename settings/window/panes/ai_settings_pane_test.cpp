// The AI pane offscreen: a connection added in its editor lists the models its endpoint offers
// (a loopback server), keeps its key in the keyring and becomes the default model; a keyring
// that refuses the key changes nothing. Screenshots of the pane and the editor, light and dark.

#include "ai/providers/ai_settings_store.h"
#include "ai/providers/model_discovery.h"
#include "app/common/keychain_secret_store.h"
#include "platform/memory/memory_secret_store.h"
#include "settings/link/ui/application_appearance.h"
#include "settings/window/settings_window_fixture.h"
#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"
#include "testing/screenshots.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Adds what the AI pane needs to the window rig, with the keyring held in memory and the endpoint
// served from this process. Member order matters: keys is built from secrets, so secrets has to be
// declared before it.
struct AIPaneRig : testing::SettingsWindowRig {
    AISettingsStore ai{defaults, {}, [] { return false; }};
    MemorySecretStore secrets;
    KeychainSecretStore keys{secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"))};
    AIModelDiscoveryService discovery{std::make_shared<QNetworkAccessManager>(), QStringLiteral("Kestrova")};
    testing::LoopbackHttpServer server;

    AIPaneRig()
    {
        server.listen();
        // Two ids, which is the count the test later waits for in the editor's model list.
        server.answers[QStringLiteral("/v1/models")] = {200, R"({"data":[{"id":"llama"},{"id":"qwen"}]})"};
        // The environment gets plain pointers to members of this rig. They are set in the
        // constructor so that they are in place before a test calls open().
        environment.aiSettings = &ai;
        environment.aiApiKeys = &keys;
        environment.aiDiscovery = &discovery;
        settings.aiEnabled.set(true);
    }
};

// Fills the editor once it is up and saves; `check` sees it before the save.
void whenEditorShows(std::function<void(QDialog&)> act)
{
    // The timer only queues the work, so a test arms it first and clicks the button afterwards.
    // The click is expected to return once the editor has closed, and until then the callback runs
    // from the event loop.
    QTimer::singleShot(0, [act = std::move(act)] {
        QDialog* dialog = nullptr;
        // There is no modal widget until the editor is up, and the cast also gives null for a
        // modal widget that is not a dialog, so the wait goes on in both cases.
        testing::waitUntil([&] {
            dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return dialog != nullptr;
        });
        // A fatal assertion leaves only this lambda, not the test. It keeps act from being called
        // on a null dialog.
        ASSERT_TRUE(dialog);
        act(*dialog);
    });
}

TEST(AISettingsPane, AConnectionAddedInTheEditorListsTheEndpointsModels)
{
    AIPaneRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::ai);
    rig.settle();
    auto* add = rig.form()->findChild<QPushButton*>(QStringLiteral("addAIConnection"));
    auto* kind = rig.form()->findChild<QComboBox*>(QStringLiteral("aiConnectionKind"));
    ASSERT_TRUE(add && kind);
    // Counted from the end of the list and chosen before the click that opens the editor.
    kind->setCurrentIndex(kind->count() - 1); // OpenAI-Compatible
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    // Set only after the models have arrived, so it stays false if the editor never came up or an
    // assertion ended the callback early.
    bool saw = false;
    whenEditorShows([&](QDialog& dialog) {
        auto* url = dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionBaseURL"));
        auto* key = dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"));
        auto* models = dialog.findChild<QListWidget*>(QStringLiteral("aiConnectionModels"));
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("aiConnectionDiscovery"));
        ASSERT_TRUE(url && key && models && status);
        dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionName"))->setText(QStringLiteral("Local"));
        url->setText(rig.server.base().toString() + QStringLiteral("/v1"));
        // QLineEdit::setText emits neither textEdited nor editingFinished, so both are emitted by
        // hand to stand for a user typing and leaving the field.
        Q_EMIT url->textEdited(url->text());
        Q_EMIT url->editingFinished();
        key->setText(QStringLiteral("sk-local"));
        Q_EMIT key->textEdited(key->text());
        // Moves the rig's scheduler on by 450 ms without waiting in real time. The server's reply
        // still needs the event loop, which the wait below runs.
        rig.scheduler.advance(std::chrono::milliseconds(450));
        dialog.grab().save(folder + QStringLiteral("/ai-connection-editor-loading.png"));
        ASSERT_TRUE(testing::waitUntil([&] { return models->count() == 2; }, std::chrono::seconds(10))) << status->text().toStdString();
        saw = true;
        // Only the first of the two models is ticked, so the saved connection must hold "llama"
        // and not "qwen".
        models->item(0)->setCheckState(Qt::Checked);
        dialog.grab().save(folder + QStringLiteral("/ai-connection-editor-loaded.png"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    });
    add->click();
    ASSERT_TRUE(saw);
    ASSERT_TRUE(testing::waitUntil([&] { return !rig.ai.connections().empty(); }, std::chrono::seconds(10)));
    const AIConnection saved = rig.ai.connections().front();
    EXPECT_EQ(saved.name, QStringLiteral("Local"));
    EXPECT_EQ(saved.models, QStringList{QStringLiteral("llama")});
    // A failed read and a missing key both end up as nullopt here, and neither equals the expected
    // text.
    EXPECT_EQ(rig.keys.read(saved.id).value_or(std::nullopt), QStringLiteral("sk-local"));
    ASSERT_TRUE(rig.ai.defaultModel());
    EXPECT_EQ(rig.ai.defaultModel()->connection, saved.id);
    EXPECT_EQ(rig.ai.defaultModel()->model, QStringLiteral("llama"));
    // The address and the key were both edited, yet the endpoint was asked just once.
    EXPECT_EQ(rig.server.count(QStringLiteral("/v1/models")), 1);

    // The keyring refuses: the editor says so and the settings stay as they were.
    rig.secrets.setAvailable(false);
    whenEditorShows([&](QDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionBaseURL"))->setText(QStringLiteral("https://api.example.com/v1"));
        dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionManualModel"))->setText(QStringLiteral("gpt-x"));
        dialog.findChild<QLineEdit*>(QStringLiteral("aiConnectionKey"))->setText(QStringLiteral("sk-remote"));
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        testing::waitUntil([&] {
            for (auto* label : dialog.findChildren<QLabel*>())
                if (label->text().contains(QStringLiteral("could not be saved")))
                    return true;
            return false;
        }, std::chrono::seconds(10));
        dialog.grab().save(folder + QStringLiteral("/ai-connection-editor-failed.png"));
        // The editor is still open after the refused save, so it has to be closed here for the
        // click that opened it to return.
        dialog.reject();
    });
    add->click();
    EXPECT_EQ(rig.ai.connections().size(), 1u);

    // The palette belongs to the whole application, so the starting one is kept and put back for
    // the tests that run after this one.
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.controller->window()->resize(900, 700);
        rig.settle();
        EXPECT_TRUE(rig.controller->window()->grab().save(folder + (dark ? "/ai-pane-dark.png" : "/ai-pane-light.png")));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
