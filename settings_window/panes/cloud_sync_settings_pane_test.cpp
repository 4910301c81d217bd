// The Cloud Sync pane offscreen: what the status line says for each status, the switch behind
// its confirmation and Retry as settings actions, a fresh status asked for on each appearance,
// the account written to the keyring (never sent over the link), a refused address, the
// computers with rename and remove, what never syncs, the deletion of the server's data, and
// screenshots light and dark of the pane off, on, offline and updating and of each dialog.

#include "settings/link/ui/application_appearance.h"
#include "settings_window/panes/settings_panes.h"
#include "settings_window/settings_search_index.h"
#include "settings_window/settings_window_fixture.h"
#include "sync/sync_device.h"
#include "testing/event_loop.h"
#include "testing/screenshots.h"

#include <QLocale>
#include <QAccessible>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include <QJsonArray>

#include <gtest/gtest.h>

#include "platform/async.h"
#include "platform/secret_store.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace kv {
namespace {

// Stands in for the main application and the keyring. The constructor replaces the window's
// environment functions with lambdas over the members here, so a test sets status or kept, lets
// the pane react and then reads actions, sent or keptAccount(). The lambdas hold this, so a rig
// must stay where it was built and must outlive each call into them, the keyring threads' calls
// included.
struct CloudSyncPaneRig : testing::SettingsWindowRig {
    SettingsWindow* window = nullptr;
    // The pane gets a copy of this whenever it asks. Changing it tells nobody: after the pane is
    // open a test has to call publish() for the new value to be fetched.
    MainAppStatus status;
    // Written by the keyring calls, which run off the window's thread.
    std::optional<CloudSyncAccount> kept;
    // Guards kept in both keyring lambdas and in keptAccount(). A test may set kept directly only
    // before the window opens, while no keyring call can be running.
    std::mutex keptMutex;
    // While set, a write waits for it to be cleared, as a keyring does while it asks the user.
    std::atomic<bool> keyringAsks{false};
    // Callbacks handed over by observeStatus. They stay here until the rig ends, since the
    // Subscription given back is an empty one that takes nothing out again; publish() is therefore
    // for use while the window lives.
    std::vector<std::function<void()>> listeners;
    // Whole actions with their payloads. performActionWithPayload adds the kind to sent in the
    // same step, so a test that cares only about which requests went out, and in what order,
    // compares sent instead.
    std::vector<SettingsAction> actions;
    CloudSyncPaneRig()
    {
        environment.status = [this] { return status; };
        environment.observeStatus = [this](std::function<void()> changed) {
            listeners.push_back(std::move(changed));
            return Subscription();
        };
        // Records the request and carries out nothing. No setting changes as a result, so a test
        // can tell a control that merely asked from one that changed itself, and then plays the
        // main application by setting the value.
        environment.performActionWithPayload = [this](const SettingsAction& action) {
            actions.push_back(action);
            sent.push_back(action.kind());
        };
        // An empty optional is the answer for "no account kept yet", which is a success; the error
        // side is not used here. The copy is made under the lock, so a write finishing at the same
        // moment can't tear it.
        environment.readSyncAccount = [this]() -> std::expected<std::optional<CloudSyncAccount>, QString> {
            const std::scoped_lock guard(keptMutex);
            return kept;
        };
        // Plays a keyring that may hold the caller up. The mutex is taken only after the wait, so
        // keptAccount() on the test's thread never blocks behind a question to the user. A
        // cancelled call returns before kept is touched, which is why the account stored earlier
        // survives a cancelled write.
        environment.writeSyncAccount = [this](const CloudSyncAccount& account) -> std::expected<void, QString> {
            while (keyringAsks) {
                // The cancel flag is asked for anew on each turn, about every 20 ms. Where there
                // is none, the pointer is null and only clearing keyringAsks ends the loop.
                const std::atomic<bool>* cancelled = SecretStoreUserWait::current();
                if (cancelled && cancelled->load())
                    return std::unexpected(SecretStoreUserWait::cancelledError().message);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            const std::scoped_lock guard(keptMutex);
            kept = account;
            return {};
        };
    }
    // Opening the pane asks for a fresh status; that request is forgotten here, so that a test
    // sees only what it does itself.
    SettingsForm* openPane()
    {
        window = &open();
        nav().navigate(SettingsTab::iCloudSync);
        settle();
        // The account is read from the keyring off the window's thread.
        if (auto* connect = find<QPushButton>("cloudSyncConnect"))
            kv::testing::waitUntil([connect] { return connect->isEnabled(); });
        // Lets the window handle whatever the keyring's answer has queued before the lists are
        // cleared. Cleared any earlier, a request sent during opening could land in them
        // afterwards and be counted as the test's own.
        settle();
        actions.clear();
        sent.clear();
        return form();
    }
    // Gives the test's thread a copy taken under the mutex. Tests read the account through this,
    // not through kept, because a write may still be running on another thread.
    std::optional<CloudSyncAccount> keptAccount()
    {
        const std::scoped_lock guard(keptMutex);
        return kept;
    }
    // Clicks Connect and waits until the keyring call has answered.
    void connectAndWait(QPushButton* connect)
    {
        // The wait below only means something if Connect is already disabled when click() returns;
        // were it disabled later, the first look would find it enabled and the wait would end
        // before the write. An address that is refused starts no write, so the wait then ends at
        // once.
        connect->click();
        kv::testing::waitUntil([connect] { return connect->isEnabled(); });
        settle();
    }
    // Searches all levels below the form and returns the first match, or null when there is none,
    // so callers assert the result. Buttons of a confirmation are not found this way, since the
    // dialog is looked up on its own by confirmation(). With several computers listed, a name used
    // in each row gives the first row's widget.
    template <typename W>
    W* find(const char* name)
    {
        return form()->findChild<W*>(QString::fromLatin1(name));
    }
    void publish()
    {
        // Plays the main application announcing a change: each listener is called on the test's
        // thread, and settle() then lets the pane finish its update before the test looks at it.
        for (const auto& changed : listeners)
            changed();
        settle();
    }
    // The predicate stores the box it finds, so the pointer returned is the one that ended the
    // wait. On a timeout it returns null, and callers assert on it before they use the box.
    QMessageBox* waitForConfirmation()
    {
        QMessageBox* box = nullptr;
        kv::testing::waitUntil([&] { return (box = confirmation()) != nullptr; });
        return box;
    }
    // Closing is waited for as well, since a later call to confirmation() must not pick up the
    // dialog that is just going away. The result is false when the box is still visible at the end
    // of the wait.
    bool confirmationClosed()
    {
        return kv::testing::waitUntil([&] { return confirmation() == nullptr; });
    }
    // Looks through the application's top-level widgets because a message box is a window of its
    // own. The visibility check skips a box that has been closed but not yet deleted. The first
    // match is returned, so a test should have no more than one dialog open.
    QMessageBox* confirmation()
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
                return box;
        return nullptr;
    }
    // Each other computer's row as "title | detail".
    QStringList otherRows()
    {
        // Rows come in the order of the form's children, which lets a test check the sorting too.
        // Both labels are dereferenced without a check, so each "cloudSyncDevice" widget has to
        // contain a title and a detail.
        QStringList rows;
        for (QWidget* row : form()->findChildren<QWidget*>(QStringLiteral("cloudSyncDevice")))
            rows << row->findChild<QLabel*>(QStringLiteral("cloudSyncDeviceTitle"))->text() + QStringLiteral(" | ")
                        + row->findChild<QLabel*>(QStringLiteral("cloudSyncDeviceDetail"))->text();
        return rows;
    }
};

// Builds a computer in the JSON form that the status carries. The age counts back from the current
// time: 7200 is a last sync two hours ago. Only the name is read as UTF-8; identifier and version
// are Latin-1.
QJsonObject deviceJson(const char* id, const char* name, const char* version, qint64 secondsAgo)
{
    return SyncDevice{QString::fromLatin1(id), QString::fromUtf8(name), QString::fromLatin1(version),
                      QDateTime::currentDateTimeUtc().addSecs(-secondsAgo)}
        .toJson();
}

// Checks the function behind the status line on its own, with no window. Each row gives a status
// and a stop reason, and the sentence, Retry and tone that must come out. A row with empty text
// means that the line says nothing at all.
TEST(CloudSyncStatusLine, SaysWhatEachStatusMeans)
{
    using Tone = CloudSyncStatusLine::Tone;
    // Passed in so that the ages don't depend on the clock. In the row with upToDate(700) the sync
    // lies 1000 - 700 = 300 seconds back, which has to read "5 minutes ago".
    const double now = 1000;
    struct Case {
        CloudSyncStatus status;
        // Matters only while sync is off: the syncing(false) row also passes dataDeleted and still
        // expects the plain "Syncing…", so an old reason can't replace the message of a running
        // sync.
        std::optional<CloudSyncStopReason> reason;
        QString text;
        // True in the two offline rows only. needsUpdate is orange as well but offers no Retry, so
        // tone and Retry have to be checked separately.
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
         QStringLiteral("Can't reach the sync server. Check that this computer is online and the server's address is right; sync retries on its own."), true, Tone::orange},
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
        // The sentence is printed with a failure because the rows have no name of their own.
        EXPECT_EQ(line.offersRetry, c.retry) << c.text.toStdString();
        EXPECT_EQ(line.tone, c.tone) << c.text.toStdString();
    }
}

