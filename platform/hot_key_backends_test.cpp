#include "platform/hot_key_backends.h"

#include "testing/event_loop.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kv {
namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(HotKeyBackends, AWaylandSessionWithoutTheShortcutsPortalRefusesWithWhereToBindTheCommand)
{
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kestrova-test-bus");
    auto backends = makeHotKeyBackends(nullptr, QStringLiteral("/opt/kestrova/bin/kestrova"));
    ASSERT_NE(backends.portal, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return backends.registrar->unavailableReason().has_value(); }, std::chrono::seconds(30)));
    const QString reason = *backends.registrar->unavailableReason();
    EXPECT_TRUE(reason.contains("Wayland"));
    EXPECT_TRUE(reason.contains("System Settings → Shortcuts")) << reason.toStdString();
    EXPECT_EQ(backends.registrar->acquire({40, 0x100}).error(), GrabError::unavailable);
    const auto guidance = backends.desktopGuidance();
    ASSERT_TRUE(guidance);
    EXPECT_EQ(guidance->command, QStringLiteral("/opt/kestrova/bin/kestrova toggle"));
    // Modifier-only shortcuts need key observation, which Wayland gives no client.
    EXPECT_FALSE(backends.keyEvents->start());
    EXPECT_TRUE(backends.keyEvents->unavailableReason()->contains("Wayland"));
}

TEST(HotKeyBackends, NoXServerIsNoSuccessEither)
{
    ScopedEnv type("XDG_SESSION_TYPE", "x11");
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnv display("DISPLAY", ":99");
    auto backends = makeHotKeyBackends(nullptr);
    EXPECT_TRUE(backends.registrar->unavailableReason().has_value());
    EXPECT_FALSE(backends.registrar->acquire({40, 0x100}).has_value());
}

} // namespace
} // namespace kv
