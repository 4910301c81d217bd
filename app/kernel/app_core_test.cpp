#include "app/features/dictation_app.h"
#include <QTranslator>
#include "app/features/built_in_commands.h"
#include "app/features/calculator.h"
#include "app/features/calendar.h"
#include "app/features/clipboard.h"
#include "app/features/notes.h"
#include "app/features/file_search.h"
#include "app/features/language.h"
#include "app/features/launcher.h"
#include "app/features/ai_chat.h"
#include "ai/usage/plan_usage_coordinator.h"
#include "ai/usage/plan_usage_monitor.h"
#include "ai/mcp/mcp_server_connection.h"
#include "app/features/dictation.h"
#include "ai/window/ui/ai_chat_window.h"
#include "dictation/dictation_catalogue.h"
#include <QFileInfo>
#include "app/features/support.h"
#include "app/features/support_window.h"
#include "app/features/window_switcher.h"
#include "app/kernel/app_core.h"
#include "app/kernel/core_confirmations.h"
#include "app/features/emoji.h"
#include "clipboard/clipboard_coordinator.h"
#include "palette/kit/ui/bar_buttons.h"
#include "quicklinks/quicklink.h"
#include "app/features/quicklinks.h"
#include "app/features/rooms.h"
#include "app/features/window_management.h"
#include "app/features/settings_file.h"
#include "app/features/snippets.h"
#include "app/features/quick_actions_app.h"
#include "app/features/quick_actions.h"
#include "ai/quick_actions/quick_action.h"
#include "app/features/window_management_commands.h"
#include "app/features/window_management_layouts.h"
#include "app/features/backup.h"
#include "platform/memory/memory_secret_store.h"
#include "app/features/onboarding.h"
#include "onboarding/ui/onboarding_view.h"
#include "settings/kit/ui/settings_form.h"
#include "app/features/extensions.h"
#include "extensions/management/extension_manager.h"
#include "extensions/runtime/extension_storage.h"
#include "snippets/snippet_coordinator.h"
#include "notes/ui/note_text_view.h"
#include "app/kernel/settings_process_host.h"
#include "calculator/calculator_history_store.h"
#include "settings/link/settings_action_effects.h"
#include "settings/link/shared_state_mirror.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/ui/launcher_screen.h"
#include "launcher/ui/compact_bar.h"
#include "platform/reduce_motion.h"
#include "platform/memory/memory_application_windows.h"

#include "app/kernel/deep_link_test_printers.h"
#include "app/settings_role.h"
#include "keyboard/hyper_key_engine.h"
#include "platform/hyper_keymap.h"
#include "launcher/command_info.h"
#include "core/deep_link_input.h"
#include "app/kernel/deep_link.h"
#include "palette/kit/ui/kit_widget.h"
#include "platform/memory/memory_floating_window_state.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/kit/kit_environment.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "settings/link/scripted_settings_process.h"
#include "platform/application_windows.h"
#include "platform/fd_io.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/hot_key_backends.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_session_state.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_paste_keystroke.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/toolkit_input.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_system.h"
#include "platform/memory/memory_window_frames.h"
#include "settings/settings_file_repository.h"
#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_keyword_key_source.h"
#include "launcher/apps/launcher_coordinator.h"
#include "testing/event_loop.h"
#include "testing/fake_xdg_open.h"
#include <QTemporaryDir>
#include "testing/loopback_http_server.h"
#include "testing/manual_clock.h"
#include "testing/scoped_environment.h"
#include "testing/temp_home.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <array>
#include <atomic>
#include <QUrlQuery>
#include <unistd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include <QAbstractButton>
#include <QClipboard>
#include <QMimeData>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

struct CoreFixture {
    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    MemoryWindowSystem windows;
    MemoryApplicationWindows applicationWindows;
    kit::KitEnvironment kit;
    std::vector<std::string> steps;
    QStringList events;
    std::function<void(int)> pendingDialog;
    // Every dialog asked for, in order; the last one's answer waits in `pendingDialog`.
    std::vector<kit::DialogRequest> dialogs;
    testing::ScriptedSettingsLauncher settingsLauncher;
    int relaunches = 0;
    bool relaunchStarts = true; // whether what starts the program again could be started
    std::unique_ptr<AppCore> core;

    explicit CoreFixture(std::function<void(AppCoreEnvironment&)> adjust = {})
    {
        AppCoreEnvironment environment{defaults, login, scheduler, clock, backends, windows, applicationWindows, kit,
                                       home.paths()};
        // Only the temporary home's applications.
        environment.scanInput = [] {
            ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
            input.dataDirs.clear();
            return input;
        };
        environment.showMessage = [this](const QString& m, kit::DialogTone) { events << "message " + m; };
        environment.presentDialog = [this](kit::DialogRequest r, std::function<void(int)> answer) {
            events << "dialog " + r.title;
            dialogs.push_back(r);
            pendingDialog = std::move(answer);
        };
        environment.openExtensionLink = [this](const QUrl& url) { events << "extension " + url.toString(); };
        environment.settingsLauncher = &settingsLauncher;
        environment.relaunch = [this] {
            ++relaunches;
            return relaunchStarts;
        };
        if (adjust)
            adjust(environment);
        // The first start's shortcut suggestion has tests of its own.
        if (!defaults.value(QStringLiteral("launcherShortcutSuggested")))
            defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        core = std::make_unique<AppCore>(std::move(environment));
        core->onStep = [this](std::string_view step) { steps.emplace_back(step); };
    }

    bool launcherShown() const { return core->hasPalette() && core->windowController().isPanelVisible() && core->palette.mode() == PaletteMode::launcher; }
    // Starts the core without showing the palette and waits until it is ready (its first scan
    // delivered, the steps after the start run).
    bool startUntilReady()
    {
        bool ready = false;
        core->onReady = [&] { ready = true; };
        core->start();
        scheduler.advance(std::chrono::milliseconds(0)); // the scan starts after the start sequence
        const bool reached = testing::waitUntil([&] { return ready; });
        core->onReady = {};
        return reached;
    }

    // The settings file as the quit leaves it, once what was changed has been told to it; empty
    // when there is none.
    QByteArray settingsFileAfterQuit()
    {
        scheduler.advance(std::chrono::milliseconds(1));
        core->shutdown(std::chrono::seconds(2), {});
        QFile written(settingsFileURL(home.paths(), QStringLiteral("com.lornquist.kestrova")));
        return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
    }
};

TEST(AppCore, StartsInOrderAndTheShortcutTogglesTheLauncher)
{
    CoreFixture f;
    EXPECT_FALSE(f.core->hasPalette()); // construction builds no coordinator
    f.core->start();
    EXPECT_TRUE(f.core->hasPalette()); // the start wires the palette's callbacks
    f.core->start(); // a second call does nothing
    EXPECT_EQ(f.steps, (std::vector<std::string>{"restoreDictationVolume", "applyLaunchSettings", "sweepBackupStaging", "loadUserItemBindings", "paletteCallbacks",
                                                 "setCommandsHidden", "clipboard", "supportReminders", "currencyRates", "healthTicker",
                                                 "hotKeyCallbacks", "fileSearch", "appIndexScanHook", "snippets", "quicklinks", "notes", "windowSwitcher", "rooms", "windowManagement", "systemActions", "hyperKey",
                                                 "customCommands", "extensions", "emoji", "quickActions", "calendar", "aiChat", "installedAI", "chatGPT", "planUsage", "mcp", "hotKeyAllowsAction", "registerHotKeys", "syncRegistrations", "languageObserver",
                                                 "updates", "applyFeatureSettings", "firstRunOrPalette", "updateNotice"}));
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

// Another program's request that shows the palette (the toggle command, a second start) keeps
// what is typed meanwhile from the window the user was in until the palette can take it; a toggle
// that puts the palette away keeps nothing back from the window below.
TEST(AppCore, ARequestFromAnotherProgramThatShowsThePaletteHoldsTheKeysTypedMeanwhile)
{
    MemoryKeywordKeySource keys;
    CoreFixture f([&](AppCoreEnvironment& environment) { environment.keywordKeys = &keys; });
    f.core->start();
    QString typed;
    keys.onTyped = [&](const QString& c) { typed += c; };
    struct Case {
        const char* name;
        std::function<void()> request;
    };
    const std::vector<Case> requests{
        {"a toggle", [&] { f.core->togglePaletteFromOutside(); }},
        {"a second start", [&] { f.core->reopen(); }},
    };
    for (const Case& request : requests) {
        SCOPED_TRACE(request.name);
        f.core->windowController().hide(false);
        const QString before = typed;
        request.request();
        ASSERT_TRUE(f.launcherShown());
        keys.userTypes(QStringLiteral("a"));
        EXPECT_TRUE(keys.isHolding());
        EXPECT_EQ(typed, before) << "typed before the palette could have the keyboard";
        // No window here takes the keyboard: the keys go on within a few seconds.
        ASSERT_TRUE(testing::waitUntil([&] { return typed == before + QStringLiteral("a"); }, 30s)) << typed.toStdString();
    }
    f.core->togglePaletteFromOutside();
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
    keys.userTypes(QStringLiteral("b"));
    EXPECT_FALSE(keys.isHolding());
    EXPECT_TRUE(typed.endsWith(QStringLiteral("b"))) << "held back from the window below the palette";
}

// Where the toolkit's input can be waited for, a toggle that would hide the launcher waits for
// the keys already sent to the palette: a Return among them that ran its command and put the
// palette away leaves it away, and a second toggle before the wait undoes the first.
class RecordingToolkitInput final : public ToolkitInput {
public:
    void handleQueued(quintptr window, std::chrono::milliseconds) override
    {
        windows.push_back(window);
        if (queued)
            queued();
    }
    std::vector<quintptr> windows;
    std::function<void()> queued; // the keys waiting for the toolkit
};

TEST(AppCore, AToggleHidesTheLauncherOnceTheKeysSentToThePaletteAreHandled)
{
    RecordingToolkitInput input;
    CoreFixture f([&](AppCoreEnvironment& environment) { environment.toolkitInput = &input; });
    f.core->start();
    const auto settle = [&] { testing::spinFor(50ms); };
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown()); // showing waits for nothing
    EXPECT_TRUE(input.windows.empty());

    f.core->togglePalette();
    EXPECT_TRUE(f.core->windowController().isPanelVisible()) << "hidden before the queued keys";
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->windowController().isPanelVisible(); }));
    ASSERT_EQ(input.windows.size(), 1u);
    EXPECT_EQ(input.windows.front(), f.core->windowController().panel()->windowId());

    // The Return waiting for the toolkit ran its command, which put the palette away.
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    input.queued = [&] { f.core->windowController().hide(false); };
    f.core->togglePalette();
    ASSERT_TRUE(testing::waitUntil([&] { return input.windows.size() == 2; }));
    settle();
    EXPECT_FALSE(f.core->windowController().isPanelVisible()) << "the toggle showed the palette again";
    input.queued = nullptr;

    // Two toggles before the wait leave the launcher up, as two toggles do.
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    f.core->togglePalette();
    f.core->togglePalette();
    settle();
    EXPECT_TRUE(f.launcherShown());
    EXPECT_EQ(input.windows.size(), 2u);
}

// A request that reaches the program while a toggle waits for the palette's keys came after the
// toggle: the screen it opens (a shortcut the desktop delivers over the session bus, a link)
// stays, where a Return among the keys that opened the same screen is put away with the palette.
TEST(AppCore, AScreenARequestOpensWhileAToggleWaitsForThePalettesKeysStays)
{
    RecordingToolkitInput input;
    CoreFixture f([&](AppCoreEnvironment& environment) { environment.toolkitInput = &input; });
    f.core->start();
    f.core->drainPendingURLs(); // the start has ended: links are routed as they come
    f.core->settings.clipboardEnabled.set(true);
    // The link was allowed for good earlier: it asks nothing.
    f.core->settings.allowedDeepLinks.set({DeepLink::linkKey(commandRawValue(CommandID::clipboardHistory), DeepLinkInput())});
    const auto clipboardShown = [&] {
        return f.core->windowController().isPanelVisible() && f.core->palette.mode() == PaletteMode::clipboard;
    };
    const HotKeyAction clipboardHistory = HotKeyAction::command(commandRawValue(CommandID::clipboardHistory));
    struct Case {
        const char* name;
        std::function<void()> duringTheWait;
    };
    const std::vector<Case> requests{
        {"a shortcut", [&] { f.core->hotKeys.manager.perform(clipboardHistory); }},
        {"a link", [&] { f.core->route(QUrl(QStringLiteral("kestrova://command/clipboard-history"))); }},
    };
    for (const Case& request : requests) {
        SCOPED_TRACE(request.name);
        f.core->windowController().hide(false);
        f.core->togglePalette();
        ASSERT_TRUE(f.launcherShown());
        input.queued = request.duringTheWait;
        const std::size_t waits = input.windows.size();
        f.core->togglePalette();
        ASSERT_TRUE(testing::waitUntil([&] { return input.windows.size() == waits + 1; }));
        testing::spinFor(50ms);
        EXPECT_TRUE(clipboardShown()) << "the toggle before the request hid what it opened";
    }

    // The same screen opened by a Return waiting among the keys goes with the palette.
    f.core->windowController().hide(false);
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    input.queued = [&] { f.core->paletteCoordinator().open(PaletteMode::clipboard, false); };
    const std::size_t waits = input.windows.size();
    f.core->togglePalette();
    ASSERT_TRUE(testing::waitUntil([&] { return input.windows.size() == waits + 1; }));
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->windowController().isPanelVisible(); }));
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
        CoreFixture f([&](AppCoreEnvironment& e) { e.startOnboarding = [&] { onboarding = true; }; });
        f.core->start(true);
        EXPECT_TRUE(onboarding);
        EXPECT_FALSE(f.launcherShown());
    }
    {
        bool onboarding = false;
        CoreFixture f([&](AppCoreEnvironment& e) { e.startOnboarding = [&] { onboarding = true; }; });
        f.home.writeFile(".local/share/com.lornquist.kestrova/onboarded", {});
        f.core->start(true);
        EXPECT_FALSE(onboarding);
        EXPECT_TRUE(f.launcherShown());
    }
}

TEST(AppCore, AStartThatShowsThePaletteStartsTheClipboardOnlyOnceItsFirstFrameIsDrawn)
{
    CoreFixture f;
    f.home.writeFile(".local/share/com.lornquist.kestrova/onboarded", {});
    bool ready = false;
    f.core->onReady = [&] { ready = true; };
    f.core->start(true);
    ASSERT_TRUE(f.launcherShown());
    EXPECT_FALSE(f.core->clipboardStore.colorTest) << "the clipboard history started before the palette's first frame";
    // The frame is drawn, then the deferred steps run on the next turn; ready waits for them.
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(0ms);
        return ready;
    }));
    EXPECT_TRUE(f.core->clipboardStore.colorTest);
}

// The exchange rates' first refresh builds the network stack, which the palette's first frame
// does not wait for: no request leaves before the deferred steps run, and the refresh still comes.
TEST(AppCore, TheExchangeRatesFirstRefreshLeavesOnceThePalettesFirstFrameIsDrawn)
{
    testing::LoopbackHttpServer feed;
    ASSERT_TRUE(feed.listen());
    qputenv("KESTROVA_CURRENCY_FEED_URL", feed.base().toString().toUtf8());
    CoreFixture f;
    qunsetenv("KESTROVA_CURRENCY_FEED_URL");
    f.home.writeFile(".local/share/com.lornquist.kestrova/onboarded", {});
    bool ready = false;
    f.core->onReady = [&] { ready = true; };
    f.core->start(true);
    ASSERT_TRUE(f.launcherShown());
    for (int turn = 0; turn < 20; ++turn)
        QCoreApplication::processEvents();
    EXPECT_TRUE(feed.requests.empty()) << "a rates request left before the palette's first frame";
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(0ms);
        return ready && feed.count(QStringLiteral("/api/v1/currencies")) > 0;
    }));
}

// The agents, the plan usage and the MCP servers are nothing the palette's first frame shows: with
// AI and the usage item on, the usage monitor runs once the deferred steps have run, not before.
TEST(AppCore, AStartThatShowsThePaletteStartsThePlanUsageOnlyOnceItsFirstFrameIsDrawn)
{
    CoreFixture f;
    f.home.writeFile(".local/share/com.lornquist.kestrova/onboarded", {});
    f.core->settings.aiEnabled.set(true);
    f.core->aiSettings.setUsageMenuBarEnabled(true);
    bool ready = false;
    f.core->onReady = [&] { ready = true; };
    f.core->start(true);
    ASSERT_TRUE(f.launcherShown());
    EXPECT_FALSE(f.core->feature<AIChatFeature>().planUsage().isRunning()) << "the plan usage started before the palette's first frame";
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(0ms);
        return ready;
    }));
    EXPECT_TRUE(f.core->feature<AIChatFeature>().planUsage().isRunning());
    EXPECT_TRUE(f.core->feature<AIChatFeature>().planUsageCoordinator().hasMenuBar());
}

// The first-run window of a first start is on screen as soon as the palette of a later start
// would be: the steps that wait for the palette's first frame wait for the window's. The palette
// itself stays closed under it.
TEST(AppCore, AFirstStartDrawsTheFirstRunWindowBeforeTheClipboardStarts)
{
    CoreFixture* fixture = nullptr;
    CoreFixture f([&fixture](AppCoreEnvironment& e) {
        e.startOnboarding = [&fixture] { fixture->core->feature<OnboardingFeature>().coordinator().start(); };
    });
    fixture = &f;
    f.core->settings.animationsEnabled.set(false);
    bool ready = false;
    f.core->onReady = [&] { ready = true; };
    f.core->start(true);
    ASSERT_TRUE(f.core->feature<OnboardingFeature>().coordinator().isWindowOpen());
    EXPECT_FALSE(f.launcherShown());
    EXPECT_FALSE(f.core->clipboardStore.colorTest) << "the clipboard history started before the first-run window's first frame";
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(0ms);
        return ready;
    }, 30s));
    EXPECT_TRUE(f.core->clipboardStore.colorTest);
    EXPECT_FALSE(f.launcherShown()) << "the palette never opens under the first-run window";
}

// Each feature module's start steps run once, where the start order names them, and the items
// of its hot-key kinds answer through the tables it filled.
TEST(AppCore, FeatureModulesStartInTheOrderAndAnswerForTheirItems)
{
    CoreFixture f;
    f.core->start();
    ASSERT_FALSE(f.core->features().empty());
    for (const auto& module : f.core->features())
        for (const FeatureStep& step : module->startSteps())
            EXPECT_EQ(std::count(f.steps.begin(), f.steps.end(), std::string(step.name)), 1) << module->name() << ": " << step.name;

    Quicklink docs;
    docs.id = QUuid::createUuid();
    docs.name = QStringLiteral("Docs");
    docs.link = QStringLiteral("https://example.com/search?q={query}");
    docs.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(f.core->quicklinkStore.persist(docs));
    const HotKeyAction action = HotKeyAction::quicklink(docs.id);
    EXPECT_EQ(f.core->hotKeyDisplayName(action), std::optional<QString>(QStringLiteral("Docs")));
    EXPECT_FALSE(f.core->allowsHotKeyAction(action)) << "quicklinks start switched off";
    f.core->settings.quicklinksEnabled.set(true);
    EXPECT_TRUE(f.core->allowsHotKeyAction(action));
    ASSERT_TRUE(f.core->quicklinkStore.remove(docs.id));
    EXPECT_FALSE(f.core->allowsHotKeyAction(action)) << "the quicklink is gone";
    EXPECT_EQ(f.core->hotKeyDisplayName(action), std::nullopt);

    // A module's shutdown step that the shutdown order does not name would never run.
    f.steps.clear();
    bool done = false;
    f.core->shutdown(2s, [&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    for (const auto& module : f.core->features())
        for (const FeatureStep& step : module->shutdownSteps())
            EXPECT_EQ(std::count(f.steps.begin(), f.steps.end(), std::string(step.name)), 1) << module->name() << ": " << step.name;
}

// A task handed over while such a start runs waits behind the steps deferred to the first frame.
TEST(AppCore, ATaskHandedOverDuringAStartThatShowsThePaletteRunsAfterItsDeferredSteps)
{
    CoreFixture f;
    f.home.writeFile(".local/share/com.lornquist.kestrova/onboarded", {});
    std::optional<bool> clipboardStartedFirst;
    bool handed = false;
    f.core->onStep = [&](std::string_view step) {
        if (handed || step != "snippets")
            return;
        handed = true;
        f.core->afterStartSteps([&] { clipboardStartedFirst = static_cast<bool>(f.core->clipboardStore.colorTest); });
    };
    f.core->start(true);
    ASSERT_TRUE(handed);
    ASSERT_TRUE(f.launcherShown());
    EXPECT_FALSE(clipboardStartedFirst) << "the task ran inside the start";
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(0ms);
        return clipboardStartedFirst.has_value();
    }));
    EXPECT_TRUE(*clipboardStartedFirst) << "the task ran before the steps deferred to the first frame";
}

TEST(AppCore, AStartInTheBackgroundStartsTheClipboardAtOnce)
{
    CoreFixture f;
    f.core->start(false);
    EXPECT_TRUE(f.core->clipboardStore.colorTest);
}

TEST(AppCore, QueuesURLsUntilStartedThenRoutesThemInOrder)
{
    CoreFixture f;
    f.core->route(QUrl("kestrova://search?fallbackText=a"));
    f.core->route(QUrl("raycast://extensions/a/b/c"));
    f.core->route(QUrl("https://example.com"));
    f.core->route(QUrl("kestrova://bogus"));
    EXPECT_TRUE(f.events.isEmpty());
    EXPECT_FALSE(f.core->hasDeepLinkCoordinator());
    f.core->start();
    f.core->drainPendingURLs();
    // The launcher link with a text from outside asks first; the others follow.
    ASSERT_EQ(f.events.size(), 3);
    EXPECT_TRUE(f.events[0].startsWith("dialog Run"));
    EXPECT_EQ(f.events[1], QStringLiteral("extension raycast://extensions/a/b/c"));
    EXPECT_EQ(f.events[2], QStringLiteral("message Kestrova can’t open this link"));
    EXPECT_EQ(f.core->busyReason(), BusyReason::dialog);
    EXPECT_FALSE(f.launcherShown());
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
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_FALSE(f.core->hasDeepLinkCoordinator());
    f.core->hotKeys.manager.setRecordingInSettings(true);
    EXPECT_EQ(f.core->busyReason(), BusyReason::recordingShortcut);
}

TEST(AppCore, AnExtensionCommandOnScreenIsBusy)
{
    CoreFixture f;
    const QString support = f.home.paths().applicationSupport();
    f.home.writeFile(support.mid(f.home.path().size() + 1) + QStringLiteral("/extensions/fixture/package.json"),
                     R"({"name":"fixture","title":"Fixture","commands":[{"name":"unbuilt","title":"Unbuilt","mode":"view"}]})");
    f.core->start();
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    auto& manager = f.core->feature<ExtensionsFeature>().extensions().manager();
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return enabled; }));
    const auto found = manager.command(QStringLiteral("extension:fixture/unbuilt"));
    ASSERT_TRUE(found);
    bool started = false;
    manager.startSession(*found->first, *found->second, {}, [&] { started = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return started; }));
    // Its failure stays on screen until the user leaves it: still the extension's turn.
    EXPECT_EQ(f.core->busyReason(), BusyReason::extensionRunning);
    bool ended = false;
    manager.endSession([&] { ended = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return ended; }));
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
}

TEST(AppCore, WhatARunningCommandStoredIsOnDiskWhenTheProgramQuits)
{
    CoreFixture f;
    const QString support = f.home.paths().applicationSupport();
    const QString folder = support.mid(f.home.path().size() + 1) + QStringLiteral("/extensions/fixture");
    f.home.writeFile(folder + QStringLiteral("/package.json"),
                     R"({"name":"fixture","title":"Fixture","commands":[{"name":"wait","title":"Wait","mode":"no-view"}]})");
    f.home.writeFile(folder + QStringLiteral("/wait.js"), "module.exports = { default: () => new Promise(() => {}) };");
    f.core->start();
    auto& manager = f.core->feature<ExtensionsFeature>().extensions().manager();
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return enabled; }));
    const auto found = manager.command(QStringLiteral("extension:fixture/wait"));
    ASSERT_TRUE(found);
    bool started = false;
    manager.startSession(*found->first, *found->second, {}, [&] { started = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return started; }));
    ASSERT_TRUE(manager.sessionID()); // still running: its end is not immediate
    manager.storage().setValue({QStringLiteral("kept")}, QStringLiteral("last"), QStringLiteral("fixture"));
    f.core->shutdown(2s, {});
    QFile stored(support + QStringLiteral("/extension-data/") + extensions::ExtensionStorage::fileName(QStringLiteral("fixture")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("kept"));
}

// An uninstalled extension takes every launcher trace of its commands with it.
TEST(AppCore, UninstallingAnExtensionForgetsItsCommandsShortcutsAliasesFavouritesAndRanking)
{
    CoreFixture f;
    const QString support = f.home.paths().applicationSupport();
    f.home.writeFile(support.mid(f.home.path().size() + 1) + QStringLiteral("/extensions/fixture/package.json"),
                     R"({"name":"fixture","title":"Fixture","commands":[{"name":"run","title":"Run","mode":"no-view"}]})");
    f.core->start();
    auto& manager = f.core->feature<ExtensionsFeature>().extensions().manager();
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return enabled; }));
    const QString id = QStringLiteral("extension:fixture/run");
    const auto found = manager.command(id);
    ASSERT_TRUE(found);
    const HotKeyAction action = HotKeyAction::extensionCommand(id);
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{15, 0x0100 | 0x0800}), action);
    f.core->aliases.setAlias(QStringLiteral("rn"), id);
    f.core->favorites.setKeys({id});
    f.core->launcherRanking.recordVisit(id, std::nullopt);
    ASSERT_TRUE(f.core->hotKeys.manager.binding(action));

    std::optional<std::expected<void, QString>> removed;
    f.core->feature<ExtensionsFeature>().extensions().installs().uninstall(*found->first, [&](std::expected<void, QString> r) { removed = r; });
    ASSERT_TRUE(testing::waitUntil([&] { return removed.has_value(); }));
    EXPECT_TRUE(removed->has_value());
    EXPECT_FALSE(manager.installedExtension(QStringLiteral("fixture")));
    EXPECT_FALSE(f.core->hotKeys.manager.binding(action));
    EXPECT_EQ(f.core->aliases.alias(id), std::nullopt);
    EXPECT_FALSE(f.core->favorites.keys().contains(id));
    EXPECT_FALSE(f.core->launcherRanking.hasRecord(id));
}

TEST(AppCore, ExtensionCopiesAndPastesGoThroughTheProgramsClipboardAndKeystroke)
{
    MemoryPasteboard board;
    MemoryPasteKeystroke keystroke;
    CoreFixture f([&](AppCoreEnvironment& environment) {
        environment.pasteboard = &board;
        environment.pasteKeystroke = &keystroke;
    });
    f.core->start();
    extensions::ExtensionClipboard& clipboard = f.core->feature<ExtensionsFeature>().extensions().manager().clipboard();
    const auto content = [&](const char* type) -> std::optional<QByteArray> {
        for (const auto& item : board.content())
            if (item.type == QLatin1StringView(type))
                return item.data;
        return std::nullopt;
    };
    // A concealed copy carries the hint that clipboard histories skip; a plain one does not.
    clipboard.copyText(QStringLiteral("hunter2"), true);
    EXPECT_EQ(content("text/plain;charset=utf-8"), QByteArray("hunter2"));
    EXPECT_EQ(content("x-kde-passwordManagerHint"), QByteArray("secret"));
    clipboard.copyText(QStringLiteral("plain"), false);
    EXPECT_FALSE(content("x-kde-passwordManagerHint"));

    // A paste brings the window the user was in forward, then posts Ctrl+V into it.
    f.windows.active = DesktopWindow{7, 4242, QStringLiteral("gedit")};
    f.windows.mapped = {7};
    clipboard.pasteText(QStringLiteral("typed"));
    EXPECT_EQ(content("text/plain;charset=utf-8"), QByteArray("typed"));
    EXPECT_EQ(f.windows.activations, std::vector<quintptr>{7});
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return !keystroke.posted.empty();
    }, 10s));
    EXPECT_EQ(keystroke.posted, std::vector<bool>{false});
}