TEST(CloudSyncSettingsPane, TheSwitchAsksForConfirmationEitherWayAndRetryAsksTheMainApplication)
{
    CloudSyncPaneRig rig;
    // The status is set as JSON, the form in which MainAppStatus holds it. The setting itself
    // stays off, so the pane shows a problem and a switch that can be turned on at the same time.
    rig.status.cloudSync.status = CloudSyncStatus::offline({CloudSyncProblem::Kind::busy, {}}, std::nullopt).toJson();
    ASSERT_TRUE(rig.openPane());
    auto* toggle = rig.find<SettingsSwitch>("cloudSyncEnabled");
    auto* retry = rig.find<QPushButton>("cloudSyncRetry");
    ASSERT_TRUE(toggle && retry);
    EXPECT_EQ(rig.find<QLabel>("cloudSyncStatus")->text(), QStringLiteral("The sync server is busy. Sync will retry shortly."));
    EXPECT_FALSE(retry->isHidden());

    // Escape and Cancel close the dialog without a word to the main application.
    toggle->click();
    QMessageBox* box = rig.waitForConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Turn on Cloud Sync?"));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Turn on Cloud Sync?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("The checked items sync with every computer that uses this sync server."));
    EXPECT_FALSE(toggle->isChecked()) << "the switch shows the setting while the dialog asks";
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(rig.confirmationClosed());
    toggle->click();
    box = rig.waitForConfirmation();
    ASSERT_TRUE(box);
    box->findChild<QPushButton*>(QStringLiteral("cancel"))->click();
    ASSERT_TRUE(rig.confirmationClosed());
    // Covers both ways out tried above: neither Escape nor the Cancel button may have sent
    // anything, and the switch must still show the stored value.
    EXPECT_TRUE(rig.actions.empty());
    EXPECT_FALSE(toggle->isChecked());

    toggle->click();
    box = rig.waitForConfirmation();
    ASSERT_TRUE(box);
    auto* turnOn = box->findChild<QPushButton*>(QStringLiteral("confirm"));
    EXPECT_EQ(turnOn->text(), QStringLiteral("Turn On"));
    // Only turning off and deleting carry the destructive role; this check keeps the shared dialog
    // from marking its confirm button that way in every case.
    EXPECT_NE(box->buttonRole(turnOn), QMessageBox::DestructiveRole);
    turnOn->click();
    ASSERT_TRUE(rig.confirmationClosed());
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions[0].kind(), SettingsActionKind::setICloudSyncEnabled);
    // The action's first argument travels under the key "_0"; here it is the state asked for, not
    // the present one.
    EXPECT_EQ(rig.actions[0].payload().value(QStringLiteral("_0")), QJsonValue(true));
    EXPECT_FALSE(toggle->isChecked()) << "on only once the main application has stored it";
    // The test now does what the main application would do after the request. The switch follows
    // the setting, so it turns on here and not at the click.
    rig.settings.iCloudSyncEnabled.set(true);
    rig.settle();
    EXPECT_TRUE(toggle->isChecked());

    // Turning off is asked about the other way round, with a destructive button.
    toggle->click();
    box = rig.waitForConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Turn off Cloud Sync?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("This computer stops syncing. Its data, and the copy on the sync server, stay as they are."));
    auto* turnOff = box->findChild<QPushButton*>(QStringLiteral("confirm"));
    EXPECT_EQ(turnOff->text(), QStringLiteral("Turn Off"));
    EXPECT_EQ(box->buttonRole(turnOff), QMessageBox::DestructiveRole);
    turnOff->click();
    ASSERT_TRUE(rig.confirmationClosed());
    // Two in total, the request to turn on and the one to turn off; the two dismissed dialogs
    // before them have added nothing.
    ASSERT_EQ(rig.actions.size(), 2u);
    EXPECT_EQ(rig.actions[1].payload().value(QStringLiteral("_0")), QJsonValue(false));

    retry->click();
    EXPECT_EQ(rig.sent.back(), SettingsActionKind::refreshICloudSync);
}

// The line shows the status's symbol in its colour, or a turning indicator while a pass runs;
// only a problem colours the sentence.
TEST(CloudSyncSettingsPane, TheStatusLineShowsItsSymbolOrTheIndicatorWhileSyncing)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.status = CloudSyncStatus::offline({CloudSyncProblem::Kind::network, {}}, std::nullopt).toJson();
    ASSERT_TRUE(rig.openPane());
    auto* row = rig.find<QWidget>("cloudSyncStatusRow");
    auto* spinner = rig.find<QWidget>("cloudSyncSpinner");
    auto* text = rig.find<QLabel>("cloudSyncStatus");
    ASSERT_TRUE(row && spinner && text);
    // The symbol is painted beside the sentence, no picture a screen reader meets on its own:
    // the row holds the sentence, the indicator and Retry, nothing else.
    EXPECT_EQ(row->findChildren<QLabel*>().size(), 1);
    // The row keeps its painted symbol in the dynamic property "statusMark". If the property holds
    // no pixmap, value() gives a null one, which is how "no symbol" shows up here.
    const auto mark = [&] { return row->property("statusMark").value<QPixmap>(); };
    // A symbol counts as shown only if there is a pixmap and the sentence starts at x = 36 (14 +
    // 16 + 6) or further right, so that the text leaves it room.
    const auto symbolShown = [&] { return !mark().isNull() && text->x() >= 14 + 16 + 6; };
    // The symbol's most saturated pixel, which carries its tint.
    const auto tint = [&] {
        // Pixels with an alpha of 200 or less are passed over, as the blended edges don't carry
        // the full tint. The start value has no saturation, so a symbol painted purely in grey
        // leaves it unchanged.
        const QImage image = mark().toImage();
        QColor strongest;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QColor c = image.pixelColor(x, y); c.alpha() > 200 && c.hsvSaturation() > strongest.hsvSaturation())
                    strongest = c;
        return strongest;
    };
    // Puts a new status in place and tells the pane about it while the page stays open, so each
    // check below tests a change from the status before it and not a fresh build.
    const auto shown = [&](CloudSyncStatus status) {
        rig.status.cloudSync.status = status.toJson();
        for (const auto& listener : rig.listeners)
            listener();
        rig.settle();
    };
    EXPECT_TRUE(symbolShown());
    EXPECT_TRUE(spinner->isHidden());
    // Bounds are used instead of an exact colour, since the symbol is drawn smoothed. The orange
    // expected of the sentence below, FF9500, has red 255 and blue 0 and lies well inside them.
    EXPECT_GT(tint().red(), 200);
    EXPECT_LT(tint().blue(), 80) << "orange for a problem";
    EXPECT_EQ(text->palette().color(QPalette::WindowText), QColor(0xFF, 0x95, 0x00));

    shown(CloudSyncStatus::syncing(false));
    // Symbol and indicator exclude each other: while a pass runs the pixmap has to be gone, not
    // just covered, and it must come back with the next status.
    EXPECT_TRUE(mark().isNull());
    EXPECT_FALSE(spinner->isHidden());
    EXPECT_EQ(text->text(), QStringLiteral("Syncing\u2026"));

    shown(CloudSyncStatus::upToDate(std::nullopt));
    EXPECT_TRUE(symbolShown());
    EXPECT_TRUE(spinner->isHidden());
    // The green compared below, 34C759, has green 199 and red 52, so it passes both bounds, while
    // the orange from before would fail the one on red.
    EXPECT_GT(tint().green(), 150);
    EXPECT_LT(tint().red(), 120) << "green for up to date";
    EXPECT_NE(text->palette().color(QPalette::WindowText), QColor(0x34, 0xC7, 0x59)) << "the sentence itself stays secondary";
}

