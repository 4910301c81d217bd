// Waiting for the input the X server has already sent to the toolkit, against the test's own X
// server: a wait asked for from inside another one waits for what reached the server since.
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/toolkit_input.h"
#include "testing/event_loop.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Counts the test's own client messages as the toolkit reads them.
class ProbeCounter final : public QAbstractNativeEventFilter {
public:
    explicit ProbeCounter(xcb_atom_t atom) : m_atom(atom) { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~ProbeCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if (eventType == "xcb_generic_event_t" && (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
            reinterpret_cast<const xcb_client_message_event_t*>(event)->type == m_atom)
            ++seen;
        return false;
    }
    int seen = 0;

private:
    xcb_atom_t m_atom;
};

// A toggle that comes while another toggle's hide still waits (the user pressed the shortcut four
// times quickly on a loaded machine) waits in turn: returning at once would hide the palette over
// a Return typed just before it.
TEST(X11ToolkitInput, AWaitAskedForInsideAnotherWaitsForTheInputSentBeforeIt)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "no X server";
    auto opened = X11Session::open();
    ASSERT_TRUE(opened.has_value()) << opened.error().toStdString();
    X11Session& session = **opened;
    xcb_connection_t* c = session.connection();
    const std::unique_ptr<ToolkitInput> input = ToolkitInput::x11(session);

    // The toolkit's window, known to the server before anything is sent to it.
    QWindow window;
    window.create();
    const auto toolkitWindow = xcb_window_t(window.winId());
    ASSERT_TRUE(testing::waitUntil([&] {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, toolkitWindow), nullptr);
        std::free(attributes);
        return attributes != nullptr;
    }));
    // A window of another client: a wait for its input outlasts the one asked for inside it.
    const xcb_window_t elsewhere = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, elsewhere, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(c);
    const xcb_atom_t probe = xcbAtom(c, "_KESTROVA_TEST_PROBE");
    ASSERT_NE(probe, xcb_atom_t(XCB_ATOM_NONE));
    ProbeCounter counter(probe);

    int seenWhenInnerReturned = -1;
    QTimer::singleShot(0, [&] {
        // Input for the toolkit that reached the server before the inner wait.
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = toolkitWindow;
        event.type = probe;
        xcb_send_event(c, 0, toolkitWindow, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(c);
        input->handleQueued(toolkitWindow, 20s);
        seenWhenInnerReturned = counter.seen;
    });
    QElapsedTimer outer;
    outer.start();
    input->handleQueued(elsewhere, 20s);
    EXPECT_EQ(seenWhenInnerReturned, 1) << "the inner wait returned before the toolkit read what came before it";
    // The inner marker covers the outer one: neither waits out its limit.
    EXPECT_LT(outer.elapsed(), 15000);
    xcb_destroy_window(c, elsewhere);
    xcb_flush(c);
}

} // namespace
} // namespace kv
