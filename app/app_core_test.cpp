/*
 * Runs a real AppCore on in-memory platform services, a scripted settings process and a clock
 * moved by hand, and checks its start order, palette toggling, link routing, busy answers and
 * shutdown. Each test builds a CoreFixture, sets what must be in place before the start, calls
 * start() and then drives the core through its public methods or hot-key callbacks. What the core
 * does comes back through `steps`, `events`, `pendingDialog` and the scripted settings child.
 * Scheduled work runs when a test advances the scheduler, while scans, started programs and
 * settings messages arrive on their own and are awaited with waitUntil.
 */
#include "app/app_core.h"
#include "launcher/ui/launcher_screen.h"
#include "platform/memory/memory_application_windows.h"

#include "app/deep_link_test_printers.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/kit_environment.h"
#include "palette/ui/palette_assembly.h"
#include "settings/link/scripted_settings_process.h"
#include "platform/application_windows.h"
#include "platform/fd_io.h"
#include "platform/hot_key_backends.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_system.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The core keeps references to the services declared here, and the callbacks capture `this`.
// `core` is therefore the last member, so that it is destroyed first while everything it refers to
// is still alive, and a fixture must stay where it was built.
struct CoreFixture {
    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    testing::ManualClock clock;
    // Takes the clock declared just above, so the two must keep this order.
    testing::ManualScheduler scheduler{clock};
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    MemoryWindowSystem windows;
    MemoryApplicationWindows applicationWindows;
    kit::KitEnvironment kit;
    std::vector<std::string> steps;
    QStringList events;
    // Holds the answer callback of the latest dialog only. The argument is the chosen button: for
    // the relaunch question 0 is "Relaunch" and 1 is "Later", while the link question is accepted
    // with 1.
    std::function<void(int)> pendingDialog;
    testing::ScriptedSettingsLauncher settingsLauncher;
    int relaunches = 0;
    std::unique_ptr<AppCore> core;

    // `adjust` runs after the usual callbacks are filled in and before the environment is moved
    // into the core, so a test can add or replace any of them. A change made after construction
    // would not reach the core.
    explicit CoreFixture(std::function<void(AppCoreEnvironment&)> adjust = {})
    {
        // Aggregate initialization: the nine values go to the first nine members of
        // AppCoreEnvironment in declaration order, `paths` being the last. The members after it
        // keep their defaults, so there are no window frames here. Reordering that struct means
        // reordering this list.
        AppCoreEnvironment environment{defaults, login, scheduler, clock, backends, windows, applicationWindows, kit,
                                       home.paths()};
        // Only the temporary home's applications.
        environment.scanInput = [] {
            ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
            // Without this, applications installed on the machine running the test could get into
            // the index. Those under the home's .local/share/applications are still found, which
            // the Quokka test relies on.
            input.dataDirs.clear();
            return input;
        };
        environment.showMessage = [this](const QString& m, kit::DialogTone) { events << "message " + m; };
        environment.presentDialog = [this](kit::DialogRequest r, std::function<void(int)> answer) {
            events << "dialog " + r.title;
            pendingDialog = std::move(answer);
        };
        environment.openExtensionLink = [this](const QUrl& url) { events << "extension " + url.toString(); };
        environment.settingsLauncher = &settingsLauncher;
        environment.relaunch = [this] { ++relaunches; };
        if (adjust)
            adjust(environment);
        core = std::make_unique<AppCore>(std::move(environment));
        // Set once the core exists, so `steps` holds nothing from construction and begins with the
        // first step of start().
        core->onStep = [this](std::string_view step) { steps.emplace_back(step); };
    }

    // hasPalette() has to come first: windowController() creates its object on first use, so
    // asking it straight away would build the very thing whose absence is being checked. A visible
    // palette in another mode counts as not shown.
    bool launcherShown() const { return core->hasPalette() && core->windowController().isPanelVisible() && core->palette.mode() == PaletteMode::launcher; }
};