// A sentence in the secondary tone and its symbol take the other appearance's grey when the
// desktop switches between light and dark while the page is open.
TEST(CloudSyncSettingsPane, TheStatusLineFollowsALightDarkSwitch)
{
    CloudSyncPaneRig rig;
    // This status is chosen for its tone: noAccount is shown in the secondary colour, which
    // differs between light and dark. The orange of a problem is a fixed colour and would not show
    // whether the line follows.
    rig.status.cloudSync.status = CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount).toJson();
    ASSERT_TRUE(rig.openPane());
    auto* row = rig.find<QWidget>("cloudSyncStatusRow");
    auto* text = rig.find<QLabel>("cloudSyncStatus");
    ASSERT_TRUE(row && text);
    // The mean grey of the symbol's inked pixels.
    const auto markGrey = [&] {
        // Converted to a 32-bit format with alpha before it is measured. If the symbol has no ink
        // the result is -1, which the check for before >= 0 turns into a failure.
        const QImage image = row->property("statusMark").value<QPixmap>().toImage().convertToFormat(QImage::Format_ARGB32);
        return testing::meanInkGrey(image).value_or(-1.0);
    };
    const auto switchTo = [&](const QPalette& palette) {
        // The posted palette events are delivered at once to all receivers, the application-wide
        // kind first, so that changes it posts for single widgets go out with the second call.
        QApplication::setPalette(palette);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        rig.settle();
    };
    const QPalette start = QApplication::palette();
    const double before = markGrey();
    // The first argument asks for the dark palette. A light window, say white with lightness 255,
    // gives true and so dark; a dark one gives false and so light. The test works from whichever
    // appearance the run starts in.
    const QPalette other = ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start);
    switchTo(other);
    const QColor shownText = text->palette().color(QPalette::WindowText);
    const double after = markGrey();
    // The application's palette is shared by all tests in the process. What was shown is therefore
    // read into locals first, then the palette is put back, and only then are the values compared.
    switchTo(start);
    EXPECT_GE(before, 0);
    EXPECT_EQ(shownText, other.color(QPalette::PlaceholderText));
    EXPECT_GT(std::abs(after - before), 40) << before << " then " << after;
}

// A category's note, an always-synced one's too, sits behind an "info.circle" whose help and
// name it is; the counts and the symbols take the new appearance's inks when light and dark
// switch while the pane is open.
TEST(CloudSyncSettingsPane, CategoryNotesSitBehindTheirSymbolAndFollowALightDarkSwitch)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.status = CloudSyncStatus::upToDate(100).toJson();
    // Five here and four on the server, together with a status that has a sync date, is what
    // brings up the warning symbol whose colour is checked further down. Without the date the
    // difference would not warn.
    rig.status.cloudSync.counts = {{"snippets", QJsonObject{{QStringLiteral("local"), 5}, {QStringLiteral("cloud"), 4}}}};
    ASSERT_TRUE(rig.openPane());
    const auto row = [&](const char* raw) { return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw)); };
    for (const char* raw : {"otherSettings", "hotkeysAndAliases", "aiChats"}) {
        SCOPED_TRACE(raw);
        ASSERT_TRUE(row(raw));
        auto* note = row(raw)->findChild<QLabel*>(QStringLiteral("cloudSyncCategoryNote"));
        ASSERT_TRUE(note) << "no info symbol for the note";
        EXPECT_FALSE(note->toolTip().isEmpty());
        // The symbol is a picture without words, so the accessible name is the only way a screen
        // reader gets the note; it has to be the same sentence as the help.
        EXPECT_EQ(note->accessibleName(), note->toolTip());
        for (QLabel* label : row(raw)->findChildren<QLabel*>())
            EXPECT_NE(label->text(), note->toolTip()) << "the note is also written out in the row";
    }
    EXPECT_FALSE(row("favoritesAndFallbacks")->findChild<QLabel*>(QStringLiteral("cloudSyncCategoryNote"))) << "no note, no symbol";

    auto* counts = row("snippets")->findChild<QLabel*>(QStringLiteral("cloudSyncCounts"));
    auto* warning = row("snippets")->findChild<QLabel*>(QStringLiteral("cloudSyncCountsWarning"));
    auto* note = row("otherSettings")->findChild<QLabel*>(QStringLiteral("cloudSyncCategoryNote"));
    ASSERT_TRUE(counts && warning && note);
    ASSERT_FALSE(warning->isHidden());
    // Measures the label's own pixmap, not a grab of the window, so the background behind the
    // symbol doesn't enter into it. A symbol without ink gives -1.
    const auto grey = [](QLabel* label) {
        return testing::meanInkGrey(label->pixmap().toImage().convertToFormat(QImage::Format_ARGB32)).value_or(-1.0);
    };
    const auto switchTo = [&](const QPalette& palette) {
        QApplication::setPalette(palette);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        rig.settle();
    };
    const QPalette start = QApplication::palette();
    // Kept for the end of the test, where the orange to expect depends on the appearance that was
    // switched to.
    const bool startsLight = start.color(QPalette::Window).lightness() >= 128;
    const double noteBefore = grey(note);
    const QPalette other = ApplicationAppearance::paletteFor(startsLight, start);
    switchTo(other);
    const QColor countsInk = counts->palette().color(QPalette::WindowText);
    const double noteAfter = grey(note);
    const QImage warned = warning->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    // Starts fully transparent, so the first pixel with any ink replaces it. The most opaque pixel
    // wins because its colour is the least blended.
    QColor orange(Qt::transparent);
    for (int y = 0; y < warned.height(); ++y)
        for (int x = 0; x < warned.width(); ++x)
            if (const QColor pixel = warned.pixelColor(x, y); pixel.alpha() > orange.alpha())
                orange = pixel;
    switchTo(start);
    EXPECT_EQ(countsInk, other.color(QPalette::PlaceholderText)) << "the counts kept the other appearance's ink";
    EXPECT_GT(std::abs(noteAfter - noteBefore), 40) << noteBefore << " then " << noteAfter;
    // The colour has to be that of the appearance switched to, not of the starting one: a light
    // start expects FF9F0A, a dark start FF9500. rgb() leaves the pixel's alpha out of the
    // comparison.
    EXPECT_EQ(orange.rgb(), (startsLight ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00)).rgb()) << orange.name().toStdString();
}

// The server's section is headed as the others are: assistive technology reads its title as a
// heading, not as a line of text.
TEST(CloudSyncSettingsPane, TheServerHeaderIsReadAsAHeading)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* server = rig.find<QLabel>("cloudSyncServerHeader");
    ASSERT_TRUE(server);
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(server);
    ASSERT_TRUE(read);
    // A QLabel reports itself as static text by default, so this role is there only if the pane's
    // header provides it.
    EXPECT_EQ(read->role(), QAccessible::Heading);
}

// Every place of this tab that the settings search offers is carried by the pane, so picking
// a result scrolls to it and lights it.
TEST(CloudSyncSettingsPane, EverySearchResultOfTheTabHasItsPlaceOnThePane)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    // Counts the entries checked, since the loop would pass without testing anything if the index
    // had no place for this tab.
    int places = 0;
    for (const SettingsSearchEntry& entry : SettingsSearchEntry::all())
        if (entry.tab == SettingsTab::iCloudSync && entry.target) {
            ++places;
            EXPECT_TRUE(rig.form()->elementOf(*entry.target)) << entry.id().toStdString();
        }
    EXPECT_GT(places, 0);
    // Section and row are named by their titles, which must be the ones the pane registered.
    // Navigating with this target has to light the row and also record the switch as the control
    // it led to.
    const SettingsTarget toggle = SettingsTarget::row(SettingsAnchor::of(SettingsTab::iCloudSync, "Cloud Sync"), "Sync with the sync server");
    rig.nav().navigate(SettingsTab::iCloudSync, toggle);
    rig.settle();
    EXPECT_EQ(rig.nav().flashing(), toggle);
    EXPECT_EQ(rig.form()->lastTargetControl(), rig.find<SettingsSwitch>("cloudSyncEnabled"));
}

