// The hot key subsystem against a real X server: Xvfb with openbox, keys posted through XTest
// by a second client, the way a user's keyboard would reach the program.
#include "hotkeys/hot_key_manager.h"
#include "platform/hot_key_backends.h"
#include "platform/linux/x11_hot_key_registrar.h"
#include "platform/linux/x11_key_event_source.h"
#include "platform/linux/x11_input_sources.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xkb_keyboard_layout.h"
#include "platform/memory/memory_key_event_source.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <thread>
#include <xcb/xcb.h>
#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace modflags;
using namespace std::chrono_literals;

// X keycodes (evdev + 8).
constexpr std::uint8_t kNumLock = 77, kCtrlL = 37, kAltL = 64, kSuperR = 134, kKeyK = 45, kKeyJ = 44, kKeyD = 40, kKeyC = 54;

class X11HotKeys : public testing::XServerSuite {
protected:

    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        auto own = X11Session::open(s_server->display());
        auto driver = X11Session::open(s_server->display());
        ASSERT_TRUE(own && driver);
        session = std::move(*own);
        driverSession = std::move(*driver);
        registrar = std::make_unique<X11HotKeyRegistrar>(*session);
        center = std::make_unique<HotKeyCenter>(*registrar);
        keys = std::make_unique<X11KeyEventSource>(*session);
        monitor = std::make_unique<ModifierTapMonitor>(*keys, scheduler);
        manager = std::make_unique<HotKeyManager>(defaults, *center, *monitor, scheduler);
        manager->onTogglePalette = [this] { log.push_back("toggle"); };
        manager->onRunCommand = [this](const QString& id) { log.push_back(id); };
        manager->onDictationPressed = [this] { log.push_back("dictation down"); };
        manager->onDictationReleased = [this] { log.push_back("dictation up"); };
        manager->setDictationEnabled(true);
    }

    void post(std::uint8_t keycode, bool press)
    {
        driverSession->postKey(keycode, press);
        driverSession->sync();
    }
    void chord(std::initializer_list<std::uint8_t> codes)
    {
        for (auto c : codes)
            post(c, true);
        for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
            post(*it, false);
    }
    // Lets events arrive for a while (to see that nothing more comes).
    void settle(std::chrono::milliseconds time = 150ms)
    {
        testing::waitUntil([] { return false; }, time);
    }
    void activate()
    {
        manager->registerAll();
        session->sync();
    }

    // Whether the server has taken in a key press (a stopped keyboard keeps it queued), asked
    // over a connection of its own, as another program would. Any thread.
    bool keyBecomesDown(std::uint8_t keycode, std::chrono::milliseconds within)
    {
        xcb_connection_t* c = xcb_connect(s_server->display().toUtf8().constData(), nullptr);
        const auto until = std::chrono::steady_clock::now() + within;
        bool down = false;
        while (!down && std::chrono::steady_clock::now() < until) {
            if (auto* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
                down = keymap->keys[keycode / 8] & (1u << (keycode % 8));
                std::free(keymap);
            }
            if (!down)
                std::this_thread::sleep_for(10ms);
        }
        xcb_disconnect(c);
        return down;
    }

    QtScheduler scheduler;
    MemoryHotKeyStorage defaults;
    std::unique_ptr<X11Session> session;
    std::unique_ptr<X11Session> driverSession;
    std::unique_ptr<X11HotKeyRegistrar> registrar;
    std::unique_ptr<HotKeyCenter> center;
    std::unique_ptr<X11KeyEventSource> keys;
    std::unique_ptr<ModifierTapMonitor> monitor;
    std::unique_ptr<HotKeyManager> manager;
    std::vector<QString> log;
};


TEST_F(X11HotKeys, ACombinationFiresOncePerPress)
{
    // Ctrl+Alt+K: Command+Option in the stored form.
    manager->setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    activate();
    for (int i = 0; i < 3; ++i)
        chord({kCtrlL, kAltL, kKeyK});
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() >= 3; }));
    settle();
    EXPECT_EQ(log, (std::vector<QString>(3, "toggle")));
    chord({kCtrlL, kKeyK}); // another combination on the same key
    settle();
    EXPECT_EQ(log.size(), 3u);
}

