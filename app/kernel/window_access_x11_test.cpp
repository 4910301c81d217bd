// The toolkit's X11 windows under Xvfb with openbox: frames with the window manager's
// decorations, moves and resizes confirmed by reading back, minimum sizes, and the PRIMARY
// selection's text.
#include "app/kernel/window_access_x11.h"

#include "platform/application_windows.h"
#include "platform/linux/x11_session.h"
#include "platform/window_frames.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Interns `name` with only-if-exists off, so the server creates an atom it lacks. Each call waits
// for a reply; a failed one gives XCB_ATOM_NONE.
xcb_atom_t testAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    // xcb replies are malloc'd and belong to the caller; free accepts the null of a failed
    // request.
    std::free(reply);
    return atom;
}

// Another program's window: its own connection, a minimum size in its hints.
struct ClientWindow {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = 0;
    ClientWindow(QSize size, QSize minimum)
    {
        // A null display name makes xcb take the server from DISPLAY.
        c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        // No attributes are passed, so override-redirect stays off and the later map request goes
        // to the window manager, which can then frame the window.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, std::uint16_t(size.width()),
                          std::uint16_t(size.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // WM_SIZE_HINTS is 18 words of 32 bits: word 0 says which fields count, words 5 and 6 are
        // the minimum width and height. The unflagged zeros are ignored.
        std::uint32_t hints[18] = {};
        hints[0] = 1u << 4; // minimum size
        hints[5] = std::uint32_t(minimum.width());
        hints[6] = std::uint32_t(minimum.height());
        // Set before the map request, so the hints are there when the window manager first looks
        // at the window.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c, window);
        // xcb only queues requests; nothing here waits for a reply, so without the flush the
        // window might never appear.
        xcb_flush(c);
    }
    // The server destroys a client's windows when its connection closes, so this also serves a
    // test that has already destroyed the window itself.
    ~ClientWindow() { xcb_disconnect(c); }
};

// Gives each test its own session on the suite's X server. A server that is not running skips the
// test, while a session that fails to open fails it.
class WindowAccessX11 : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        auto session = X11Session::open(s_server->display());
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        m_session = std::move(*session);
        m_windows = ApplicationWindows::x11(*m_session);
    }
    // Openbox announces itself before it handles requests; a map request that reaches it while
    // it is still starting can go unanswered, so the client asks again, as a program would.
    bool managed(const ClientWindow& client) const
    {
        // Times the latest map request: the constructor made the first, and each repeat restarts
        // the clock, so repeats come over a second apart until the 15 seconds are up.
        QElapsedTimer sinceMap;
        sinceMap.start();
        return testing::waitUntil(
            [&] {
                // The window counts as managed once its id is in the client window list, which is
                // read afresh on every poll.
                for (const ApplicationWindow& w : m_windows->clientWindows())
                    if (w.id == client.window)
                        return true;
                if (sinceMap.elapsed() > 1000) {
                    // Mapping a window that is already mapped does nothing, so a late repeat is
                    // harmless.
                    xcb_map_window(client.c, client.window);
                    xcb_flush(client.c);
                    sinceMap.restart();
                }
                return false;
            },
            15s);
    }
    // Declared before `m_windows`, which is made from it, so that it is destroyed after it.
    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<ApplicationWindows> m_windows;
};