TEST(AppCore, OpenWithOffersTheDesktopEntriesThatOpenTheTargetsType)
{
    std::vector<kit::DialogRequest> asked;
    std::function<void(int)> answer;
    CoreFixture f([&](AppCoreEnvironment& environment) {
        environment.presentDialog = [&](kit::DialogRequest request, std::function<void(int)> reply) {
            asked.push_back(std::move(request));
            answer = std::move(reply);
        };
    });
    const auto entry = [&](const char* file, const char* name, const char* types) {
        f.home.writeFile(QStringLiteral(".local/share/applications/") + QLatin1StringView(file),
                         QByteArray("[Desktop Entry]\nType=Application\nExec=true %f\nName=") + name + "\nMimeType=" + types + "\n");
    };
    // Link handlers: their type needs no MIME database, which the temporary home lacks.
    entry("alpha.desktop", "Alpha Browser", "x-scheme-handler/https;");
    entry("beta.desktop", "Beta Browser", "text/html;x-scheme-handler/https;");
    entry("viewer.desktop", "Viewer", "image/png;");
    f.core->start();
    bool done = false;
    f.core->feature<ExtensionsFeature>().extensions().manager().openWith(QStringLiteral("https://example.com/notes.html"), [&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return !asked.empty(); }, 10s));
    EXPECT_EQ(asked[0].title, QStringLiteral("Open With"));
    EXPECT_EQ(asked[0].message, QStringLiteral("notes.html"));
    QStringList titles;
    for (const auto& action : asked[0].actions)
        titles << action.title;
    EXPECT_EQ(titles, (QStringList{"Alpha Browser", "Beta Browser", "Cancel"}));
    EXPECT_FALSE(done); // waits for the answer
    answer(2);
    EXPECT_TRUE(done);
}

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
    ASSERT_TRUE(testing::waitUntil([&] { return child.all<wire_msg::Show>().size() == 2 && !child.all<wire_msg::Status>().empty(); }));
    const auto shows = child.all<wire_msg::Show>();
    EXPECT_EQ(shows[0].request.tab, std::nullopt);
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
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Reply>().empty(); }));
    EXPECT_EQ(child.all<wire_msg::Reply>().front().id, call);
    EXPECT_EQ(child.all<wire_msg::Reply>().front().reply.kind, SettingsReply::Kind::failure);
    EXPECT_EQ(f.events, QStringList{"extension raycast://extensions/a/b/c"});

    // Starting the program again brings the settings window forward instead of the palette.
    f.core->reopen();
    ASSERT_TRUE(testing::waitUntil([&] { return child.all<wire_msg::Show>().size() == 3; }));
    EXPECT_FALSE(f.core->hasPalette() && f.core->windowController().isPanelVisible());

    // The process going away after showing everything asked of it lets the global shortcuts
    // fire again; it is not started again.
    child.link->send(wire_msg::Activate{child.all<wire_msg::Show>().back().id});
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->settingsProcess().pendingShowId(); }));
    child.link.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->settingsProcess().hasLink(); }));
    EXPECT_FALSE(f.core->hotKeys.manager.isRecordingInSettings());
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_EQ(f.settingsLauncher.children.size(), 1u);
}

// A keymap that takes every change: the hyper key works at once.
class AcceptingHyperKeymap final : public HyperKeymap {
public:
    std::expected<QByteArray, QString> install(std::uint32_t keycode, bool, std::function<bool(const QByteArray&)> keep) override
    {
        const QByteArray record = "[]";
        if (keep && !keep(record))
            return std::unexpected(QStringLiteral("not kept"));
        m_installed = keycode;
        return record;
    }
    std::expected<void, RestoreFailure> restore(const QByteArray&) override
    {
        m_installed.reset();
        return {};
    }
    bool isInstalled(std::uint32_t keycode) const override { return m_installed == keycode; }
    Subscription observeKeys(KeyCallback) override { return {}; }
    Subscription observeDevices(std::function<void()>) override { return {}; }
    Subscription observeKeymap(std::function<void()>) override { return {}; }
    bool capsLockOn() const override { return false; }
    void setCapsLock(bool) override {}
    QString displayName() const override { return QStringLiteral("test:0"); }

private:
    std::optional<std::uint32_t> m_installed;
};

TEST(AppCore, TheHyperKeyReachesTheShortcutRecorderAndTheSettingsProcess)
{
    AcceptingHyperKeymap keymap;
    CoreFixture f([&](AppCoreEnvironment& e) { e.hyperKeymap = &keymap; });
    f.core->settings.hyperKey.set(HyperKeyPhysicalKey::capsLock);
    f.core->start();
    f.core->drainPendingURLs();
    ShortcutCaptureSession& capture = f.core->hotKeys.manager.capture();
    EXPECT_EQ(capture.hyperRoute(), hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock));

    f.core->showSettings(SettingsRequest{});
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    const auto routeSent = [&](HyperKeyPhysicalKey key) {
        const auto statuses = child.all<wire_msg::Status>();
        return !statuses.empty() && statuses.back().status.hyperKey.route == hyperKeyRouteJson(hyperKeyRouteFor(key));
    };
    ASSERT_TRUE(testing::waitUntil([&] { return routeSent(HyperKeyPhysicalKey::capsLock); }));

    // Another key while the hyper key stays on: the recorder and the settings process follow.
    f.core->settings.hyperKey.set(HyperKeyPhysicalKey::rightCommand);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return routeSent(HyperKeyPhysicalKey::rightCommand);
    }));
    EXPECT_EQ(capture.hyperRoute(), hyperKeyRouteFor(HyperKeyPhysicalKey::rightCommand));

    // Off: no route, and key caps no longer read combinations as Hyper.
    f.core->settings.hyperKey.set(HyperKeyPhysicalKey::none);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        const auto statuses = child.all<wire_msg::Status>();
        return !statuses.empty() && !statuses.back().status.hyperKey.route;
    }));
    EXPECT_FALSE(capture.hyperRoute().isSet);
    EXPECT_EQ(KeyCapContext::shared().hyperFlags, std::nullopt);
}

// The settings process's own index hides and unlists commands as the main application's does,
// so a change of either set must reach it without waiting for some other change.
TEST(AppCore, CommandsHiddenOrUnlistedReachTheSettingsProcess)
{
    CoreFixture f;
    f.core->start();
    f.core->showSettings(SettingsRequest{});
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Status>().empty(); }));
    const auto lastStatus = [&] { return child.all<wire_msg::Status>().back().status; };
    const QString unlisted = commandRawValue(CommandID::checkForUpdates);
    ASSERT_FALSE(lastStatus().unlistedCommands.contains(unlisted));

    f.core->appIndex.setCommandsUnlisted({CommandID::checkForUpdates}, false);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return lastStatus().unlistedCommands.contains(unlisted);
    }));
    const QString hidden = commandRawValue(CommandID::searchFiles);
    f.core->appIndex.setCommandSets({}, {});
    f.core->appIndex.setCommandsHidden({CommandID::searchFiles}, false);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return lastStatus().hiddenCommands.contains(hidden) && !lastStatus().unlistedCommands.contains(unlisted);
    }));
}

// A configured MCP server the main application holds no connection for is reported stopped,
// and it leaves the snapshot with its configuration.
TEST(AppCore, EveryConfiguredMCPServerHasItsStateInTheStatus)
{
    CoreFixture f;
    f.core->start();
    AppMCP& mcp = f.core->feature<AIChatFeature>().mcp();
    f.core->showSettings(SettingsRequest{});
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Status>().empty(); }));
    const auto lastStatus = [&] { return child.all<wire_msg::Status>().back().status; };

    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = QStringLiteral("Files");
    server.slug = QStringLiteral("files");
    server.transport.value = MCPTransportKind::Stdio{QStringLiteral("files-server"), {}, {}};
    server.isEnabled = false; // nothing connects to it
    mcp.settings().save(server);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return lastStatus().mcpStatuses.contains(server.id);
    }));
    EXPECT_EQ(MCPServerStatus::fromJson(lastStatus().mcpStatuses.at(server.id)), MCPServerStatus::of(MCPServerStatus::Kind::stopped));

    mcp.settings().remove(server.id);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return !lastStatus().mcpStatuses.contains(server.id);
    }));
}

// Every command of an installed extension has its row's metadata in the snapshot; what a
// menu-bar command shows never travels, so its changes keep the link quiet.
TEST(AppCore, TheStatusListsEveryExtensionCommandWithoutMenuBarContents)
{
    CoreFixture f;
    const QString support = f.home.paths().applicationSupport();
    f.home.writeFile(support.mid(f.home.path().size() + 1) + QStringLiteral("/extensions/fixture/package.json"),
                     R"({"name":"fixture","title":"Fixture","commands":[{"name":"run","title":"Run","mode":"no-view"},)"
                     R"({"name":"clock","title":"Clock","mode":"menu-bar"}]})");
    f.core->start();
    auto& manager = f.core->feature<ExtensionsFeature>().extensions().manager();
    bool enabled = false;
    manager.setEnabled(true, [&] { enabled = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return enabled; }));
    ASSERT_TRUE(manager.installedExtension(QStringLiteral("fixture")));
    manager.commandMetadata().enableMenuBar(QStringLiteral("fixture"), QStringLiteral("clock"));
    extensions::ExtensionMenuBarSnapshot shown;
    shown.title = QStringLiteral("12:00");
    manager.commandMetadata().setMenuBarSnapshot(shown, QStringLiteral("fixture"), QStringLiteral("clock"));

    f.core->showSettings(SettingsRequest{});
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Status>().empty(); }));
    const auto commands = child.all<wire_msg::Status>().back().status.extensions.commands;
    ASSERT_TRUE(commands.contains(QStringLiteral("extension:fixture/run"))); // nothing recorded: empty metadata
    EXPECT_EQ(extensions::ExtensionCommandMetadata::fromJson(commands.at(QStringLiteral("extension:fixture/run"))),
              extensions::ExtensionCommandMetadata{});
    ASSERT_TRUE(commands.contains(QStringLiteral("extension:fixture/clock")));
    const QJsonObject clock = commands.at(QStringLiteral("extension:fixture/clock"));
    EXPECT_TRUE(clock.value(QStringLiteral("menuBarEnabled")).toBool());
    EXPECT_FALSE(clock.contains(QStringLiteral("menuBarSnapshot")));

    const std::size_t sent = child.all<wire_msg::Status>().size();
    for (int minute = 1; minute <= 3; ++minute) {
        shown.title = QStringLiteral("12:0%1").arg(minute);
        manager.commandMetadata().setMenuBarSnapshot(shown, QStringLiteral("fixture"), QStringLiteral("clock"));
        f.scheduler.advance(SettingsProcessController::kStatusRefreshDelay);
    }
    // A change the snapshot does show goes out, and it is the only one after the titles.
    manager.commandMetadata().setSubtitle(QStringLiteral("Berlin"), QStringLiteral("fixture"), QStringLiteral("clock"));
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(50ms);
        return child.all<wire_msg::Status>().size() > sent;
    }));
    testing::spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(child.all<wire_msg::Status>().size(), sent + 1);
    EXPECT_EQ(child.all<wire_msg::Status>().back().status.extensions.commands.at(QStringLiteral("extension:fixture/clock"))
                  .value(QStringLiteral("subtitle")), QStringLiteral("Berlin"));
}

TEST(SettingsRole, AStatusSnapshotReachesTheIndexTheRecorderAndTheModifierTaps)
{
    using namespace modflags;
    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    HotKeyServices hotKeys(backends, defaults, scheduler);
    LauncherRankingStore ranking{home.paths().applicationSupport() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    AppIndex index{ranking, aliases};

    MainAppStatus status;
    status.hiddenCommands = {commandRawValue(CommandID::aiChat), QStringLiteral("noSuchCommand")};
    status.unlistedCommands = {commandRawValue(CommandID::quickAI)};
    status.hyperKey.route = hyperKeyRouteJson(hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock));
    status.modifierTapsNeedAccessibility = true;
    applyStatusToSettingsProcess(status, index, hotKeys, false);
    EXPECT_EQ(index.hiddenCommands(), std::set<CommandID>{CommandID::aiChat});
    EXPECT_EQ(index.unlistedCommands(), std::set<CommandID>{CommandID::quickAI});
    EXPECT_TRUE(hotKeys.monitor.needsAccessibility().value());
    EXPECT_EQ(hotKeys.manager.capture().hyperRoute(), hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock));

    // Recording while the hyper key is held records Hyper (without Shift, as the setting says).
    const HotKeyAction action = HotKeyAction::command("command:define");
    hotKeys.manager.setRecording(action);
    ShortcutCaptureSession& capture = hotKeys.manager.capture();
    EXPECT_TRUE(capture.keyDown(*hyperKeyRouteFor(HyperKeyPhysicalKey::capsLock).tapKeyCode, 0));
    capture.keyDown(40, 0);
    EXPECT_EQ(hotKeys.manager.binding(action), HotKeyBinding::combo({40, KeyShortcut::carbonModifiersFromFlags(hyperKeyChordFlags(false))}));

    // A snapshot without a route turns the recorder's hyper key off again.
    status.hyperKey.route.reset();
    status.modifierTapsNeedAccessibility = false;
    applyStatusToSettingsProcess(status, index, hotKeys, false);
    EXPECT_FALSE(capture.hyperRoute().isSet);
    EXPECT_FALSE(hotKeys.monitor.needsAccessibility().value());
    EXPECT_EQ(KeyCapContext::shared().hyperFlags, std::nullopt);
}

// The settings window finds the clashes the main application finds: with dictation held to talk
// on Right Ctrl, a double press of that key for another action is refused as "Dictation", where
// the main application would otherwise stop watching the dictation key.
TEST(SettingsRole, ConflictsFollowTheDictationMode)
{
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    AppSettings settings{defaults, QStringLiteral("com.lornquist.kestrova"), login};
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    HotKeyServices hotKeys(backends, defaults, scheduler);
    settings.dictationEnabled.set(true);
    settings.dictationMode.set(DictationMode::toggle);
    const auto following = followDictationSettings(settings, hotKeys.manager);
    hotKeys.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightControl), HotKeyAction::dictation());

    const HotKeyBinding doublePress = HotKeyBinding::doubleModifier(ModifierKey::rightControl);
    const HotKeyAction other = HotKeyAction::command("command:define");
    EXPECT_EQ(hotKeys.manager.conflictDescription(doublePress, other, false), std::nullopt);
    settings.dictationMode.set(DictationMode::pushToTalk);
    EXPECT_EQ(hotKeys.manager.conflictDescription(doublePress, other, false), QStringLiteral("Dictation"));
    settings.dictationMode.set(DictationMode::toggle);
    EXPECT_EQ(hotKeys.manager.conflictDescription(doublePress, other, false), std::nullopt);
}

// Modifier-only shortcuts follow the login session: while another user has the console nothing
// listens to the keyboard, and once the session is back the shortcut works again.
TEST(AppCore, ModifierOnlyShortcutsStandDownWhileTheSessionIsSwitchedAway)
{
    using namespace modflags;
    MemorySessionState session;
    MemoryKeyEventSource* keys = nullptr;
    CoreFixture f([&](AppCoreEnvironment& environment) {
        auto source = std::make_unique<MemoryKeyEventSource>();
        keys = source.get();
        environment.hotKeyBackends.keyEvents = std::move(source);
        environment.sessionState = &session;
    });
    f.core->start();
    f.core->hotKeys.manager.setBinding(HotKeyBinding::modifier(ModifierKey::rightCommand), HotKeyAction::togglePalette());
    ASSERT_TRUE(keys->isListening());

    session.setActive(false);
    EXPECT_FALSE(keys->isListening());
    EXPECT_FALSE(f.core->hotKeys.monitor.needsAccessibility().value());
    session.setActive(true);
    ASSERT_TRUE(keys->isListening());
    keys->modifiers(kCommand | kRightCommand, 1.0);
    keys->modifiers(0, 1.1);
    EXPECT_TRUE(f.launcherShown());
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
        f.core->showSettings(SettingsRequest{});
        f.pendingDialog(0);
        EXPECT_EQ(f.relaunches, 1);
    }
    {
        // What starts the program again cannot be started: the program keeps running and says
        // so, and asking again tries again.
        CoreFixture f;
        f.relaunchStarts = false;
        f.settingsLauncher.failWith = SettingsLaunchError::replaced;
        f.core->start();
        f.core->showSettings(SettingsRequest{});
        // The answer brings the next dialog, which takes the fixture's place for answers.
        auto relaunchAnswer = f.pendingDialog;
        relaunchAnswer(0);
        EXPECT_EQ(f.relaunches, 1);
        EXPECT_FALSE(f.core->relaunchRequested());
        ASSERT_EQ(f.events, (QStringList{"dialog Relaunch Kestrova?", "dialog Couldn’t Relaunch Kestrova"}));
        EXPECT_TRUE(f.dialogs.back().message.value_or(QString()).contains(QStringLiteral("applications menu")))
            << f.dialogs.back().message.value_or(QString()).toStdString();
        f.pendingDialog(0);
        f.relaunchStarts = true;
        f.core->showSettings(SettingsRequest{});
        auto againAnswer = f.pendingDialog;
        againAnswer(0);
        EXPECT_EQ(f.relaunches, 2);
        EXPECT_TRUE(f.core->relaunchRequested());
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
    f.scheduler.advance(600s);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(f.core->supportReminders.state().lastAskedAt, f.clock.now());
}

TEST(AppCore, ShortcutsOfRemovedApplicationsGoAfterTheScan)
{
    CoreFixture f;
    // One the launcher lists, one made for another desktop (installed, not listed), one removed.
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Kept.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Kept\nExec=kept\n");
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Elsewhere.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Elsewhere\nExec=elsewhere\nOnlyShowIn=NoSuchDesktop;\n");
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{12, modflags::kCarbonCommand | modflags::kCarbonOption}),
                                       HotKeyAction::app("org.example.Kept"));
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{13, modflags::kCarbonCommand | modflags::kCarbonOption}),
                                       HotKeyAction::app("org.example.Elsewhere"));
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{14, modflags::kCarbonCommand | modflags::kCarbonOption}),
                                       HotKeyAction::app("org.example.Removed"));
    ASSERT_TRUE(f.startUntilReady());
    EXPECT_TRUE(f.core->hotKeys.manager.binding(HotKeyAction::app("org.example.Kept")));
    EXPECT_TRUE(f.core->hotKeys.manager.binding(HotKeyAction::app("org.example.Elsewhere")));
    EXPECT_FALSE(f.core->hotKeys.manager.binding(HotKeyAction::app("org.example.Removed")));
}

// A Wayland compositor names a window by its app_id, a desktop id or a program's name: paste
// actions name the application as its desktop entry does, while the chords still go by the id.
TEST(AppCore, ThePasteTargetIsNamedAsTheWindowsDesktopEntryNamesIt)
{
    CoreFixture f;
    f.home.writeFile(QStringLiteral(".local/share/applications/org.gnome.TextEditor.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gnome-text-editor %U\n");
    f.home.writeFile(QStringLiteral(".local/share/applications/debian-xterm.desktop"),
                     "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\n");
    ASSERT_TRUE(f.startUntilReady());
    const struct {
        const char* appID;
        const char* shown;
    } cases[] = {
        {"org.gnome.TextEditor", "Text Editor"},
        {"xterm", "XTerm"},
        {"org.example.Unlisted", "org.example.Unlisted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appID);
        f.windows.active = DesktopWindow{7, 4242, QString::fromLatin1(c.appID)};
        f.windows.mapped = {7};
        f.core->hotKeys.manager.onTogglePalette();
        ASSERT_TRUE(f.core->windowController().isPanelVisible());
        ASSERT_TRUE(f.core->palette.pasteTarget());
        EXPECT_EQ(f.core->palette.pasteTarget()->name, QString::fromLatin1(c.shown));
        ASSERT_TRUE(f.core->windowController().previousApp());
        EXPECT_EQ(f.core->windowController().previousApp()->applicationName, QString::fromLatin1(c.appID));
        f.core->windowController().hide(false);
    }
}

// Without a clipboard of the program's own (a Wayland desktop offering neither data control nor
// XWayland) a copy goes to the toolkit's clipboard, the one other programs can still be given,
// and is not reported taken by the core's stand-in that reaches nobody.
TEST(AppCore, WithoutAClipboardOfItsOwnACopyGoesToTheToolkits)
{
    CoreFixture f;
    ASSERT_TRUE(f.startUntilReady());
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_TRUE(clipboard);
    clipboard->setText(QStringLiteral("before"));
    EXPECT_TRUE(writePlainText(f.core->services(), QStringLiteral("the link")));
    EXPECT_EQ(clipboard->text(), QStringLiteral("the link"));
    copyPlainText(f.core->services(), QStringLiteral("the answer"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("the answer"));
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a");
    EXPECT_TRUE(writeClipboard(f.core->services(), {{QStringLiteral("image/png"), png}}));
    ASSERT_TRUE(clipboard->mimeData());
    EXPECT_EQ(clipboard->mimeData()->data(QStringLiteral("image/png")), png);
    EXPECT_FALSE(f.events.join(u'\n').contains(QStringLiteral("Couldn’t copy"))) << f.events.join(u'\n').toStdString();
}

// An extension asking for the application in front gets the desktop entry the window belongs to,
// as the paste target is named: by StartupWMClass where the entry gives one, a class that
// neither the entry's name nor its program spells.
TEST(AppCore, TheFrontmostApplicationOfAnExtensionIsTheDesktopEntryTheWindowBelongsTo)
{
    CoreFixture f;
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Quill.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Quill Writer\nExec=quill-bin %U\nStartupWMClass=QuillMainWindow\n");
    f.home.writeFile(QStringLiteral(".local/share/applications/debian-xterm.desktop"), "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\n");
    f.core->settings.extensionsEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());
    extensions::ExtensionDesktop* desktop = f.core->feature<ExtensionsFeature>().extensions().manager().desktop();
    ASSERT_TRUE(desktop);
    const struct {
        const char* windowClass;
        const char* name;
        const char* bundleID; // empty: null
    } cases[] = {
        {"QuillMainWindow", "Quill Writer", "org.example.Quill"},
        {"xterm", "XTerm", "debian-xterm"},
        {"org.example.Unlisted", "org.example.Unlisted", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowClass);
        f.windows.active = DesktopWindow{7, 0, QString::fromLatin1(c.windowClass)};
        f.windows.mapped = {7};
        std::optional<QJsonObject> record;
        desktop->query(QStringLiteral("frontmostApplication"), {}, [&](auto answer) {
            if (answer && *answer)
                record = (*answer)->toObject();
        });
        ASSERT_TRUE(testing::waitUntil([&] {
            f.scheduler.runDue();
            return record.has_value();
        }));
        EXPECT_EQ(record->value("name").toString(), QString::fromLatin1(c.name));
        EXPECT_EQ(record->value("bundleId").toString(), QString::fromLatin1(c.bundleID));
        EXPECT_EQ(record->value("bundleId").isNull(), !*c.bundleID);
    }
}

TEST(AppCore, TheLauncherFindsAnApplicationAndReturnStartsIt)
{
    CoreFixture f;
    const QString marker = f.home.path() + QStringLiteral("/started");
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/touch " + marker.toUtf8() + "\n");
    ASSERT_TRUE(f.startUntilReady());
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
    f.scheduler.advance(60s);
    EXPECT_EQ(f.core->launcherScreen()->rebuildCount(), prepared + 1);
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_TRUE(f.launcherShown());
    EXPECT_TRUE(f.core->palette.query().isEmpty());
    EXPECT_EQ(f.core->launcherScreen()->rebuildCount(), prepared + 1);

    // Long hidden, the program stops waking at each minute; the rows are built again once the
    // shown palette asks for them (the compact bar shows none).
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_FALSE(f.core->windowController().isPanelVisible());
    for (int minute = 0; minute < 10; ++minute)
        f.scheduler.advance(60s);
    const int afterSpell = f.core->launcherScreen()->rebuildCount();
    for (int minute = 0; minute < 5; ++minute)
        f.scheduler.advance(60s);
    EXPECT_EQ(f.core->launcherScreen()->rebuildCount(), afterSpell) << "the hidden program still wakes every minute";
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_TRUE(f.launcherShown());
    EXPECT_GT(f.core->paletteAssembly().root.currentScreen()->rowCount(), 0);
    EXPECT_GT(f.core->launcherScreen()->rebuildCount(), afterSpell);
}

TEST(AppCore, CalculatorAnswersFollowTheNumberStyleAndLandInTheHistory)
{
    CoreFixture f;
    f.core->start();
    // The number style and the rates are part of the launcher rows' revisions.
    const auto before = f.core->feature<CalculatorFeature>().revision();
    f.core->settings.calcNumberStyle.set(CalcNumberStyle::english);
    EXPECT_GT(f.core->feature<CalculatorFeature>().revision(), before);
    EXPECT_EQ(f.core->feature<CalculatorFeature>().numberFormat(), CalcNumberFormat::english());

    f.core->hotKeys.manager.onTogglePalette();
    f.core->palette.setQuery(QStringLiteral("6*7"));
    auto screen = f.core->paletteAssembly().root.currentScreen();
    ASSERT_GE(screen->rowCount(), 1);
    EXPECT_EQ(screen->primaryActionTitle(), QStringLiteral("Copy Answer"));
    const auto menu = screen->actionMenuModel(0);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->header);
    EXPECT_FALSE(menu->header->isEmpty());
    EXPECT_EQ(menu->items.size(), 3u);
    f.core->paletteAssembly().root.performPrimaryAction();
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
    ASSERT_EQ(f.core->calcHistory.entries().value().size(), 1u);
    EXPECT_EQ(f.core->calcHistory.entries().value().front().result, QStringLiteral("42"));

    // Calculator History opens its screen, which lists the entry.
    f.core->feature<LauncherFeature>().coordinator().runCommand(CommandID::calculatorHistory);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::calculatorHistory);
    EXPECT_EQ(f.core->paletteAssembly().root.currentScreen()->rowCount(), 1);
}

TEST(AppCore, AddingASearchScopeScansItAgain)
{
    CoreFixture f;
    f.home.writeFile(QStringLiteral("MyApps/wombat.desktop"), "[Desktop Entry]\nType=Application\nName=Wombat Paint\nExec=/bin/true\n");
    ASSERT_TRUE(f.startUntilReady());
    auto hasWombat = [&] {
        const auto& apps = f.core->appIndex.apps();
        return std::any_of(apps.begin(), apps.end(), [](const AppEntry& e) { return e.name == QStringLiteral("Wombat Paint"); });
    };
    EXPECT_FALSE(hasWombat());
    f.core->settings.searchScopes.set({QStringLiteral("~/MyApps")});
    EXPECT_TRUE(testing::waitUntil(hasWombat));
}

TEST(AppCore, TwoQuitRequestsGiveOneShutdownWithinItsDeadline)
{
    {
        CoreFixture f;
        f.core->start();
        f.steps.clear();
        int done = 0;
        f.core->shutdown(2s, [&] { ++done; });
        f.core->shutdown(2s, [&] { ++done; });
        // The dictation volume's file step of the start ends first, off the main thread.
        EXPECT_TRUE(testing::waitUntil([&] { return done == 2; }));
        EXPECT_EQ(f.steps, (std::vector<std::string>{"stopDictation", "hidePalette", "restoreParkedWindows", "saveSettingsFile", "flushCloudSync", "clipboard", "stopHyperKey", "restoreInputSource",
                                                     "currencyRates", "stopFileIndex", "cancelTextDeliveries",
                                                     "stopSnippetKeywords", "stopSnippetsStore", "stopCustomCommands", "stopExtensions", "stopQuickActions", "stopAIChats", "stopChatGPT", "resetInstalledAI", "stopMCP", "flushDefaults",
                                                     "finishUpdate"}));
    }
    {
        // A staged update that never reports back: quitting waits no longer than the deadline.
        bool updating = false;
        CoreFixture g([&](AppCoreEnvironment& e) { e.finishUpdate = [&](std::function<void()>) { updating = true; }; });
        g.core->start();
        int done = 0;
        g.core->shutdown(2s, [&] { ++done; });
        g.core->shutdown(2s, [&] { ++done; });
        EXPECT_TRUE(testing::waitUntil([&] { return updating; }));
        EXPECT_EQ(done, 0);
        g.scheduler.advance(1999ms);
        EXPECT_EQ(done, 0);
        g.scheduler.advance(1ms);
        EXPECT_EQ(done, 2);
    }
}

// The open note's last keystrokes, still waiting for their delayed save, are on disk before the
// quit lets the program end.
TEST(AppCore, QuittingWritesTheOpenNotesWaitingEditBeforeItEnds)
{
    CoreFixture f;
    f.core->start();
    bool created = false;
    f.core->notesStore.create(QString(), [&](bool ok) { created = ok; });
    ASSERT_TRUE(testing::waitUntil([&] { return created; }));
    ASSERT_TRUE(f.core->notesStore.activeID.value());
    const QString path = f.core->notesStore.notesDirectory.value() + u'/' + f.core->notesStore.activeID.value()->rawValue;
    f.core->notesStore.updateSource(QStringLiteral("last words"));
    ASSERT_TRUE(f.core->notesStore.hasPendingSave());
    bool done = false;
    f.core->shutdown(2s, [&] { done = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    QFile note(path);
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), QByteArray("last words"));
}