// The shortcut has three cases, tried in turn: hidden opens the launcher, visible in another mode
// switches to the launcher, and visible on the launcher hides.
TEST(AppCore, StartsInOrderAndTheShortcutTogglesTheLauncher)
{
    CoreFixture f;
    EXPECT_FALSE(f.core->hasPalette()); // construction builds no coordinator
    f.core->start();
    EXPECT_TRUE(f.core->hasPalette()); // the start wires the palette's callbacks
    f.core->start(); // a second call does nothing
    // Compares the whole list, so a step added to the start must be added here at its place too.
    // It also proves that the second start() ran no step, since that would append names.
    EXPECT_EQ(f.steps, (std::vector<std::string>{"applyLaunchSettings", "loadUserItemBindings", "paletteCallbacks",
                                                 "supportReminders", "hotKeyCallbacks", "appIndexScanHook", "windowManagement", "hotKeyAllowsAction",
                                                 "registerHotKeys", "firstRunOrPalette"}));
    EXPECT_TRUE(f.core->hotKeys.manager.isActive());
    EXPECT_FALSE(f.launcherShown()); // not launched by the user

    ASSERT_TRUE(f.core->hotKeys.manager.onTogglePalette);
    f.core->hotKeys.manager.onTogglePalette();
    EXPECT_TRUE(f.launcherShown());
    EXPECT_EQ(f.core->busyReason(), BusyReason::paletteVisible);
    // Another screen showing: the shortcut brings the launcher instead of hiding.
    f.core->paletteCoordinator().switchMode(PaletteMode::clipboard);
    f.core->hotKeys.manager.onTogglePalette();
    EXPECT_TRUE(f.launcherShown());
    f.core->hotKeys.manager.onTogglePalette();
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
}

TEST(AppCore, OpensTheLauncherOnlyWhenTheUserLaunchedIt)
{
    {
        CoreFixture f;
        f.core->start(true);
        EXPECT_TRUE(f.launcherShown());
    }
    {
        // A first-run flow, when the program has one, takes the place of the palette.
        bool onboarding = false;
        // The flag is captured by reference and so is declared before the fixture, which keeps it
        // alive as long as the core that may set it.
        CoreFixture f([&](AppCoreEnvironment& e) { e.startOnboarding = [&] { onboarding = true; }; });
        f.core->start(true);
        EXPECT_TRUE(onboarding);
        EXPECT_FALSE(f.launcherShown());
    }
    {
        bool onboarding = false;
        CoreFixture f([&](AppCoreEnvironment& e) { e.startOnboarding = [&] { onboarding = true; }; });
        // Written after the core is built but before start(), so the marker must be looked for
        // during the start and not in the constructor. With it present the palette opens even
        // though a first-run flow is given.
        f.home.writeFile(".local/share/com.lornquist.kestrova/onboarded", {});
        f.core->start(true);
        EXPECT_FALSE(onboarding);
        EXPECT_TRUE(f.launcherShown());
    }
}

TEST(AppCore, QueuesURLsUntilStartedThenRoutesThemInOrder)
{
    CoreFixture f;
    f.core->route(QUrl("kestrova://search?fallbackText=a"));
    f.core->route(QUrl("raycast://extensions/a/b/c"));
    // Leaves no trace: four links go in and three events come out, with neither a message nor a
    // dialog for this one.
    f.core->route(QUrl("https://example.com"));
    f.core->route(QUrl("kestrova://bogus"));
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_FALSE(f.core->hasDeepLinkCoordinator());
    f.core->start();
    // From here on nothing is queued, so the link routed at the end of this test shows its event
    // at once.
    f.core->drainPendingURLs();
    // The launcher link with a text from outside asks first; the others follow.
    ASSERT_EQ(f.events.size(), 3);
    EXPECT_TRUE(f.events[0].startsWith("dialog Run"));
    EXPECT_EQ(f.events[1], QStringLiteral("extension raycast://extensions/a/b/c"));
    EXPECT_EQ(f.events[2], QStringLiteral("message Kestrova can’t open this link"));
    EXPECT_EQ(f.core->busyReason(), BusyReason::dialog);
    EXPECT_FALSE(f.launcherShown());
    // Only the consent opens the launcher and puts the link's fallbackText, "a", into the query;
    // until then the launcher stayed hidden.
    f.pendingDialog(1);
    EXPECT_TRUE(f.launcherShown());
    EXPECT_EQ(f.core->palette.query(), QStringLiteral("a"));
    // An extension-host link of our own scheme goes to the extensions.
    f.core->route(QUrl("kestrova://extensions/a/b/c"));
    EXPECT_EQ(f.events.last(), QStringLiteral("extension kestrova://extensions/a/b/c"));
}

