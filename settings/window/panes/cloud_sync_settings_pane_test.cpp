// The Cloud Sync pane offscreen: what the status line says for each status, the switch and
// Retry as settings actions, the account written to the keyring (never sent over the link),
// a refused address, and screenshots light and dark of the pane off, on, offline and updating.

#include "settings/link/ui/application_appearance.h"
#include "settings/window/panes/settings_panes.h"
#include "settings/window/settings_window_fixture.h"
#include "testing/screenshots.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Replaces the environment's status and account hooks with ones that read and write this rig's own
// members, so a test sets up status and kept and later inspects kept. The hooks capture this, so a
// rig must stay where it was built.
struct CloudSyncPaneRig : testing::SettingsWindowRig {
    SettingsWindow* window = nullptr;
    MainAppStatus status;
    std::optional<CloudSyncAccount> kept;
    CloudSyncPaneRig()
    {
        environment.status = [this] { return status; };
        // Drops the callback, so the pane is never told of a later change. A test therefore has to
        // set status before it calls openPane().
        environment.observeStatus = [](std::function<void()>) { return Subscription(); };
        // An empty kept means that no account has been set up, which is a successful read and not
        // an error.
        environment.readSyncAccount = [this]() -> std::expected<std::optional<CloudSyncAccount>, QString> { return kept; };
        environment.writeSyncAccount = [this](const CloudSyncAccount& account) -> std::expected<void, QString> {
            // Replaces the whole account and reports success, so a test can compare every field
            // with what the pane passed.
            kept = account;
            return {};
        };
    }
    // Opens the window and lets the pane settle before returning its form. The tests that go on to
    // look up widgets assert that the form is not null, since find() goes through it.
    SettingsForm* openPane()
    {
        window = &open();
        nav().navigate(SettingsTab::iCloudSync);
        settle();
        return form();
    }
    // Gives null when the pane has no widget of both this name and this type, so the tests assert
    // the pointers they go on to use.
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
};

TEST(CloudSyncStatusLine, SaysWhatEachStatusMeans)
{
    using Tone = CloudSyncStatusLine::Tone;
    // The time is passed in, so the ages don't depend on the clock: a sync at 700 seen at 1000 is
    // 300 seconds old and reads "5 minutes ago".
    const double now = 1000;
    // One row of the table: a status and stop reason going in, and the text, Retry offer and tone
    // expected out. The stop reason matters in the row that is off, while the syncing row with the
    // same reason must ignore it. Only the two offline rows offer Retry.
    struct Case {
        CloudSyncStatus status;
        std::optional<CloudSyncStopReason> reason;
        QString text;
        bool retry;
        Tone tone;
    } cases[] = {
        {CloudSyncStatus::off(), std::nullopt, {}, false, Tone::secondary},
        {CloudSyncStatus::off(), CloudSyncStopReason::dataDeleted,
         QStringLiteral("Cloud Sync was turned off because its data on the sync server was deleted."), false, Tone::secondary},
        {CloudSyncStatus::syncing(true), std::nullopt, QStringLiteral("Setting up Cloud Sync\u2026"), false, Tone::secondary},
        {CloudSyncStatus::syncing(false), CloudSyncStopReason::dataDeleted, QStringLiteral("Syncing\u2026"), false, Tone::secondary},
        {CloudSyncStatus::upToDate(std::nullopt), std::nullopt, QStringLiteral("Up to date"), false, Tone::green},
        {CloudSyncStatus::upToDate(700), std::nullopt, QStringLiteral("Up to date \u00b7 last synced 5 minutes ago"), false, Tone::green},
        {CloudSyncStatus::offline({CloudSyncProblem::Kind::network, {}}, 10), std::nullopt,
         QStringLiteral("Can't reach the sync server. Sync resumes when you're back online."), true, Tone::orange},
        {CloudSyncStatus::offline(CloudSyncProblem::other(cloudSyncWrongPassphraseMessage()), std::nullopt), std::nullopt,
         QStringLiteral("The sync passphrase doesn't match the one your other computers use."), true, Tone::orange},
        {CloudSyncStatus::needsUpdate(), std::nullopt, QStringLiteral("Another computer uses a newer Kestrova. Update this one to keep syncing."),
         false, Tone::orange},
        {CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount), std::nullopt,
         QStringLiteral("Set up the sync server in Settings to use Cloud Sync."), false, Tone::secondary},
    };
    for (const Case& c : cases) {
        const CloudSyncStatusLine line = cloudSyncStatusLine(c.status, c.reason, now);
        EXPECT_EQ(line.text, c.text);
        // The expected text is printed on failure to tell which row of the table it was.
        EXPECT_EQ(line.offersRetry, c.retry) << c.text.toStdString();
        EXPECT_EQ(line.tone, c.tone) << c.text.toStdString();
    }
}