TEST(CloudSyncSettingsPane, ABuildThatMayNotSyncCannotBeSwitchedOnButItsCategoriesStillChange)
{
    CloudSyncPaneRig rig;
    rig.status.cloudSync.status = CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::unsignedBuild).toJson();
    ASSERT_TRUE(rig.openPane());
    auto* toggle = rig.find<SettingsSwitch>("cloudSyncEnabled");
    EXPECT_FALSE(toggle->isEnabled());
    rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.notes"))->findChild<QCheckBox*>(QStringLiteral("cloudSyncIncluded"))->click();
    // The category box still sends its request, and nothing else has gone out: the locked switch
    // must not lock the choice of what syncs.
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::setICloudSyncIncluded}));
    rig.status.cloudSync.status = CloudSyncStatus::unavailableBecause(CloudSyncUnavailability::noAccount).toJson();
    rig.publish();
    EXPECT_TRUE(toggle->isEnabled()) << "only a build that may not sync locks the switch";
}

TEST(CloudSyncSettingsPane, EachAppearanceAsksForAFreshStatus)
{
    CloudSyncPaneRig rig;
    // Opens the window by hand and not through openPane(), which would clear the very request that
    // this test counts.
    rig.window = &rig.open();
    rig.nav().navigate(SettingsTab::iCloudSync);
    rig.settle();
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::refreshICloudSync}));
    rig.nav().navigate(SettingsTab::general);
    rig.settle();
    EXPECT_EQ(rig.sent.size(), 1u) << "nothing while another pane shows";
    rig.nav().navigate(SettingsTab::iCloudSync);
    rig.settle();
    // One request for each time the pane came into view. The second shows that coming back to a
    // page already built asks again.
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::refreshICloudSync, SettingsActionKind::refreshICloudSync}));
}

// What shows with sync off and on: the footer that says to choose first, what never syncs, and
// the computers and the server data only while on.
TEST(CloudSyncSettingsPane, SectionsFollowTheSwitchAndWhatNeverSyncsIsAlwaysListed)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* footer = rig.find<QLabel>("cloudSyncContentFooter");
    ASSERT_TRUE(footer);
    EXPECT_EQ(footer->text(), QStringLiteral("Choose what syncs before you turn Cloud Sync on."));
    // Asks whether the widget would show within the form, so the answer doesn't depend on the
    // window being on screen or on how far the page is scrolled.
    const auto shown = [&](const char* name) { return rig.find<QWidget>(name)->isVisibleTo(rig.form()); };
    EXPECT_TRUE(footer->isVisibleTo(rig.form()));
    EXPECT_FALSE(shown("cloudSyncDevices"));
    EXPECT_FALSE(shown("cloudSyncServerData")) << "the server's data can be deleted only while sync is on";

    QStringList exclusions;
    // This finds descendants at all levels, labels included. The prefix ends in a dot, so
    // "cloudSyncExclusion.…" rows pass while "cloudSyncExclusionTitle" and
    // "cloudSyncExclusionDetail" don't.
    for (QWidget* row : rig.find<QWidget>("cloudSyncNotSynced")->findChildren<QWidget*>()) {
        if (!row->objectName().startsWith(QStringLiteral("cloudSyncExclusion.")))
            continue;
        const auto* detail = row->findChild<QLabel*>(QStringLiteral("cloudSyncExclusionDetail"));
        ASSERT_TRUE(detail);
        EXPECT_FALSE(detail->toolTip().isEmpty());
        EXPECT_EQ(detail->accessibleName(), detail->toolTip());
        exclusions << row->findChild<QLabel*>(QStringLiteral("cloudSyncExclusionTitle"))->text();
    }
    // The order is compared too, so a new exclusion or a changed sequence has to be entered here.
    EXPECT_EQ(exclusions, (QStringList{"Copied Files", "Custom Commands", "Search Ranking", "Passwords & API Keys", "Computer-Specific Settings"}));

    rig.settings.iCloudSyncEnabled.set(true);
    rig.settle();
    EXPECT_FALSE(footer->isVisibleTo(rig.form()));
    EXPECT_TRUE(shown("cloudSyncDevices"));
    EXPECT_TRUE(shown("cloudSyncServerData"));
    EXPECT_TRUE(shown("cloudSyncNotSynced"));
}

TEST(CloudSyncSettingsPane, DeletingTheServerDataAsksFirstAndSendsOnlyOnDelete)
{
    CloudSyncPaneRig rig;
    // Needed before the button can be used, since the server data section is shown only while sync
    // is on.
    rig.settings.iCloudSyncEnabled.set(true);
    ASSERT_TRUE(rig.openPane());
    auto* remove = rig.find<QPushButton>("cloudSyncDeleteData");
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), QStringLiteral("Delete\u2026"));

    remove->click();
    QMessageBox* box = rig.waitForConfirmation();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), QStringLiteral("Delete sync server data?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("This deletes Kestrova's data and computers from the sync server and turns off sync. Data on each computer stays."));
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(rig.confirmationClosed());
    EXPECT_TRUE(rig.actions.empty());

    remove->click();
    box = rig.waitForConfirmation();
    ASSERT_TRUE(box);
    auto* confirm = box->findChild<QPushButton*>(QStringLiteral("confirm"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Delete"));
    EXPECT_EQ(box->buttonRole(confirm), QMessageBox::DestructiveRole);
    confirm->click();
    ASSERT_TRUE(rig.confirmationClosed());
    // Exactly one action after two dialogs. Turning sync off is part of what the main application
    // does with it, so the pane must not send a separate request for that.
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::deleteICloudData}));
    // Nothing changes here until the main application turns sync off.
    EXPECT_TRUE(remove->isVisibleTo(rig.form()));
    rig.settings.iCloudSyncEnabled.set(false);
    rig.settle();
    EXPECT_FALSE(remove->isVisibleTo(rig.form()));
}

TEST(CloudSyncSettingsPane, ConnectKeepsTheAccountInTheKeyringAndTurnsSyncOn)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* address = rig.find<QLineEdit>("cloudSyncAddress");
    auto* connect = rig.find<QPushButton>("cloudSyncConnect");
    auto* problem = rig.find<QLabel>("cloudSyncAccountProblem");
    ASSERT_TRUE(address && connect && problem);
    // Plain http has to be refused before the keyring is called: kept stays empty and the message
    // names the scheme that is needed.
    address->setText(QStringLiteral("http://dav.example.com/"));
    // Typed once, before the refused attempt. The account stored later contains "phrase" without
    // it being entered again, so a refusal must leave the fields as they were.
    rig.find<QLineEdit>("cloudSyncPassphrase")->setText(QStringLiteral("phrase"));
    rig.connectAndWait(connect);
    EXPECT_FALSE(rig.keptAccount());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("https://")));
    address->setText(QStringLiteral("https://dav.example.com/files/ann/"));
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("ann"));
    rig.find<QLineEdit>("cloudSyncPassword")->setText(QStringLiteral("secret"));
    rig.connectAndWait(connect);
    ASSERT_TRUE(rig.keptAccount());
    EXPECT_EQ(*rig.keptAccount(), (CloudSyncAccount{"https://dav.example.com/files/ann/", "ann", "secret", "phrase"}));
    // After a successful write the password no longer stands in the window; an empty field from
    // then on means "keep the one stored".
    EXPECT_TRUE(rig.find<QLineEdit>("cloudSyncPassword")->text().isEmpty());
    // The keyring got the account and the link got only the request to turn sync on. The refused
    // attempt before it has sent nothing either.
    EXPECT_EQ(rig.sent, (std::vector<SettingsActionKind>{SettingsActionKind::setICloudSyncEnabled}));
    // Connecting again with the secret fields left empty keeps the secrets already kept.
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("ann2"));
    rig.connectAndWait(connect);
    // The password field was empty at this click, so "secret" can only come from the account kept
    // earlier, while the user name has changed to "ann2". New entries and stored secrets are
    // merged, not replaced as a whole.
    EXPECT_EQ(rig.keptAccount()->password, QStringLiteral("secret"));
    EXPECT_EQ(rig.keptAccount()->user, QStringLiteral("ann2"));
}

