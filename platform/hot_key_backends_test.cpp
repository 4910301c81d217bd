#include "platform/hot_key_backends.h"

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

TEST(HotKeyBackends, AWaylandSessionRefusesWithASentence)
{
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    auto backends = makeHotKeyBackends(nullptr);
    const auto reason = backends.registrar->unavailableReason();
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->contains("Wayland"));
    EXPECT_EQ(backends.registrar->acquire({40, 0x100}).error(), GrabError::unavailable);
    EXPECT_FALSE(backends.keyEvents->start());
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