TEST(CloudSyncSettingsPane, TheSwitchAndRetryAskTheMainApplication)
{
    CloudSyncPaneRig rig;
    // Set before the pane opens, in the JSON form in which the main application's status carries
    // it.
    rig.status.cloudSync.status = CloudSyncStatus::offline({CloudSyncProblem::Kind::busy, {}}, std::nullopt).toJson();
    ASSERT_TRUE(rig.openPane());
    auto* toggle = rig.find<SettingsSwitch>("cloudSyncEnabled");
    auto* retry = rig.find<QPushButton>("cloudSyncRetry");
    ASSERT_TRUE(toggle && retry);
    EXPECT_EQ(rig.find<QLabel>("cloudSyncStatus")->text(), QStringLiteral("The sync server is busy. Sync will retry shortly."));
    // isHidden() asks only whether the button itself was hidden, whereas isVisible() would also
    // depend on all its parents being shown.
    EXPECT_FALSE(retry->isHidden());
    toggle->click();
    rig.settle();
    EXPECT_FALSE(toggle->isChecked()) << "the switch shows the setting until the main application changes it";
    retry->click();
    // The order counts: the switch was clicked first, then Retry. Nothing in the rig carries out
    // the actions, which is why the switch is still off above.
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::setICloudSyncEnabled, SettingsActionKind::refreshICloudSync}));
}

TEST(CloudSyncSettingsPane, ConnectKeepsTheAccountInTheKeyringAndTurnsSyncOn)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* address = rig.find<QLineEdit>("cloudSyncAddress");
    auto* connect = rig.find<QPushButton>("cloudSyncConnect");
    auto* problem = rig.find<QLabel>("cloudSyncAccountProblem");
    ASSERT_TRUE(address && connect && problem);
    address->setText(QStringLiteral("http://dav.example.com/"));
    rig.find<QLineEdit>("cloudSyncPassphrase")->setText(QStringLiteral("phrase"));
    connect->click();
    EXPECT_FALSE(rig.kept);
    EXPECT_TRUE(problem->text().contains(QStringLiteral("https://")));
    // The passphrase is not typed again. It still turns up in the account below, so the refused
    // attempt must have left the fields as they were.
    address->setText(QStringLiteral("https://dav.example.com/files/ann/"));
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("ann"));
    rig.find<QLineEdit>("cloudSyncPassword")->setText(QStringLiteral("secret"));
    connect->click();
    ASSERT_TRUE(rig.kept);
    EXPECT_EQ(*rig.kept, (CloudSyncAccount{"https://dav.example.com/files/ann/", "ann", "secret", "phrase"}));
    // The password is cleared from the field once it has been kept, and the second connect below
    // relies on that.
    EXPECT_TRUE(rig.find<QLineEdit>("cloudSyncPassword")->text().isEmpty());
    // Exactly one action for two clicks: the refused attempt must not have asked for sync to be
    // turned on.
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::setICloudSyncEnabled}));
    // Connecting again with the secret fields left empty keeps the secrets already kept.
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("ann2"));
    connect->click();
    // The password field was empty this time, so "secret" can only come from the account kept
    // before, while the user name is the new one.
    EXPECT_EQ(rig.kept->password, QStringLiteral("secret"));
    EXPECT_EQ(rig.kept->user, QStringLiteral("ann2"));
}

TEST(CloudSyncSettingsPane, ScreenshotsLightAndDark)
{
    const QPalette start = QApplication::palette();
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    // The first part of each pair goes into the file name; with two palettes, the four states give
    // eight images.
    const std::pair<const char*, CloudSyncStatus> states[] = {
        {"off", CloudSyncStatus::off()},
        {"on", CloudSyncStatus::upToDate(std::nullopt)},
        {"offline", CloudSyncStatus::offline(CloudSyncProblem::other(cloudSyncWrongPassphraseMessage()), std::nullopt)},
        {"syncing", CloudSyncStatus::syncing(true)},
    };
    for (const bool dark : {false, true}) {
        for (const auto& [name, status] : states) {
            CloudSyncPaneRig rig;
            // The palette is set before the pane opens, so its widgets are built with the right
            // colours. Each image gets a fresh rig, since an open pane would not hear of a new
            // status.
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            // Keeps the switch in step with the status: the setting is off for the "off" state and
            // on for the other three.
            rig.settings.iCloudSyncEnabled.set(status.kind != CloudSyncStatus::Kind::off);
            rig.status.cloudSync.status = status.toJson();
            rig.kept = CloudSyncAccount{"https://dav.example.com/files/ann/", "ann", "secret", "phrase"};
            rig.openPane();
            rig.window->resize(900, 760);
            rig.settle();
            const QImage image = rig.window->grab().toImage();
            // Guards against an empty render: a window painted in one flat colour would count as
            // 1.
            EXPECT_GT(testing::distinctColours(image), 20);
            EXPECT_TRUE(image.save(folder + QStringLiteral("/cloud-sync-%1-%2.png").arg(QLatin1String(name), dark ? "dark" : "light")));
        }
    }
    // Nothing in the loops returns early, as a failed EXPECT lets the test run on, so the
    // application's palette is put back even after a failure.
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