TEST_F(WindowAccessX11, FramesMovesAndResizesLandWhereAskedWithinTheMinimumSize)
{
    ClientWindow client({320, 240}, {200, 150});
    ASSERT_TRUE(managed(client));
    ax::X11Element window(X11WindowElement(*m_session, client.window));
    // The client area is 320 wide, so a wider frame shows that the side borders are counted. The
    // decorations worked out below depend on that.
    ASSERT_TRUE(testing::waitUntil([&] { return window.size() && window.size()->width() > 320; })) << "no decorations";
    EXPECT_EQ(window.isNormalWindow(), true);
    EXPECT_EQ(window.isMinimized(), false);
    const QSizeF minimum = window.minimumSize().value();
    // Frame minus client area: a frame of 322x264 would give decorations of 2x24, and the 200x150
    // minimum would then have to read as 202x174.
    const QSizeF decorations = *window.size() - QSizeF(320, 240);
    EXPECT_EQ(minimum, QSizeF(200, 150) + decorations);

    // A move and resize through the toolkit lands within its tolerance.
    const QRectF target(100, 120, 500, 400);
    const auto landed = ax::setFrame(window, target, ax::frame(window).value(), {}, true);
    ASSERT_TRUE(landed.has_value());
    EXPECT_NEAR(landed->x(), target.x(), 2);
    EXPECT_NEAR(landed->y(), target.y(), 2);
    EXPECT_NEAR(landed->width(), target.width(), 2);
    EXPECT_NEAR(landed->height(), target.height(), 2);
    EXPECT_EQ(ax::frame(window), landed); // read back, not assumed

    // Smaller than its minimum: the window stays at its minimum, placed by the anchor.
    const QRectF small(300, 200, 100, 80);
    // 100x80 is below the minimum, so the size should stop at the minimum frame while both `min`
    // anchors keep the origin at 300,200.
    const auto anchored = ax::setFrame(window, small, *landed, {ax::AnchorPosition::min, ax::AnchorPosition::min}, true);
    ASSERT_TRUE(anchored.has_value());
    EXPECT_NEAR(anchored->width(), minimum.width(), 2);
    EXPECT_NEAR(anchored->height(), minimum.height(), 2);
    EXPECT_NEAR(anchored->x(), small.x(), 2);
    EXPECT_NEAR(anchored->y(), small.y(), 2);

    // A window that is gone reads as nothing and refuses moves.
    xcb_destroy_window(client.c, client.window);
    xcb_flush(client.c);
    // The destroy request travels on the client's connection and the reads on the session's, so
    // their order is not fixed and the test polls.
    EXPECT_TRUE(testing::waitUntil([&] { return !window.position().has_value(); }));
    EXPECT_FALSE(window.setPosition({0, 0}));
    // nullopt and not false: a missing window has no state to report.
    EXPECT_EQ(window.isMinimized(), std::nullopt);
}

TEST_F(WindowAccessX11, FullScreenStateAndTheScreensWithTheirIdentity)
{
    ClientWindow client({320, 240}, {100, 100});
    ASSERT_TRUE(managed(client));
    ax::X11Element window(X11WindowElement(*m_session, client.window));
    // An empty optional does not equal false, so this also proves that the state could be read.
    EXPECT_EQ(window.isFullScreen(), false);
    // The client asks the window manager for full screen, as a program's own button does.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client.window;
    message.type = testAtom(client.c, "_NET_WM_STATE");
    message.data.data32[0] = 1; // add
    message.data.data32[1] = testAtom(client.c, "_NET_WM_STATE_FULLSCREEN");
    // Source indication 1 marks the request as coming from an ordinary application. Word 2 stays 0
    // because no second state changes.
    message.data.data32[3] = 1;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(client.c)).data->root;
    // Sent to the root with the substructure masks, since that is where the window manager
    // listens; sent to the window itself it would not reach it.
    xcb_send_event(client.c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(client.c);
    EXPECT_TRUE(testing::waitUntil([&] { return window.isFullScreen() == true; }, 10s));

    // Every screen is named and has the same identity each time it is read.
    auto frames = WindowFrames::x11(*m_session);
    const auto list = ax::screenList(frames->placementScreens(), frames->displays());
    // One entry per placement screen, none dropped or doubled.
    ASSERT_EQ(list.size(), frames->placementScreens().size());
    EXPECT_FALSE(list.front().name.isEmpty());
    EXPECT_EQ(ax::screenList(frames->placementScreens(), frames->displays()), list);

    xcb_destroy_window(client.c, client.window);
    xcb_flush(client.c);
    EXPECT_TRUE(testing::waitUntil([&] { return !window.isFullScreen().has_value(); }));
}

// A dialog that belongs to no window (a zenity question) is a window of its own, to switch to
// and arrange; a dialog transient for another window and a utility panel are not.
TEST_F(WindowAccessX11, ATopLevelDialogIsAStandardWindow)
{
    ClientWindow owner({200, 150}, {100, 100});
    ClientWindow dialog({200, 150}, {100, 100});
    ClientWindow transient({200, 150}, {100, 100});
    ClientWindow utility({200, 150}, {100, 100});
    // Atoms and window ids are valid across the whole server, so values obtained on one client's
    // connection mean the same on another's.
    const auto setType = [](const ClientWindow& w, const char* type) {
        const xcb_atom_t atom = testAtom(w.c, type);
        xcb_change_property(w.c, XCB_PROP_MODE_REPLACE, w.window, testAtom(w.c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &atom);
        xcb_flush(w.c);
    };
    setType(dialog, "_NET_WM_WINDOW_TYPE_DIALOG");
    setType(transient, "_NET_WM_WINDOW_TYPE_DIALOG");
    // This property alone sets `transient` apart from `dialog`: both have the dialog type, but
    // this one names an owner window.
    xcb_change_property(transient.c, XCB_PROP_MODE_REPLACE, transient.window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                        &owner.window);
    xcb_flush(transient.c);
    setType(utility, "_NET_WM_WINDOW_TYPE_UTILITY");
    for (const ClientWindow* w : {&owner, &dialog, &transient, &utility})
        ASSERT_TRUE(managed(*w));
    auto frames = WindowFrames::x11(*m_session);
    // The order matters: `described` and `expected` are matched to these ids by index.
    const std::vector<quintptr> ids{owner.window, dialog.window, transient.window, utility.window};
    const auto described = frames->describe(ids);
    ASSERT_EQ(described.size(), 4u);
    // In order: no type set, a dialog without an owner, a dialog with an owner, a utility panel.
    const bool expected[] = {true, true, false, false};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_TRUE(described[i].has_value()) << i;
        EXPECT_EQ(described[i]->standard, expected[i]) << i;
        // The query for a single window must agree with the batch description.
        EXPECT_EQ(frames->isStandardWindow(ids[i]), expected[i]) << i;
    }
}