// Open in Browser on a desktop with no browser set (xdg-open's status 3) says so once the palette
// has gone, rather than nothing happening.
TEST(AppCore, OpenInBrowserWithoutABrowserSaysSo)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    QFile opener(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(tools.path()) + ':' + qgetenv("PATH");
    testing::ScopedEnvironment fakeOpener("PATH", path.constData());
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.scheduler.runDue();
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_TRUE(f.launcherShown());
    f.core->palette.setQuery(QStringLiteral("example.org/docs"));
    std::unique_ptr<PaletteScreen> shown = f.core->paletteAssembly().root.currentScreen();
    auto* launcher = dynamic_cast<launcher_ui::LauncherScreen*>(shown.get());
    ASSERT_TRUE(launcher);
    ASSERT_FALSE(launcher->model().rows().empty());
    ASSERT_EQ(launcher->model().rows().front().id(), AppEntry::commandEntry(CommandID::openInBrowser).id);
    f.events.clear();
    launcher->activate(0);
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.runDue();
        return !f.events.filter(QStringLiteral("message No web browser is set to open links.")).isEmpty();
    }, 20s)) << f.events.join('\n').toStdString();
}

// Opening a file search result of a type no program is set for (xdg-open's status 3) says so and
// how to set one once the palette has gone, where the toolkit's opener saw only xdg-open start.
TEST(AppCore, OpeningAFileNoProgramIsSetForSaysSo)
{
    testing::FakeXdgOpen opener(3);
    CoreFixture f;
    const QString file = f.home.writeFile(QStringLiteral("Documents/plan.kvx"), "plan");
    f.core->start();
    f.events.clear();
    f.core->feature<FileSearchFeature>().search().coordinator.openResult(
        files::FileSearchResult::derive(file, false, f.home.paths().home()));
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.runDue();
        return !f.dialogs.empty();
    }, 60s)) << f.events.join('\n').toStdString();
    EXPECT_EQ(f.dialogs.back().title, QStringLiteral("Couldn’t Open plan.kvx"));
    EXPECT_TRUE(f.dialogs.back().message.value_or(QString()).startsWith(QStringLiteral("No program is set to open files of this kind.")))
        << f.dialogs.back().message.value_or(QString()).toStdString();
    EXPECT_EQ(opener.opened(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
}

// On a desktop with no file manager on the bus and none set for folders, Open Notes Folder says
// where the notes are and what would open them, rather than doing nothing.
TEST(AppCore, OpenNotesFolderWithoutAFileManagerSaysWhereTheNotesAre)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    QFile opener(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
    opener.close();
    opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(tools.path()) + ':' + qgetenv("PATH");
    testing::ScopedEnvironment fakeOpener("PATH", path.constData());
    // No session bus: no file manager can answer.
    testing::ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
    CoreFixture f;
    f.core->start();
    bool created = false;
    f.core->notesStore.create(QString(), [&](bool ok) { created = ok; });
    ASSERT_TRUE(testing::waitUntil([&] { return created; }));
    f.core->feature<NotesFeature>().coordinator().showInFileManager();
    const QString folder = f.core->notesStore.notesDirectory.value();
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.runDue();
        return f.events.filter(QStringLiteral("message No file manager opened the notes folder")).size() == 1;
    }, 20s)) << f.events.join('\n').toStdString();
    EXPECT_TRUE(f.events.filter(QStringLiteral("message No file manager")).first().contains(folder));
}

// Without the X11 window state (under Wayland) the compositor gives the new Notes window the
// keyboard itself; Qt's id for it may be the compositor's id of another window, so it is never
// asked to activate a window under that id (asked again and again, sway took the keyboard from
// the palette opened over the note, and the query went into the note).
TEST(AppCore, TheNotesWindowUnderWaylandAsksNoActivationUnderQtsIdForIt)
{
    CoreFixture f;
    f.core->settings.notesEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());
    f.core->drainPendingURLs();
    f.core->route(QUrl(QStringLiteral("kestrova://command/create-note")));
    QWidget* panel = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.runDue();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("notesPanel") && widget->isVisible())
                panel = widget;
        return panel != nullptr;
    })) << f.events.join(u'\n').toStdString();
    const auto askedFor = [&] { return std::count(f.windows.activations.begin(), f.windows.activations.end(), quintptr(panel->winId())); };
    EXPECT_EQ(askedFor(), 0);
    // The claim the X11 path makes runs on a timer: none was started for it.
    f.scheduler.runDue();
    QCoreApplication::processEvents();
    EXPECT_EQ(askedFor(), 0);
}

// Without the X11 window state (under Wayland) the Notes window maps at the fixed size sway
// floats it at; once it may grow again it fits the note it opened with, which fitting tried, and
// could not do, while its size was fixed.
TEST(AppCore, TheNotesWindowFitsTheNoteItOpensWithOnceItsSizeIsFreeAgain)
{
    CoreFixture f;
    f.core->settings.notesEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());
    f.core->drainPendingURLs();
    const QString folder = f.core->notesStore.notesDirectory.value();
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile note(folder + QStringLiteral("/Long.md"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Long\n" + QByteArray("line\n").repeated(30));
    note.close();
    f.core->route(QUrl(QStringLiteral("kestrova://note/Long.md")));
    QWidget* panel = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.runDue();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("notesPanel") && widget->isVisible())
                panel = widget;
        return panel != nullptr;
    })) << f.events.join(u'\n').toStdString();
    const int shown = panel->height();
    EXPECT_TRUE(testing::waitUntil([&] { return panel->height() > shown; }, 10s)) << "the window stayed " << shown << " high";
}

// The custom quick actions arrive after the start, read off the main thread: a stored action's
// shortcut is taken once they have, and kept through the start's pruning of deleted items.
TEST(AppCore, ACustomQuickActionsShortcutIsTakenOnceTheFileIsRead)
{
    const QUuid id = QUuid::createUuid();
    const HotKeyAction action = HotKeyAction::quickAction(id);
    CoreFixture f([&](AppCoreEnvironment& environment) {
        QDir().mkpath(environment.paths.applicationSupport());
        QFile file(environment.paths.applicationSupport() + QStringLiteral("/quick-actions.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"([{"createdAt": 1.5, "id": ")" + id.toString(QUuid::WithoutBraces).toUpper().toLatin1()
                   + R"(", "instructions": "Shout it.", "name": "Shout", "previewsResult": false}])");
        environment.defaults.setValue(action.identifier(), DefaultsValue::string(QString::fromUtf8(
                                          HotKeyBinding::combo({32, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        environment.defaults.setValue(QStringLiteral("boundQuickActionIDs"),
                                      DefaultsValue::stringArray({id.toString(QUuid::WithoutBraces).toUpper()}));
        environment.defaults.setValue(QStringLiteral("quickActionsEnabled"), DefaultsValue::boolean(true));
    });
    f.core->start();
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->customQuickActions.isLoaded(); }));
    f.scheduler.runDue();
    HotKeyManager& manager = f.core->hotKeys.manager;
    EXPECT_TRUE(manager.binding(action)) << "the start's pruning took it for a deleted action";
    EXPECT_FALSE(manager.suppressedActions().contains(action));
    EXPECT_TRUE(f.core->allowsHotKeyAction(action));
}

// A custom quick action saved just before the quit is on disk before the quit lets the program
// end, also when the file's reads wait (here a pipe that answers only after the quit began).
TEST(AppCore, QuittingWaitsForTheLastCustomQuickActionSave)
{
    CoreFixture f;
    f.core->start();
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->customQuickActions.isLoaded(); }));
    const QString path = f.core->customQuickActions.filePath();
    QDir().mkpath(QFileInfo(path).path());
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    CustomQuickAction custom;
    custom.id = QUuid::createUuid();
    custom.name = QStringLiteral("Shorten");
    custom.instructions = QStringLiteral("Make it shorter.");
    ASSERT_TRUE(f.core->customQuickActions.add(custom));
    bool done = false, landed = false;
    f.core->shutdown(2s, [&] {
        done = true;
        QFile file(path);
        landed = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly) && file.readAll().contains("Shorten");
    });
    // Nothing answers the save's read yet: the quit waits.
    EXPECT_FALSE(testing::waitUntil([&] { return done; }, 1s));
    std::thread feeder([&path] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = ::write(fd, "[]", 2);
        ::close(fd);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return done; }));
    feeder.join();
    EXPECT_TRUE(landed);
}

// ---- Built-in commands, shortcuts and links to them, the settings file, the first start and
// the interface language.

// A custom command or quicklink switched off on its own gives its combination back to the other
// programs instead of swallowing the key, and takes it again when switched on.
TEST(AppCore, AnItemSwitchedOffOnItsOwnLetsGoOfItsShortcut)
{
    CoreFixture f;
    f.core->start();
    f.core->settings.quicklinksEnabled.set(true);
    f.core->settings.customCommandsEnabled.set(true);
    f.scheduler.runDue();

    Quicklink docs;
    docs.id = QUuid::createUuid();
    docs.name = QStringLiteral("Docs");
    docs.link = QStringLiteral("https://example.com/search?q={query}");
    docs.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(f.core->quicklinkStore.persist(docs));
    CustomCommand uptime;
    uptime.id = QUuid::createUuid();
    uptime.name = QStringLiteral("Uptime");
    uptime.command = QStringLiteral("uptime");
    ASSERT_TRUE(f.core->customCommandStore.add(uptime).has_value());

    HotKeyManager& manager = f.core->hotKeys.manager;
    const HotKeyAction link = HotKeyAction::quicklink(docs.id);
    const HotKeyAction command = HotKeyAction::customCommand(uptime.id);
    manager.setBinding(HotKeyBinding::combo(KeyShortcut{40, modflags::kCarbonCommand | modflags::kCarbonOption}), link);
    manager.setBinding(HotKeyBinding::combo(KeyShortcut{41, modflags::kCarbonCommand | modflags::kCarbonOption}), command);
    ASSERT_FALSE(manager.suppressedActions().contains(link));
    ASSERT_FALSE(manager.suppressedActions().contains(command));

    // Off lets go of both shortcuts; on again takes them back.
    for (const bool on : {false, true}) {
        docs.isEnabled = on;
        ASSERT_TRUE(f.core->quicklinkStore.persist(docs));
        f.core->customCommandStore.setEnabled(on, uptime.id);
        f.scheduler.runDue();
        EXPECT_EQ(manager.suppressedActions().contains(link), !on);
        EXPECT_EQ(manager.suppressedActions().contains(command), !on);
    }
}

TEST(AppCore, ShortcutsFollowTheTableOfWhatMayRun)
{
    CoreFixture f;
    f.core->start();
    const struct {
        HotKeyAction action;
        bool allowed;
    } cases[] = {
        {HotKeyAction::command(QStringLiteral("command:clipboard-history")), true},
        {HotKeyAction::command(QStringLiteral("command:check-for-updates")), false}, // hidden below
        {HotKeyAction::systemAction(QStringLiteral("lock-screen")), true},
        {HotKeyAction::togglePalette(), true},
        {HotKeyAction::dictation(), false},
    };
    EXPECT_FALSE(f.core->appIndex.hiddenCommands().contains(CommandID::checkForUpdates)); // a release build lists it
    const HotKeyAction updates = HotKeyAction::command(QStringLiteral("command:check-for-updates"));
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{40, modflags::kCarbonCommand | modflags::kCarbonOption}), updates);
    EXPECT_FALSE(f.core->hotKeys.manager.suppressedActions().contains(updates));
    // Hiding the command later releases its shortcut once the change is complete, and listing
    // it again grabs it again.
    f.core->appIndex.setCommandsHidden({CommandID::checkForUpdates}, false);
    f.scheduler.runDue();
    EXPECT_TRUE(f.core->hotKeys.manager.suppressedActions().contains(updates));
    f.core->appIndex.setCommandsHidden({CommandID::checkForUpdates}, true);
    f.scheduler.runDue();
    EXPECT_FALSE(f.core->hotKeys.manager.suppressedActions().contains(updates));
    f.core->appIndex.setCommandsHidden({CommandID::checkForUpdates}, false);
    f.scheduler.runDue();
    for (const auto& c : cases)
        EXPECT_EQ(f.core->allowsHotKeyAction(c.action), c.allowed) << c.action.identifier().toStdString();
    // A kind hidden as a whole takes its shortcuts with it (commands of a feature's own tab
    // follow that feature instead).
    f.core->visibility.setKindHidden(AppEntry::Kind::command, true);
    f.core->visibility.setKindHidden(AppEntry::Kind::systemAction, true);
    EXPECT_FALSE(f.core->allowsHotKeyAction(HotKeyAction::command(QStringLiteral("command:support"))));
    EXPECT_FALSE(f.core->allowsHotKeyAction(HotKeyAction::systemAction(QStringLiteral("lock-screen"))));
}

TEST(AppCore, CommandsRunFromRowsShortcutsAndLinksOrSayWhatIsMissing)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    // A shortcut bound to a command runs it.
    ASSERT_TRUE(f.core->hotKeys.manager.onRunCommand);
    f.core->hotKeys.manager.onRunCommand(QStringLiteral("command:support"));
    ASSERT_NE(f.core->feature<SupportFeature>().coordinator().window().window(), nullptr);
    EXPECT_EQ(f.core->supportReminders.state().lastAskedAt, f.clock.now());
    EXPECT_TRUE(f.core->activationPolicy.isRegular());
    f.core->feature<SupportFeature>().coordinator().window().close();

    // A link to a command, with a text from outside: asked first, then run.
    f.events.clear();
    // Menu search is part of navigation, which is off until the user turns it on: its link says so.
    f.core->route(QUrl(QStringLiteral("kestrova://command/search-menu-items?fallbackText=x")));
    ASSERT_EQ(f.events.size(), 1);
    EXPECT_EQ(f.events[0], QStringLiteral("message “Search Menu Bar Items” is turned off"));
    f.events.clear();
    f.core->settings.navigationEnabled.set(true);
    f.core->route(QUrl(QStringLiteral("kestrova://command/search-menu-items?fallbackText=x")));
    ASSERT_EQ(f.events.size(), 1);
    EXPECT_TRUE(f.events[0].startsWith("dialog Run")) << f.events[0].toStdString();
    f.pendingDialog(1); // Run Once
    EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::menuSearch));
    EXPECT_EQ(f.core->palette.query(), "x");
    f.core->windowController().hide(false);
    // Hiding ended the run; the palette coming back on the screen decides afresh what it searches.
    MenuSearchSession& menuSearch = f.core->feature<WindowSwitcherFeature>().switcher().menuSearch;
    EXPECT_EQ(menuSearch.state(), MenuSearchSession::State::idle);
    f.core->paletteCoordinator().open(PaletteMode::menuSearch, false, std::nullopt);
    EXPECT_NE(menuSearch.state(), MenuSearchSession::State::idle);
    f.core->windowController().hide(false);

    // Once the program has the screen, the link's text becomes its query.
    f.core->paletteAssembly().screens.registerScreen(PaletteMode::emoji, [] { return std::make_unique<EmptyPaletteScreen>(); });
    f.core->route(QUrl(QStringLiteral("kestrova://command/search-emoji?fallbackText=invoice")));
    f.pendingDialog(1);
    EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::emoji));
    EXPECT_EQ(f.core->palette.query(), "invoice");
    f.core->windowController().hide(false);

    // A list of records creates snippets after the user agrees; one without a text is left out.
    f.core->settings.snippetsEnabled.set(true);
    f.events.clear();
    QUrl snippets(QStringLiteral("kestrova://command/create-snippet"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("context"),
                       QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral(R"([{"name":"A","text":"one"},{"name":"B"},{"name":"C","text":"three"}])"))));
    snippets.setQuery(query);
    f.core->route(snippets);
    f.pendingDialog(1);
    f.scheduler.runDue();
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_EQ(f.events.last(), QStringLiteral("dialog Add 2 snippets from a link?"));
    f.pendingDialog(1);
    // The snippets screen with the link's query, and the editor filled from a single record.
    f.core->route(QUrl(QStringLiteral("kestrova://command/search-snippets?fallbackText=sig")));
    f.pendingDialog(1);
    EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::snippets));
    EXPECT_EQ(f.core->palette.query(), "sig");
    f.core->route(QUrl(QStringLiteral("kestrova://command/create-snippet?fallbackText=Best%20regards")));
    f.pendingDialog(1);
    ASSERT_TRUE(f.core->feature<SnippetsFeature>().coordinator().editor.value());
    EXPECT_EQ(f.core->feature<SnippetsFeature>().coordinator().editor.value()->text(), QStringLiteral("Best regards"));
    EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::snippetEditor));
    f.core->feature<SnippetsFeature>().coordinator().closeEditor();
    f.core->windowController().hide(false);
    // A command of a feature that is switched off says so rather than running without its text.
    f.core->route(QUrl(QStringLiteral("kestrova://command/create-note?fallbackText=Buy%20milk")));
    f.pendingDialog(1);
    EXPECT_EQ(f.events.last(), QStringLiteral("message “Create Note” is turned off"));

    // A malformed link is refused whole.
    f.core->route(DeepLink::urlFromText(QStringLiteral("kestrova://command/clipboard-history?fallbackText=%ZZ")));
    EXPECT_EQ(f.events.last(), QStringLiteral("message Kestrova can’t open this link"));

    // Applications have no link of their own: no link to copy rather than one that fails.
    EXPECT_FALSE(f.core->deepLinkCoordinator().deepLink(QStringLiteral("/usr/share/applications/x.desktop"), {}));
    EXPECT_EQ(f.core->deepLinkCoordinator().deepLink(QStringLiteral("command:search-emoji"), {}),
              QUrl(QStringLiteral("kestrova://command/search-emoji")));

    // Quit asks the program to end in order.
    int quits = 0;
    CoreFixture g([&](AppCoreEnvironment& e) { e.quit = [&] { ++quits; }; });
    g.core->start();
    g.core->feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::quit);
    EXPECT_EQ(quits, 1);
}

// The text a command link carries is the query of the screen its command opens, for every
// command that opens one.
TEST(AppCore, CommandLinksWithATextOpenTheirScreenOnIt)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.aiEnabled.set(true);
    f.core->settings.quicklinksEnabled.set(true);
    f.scheduler.runDue();
    const struct {
        const char* link;
        PaletteMode mode;
    } cases[] = {
        {"kestrova://command/ai-chat?fallbackText=hello%20there", PaletteMode::ai},
        {"kestrova://command/define?fallbackText=hello%20there", PaletteMode::dictionary},
        {"kestrova://command/calculator-history?fallbackText=hello%20there", PaletteMode::calculatorHistory},
        {"kestrova://command/search-quicklinks?fallbackText=hello%20there", PaletteMode::quicklinks},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        f.events.clear();
        // From one of the program's own quicklinks, so no consent is asked.
        f.core->deepLinkCoordinator().open(QUrl(QString::fromUtf8(c.link)), DeepLinkSource::kestrova);
        EXPECT_TRUE(f.core->paletteCoordinator().isShowing(c.mode)) << f.events.join(" | ").toStdString();
        EXPECT_EQ(f.core->palette.query(), "hello there");
        EXPECT_TRUE(f.events.isEmpty()) << f.events.join(" | ").toStdString();
        f.core->windowController().hide(false);
    }
}

// Settings asked for from the palette's AI screen: the palette goes away first, so the settings
// window is not left behind it where the desktop keeps the keyboard on the palette.
TEST(AppCore, TheAIScreensSettingsPutThePaletteAwayFirst)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.aiEnabled.set(true);
    f.scheduler.runDue();
    f.core->deepLinkCoordinator().open(QUrl(QStringLiteral("kestrova://command/ai-chat?fallbackText=hello")), DeepLinkSource::kestrova);
    ASSERT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::ai));
    ASSERT_TRUE(f.core->windowController().isPanelVisible());
    const auto screen = f.core->paletteAssembly().root.currentScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->rowCommand(PaletteChordCommand::commandOptionComma, 0));
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Show>().empty(); }));
    EXPECT_EQ(child.all<wire_msg::Show>().front().request.tab, QStringLiteral("ai"));
}

// The values a link carries reach a custom command's arguments by name or position, a lone
// text being the first; with some missing, the palette asks for the rest with the others filled.
TEST(AppCore, LinkValuesFillACustomCommandsArguments)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.customCommandsEnabled.set(true);
    f.scheduler.runDue();
    CustomCommand search;
    search.id = QUuid::createUuid();
    search.name = QStringLiteral("Search Logs");
    search.command = QStringLiteral("grep \"$1\" -m \"$2\" /dev/null");
    search.arguments = {{QStringLiteral("q"), false}, {QStringLiteral("n"), false}};
    ASSERT_TRUE(f.core->customCommandStore.add(search).has_value());
    const QString link = QStringLiteral("kestrova://custom-command/") + search.id.toString(QUuid::WithoutBraces);
    const auto key = [&](const char* name) { return PaletteCoordinator::argumentKey(search.entryKey(), QString::fromLatin1(name)); };

    const struct {
        const char* query;
        std::map<QString, QString> typed;
    } cases[] = {
        {"arguments=%7B%22n%22%3A%225%22%2C%22zip%22%3A%221%22%7D", {{key("$2"), "5"}}},
        {"arguments=%5B%22error%22%5D", {{key("$1"), "error"}}},
        {"fallbackText=error", {{key("$1"), "error"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        f.core->route(QUrl(link + u'?' + QString::fromLatin1(c.query)));
        ASSERT_TRUE(f.pendingDialog);
        f.pendingDialog(1); // Run Once
        EXPECT_TRUE(f.launcherShown());
        EXPECT_EQ(f.core->palette.commandArguments(), c.typed);
        f.core->windowController().hide(false);
        f.core->palette.setCommandArguments({});
        f.pendingDialog = {};
    }
}

// What the launcher lists beside the catalogue: a typed web address to open, and a command
// opened for its arguments standing alone while the query still reads its name.
TEST(AppCore, TheLauncherOffersATypedAddressAndACommandOpenedForItsArguments)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.customCommandsEnabled.set(true);
    f.scheduler.runDue();
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_TRUE(f.launcherShown());
    const auto rowIDs = [&] {
        QStringList ids;
        auto screen = f.core->paletteAssembly().root.currentScreen();
        if (const auto* launcher = dynamic_cast<const launcher_ui::LauncherScreen*>(screen.get()))
            for (const auto& row : launcher->model().rows())
                ids << row.id();
        return ids;
    };
    const QString browserID = AppEntry::commandEntry(CommandID::openInBrowser).id;

    f.core->palette.setQuery(QStringLiteral("example.org/docs"));
    QStringList ids = rowIDs();
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.front(), browserID) << ids.join(' ').toStdString();
    f.core->palette.setQuery(QStringLiteral("~/Documents"));
    EXPECT_FALSE(rowIDs().contains(browserID)) << "a path is no web address";

    CustomCommand deploy;
    deploy.id = QUuid::createUuid();
    deploy.name = QStringLiteral("Deploy Site");
    deploy.command = QStringLiteral("echo \"$1\"");
    deploy.arguments = {{QStringLiteral("target"), false}};
    ASSERT_TRUE(f.core->customCommandStore.add(deploy).has_value());
    f.core->paletteCoordinator().openForArguments(deploy.entryKey(), deploy.name, {});
    ids = rowIDs();
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.front(), deploy.entryKey());
    EXPECT_TRUE(std::all_of(ids.begin() + 1, ids.end(), [](const QString& id) { return id.startsWith("fallback-"); }))
        << ids.join(' ').toStdString();
    f.core->palette.setQuery(QStringLiteral("example.org"));
    ids = rowIDs();
    ASSERT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids.front(), browserID) << "another query searches as usual again";
}

// The edit and copy actions of quicklink and custom command rows reach their features: the
// menu's Copy Link and Edit Quicklink, and Ctrl+E on a custom command.
TEST(AppCore, LauncherRowsEditAndCopyTheirQuicklinksAndCommands)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.quicklinksEnabled.set(true);
    f.core->settings.customCommandsEnabled.set(true);
    f.scheduler.runDue();
    Quicklink docs;
    docs.id = QUuid::createUuid();
    docs.name = QStringLiteral("Zebra Docs");
    docs.link = QStringLiteral("https://example.com/zebra");
    docs.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(f.core->quicklinkStore.persist(docs));
    CustomCommand uptime;
    uptime.id = QUuid::createUuid();
    uptime.name = QStringLiteral("Zebra Uptime");
    uptime.command = QStringLiteral("uptime");
    ASSERT_TRUE(f.core->customCommandStore.add(uptime).has_value());
    f.scheduler.runDue();

    std::unique_ptr<PaletteScreen> shown;
    const auto launcher = [&] {
        shown = f.core->paletteAssembly().root.currentScreen();
        return dynamic_cast<launcher_ui::LauncherScreen*>(shown.get());
    };
    const auto rowOf = [&](const QString& id) -> std::int64_t {
        const auto* screen = launcher();
        if (!screen)
            return -1;
        const auto& rows = screen->model().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id() == id)
                return static_cast<std::int64_t>(i);
        return -1;
    };
    const auto menuItem = [&](std::int64_t row, const QString& title) -> std::function<void()> {
        auto* screen = launcher();
        const auto menu = screen ? screen->actionMenuModel(row) : std::nullopt;
        if (!menu)
            return {};
        for (const auto& item : menu->items)
            if (item.title == title)
                return item.action;
        return {};
    };
    const auto open = [&] {
        f.core->windowController().hide(false);
        f.core->hotKeys.manager.onTogglePalette();
        f.core->palette.setQuery(QStringLiteral("zebra"));
    };

    open();
    const QString docsID = QStringLiteral("quicklink:") + docs.id.toString(QUuid::WithoutBraces);
    ASSERT_TRUE(testing::waitUntil([&] { f.scheduler.runDue(); return rowOf(docsID) >= 0; }));
    const auto edit = menuItem(rowOf(docsID), QStringLiteral("Edit Quicklink"));
    ASSERT_TRUE(edit);
    f.events.clear();
    edit();
    EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::quicklinkEditor)) << f.events.join(" | ").toStdString();
    f.core->feature<QuicklinksFeature>().coordinator().closeEditor();

    open();
    const auto copy = menuItem(rowOf(docsID), QStringLiteral("Copy Link"));
    ASSERT_TRUE(copy);
    f.events.clear();
    copy();
    EXPECT_FALSE(f.core->windowController().isPanelVisible()) << "copying hides the palette";

    open();
    const QString commandRow = uptime.entryKey();
    ASSERT_TRUE(testing::waitUntil([&] { f.scheduler.runDue(); return rowOf(commandRow) >= 0; }));
    EXPECT_TRUE(menuItem(rowOf(commandRow), QStringLiteral("Run Command")));
    EXPECT_TRUE(menuItem(rowOf(commandRow), QStringLiteral("Edit Custom Command")));
    const std::int64_t at = rowOf(commandRow);
    EXPECT_TRUE(launcher()->rowCommand(PaletteChordCommand::commandE, at));
    EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::customCommandEditor));
}

// Argument values a link carries fill a quicklink's placeholders, by name or in their order.
TEST(AppCore, LinkValuesFillAQuicklinksPlaceholders)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.quicklinksEnabled.set(true);
    f.scheduler.runDue();
    // A quicklink to the program's own launcher shows what it expanded to without starting anything.
    Quicklink people;
    people.id = QUuid::createUuid();
    people.name = QStringLiteral("People");
    people.link = QStringLiteral("kestrova://search?fallbackText={argument name=name}-{argument name=city}");
    people.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(f.core->quicklinkStore.persist(people));
    const QString link = QStringLiteral("kestrova://quicklink/") + people.id.toString(QUuid::WithoutBraces);

    for (const char* query : {"arguments=%7B%22city%22%3A%22Oslo%22%2C%22name%22%3A%22Ada%22%2C%22zip%22%3A%221%22%7D",
                              "arguments=%5B%22Ada%22%2C%22Oslo%22%2C%22extra%22%5D"}) {
        SCOPED_TRACE(query);
        f.core->route(QUrl(link + u'?' + QString::fromLatin1(query)));
        ASSERT_TRUE(f.pendingDialog);
        f.pendingDialog(1); // Run Once
        EXPECT_TRUE(testing::waitUntil([&] { f.scheduler.runDue(); return f.launcherShown() && f.core->palette.query() == "Ada-Oslo"; }))
            << f.core->palette.query().toStdString() << " " << f.events.join(" | ").toStdString();
        f.core->windowController().hide(false);
        f.pendingDialog = {};
    }
}