// A shortcut's press stops the keyboard until the program has acted on it, so that what is
// typed straight after it comes in its wake (to the window it opens); with the program's main
// thread held meanwhile, the keyboard goes on after a moment all the same.
TEST_F(X11HotKeys, AShortcutStopsTheKeyboardOnlyUntilActedOnOrForAMoment)
{
    manager->setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    activate();
    const auto becomesDown = [this](std::uint8_t keycode, std::chrono::milliseconds within) {
        return keyBecomesDown(keycode, within);
    };
    chord({kCtrlL, kAltL, kKeyK});
    post(kKeyJ, true);
    ASSERT_TRUE(testing::waitUntil([&] { return log.size() == 1; }));
    EXPECT_TRUE(becomesDown(kKeyJ, 10s)) << "the key typed after the shortcut never came through";
    post(kKeyJ, false);

    // Nothing here reads the press while the other thread looks: the main thread waits for it.
    chord({kCtrlL, kAltL, kKeyK});
    post(kKeyJ, true);
    bool cameThrough = false;
    std::thread([&] { cameThrough = becomesDown(kKeyJ, 10s); }).join();
    EXPECT_TRUE(cameThrough) << "the keyboard stayed stopped while the program's main thread was held";
    post(kKeyJ, false);
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() == 2; }));
}

// The keyboard a shortcut stops goes on after a moment also where the program takes long over
// acting on the press itself.
TEST_F(X11HotKeys, AShortcutTheProgramTakesLongOverLetsTheKeyboardGoAfterAMoment)
{
    manager->setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    activate();

    // Acting on the press holds the main thread until the key typed after it came through (or
    // long past the moment).
    bool cameThroughWhileActing = false;
    manager->onTogglePalette = [&] {
        log.push_back("toggle");
        std::thread([&] {
            post(kKeyJ, true);
            cameThroughWhileActing = keyBecomesDown(kKeyJ, 10s);
        }).join();
    };
    chord({kCtrlL, kAltL, kKeyK});
    ASSERT_TRUE(testing::waitUntil([&] { return log.size() == 1; }));
    EXPECT_TRUE(cameThroughWhileActing) << "the keyboard stayed stopped while the press was acted on";
    post(kKeyJ, false);
}

// The program opens its session on a worker while the application object is built: what that
// worker read (keymap, modifier map, extensions) and the watching the main thread adds must
// serve grabs as a session opened in place does.
TEST_F(X11HotKeys, ASessionOpenedInTheBackgroundServesCombinations)
{
    QThreadPool pool;
    auto opening = X11Session::openInBackground(pool, s_server->display());
    auto opened = opening->take();
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session& background = **opened;
    EXPECT_NE(background.keymap(), nullptr);
    EXPECT_NE(background.modifierMasks().alt, 0);
    EXPECT_NE(background.xinputOpcode(), 0);
    EXPECT_FALSE(opening->take()) << "a second take hands the same session out twice";

    X11HotKeyRegistrar backgroundRegistrar(background);
    HotKeyCenter backgroundCenter(backgroundRegistrar);
    X11KeyEventSource backgroundKeys(background);
    ModifierTapMonitor backgroundMonitor(backgroundKeys, scheduler);
    HotKeyManager backgroundManager(defaults, backgroundCenter, backgroundMonitor, scheduler);
    backgroundManager.onTogglePalette = [this] { log.push_back("toggle"); };
    backgroundManager.setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    backgroundManager.registerAll();
    background.sync();
    // Presses long after the last request: only the connection's watcher reads them.
    for (std::size_t presses = 1; presses <= 2; ++presses) {
        settle();
        chord({kCtrlL, kAltL, kKeyK});
        EXPECT_TRUE(testing::waitUntil([&] { return log.size() == presses; }));
    }

    // No server: the failure reaches the caller; an opening never taken waits for its worker.
    auto nowhere = X11Session::openInBackground(pool, QStringLiteral(":9999"));
    auto failed = nowhere->take();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), QStringLiteral("Could not connect to the X server."));
    auto dropped = X11Session::openInBackground(pool, s_server->display());
    dropped.reset();
}