TEST_F(WindowAccessX11, SelectedTextComesFromThePrimarySelection)
{
    // Runs before the owner thread exists; the short limit keeps the empty case quick.
    EXPECT_EQ(x11PrimarySelectionText(200ms), std::nullopt); // nothing selected
    EXPECT_EQ(x11PrimarySelectionOwnerPid(), std::nullopt);

    // Characters outside ASCII make length and encoding matter: these 17 characters take 22 bytes
    // in UTF-8, and the byte count is what the property needs.
    const QByteArray selected = QStringLiteral("Wombat ß “quoted”").toUtf8();
    // Shared with the owner thread: `owning` tells the test that it may ask, `answered` ends the
    // owner's loop and is checked after the join.
    std::atomic<bool> owning = false;
    std::atomic<int> answered = 0;
    // A selection holds no data on the server; its owner must answer each request. The owner
    // therefore runs on its own thread and connection while the test waits for the text.
    std::thread owner([&] {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        // Input-only and never mapped: owning a selection takes just a window id.
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const xcb_atom_t utf8 = testAtom(c, "UTF8_STRING");
        // A hidden owner: its client leader names the process.
        const xcb_window_t leader = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, leader, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // A made-up number set only on the leader, so reading it back proves that the lookup went
        // from the owner window through WM_CLIENT_LEADER to _NET_WM_PID.
        const std::uint32_t pid = 4242;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, leader, testAtom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, testAtom(c, "WM_CLIENT_LEADER"), XCB_ATOM_WINDOW, 32, 1, &leader);
        xcb_set_selection_owner(c, window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
        xcb_flush(c);
        // The server handles one connection's requests in order, so a reply to this later one
        // means the ownership request has been processed.
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // the ownership is in place
        owning = true;
        QElapsedTimer timer;
        timer.start();
        // Stops after one text answer, or after 3 seconds so that the join below returns even if
        // nobody asks.
        while (answered == 0 && timer.elapsed() < 3000) {
            xcb_generic_event_t* event = xcb_poll_for_event(c);
            if (!event) {
                // Polling with a short sleep, where a blocking wait would never get back to the
                // time limit.
                std::this_thread::sleep_for(2ms);
                continue;
            }
            // The top bit only marks events sent by another client, so it is masked off before the
            // type is compared.
            if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                // A property of NONE refuses the conversion. It stays so for targets other than
                // UTF8_STRING, which are answered but not counted, so the loop goes on.
                notify.property = XCB_ATOM_NONE;
                if (request->target == utf8) {
                    // The text is written to the requestor's property before the notify goes out,
                    // because the notify tells the requestor to read it.
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, utf8, 8,
                                        std::uint32_t(selected.size()), selected.constData());
                    notify.property = request->property;
                    // The loop condition is not tested again until the notify below has been sent,
                    // so counting here cannot cut the answer short.
                    ++answered;
                }
                // Checked, so that the answer has reached the server before this owner goes.
                free(xcb_request_check(c, xcb_send_event_checked(c, 0, request->requestor, 0, reinterpret_cast<const char*>(&notify))));
            }
            free(event);
        }
        xcb_disconnect(c);
    });
    ASSERT_TRUE(testing::waitUntil([&] { return owning.load(); }));
    // Asked before the text: once that is answered the owner disconnects, and the selection loses
    // its owner.
    EXPECT_EQ(x11PrimarySelectionOwnerPid(), 4242);
    EXPECT_EQ(x11PrimarySelectionText(), QString::fromUtf8(selected));
    owner.join();
    // Exactly one text conversion was served; zero would mean that the owner ran into its time
    // limit.
    EXPECT_EQ(answered.load(), 1);
}

} // namespace
} // namespace kv