TEST(CloudSyncSettingsPane, AKeyringThatAsksTheUserIsWaitedForAndTheWaitCanBeCancelled)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* connect = rig.find<QPushButton>("cloudSyncConnect");
    auto* cancel = rig.find<QPushButton>("cloudSyncKeyringCancel");
    auto* problem = rig.find<QLabel>("cloudSyncAccountProblem");
    ASSERT_TRUE(connect && cancel && problem);
    rig.find<QLineEdit>("cloudSyncAddress")->setText(QStringLiteral("https://dav.example.com/files/ann/"));
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("ann"));
    rig.find<QLineEdit>("cloudSyncPassword")->setText(QStringLiteral("secret"));
    rig.find<QLineEdit>("cloudSyncPassphrase")->setText(QStringLiteral("phrase"));

    // The keyring answers once the user has: the window stays usable and says it is waiting.
    rig.keyringAsks = true;
    // The write now stays in the rig's polling loop on another thread, and the test's thread goes
    // on, which is what lets it look at the pane during the wait.
    connect->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return problem->text().startsWith(QStringLiteral("Waiting for the keyring")); }));
    const QColor red(0xFF, 0x3B, 0x30);
    EXPECT_NE(problem->palette().color(QPalette::WindowText), red) << "waiting is no failure";
    EXPECT_TRUE(cancel->isVisibleTo(rig.form()));
    // Connect stays locked for as long as the call runs, so a second click can't start another
    // write beside it. Being enabled again is also the sign the tests use for "the call has
    // answered".
    EXPECT_FALSE(connect->isEnabled());
    // The loop notices this at its next turn, after 20 ms at most, and goes on to store the
    // account; this is the user saying yes in the keyring's dialog.
    rig.keyringAsks = false;
    ASSERT_TRUE(kv::testing::waitUntil([&] { return connect->isEnabled(); }));
    rig.settle();
    EXPECT_TRUE(rig.keptAccount());
    EXPECT_TRUE(problem->text().isEmpty());
    EXPECT_FALSE(cancel->isVisibleTo(rig.form()));

    // Cancelled: the call ends, nothing is reported as kept, Connect can be pressed again.
    rig.keyringAsks = true;
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("bob"));
    connect->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return cancel->isVisibleTo(rig.form()); }));
    cancel->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return connect->isEnabled(); }));
    rig.settle();
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("Stopped waiting for the keyring")));
    EXPECT_NE(problem->palette().color(QPalette::WindowText), red);
    // "bob" was typed, but the cancelled write returned before it stored anything, so the account
    // from the first half of the test is still there.
    EXPECT_EQ(rig.keptAccount()->user, QStringLiteral("ann"));
    // Back to a keyring that answers at once, so nothing started from here on can wait.
    rig.keyringAsks = false;
    // A real failure after a wait is red again.
    rig.find<QLineEdit>("cloudSyncAddress")->setText(QStringLiteral("not a url"));
    connect->click();
    // Checked straight after the click and without a wait, since a bad address is refused before
    // any keyring call starts.
    EXPECT_TRUE(problem->text().startsWith(QStringLiteral("The sync server's address"))) << problem->text().toStdString();
    EXPECT_EQ(problem->palette().color(QPalette::WindowText), red);
}

// The window closing (as it does for a quit) ends a keyring call that waits for the user: the
// call uses the process's account store, which goes soon after.
TEST(CloudSyncSettingsPane, AKeyringWaitEndsWithTheWindow)
{
    // The check further down waits for all of the process's own threads, so one left by an earlier
    // test would be mistaken for this keyring call.
    ASSERT_TRUE(waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(60)))); // none left before
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    auto* connect = rig.find<QPushButton>("cloudSyncConnect");
    auto* problem = rig.find<QLabel>("cloudSyncAccountProblem");
    ASSERT_TRUE(connect && problem);
    rig.find<QLineEdit>("cloudSyncAddress")->setText(QStringLiteral("https://dav.example.com/files/ann/"));
    rig.find<QLineEdit>("cloudSyncUser")->setText(QStringLiteral("ann"));
    rig.find<QLineEdit>("cloudSyncPassword")->setText(QStringLiteral("secret"));
    rig.find<QLineEdit>("cloudSyncPassphrase")->setText(QStringLiteral("phrase"));
    rig.keyringAsks = true;
    // Made after rig, so it runs before rig is destroyed, on an early return by a failed assertion
    // too. It frees a write that still waits and lets its thread finish, because that thread uses
    // the rig's flag, mutex and account.
    const auto answerAtEnd = qScopeGuard([&rig] {
        rig.keyringAsks = false;
        waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(60)));
    });
    connect->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return problem->text().startsWith(QStringLiteral("Waiting for the keyring")); }));

    // Destroys the window as a quit does. The pointers fetched above (window, connect, problem)
    // are no longer valid after this line, so only the rig's own members are used below.
    rig.controller.reset();
    // keyringAsks is still true here, so the thread can leave its loop only through the cancel
    // flag. Ending within the 30 seconds therefore proves that closing the window has set it.
    EXPECT_TRUE(waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(30)))) << "the keyring call still waits";
    EXPECT_FALSE(rig.keptAccount());
}

TEST(CloudSyncSettingsPane, ComputersShowThisOneByNameAndTheOthersNewestFirst)
{
    CloudSyncPaneRig rig;
    // Set before the pane is opened; the row of this computer takes its version from the
    // environment, while the other computers bring theirs in the status.
    rig.environment.shortVersion = QStringLiteral("2.1");
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.thisMac = QStringLiteral("desk");
    ASSERT_TRUE(rig.openPane());
    auto* section = rig.find<QWidget>("cloudSyncDevices");
    auto* name = rig.find<QLineEdit>("cloudSyncDeviceName");
    ASSERT_TRUE(section && name);
    EXPECT_FALSE(section->isHidden());
    EXPECT_EQ(name->text(), QStringLiteral("desk"));
    EXPECT_EQ(rig.find<QLabel>("cloudSyncDeviceVersion")->text(), QStringLiteral("Kestrova 2.1"));
    EXPECT_EQ(rig.find<QLabel>("cloudSyncThisDeviceBadge")->text(), QStringLiteral("This computer"));
    EXPECT_TRUE(rig.otherRows().isEmpty()) << "with no other computer, only this one's row";

    // The others come in the order the main application gives, with their own versions.
    rig.status.cloudSync.otherDevices = {deviceJson("B", "laptop <b>", "1.3", 2 * 3600 + 60), deviceJson("C", "studio", "2.0", 30 * 3600)};
    rig.publish();
    // 7260 seconds are told as "2 hours ago" and 30 hours as "yesterday". The "<b>" in the first
    // name must reach the label unchanged, neither stripped nor escaped.
    EXPECT_EQ(rig.otherRows(), (QStringList{QStringLiteral("laptop <b> | Kestrova 1.3 \u00b7 last synced 2 hours ago"),
                                            QStringLiteral("studio | Kestrova 2.0 \u00b7 last synced yesterday")}));

    // The version lines take the new appearance's secondary ink when light and dark switch.
    {
        const QPalette start = QApplication::palette();
        const QPalette other = ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start);
        QApplication::setPalette(other);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        rig.settle();
        // Both colours are copied while the other palette is active, then the start palette is
        // restored, and only then are they compared; the lookups have to stay ahead of that
        // restore.
        const QColor version = rig.find<QLabel>("cloudSyncDeviceVersion")->palette().color(QPalette::WindowText);
        const QColor detail = rig.find<QLabel>("cloudSyncDeviceDetail")->palette().color(QPalette::WindowText);
        QApplication::setPalette(start);
        rig.settle();
        EXPECT_EQ(version, other.color(QPalette::PlaceholderText)) << "this computer's version kept the other appearance's ink";
        EXPECT_EQ(detail, other.color(QPalette::PlaceholderText)) << "another computer's line kept the other appearance's ink";
    }

    // The badge's words are in the secondary shade over its grey pill, not in the text colour
    // (this toolkit's style sheets know no placeholder role).
    {
        // Gives the two candidate roles colours that can't be confused, black for the text role
        // and a strong red for the secondary one, and then lets the painted pixels tell which of
        // them the words use.
        auto* badge = rig.find<QLabel>("cloudSyncThisDeviceBadge");
        QPalette marked = badge->palette();
        marked.setColor(QPalette::WindowText, Qt::black);
        marked.setColor(QPalette::PlaceholderText, QColor(0xd0, 0x20, 0x20));
        badge->setPalette(marked);
        QImage shot(badge->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::white);
        // Only DrawChildren is passed, without the flag for the window background, so the image's
        // white fill stays behind whatever the badge paints.
        badge->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        int red = 0;
        int black = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Each comparison adds 0 or 1. The marker colour D02020 is (208, 32, 32) and
                // counts as red; the half-blended edges of letters count as neither, so the limits
                // below leave some room on both sides.
                red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
                black += c.red() < 60 && c.green() < 60 && c.blue() < 60;
            }
        EXPECT_GT(red, 10) << "the badge's words are not in the secondary shade";
        EXPECT_LT(black, 3) << "the badge's words are in the text colour";
    }

    // Turned off, the section goes.
    rig.settings.iCloudSyncEnabled.set(false);
    rig.settle();
    EXPECT_TRUE(section->isHidden());
}

