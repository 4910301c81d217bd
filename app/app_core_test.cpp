#include "app/app_core.h"

#include "app/deep_link_test_printers.h"
#include "platform/hot_key_backends.h"
#include "platform/memory/memory_login_item.h"
#include "platform/memory/memory_user_defaults.h"
#include "testing/manual_clock.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

struct CoreFixture {
    MemoryUserDefaults defaults;
    MemoryLoginItem login;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    HotKeyBackends backends = makeHotKeyBackends(nullptr);
    std::vector<std::string> steps;
    QStringList events;
    std::function<void()> pendingUpdate;
    std::function<void(int)> pendingDialog;
    std::unique_ptr<AppCore> core;

    CoreFixture()
    {
        AppCoreEnvironment environment{defaults, login, scheduler, backends};
        environment.showMessage = [this](const QString& m, kit::DialogTone) { events << "message " + m; };
        environment.presentDialog = [this](kit::DialogRequest r, std::function<void(int)> answer) {
            events << "dialog " + r.title;
            pendingDialog = std::move(answer);
        };
        environment.openLauncher = [this](std::optional<QString> q, bool) { events << "launcher " + q.value_or("-"); };
        environment.openExtensionLink = [this](const QUrl& url) { events << "extension " + url.toString(); };
        core = std::make_unique<AppCore>(std::move(environment));
        core->onStep = [this](std::string_view step) { steps.emplace_back(step); };
    }
};

TEST(AppCore, StartsInOrder)
{
    CoreFixture f;
    f.core->start();
    f.core->start(); // a second call does nothing
    EXPECT_EQ(f.steps, (std::vector<std::string>{"applyLaunchSettings", "loadUserItemBindings", "hotKeyCallbacks",
                                                 "hotKeyAllowsAction", "registerHotKeys"}));
    ASSERT_TRUE(f.core->hotKeys.manager.onTogglePalette);
    f.core->hotKeys.manager.onTogglePalette();
    EXPECT_EQ(f.events, QStringList{"launcher -"});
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
    f.pendingDialog(1);
    EXPECT_EQ(f.events.last(), QStringLiteral("launcher a"));
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    // An extension-host link of our own scheme goes to the extensions.
    f.core->route(QUrl("kestrova://extensions/a/b/c"));
    EXPECT_EQ(f.events.last(), QStringLiteral("extension kestrova://extensions/a/b/c"));
}

TEST(AppCore, BusyReasonCreatesNoCoordinator)
{
    CoreFixture f;
    f.core->start();
    EXPECT_EQ(f.core->busyReason(), std::nullopt);
    EXPECT_FALSE(f.core->hasDeepLinkCoordinator());
    f.core->hotKeys.manager.setRecordingInSettings(true);
    EXPECT_EQ(f.core->busyReason(), BusyReason::recordingShortcut);
}

TEST(AppCore, TwoQuitRequestsGiveOneShutdownWithinItsDeadline)
{
    CoreFixture f;
    bool updating = false;
    CoreFixture g; // a core whose update never reports back
    {
        f.core->start();
        f.steps.clear();
        int done = 0;
        f.core->shutdown(2s, [&] { ++done; });
        f.core->shutdown(2s, [&] { ++done; });
        EXPECT_EQ(done, 2);
        EXPECT_EQ(f.steps, (std::vector<std::string>{"restoreInputSource", "flushDefaults", "finishUpdate"}));
    }
    {
        AppCoreEnvironment environment{g.defaults, g.login, g.scheduler, g.backends};
        environment.finishUpdate = [&](std::function<void()>) { updating = true; };
        AppCore core(std::move(environment));
        core.start();
        int done = 0;
        core.shutdown(2s, [&] { ++done; });
        core.shutdown(2s, [&] { ++done; });
        EXPECT_TRUE(updating);
        EXPECT_EQ(done, 0);
        g.scheduler.advance(1999ms);
        EXPECT_EQ(done, 0);
        g.scheduler.advance(1ms);
        EXPECT_EQ(done, 2);
    }
}

} // namespace
} // namespace kv