TEST_F(X11HotKeys, NumLockAndAKeymapChangeDoNotStopACombination)
{
    manager->setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    activate();
    chord({kNumLock});
    chord({kCtrlL, kAltL, kKeyK});
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() == 1; }));
    chord({kNumLock});

    const QString setxkbmap = QStandardPaths::findExecutable(QStringLiteral("setxkbmap"));
    if (setxkbmap.isEmpty())
        GTEST_SKIP() << "setxkbmap is not installed";
    bool changed = false;
    auto sub = session->observeKeymap([&] { changed = true; });
    ASSERT_EQ(QProcess::execute(setxkbmap, {QStringLiteral("-layout"), QStringLiteral("us,ru")}), 0);
    EXPECT_TRUE(testing::waitUntil([&] { return changed; }));
    settle();
    chord({kCtrlL, kAltL, kKeyK});
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() == 2; }));
    EXPECT_EQ(manager->bindingProblem(HotKeyAction::togglePalette()), std::nullopt);

    // The layouts are the input sources; with the Cyrillic one active, keys keep Latin names.
    X11InputSources sources(*session);
    XkbKeyboardLayout layout(*session);
    ASSERT_EQ(sources.selectableSources().size(), 2u);
    EXPECT_TRUE(sources.selectableSources()[0].asciiCapable);
    EXPECT_FALSE(sources.selectableSources()[1].asciiCapable);
    bool switched = false;
    auto group = layout.observeChanges([&] { switched = true; });
    ASSERT_TRUE(sources.select(sources.selectableSources()[1].id));
    EXPECT_TRUE(testing::waitUntil([&] { return switched; }));
    EXPECT_EQ(sources.current()->id, sources.selectableSources()[1].id);
    EXPECT_EQ(layout.character(40), QStringLiteral("k"));
    QProcess::execute(setxkbmap, {QStringLiteral("-layout"), QStringLiteral("us")});
}

TEST_F(X11HotKeys, ACombinationAnotherClientHoldsIsReportedAsTaken)
{
    X11HotKeyRegistrar other(*driverSession);
    ASSERT_TRUE(other.acquire({38, kCarbonCommand | kCarbonOption}).has_value()); // Ctrl+Alt+J
    manager->setBinding(HotKeyBinding::combo({38, kCarbonCommand | kCarbonOption}), HotKeyAction::command("command:define"));
    activate();
    EXPECT_EQ(manager->bindingProblem(HotKeyAction::command("command:define")), grabErrorMessage(GrabError::takenByOther));
    ASSERT_TRUE(other.acquire({4, kCarbonCommand | kCarbonOption}).has_value()); // Ctrl+Alt+H
    EXPECT_EQ(manager->conflictDescription(HotKeyBinding::combo({4, kCarbonCommand | kCarbonOption}),
                                           HotKeyAction::command("command:settings"), true),
              QStringLiteral("the desktop or another app"));
    // Our own grab is not "taken".
    manager->setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    EXPECT_FALSE(center->isSystemShortcut(40, kCarbonCommand | kCarbonOption));
    chord({kCtrlL, kAltL, kKeyJ});
    settle();
    EXPECT_TRUE(log.empty());
}