TEST(CloudSyncSettingsPane, ReturnAsksForTheNameAsTypedAndTheFieldFollowsTheConfirmedName)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.thisMac = QStringLiteral("desk");
    ASSERT_TRUE(rig.openPane());
    auto* name = rig.find<QLineEdit>("cloudSyncDeviceName");
    ASSERT_TRUE(name);
    // Picks the names out of the recorded actions and skips other kinds, so the check covers only
    // what the field asked for, in the order in which it was asked.
    const auto renames = [&] {
        QStringList names;
        for (const SettingsAction& action : rig.actions)
            if (action.kind() == SettingsActionKind::renameThisMac)
                names << action.payload().value(QStringLiteral("_0")).toString();
        return names;
    };
    // Unchanged: sent all the same (the main application ignores it); then untrimmed.
    QTest::keyClick(name, Qt::Key_Return);
    name->setText(QStringLiteral(" Studio "));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(renames(), (QStringList{QStringLiteral("desk"), QStringLiteral(" Studio ")}));

    // A status about something else leaves what is typed; a new confirmed name replaces it.
    name->setText(QStringLiteral("Stud"));
    // thisMac is still "desk" in this status. The field must compare the reported name with the
    // one reported before, not with its own text, or each status would wipe out what the user is
    // typing.
    rig.status.cloudSync.status = CloudSyncStatus::syncing(false).toJson();
    rig.publish();
    EXPECT_EQ(name->text(), QStringLiteral("Stud"));
    rig.status.cloudSync.thisMac = QStringLiteral("Studio");
    rig.publish();
    EXPECT_EQ(name->text(), QStringLiteral("Studio"));
}

TEST(CloudSyncSettingsPane, RemovingAComputerAsksFirstAndSendsItsIdentifierOnce)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.otherDevices = {deviceJson("B-ID", "laptop", "1.3", 60), deviceJson("C-ID", "studio", "2.0", 7200)};
    ASSERT_TRUE(rig.openPane());
    // Looks the button up afresh for every use, so no pointer is kept across a rebuild of the
    // rows. The index follows otherDevices: 1 is "studio" with the identifier "C-ID".
    const auto removeButtonOf = [&](int index) {
        return rig.form()->findChildren<QWidget*>(QStringLiteral("cloudSyncDevice")).at(index)->findChild<QPushButton*>(QStringLiteral("cloudSyncRemoveDevice"));
    };
    ASSERT_EQ(removeButtonOf(1)->text(), QStringLiteral("Remove\u2026"));

    removeButtonOf(1)->click();
    QMessageBox* box = nullptr;
    ASSERT_TRUE(kv::testing::waitUntil([&] { return (box = rig.confirmation()) != nullptr; }));
    EXPECT_EQ(box->text(), QStringLiteral("Remove studio?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("That computer stops using Cloud Sync until it's turned on there again. Its own data stays."));
    QPushButton* cancel = nullptr;
    // Cancel is found by its role here, so the dialog must have a button with the reject role. If
    // there is none, cancel stays null and the assertion below stops the test.
    for (QAbstractButton* button : box->buttons())
        if (box->buttonRole(button) == QMessageBox::RejectRole)
            cancel = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(cancel);
    cancel->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return rig.confirmation() == nullptr; }));
    EXPECT_TRUE(rig.actions.empty()) << "Cancel sends nothing";
    EXPECT_EQ(rig.otherRows().size(), 2);

    removeButtonOf(1)->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return (box = rig.confirmation()) != nullptr; }));
    // This dialog's button has a name of its own, "confirmRemoveDevice", unlike the "confirm" of
    // the switch and deletion dialogs.
    box->findChild<QPushButton*>(QStringLiteral("confirmRemoveDevice"))->click();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return rig.confirmation() == nullptr; }));
    ASSERT_EQ(rig.actions.size(), 1u);
    EXPECT_EQ(rig.actions[0].kind(), SettingsActionKind::removeSyncDevice);
    // The identifier is sent, not the title shown in the dialog, since two computers may bear the
    // same name.
    EXPECT_EQ(rig.actions[0].payload().value(QStringLiteral("_0")).toString(), QStringLiteral("C-ID"));
}

TEST(CloudSyncSettingsPane, CategoryBoxesFollowTheInclusionRuleAndOnlyAskTheMainApplication)
{
    CloudSyncPaneRig rig;
    ASSERT_TRUE(rig.openPane());
    const auto row = [&](const char* raw) { return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw)); };
    // Gives null for a row without a box, as the always-synced ones have, but the row itself must
    // exist.
    const auto box = [&](const char* raw) { return row(raw)->findChild<QCheckBox*>(QStringLiteral("cloudSyncIncluded")); };
    // In neither set: the clipboard is left out, everything else is in; always-synced rows have no box.
    EXPECT_FALSE(box("clipboardText")->isChecked());
    EXPECT_FALSE(box("clipboardImages")->isChecked());
    EXPECT_TRUE(box("notes")->isChecked());
    EXPECT_TRUE(box("windowMode")->isChecked());
    EXPECT_EQ(box("hotkeysAndAliases"), nullptr);
    EXPECT_EQ(row("favoritesAndFallbacks")->findChild<QLabel*>(QStringLiteral("cloudSyncCategoryNote")), nullptr);
    EXPECT_NE(row("clipboardImages")->findChild<QLabel*>(QStringLiteral("cloudSyncCategoryNote")), nullptr);

    // With sync off a click still asks; the box keeps the stored choice until it comes back.
    box("notes")->click();
    box("clipboardText")->click();
    ASSERT_EQ(rig.actions.size(), 2u);
    EXPECT_EQ(rig.actions[0].kind(), SettingsActionKind::setICloudSyncIncluded);
    // "_0" is the category's raw name and "_1" the state wanted after the click. The notes box was
    // checked, so false is sent; for clipboardText it is the other way round.
    EXPECT_EQ(rig.actions[0].payload(), (QJsonObject{{QStringLiteral("_0"), QStringLiteral("notes")}, {QStringLiteral("_1"), false}}));
    EXPECT_EQ(rig.actions[1].payload(), (QJsonObject{{QStringLiteral("_0"), QStringLiteral("clipboardText")}, {QStringLiteral("_1"), true}}));
    EXPECT_TRUE(box("notes")->isChecked());
    EXPECT_FALSE(box("clipboardText")->isChecked());
    // Two sets are needed because the defaults differ: a category that is in by default is left
    // out by the disabled set, and one that is out by default comes in through the opted-in set.
    rig.settings.iCloudSyncDisabledCategories.set({SyncCategory::notes});
    rig.settings.iCloudSyncOptedInCategories.set({SyncCategory::clipboardText});
    rig.settle();
    EXPECT_FALSE(box("notes")->isChecked());
    EXPECT_TRUE(box("clipboardText")->isChecked());
}