// Text selected in one of our own editors is the selection a quicklink expands.
TEST(AppCore, AQuicklinkOpenedFromANoteTakesTheNotesSelection)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.quicklinksEnabled.set(true);
    f.scheduler.runDue();
    Quicklink search;
    search.id = QUuid::createUuid();
    search.name = QStringLiteral("Search");
    search.link = QStringLiteral("kestrova://search?fallbackText={selection}");
    search.createdAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(f.core->quicklinkStore.persist(search));

    QWidget window;
    auto* note = new NoteTextView(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    note->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == &window && window.focusWidget() == note; }));
    note->setPlainText(QStringLiteral("see Kyoto soon"));
    QTextCursor cursor = note->textCursor();
    cursor.setPosition(4);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    note->setTextCursor(cursor);

    f.core->route(QUrl(QStringLiteral("kestrova://quicklink/") + search.id.toString(QUuid::WithoutBraces)));
    if (f.pendingDialog)
        std::exchange(f.pendingDialog, {})(1); // Run Once
    EXPECT_TRUE(testing::waitUntil([&] { f.scheduler.runDue(); return f.launcherShown() && f.core->palette.query() == "Kyoto"; }))
        << f.core->palette.query().toStdString() << " " << f.events.join(" | ").toStdString();
}

// The settings window's calendar switch: on only once the user agreed to what the calendar
// reads, off at once; a dialog already showing counts as a refusal.
TEST(AppCore, TurningTheCalendarOnFromSettingsAsksFirst)
{
    CoreFixture f;
    std::vector<kit::DialogRequest>& shown = f.dialogs;
    std::function<void(int)>& pending = f.pendingDialog;
    f.core->settings.calendarEnabled.set(false);
    f.core->settings.calendarSpan.set(MeetingSpan::todayAndTomorrow);
    AppCoreSettingsHost host(*f.core);
    const auto ask = [&](bool on) {
        runSettingsAction(SettingsAction::make(SettingsActionKind::setCalendarEnabled, QJsonObject{{QStringLiteral("_0"), on}}),
                          host.actionEffects());
    };
    ask(true);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Enable calendar?"));
    EXPECT_EQ(shown[0].message.value_or(QString()), QStringLiteral("Kestrova reads today's and tomorrow's events to find join links. Nothing leaves "
                                               "this computer."));
    EXPECT_FALSE(f.core->settings.calendarEnabled.value()) << "nothing before the answer";
    std::exchange(pending, {})(1);
    EXPECT_FALSE(f.core->settings.calendarEnabled.value()) << "Cancel keeps it off";

    ask(true);
    ASSERT_EQ(shown.size(), 2u);
    std::exchange(pending, {})(0);
    EXPECT_TRUE(f.core->settings.calendarEnabled.value());
    ask(true);
    EXPECT_EQ(shown.size(), 2u) << "already on: nothing to ask";
    ask(false);
    EXPECT_FALSE(f.core->settings.calendarEnabled.value()) << "off at once";
}

// The settings window's "reload" reads the calendars again through the calendar's own settings.
TEST(AppCore, ReloadingTheCalendarFromSettingsReadsItAgain)
{
    CoreFixture f;
    f.core->settings.calendarEnabled.set(true);
    CalendarFeature& calendar = f.core->feature<CalendarFeature>();
    calendar.store().stop();
    ASSERT_FALSE(calendar.store().hasLoaded());
    AppCoreSettingsHost host(*f.core);
    runSettingsAction(SettingsAction::make(SettingsActionKind::reloadCalendar), host.actionEffects());
    EXPECT_TRUE(calendar.store().hasLoaded());
}

// An extension call that fails answers the settings window with a failure and its sentence, as
// every other call does; the window shows that sentence.
TEST(AppCore, AFailedExtensionCallAnswersWithItsSentence)
{
    CoreFixture f;
    f.core->settings.extensionsEnabled.set(true);
    QTemporaryDir nothingThere;
    ASSERT_TRUE(nothingThere.isValid());
    AppCoreSettingsHost host(*f.core);
    std::optional<SettingsReply> reply;
    const QJsonObject install{{QStringLiteral("installFolder"),
                               QJsonObject{{QStringLiteral("_0"), QUrl::fromLocalFile(nothingThere.path()).toString()}}}};
    host.runCall(QUuid::createUuid(), SettingsCall{SettingsCall::Kind::extensions, install}, {}, [&](SettingsReply r) { reply = r; });
    ASSERT_TRUE(testing::waitUntil([&] { f.scheduler.runDue(); return reply.has_value(); }));
    EXPECT_EQ(reply->kind, SettingsReply::Kind::failure);
    EXPECT_FALSE(reply->text.isEmpty());
}

TEST(AppCore, FeatureDialogsShowOneAtATimeAndReadTheirAnswers)
{
    CoreFixture g;
    std::vector<kit::DialogRequest>& shown = g.dialogs;
    std::function<void(int)>& pending = g.pendingDialog;
    AppCore& core = *g.core;
    CoreServices& services = core.services();
    // Dictation's question before it is switched on.
    const auto confirmEnableDictation = [&](std::function<void(bool)> answer) {
        services.presentDialog(confirmations::enableDictation(), [answer](int index) { answer(confirmations::confirmed(index)); });
    };
    std::vector<bool> changes;
    Subscription watch = core.observeIsShowingDialog([&](const bool& showing) { changes.push_back(showing); });

    // Each dialog, the answer given, and what the caller hears.
    std::optional<bool> heard;
    const auto keep = [&](bool value) { heard = value; };
    const struct {
        std::function<void()> ask;
        int answer;
        bool expected;
        int defaultIndex, cancelIndex;
    } cases[] = {
        {[&] { confirmEnableDictation(keep); }, 0, true, 0, 1},
        {[&] { confirmEnableDictation(keep); }, 1, false, 0, 1},
        {[&] { services.confirm("Open?", "m", "link", "Open", kit::DialogTone::neutral, kit::DialogAction::Role::standard, keep); }, 0, true, 0, 1},
        {[&] { services.reportFailure("Failed", "m", "xmark", "Try Again", keep); }, 1, true, 1, 0}, // the retry button is the default
        {[&] { services.reportFailure("Failed", "m", "xmark", "Try Again", keep); }, 0, false, 1, 0},
        {[&] { services.confirmMoveToTrash("Uninstall?", "m", keep); }, 0, true, 0, 1},
        {[&] { services.confirmMoveToTrash("Uninstall?", "m", keep); }, -1, false, 0, 1}, // dismissed
    };
    for (const auto& c : cases) {
        heard.reset();
        changes.clear();
        c.ask();
        ASSERT_TRUE(core.isShowingDialog());
        EXPECT_EQ(shown.back().defaultIndex, c.defaultIndex) << shown.back().title.toStdString();
        EXPECT_EQ(shown.back().cancelIndex, c.cancelIndex) << shown.back().title.toStdString();
        pending(c.answer);
        EXPECT_EQ(heard, c.expected) << shown.back().title.toStdString() << " answered " << c.answer;
        EXPECT_FALSE(core.isShowingDialog());
        EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    }
    EXPECT_EQ(shown[0].title, "Enable Dictation?");
    // What dictation uses, as this desktop has it: no permission panels to look for.
    EXPECT_TRUE(shown[0].message.value_or(QString()).startsWith(QStringLiteral("Dictation records from your microphone")));
    EXPECT_FALSE(shown[0].message.value_or(QString()).contains(QStringLiteral("Accessibility")));
    EXPECT_EQ(shown[5].actions[0].title, "Move to Trash");
    EXPECT_EQ(shown[5].actions[0].role, kit::DialogAction::Role::destructive);

    // A second dialog while one shows is answered as cancelled, shows nothing and tells no one.
    confirmEnableDictation(keep);
    const auto first = std::move(pending);
    const std::size_t count = shown.size();
    changes.clear();
    heard.reset();
    bool noticeReturned = false;
    confirmEnableDictation(keep);
    services.showTrashNotice("Done", "m", [&] { noticeReturned = true; });
    EXPECT_EQ(heard, false);
    EXPECT_TRUE(noticeReturned);
    EXPECT_EQ(shown.size(), count);
    EXPECT_TRUE(changes.empty());
    first(0);
    EXPECT_EQ(changes, std::vector<bool>{false});

    // A notice has one button, "OK", for both Return and Escape; either returns.
    noticeReturned = false;
    services.showNotice("Imported", "m", "checkmark", kit::DialogTone::success, [&] { noticeReturned = true; });
    ASSERT_EQ(shown.back().actions.size(), 1u);
    EXPECT_EQ(shown.back().actions[0].title, "OK");
    pending(0);
    EXPECT_TRUE(noticeReturned);
}

TEST(AppCore, ScreensAndTheSelectedTextOfOtherPrograms)
{
    MemoryWindowFrames frames;
    std::atomic<int> primaryReads = 0;
    CoreFixture f([&](AppCoreEnvironment& e) {
        e.windowFrames = &frames;
        e.primarySelection = [&]() -> std::optional<QString> {
            ++primaryReads;
            return QStringLiteral("from primary");
        };
    });
    const QUuid id = QUuid::createUuid();
    frames.screens = {{7, {0, 0, 1920, 1080}, {0, 30, 1920, 1050}}, {8, {1920, 0, 800, 600}, {}}};
    frames.displayList = {{7, "DP-1", id}, {8, "", std::nullopt}};
    const auto screens = ax::layoutScreens(f.core->services().environment.windowFrames);
    ASSERT_EQ(screens.size(), 1u); // a monitor without identity is left out
    EXPECT_EQ(screens[0].uuid, id);
    EXPECT_EQ(screens[0].screen.visibleFrame, QRect(0, 30, 1920, 1050));

    // Nothing focused offers a selection: the PRIMARY selection, read off the main thread. The
    // services reach the clipboard's reader, as an extension asking for the selection does.
    std::optional<std::optional<QString>> answer;
    f.core->services().readSelectedText([&](std::optional<QString> text) { answer = text; });
    ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "from primary");
    EXPECT_EQ(primaryReads.load(), 1);

    // Without a desktop there is nothing to read, and it says so at once.
    CoreFixture bare;
    answer.reset();
    bare.core->feature<ClipboardFeature>().readSelectedText([&](std::optional<QString> text) { answer = text; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_TRUE(ax::layoutScreens(bare.core->services().environment.windowFrames).empty());
}

TEST(AppCore, ReactionsRunOncePerBurstAfterTheChangeAndNotAtInstall)
{
    CoreFixture f;
    f.core->start();
    f.scheduler.runDue();
    int runs = 0;
    f.core->observe({AppCore::track(f.core->settings.clipboardRetention), AppCore::track(f.core->settings.popToRootTimeout)},
                    [&](AppCore&) { ++runs; });
    f.scheduler.runDue();
    EXPECT_EQ(runs, 0); // installing applies nothing
    f.core->settings.popToRootTimeout.set(PopToRootTimeout::afterFive);
    f.core->settings.popToRootTimeout.set(PopToRootTimeout::afterThirty);
    f.core->settings.clipboardRetention.set(ClipboardRetention::day);
    EXPECT_EQ(runs, 0); // after the change, in a task of its own
    f.scheduler.runDue();
    EXPECT_EQ(runs, 1);
    f.core->settings.popToRootTimeout.set(PopToRootTimeout::afterThirty); // no change
    f.scheduler.runDue();
    EXPECT_EQ(runs, 1);

    // Dictation's switch and mode reach the shortcuts; a new interface size lays the palette out
    // again.
    f.core->settings.dictationMode.set(DictationMode::pushToTalk);
    f.core->settings.dictationEnabled.set(true);
    f.scheduler.runDue();
    EXPECT_TRUE(f.core->hotKeys.manager.dictationHoldToTalk());
    EXPECT_TRUE(f.core->hotKeys.manager.dictationEnabled());
    f.windows.desktopScreens = {DesktopScreen{{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, QStringLiteral("primary"), true}};
    f.core->hotKeys.manager.onTogglePalette();
    ASSERT_NE(f.core->windowController().panel(), nullptr);
    const QRect before = f.core->windowController().panel()->frame();
    f.core->settings.interfaceSize.set(InterfaceSize::larger);
    f.scheduler.runDue();
    EXPECT_GT(f.core->windowController().panel()->frame().width(), before.width());

    // A reaction whose core is gone does nothing.
    f.core->settings.clipboardRetention.set(ClipboardRetention::week);
    f.core.reset();
    f.scheduler.runDue();
    EXPECT_EQ(runs, 1);
}

TEST(AppCore, TheSettingsFileSwitchReadsWritesAndSavesAtQuit)
{
    CoreFixture f;
    f.core->start();
    const QString file = settingsFileURL(f.home.paths(), QStringLiteral("com.lornquist.kestrova"));
    EXPECT_FALSE(f.core->feature<SettingsFileFeature>().isOn());

    // Switched on over an existing file: its values win, and its problems are shown.
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                     R"({"appearance": {"theme": "dark"}, "general": {"showInMenuBar": 7}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    EXPECT_TRUE(f.core->feature<SettingsFileFeature>().isOn());
    EXPECT_EQ(f.core->settings.appearance.value(), AppAppearance::dark);
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_TRUE(f.events.last().startsWith("message ")) << f.events.last().toStdString();

    // A change pending at quit is written before the program ends.
    f.core->settings.appearance.set(AppAppearance::light);
    f.scheduler.advance(1ms); // the save is now waiting for its delay
    f.core->shutdown(2s, {});
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("\"theme\": \"light\""));

    // Switched off: the file stays, the switch is off.
    CoreFixture g;
    g.core->start();
    g.core->feature<SettingsFileFeature>().applySwitch(false);
    g.core->feature<SettingsFileFeature>().turnOff();
    EXPECT_FALSE(g.core->feature<SettingsFileFeature>().isOn());
    EXPECT_FALSE(g.core->settings.settingsFileEnabled.value());
}

// The translate action's language in the settings file is the one quick actions use: an edit of
// the file reaches the running store, and a language chosen in Settings reaches the file.
TEST(AppCore, TheSettingsFileBindsTheQuickActionLanguageToTheRunningStore)
{
    CoreFixture f;
    f.core->start();
    QuickActionSettings kept = f.core->quickActionSettings.settings();
    kept.previewChoices[BuiltInQuickAction::fixGrammar] = true;
    f.core->quickActionSettings.setSettings(kept);
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"quickActions": {"targetLanguage": "de"}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    EXPECT_EQ(f.core->quickActionSettings.settings().targetLanguage, QStringLiteral("de"));
    EXPECT_TRUE(f.core->quickActionSettings.settings().previews(BuiltInQuickAction::fixGrammar)); // only the language changes

    // The settings process chose another language: the mirror reloads the store, and the file follows.
    f.defaults.setValue(QStringLiteral("quickActionLanguage"), DefaultsValue::string(QStringLiteral("fr")));
    f.core->reloadFromDefaults();
    EXPECT_EQ(f.core->quickActionSettings.settings().targetLanguage, QStringLiteral("fr"));
    const QByteArray text = f.settingsFileAfterQuit();
    EXPECT_TRUE(text.contains("\"targetLanguage\": \"fr\"")) << text.toStdString();
}

// --- Window commands: their shortcuts and aliases in the settings file's "windowManagement" section ---
TEST(AppCore, TheSettingsFileBindsWindowCommandShortcutsAndAliases)
{
    CoreFixture f;
    f.core->start();
    f.core->aliases.setAlias(QStringLiteral("old"), QStringLiteral("window-command:center"));
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                     R"({"windowManagement": {"shortcuts": {"left-half": "cmd+alt+left", "right-half": "not a key",
                                                            "Left-Half": null},
                                              "aliases": {"restore": "rw"}}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    const HotKeyAction left = HotKeyAction::windowCommand(QStringLiteral("left-half"));
    const auto bound = f.core->hotKeys.manager.binding(left);
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(*bound, HotKeyBinding::combo(KeyShortcut{123, 0x0100 | 0x0800}));
    EXPECT_FALSE(f.core->hotKeys.manager.binding(HotKeyAction::windowCommand(QStringLiteral("right-half"))));
    EXPECT_EQ(f.core->aliases.alias(QStringLiteral("window-command:restore")), QStringLiteral("rw"));
    // The aliases object is the complete list.
    EXPECT_FALSE(f.core->aliases.alias(QStringLiteral("window-command:center")));
    ASSERT_FALSE(f.events.isEmpty());
    // The first of the two problems, then how many more.
    EXPECT_TRUE(f.events.last().contains("no command is called “Left-Half” (+1 more)")) << f.events.last().toStdString();

    // The shortcut runs only while window management is on.
    EXPECT_FALSE(f.core->allowsHotKeyAction(left));
    f.core->settings.windowManagementEnabled.set(true);
    EXPECT_TRUE(f.core->allowsHotKeyAction(left));

    // A shortcut recorded in the program reaches the file; unbound commands are written as null.
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{124, 0x0100 | 0x0800}),
                                       HotKeyAction::windowCommand(QStringLiteral("right-half")));
    const QByteArray text = f.settingsFileAfterQuit();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("\"right-half\": \"ctrl+alt+right\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"left-half\": \"ctrl+alt+left\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"restore\": null")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"restore\": \"rw\"")) << text.toStdString();
}

// Custom sizes and layouts in the file live in their stores, with their shortcuts and aliases; a
// record the file drops takes its alias and shortcut with it.
TEST(AppCore, TheSettingsFileBindsCustomSizesAndLayoutsWithTheirShortcutsAndAliases)
{
    CoreFixture f;
    f.core->start();
    // A layout the file will no longer have, with an alias and a shortcut of its own.
    WindowLayout old;
    old.name = QStringLiteral("Old");
    WindowLayoutEntry oldEntry;
    oldEntry.bundleID = QStringLiteral("firefox");
    oldEntry.display = {QStringLiteral("d1"), QStringLiteral("DP-1")};
    old.entries = {oldEntry};
    ASSERT_TRUE(f.core->windowLayouts.add(old));
    const QString oldEntryID = AppEntry::windowLayoutEntry(old.id, old.name, std::nullopt).id;
    f.core->aliases.setAlias(QStringLiteral("ol"), oldEntryID);
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{122, 0x0100 | 0x0800}), HotKeyAction::windowLayout(old.id));

    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"windowManagement": {
        "customSizes": [{"name": "Wide", "width": "900pt", "height": "60%", "position": "top", "alias": "wd",
                         "shortcut": "cmd+alt+w"},
                        {"name": "wide", "width": "50%", "height": "50%"}],
        "layouts": [{"name": "Desk", "alias": "dk", "apps": [{"app": "org.kde.konsole", "display": {"id": "d1"}, "width": 0.5,
                                                               "position": "left", "frontmost": true}]},
                    {"name": "No Apps", "apps": []}]}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);

    ASSERT_EQ(f.core->customWindowSizes.sizes().size(), 1u);
    const CustomWindowSize& wide = f.core->customWindowSizes.sizes().front();
    EXPECT_EQ(wide.name, QStringLiteral("Wide"));
    EXPECT_EQ(wide.anchor, WindowLayoutAnchor::top);
    EXPECT_EQ(f.core->aliases.alias(AppEntry::customWindowSizeEntry(wide.id, wide.name).id), QStringLiteral("wd"));
    EXPECT_TRUE(f.core->hotKeys.manager.binding(HotKeyAction::customWindowSize(wide.id)).has_value());

    ASSERT_EQ(f.core->windowLayouts.layouts().size(), 1u);
    const WindowLayout& desk = f.core->windowLayouts.layouts().front();
    EXPECT_EQ(desk.name, QStringLiteral("Desk"));
    ASSERT_EQ(desk.entries.size(), 1u);
    EXPECT_EQ(desk.frontmostEntryID, desk.entries.front().id);
    EXPECT_EQ(f.core->aliases.alias(AppEntry::windowLayoutEntry(desk.id, desk.name, std::nullopt).id), QStringLiteral("dk"));
    // The layout the file dropped is gone with its alias and its shortcut.
    EXPECT_FALSE(f.core->aliases.alias(oldEntryID));
    EXPECT_FALSE(f.core->hotKeys.manager.binding(HotKeyAction::windowLayout(old.id)));
    // The skipped records are reported.
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_TRUE(f.events.last().contains(QStringLiteral("1 custom sizes were skipped: a name is empty or used twice (+1 more)")))
        << f.events.last().toStdString();

    // A size made in the program reaches the file.
    CustomWindowSize tall;
    tall.name = QStringLiteral("Tall");
    f.core->customWindowSizes.setSizes({wide, tall});
    const QByteArray text = f.settingsFileAfterQuit();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("\"name\": \"Tall\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"alias\": \"dk\"")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"app\": \"org.kde.konsole\"")) << text.toStdString();
}

// The settings file's sentence about records it skipped is the user's language's, as its other
// problems are.
TEST(AppCore, TheSettingsFilesSkippedSizesAreToldInTheInterfaceLanguage)
{
    class German final : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (qstrcmp(context, "WindowManagementFile") == 0
                && QString::fromUtf8(source) == QStringLiteral("%n custom sizes were skipped: a name is empty or used twice"))
                return QString::fromUtf8("%n Größen übersprungen");
            return {};
        }
    } german;
    QCoreApplication::installTranslator(&german);
    CoreFixture f;
    f.core->start();
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"windowManagement": {
        "customSizes": [{"name": "Wide", "width": "900pt", "height": "60%"}, {"name": "wide", "width": "50%", "height": "50%"}]}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    QCoreApplication::removeTranslator(&german);
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_TRUE(f.events.last().contains(QString::fromUtf8("1 Größen übersprungen"))) << f.events.last().toStdString();
}

// A file written while sizes were only kept aside shows an empty list beside the user's sizes:
// that list, unchanged since, does not empty the store; an edited one is taken as it is.
TEST(AppCore, AnEmptyListKeptFromBeforeDoesNotEmptyTheCustomSizes)
{
    CoreFixture f;
    f.core->start();
    CustomWindowSize mine;
    mine.name = QStringLiteral("Mine");
    f.core->customWindowSizes.setSizes({mine});
    f.defaults.setValue(QStringLiteral("settingsFileWindowManagement"),
                        DefaultsValue::dictionary({{QStringLiteral("windowManagement.customSizes"), DefaultsValue::string(QStringLiteral("[]"))}}));
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"windowManagement": {"customSizes": []}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    ASSERT_EQ(f.core->customWindowSizes.sizes().size(), 1u);
    EXPECT_EQ(f.core->customWindowSizes.sizes().front().name, QStringLiteral("Mine"));
}

// Rooms in the file: a room read back keeps what only the stored one knows (its window numbers
// where the application matches); "rooms": [] empties the store with the rooms' aliases.
TEST(AppCore, TheSettingsFileBindsRooms)
{
    CoreFixture f;
    f.core->start();
    ASSERT_TRUE(startedRooms(*f.core));
    RoomStore& store = startedRooms(*f.core)->store;
    Room writing;
    writing.id = QUuid(QStringLiteral("{1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d}"));
    writing.name = QStringLiteral("Writing");
    writing.windows = {RoomWindow{QStringLiteral("firefox"), QStringLiteral("Firefox"), QString(), 77, QRectF(0, 0, 1, 1), std::nullopt}};
    ASSERT_TRUE(store.save(writing));
    f.core->aliases.setAlias(QStringLiteral("wr"), QStringLiteral("window-room:1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"windowManagement": {"rooms": [
        {"id": "1B2C3D4E-5F60-4A7B-8C9D-0E1F2A3B4C5D", "name": "Writing", "layout": "stack",
         "windows": [{"app": "firefox"}, {"app": "org.gnome.TextEditor", "title": "draft"}]}]}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    ASSERT_EQ(store.rooms().size(), 1u);
    const Room& read = store.rooms().front();
    EXPECT_EQ(read.layout, RoomLayoutKind::stack);
    ASSERT_EQ(read.windows.size(), 2u);
    EXPECT_EQ(read.windows[0].windowID, std::optional<std::uint32_t>(77));
    EXPECT_FALSE(read.windows[1].windowID);
    EXPECT_EQ(f.core->aliases.alias(QStringLiteral("window-room:1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d")), QStringLiteral("wr"));

    // A backup without the room: it goes with its alias and favourite; its invalid rooms are not stored.
    const QString writingRow = QStringLiteral("window-room:1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d");
    f.core->favorites.toggle(writingRow);
    Room reading;
    reading.name = QStringLiteral("Reading");
    reading.windows = writing.windows;
    Room unnamed = reading;
    unnamed.id = QUuid::createUuid();
    unnamed.name = QStringLiteral("  ");
    EXPECT_EQ(startedRooms(*f.core)->replaceRooms({reading, unnamed}), 1);
    ASSERT_EQ(store.rooms().size(), 1u);
    EXPECT_EQ(store.rooms().front().id, reading.id);
    EXPECT_FALSE(f.core->aliases.alias(writingRow));
    EXPECT_FALSE(f.core->favorites.keys().contains(writingRow));

    CoreFixture g;
    g.core->start();
    ASSERT_TRUE(startedRooms(*g.core)->store.save(writing));
    g.core->aliases.setAlias(QStringLiteral("wr"), QStringLiteral("window-room:1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d"));
    g.home.writeFile(QStringLiteral(".config/kestrova/settings.json"), R"({"windowManagement": {"rooms": []}})");
    g.core->feature<SettingsFileFeature>().applySwitch(true);
    EXPECT_TRUE(startedRooms(*g.core)->store.rooms().empty());
    EXPECT_FALSE(g.core->aliases.alias(QStringLiteral("window-room:1b2c3d4e-5f60-4a7b-8c9d-0e1f2a3b4c5d")));
}
// The delete dialog of a room names it in one sentence of the catalogue; Cancel keeps the room,
// Delete takes it and its alias.
TEST(AppCore, ARoomIsDeletedOnlyWhenTheDialogSaysDelete)
{
    CoreFixture f;
    f.core->start();
    AppRooms* rooms = startedRooms(*f.core);
    ASSERT_TRUE(rooms);
    Room desk;
    desk.name = QStringLiteral("Desk");
    desk.windows = {RoomWindow{QStringLiteral("firefox"), QStringLiteral("Firefox"), QString(), 77, QRectF(0, 0, 1, 1), std::nullopt}};
    ASSERT_TRUE(rooms->store.save(desk));
    const QString row = QStringLiteral("window-room:") + desk.id.toString(QUuid::WithoutBraces).toLower();
    f.core->aliases.setAlias(QStringLiteral("dk"), row);
    for (const int answer : {1, 0}) {
        rooms->confirmDelete(desk);
        ASSERT_TRUE(f.pendingDialog);
        EXPECT_EQ(f.dialogs.back().title, QStringLiteral("Delete “Desk”?"));
        EXPECT_EQ(f.dialogs.back().message, QStringLiteral("Its windows stay open. Its shortcut goes with it."));
        EXPECT_EQ(f.dialogs.back().tone, kit::DialogTone::danger);
        std::exchange(f.pendingDialog, {})(answer);
        EXPECT_EQ(rooms->store.room(desk.id) != nullptr, answer == 1) << answer;
    }
    EXPECT_FALSE(f.core->aliases.alias(row));
}

// --- end Window commands ---

// --- AI providers: the settings file's "ai" section is the core's AI settings store ---
TEST(AppCore, TheSettingsFileReadsAndWritesTheAISettingsStore)
{
    CoreFixture f;
    f.core->start();
    f.home.writeFile(QStringLiteral(".config/kestrova/settings.json"),
                     R"({"ai": {"retentionDays": 30, "opensTo": "newConversation", "webSearch": true}})");
    f.core->feature<SettingsFileFeature>().applySwitch(true);
    EXPECT_EQ(f.core->aiSettings.retention(), AIRetention::month);
    EXPECT_EQ(f.core->aiSettings.opensTo(), AIOpensTo::newConversation);
    EXPECT_TRUE(f.core->aiSettings.webSearchEnabled());

    // A change made in the store (the AI settings pane, the other process) reaches the file.
    f.core->aiSettings.setToolRounds(AIToolRounds::fifty);
    const QByteArray text = f.settingsFileAfterQuit();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("\"toolRounds\": 50")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"retentionDays\": 30")) << text.toStdString();
}
// --- end AI providers ---

TEST(AppCore, TheFirstStartStoresTheLauncherShortcutAndSaysWhereToChangeIt)
{
    CoreFixture f;
    f.defaults.removeValue(QStringLiteral("launcherShortcutSuggested"));
    f.core->start(true);
    const auto bound = f.core->hotKeys.manager.binding(HotKeyAction::togglePalette());
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(*bound, HotKeyBinding::combo(KeyShortcut{49, 0x0100}));
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_TRUE(f.events.last().contains("Settings → General")) << f.events.last().toStdString();
    EXPECT_TRUE(f.launcherShown());

    // Said once: the next start does not put back a shortcut the user removed.
    EXPECT_TRUE(f.defaults.value(QStringLiteral("launcherShortcutSuggested")).has_value());
}

