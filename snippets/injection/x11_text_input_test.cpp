// Typed-key observation and synthetic typing on a real X server (Xvfb with openbox): the key
// source sees keys another client posts through XTest (as xdotool or an on-screen keyboard
// would) and marks the program's own; typing goes through the keys of the active layout, also
// under a Russian layout, and a text window of the test reads what arrived.
#include "platform/linux/x11_key_synthesizer.h"
#include "platform/linux/x11_keyword_key_source.h"
#include "platform/linux/x11_session.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// A plain X window that takes the keyboard and turns its key presses into text the way a
// toolkit would: the event's modifier state and group through the server's keymap.
class TypingWindow {
public:
    explicit TypingWindow(X11Session& session) : m_session(session)
    {
        xcb_connection_t* c = session.connection();
        m_window = xcb_generate_id(c);
        const std::uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, m_window, screen->root, 10, 10, 200, 100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_map_window(c, m_window);
        m_events = session.addEventHandler([this](const xcb_generic_event_t* e) {
            const std::uint8_t type = e->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY)
                m_mapped = true;
            if (type != XCB_KEY_PRESS)
                return;
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(e);
            xkb_state* state = xkb_state_new(m_session.keymap());
            xkb_state_update_mask(state, key->state & 0xff, 0, 0, 0, 0, (key->state >> 13) & 3);
            char utf8[16] = {};
            if (xkb_state_key_get_utf8(state, key->detail, utf8, sizeof utf8) > 0 && std::uint8_t(utf8[0]) >= 0x20)
                text += QString::fromUtf8(utf8);
            xkb_state_unref(state);
        });
        session.flush();
        testing::waitUntil([this] { return m_mapped; });
        // The window manager may hand the focus around while it frames the window: set it
        // until it stays.
        testing::waitUntil([&] {
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
            session.sync();
            testing::spinFor(std::chrono::milliseconds(50));
            auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool ours = focus && focus->focus == m_window;
            std::free(focus);
            return ours;
        });
    }
    QString text;

private:
    X11Session& m_session;
    xcb_window_t m_window = 0;
    bool m_mapped = false;
    Subscription m_events;
};

class X11TextInput : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        setLayout(QStringLiteral("us"));
        auto own = X11Session::open(s_server->display());
        auto driver = X11Session::open(s_server->display());
        ASSERT_TRUE(own && driver);
        session = std::move(*own);
        driverSession = std::move(*driver);
    }
    void setLayout(const QString& layout)
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("-display"), s_server->display(), layout}), 0);
    }
    std::unique_ptr<X11Session> session;
    std::unique_ptr<X11Session> driverSession;
};

TEST_F(X11TextInput, TheKeySourceSeesOtherClientsKeysAndMarksItsOwn)
{
    X11KeywordKeySource source(*session);
    X11KeySynthesizer keys(*session);
    std::vector<KeywordKeyEvent> seen;
    source.onEvent = [&](const KeywordKeyEvent& e) {
        if (e.kind == KeywordKeyEvent::Kind::keyDown)
            seen.push_back(e);
    };
    ASSERT_TRUE(source.start());
    session->sync();
    // Another XTest client types ";S" (Shift held) and BackSpace.
    constexpr std::uint8_t kSemicolon = 47, kShiftL = 50, kS = 39, kBackSpace = 22;
    for (auto [code, press] : std::initializer_list<std::pair<std::uint8_t, bool>>{
             {kSemicolon, true}, {kSemicolon, false}, {kShiftL, true}, {kS, true}, {kS, false}, {kShiftL, false},
             {kBackSpace, true}, {kBackSpace, false}})
        driverSession->postKey(code, press);
    driverSession->flush();
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen[0].characters, QStringLiteral(";"));
    EXPECT_EQ(seen[1].characters, QStringLiteral("S"));
    EXPECT_EQ(seen[2].macKeyCode, 51);
    for (const auto& e : seen)
        EXPECT_FALSE(e.isOwn);
    // The program's own typing comes back marked.
    seen.clear();
    ASSERT_TRUE(keys.typeText(QStringLiteral("ok")));
    ASSERT_TRUE(testing::waitUntil([&] { return seen.size() >= 2; }));
    EXPECT_TRUE(seen[0].isOwn && seen[1].isOwn);
    EXPECT_EQ(seen[0].characters, QStringLiteral("o"));
    source.stop();
}

TEST_F(X11TextInput, TypesThroughTheActiveLayoutsKeys)
{
    TypingWindow window(*session);
    X11KeySynthesizer keys(*session);
    const QString latin = QStringLiteral("Hello, World! ~@#");
    ASSERT_TRUE(keys.canType(latin));
    EXPECT_FALSE(keys.canType(QStringLiteral("жук")));
    ASSERT_TRUE(keys.typeText(latin));
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == latin; })) << "the window shows: " << window.text.toStdString();

    setLayout(QStringLiteral("ru"));
    ASSERT_TRUE(testing::waitUntil([&] {
        session->dispatchPending();
        return keys.canType(QStringLiteral("жук"));
    }));
    window.text.clear();
    const QString cyrillic = QStringLiteral("Жук, ёж!");
    ASSERT_TRUE(keys.typeText(cyrillic));
    EXPECT_TRUE(testing::waitUntil([&] { return window.text == cyrillic; })) << "the window shows: " << window.text.toStdString();
    setLayout(QStringLiteral("us"));
}

} // namespace
} // namespace kv