// The table holds the rule for the warning: the counts differ, no pass is running, no update is
// needed and the status has the date of a completed sync. Without that date a difference may just
// mean that sync hasn't finished for the first time.
TEST(CloudSyncSettingsPane, CountsShowWhileSyncIsOnAndADifferenceWarnsOnlyOnceSettled)
{
    struct Case {
        const char* name;
        bool enabled;
        CloudSyncStatus status;
        bool counts;
        bool warning;
    } cases[] = {
        {"off", false, CloudSyncStatus::upToDate(100), false, false},
        {"syncing", true, CloudSyncStatus::syncing(false), true, false},
        {"up to date", true, CloudSyncStatus::upToDate(100), true, true},
        {"up to date, no date", true, CloudSyncStatus::upToDate(std::nullopt), true, false},
        {"offline after a sync", true, CloudSyncStatus::offline({CloudSyncProblem::Kind::network, {}}, 100), true, true},
        {"offline, never synced", true, CloudSyncStatus::offline({CloudSyncProblem::Kind::network, {}}, std::nullopt), true, false},
        {"needs update", true, CloudSyncStatus::needsUpdate(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, so no warning or label left from the status before can make a
        // case pass.
        CloudSyncPaneRig rig;
        rig.settings.iCloudSyncEnabled.set(c.enabled);
        rig.status.cloudSync.status = c.status.toJson();
        const auto counts = [](int local, int cloud) { return QJsonObject{{QStringLiteral("local"), local}, {QStringLiteral("cloud"), cloud}}; };
        // One category for each outcome: notes with equal counts, snippets with 5 against 4, and
        // clipboardText, which differs too but is left out by default and so must show nothing.
        rig.status.cloudSync.counts = {{"notes", counts(3, 3)}, {"snippets", counts(5, 4)}, {"clipboardText", counts(2, 1)}};
        ASSERT_TRUE(rig.openPane());
        const auto label = [&](const char* raw, const char* name) {
            return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw))->findChild<QLabel*>(QLatin1String(name));
        };
        EXPECT_EQ(!label("notes", "cloudSyncCounts")->isHidden(), c.counts);
        EXPECT_EQ(!label("snippets", "cloudSyncCounts")->isHidden(), c.counts);
        if (c.counts) {
            EXPECT_EQ(label("notes", "cloudSyncCounts")->text(), QStringLiteral("3 on this computer \u00b7 3 on the sync server"));
        }
        EXPECT_TRUE(label("notes", "cloudSyncCountsWarning")->isHidden()) << "equal counts never warn";
        EXPECT_EQ(!label("snippets", "cloudSyncCountsWarning")->isHidden(), c.warning);
        EXPECT_TRUE(label("clipboardText", "cloudSyncCounts")->isHidden()) << "left out: no counts";
        EXPECT_TRUE(label("quicklinks", "cloudSyncCounts")->isHidden()) << "no counts reported";
    }
}

// What waits on this computer is said beside "Up to date", with why and how to let it in, in
// the status and on the category's row.
TEST(CloudSyncSettingsPane, HeldBackArrivalsAreNamedWithTheirReason)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    // Without a date the sentence is just "Up to date", which makes the whole text comparable. It
    // also means that differing counts alone don't warn, so a warning here comes from the
    // held-back items.
    rig.status.cloudSync.status = CloudSyncStatus::upToDate(std::nullopt).toJson();
    const QString reason = QStringLiteral("Notes are turned off on this computer. Turn them on in Settings \u2192 Notes to receive them.");
    rig.status.cloudSync.counts = {
        {"notes", QJsonObject{{QStringLiteral("local"), 0}, {QStringLiteral("cloud"), 0}, {QStringLiteral("heldBack"), 3},
                              {QStringLiteral("heldBackReason"), reason}}},
        {"snippets", QJsonObject{{QStringLiteral("local"), 2}, {QStringLiteral("cloud"), 2}}}};
    ASSERT_TRUE(rig.openPane());
    const QString notes = QStringLiteral("Notes: 3 items from your other computers held back. ") + reason;
    EXPECT_EQ(rig.find<QLabel>("cloudSyncStatus")->text(), QStringLiteral("Up to date\n") + notes);
    const auto label = [&](const char* raw, const char* name) {
        return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw))->findChild<QLabel*>(QLatin1String(name));
    };
    EXPECT_FALSE(label("notes", "cloudSyncCountsWarning")->isHidden()) << "equal counts, but items wait";
    EXPECT_EQ(label("notes", "cloudSyncCountsWarning")->toolTip(), notes);
    EXPECT_TRUE(label("snippets", "cloudSyncCountsWarning")->isHidden());

    rig.status.cloudSync.counts["notes"] = QJsonObject{{QStringLiteral("local"), 3}, {QStringLiteral("cloud"), 3}};
    // Asks the text function directly, without publish(): the new notes entry has no held-back
    // number, so nothing is left to say.
    EXPECT_EQ(cloudSyncHeldBackText(rig.status.cloudSync), QString());

    // A file this computer keeps from syncing is named with its own sentence, beside what waits.
    const QString big = QStringLiteral("“log.md” isn't synced: it's larger than 4.00 MiB.");
    rig.status.cloudSync.counts["snippets"] =
        QJsonObject{{QStringLiteral("local"), 2}, {QStringLiteral("cloud"), 2}, {QStringLiteral("keptBack"), QJsonArray{big}}};
    EXPECT_EQ(cloudSyncHeldBackText(rig.status.cloudSync), QStringLiteral("Snippets: ") + big);
    // With a category given, only that one is looked at. The sentence about the snippets file must
    // not turn up on the notes row.
    EXPECT_EQ(cloudSyncHeldBackText(rig.status.cloudSync, SyncCategory::notes), QString());
}

// Edits made on two computers at once whose other side was kept as a copy are named, and so are
// items counted here that a switched-off feature does not show, with where to turn it on.
TEST(CloudSyncSettingsPane, ConflictCopiesAndItemsAFeatureSwitchedOffHidesAreNamed)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.status = CloudSyncStatus::upToDate(std::nullopt).toJson();
    const QString off = QStringLiteral("Quicklinks are turned off on this computer, so the launcher doesn't list them. Turn them on in "
                                       "Settings \u2192 Quicklinks.");
    rig.status.cloudSync.counts = {
        {"notes", QJsonObject{{QStringLiteral("local"), 2}, {QStringLiteral("cloud"), 2},
                              {QStringLiteral("conflictCopies"), QJsonArray{QStringLiteral("Plan (Conflicted Copy)")}}}},
        {"snippets", QJsonObject{{QStringLiteral("local"), 4}, {QStringLiteral("cloud"), 4},
                                 {QStringLiteral("conflictCopies"), QJsonArray{QStringLiteral("Sig (Conflicted Copy)"), QStringLiteral("Addr (Conflicted Copy)")}}}},
        {"quicklinks", QJsonObject{{QStringLiteral("local"), 1}, {QStringLiteral("cloud"), 1}, {QStringLiteral("featureOffReason"), off}}},
        {"aiChats", QJsonObject{{QStringLiteral("local"), 1}, {QStringLiteral("cloud"), 1}}}};
    ASSERT_TRUE(rig.openPane());
    const QString notes = QStringLiteral("Notes: an item was changed on this computer and on another one before they synced. Both versions are "
                                         "kept: the other one is \u201cPlan (Conflicted Copy)\u201d. Compare them and delete the copy you don't need.");
    const QString snippets = QStringLiteral("Snippets: 2 items were changed on this computer and on another one before they synced. Both versions "
                                            "of each are kept: the other ones are \u201cSig (Conflicted Copy)\u201d, \u201cAddr (Conflicted Copy)\u201d. "
                                            "Compare them and delete the copies you don't need.");
    const QString quicklinks = QStringLiteral("Quicklinks: ") + off;
    // The expected order is quicklinks, notes, snippets, although notes comes first where the
    // counts are filled in. The sentences are separated by line breaks and follow the status
    // itself.
    const QString said = QStringList{quicklinks, notes, snippets}.join(u'\n');
    EXPECT_EQ(rig.find<QLabel>("cloudSyncStatus")->text(), QStringLiteral("Up to date\n") + said);
    const auto label = [&](const char* raw, const char* name) {
        return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw))->findChild<QLabel*>(QLatin1String(name));
    };
    // Each row's help has to be its own sentence, without those of the other categories that the
    // status line lists together.
    for (const auto& [raw, text] : {std::pair{"notes", notes}, std::pair{"snippets", snippets}, std::pair{"quicklinks", quicklinks}}) {
        EXPECT_FALSE(label(raw, "cloudSyncCountsWarning")->isHidden()) << raw;
        EXPECT_EQ(label(raw, "cloudSyncCountsWarning")->toolTip(), text) << raw;
    }
    // Counterpart to the three above: an entry with equal counts and no remark must stay without a
    // warning.
    EXPECT_TRUE(label("aiChats", "cloudSyncCountsWarning")->isHidden());
}

