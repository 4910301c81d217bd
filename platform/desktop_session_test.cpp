#include "platform/desktop_session.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <optional>

namespace kv {
namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

TEST(DesktopSession, KindComesFromTheSessionTypeElseTheDisplays)
{
    struct Case {
        const char* type;
        const char* wayland;
        const char* display;
        SessionKind kind;
    };
    const Case cases[] = {
        {"wayland", nullptr, nullptr, SessionKind::wayland},
        {"Wayland", nullptr, ":0", SessionKind::wayland},
        {"x11", "wayland-0", ":0", SessionKind::x11}, // an X11 session with a nested compositor
        {nullptr, "wayland-0", ":0", SessionKind::wayland},   // XWayland's DISPLAY beside the compositor
        {nullptr, nullptr, ":0", SessionKind::x11},
        {"tty", nullptr, nullptr, SessionKind::none},
    };
    for (const Case& c : cases) {
        ScopedEnv type("XDG_SESSION_TYPE", c.type);
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(currentSessionKind(), c.kind) << (c.type ? c.type : "-") << ' ' << (c.wayland ? c.wayland : "-");
    }
}

TEST(DesktopSession, QtRunsOnWaylandThereUnlessTheUserChose)
{
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    {
        ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
        chooseQtPlatformForSession();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArrayLiteral("wayland;xcb"));
    }
    {
        ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
        chooseQtPlatformForSession();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), QByteArrayLiteral("xcb"));
    }
    ScopedEnv x11("XDG_SESSION_TYPE", "x11");
    ScopedEnv platform("QT_QPA_PLATFORM", nullptr);
    chooseQtPlatformForSession();
    EXPECT_FALSE(qEnvironmentVariableIsSet("QT_QPA_PLATFORM"));
}

} // namespace
} // namespace kv