TEST(AppCore, BusyReasonCreatesNoCoordinator)
{
    CoreFixture f;
    // Before the start nothing exists; asking builds neither the palette nor the link handler.
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_FALSE(f.core->hasPalette());
    EXPECT_FALSE(f.core->hasDeepLinkCoordinator());
    f.core->start();
    // The start has built the palette, but a palette that exists without being visible does not
    // count as busy.
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_FALSE(f.core->hasDeepLinkCoordinator());
    f.core->hotKeys.manager.setRecordingInSettings(true);
    EXPECT_EQ(f.core->busyReason(), BusyReason::recordingShortcut);
}

// Every Show carries an id, and the child answers with an Activate of the same id once its window
// is up. That exchange is what hasShown() and pendingShowId() report on.
TEST(AppCore, SettingsOpenInTheSettingsProcessCreatedOnFirstUse)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_FALSE(f.core->hasSettingsProcess()); // neither the start nor the question built it
    EXPECT_TRUE(f.settingsLauncher.children.empty());

    // The menu's Settings, then a settings link from outside (it needs no consent).
    f.core->showSettings(SettingsRequest{});
    ASSERT_TRUE(f.core->hasSettingsProcess());
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    f.core->route(QUrl("kestrova://settings/Clipboard"));
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    // Messages cross the link asynchronously, so the test waits for both Shows and a first Status
    // before reading any of them.
    ASSERT_TRUE(testing::waitUntil([&] { return child.all<wire_msg::Show>().size() == 2 && !child.all<wire_msg::Status>().empty(); }));
    const auto shows = child.all<wire_msg::Show>();
    EXPECT_EQ(shows[0].request.tab, std::nullopt);
    // The link said "Clipboard" and the tab arrives in lower case; the plain request above carries
    // no tab at all.
    EXPECT_EQ(shows[1].request.tab, QStringLiteral("clipboard"));
    EXPECT_TRUE(child.all<wire_msg::Status>().front().status.launcherRankingIsEmpty);
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_EQ(f.settingsLauncher.children.size(), 1u); // one process for both

    // What the settings process asks of the core: the shortcut pause, links, calls.
    child.link->send(wire_msg::Activate{shows[1].id});
    child.link->send(wire_msg::RecordingShortcut{true});
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->hotKeys.manager.isRecordingInSettings(); }));
    EXPECT_EQ(f.core->busyReason(), BusyReason::recordingShortcut);
    EXPECT_TRUE(f.core->settingsProcess().hasShown());
    child.link->send(wire_msg::OpenURL{QUrl("raycast://extensions/a/b/c")});
    const QUuid call = QUuid::createUuid();
    child.link->send(wire_msg::Call{call, SettingsCall{SettingsCall::Kind::extensions, QJsonObject{{"list", QJsonObject{}}}}});
    // The link was sent before the call on the same connection, so the test takes the reply as the
    // sign that both were handled and checks `events` without another wait.
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Reply>().empty(); }));
    EXPECT_EQ(child.all<wire_msg::Reply>().front().id, call);
    // The extensions call fails here, but it is still answered, under the id it was sent with.
    EXPECT_EQ(child.all<wire_msg::Reply>().front().reply.kind, SettingsReply::Kind::failure);
    EXPECT_EQ(f.events, QStringList{"extension raycast://extensions/a/b/c"});

    // Starting the program again brings the settings window forward instead of the palette.
    f.core->reopen();
    ASSERT_TRUE(testing::waitUntil([&] { return child.all<wire_msg::Show>().size() == 3; }));
    EXPECT_FALSE(f.core->hasPalette() && f.core->windowController().isPanelVisible());

    // The process going away after showing everything asked of it lets the global shortcuts
    // fire again; it is not started again.
    child.link->send(wire_msg::Activate{child.all<wire_msg::Show>().back().id});
    // Dropping the link while a Show is still unanswered would be a different case, so the last
    // one has to be settled first.
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->settingsProcess().pendingShowId(); }));
    child.link.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->settingsProcess().hasLink(); }));
    // The child never sent RecordingShortcut{false}; losing the link alone must clear the pause,
    // or the global shortcuts would stay off.
    EXPECT_FALSE(f.core->hotKeys.manager.isRecordingInSettings());
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_EQ(f.settingsLauncher.children.size(), 1u);
}