TEST(AppCore, ThePaletteTypesInTheChosenInputSourceWhileItShows)
{
    CoreFixture f([](AppCoreEnvironment& e) {
        e.hotKeyBackends.inputSources = std::make_unique<MemoryInputSources>(
            std::vector<InputSource>{{QStringLiteral("us"), QStringLiteral("English (US)")},
                                     {QStringLiteral("ru"), QStringLiteral("Russian")}});
    });
    f.core->settings.autoSwitchInputSourceID.set(QStringLiteral("us"));
    f.backends.inputSources->select(QStringLiteral("ru"));
    f.core->start();
    f.core->openLauncher(std::nullopt, true);
    EXPECT_EQ(f.backends.inputSources->current()->id, "us");
    f.core->windowController().hide(false);
    EXPECT_EQ(f.backends.inputSources->current()->id, "ru");
}

TEST(AppCore, AChangedLanguageAsksToRelaunch)
{
    CoreFixture f;
    f.core->feature<LanguageFeature>().launchLocalization = QStringLiteral("en");
    f.core->start();
    EXPECT_FALSE(f.core->feature<LanguageFeature>().needsRelaunch());
    f.core->settings.language.set(AppLanguage::german);
    f.scheduler.advance(1ms);
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_EQ(f.events.last(), QStringLiteral("dialog Relaunch Kestrova?"));
    f.pendingDialog(0);
    EXPECT_EQ(f.relaunches, 1);

    // Changed back before the answer: no relaunch.
    CoreFixture g;
    g.core->feature<LanguageFeature>().launchLocalization = QStringLiteral("en");
    g.core->start();
    g.core->settings.language.set(AppLanguage::french);
    g.scheduler.advance(1ms);
    g.core->settings.language.set(AppLanguage::english);
    g.pendingDialog(0);
    EXPECT_EQ(g.relaunches, 0);
}

// The launcher's hooks of the palette's root view.
TEST(AppCore, TheLaunchersPartOfTheRootView)
{
    CoreFixture f;
    f.core->start();
    const RootPaletteHooks hooks = launcherPaletteHooks(f.core->feature<LauncherFeature>().reach());

    // The bar's commands in their order, without those the launcher hides.
    f.core->settings.compactBarCommands.set({CommandID::clipboardHistory, CommandID::searchEmoji, CommandID::calculatorHistory});
    f.core->appIndex.setCommandsHidden({CommandID::clipboardHistory}, false);
    EXPECT_EQ(hooks.visibleCompactCommands(),
              (std::vector<QString>{QStringLiteral("command:search-emoji"), QStringLiteral("command:calculator-history")}));

    // Both screens Tab leads to are part of the program.
    EXPECT_FALSE(hooks.refusesMode(PaletteMode::ai));
    EXPECT_FALSE(hooks.refusesMode(PaletteMode::clipboard));
    EXPECT_FALSE(hooks.refusesMode(PaletteMode::launcher));

    // The circle button's menu; no other menu is the launcher's.
    const auto menu = hooks.menuModel(OpenMenu::Kind::app);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (const auto& item : menu->items)
        titles << item.title;
    ASSERT_EQ(titles.size(), 6);
    EXPECT_EQ(titles.mid(0, 5), (QStringList{QStringLiteral("Check for Updates"), QStringLiteral("Changelog"),
                                             QStringLiteral("About Kestrova"), QStringLiteral("Support Kestrova"),
                                             QStringLiteral("Settings")}));
    EXPECT_TRUE(titles.back().startsWith(QStringLiteral("Quit ")));
    EXPECT_TRUE(menu->items.back().isDestructive);
    EXPECT_EQ(menu->items[4].shortcut, QStringLiteral("Ctrl+,"));
    EXPECT_FALSE(hooks.menuModel(OpenMenu::Kind::clipboardFilter));
    // Changelog hands the release notes to the desktop, and says so when the desktop refuses
    // (the browser itself is the desktop test's).
    f.core->feature<QuicklinksFeature>().launcher().environment().xdgOpen = "false";
    menu->items[1].action();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return !f.dialogs.empty(); }, 20s));
    EXPECT_EQ(f.dialogs.back().title, QStringLiteral("Couldn’t Open the Changelog"));
    const QString message = f.dialogs.back().message.value_or(QString());
    EXPECT_TRUE(message.startsWith(QStringLiteral("The desktop could not open https://kestrova.app/changelog."))) << message.toStdString();
    // Support opens the support window.
    menu->items[3].action();
    EXPECT_NE(f.core->feature<SupportFeature>().coordinator().window().window(), nullptr);
}

// The desktop's wish for less motion puts the compact bar's buttons out at once, read again
// at each showing of a bar kept made.
TEST(AppCore, TheCompactBarFollowsTheDesktopsReduceMotion)
{
    FixedReduceMotion motion(true);
    CoreFixture f([&](AppCoreEnvironment& environment) { environment.reduceMotion = &motion; });
    f.core->start();
    const PaletteCompactBarViews views = launcherCompactBarViews(f.core->feature<LauncherFeature>().reach(), f.scheduler, f.kit);
    QWidget parent;
    std::unique_ptr<QWidget> made(views.make(&parent, {QStringLiteral("command:search-emoji")}));
    auto* bar = qobject_cast<launcher_ui::CompactBar*>(made.get());
    ASSERT_TRUE(bar);
    views.paletteVisibilityChanged(bar, true);
    EXPECT_TRUE(bar->isRevealed());
    EXPECT_EQ(bar->progress(0), 1.0) << "reduce motion shows the buttons in their final place at once";

    views.paletteVisibilityChanged(bar, false);
    f.scheduler.advance(1s);
    ASSERT_FALSE(bar->isRevealed());
    motion.reduces = false;
    views.paletteVisibilityChanged(bar, true);
    EXPECT_LT(bar->progress(0), 1.0) << "motion allowed again: the buttons slide out";
}

// File search follows its settings: the switch shows "Search Files" and builds the index with
// the real Treescan; Search Files opens its screen and closes it again; switching the feature
// off leaves the screen and stops the index.
TEST(AppCore, FileSearchFollowsItsSettings)
{
    CoreFixture f;
    f.home.writeFile(QStringLiteral("Documents/quarterly-report.txt"), "Q3");
    f.core->start();
    // Listed as a working command (while the feature is off its row offers to switch it on).
    auto listsSearchFiles = [&] {
        const auto& entries = f.core->appIndex.searchEntries();
        return std::any_of(entries.begin(), entries.end(), [](const AppEntry& e) {
            return e.id == "command:search-files" && e.subtitle != AppIndex::switchedOffSubtitle();
        });
    };
    files::FileIndexer& indexer = f.core->feature<FileSearchFeature>().search().indexer;
    EXPECT_FALSE(indexer.isEnabled());
    EXPECT_FALSE(listsSearchFiles());

    f.core->settings.fileSearchEnabled.set(true);
    EXPECT_TRUE(indexer.isEnabled());
    EXPECT_TRUE(listsSearchFiles());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            f.scheduler.advance(100ms);
            return indexer.hasIndex() && indexer.status().kind == files::FileIndexerStatus::Case::ready;
        },
        30s));
    EXPECT_TRUE(f.core->feature<FileSearchFeature>().search().statusJson().contains(QStringLiteral("ready")));

    f.core->feature<FileSearchFeature>().search().coordinator.toggle(std::nullopt);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::fileSearch);
    EXPECT_TRUE(f.core->windowController().isPanelVisible());
    // The header carries the type filter's button: the current filter, its menu on a click.
    auto filterButton = [] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == QLatin1String("FileSearchFilterButton") && w->isVisibleTo(w->window()))
                return qobject_cast<kit::HeaderMenuButton*>(w);
        return static_cast<kit::HeaderMenuButton*>(nullptr);
    };
    ASSERT_TRUE(testing::waitUntil([&] { return filterButton() != nullptr; }, 20s));
    EXPECT_EQ(filterButton()->accessibleName(), files::title(files::FileSearchFilter::all));
    EXPECT_EQ(filterButton()->toolTip(), QStringLiteral("Filter by type  Ctrl+P"));
    filterButton()->click();
    const auto& opened = f.core->paletteAssembly().root.openMenu();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->kind, OpenMenu::Kind::fileSearchFilter);
    f.core->palette.setFileSearchFilter(files::FileSearchFilter::images);
    ASSERT_TRUE(testing::waitUntil([&] { return filterButton() && filterButton()->accessibleName() == files::title(files::FileSearchFilter::images); }, 20s));
    f.core->feature<FileSearchFeature>().search().coordinator.toggle(std::nullopt);
    EXPECT_FALSE(f.core->windowController().isPanelVisible());

    f.core->feature<FileSearchFeature>().search().coordinator.toggle(QStringLiteral("quarterly"));
    EXPECT_EQ(f.core->palette.query(), QStringLiteral("quarterly"));
    ASSERT_TRUE(testing::waitUntil([&] { return !f.core->feature<FileSearchFeature>().search().session.results().empty(); }));
    EXPECT_EQ(f.core->feature<FileSearchFeature>().search().session.results().front().name, QStringLiteral("quarterly-report.txt"));

    f.core->settings.fileSearchEnabled.set(false);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::launcher);
    EXPECT_FALSE(indexer.isEnabled());
    EXPECT_FALSE(listsSearchFiles());
}

// --- Features that are off on a fresh install ---

TEST(AppCore, OnAFreshInstallEveryFeatureCommandIsFoundAndSaysItsFeatureIsOff)
{
    CoreFixture f;
    f.core->start();
    const std::pair<const char*, const char*> cases[] = {
        {"search files", "command:search-files"},
        {"create quicklink", "command:create-quicklink"},
        {"search snippets", "command:search-snippets"},
        {"create custom command", "command:create-custom-command"},
        {"create note", "command:create-note"},
        {"my schedule", "command:my-schedule"},
        {"create window layout", "command:create-window-layout"},
        {"switch room", "command:switch-room"},
        {"left half", "window-command:left-half"},
    };
    for (const auto& [query, id] : cases) {
        const auto found = f.core->appIndex.search(QString::fromLatin1(query), 10);
        ASSERT_FALSE(found.empty()) << query;
        EXPECT_EQ(found.front().id, QString::fromLatin1(id)) << query;
        EXPECT_EQ(found.front().subtitle, AppIndex::switchedOffSubtitle()) << query;
    }
    // Extensions are off and none is installed: "extension" leads to the pane that adds one.
    const auto extension = f.core->appIndex.search(QStringLiteral("extension"), 10);
    ASSERT_FALSE(extension.empty());
    EXPECT_EQ(extension.front().id, "settings:extensions");
    f.core->feature<LauncherFeature>().coordinator().activate(extension.front(), QStringLiteral("extension"), {});
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Show>().empty(); }));
    EXPECT_EQ(child.all<wire_msg::Show>().front().request.tab, QStringLiteral("extensions"));

    // A command hidden for another reason than a switched-off feature stays out.
    f.core->appIndex.setCommandsHidden({CommandID::checkForUpdates}, false);
    for (const AppEntry& e : f.core->appIndex.search(QStringLiteral("check for updates"), 10))
        EXPECT_NE(e.id, "command:check-for-updates");
}

TEST(AppCore, RunningACommandOfAFeatureThatIsOffAsksThenSwitchesItOnAndRuns)
{
    CoreFixture f;
    f.core->start();
    ASSERT_FALSE(f.core->settings.fileSearchEnabled.value());
    f.core->feature<LauncherFeature>().coordinator().runCommand(CommandID::searchFiles);
    ASSERT_TRUE(f.events.contains("dialog Turn on File Search?")) << f.events.join('\n').toStdString();
    // Cancel changes nothing.
    std::exchange(f.pendingDialog, {})(1);
    EXPECT_FALSE(f.core->settings.fileSearchEnabled.value());
    EXPECT_FALSE(f.core->hasPalette() && f.core->windowController().isPanelVisible());

    f.core->feature<LauncherFeature>().coordinator().runCommand(CommandID::searchFiles);
    ASSERT_TRUE(f.pendingDialog);
    std::exchange(f.pendingDialog, {})(0);
    EXPECT_TRUE(f.core->settings.fileSearchEnabled.value());
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::fileSearch);
    EXPECT_TRUE(f.core->windowController().isPanelVisible());

    // A window command's row asks for window management the same way.
    f.events.clear();
    const auto found = f.core->appIndex.search(QStringLiteral("left half"), 1);
    ASSERT_EQ(found.size(), 1u);
    f.core->feature<LauncherFeature>().coordinator().activate(found.front(), QStringLiteral("left half"), {});
    ASSERT_TRUE(f.events.contains("dialog Turn on Window Management?")) << f.events.join('\n').toStdString();
    std::exchange(f.pendingDialog, {})(0);
    EXPECT_TRUE(f.core->settings.windowManagementEnabled.value());
    const auto after = f.core->appIndex.search(QStringLiteral("left half"), 1);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(after.front().subtitle.has_value()) << "the row is an ordinary one once the feature is on";
}

// --- clipboard history ---

TEST(AppCore, ClipboardHistoryRecordsCopiesAndSwitchesOffAsAWhole)
{
    MemoryPasteboard board;
    CoreFixture f([&board](AppCoreEnvironment& environment) { environment.pasteboard = &board; });
    f.core->start();
    board.copyText(QStringLiteral("a copy"));
    f.scheduler.advance(std::chrono::milliseconds(600));
    ASSERT_EQ(f.core->clipboardStore.items().size(), 1u);
    EXPECT_TRUE(QFile::exists(f.home.paths().applicationSupport() + QStringLiteral("/clipboard.sqlite3")));

    f.core->feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::clipboardHistory);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::clipboard);

    f.core->settings.clipboardEnabled.set(false);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::launcher);
    EXPECT_TRUE(f.core->clipboardStore.items().empty());
    board.copyText(QStringLiteral("while off"));
    f.scheduler.advance(std::chrono::seconds(2));
    EXPECT_TRUE(f.core->clipboardStore.items().empty());
    // While off, the command asks to switch the history on; declining leaves it off.
    f.core->feature<BuiltInCommandsFeature>().commands().runCommand(CommandID::clipboardHistory);
    EXPECT_TRUE(f.events.contains(QStringLiteral("dialog Turn on Clipboard History?")));
    ASSERT_TRUE(f.pendingDialog);
    std::exchange(f.pendingDialog, {})(1);
    EXPECT_FALSE(f.core->settings.clipboardEnabled.value());

    // On again: the history is read back from the database, and what the clipboard held when
    // capture started is not recorded.
    f.core->settings.clipboardEnabled.set(true);
    ASSERT_EQ(f.core->clipboardStore.items().size(), 1u);
    EXPECT_EQ(f.core->clipboardStore.items().front().text, QStringLiteral("a copy"));
}

// Left up under a window that took the keyboard from it (here while it lent the keyboard for a
// paste), Clipboard History comes back in front on its own command, with its query, and takes the
// keyboard again; the command used to hide it.
TEST(AppCore, ClipboardHistoryLeftUnderAnotherWindowComesBackOnItsCommand)
{
    MemoryFloatingWindowState floating;
    floating.keyboardStays = true;
    CoreFixture f([&](AppCoreEnvironment& e) { e.floating = &floating; });
    f.core->start();
    BuiltInCommands& commands = f.core->feature<BuiltInCommandsFeature>().commands();
    commands.runCommand(CommandID::clipboardHistory);
    PalettePanel* panel = f.core->paletteAssembly().panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow(); }));
    f.core->palette.setQuery(QStringLiteral("invoice"));
    ASSERT_TRUE(f.core->windowController().lendFocus());
    floating.keyboardStays = false; // another window has the keyboard now
    ASSERT_TRUE(panel->lostKeyboard());
    const std::size_t asked = floating.focused.size();

    commands.runCommand(CommandID::clipboardHistory);
    EXPECT_TRUE(f.core->windowController().isPanelVisible());
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::clipboard);
    EXPECT_EQ(f.core->palette.query(), QStringLiteral("invoice"));
    EXPECT_GT(floating.focused.size(), asked) << "the palette did not take the keyboard back";

    // In front with the keyboard, the command hides it as before.
    floating.keyboardStays = true;
    ASSERT_TRUE(testing::waitUntil([&] { return !panel->lostKeyboard(); }));
    commands.runCommand(CommandID::clipboardHistory);
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
}

// The other screens' own commands give the same answer: left up under a window that took the
// keyboard, the screen comes back in front as it is; in front with the keyboard, the command hides
// it (the switcher moves its selection instead); another screen's command opens that screen. Their
// commands used to hide the palette, or step the switcher behind the other window.
TEST(AppCore, ScreensLeftUnderAnotherWindowComeBackOnTheirOwnCommands)
{
    struct Case {
        CommandID command;
        PaletteMode mode;
        bool staysUpWithKeyboard;
    };
    const Case cases[] = {
        {CommandID::searchFiles, PaletteMode::fileSearch, false},
        {CommandID::searchMenuItems, PaletteMode::menuSearch, false},
        {CommandID::define, PaletteMode::dictionary, false},
        {CommandID::switchWindows, PaletteMode::switchWindows, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandRawValue(c.command).toStdString());
        MemoryFloatingWindowState floating;
        floating.keyboardStays = true;
        MemoryWindowFrames frames;
        CoreFixture f([&](AppCoreEnvironment& e) {
            e.floating = &floating;
            e.windowFrames = &frames;
        });
        f.core->start();
        f.core->settings.fileSearchEnabled.set(true);
        f.core->settings.navigationEnabled.set(true);
        for (const PaletteMode mode : {c.mode, PaletteMode::clipboard})
            if (!f.core->paletteAssembly().screens.hasScreen(mode))
                f.core->paletteAssembly().screens.registerScreen(mode, [] { return std::make_unique<EmptyPaletteScreen>(); });
        BuiltInCommands& commands = f.core->feature<BuiltInCommandsFeature>().commands();
        commands.runCommand(c.command);
        ASSERT_TRUE(f.core->paletteCoordinator().isShowing(c.mode));
        PalettePanel* panel = f.core->paletteAssembly().panel();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow(); }));
        f.core->palette.setQuery(QStringLiteral("kept"));
        ASSERT_TRUE(f.core->windowController().lendFocus());
        floating.keyboardStays = false; // another window has the keyboard now
        ASSERT_TRUE(panel->lostKeyboard());
        const std::size_t asked = floating.focused.size();

        commands.runCommand(c.command);
        EXPECT_TRUE(f.core->windowController().isPanelVisible());
        EXPECT_EQ(f.core->palette.mode(), c.mode);
        EXPECT_EQ(f.core->palette.query(), QStringLiteral("kept"));
        EXPECT_GT(floating.focused.size(), asked) << "the palette did not take the keyboard back";

        // Another screen's command opens that screen; in front with the keyboard, the screen's own
        // command hides it as before.
        floating.keyboardStays = true;
        commands.runCommand(CommandID::clipboardHistory);
        EXPECT_TRUE(f.core->paletteCoordinator().isShowing(PaletteMode::clipboard));
        commands.runCommand(c.command);
        ASSERT_TRUE(f.core->paletteCoordinator().isShowing(c.mode));
        ASSERT_TRUE(testing::waitUntil([&] { return panel->isActiveWindow() && !panel->lostKeyboard(); }));
        commands.runCommand(c.command);
        EXPECT_EQ(f.core->windowController().isPanelVisible(), c.staysUpWithKeyboard);
    }
}

// A text entry that is a web link drags out as that link; a path-like text as text.
TEST(AppCore, AClipboardLinkDragsOutAsTheAddressItOpens)
{
    CoreFixture f;
    const auto payload = [&](const QString& text) {
        return f.core->feature<ClipboardFeature>().coordinator().dragPayload(
            {QUuid::createUuid(), ClipboardItem::Kind::text, text, std::nullopt, 1.0, std::nullopt, std::nullopt});
    };
    const auto link = payload(QStringLiteral("https://example.com/a?b=1"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->kind, ClipDragPayload::Kind::link);
    EXPECT_EQ(link->url, QUrl(QStringLiteral("https://example.com/a?b=1")));
    EXPECT_EQ(payload(QStringLiteral("two words"))->kind, ClipDragPayload::Kind::text);
}

// --- end clipboard history ---

// --- Snippets: the core loads the library, listens for keywords and delivers the text ---

TEST(AppCoreSnippetsTest, ATypedKeywordReachesTheActiveWindowThroughTheCore)
{
    MemoryKeywordKeySource keys;
    MemoryKeySynthesizer synthesizer;
    CoreFixture f([&](AppCoreEnvironment& environment) {
        environment.keywordKeys = &keys;
        environment.keySynthesizer = &synthesizer;
        environment.defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
    });
    const QString file = f.home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/sig.md"),
                                          "---\nname: \"Signature\"\nkeyword: \";sig\"\n---\nBest regards");
    f.windows.mapped = {42};
    f.windows.active = DesktopWindow{42, 4242, QStringLiteral("Editor")};
    f.core->start();
    ASSERT_TRUE(testing::waitUntil([&] { return keys.isListening(); })) << "the library did not reach the listener";
    EXPECT_EQ(f.core->appIndex.entries(AppIndex::List::snippets).size(), 1u);
    EXPECT_EQ(f.core->hotKeyDisplayName(HotKeyAction::snippet(QFileInfo(file).absoluteFilePath())), QStringLiteral("Signature"));

    for (const QChar c : QStringLiteral(";sig")) {
        KeywordKeyEvent event;
        event.characters = QString(c);
        keys.emitEvent(event);
    }
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(std::chrono::milliseconds(10));
        return !f.core->busyReason() && !synthesizer.events.empty() && synthesizer.events.back().startsWith(QStringLiteral("type:"))
               && synthesizer.events.back().endsWith(QStringLiteral("ards"));
    }));
    EXPECT_EQ(synthesizer.events, (std::vector<QString>{"release", "backspace", "backspace", "backspace", "backspace", "type:Best",
                                                        "type: reg", "type:ards"}));

    // The snippets screen and the editor run through the launcher's commands.
    f.core->feature<LauncherFeature>().coordinator().runCommand(CommandID::searchSnippets);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::snippets);
    f.core->feature<LauncherFeature>().coordinator().runCommand(CommandID::createSnippet);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::snippetEditor);
    ASSERT_TRUE(f.core->feature<SnippetsFeature>().coordinator().editor.value());

    // Switched off: nothing is observed any more.
    f.core->settings.snippetsEnabled.set(false);
    EXPECT_FALSE(keys.isListening());
    EXPECT_TRUE(f.core->appIndex.entries(AppIndex::List::snippets).empty());
}

// The clipboard placeholder reads what is on the clipboard; a keyword typed into the note
// editor expands right there, and a field of the program that takes no snippets gets none.
TEST(AppCoreSnippetsTest, TheClipboardAndTheProgramsOwnEditorsReachSnippets)
{
    MemoryKeywordKeySource keys;
    MemoryKeySynthesizer synthesizer;
    MemoryPasteboard board;
    CoreFixture f([&](AppCoreEnvironment& environment) {
        environment.keywordKeys = &keys;
        environment.keySynthesizer = &synthesizer;
        environment.pasteboard = &board;
        environment.defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
    });
    f.home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/clip.md"),
                     "---\nname: \"Clip\"\nkeyword: \";cl\"\n---\n[{clipboard}]");
    board.copyText(QStringLiteral("from elsewhere"));
    f.windows.mapped = {42};
    f.windows.active = DesktopWindow{42, 4242, QStringLiteral("Editor")};
    f.core->start();
    ASSERT_TRUE(testing::waitUntil([&] { return keys.isListening(); }));
    const auto typeKeyword = [&] {
        for (const QChar c : QStringLiteral(";cl")) {
            KeywordKeyEvent event;
            event.characters = QString(c);
            keys.emitEvent(event);
        }
    };
    typeKeyword();
    const auto typed = [&] {
        QString text;
        for (const QString& e : synthesizer.events)
            if (e.startsWith(QStringLiteral("type:")))
                text += e.mid(5);
        return text;
    };
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(std::chrono::milliseconds(10));
        return typed() == QStringLiteral("[from elsewhere]");
    })) << typed().toStdString();

    QWidget window;
    auto* note = new NoteTextView(&window);
    auto* field = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    note->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == &window && window.focusWidget() == note; }));
    note->setPlainText(QStringLiteral("Hi ;cl"));
    note->moveCursor(QTextCursor::End);
    const auto target = f.core->services().currentInjectionTarget();
    ASSERT_TRUE(target && target->kind == InjectionTarget::Kind::ownEditor);
    typeKeyword();
    ASSERT_TRUE(testing::waitUntil([&] {
        f.scheduler.advance(std::chrono::milliseconds(10));
        return note->toPlainText() == QStringLiteral("Hi [from elsewhere]");
    })) << note->toPlainText().toStdString();

    field->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return window.focusWidget() == field; }));
    EXPECT_FALSE(f.core->services().currentInjectionTarget());
}

TEST(AppCoreSnippetsTest, WithoutKeyObservationSnippetsSayWhyKeywordsCannotExpand)
{
    CoreFixture f([](AppCoreEnvironment& environment) {
        environment.defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
    });
    f.core->start();
    ASSERT_FALSE(f.events.isEmpty());
    EXPECT_TRUE(f.events.first().startsWith(QStringLiteral("message Snippet keywords need an X11 session"))) << f.events.first().toStdString();
    EXPECT_EQ(*f.core->snippetKeywords.status, SnippetKeywordListenerStatus::needsAccessibility);
}

// The calculator history of the two processes: each keeps a store over the one file, a change
// in either reaches the other through the mirror, and the reload it causes is not sent back.
TEST(CalculatorHistoryMirror, TwoProcessesStoresFollowEachOtherWithoutEcho)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults mainDefaults, settingsDefaults;
    const QString file = calc::CalculatorHistoryStore::defaultFilePath(home.paths().applicationSupport());
    calc::CalculatorHistoryStore mainHistory(file, clock), settingsHistory(file, clock);
    std::vector<SharedChange> fromMain, fromSettings;
    SharedStateMirror mainMirror(ProcessRole::main, mainDefaults, scheduler, [] {},
                                 [&](const SharedChange& c) { fromMain.push_back(c); },
                                 {{SharedDomain::calculatorHistory, calculatorHistoryDomain(mainHistory)}});
    SharedStateMirror settingsMirror(ProcessRole::settings, settingsDefaults, scheduler, [] {},
                                     [&](const SharedChange& c) { fromSettings.push_back(c); },
                                     {{SharedDomain::calculatorHistory, calculatorHistoryDomain(settingsHistory)}});
    mainMirror.start();
    settingsMirror.start();

    mainHistory.record(QStringLiteral("2+2"), QStringLiteral("4"));
    scheduler.runDue();
    ASSERT_EQ(fromMain.size(), 1u);
    settingsMirror.receive(fromMain.back());
    scheduler.runDue();
    ASSERT_EQ(settingsHistory.entries().value().size(), 1u);
    EXPECT_EQ(settingsHistory.entries().value().front().result, QStringLiteral("4"));
    EXPECT_TRUE(fromSettings.empty()); // the reload is not announced back

    // Told again of a file that did not change: nothing changes and nothing is sent.
    const std::int64_t revision = settingsHistory.revision().value();
    settingsMirror.receive(SharedChange{SharedDomain::calculatorHistory});
    scheduler.runDue();
    EXPECT_EQ(settingsHistory.revision().value(), revision);
    EXPECT_TRUE(fromSettings.empty());

    // A change made in the settings process reaches the main one the same way.
    settingsHistory.replaceAll({});
    scheduler.runDue();
    ASSERT_EQ(fromSettings.size(), 1u);
    mainMirror.receive(fromSettings.back());
    scheduler.runDue();
    EXPECT_TRUE(mainHistory.entries().value().empty());
    EXPECT_EQ(fromMain.size(), 1u);
}