// The settings window records shortcuts that the main application grabs. A combination another
// client holds is refused there as well, and the recording process grabs nothing of its own.
TEST_F(X11HotKeys, TheSettingsProcessRecorderRefusesACombinationAnotherClientHolds)
{
    X11HotKeyRegistrar other(*driverSession);
    ASSERT_TRUE(other.acquire({4, kCarbonCommand | kCarbonOption}).has_value()); // Ctrl+Alt+H
    const auto recordingOnly = makeRecordingOnlyRegistrar(session.get());
    HotKeyCenter settingsCenter(*recordingOnly);
    MemoryKeyEventSource noKeys;
    ModifierTapMonitor settingsMonitor(noKeys, scheduler);
    MemoryHotKeyStorage settingsDefaults;
    HotKeyManager settingsManager(settingsDefaults, settingsCenter, settingsMonitor, scheduler);

    EXPECT_EQ(settingsManager.conflictDescription(HotKeyBinding::combo({4, kCarbonCommand | kCarbonOption}),
                                                  HotKeyAction::togglePalette(), true),
              QStringLiteral("the desktop or another app"));
    EXPECT_EQ(settingsManager.conflictDescription(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}),
                                                  HotKeyAction::togglePalette(), true),
              std::nullopt);
    // A probe lets go at once, and a registration there is no grab: the main application (here
    // the other client) can still take the combination.
    settingsCenter.registerKey(QStringLiteral("hotkey.togglePalette"), KeyShortcut{40, kCarbonCommand | kCarbonOption},
                               [](std::uint64_t) {});
    EXPECT_TRUE(other.acquire({40, kCarbonCommand | kCarbonOption}).has_value()); // Ctrl+Alt+K
}

TEST_F(X11HotKeys, AHeldKeyGivesOnePressAndOneRelease)
{
    manager->setBinding(HotKeyBinding::combo({2, kCarbonCommand | kCarbonOption}), HotKeyAction::dictation());
    activate();
    post(kCtrlL, true);
    post(kAltL, true);
    post(kKeyD, true);
    // Repeated presses of a key that is down are what auto-repeat looks like on the server.
    for (int i = 0; i < 5; ++i)
        post(kKeyD, true);
    settle(300ms);
    post(kKeyD, false);
    post(kAltL, false);
    post(kCtrlL, false);
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() >= 2; }));
    settle();
    EXPECT_EQ(log, (std::vector<QString>{"dictation down", "dictation up"}));
}

TEST_F(X11HotKeys, ATapOfRightSuperFiresItsGestureAndSuperCDoesNot)
{
    manager->setBinding(HotKeyBinding::modifier(ModifierKey::rightControl), HotKeyAction::command("command:define"));
    activate();
    ASSERT_TRUE(keys->isListening());
    post(kSuperR, true);
    QThread::msleep(100);
    post(kSuperR, false);
    // A busy main thread handles both events half a second after the press: the events' own
    // times still make it a tap.
    QThread::msleep(400);
    EXPECT_TRUE(testing::waitUntil([&] { return !log.empty(); }));
    EXPECT_EQ(log, std::vector<QString>{"command:define"});

    post(kSuperR, true);
    post(kKeyC, true);
    post(kKeyC, false);
    post(kSuperR, false);
    settle(300ms);
    EXPECT_EQ(log.size(), 1u);

    // No gesture bound: nothing listens.
    manager->setBinding(std::nullopt, HotKeyAction::command("command:define"));
    EXPECT_FALSE(keys->isListening());
}

// While the palette's combination is grabbed (from its key's press to its release) the server sends
// the program no raw key events: Ctrl and Alt let go before the K came only through the grab, and
// counted as held for good they kept a later tap of a modifier from being one.
TEST_F(X11HotKeys, ModifiersLetGoOfBeforeTheCombinationsKeyLeaveALaterTapATap)
{
    manager->setBinding(HotKeyBinding::combo({40, kCarbonCommand | kCarbonOption}), HotKeyAction::togglePalette());
    manager->setBinding(HotKeyBinding::modifier(ModifierKey::rightControl), HotKeyAction::command("command:define"));
    activate();
    ASSERT_TRUE(keys->isListening());
    post(kCtrlL, true);
    post(kAltL, true);
    post(kKeyK, true);
    post(kCtrlL, false);
    post(kAltL, false);
    post(kKeyK, false);
    ASSERT_TRUE(testing::waitUntil([&] { return !log.empty(); }));
    post(kSuperR, true);
    post(kSuperR, false);
    EXPECT_TRUE(testing::waitUntil([&] { return log.size() >= 2; })) << "the tap did not fire";
    EXPECT_EQ(log, (std::vector<QString>{"toggle", "command:define"}));
}

} // namespace
} // namespace kv