TEST(AppCore, SettingsThatCannotStartAskOrSaySo)
{
    {
        // The program file was replaced: the relaunch question; "Relaunch" quits to relaunch once.
        CoreFixture f;
        f.settingsLauncher.failWith = SettingsLaunchError::replaced;
        f.core->start();
        f.core->showSettings(SettingsRequest{});
        ASSERT_EQ(f.events, QStringList{"dialog Relaunch Kestrova?"});
        EXPECT_EQ(f.core->busyReason(), BusyReason::dialog);
        f.pendingDialog(0);
        EXPECT_EQ(f.relaunches, 1);
        EXPECT_TRUE(f.core->relaunchRequested());
        // Pins the count alone: whether a second question came is not checked, and `pendingDialog`
        // may still be the first answer. Either way, choosing 0 again must not relaunch twice.
        f.core->showSettings(SettingsRequest{});
        f.pendingDialog(0);
        EXPECT_EQ(f.relaunches, 1);
    }
    {
        // "Later" leaves everything as it was.
        CoreFixture f;
        f.settingsLauncher.failWith = SettingsLaunchError::replaced;
        f.core->start();
        f.core->showSettings(SettingsRequest{});
        f.pendingDialog(1);
        EXPECT_EQ(f.relaunches, 0);
        EXPECT_FALSE(f.core->relaunchRequested());
    }
    {
        CoreFixture f;
        f.settingsLauncher.failWith = SettingsLaunchError::failed;
        f.core->start();
        f.core->showSettings(SettingsRequest{});
        EXPECT_EQ(f.events, QStringList{"message Couldn't open Settings"});
        // Once quitting has begun no settings process is started.
        f.core->shutdown(2s, {});
        // With the failure removed a launch would succeed, so the empty list of children proves
        // that the core itself declined to start one.
        f.settingsLauncher.failWith.reset();
        f.core->showSettings(SettingsRequest{});
        EXPECT_TRUE(f.settingsLauncher.children.empty());
    }
}

TEST(AppCore, TheSupportReminderWaitsWhileTheUserIsBusy)
{
    CoreFixture f;
    f.core->settings.supportRemindersEnabled.set(true);
    int shown = 0;
    f.core->showSupportWindow = [&] { ++shown; };
    f.core->start();
    f.core->openLauncher(std::nullopt, true);
    f.scheduler.advance(31 * 24h);
    EXPECT_EQ(shown, 0); // due, but the palette is open
    f.core->windowController().hide(false);
    // Hiding the palette shows nothing by itself; the reminder is tried again later, within these
    // ten minutes.
    f.scheduler.advance(600s);
    EXPECT_EQ(shown, 1);
    // The stamp is the moment the window was really shown, 31 days and 10 minutes after the start,
    // not the moment the reminder fell due.
    EXPECT_EQ(f.core->supportReminders.state().lastAskedAt, f.clock.now());
}