// Launch at login switched in either process: the autostart entry is the one both read, the
// other process's setting follows it without touching the entry again, and nothing is echoed.
TEST(LaunchAtLoginMirror, EachProcessFollowsTheOthersSwitch)
{
    testing::ManualClock clock;
    testing::ManualScheduler scheduler(clock);
    MemoryUserDefaults mainDefaults, settingsDefaults;
    MemoryLoginItem autostart; // one entry on disk, seen by both processes
    AppSettings mainSettings(mainDefaults, QStringLiteral("com.lornquist.kestrova"), autostart);
    AppSettings settingsSettings(settingsDefaults, QStringLiteral("com.lornquist.kestrova"), autostart);
    std::vector<SharedChange> fromMain, fromSettings;
    SharedStateMirror mainMirror(ProcessRole::main, mainDefaults, scheduler, [] {},
                                 [&](const SharedChange& c) { fromMain.push_back(c); },
                                 {{SharedDomain::launchAtLogin, launchAtLoginDomain(mainSettings, autostart)}});
    SharedStateMirror settingsMirror(ProcessRole::settings, settingsDefaults, scheduler, [] {},
                                     [&](const SharedChange& c) { fromSettings.push_back(c); },
                                     {{SharedDomain::launchAtLogin, launchAtLoginDomain(settingsSettings, autostart)}});
    mainMirror.start();
    settingsMirror.start();

    settingsSettings.launchAtLogin.set(true);
    scheduler.runDue();
    ASSERT_TRUE(autostart.isEnabled());
    ASSERT_EQ(fromSettings.size(), 1u);
    EXPECT_EQ(fromSettings.back(), SharedChange{SharedDomain::launchAtLogin});
    const int requests = autostart.changeRequests();
    mainMirror.receive(fromSettings.back());
    scheduler.runDue();
    EXPECT_TRUE(mainSettings.launchAtLogin.value());
    EXPECT_EQ(autostart.changeRequests(), requests);
    EXPECT_TRUE(fromMain.empty());

    mainSettings.launchAtLogin.set(false);
    scheduler.runDue();
    ASSERT_EQ(fromMain.size(), 1u);
    settingsMirror.receive(fromMain.back());
    scheduler.runDue();
    EXPECT_FALSE(settingsSettings.launchAtLogin.value());
    EXPECT_EQ(fromSettings.size(), 1u);
}

} // namespace
} // namespace kv

// --- AI chat ---
namespace kv {
namespace {

// The AI switch: Quick AI and AI Chat are listed only while AI is on; switching it off stops the
// chats and closes the chat database, switching it on lists the stored chats again.
TEST(AppCoreAIChat, TheAISwitchListsTheCommandsAndOpensOrClosesTheChats)
{
    CoreFixture f;
    f.core->start();
    const std::set<CommandID> ai{CommandID::quickAI, CommandID::aiChat};
    const auto hidden = [&] {
        std::set<CommandID> out;
        for (CommandID c : ai)
            if (f.core->appIndex.hiddenCommands().contains(c))
                out.insert(c);
        return out;
    };
    EXPECT_EQ(hidden(), ai); // off by default
    EXPECT_FALSE(f.core->chatHistory.isOpen());

    f.core->settings.aiEnabled.set(true);
    f.scheduler.runDue();
    testing::waitUntil([&] { return f.core->chatHistory.isOpen(); });
    EXPECT_TRUE(hidden().empty());
    EXPECT_TRUE(f.core->chatHistory.isOpen()); // the list of stored chats was read

    f.core->settings.aiEnabled.set(false);
    f.scheduler.runDue();
    EXPECT_EQ(hidden(), ai);
    EXPECT_FALSE(f.core->chatHistory.isOpen());
}

} // namespace
} // namespace kv
// --- end AI chat ---

// --- AI chat ---
namespace kv {
namespace {

// A preset edited in the settings process reaches the empty chat started from it, once the
// mirror has the core read the file again.
TEST(AppCoreAIChat, APresetEditedInTheOtherProcessReachesTheEmptyChat)
{
    CoreFixture f;
    f.core->start();
    ChatPreset preset{QUuid::createUuid(), QStringLiteral("Writer"), std::nullopt, QStringLiteral("Write."), std::nullopt, {},
                      QDateTime::currentDateTimeUtc()};
    ASSERT_TRUE(f.core->chatPresets.add(preset));
    ASSERT_TRUE(f.core->aiChats.quickAI().applyPreset(preset));

    ChatPresetStore settingsProcess(f.core->chatPresets.filePath());
    settingsProcess.reload();
    preset.instructions = QStringLiteral("Write in verse.");
    ASSERT_TRUE(settingsProcess.update(preset));
    AppCoreSettingsHost host(*f.core);
    host.sharedDomains().at(SharedDomain::chatPresets).reload();
    EXPECT_EQ(f.core->aiChats.quickAI().session().preset->instructions, QStringLiteral("Write in verse."));

    // The user's own choice in the empty chat outlives an edit of another preset.
    ChatToolScope narrowed;
    narrowed.excluded = {QStringLiteral("files")};
    f.core->aiChats.quickAI().setToolScope(narrowed);
    ChatPreset other{QUuid::createUuid(), QStringLiteral("Coder"), std::nullopt, QStringLiteral("Code."), std::nullopt, {},
                     QDateTime::currentDateTimeUtc()};
    ASSERT_TRUE(settingsProcess.add(other));
    host.sharedDomains().at(SharedDomain::chatPresets).reload();
    EXPECT_EQ(f.core->aiChats.quickAI().toolScope(), narrowed);

    ASSERT_TRUE(settingsProcess.remove(preset.id));
    host.sharedDomains().at(SharedDomain::chatPresets).reload();
    EXPECT_FALSE(f.core->aiChats.quickAI().session().preset);
}

// --- Onboarding ---
TEST(AppCore, OnboardingShowsOneWindowAndItsCloseWritesTheMarkerAndOpensTheLauncher)
{
    CoreFixture f([](AppCoreEnvironment& e) { e.startOnboarding = {}; });
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    OnboardingCoordinator& onboarding = f.core->feature<OnboardingFeature>().coordinator();
    onboarding.start();
    ASSERT_TRUE(onboarding.isWindowOpen());
    // Asked again (from the settings, or a second start of the program): the same window.
    const int before = int(f.core->activationPolicy.openWindowCount());
    onboarding.start();
    f.core->reopen();
    EXPECT_EQ(int(f.core->activationPolicy.openWindowCount()), before);
    EXPECT_FALSE(f.launcherShown());

    f.core->activationPolicy.closeWindows();
    EXPECT_FALSE(onboarding.isWindowOpen());
    const QFileInfo marker(f.home.paths().applicationSupport() + QStringLiteral("/onboarded"));
    EXPECT_TRUE(marker.exists());
    EXPECT_EQ(marker.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions())
        << "private, as the program's other files";
    EXPECT_TRUE(f.launcherShown());
    EXPECT_FALSE(f.core->hotKeys.manager.recording().has_value()) << "the launcher's recording ends with the window";
}

// Where the desktop draws translucent windows but places them itself (a Wayland compositor), the
// first-run window is its rounded translucent card and shows at once: the intro could not land on
// the mark of a window whose place the program does not know. With an X11 compositor it plays.
TEST(AppCore, TheFirstRunWindowIsTranslucentWhereverTheDesktopDrawsItAndPlaysTheIntroOnlyWhereItIsPlaced)
{
    struct Restore {
        ~Restore() { kit::setTranslucentWindowsAvailable(false); }
    } restore;
    kit::setTranslucentWindowsAvailable(true);
    for (const bool x11Compositor : {false, true}) {
        SCOPED_TRACE(x11Compositor ? "an X11 compositor" : "a Wayland compositor");
        MemoryFloatingWindowState floating;
        floating.compositor = true;
        CoreFixture f([&](AppCoreEnvironment& e) {
            e.startOnboarding = {};
            if (x11Compositor)
                e.floating = &floating;
        });
        f.core->start();
        f.core->settings.animationsEnabled.set(true);
        OnboardingCoordinator& onboarding = f.core->feature<OnboardingFeature>().coordinator();
        onboarding.start();
        QWidget* window = onboarding.shownWindow();
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground)) << "the window is filled square";
        EXPECT_EQ(onboarding.isIntroPlaying(), x11Compositor);
        if (!x11Compositor) {
            EXPECT_TRUE(onboarding.isWindowOpen());
            EXPECT_EQ(window->windowOpacity(), 1.0) << "the window waits for an intro that does not play";
        }
    }
}

// The desktop's wish for less motion comes from the portal after the first start's first frame,
// when the intro may already play: it stops there, and the window shows without its reveal.
TEST(AppCore, AWishForLessMotionThatArrivesDuringTheIntroEndsItAtOnce)
{
    struct Restore {
        ~Restore() { kit::setTranslucentWindowsAvailable(false); }
    } restore;
    kit::setTranslucentWindowsAvailable(true);
    MemoryFloatingWindowState floating;
    floating.compositor = true;
    FixedReduceMotion motion(false);
    CoreFixture f([&](AppCoreEnvironment& e) {
        e.startOnboarding = {};
        e.floating = &floating;
        e.reduceMotion = &motion;
    });
    f.core->start();
    f.core->settings.animationsEnabled.set(true);
    OnboardingCoordinator& onboarding = f.core->feature<OnboardingFeature>().coordinator();
    onboarding.start();
    ASSERT_TRUE(onboarding.isIntroPlaying());
    motion.reduces = true;
    ASSERT_TRUE(testing::waitUntil([&] { return !onboarding.isIntroPlaying(); }));
    EXPECT_FALSE(onboarding.showsIntroPanel()) << "the intro ran on into its reveal";
    QWidget* window = onboarding.shownWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->windowOpacity(), 1.0);
}

// A second start while an AI chat and the first-run window are both open brings the chat forward,
// as it is asked first; with the chat closed the first-run window comes forward.
TEST(AppCore, ReopeningBringsAnOpenAIChatForwardBeforeTheFirstRunWindow)
{
    CoreFixture f([](AppCoreEnvironment& e) { e.startOnboarding = {}; });
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    OnboardingCoordinator& onboarding = f.core->feature<OnboardingFeature>().coordinator();
    onboarding.start();
    ASSERT_TRUE(onboarding.isWindowOpen());
    f.core->settings.aiEnabled.set(true);
    AIChatFeature& chat = f.core->feature<AIChatFeature>();
    chat.showAIChatWindow(false);
    ASSERT_TRUE(chat.aiChatWindow() && chat.aiChatWindow()->window());
    QWidget* chatWindow = chat.aiChatWindow()->window();
    QWidget* firstRun = onboarding.shownWindow();
    ASSERT_TRUE(firstRun);

    onboarding.bringToFront();
    ASSERT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == firstRun; }));
    f.core->reopen();
    EXPECT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == chatWindow; }))
        << "the AI chat did not come forward";

    chatWindow->close();
    ASSERT_TRUE(testing::waitUntil([&] { return !chatWindow->isVisible(); }));
    f.core->reopen();
    EXPECT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == firstRun; }))
        << "the first-run window did not come forward";
    EXPECT_FALSE(f.launcherShown());
}

// A second start while the support window is open brings it forward instead of opening the
// launcher over it.
TEST(AppCore, ReopeningBringsAnOpenSupportWindowForward)
{
    CoreFixture f;
    f.core->start();
    SupportCoordinator& support = f.core->feature<SupportFeature>().coordinator();
    support.show();
    QWidget* window = support.window().window();
    ASSERT_TRUE(window);

    f.core->reopen();
    EXPECT_FALSE(f.launcherShown());
    EXPECT_TRUE(testing::waitUntil([&] { return QApplication::activeWindow() == window; }))
        << "the support window did not come forward";

    support.window().close();
    f.core->reopen();
    EXPECT_TRUE(f.launcherShown());
}

TEST(AppCore, OnboardingClosedWithoutAShortcutBindsCtrlSpaceAndSaysWhereToChangeIt)
{
    // The sentence names what the session lacks, read from the environment: none here, even
    // when the tests run from a desktop's terminal.
    testing::ScopedEnvironment noDisplay("DISPLAY", nullptr), noWayland("WAYLAND_DISPLAY", nullptr),
        noSessionType("XDG_SESSION_TYPE", nullptr);
    CoreFixture f([](AppCoreEnvironment& e) { e.startOnboarding = {}; });
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    f.core->hotKeys.manager.setBinding(std::nullopt, HotKeyAction::togglePalette());
    f.core->feature<OnboardingFeature>().coordinator().start();
    f.events.clear();
    f.core->activationPolicy.closeWindows();
    EXPECT_EQ(f.core->hotKeys.manager.binding(HotKeyAction::togglePalette()), HotKeyBinding::combo(KeyShortcut{49, 0x0100}));
    ASSERT_FALSE(f.events.isEmpty());
    // This fixture's desktop grabs no keys, so the sentence says why the shortcut cannot fire.
    EXPECT_EQ(f.events.last(), QStringLiteral("message Ctrl+Space can't open Kestrova: Global shortcuts need an X11 desktop "
                                              "session. Change it in Settings → General."))
        << f.events.join(u'|').toStdString();
    EXPECT_TRUE(f.launcherShown());
}

// The first-run window, opened and walked to its last page with Return: Next, then Next or
// Skip, then Skip past the import. None when the window or its view did not show.
OnboardingView* onboardingAtLastPage(CoreFixture& f)
{
    OnboardingCoordinator& onboarding = f.core->feature<OnboardingFeature>().coordinator();
    onboarding.start();
    if (!onboarding.isWindowOpen())
        return nullptr;
    OnboardingView* view = nullptr;
    for (QWidget* widget : onboarding.shownWindow()->findChildren<QWidget*>())
        if (auto* found = dynamic_cast<OnboardingView*>(widget))
            view = found;
    for (int i = 0; view && i < 3; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
    }
    return view;
}

// Where the desktop binds the command instead (GNOME on Wayland), the notice at the end of the
// first-run window says that the shortcut the window added there opens Kestrova, and where it
// is; without it, the reason names the command to bind in its own sentence.
TEST(AppCore, OnboardingEndedWhereTheDesktopBindsTheCommandSaysWhatOpensKestrova)
{
    DesktopShortcutGuidance guidance = desktopShortcutGuidance(ShortcutDesktop::gnome, QStringLiteral("kestrova"));
    guidance.addableBinding = QStringLiteral("<Control>space");
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "added to the desktop" : "not added");
        std::optional<DesktopShortcutGuidance> added;
        CoreFixture f([&](AppCoreEnvironment& e) {
            e.startOnboarding = {};
            e.hotKeyBackends.registrar = std::make_unique<MemoryHotKeyRegistrar>(guidance.reason());
            e.hotKeyBackends.desktopGuidance = [guidance] { return std::optional<DesktopShortcutGuidance>(guidance); };
            e.hotKeyBackends.addToDesktop = [&added](const DesktopShortcutGuidance& asked) -> std::expected<void, QString> {
                added = asked;
                return {};
            };
        });
        f.core->start();
        f.core->settings.animationsEnabled.set(false);
        OnboardingView* view = onboardingAtLastPage(f);
        ASSERT_TRUE(view);
        const auto button = [&](const QString& text) -> QAbstractButton* {
            for (QAbstractButton* found : view->findChildren<QAbstractButton*>())
                if (found->isVisibleTo(view) && found->text() == text)
                    return found;
            return nullptr;
        };
        ASSERT_TRUE(testing::waitUntil([&] { return button(QStringLiteral("Add Shortcut")) != nullptr; })) << "the card offers no Add Shortcut";
        if (add) {
            button(QStringLiteral("Add Shortcut"))->click();
            ASSERT_TRUE(testing::waitUntil([&] { return added.has_value() && !button(QStringLiteral("Add Shortcut")) && !button(QStringLiteral("Adding…")); }));
        }
        f.events.clear();
        f.core->activationPolicy.closeWindows();
        ASSERT_FALSE(f.events.isEmpty());
        const QString expected =
            add ? QStringLiteral("message Ctrl+Space opens Kestrova. It's in Settings → Keyboard → View and Customise Shortcuts → "
                                 "Custom Shortcuts, where you can change it.")
                : QStringLiteral("message Ctrl+Space can't open Kestrova: In a Wayland session Kestrova can't register a "
                                 "global shortcut itself. Open Settings → Keyboard → View and Customise Shortcuts → Custom "
                                 "Shortcuts, add a shortcut with the command “kestrova toggle” and press the keys you want.");
        EXPECT_EQ(f.events.last(), expected) << f.events.join(u'|').toStdString();
        EXPECT_TRUE(f.launcherShown());
    }
}

// The first-run window's launch-at-login switch, refused by the desktop, goes back and says why.
TEST(AppCore, OnboardingSaysWhyLaunchAtLoginDidNotChange)
{
    CoreFixture f([](AppCoreEnvironment& e) { e.startOnboarding = {}; });
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    OnboardingView* view = onboardingAtLastPage(f);
    ASSERT_TRUE(view);
    SettingsSwitch* login = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        const auto switches = view->findChildren<SettingsSwitch*>();
        login = switches.isEmpty() ? nullptr : switches.front();
        return login && login->isVisibleTo(view);
    }));
    ASSERT_FALSE(login->isChecked());
    f.login.setRefuse(true);
    f.events.clear();
    login->click();
    EXPECT_FALSE(login->isChecked());
    EXPECT_FALSE(f.core->settings.launchAtLogin.value());
    EXPECT_TRUE(f.events.contains(QStringLiteral("message Couldn’t change launch at login: The login item could not be changed.")))
        << f.events.join(u'|').toStdString();
    f.login.setRefuse(false);
    login->click();
    EXPECT_TRUE(login->isChecked());
    EXPECT_TRUE(f.login.isEnabled());
    EXPECT_TRUE(f.core->settings.launchAtLogin.value());
    f.core->feature<OnboardingFeature>().coordinator().shownWindow()->close();
}
// --- end onboarding ---

} // namespace
} // namespace kv
// --- end AI chat ---

// --- Window layouts ---
namespace kv {
namespace {

// A window command that a link asks for arranges the window that was in front when the link
// came, even though the link's question is in front by the time it runs; every other command
// arranges the window in front, also after links that named no window command.
TEST(AppCore, OnlyAWindowLinkArrangesTheWindowThatWasInFrontWhenItCame)
{
    using namespace std::chrono_literals;
    MemoryWindowFrames frames;
    CoreFixture f([&](AppCoreEnvironment& e) { e.windowFrames = &frames; });
    frames.screens = {{7, {0, 0, 1000, 800}, {0, 0, 1000, 800}}};
    const QRect first(100, 100, 300, 200);
    constexpr quintptr browser = 42, chat = 77;
    MemoryWindowFrames::Window other;
    other.frame = first;
    other.pid = 5;
    frames.windows[browser] = other;
    MemoryWindowFrames::Window own = other;
    own.pid = std::int64_t(::getpid());
    frames.windows[chat] = own;
    f.windows.mapped = {browser, chat};
    f.core->settings.windowManagementEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());
    f.core->drainPendingURLs();
    const QRect leftHalf(0, 0, 500, 800);

    // A link that opens one of the program's own windows, then a shortcut there: that window moves.
    f.windows.active = DesktopWindow{browser, 5, {}};
    f.core->route(QUrl(QStringLiteral("kestrova://chat/") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    f.windows.active = DesktopWindow{chat, own.pid, {}};
    startedWindowCommands(*f.core)->runCommand(WindowCommand::ID::leftHalf);
    EXPECT_EQ(frames.windows[chat].frame, leftHalf);
    EXPECT_EQ(frames.windows[browser].frame, first) << "a link that named no window command moved the window behind it";

    // A window command's link, run once its question is answered: the window it came over moves.
    frames.windows[chat].frame = first;
    f.windows.active = DesktopWindow{browser, 5, {}};
    f.core->route(QUrl(QStringLiteral("kestrova://window-command/left-half")));
    ASSERT_TRUE(f.pendingDialog) << f.events.join(QStringLiteral("; ")).toStdString();
    f.windows.active = DesktopWindow{chat, own.pid, {}};
    std::exchange(f.pendingDialog, {})(1);
    EXPECT_EQ(frames.windows[browser].frame, leftHalf);
    EXPECT_EQ(frames.windows[chat].frame, first);
}

// A window command or a layout that leaves a window where it was says why, by the window's
// application, as far as the window manager lets it be known; it used to say nothing.
TEST(AppCore, AWindowCommandOrLayoutThatMovesNothingSaysWhy)
{
    using namespace std::chrono_literals;
    MemoryWindowFrames frames;
    CoreFixture f([&](AppCoreEnvironment& e) { e.windowFrames = &frames; });
    const QUuid display = QUuid::createUuid();
    frames.screens = {{7, {0, 0, 1000, 800}, {0, 0, 1000, 800}}};
    frames.displayList = {{7, "DP-1", display}};
    constexpr quintptr notesWindow = 42;
    MemoryWindowFrames::Window notes;
    notes.frame = QRect(10, 10, 300, 200);
    notes.pid = 5;
    notes.instanceName = "quokka";
    notes.className = "Quokka";
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/true\nStartupWMClass=Quokka\n");
    f.core->settings.windowManagementEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());
    WindowLayoutEntry entry;
    entry.bundleID = QStringLiteral("org.example.Quokka");
    entry.display = {display.toString(QUuid::WithoutBraces), QStringLiteral("Dell")};
    entry.widthFraction = 0.5;
    entry.anchor = WindowLayoutAnchor::left;
    WindowLayout layout;
    layout.name = QStringLiteral("Writing");
    layout.entries = {entry};
    ASSERT_TRUE(f.core->windowLayouts.add(layout));

    struct Case {
        const char* what;
        std::function<void(MemoryWindowFrames::Window&)> arrange;
        QString told;
    };
    const Case cases[] = {
        {"not movable", [](MemoryWindowFrames::Window& w) { w.movable = false; },
         QStringLiteral("The window manager doesn’t let Quokka Notes’s window move.")},
        {"kept maximised", [](MemoryWindowFrames::Window& w) { w.maximized = true; },
         QStringLiteral("Couldn’t move Quokka Notes’s window: the window manager kept it where it was.")},
    };
    frames.clearsMaximized = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frames.windows[notesWindow] = notes;
        c.arrange(frames.windows[notesWindow]);
        f.windows.active = DesktopWindow{notesWindow, 5, QStringLiteral("Quokka")};
        f.events.clear();
        startedWindowCommands(*f.core)->runCommand(WindowCommand::ID::leftHalf);
        EXPECT_EQ(frames.windows[notesWindow].frame, notes.frame);
        EXPECT_EQ(f.events, QStringList{QStringLiteral("message ") + c.told});
        if (f.pendingDialog)
            std::exchange(f.pendingDialog, {})(0);

        // A layout that moved nothing says it in its dialog, which carries the same sentence.
        f.events.clear();
        startedWindowLayouts(*f.core)->apply(layout.id);
        f.scheduler.advance(11s);
        EXPECT_EQ(f.events, QStringList{QStringLiteral("dialog Couldn't Run \u201CWriting\u201D")});
        ASSERT_FALSE(f.dialogs.empty());
        EXPECT_TRUE(f.dialogs.back().message.value_or(QString()).contains(c.told)) << f.dialogs.back().message.value_or(QString()).toStdString();
        if (f.pendingDialog)
            std::exchange(f.pendingDialog, {})(0);
    }
    // Many windows left in place: a few named, the rest counted.
    WindowLayoutRunReport many;
    for (int i = 0; i < 5; ++i)
        many.unmoved << QStringLiteral("Couldn’t move App %1’s window.").arg(i);
    EXPECT_EQ(AppWindowLayouts::problemSummary(many),
              QStringLiteral("Couldn’t move App 0’s window. \u00B7 Couldn’t move App 1’s window. \u00B7 Couldn’t move App 2’s window. "
                             "\u00B7 2 more windows couldn't be moved"));
}

// Saved layouts in the program: rows while the two settings allow, a run from a row that moves
// the window and says what it could not do (a message when something moved, a dialog when
// nothing did), and deleting or replacing that forgets what pointed at a layout.
TEST(AppCore, WindowLayoutsRunFromTheirRowsReportProblemsAndAreForgotten)
{
    using namespace std::chrono_literals;
    MemoryWindowFrames frames;
    CoreFixture f([&](AppCoreEnvironment& e) { e.windowFrames = &frames; });
    const QUuid display = QUuid::createUuid();
    frames.screens = {{7, {0, 0, 1000, 800}, {0, 0, 1000, 800}}};
    frames.displayList = {{7, "DP-1", display}};
    MemoryWindowFrames::Window notes;
    notes.frame = QRect(10, 10, 300, 200);
    notes.pid = 5;
    notes.instanceName = "quokka";
    notes.className = "Quokka";
    frames.windows[42] = notes;
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/true\nStartupWMClass=Quokka\n");
    f.core->settings.windowManagementEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());

    const auto entry = [&](const char* bundle, const QString& uuid) {
        WindowLayoutEntry e;
        e.bundleID = QString::fromLatin1(bundle);
        e.display = {uuid, QStringLiteral("Dell")};
        e.widthFraction = 0.5;
        e.anchor = WindowLayoutAnchor::left;
        return e;
    };
    const QString here = display.toString(QUuid::WithoutBraces);
    WindowLayout partly;
    partly.name = QStringLiteral("Writing");
    partly.entries = {entry("org.example.Quokka", here), entry("org.example.Quokka", QStringLiteral("gone"))};
    WindowLayout broken;
    broken.name = QStringLiteral("Broken");
    broken.entries = {entry("org.example.Missing", here)};
    ASSERT_TRUE(f.core->windowLayouts.add(partly));
    ASSERT_TRUE(f.core->windowLayouts.add(broken));
    const QString partlyRow = AppEntry::windowLayoutEntry(partly.id, partly.name, std::nullopt).id;
    const auto rows = [&] { return f.core->appIndex.entries(AppIndex::List::windowLayouts).size(); };
    EXPECT_EQ(rows(), 2u);
    EXPECT_EQ(f.core->hotKeyDisplayName(HotKeyAction::windowLayout(partly.id)), QStringLiteral("Writing"));

    // Moved one window, skipped the entry on a missing display: a message that starts with the name.
    f.events.clear();
    startedWindowLayouts(*f.core)->apply(partlyRow.section(u':', 1));
    EXPECT_EQ(frames.windows[42].frame, QRect(0, 0, 500, 800));
    EXPECT_EQ(f.events, QStringList{QStringLiteral("message Writing \u2014 1 displays not connected")});

    // Nothing moved: after the ten-second wait, a dialog with the reasons in their order.
    f.events.clear();
    startedWindowLayouts(*f.core)->apply(broken.id);
    f.scheduler.advance(11s);
    EXPECT_EQ(f.events, QStringList{QStringLiteral("dialog Couldn't Run \u201CBroken\u201D")});
    if (f.pendingDialog)
        f.pendingDialog(0);

    // Off, a run does nothing and the rows and the two commands go.
    f.core->settings.windowManagementEnabled.set(false);
    EXPECT_EQ(rows(), 0u);
    EXPECT_TRUE(f.core->appIndex.hiddenCommands().contains(CommandID::captureWindowLayout));
    frames.windows[42].frame = QRect(10, 10, 300, 200);
    startedWindowLayouts(*f.core)->apply(partly.id);
    EXPECT_EQ(frames.windows[42].frame, QRect(10, 10, 300, 200));
    f.core->settings.windowManagementEnabled.set(true);
    f.core->settings.windowLayoutsShowInLauncher.set(false);
    EXPECT_EQ(rows(), 0u);
    f.core->settings.windowLayoutsShowInLauncher.set(true);

    // Deleting forgets its shortcut, favourite slot, alias and ranking; replacing forgets the rest.
    const HotKeyAction action = HotKeyAction::windowLayout(partly.id);
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{40, modflags::kCarbonCommand | modflags::kCarbonOption}), action);
    f.core->favorites.toggle(partlyRow);
    f.core->aliases.setAlias(QStringLiteral("wr"), partlyRow);
    startedWindowLayouts(*f.core)->deleteLayout(partly.id);
    EXPECT_EQ(f.core->windowLayouts.layouts().size(), 1u);
    EXPECT_FALSE(f.core->hotKeys.manager.binding(action));
    EXPECT_FALSE(f.core->favorites.keys().contains(partlyRow));
    EXPECT_FALSE(f.core->aliases.alias(partlyRow));
    WindowLayout fresh;
    fresh.name = QStringLiteral("  Fresh  ");
    fresh.entries = {entry("org.example.Quokka", here)};
    WindowLayout empty;
    empty.name = QStringLiteral("Empty");
    EXPECT_EQ(startedWindowLayouts(*f.core)->replaceLayouts({fresh, empty}), 1);
    ASSERT_EQ(f.core->windowLayouts.layouts().size(), 1u);
    EXPECT_EQ(f.core->windowLayouts.layouts()[0].name, QStringLiteral("Fresh"));
}

