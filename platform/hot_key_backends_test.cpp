/*
 * Checks that makeHotKeyBackends, given no X session, returns backends that refuse and say why,
 * once for a KDE Wayland environment and once for an X11 one. The environment is set before the
 * backends are built, because the choice is made during that call.
 */
#include "platform/hot_key_backends.h"

#include "testing/event_loop.h"
#include "testing/scoped_environment.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

// Plasma's own shortcut service (or elsewhere the shortcuts portal) missing from the bus.
TEST(HotKeyBackends, AWaylandSessionWithoutItsShortcutServiceRefusesWithWhereToBindTheCommand)
{
    testing::ScopedEnvironment type("XDG_SESSION_TYPE", "wayland");
    testing::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", "KDE");
    // Nothing listens at this path, so the test doesn't depend on the session bus of the machine
    // it runs on.
    testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
    auto backends = makeHotKeyBackends(nullptr, QStringLiteral("/opt/kestrova/bin/kestrova"));
    EXPECT_EQ(backends.portal, nullptr); // Plasma's shortcut service, not the portal
    // The failure may be noticed only after the backends are returned. Waiting for it also matters
    // for the guidance below, which is given only in the failed state.
    ASSERT_TRUE(testing::waitUntil([&] { return backends.registrar->unavailableReason().has_value(); }, std::chrono::seconds(30)));
    const QString reason = *backends.registrar->unavailableReason();
    EXPECT_TRUE(reason.contains("Wayland"));
    EXPECT_TRUE(reason.contains("System Settings → Shortcuts")) << reason.toStdString();
    EXPECT_EQ(backends.registrar->acquire({40, 0x100}).error(), GrabError::unavailable);
    const auto guidance = backends.desktopGuidance();
    ASSERT_TRUE(guidance);
    // The program path passed in above, followed by the argument that toggles.
    EXPECT_EQ(guidance->command, QStringLiteral("/opt/kestrova/bin/kestrova toggle"));
    // Modifier-only shortcuts need key observation, which Wayland gives no client.
    EXPECT_FALSE(backends.keyEvents->start());
    EXPECT_TRUE(backends.keyEvents->unavailableReason()->contains("Wayland"));
}

TEST(HotKeyBackends, NoXServerIsNoSuccessEither)
{
    testing::ScopedEnvironment type("XDG_SESSION_TYPE", "x11");
    testing::ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    testing::ScopedEnvironment display("DISPLAY", ":99");
    auto backends = makeHotKeyBackends(nullptr);
    // The null session is enough to give a reason here, which selects the in-memory registrar.
    EXPECT_TRUE(backends.registrar->unavailableReason().has_value());
    EXPECT_FALSE(backends.registrar->acquire({40, 0x100}).has_value());
}

} // namespace
} // namespace kv