TEST(AppCore, TheLauncherFindsAnApplicationAndReturnStartsIt)
{
    CoreFixture f;
    const QString marker = f.home.path() + QStringLiteral("/started");
    // The entry's command creates the marker file, so its existence proves that a process really
    // ran. The entry is written before the start so that the first scan sees it.
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/touch " + marker.toUtf8() + "\n");
    bool ready = false;
    f.core->onReady = [&] { ready = true; };
    f.core->start();
    // Runs what is already due without moving the clock; the scan's result then arrives through
    // the event loop.
    f.scheduler.advance(0ms); // the scan starts after the start sequence
    ASSERT_TRUE(testing::waitUntil([&] { return ready; }));
    ASSERT_TRUE(std::any_of(f.core->appIndex.apps().begin(), f.core->appIndex.apps().end(),
                            [](const AppEntry& e) { return e.bundleID == QStringLiteral("org.example.Quokka"); }));
    EXPECT_EQ(f.core->hotKeyDisplayName(HotKeyAction::app("org.example.Quokka")), QStringLiteral("Quokka Notes"));

    f.core->hotKeys.manager.onTogglePalette();
    f.core->palette.setQuery(QStringLiteral("quok"));
    auto screen = f.core->paletteAssembly().root.currentScreen();
    ASSERT_GE(screen->rowCount(), 1);
    f.core->paletteAssembly().root.performPrimaryAction();
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }));
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
    EXPECT_TRUE(f.core->launcherRanking.hasRecord(QStringLiteral("org.example.Quokka")));

    // The visit changed the ranking: the empty query's rows are built while hidden, then again
    // in each new minute, and the next show finds them ready.
    f.scheduler.advance(200ms);
    const int prepared = f.core->launcherScreen()->rebuildCount();
    // Sixty seconds cross exactly one minute boundary wherever they begin: from 10:00:37 to
    // 10:01:37 only 10:01:00 is passed. Hence exactly one more rebuild.
    f.scheduler.advance(60s);
    EXPECT_EQ(f.core->launcherScreen()->rebuildCount(), prepared + 1);
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_TRUE(f.launcherShown());
    EXPECT_TRUE(f.core->palette.query().isEmpty());
    // The same count after showing means that the palette used the prepared rows and built none.
    EXPECT_EQ(f.core->launcherScreen()->rebuildCount(), prepared + 1);
}

TEST(AppCore, AddingASearchScopeScansItAgain)
{
    CoreFixture f;
    f.home.writeFile(QStringLiteral("MyApps/wombat.desktop"), "[Desktop Entry]\nType=Application\nName=Wombat Paint\nExec=/bin/true\n");
    bool ready = false;
    f.core->onReady = [&] { ready = true; };
    f.core->start();
    f.scheduler.advance(0ms);
    ASSERT_TRUE(testing::waitUntil([&] { return ready; }));
    auto hasWombat = [&] {
        const auto& apps = f.core->appIndex.apps();
        return std::any_of(apps.begin(), apps.end(), [](const AppEntry& e) { return e.name == QStringLiteral("Wombat Paint"); });
    };
    // Means something only after `ready`: before the first scan has delivered, the index would
    // lack the application in any case.
    EXPECT_FALSE(hasWombat());
    f.core->settings.searchScopes.set({QStringLiteral("~/MyApps")});
    EXPECT_TRUE(testing::waitUntil(hasWombat));
}

TEST(AppCore, TwoQuitRequestsGiveOneShutdownWithinItsDeadline)
{
    {
        CoreFixture f;
        f.core->start();
        // Drops the names of the start steps, so that the comparison below covers the shutdown
        // alone.
        f.steps.clear();
        int done = 0;
        f.core->shutdown(2s, [&] { ++done; });
        f.core->shutdown(2s, [&] { ++done; });
        EXPECT_EQ(done, 2);
        // Each name appears once although shutdown was called twice, and "finishUpdate" is
        // reported even though no update callback is set.
        EXPECT_EQ(f.steps, (std::vector<std::string>{"hidePalette", "restoreInputSource", "flushDefaults", "finishUpdate"}));
    }
    {
        // A staged update that never reports back: quitting waits no longer than the deadline.
        bool updating = false;
        // Takes the `finished` callback and drops it, leaving the deadline as the only way for the
        // shutdown to end.
        CoreFixture g([&](AppCoreEnvironment& e) { e.finishUpdate = [&](std::function<void()>) { updating = true; }; });
        g.core->start();
        int done = 0;
        g.core->shutdown(2s, [&] { ++done; });
        g.core->shutdown(2s, [&] { ++done; });
        EXPECT_TRUE(updating);
        EXPECT_EQ(done, 0);
        g.scheduler.advance(1999ms);
        EXPECT_EQ(done, 0);
        // 1999 ms plus 1 ms reaches the 2 s deadline exactly, and both waiting callbacks are then
        // called, once each.
        g.scheduler.advance(1ms);
        EXPECT_EQ(done, 2);
    }
}

} // namespace
} // namespace kv