TEST(AppCore, WindowLayoutTexts)
{
    WindowLayoutRunReport report;
    EXPECT_EQ(AppWindowLayouts::problemSummary(report), std::nullopt);
    report.skipped = {{QUuid::createUuid(), WindowLayoutPlan::Skip::displayDisconnected, "A"},
                      {QUuid::createUuid(), WindowLayoutPlan::Skip::displayDisconnected, "B"},
                      {QUuid::createUuid(), WindowLayoutPlan::Skip::displayDisconnected, "C"}};
    report.notOpened = {"mail"};
    EXPECT_EQ(AppWindowLayouts::problemSummary(report), QStringLiteral("3 displays not connected \u00B7 1 apps didn't open"));
    {
        // A translation gives the counts of apps their plural forms.
        class Catalogue final : public QTranslator {
        public:
            bool isEmpty() const override { return false; }
            QString translate(const char* context, const char* source, const char*, int n) const override
            {
                if (qstrcmp(context, "WindowLayoutCoordinator") != 0)
                    return {};
                if (qstrcmp(source, "%n apps didn't open") == 0)
                    return n == 1 ? QStringLiteral("Eine App öffnete nicht") : QStringLiteral("%n Apps öffneten nicht");
                if (qstrcmp(source, "%n apps couldn't open") == 0)
                    return n == 1 ? QStringLiteral("Eine App ließ sich nicht öffnen") : QStringLiteral("%n Apps ließen sich nicht öffnen");
                return {};
            }
        } catalogue;
        WindowLayoutRunReport apps;
        apps.notOpened = {"mail"};
        apps.failed = {"notes", "maps"};
        QCoreApplication::installTranslator(&catalogue);
        const std::optional<QString> one = AppWindowLayouts::problemSummary(apps);
        apps.notOpened = {"mail", "music", "books"};
        apps.failed = {"notes"};
        const std::optional<QString> many = AppWindowLayouts::problemSummary(apps);
        QCoreApplication::removeTranslator(&catalogue);
        EXPECT_EQ(one, QStringLiteral("Eine App öffnete nicht \u00B7 2 Apps ließen sich nicht öffnen"));
        EXPECT_EQ(many, QStringLiteral("3 Apps öffneten nicht \u00B7 Eine App ließ sich nicht öffnen"));
    }

    WindowLayout a, b;
    EXPECT_EQ(AppWindowLayouts::capturedLayoutName({}), QStringLiteral("Captured Layout"));
    a.name = QStringLiteral("Captured Layout");
    b.name = QStringLiteral("captured layout 2");
    EXPECT_EQ(AppWindowLayouts::capturedLayoutName({a, b}), QStringLiteral("Captured Layout 3"));

    // The windows a capture left out are named, quoted and a few at most.
    EXPECT_FALSE(AppWindowLayouts::leftOutMessage({}));
    EXPECT_EQ(AppWindowLayouts::leftOutMessage({QStringLiteral("Question")}),
              QStringLiteral("1 window was left out: no desktop entry names its program (\u201CQuestion\u201D)."));
    EXPECT_EQ(AppWindowLayouts::leftOutMessage({QStringLiteral("a"), QStringLiteral(""), QStringLiteral("c"), QStringLiteral("d"), QStringLiteral("e")}),
              QStringLiteral("5 windows were left out: no desktop entry names their programs (\u201Ca\u201D, \u201Cc\u201D, 2 more)."));
}

// A typed search that matches nothing ends in the fallbacks, in the user's order without the
// switched-off ones; the row's menu opens their settings.
TEST(AppCore, FallbacksFollowTheirOrderAndOpenTheirSettings)
{
    CoreFixture f;
    f.core->start();
    f.core->drainPendingURLs();
    f.core->settings.fileSearchEnabled.set(true);
    f.core->hotKeys.manager.onTogglePalette();
    const auto fallbackRows = [&] {
        QStringList names;
        const auto current = f.core->paletteAssembly().root.currentScreen();
        const auto* screen = dynamic_cast<const launcher_ui::LauncherScreen*>(current.get());
        if (!screen)
            return names;
        for (const auto& row : screen->model().rows())
            if (row.kind() == launcher_ui::LauncherScreenRow::Case::fallback)
                names << std::get<launcher_ui::FallbackItem>(row.payload).entry.name;
        return names;
    };
    f.core->palette.setQuery(QStringLiteral("zqxj wvk"));
    EXPECT_EQ(fallbackRows(), (QStringList{"Search Files", "Run Shell Command", "Define Word"}));
    f.core->fallbacks.apply({QStringLiteral("command:define")}, {QStringLiteral("command:search-files")});
    f.core->palette.setQuery(QStringLiteral("zqxj wv"));
    EXPECT_EQ(fallbackRows(), (QStringList{"Define Word", "Run Shell Command"}));
    f.core->palette.setQuery(QStringLiteral(" \t "));
    EXPECT_TRUE(fallbackRows().isEmpty());

    f.core->feature<LauncherFeature>().fallbacks().openSettings();
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Show>().empty(); }));
    EXPECT_EQ(child.all<wire_msg::Show>().front().request.tab, QStringLiteral("fallbacks"));
    EXPECT_FALSE(f.core->windowController().isPanelVisible());
}

// An export that ends while the user types in the palette tells its end once the palette is put
// away: the notice would take the keyboard from the palette, the typed keys and the Return meant
// for its row going to the notice.
TEST(AppCore, ABackupsEndWaitsForThePaletteToGoAway)
{
    CoreFixture f;
    f.core->start();
    const QString file = f.home.path() + QStringLiteral("/out.kestrova");
    AppBackup& backup = f.core->feature<BackupFeature>().backup();
    backup.chooseSavePath = [&](const QString&, std::function<void(std::optional<QString>)> answer) { answer(file); };
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    backup.exportBackup();
    ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo::exists(file); }, 60s)) << f.events.join(u'\n').toStdString();
    // The export's answer reaches the main thread right after its file is in place.
    testing::spinFor(500ms);
    EXPECT_FALSE(f.events.contains(QStringLiteral("dialog Backup Exported"))) << "the notice came up over the palette";
    EXPECT_TRUE(f.launcherShown());

    f.core->windowController().hide(false);
    EXPECT_TRUE(testing::waitUntil([&] { return f.events.contains(QStringLiteral("dialog Backup Exported")); }, 30s))
        << f.events.join(u'\n').toStdString();
}

// A notice that comes while the user types in the palette (a sync's, an update's, a failed window
// switch's behind it) waits until the palette is put away, where it took the keyboard: the letters
// typed went to it and Return dismissed it instead of running the chosen row. One that answers
// what the user just did there (Return, a shortcut, a click, their answer to a question) shows
// over the palette as before. What waited shows in order once the palette is gone, and a quit
// drops it.
TEST(AppCore, NoticesWaitWhileTheUserTypesInThePalette)
{
    CoreFixture f;
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    int dismissed = 0;
    const auto notice = [&](const QString& title) {
        f.core->services().showNotice(title, QStringLiteral("Try again later."), QStringLiteral("exclamationmark.triangle"),
                                      kit::DialogTone::danger, [&] { ++dismissed; });
    };
    const auto shown = [&](const QString& title) { return f.events.contains(QStringLiteral("dialog ") + title); };
    const auto key = [&](int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
        QWidget* field = f.core->paletteAssembly().panel()->searchField();
        QKeyEvent press(QEvent::KeyPress, code, modifiers, text);
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, code, modifiers, text);
        QApplication::sendEvent(field, &release);
    };

    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    notice(QStringLiteral("Couldn’t Sync")); // the palette was called to type in
    key(Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    key(Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
    notice(QStringLiteral("Couldn’t Check for Updates"));
    EXPECT_FALSE(shown(QStringLiteral("Couldn’t Sync")) || shown(QStringLiteral("Couldn’t Check for Updates")))
        << f.events.join(u'\n').toStdString();
    EXPECT_FALSE(f.core->isShowingDialog());
    EXPECT_TRUE(f.launcherShown());

    // A command given in the palette (a shortcut of its own here, which nothing binds): what
    // answers it shows over the palette at once, and so does what follows the user's answer.
    key(Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(f.launcherShown());
    f.core->services().confirm(QStringLiteral("Reset the Ranking?"), QStringLiteral("Learned order goes."), QStringLiteral("arrow.counterclockwise"),
                               QStringLiteral("Reset"), kit::DialogTone::danger, kit::DialogAction::Role::destructive, [](bool) {});
    ASSERT_TRUE(shown(QStringLiteral("Reset the Ranking?"))) << f.events.join(u'\n').toStdString();
    EXPECT_TRUE(f.launcherShown());
    std::exchange(f.pendingDialog, nullptr)(1);
    notice(QStringLiteral("Couldn’t Reset the Ranking"));
    ASSERT_TRUE(shown(QStringLiteral("Couldn’t Reset the Ranking"))) << f.events.join(u'\n').toStdString();
    std::exchange(f.pendingDialog, nullptr)(0);
    EXPECT_EQ(dismissed, 1);
    // Typing again: a later one waits too; one already waiting, come again, waits once.
    key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    notice(QStringLiteral("Couldn’t Save the Room"));
    EXPECT_FALSE(shown(QStringLiteral("Couldn’t Save the Room")));
    EXPECT_TRUE(f.launcherShown());
    notice(QStringLiteral("Couldn’t Sync"));
    EXPECT_EQ(dismissed, 2) << "the same notice again was not answered at once";

    // Put away: what waited shows, one at a time and in order.
    f.events.clear();
    f.core->windowController().hide(false);
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->isShowingDialog(); }, 30s));
    EXPECT_EQ(f.events, QStringList{QStringLiteral("dialog Couldn’t Sync")});
    std::exchange(f.pendingDialog, nullptr)(0);
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->isShowingDialog(); }, 30s));
    std::exchange(f.pendingDialog, nullptr)(0);
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->isShowingDialog(); }, 30s));
    std::exchange(f.pendingDialog, nullptr)(0);
    EXPECT_EQ(f.events, (QStringList{QStringLiteral("dialog Couldn’t Sync"), QStringLiteral("dialog Couldn’t Check for Updates"),
                                     QStringLiteral("dialog Couldn’t Save the Room")}));
    EXPECT_EQ(dismissed, 5);
    testing::spinFor(100ms);
    EXPECT_FALSE(f.core->isShowingDialog());

    // A quit answers what still waits as dismissed, as it begins: nothing shows.
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    key(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    notice(QStringLiteral("Couldn’t Install the Extension"));
    f.core->shutdown(std::chrono::seconds(2), {});
    EXPECT_EQ(dismissed, 6);
    testing::spinFor(200ms);
    EXPECT_FALSE(shown(QStringLiteral("Couldn’t Install the Extension")));
    EXPECT_EQ(dismissed, 6);
}

// A command in the palette that opens the settings window ("Configure Extension") leaves the
// palette up until that window, in another process, has the keyboard: what the user types
// meanwhile neither reaches the window behind nor is lost, but goes over to the settings window.
TEST(AppCore, WhatIsTypedWhileTheSettingsWindowComesIsHandedToIt)
{
    CoreFixture f;
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    const auto type = [&](const char* letters) {
        QWidget* field = f.core->paletteAssembly().panel()->searchField();
        for (const char* c = letters; *c; ++c) {
            // An Escape among them as the key it is.
            QKeyEvent press(QEvent::KeyPress, *c == '\x1b' ? Qt::Key_Escape : Qt::Key_A, Qt::NoModifier,
                            *c == '\x1b' ? QString() : QString(QChar(*c)));
            QApplication::sendEvent(field, &press);
        }
    };
    // Opened from elsewhere: the window hears at once that nothing comes.
    f.core->showSettings(SettingsRequest{});
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    ASSERT_TRUE(testing::waitUntil([&] { return f.settingsLauncher.last().received.size() >= 2; }));
    EXPECT_TRUE(std::holds_alternative<wire_msg::Show>(f.settingsLauncher.last().received[0]));
    EXPECT_TRUE(std::holds_alternative<wire_msg::TypedAhead>(f.settingsLauncher.last().received[1]));
    // Typed meanwhile: letters; letters with an Escape among them, which is the settings
    // window's (in the palette it would clear the letters typed before it, or put the palette
    // away); nothing.
    for (const char* typedMeanwhile : {"s3c", "s3\x1b" "c", ""}) {
        SCOPED_TRACE(QString::fromLatin1(typedMeanwhile).toStdString());
        f.core->togglePalette();
        ASSERT_TRUE(f.launcherShown());
        f.core->palette.setQuery(QString());
        type("conf");
        ASSERT_EQ(f.core->palette.query(), QStringLiteral("conf"));
        const std::size_t before = f.settingsLauncher.children.empty() ? 0 : f.settingsLauncher.last().all<wire_msg::Show>().size();
        const std::size_t handed = f.settingsLauncher.children.empty() ? 0 : f.settingsLauncher.last().all<wire_msg::TypedAhead>().size();
        f.core->services().showSettings(SettingsRequest{QStringLiteral("extensions"), {}, {}});
        EXPECT_TRUE(f.launcherShown()) << "the palette went before the settings window had the keyboard";
        type(typedMeanwhile);
        EXPECT_TRUE(f.launcherShown()) << "the palette went before the settings window had the keyboard";
        ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
        testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
        ASSERT_TRUE(testing::waitUntil([&] { return child.all<wire_msg::Show>().size() == before + 1; }));
        child.link->send(wire_msg::Activate{child.all<wire_msg::Show>().back().id});
        ASSERT_TRUE(testing::waitUntil([&] { return f.core->settingsProcess().hasShown() && !f.core->settingsProcess().pendingShowId(); }));
        // Still the palette's until the settings window takes the keyboard from it.
        EXPECT_EQ(child.all<wire_msg::TypedAhead>().size(), handed);
        f.core->windowController().panelDidResignKey();
        EXPECT_TRUE(testing::waitUntil([&] { return !f.core->windowController().isPanelVisible(); }));
        // Handed over even when nothing was typed: the window keeps its own keys until then.
        ASSERT_TRUE(testing::waitUntil([&] { return child.all<wire_msg::TypedAhead>().size() == handed + 1; }));
        EXPECT_EQ(child.all<wire_msg::TypedAhead>().back().text, QString::fromLatin1(typedMeanwhile));
    }
}

// The settings window came while the palette was up, and before it took the keyboard the user
// ran Create Note from the palette: what is typed for the note is the note's. Handed to the
// settings window once the palette went, it landed in the settings search field instead.
TEST(AppCore, WhatIsTypedForANoteIsNotHandedToASettingsWindowStillWaiting)
{
    for (const bool paletteShownAgain : {false, true}) {
        SCOPED_TRACE(paletteShownAgain ? "palette shown again" : "same palette");
        CoreFixture f;
        f.core->start();
        f.core->settings.animationsEnabled.set(false);
        const auto type = [&](const char* letters) {
            QWidget* field = f.core->paletteAssembly().panel()->searchField();
            for (const char* k = letters; *k; ++k) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(QChar(*k)));
                QApplication::sendEvent(field, &press);
            }
        };
        f.core->togglePalette();
        ASSERT_TRUE(f.launcherShown());
        type("conf");
        f.core->services().showSettings(SettingsRequest{QStringLiteral("extensions"), {}, {}});
        type("s3c");
        if (paletteShownAgain) {
            f.core->windowController().hide(false);
            f.core->togglePalette();
            ASSERT_TRUE(f.launcherShown());
        }
        ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
        testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
        ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Show>().empty(); }));
        child.link->send(wire_msg::Activate{child.all<wire_msg::Show>().back().id});
        ASSERT_TRUE(testing::waitUntil([&] { return f.core->settingsProcess().hasShown() && !f.core->settingsProcess().pendingShowId(); }));
        ASSERT_TRUE(f.core->windowController().isPanelVisible());

        // Create Note: the palette stays up for the notes window, which takes what was typed
        // meanwhile once it has the keyboard.
        f.core->services().handOffPalette();
        type("milk");
        EXPECT_EQ(f.core->services().takeTypedAhead(), QStringLiteral("milk"));
        f.core->windowController().panelDidResignKey();
        ASSERT_TRUE(testing::waitUntil([&] { return !f.core->windowController().isPanelVisible(); }));
        testing::spinFor(200ms);
        for (const auto& handed : child.all<wire_msg::TypedAhead>())
            EXPECT_FALSE(handed.text.contains(QStringLiteral("milk"))) << handed.text.toStdString();
        // The settings window hears once that nothing more comes for it, so it lets its own keys go.
        if (!paletteShownAgain) {
            ASSERT_FALSE(child.all<wire_msg::TypedAhead>().empty());
            EXPECT_EQ(child.all<wire_msg::TypedAhead>().back().text, QStringLiteral("s3c"));
        }
    }
}

// A settings window that never comes (its process could not start, or ended before showing it)
// does not keep what was typed for it: with the palette still up the letters are the search
// field's again; once the palette has given up waiting they are dropped and the user told. No
// settings window opened later gets them.
TEST(AppCore, WhatIsTypedForASettingsWindowThatNeverComesIsNotKeptForALaterOne)
{
    struct Case {
        const char* name;
        bool launchFails;
        bool paletteGivesUp; // the palette's wait ends before the process does
        const char* typed;
        QString fieldAfter;
    };
    const Case cases[] = {
        {"could not start", true, false, "abc", QStringLiteral("confabc")},
        {"ended first", false, false, "ab\x1b" "c", QStringLiteral("confabc")},
        {"ended after the palette gave up", false, true, "abc", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreFixture f;
        f.core->start();
        f.core->settings.animationsEnabled.set(false);
        const auto type = [&](const char* letters) {
            QWidget* field = f.core->paletteAssembly().panel()->searchField();
            for (const char* k = letters; *k; ++k) {
                QKeyEvent press(QEvent::KeyPress, *k == '\x1b' ? Qt::Key_Escape : Qt::Key_A, Qt::NoModifier,
                                *k == '\x1b' ? QString() : QString(QChar(*k)));
                QApplication::sendEvent(field, &press);
            }
        };
        f.core->togglePalette();
        ASSERT_TRUE(f.launcherShown());
        type("conf");
        if (c.launchFails)
            f.settingsLauncher.failWith = SettingsLaunchError::failed;
        f.core->services().showSettings(SettingsRequest{QStringLiteral("extensions"), {}, {}});
        type(c.typed);
        if (c.paletteGivesUp) {
            f.scheduler.advance(10s);
            ASSERT_FALSE(f.core->windowController().isPanelVisible());
        }
        if (!c.launchFails) {
            ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
            f.settingsLauncher.last().link.reset();
            ASSERT_TRUE(testing::waitUntil([&] { return !f.core->settingsProcess().hasLink(); }));
        }
        f.scheduler.runDue();
        const QString dropped = QStringLiteral("message Settings didn't open, so what you typed for it was not kept. "
                                               "Open Settings again to go on.");
        if (c.paletteGivesUp) {
            EXPECT_TRUE(f.events.contains(dropped)) << f.events.join(u'\n').toStdString();
        } else {
            EXPECT_FALSE(f.events.contains(dropped));
            ASSERT_TRUE(f.core->windowController().isPanelVisible());
            EXPECT_EQ(f.core->palette.query(), c.fieldAfter);
            // The palette is the user's again: it no longer waits to go.
            f.scheduler.advance(10s);
            EXPECT_TRUE(f.core->windowController().isPanelVisible());
            f.core->windowController().hide(false);
        }

        // Settings opened later from elsewhere hears at once that nothing was typed for it, and
        // nothing more once its window shows.
        f.settingsLauncher.failWith.reset();
        f.core->showSettings(SettingsRequest{});
        testing::ScriptedSettingsChild& later = f.settingsLauncher.last();
        ASSERT_TRUE(testing::waitUntil([&] { return !later.all<wire_msg::Show>().empty(); }));
        later.link->send(wire_msg::Activate{later.all<wire_msg::Show>().back().id});
        ASSERT_TRUE(testing::waitUntil([&] { return f.core->settingsProcess().hasShown(); }));
        f.scheduler.advance(10s);
        f.core->settingsProcess().sendTypedAhead(QStringLiteral("end"));
        ASSERT_TRUE(testing::waitUntil([&] {
            const auto handed = later.all<wire_msg::TypedAhead>();
            return !handed.empty() && handed.back().text == QStringLiteral("end");
        }));
        QStringList handed;
        for (const auto& message : later.all<wire_msg::TypedAhead>())
            handed << message.text;
        EXPECT_EQ(handed, (QStringList{QString(), QStringLiteral("end")}));
    }
}

// The consent a chat's tool asks for while the user types on in the palette's AI screen is that
// screen's own question: it shows there at once (it waited for the palette to go, and the chat
// with it), while a question of another chat and a notice still wait.
TEST(AppCore, TheAIScreensOwnConsentShowsWhileTheUserTypesThere)
{
    CoreFixture f;
    f.core->start();
    f.core->settings.animationsEnabled.set(false);
    f.core->settings.aiEnabled.set(true);
    f.core->settings.mcpEnabled.set(true);
    AIChatFeature& chat = f.core->feature<AIChatFeature>();
    MCPServer server;
    server.id = QUuid::createUuid();
    server.name = QStringLiteral("Files");
    server.slug = QStringLiteral("files");
    server.transport.value = MCPTransportKind::Stdio{QStringLiteral("files-server"), {}, {}};
    server.trust = MCPTrust::ask;
    chat.mcp().settings().save(server);
    const auto shown = [&](const QString& title) { return f.events.contains(QStringLiteral("dialog ") + title); };
    const QString question = QStringLiteral("Let Files run its tools?");

    f.core->services().openPalette(PaletteMode::ai);
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->services().isPaletteShowing(PaletteMode::ai); }));
    const auto type = [&](const QString& letter) {
        QWidget* panel = f.core->paletteAssembly().panel();
        QWidget* target = QApplication::focusWidget() && QApplication::focusWidget()->window() == panel ? QApplication::focusWidget()
                                                                                                          : panel->focusWidget();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, letter);
        QApplication::sendEvent(target, &press);
    };
    const QUuid screenChat = f.core->aiChats.quickAI().session().id;
    ASSERT_FALSE(screenChat.isNull());

    std::optional<bool> allowedOther;
    std::optional<bool> allowedHere;
    type(QStringLiteral("a"));
    chat.mcp().coordinator().mayAgentCallTool(server.slug, QStringLiteral("read"), QUuid::createUuid(),
                                              [&](bool allowed) { allowedOther = allowed; });
    EXPECT_FALSE(shown(question)) << "another chat's question came over the screen being typed in";
    type(QStringLiteral("b"));
    chat.mcp().coordinator().mayAgentCallTool(server.slug, QStringLiteral("read"), screenChat,
                                              [&](bool allowed) { allowedHere = allowed; });
    ASSERT_TRUE(shown(question)) << f.events.join(u'\n').toStdString();
    EXPECT_TRUE(f.core->services().isPaletteShowing(PaletteMode::ai));
    EXPECT_TRUE(f.dialogs.back().comesOverTyping) << "the keys typed on would answer it";
    std::exchange(f.pendingDialog, nullptr)(1); // Allow This Chat
    EXPECT_EQ(allowedHere, true);
    EXPECT_FALSE(allowedOther.has_value());

    // A notice that comes while they type on still waits for the palette to go, and so does the
    // other chat's question, which then shows first.
    type(QStringLiteral("c"));
    f.core->services().showNotice(QStringLiteral("Couldn’t Sync"), QStringLiteral("Try again later."),
                                  QStringLiteral("exclamationmark.triangle"), kit::DialogTone::danger, [] {});
    EXPECT_FALSE(shown(QStringLiteral("Couldn’t Sync")));
    f.events.clear();
    f.core->windowController().hide(false);
    ASSERT_TRUE(testing::waitUntil([&] { return f.core->isShowingDialog(); }, 30s));
    EXPECT_EQ(f.events, QStringList{QStringLiteral("dialog ") + question});
    EXPECT_FALSE(f.dialogs.back().comesOverTyping) << "shown once the palette went, nobody types under it";
    std::exchange(f.pendingDialog, nullptr)(2);
    EXPECT_EQ(allowedOther, false);
}

// A quit answers every caller of a dialog as dismissed: one waiting for the palette to go, the
// one on screen, and one asking during the quit, for which nothing shows.
TEST(AppCore, AQuitAnswersEveryDialogsCallerAsDismissed)
{
    for (const bool paletteUp : {true, false}) {
        SCOPED_TRACE(paletteUp ? "the question waits for the palette" : "the question is on screen");
        std::function<void(int)> pending;
        int cancelIndex = -1;
        int presented = 0;
        CoreFixture f([&](AppCoreEnvironment& e) {
            e.presentDialog = [&](kit::DialogRequest request, std::function<void(int)> answer) {
                ++presented;
                cancelIndex = request.resolvedCancelIndex();
                pending = std::move(answer);
            };
            e.dismissDialog = [&] {
                if (pending)
                    std::exchange(pending, nullptr)(cancelIndex);
            };
        });
        f.core->start();
        f.core->settings.animationsEnabled.set(false);
        auto ask = [&](std::optional<bool>& answer) {
            f.core->services().confirm(QStringLiteral("Discard the note?"), QStringLiteral("The note has unsaved text."),
                                       QStringLiteral("trash"), QStringLiteral("Discard"), kit::DialogTone::danger,
                                       kit::DialogAction::Role::destructive, [&answer](bool yes) { answer = yes; });
        };
        if (paletteUp) {
            f.core->services().openPalette(PaletteMode::launcher);
            ASSERT_TRUE(testing::waitUntil([&] { return f.launcherShown(); }));
        }
        std::optional<bool> asked;
        ask(asked);
        EXPECT_FALSE(asked.has_value());
        EXPECT_EQ(f.core->isShowingDialog(), !paletteUp);
        const int presentedBefore = presented;

        bool done = false;
        f.core->shutdown(2s, [&] { done = true; });
        EXPECT_EQ(asked, std::optional<bool>(false)) << "the caller was left without an answer";
        std::optional<bool> duringQuit;
        ask(duringQuit);
        EXPECT_EQ(duringQuit, std::optional<bool>(false));
        EXPECT_EQ(presented, presentedBefore) << "a dialog showed during the quit";
        EXPECT_TRUE(testing::waitUntil([&] { return done; }, 30s));
    }
}

// A notice or a question up when the user calls the palette gives way to it at once, answered
// as dismissed: left up, its focusing by the window manager could come after the palette's and
// take the keys typed into the palette.
TEST(AppCore, ThePaletteCalledOverADialogDismissesIt)
{
    std::function<void(int)> pending;
    int cancelIndex = -1;
    CoreFixture f([&](AppCoreEnvironment& e) {
        e.presentDialog = [&](kit::DialogRequest request, std::function<void(int)> answer) {
            cancelIndex = request.resolvedCancelIndex();
            pending = std::move(answer);
        };
        e.dismissDialog = [&] {
            if (pending)
                std::exchange(pending, nullptr)(cancelIndex);
        };
    });
    f.core->start();
    std::optional<bool> confirmed;
    f.core->services().confirm(QStringLiteral("Import executable commands?"), QStringLiteral("Two commands."), QStringLiteral("square.and.arrow.down"),
                               QStringLiteral("Import"), kit::DialogTone::danger, kit::DialogAction::Role::standard,
                               [&](bool yes) { confirmed = yes; });
    ASSERT_TRUE(f.core->isShowingDialog());
    f.core->togglePalette();
    ASSERT_TRUE(f.launcherShown());
    EXPECT_EQ(confirmed, std::optional<bool>(false)) << "the question stayed up under the palette";
    EXPECT_FALSE(f.core->isShowingDialog());
    EXPECT_TRUE(f.launcherShown()) << "the dismissal put the palette away";

    // The window manager hands the gone dialog's keyboard to another window after the palette
    // took it: to one of ours, or to none it can name, the palette takes it back; the next loss
    // is the user's and hides it; after another application took the keyboard the palette goes.
    struct Case {
        std::optional<DesktopWindow> fallback;
        bool staysUp;
    };
    const Case cases[] = {
        {DesktopWindow{0x4200, QCoreApplication::applicationPid(), QStringLiteral("kestrova")}, true},
        {std::nullopt, true},
        {DesktopWindow{0x4300, 424242, QStringLiteral("Gedit")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fallback ? c.fallback->applicationName.toStdString() : std::string("no active window"));
        if (f.launcherShown())
            f.core->togglePalette();
        ASSERT_FALSE(f.core->windowController().isPanelVisible());
        f.core->services().showNotice(QStringLiteral("Backup Imported"), QStringLiteral("Two notes."), QStringLiteral("square.and.arrow.down"),
                                      kit::DialogTone::success, {});
        ASSERT_TRUE(f.core->isShowingDialog());
        f.core->togglePalette();
        ASSERT_TRUE(f.launcherShown());
        ASSERT_FALSE(f.core->isShowingDialog());
        f.windows.active = c.fallback;
        f.core->windowController().panelDidResignKey();
        EXPECT_EQ(f.core->windowController().isPanelVisible(), c.staysUp) << "the dialog's going took the palette with it";
        if (c.staysUp) {
            f.core->windowController().panelDidResignKey();
            EXPECT_FALSE(f.core->windowController().isPanelVisible()) << "the palette kept the keyboard from the user";
        }
    }
}

// What the keyring holds never travels in a backup: an API key and an extension's password are
// looked for in the exported file's bytes (its blocks are stored uncompressed).
TEST(AppCore, AnExportedBackupHoldsNoKeyringSecret)
{
    MemorySecretStore secrets;
    CoreFixture f([&](AppCoreEnvironment& e) { e.secrets = &secrets; });
    f.core->start();
    const QByteArray apiKey = "sk-kestrova-test-0123456789abcdef";
    const QByteArray password = "extension-password-fedcba9876543210";
    ASSERT_TRUE(secrets.write(QStringLiteral("com.lornquist.kestrova.ai"), QStringLiteral("openai"), apiKey));
    ASSERT_TRUE(secrets.write(QStringLiteral("com.lornquist.kestrova.extensions"), QStringLiteral("stored-facts.token"), password));
    f.core->settings.aiEnabled.set(true);
    f.core->aliases.setAlias(QStringLiteral("wr"), QStringLiteral("command:search-files")); // something to back up
    const QString file = f.home.path() + QStringLiteral("/out.kestrova");
    f.core->feature<BackupFeature>().backup().chooseSavePath = [&](const QString&, std::function<void(std::optional<QString>)> answer) { answer(file); };
    f.core->feature<BackupFeature>().backup().exportBackup();
    ASSERT_TRUE(testing::waitUntil([&] { return f.events.contains(QStringLiteral("dialog Backup Exported")) || f.events.contains(QStringLiteral("dialog Export Failed")); }, 60s))
        << f.events.join(u'\n').toStdString();
    EXPECT_TRUE(f.events.contains(QStringLiteral("dialog Backup Exported"))) << f.events.join(u'\n').toStdString();
    QFile exported(file);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray bytes = exported.readAll();
    EXPECT_GT(bytes.size(), 0);
    EXPECT_TRUE(bytes.contains("command:search-files")); // the blocks are readable as they are
    EXPECT_FALSE(bytes.contains(apiKey));
    EXPECT_FALSE(bytes.contains(password));
}

} // namespace
} // namespace kv
// --- end window layouts ---