// Items from the other computers that can't be read here are told beside the status, all of
// them, and beside their category, with how to go on; none told, nothing said.
TEST(CloudSyncSettingsPane, ItemsThatCannotBeReadAreTold)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.status = CloudSyncStatus::upToDate(std::nullopt).toJson();
    // The total is larger than what the categories below report, as the setting belongs to no
    // count there. The status line must therefore use this number (2 items) and the notes row its
    // own (1 item).
    rig.status.cloudSync.unreadable = 2; // a note's and a setting's
    rig.status.cloudSync.counts = {
        {"notes", QJsonObject{{QStringLiteral("local"), 2}, {QStringLiteral("cloud"), 3}, {QStringLiteral("unreadable"), 1}}},
        {"snippets", QJsonObject{{QStringLiteral("local"), 2}, {QStringLiteral("cloud"), 2}}}};
    ASSERT_TRUE(rig.openPane());
    EXPECT_EQ(rig.find<QLabel>("cloudSyncStatus")->text(),
              QStringLiteral("Up to date\n2 items from your other computers can't be read on this one, so they haven't arrived. Sync reads them "
                             "again each time; if they stay, change them on the computers they came from so that they are sent again."));
    const auto warning = [&](const char* raw) {
        return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw))->findChild<QLabel*>(QStringLiteral("cloudSyncCountsWarning"));
    };
    EXPECT_FALSE(warning("notes")->isHidden());
    EXPECT_EQ(warning("notes")->toolTip(), QStringLiteral("1 item from your other computers can't be read on this one, so it hasn't arrived. Sync "
                                                          "reads it again each time; if it stays, change the item on the computer it came from so "
                                                          "that it is sent again."));
    EXPECT_TRUE(warning("snippets")->isHidden());
    // The total and the category's number are separate values, so both are taken away before the
    // notice is expected to be empty.
    rig.status.cloudSync.unreadable.reset();
    rig.status.cloudSync.counts["notes"].remove(QStringLiteral("unreadable"));
    EXPECT_EQ(cloudSyncNoticeText(rig.status.cloudSync), QString());
}

// Items too large for sync to send are told beside the status and their category, one or
// several, with the limit and how to go on.
TEST(CloudSyncSettingsPane, ItemsTooLargeToSendAreTold)
{
    CloudSyncPaneRig rig;
    rig.settings.iCloudSyncEnabled.set(true);
    rig.status.cloudSync.status = CloudSyncStatus::upToDate(std::nullopt).toJson();
    rig.status.cloudSync.counts = {
        {"notes", QJsonObject{{QStringLiteral("local"), 3}, {QStringLiteral("cloud"), 2}, {QStringLiteral("tooLarge"), 1}}},
        {"clipboardImages", QJsonObject{{QStringLiteral("local"), 4}, {QStringLiteral("cloud"), 2}, {QStringLiteral("tooLarge"), 2}}},
        {"snippets", QJsonObject{{QStringLiteral("local"), 2}, {QStringLiteral("cloud"), 2}}}};
    ASSERT_TRUE(rig.openPane());
    // 256 shifted left by 20 is 268435456 bytes, that is 256 MiB. It is formatted through QLocale
    // because the sentence is too, so the test holds in any locale.
    const QString limit = QLocale().formattedDataSize(qint64(256) << 20);
    const QString notes = QStringLiteral("Notes: an item on this computer is larger than %1, more than sync can send, so it stays on this "
                                         "computer only. Make it smaller to sync it.").arg(limit);
    const QString images = QStringLiteral("Clipboard Images: 2 items on this computer are larger than %1, more than sync can send, so they "
                                          "stay on this computer only. Make them smaller to sync them.").arg(limit);
    // Notes with one item takes the singular wording and the images with two the plural. Snippets
    // has nothing to report and must not add a line.
    EXPECT_EQ(rig.find<QLabel>("cloudSyncStatus")->text(), QStringLiteral("Up to date\n") + notes + u'\n' + images);
    const auto warning = [&](const char* raw) {
        return rig.form()->findChild<QWidget*>(QStringLiteral("cloudSyncCategory.") + QLatin1String(raw))->findChild<QLabel*>(QStringLiteral("cloudSyncCountsWarning"));
    };
    // The category's own sentence is the help of its warning, in the same words as in the status
    // line.
    EXPECT_EQ(warning("notes")->toolTip(), notes);
    EXPECT_TRUE(warning("snippets")->isHidden());
}

TEST(CloudSyncSettingsPane, ScreenshotsLightAndDark)
{
    const QPalette start = QApplication::palette();
    const QString folder = testing::screenshotFolder(QStringLiteral("settings-window"));
    const std::pair<const char*, CloudSyncStatus> states[] = {
        {"off", CloudSyncStatus::off()},
        {"on", CloudSyncStatus::upToDate(std::nullopt)},
        {"offline", CloudSyncStatus::offline(CloudSyncProblem::other(cloudSyncWrongPassphraseMessage()), std::nullopt)},
        {"syncing", CloudSyncStatus::syncing(true)},
    };
    // All pictures are made once in each appearance. Each one has a rig of its own, so no state or
    // open dialog is carried from one picture to the next.
    for (const bool dark : {false, true}) {
        for (const auto& [name, status] : states) {
            CloudSyncPaneRig rig;
            // The palette is set before the window opens, so the pane is built in the appearance
            // to be shown and needs no switch afterwards.
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            // The setting is derived from the status, so "off" is the only picture without the
            // sections that belong to a sync that is on.
            rig.settings.iCloudSyncEnabled.set(status.kind != CloudSyncStatus::Kind::off);
            rig.status.cloudSync.status = status.toJson();
            rig.status.cloudSync.thisMac = QStringLiteral("desk");
            rig.status.cloudSync.otherDevices = {deviceJson("B", "laptop", "1.3", 7200)};
            rig.environment.shortVersion = QStringLiteral("1.4");
            // Set directly and without the mutex, which is fine at this point: the window isn't
            // open yet, so no keyring call can be reading it.
            rig.kept = CloudSyncAccount{"https://dav.example.com/files/ann/", "ann", "secret", "phrase"};
            rig.openPane();
            rig.window->resize(900, 760);
            rig.settle();
            const QImage image = rig.window->grab().toImage();
            // A blank or unpainted window would have only a few colours, so this catches an empty
            // picture, which saving alone would not.
            EXPECT_GT(testing::distinctColours(image), 20);
            EXPECT_TRUE(image.save(folder + QStringLiteral("/cloud-sync-%1-%2.png").arg(QLatin1String(name), dark ? "dark" : "light")));
            // Wrapped in a string_view so that the characters are compared; name is a plain
            // pointer and == would compare addresses.
            if (std::string_view(name) == "on") {
                // The end of the page: what never syncs, the computers and the server's data.
                rig.form()->verticalScrollBar()->setValue(rig.form()->verticalScrollBar()->maximum());
                rig.settle();
                EXPECT_TRUE(rig.window->grab().toImage().save(folder + QStringLiteral("/cloud-sync-on-end-%1.png").arg(dark ? "dark" : "light")));
            }
        }
        // Each dialog of the page.
        const std::pair<const char*, bool> dialogs[] = {{"turn-on", false}, {"turn-off", true}, {"delete", true}};
        for (const auto& [name, enabled] : dialogs) {
            CloudSyncPaneRig rig;
            QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
            rig.settings.iCloudSyncEnabled.set(enabled);
            rig.status.cloudSync.status = (enabled ? CloudSyncStatus::upToDate(std::nullopt) : CloudSyncStatus::off()).toJson();
            rig.openPane();
            rig.window->resize(900, 760);
            rig.settle();
            if (std::string_view(name) == "delete")
                rig.find<QPushButton>("cloudSyncDeleteData")->click();
            else
                rig.find<SettingsSwitch>("cloudSyncEnabled")->click();
            QMessageBox* box = rig.waitForConfirmation();
            ASSERT_TRUE(box) << name;
            rig.settle();
            const QImage image = box->grab().toImage();
            EXPECT_GT(testing::distinctColours(image), 10);
            EXPECT_TRUE(image.save(folder + QStringLiteral("/cloud-sync-dialog-%1-%2.png").arg(QLatin1String(name), dark ? "dark" : "light")));
            // Closes the dialog as Cancel would. The wait after it matters for the next round,
            // where confirmation() must not find this box and grab it a second time.
            box->reject();
            ASSERT_TRUE(rig.confirmationClosed());
        }
    }
    // Puts back the palette found at the start, since it belongs to the application and later
    // tests would otherwise run with the last one set here, the dark one.
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