// --- plan usage ---
#include "ai/usage/plan_usage_coordinator.h"
#include "ai/usage/plan_usage_tray.h"

namespace kv {
namespace {

TEST(AppCore, PlanUsageItemFollowsTheSwitchesAndKeepsThePin)
{
    CoreFixture f;
    f.defaults.setValue(QString::fromLatin1(PlanUsagePin::defaultsKey), DefaultsValue::string(QStringLiteral("claude:model:opus")));
    f.core->start();
    PlanUsageCoordinator& coordinator = f.core->feature<AIChatFeature>().planUsageCoordinator();
    EXPECT_EQ(coordinator.pin(), PlanUsagePin::window(PlanUsage::Provider::claude, QStringLiteral("model:opus")));
    EXPECT_FALSE(coordinator.hasMenuBar());

    f.core->settings.aiEnabled.set(true);
    f.core->aiSettings.setUsageMenuBarEnabled(true);
    EXPECT_TRUE(coordinator.hasMenuBar());
    EXPECT_TRUE(f.core->feature<AIChatFeature>().planUsage().isRunning());
    EXPECT_TRUE(coordinator.trackableProviders().empty()) << "no agent is ready, and ChatGPT waits for the Codex client";

    coordinator.setPin(PlanUsagePin::automatic());
    EXPECT_FALSE(f.defaults.value(QString::fromLatin1(PlanUsagePin::defaultsKey)));

    f.core->settings.aiEnabled.set(false);
    EXPECT_FALSE(coordinator.hasMenuBar());
    EXPECT_FALSE(f.core->feature<AIChatFeature>().planUsage().isRunning());
    EXPECT_EQ(coordinator.trackingGeneration(), 1);
}

} // namespace
} // namespace kv
// --- end plan usage ---

// --- Rooms: the window picker ---
namespace kv {
namespace {

// "Choose its windows" from the settings: the palette opens on the window picker of that room,
// its open window picked once the windows are read; a room the program does not have, or window
// management switched off, opens nothing; leaving the picker forgets the picks.
TEST(AppCore, ChooseItsWindowsFromTheSettingsOpensThePickerOnTheRoom)
{
    using namespace std::chrono_literals;
    MemoryWindowFrames frames;
    CoreFixture f([&](AppCoreEnvironment& e) { e.windowFrames = &frames; });
    frames.screens = {{7, {0, 0, 1000, 800}, {0, 0, 1000, 800}}};
    frames.displayList = {{7, "DP-1", QUuid::createUuid()}};
    MemoryWindowFrames::Window notes;
    notes.frame = QRect(10, 10, 300, 200);
    notes.pid = 5;
    notes.className = "Quokka";
    notes.title = "plans.txt";
    frames.windows[42] = notes;
    f.home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                     "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/true\nStartupWMClass=Quokka\n");
    f.core->settings.windowManagementEnabled.set(true);
    ASSERT_TRUE(f.startUntilReady());
    AppRooms* rooms = startedRooms(*f.core);
    ASSERT_NE(rooms, nullptr);
    Room room;
    room.name = QStringLiteral("Planning");
    room.windows = {RoomWindow{QStringLiteral("org.example.Quokka"), QStringLiteral("Quokka Notes"), QStringLiteral("plans.txt"), {},
                               QRectF(0, 0, 1, 1), {}}};
    ASSERT_TRUE(rooms->store.save(room).has_value());

    AppCoreSettingsHost host(*f.core);
    // As the settings window asks it.
    const auto chooseWindows = [&](const QUuid& id) {
        QJsonObject payload;
        payload.insert(QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper());
        runSettingsAction(SettingsAction::make(SettingsActionKind::editRoomWindows, payload), host.actionEffects());
    };
    chooseWindows(QUuid::createUuid()); // no such room
    EXPECT_NE(f.core->palette.mode(), PaletteMode::roomWindows);

    chooseWindows(room.id);
    EXPECT_EQ(f.core->palette.mode(), PaletteMode::roomWindows);
    RoomSession& session = rooms->coordinator().session();
    EXPECT_EQ(session.roomName(), QStringLiteral("Planning"));
    EXPECT_EQ(session.editingID(), room.id);
    ASSERT_TRUE(testing::waitUntil([&] { return session.isLoaded(); }, 10s));
    ASSERT_EQ(session.pickable().size(), 1u);
    EXPECT_EQ(session.picked(), (std::vector<RoomPick>{RoomPick::window(session.pickable()[0].handle)}));

    f.core->palette.reset(PaletteMode::launcher);
    EXPECT_FALSE(session.isLoaded());
    EXPECT_TRUE(session.picked().empty());

    f.core->settings.windowManagementEnabled.set(false);
    chooseWindows(room.id);
    EXPECT_NE(f.core->palette.mode(), PaletteMode::roomWindows);
}

} // namespace
} // namespace kv
// --- end rooms: the window picker ---

// --- Dictation: the switch asks first, the shortcut makes the coordinator on first use and says
// why it cannot start, and the models' state reaches the settings window's status.

namespace kv {
namespace {

TEST(AppCore, DictationIsSwitchedOnAfterTheDialogAndItsShortcutSaysWhatIsMissing)
{
    CoreFixture f;
    f.core->start();
    AppDictation* dictation = f.core->feature<DictationFeature>().dictation();
    ASSERT_NE(dictation, nullptr);
    EXPECT_FALSE(dictation->hasCoordinator()); // nothing is made before it is used
    EXPECT_FALSE(dictation->hasModels());

    dictation->coordinator().setEnabled(true);
    ASSERT_TRUE(f.events.contains("dialog Enable Dictation?")) << f.events.join('\n').toStdString();
    EXPECT_FALSE(f.core->settings.dictationEnabled.value());
    f.pendingDialog(0);
    EXPECT_TRUE(f.core->settings.dictationEnabled.value());

    f.core->settings.dictationMode.set(DictationMode::toggle);
    ASSERT_TRUE(f.core->hotKeys.manager.onDictationPressed);
    f.core->hotKeys.manager.onDictationPressed();
    EXPECT_TRUE(f.events.contains("message Download the dictation model in Settings first")) << f.events.join('\n').toStdString();
    EXPECT_EQ(dictation->coordinator().phase(), DictationCoordinator::Phase::idle);
    // The message names Settings: they open at the pane where the model is downloaded.
    ASSERT_EQ(f.settingsLauncher.children.size(), 1u);
    testing::ScriptedSettingsChild& child = f.settingsLauncher.last();
    ASSERT_TRUE(testing::waitUntil([&] { return !child.all<wire_msg::Show>().empty(); }));
    EXPECT_EQ(child.all<wire_msg::Show>().front().request.tab, QStringLiteral("dictation"));

    // A folder left incomplete is published, so the pane can offer to remove it.
    QDir().mkpath(QDir(DictationModelStore::defaultRoot(f.home.paths())).filePath(QStringLiteral("parakeet-redux")));
    dictation->refresh();
    const MainAppStatus::DictationModels status = dictation->status();
    EXPECT_TRUE(status.installed.isEmpty());
    EXPECT_EQ(status.incomplete, QSet<QString>{QStringLiteral("redux")});
}

// The dictation panel's Return and Escape are the desktop's only while the keyboard is in another
// program: a window of this one (the notes being dictated into, the chat composer) keeps them, a
// Return breaking its line instead of pasting the dictation.
TEST(AppCore, DictationsPanelKeysStayWithTheProgramsOwnWindow)
{
    CoreFixture f;
    f.core->start();
    AppDictation* dictation = f.core->feature<DictationFeature>().dictation();
    ASSERT_NE(dictation, nullptr);
    dictation->coordinator();
    ASSERT_NE(dictation->panelKeys(), nullptr);
    ASSERT_TRUE(testing::waitUntil([] { return QGuiApplication::focusWindow() == nullptr; }, 30s)) << "a window of another test has the keyboard";
    dictation->panelKeys()->grab([] {}, [] {});
    const auto grabbed = [&] {
        return std::ranges::all_of(std::array{"dictationPanel.return", "dictationPanel.enter", "dictationPanel.escape"},
                                   [&](const char* key) { return f.core->hotKeys.center.registrationID(QString::fromLatin1(key)).has_value(); });
    };
    const auto released = [&] {
        return std::ranges::none_of(std::array{"dictationPanel.return", "dictationPanel.enter", "dictationPanel.escape"},
                                    [&](const char* key) { return f.core->hotKeys.center.registrationID(QString::fromLatin1(key)).has_value(); });
    };
    EXPECT_TRUE(grabbed()) << "the keyboard is in another program";

    auto notes = std::make_unique<QPlainTextEdit>();
    notes->show();
    notes->activateWindow();
    notes->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return QGuiApplication::focusWindow() == notes->windowHandle(); }, 30s));
    EXPECT_TRUE(released()) << "the panel's grabs took Return and Escape from the program's own window";
    dictation->panelKeys()->release();
    notes.reset();
}

// The chat composer's dictation button is told when a model arrives, so its help stops asking
// for a download while the chat stays open.
TEST(AppCore, TheComposersDictationHearsOfAModelInstalledWhileItIsOpen)
{
    CoreFixture f;
    f.core->start();
    DictationFeature& feature = f.core->feature<DictationFeature>();
    ASSERT_NE(feature.dictation(), nullptr);
    const ChatComposerDictation composer = feature.composerDictation();
    int changes = 0;
    const Subscription watch = composer.observe([&] { ++changes; });
    EXPECT_FALSE(composer.modelInstalled());

    const DictationModel model = f.core->settings.dictationModel.value();
    const QString folder = QDir(DictationModelStore::defaultRoot(f.home.paths())).filePath(folderName(model));
    for (const QString& entry : installedEntries(model)) {
        const QString path = QDir(folder).filePath(entry);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    feature.dictation()->refresh();
    EXPECT_TRUE(composer.modelInstalled());
    EXPECT_GE(changes, 1);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// Deleting a custom quick action forgets everything that names it: its shortcut, its model
// choice, its favourite slot, hidden mark, alias and learned ranking; an unknown one changes nothing.
TEST(AppCore, DeletingACustomQuickActionForgetsWhatRefersToIt)
{
    CoreFixture f;
    CustomQuickAction custom;
    custom.id = QUuid::createUuid();
    custom.name = QStringLiteral("Shorten");
    custom.instructions = QStringLiteral("Make it shorter.");
    const auto added = f.core->customQuickActions.add(custom);
    ASSERT_TRUE(added);
    const QString key = customQuickActionID(custom.id);
    const HotKeyAction action = HotKeyAction::quickAction(custom.id);
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{40, modflags::kCarbonCommand | modflags::kCarbonOption}), action);
    f.core->quickActionSettings.setModelOverrides({{key, AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet"))},
                                                   {QStringLiteral("fixGrammar"), AIModelSelection::appleIntelligence()}});
    f.core->favorites.toggle(key);
    f.core->aliases.setAlias(QStringLiteral("sh"), key);
    f.core->visibility.setHidden(key, true);
    f.core->launcherRanking.recordVisit(key, std::nullopt);
    ASSERT_TRUE(f.core->launcherRanking.visits().contains(key));

    f.core->feature<QuickActionsFeature>().quickActions().deleteCustomAction(QUuid::createUuid());
    EXPECT_EQ(f.core->customQuickActions.actions().size(), 1u);
    EXPECT_TRUE(f.core->hotKeys.manager.binding(action));

    f.core->feature<QuickActionsFeature>().quickActions().deleteCustomAction(custom.id);
    EXPECT_TRUE(f.core->customQuickActions.actions().empty());
    // What names it goes once the removal is on disk.
    f.core->customQuickActions.waitForWrites();
    EXPECT_FALSE(f.core->hotKeys.manager.binding(action));
    EXPECT_FALSE(f.core->quickActionSettings.modelOverrides().contains(key));
    EXPECT_TRUE(f.core->quickActionSettings.modelOverrides().contains(QStringLiteral("fixGrammar")));
    EXPECT_FALSE(f.core->favorites.keys().contains(key));
    EXPECT_FALSE(f.core->aliases.alias(key));
    EXPECT_FALSE(f.core->visibility.hiddenItemKeys().contains(key));
    EXPECT_FALSE(f.core->launcherRanking.visits().contains(key));
}

// A deletion whose write fails on disk (the actions' file has become a folder) says so, and the
// action comes back with its shortcut and model choice.
TEST(AppCore, ADeletionThatCannotBeWrittenSaysSoAndKeepsWhatRefersToIt)
{
    CoreFixture f;
    CustomQuickAction custom;
    custom.id = QUuid::createUuid();
    custom.name = QStringLiteral("Shorten");
    custom.instructions = QStringLiteral("Make it shorter.");
    ASSERT_TRUE(f.core->customQuickActions.add(custom));
    f.core->customQuickActions.waitForWrites();
    const QString key = customQuickActionID(custom.id);
    const HotKeyAction action = HotKeyAction::quickAction(custom.id);
    f.core->hotKeys.manager.setBinding(HotKeyBinding::combo(KeyShortcut{40, modflags::kCarbonCommand | modflags::kCarbonOption}), action);
    f.core->quickActionSettings.setModelOverrides({{key, AIModelSelection::agent(InstalledAIKind::claude, QStringLiteral("sonnet"))}});
    const QString path = f.core->customQuickActions.filePath();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    const std::size_t before = f.dialogs.size();

    f.core->feature<QuickActionsFeature>().quickActions().deleteCustomAction(custom.id);
    f.core->customQuickActions.waitForWrites();
    ASSERT_TRUE(testing::waitUntil([&] { return f.dialogs.size() > before; }));
    EXPECT_EQ(f.dialogs.back().title, QStringLiteral("Couldn\u2019t Save the Change"));
    EXPECT_EQ(f.dialogs.back().tone, kit::DialogTone::danger);
    EXPECT_TRUE(f.core->customQuickActions.action(custom.id)) << "the list is back as the file has it";
    EXPECT_TRUE(f.core->hotKeys.manager.binding(action));
    EXPECT_TRUE(f.core->quickActionSettings.modelOverrides().contains(key));
}

} // namespace
} // namespace kv

#include "ai/agents/installed_ai_manager.h"

namespace kv {
namespace {

// Ctrl+P's header menus of the emoji and dictionary screens: the category menu opens on the
// filter in force; the scope menu stays shut while no thesaurus is installed.
TEST(AppCore, TheEmojiCategoryMenuOpensOnTheFilterAndTheScopeMenuNeedsAThesaurus)
{
    CoreFixture f;
    RootPaletteController& root = f.core->paletteAssembly().root;
    f.core->palette.setMode(PaletteMode::emoji);
    f.core->palette.setEmojiCategoryFilter(EmojiCategoryFilter{EmojiCategoryFilter::Kind::pinned, {}});
    root.toggleHeaderMenu(OpenMenu::Kind::emojiCategory);
    ASSERT_TRUE(root.openMenu() && root.openMenu()->kind == OpenMenu::Kind::emojiCategory);
    EXPECT_EQ(root.menuSelection(), 1) << "All Categories, then Pinned";
    root.closeMenus();

    f.core->palette.setMode(PaletteMode::dictionary);
    ASSERT_FALSE(f.core->feature<EmojiFeature>().dictionary.hasThesaurus());
    root.toggleHeaderMenu(OpenMenu::Kind::dictionaryScope);
    EXPECT_FALSE(root.openMenu());
}

// The grid's frequent glyphs are first read before the catalogue has loaded, when none of them
// can be looked up: a pick that keeps the palette open must still leave the picked emoji
// selected, not jump the selection down by the length of the "Frequently Used" row.
TEST(AppCore, AnEmojiPickedWithThePaletteKeptOpenStaysSelected)
{
    CoreFixture f;
    EmojiFeature& emoji = f.core->feature<EmojiFeature>();
    for (const char* glyph : {"\U0001F600", "\U0001F44D", "\U0001F389"})
        emoji.frequent.recordUse(QString::fromUtf8(glyph));
    ASSERT_TRUE(f.startUntilReady());
    f.core->palette.setMode(PaletteMode::emoji);
    ASSERT_TRUE(f.core->paletteAssembly().screens.makeScreen(PaletteMode::emoji));
    ASSERT_TRUE(testing::waitUntil([&] { return !emoji.index.entries().empty(); }));

    // Frequently Used, most recent first: party popper, thumbs up, grinning face.
    f.core->palette.setSelection(2);
    const auto screen = f.core->paletteAssembly().screens.makeScreen(PaletteMode::emoji);
    ASSERT_TRUE(screen && screen->optionActivate(2));
    EXPECT_EQ(emoji.frequent.records().front().glyph, QString::fromUtf8("\U0001F600"));
    EXPECT_EQ(f.core->palette.selection(), 0) << "the grinning face moved to the front and stays selected";
}

// Opening the palette's model menu probes the agents anew, also one that has answered already;
// while it runs the menu leads with the loading row, and once it has answered the open menu
// drops that row and highlights the chat's model again.
TEST(AppCore, PaletteModelMenuChecksTheAgentsAgainAsItOpens)
{
    CoreFixture f;
    f.core->settings.aiEnabled.set(true);
    f.core->aiSettings.setCommandPath(f.home.path() + QStringLiteral("/no-such-claude"), InstalledAIKind::claude);
    f.core->aiSettings.setEnabledInstalledProviders({InstalledAIKind::claude});
    AIConnection connection = AIConnection::make(AIProviderKind::openAI);
    connection.name = QStringLiteral("Studio");
    connection.models = {QStringLiteral("gpt-a"), QStringLiteral("gpt-b")};
    f.core->aiSettings.saveConnection(connection);
    f.core->aiSettings.setDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("gpt-b")));
    const auto phase = [&] { return f.core->feature<AIChatFeature>().installedAI().status(InstalledAIKind::claude).phase.kind; };
    const auto answered = [&] {
        f.scheduler.advance(10ms);
        return phase() != InstalledAIStatus::Phase::Case::checking && phase() != InstalledAIStatus::Phase::Case::idle;
    };
    f.core->feature<AIChatFeature>().refreshInstalledAI();
    ASSERT_TRUE(testing::waitUntil(answered, 20s));

    RootPaletteController& root = f.core->paletteAssembly().root;
    f.core->palette.setMode(PaletteMode::ai);
    root.toggleHeaderMenu(OpenMenu::Kind::aiModel);
    ASSERT_TRUE(root.openMenu() && root.openMenu()->kind == OpenMenu::Kind::aiModel);
    EXPECT_EQ(phase(), InstalledAIStatus::Phase::Case::checking);
    EXPECT_EQ(root.menuSelection(), 2) << "after the loading row and gpt-a";
    ASSERT_TRUE(root.openMenuContent());
    EXPECT_EQ(root.openMenuContent()->rowCount, 3);

    root.setMenuSelection(0);
    ASSERT_TRUE(testing::waitUntil([&] { return answered() && root.menuSelection() == 1; }, 20s));
    EXPECT_EQ(root.openMenuContent()->rowCount, 2);
}

} // namespace
} // namespace kv

// --- backup ---
#include "backup/backup_check.h"
#include "snippets/snippet_markdown_serializer.h"

namespace kv {
namespace {

SettingsReply runBackupCall(CoreFixture& f, const QUuid& id, const QString& name, QJsonObject payload)
{
    // Shared with the answer, which may still come after the wait below has given up.
    const auto reply = std::make_shared<std::optional<SettingsReply>>();
    f.core->feature<BackupFeature>().backup().runCall(id, SettingsCall{SettingsCall::Kind::backup, QJsonObject{{name, payload}}},
                             [reply](SettingsReply answer) { *reply = std::move(answer); });
    EXPECT_TRUE(testing::waitUntil([&] { return reply->has_value(); }, 60s)) << name.toStdString();
    return reply->value_or(SettingsReply{});
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// Through the settings window's calls: a backup restored twice adds its notes and snippets
// once; a prepared backup is known by the prepare call's own identifier, so withdrawing that
// call drops its staging; and a backup with two bytes flipped in its settings is refused by
// name, with every setting left as it was and no staging behind.
TEST(AppCore, ABackupRestoresOnceIsKnownByItsCallAndIsRefusedWhenDamaged)
{
    CoreFixture f;
    // With Snippets off the library never loads, and what it holds is read from its folder.
    f.core->settings.snippetsEnabled.set(false);
    f.core->start();
    f.core->settings.windowGap.set(7);
    const QString notes = f.core->notesStore.notesDirectory.value();
    const QString snippets = f.core->snippetsStore.snippetsDirectory.value();
    ASSERT_FALSE(notes.isEmpty());
    ASSERT_FALSE(snippets.isEmpty());
    QDir().mkpath(notes);
    QDir().mkpath(snippets);
    for (const auto& [path, text] : {std::pair{notes + QStringLiteral("/Trip.md"), QByteArray("# Trip\nPack the tent.\n")},
                                     {snippets + QStringLiteral("/greeting.md"),
                                      SnippetMarkdownSerializer::serialize(Snippet{QStringLiteral("Greeting"), QStringLiteral("Hello there"), QStringLiteral(";hi")}).toUtf8()}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QString archive = f.home.path() + QStringLiteral("/out.kestrova");
    const QJsonArray all{QStringLiteral("configuration"), QStringLiteral("snippets"), QStringLiteral("notes")};
    const SettingsReply exported = runBackupCall(f, QUuid::createUuid(), QStringLiteral("export"),
                                                 {{QStringLiteral("_0"), QUrl::fromLocalFile(archive).toString()}, {QStringLiteral("_1"), all}});
    ASSERT_EQ(exported.kind, SettingsReply::Kind::backupMessage) << exported.text.toStdString();
    const QString staging = f.home.paths().caches() + QStringLiteral("/backup-staging");
    const auto stagingEmpty = [&] { return QDir(staging).isEmpty(); };
    EXPECT_TRUE(stagingEmpty());

    const auto prepare = [&](const QUuid& id) {
        return runBackupCall(f, id, QStringLiteral("prepare"), {{QStringLiteral("_0"), QUrl::fromLocalFile(archive).toString()}});
    };
    const QUuid withdrawn = QUuid::createUuid();
    const SettingsReply staged = prepare(withdrawn);
    ASSERT_EQ(staged.kind, SettingsReply::Kind::backupPreview) << staged.text.toStdString();
    EXPECT_EQ(BackupPreview::fromJson(*staged.value)->id, withdrawn);
    EXPECT_FALSE(stagingEmpty());
    {
        // The unpacked backup goes on the shared pool, not on the main thread: with every pool
        // thread held, the call returns and the folder is still there until one is free.
        // The holding tasks share their semaphores: a woken task may still be inside acquire()
        // when the staging is gone and this block ends, and would write into its dead frame.
        QThreadPool& pool = *QThreadPool::globalInstance();
        const int threads = pool.maxThreadCount();
        struct Hold {
            QSemaphore started, release;
        };
        const auto hold = std::make_shared<Hold>();
        for (int i = 0; i < threads; ++i)
            pool.start([hold] {
                hold->started.release();
                hold->release.acquire();
            });
        // A failed assertion below leaves the block early: the held threads go back all the same.
        auto letGo = qScopeGuard([&] { hold->release.release(threads); });
        ASSERT_TRUE(hold->started.tryAcquire(threads, 60'000));
        f.core->feature<BackupFeature>().backup().discardStaged(withdrawn); // what a cancelCall for that call does
        EXPECT_FALSE(stagingEmpty());
        letGo.dismiss();
        hold->release.release(threads);
        EXPECT_TRUE(testing::waitUntil(stagingEmpty, 60s));
    }

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QUuid id = QUuid::createUuid();
        ASSERT_EQ(prepare(id).kind, SettingsReply::Kind::backupPreview);
        const SettingsReply restored = runBackupCall(f, QUuid::createUuid(), QStringLiteral("apply"),
                                                     {{QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper()}, {QStringLiteral("_1"), all}});
        ASSERT_EQ(restored.kind, SettingsReply::Kind::backupMessage);
        EXPECT_FALSE(restored.text.contains(QStringLiteral("snippets"))) << restored.text.toStdString();
        EXPECT_FALSE(restored.text.contains(QStringLiteral("notes"))) << restored.text.toStdString();
        EXPECT_EQ(filesIn(notes), QStringList{QStringLiteral("Trip.md")});
        EXPECT_EQ(filesIn(snippets), QStringList{QStringLiteral("greeting.md")});
        EXPECT_TRUE(testing::waitUntil(stagingEmpty, 60s));
    }

    // An entry that goes bad after it was checked is named in the result, and nothing of it
    // is applied.
    {
        const QUuid id = QUuid::createUuid();
        ASSERT_EQ(prepare(id).kind, SettingsReply::Kind::backupPreview);
        const QStringList folders = QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(folders.size(), 1);
        QFile entry(staging + u'/' + folders.front() + QStringLiteral("/settings.json"));
        ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
        entry.resize(entry.size() / 2);
        entry.close();
        f.core->settings.windowGap.set(5);
        const SettingsReply restored = runBackupCall(f, QUuid::createUuid(), QStringLiteral("apply"),
                                                     {{QStringLiteral("_0"), id.toString(QUuid::WithoutBraces).toUpper()}, {QStringLiteral("_1"), all}});
        ASSERT_EQ(restored.kind, SettingsReply::Kind::backupMessage);
        EXPECT_TRUE(restored.text.contains(QStringLiteral("Couldn't import Settings & Shortcuts: “settings.json” can't be read whole")))
            << restored.text.toStdString();
        EXPECT_FALSE(restored.text.contains(QStringLiteral("Applied"))) << restored.text.toStdString();
        EXPECT_EQ(f.core->settings.windowGap.value(), 5);
        EXPECT_TRUE(testing::waitUntil(stagingEmpty, 60s));
    }

    // Two bytes flipped inside the settings entry (its blocks are stored as they are).
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype at = bytes.indexOf("\"windowGap\"");
    ASSERT_GT(at, 0);
    bytes[at + 3] = char(bytes[at + 3] ^ 0x20);
    bytes[at + 15] = char(bytes[at + 15] ^ 0x01);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    f.core->settings.windowGap.set(3);
    const SettingsReply refused = prepare(QUuid::createUuid());
    ASSERT_EQ(refused.kind, SettingsReply::Kind::failure);
    EXPECT_TRUE(refused.text.contains(QStringLiteral("“settings.json” (Settings & Shortcuts)"))) << refused.text.toStdString();
    EXPECT_EQ(f.core->settings.windowGap.value(), 3);
    EXPECT_TRUE(stagingEmpty());
}

} // namespace
} // namespace kv
// --- end backup ---
