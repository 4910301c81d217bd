// The X11 session and a backend on it against a real X server (Xvfb with openbox): what the
// opening reads ahead for the backends built at start, the second connection that reads
// selections, and the list of other programs' windows.
#include "platform/accessible_text.h"
#include "platform/application_windows.h"
#include "platform/floating_window_state.h"
#include "platform/icon_theme_name.h"
#include "platform/linux/x11_secure_input_source.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xwayland_window_system.h"
#include "platform/memory/memory_window_system.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"
#include "testing/xsettings_manager.h"

#include "platform/async.h"

#include <QElapsedTimer>
#include <QThreadPool>
#include <dlfcn.h>
#include <unistd.h>
#include <gmock/gmock.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xcb/xfixes.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace kv {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

class X11SessionReadAhead : public testing::XServerSuite {
protected:
    static void TearDownTestSuite()
    {
        for (xcb_connection_t* c : s_finished)
            xcb_disconnect(c);
        s_finished.clear();
        XServerSuite::TearDownTestSuite();
    }
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        other = xcb_connect(s_server->display().toLocal8Bit().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other));
    }
    void TearDown() override
    {
        if (!other)
            return;
        // What a test left (one that stopped early: a grab, windows) goes now; the connection
        // stays open until the suite ends. Closed here, its range of window ids would be the
        // next test's connection's, and openbox, still busy with this test's windows on a loaded
        // machine, would move, resize and frame the next test's windows that have their ids.
        xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        destroyWindowsOf(other);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
        s_finished.push_back(other);
        other = nullptr;
    }
    // Every window `c` made, wherever the window manager has put it.
    static void destroyWindowsOf(xcb_connection_t* c)
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
        std::vector<xcb_window_t> pending{root};
        std::vector<xcb_window_t> own;
        while (!pending.empty()) {
            const xcb_window_t window = pending.back();
            pending.pop_back();
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
            if (!tree)
                continue;
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                if ((children[i] & ~setup->resource_id_mask) == setup->resource_id_base)
                    own.push_back(children[i]);
                else
                    pending.push_back(children[i]);
            }
        }
        for (xcb_window_t window : own)
            xcb_destroy_window(c, window);
        xcb_flush(c);
    }
    inline static std::vector<xcb_connection_t*> s_finished;
    xcb_atom_t atomOnOther(const char* name)
    {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(other, xcb_intern_atom(other, 0, std::uint16_t(std::strlen(name)), name), nullptr), &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    xcb_connection_t* other = nullptr;
};

// Atoms read at the opening and atoms asked for later, together and in any order, are the
// server's; so are the versions and states read ahead.
TEST_F(X11SessionReadAhead, WhatItReadsAheadIsWhatTheServerAnswers)
{
    QThreadPool pool;
    auto opening = X11Session::openInBackground(pool, s_server->display());
    auto opened = opening->take();
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session& session = **opened;

    xcb_atom_t state = 0, fresh = 0, clipboard = 0, alsoFresh = 0;
    session.internAtoms({
        {&state, "_NET_WM_STATE"},
        {&fresh, "KESTROVA_TEST_ATOM_ONE"},
        {&clipboard, "CLIPBOARD"},
        {&alsoFresh, "KESTROVA_TEST_ATOM_TWO"},
    });
    EXPECT_EQ(state, atomOnOther("_NET_WM_STATE"));
    EXPECT_EQ(clipboard, atomOnOther("CLIPBOARD"));
    EXPECT_EQ(fresh, atomOnOther("KESTROVA_TEST_ATOM_ONE"));
    EXPECT_EQ(alsoFresh, atomOnOther("KESTROVA_TEST_ATOM_TWO"));
    EXPECT_NE(fresh, alsoFresh);
    EXPECT_NE(fresh, xcb_atom_t(XCB_ATOM_NONE));

    Reply<xcb_randr_query_version_reply_t> randr(
        xcb_randr_query_version_reply(other, xcb_randr_query_version(other, 1, 5), nullptr), &std::free);
    ASSERT_TRUE(randr) << "Xvfb has RandR";
    EXPECT_EQ(session.randrVersion(), std::make_pair(int(randr->major_version), int(randr->minor_version)));

    Reply<xcb_xfixes_query_version_reply_t> xfixes(
        xcb_xfixes_query_version_reply(other, xcb_xfixes_query_version(other, 5, 0), nullptr), &std::free);
    ASSERT_TRUE(xfixes) << "Xvfb has XFixes";
    EXPECT_EQ(session.xfixesVersion(), std::make_pair(int(xfixes->major_version), int(xfixes->minor_version)));

    bool xinerama = false;
    const auto* extension = xcb_get_extension_data(other, &xcb_xinerama_id);
    if (extension && extension->present) {
        Reply<xcb_xinerama_is_active_reply_t> active(xcb_xinerama_is_active_reply(other, xcb_xinerama_is_active(other), nullptr),
                                                     &std::free);
        xinerama = active && active->state != 0;
    }
    EXPECT_EQ(session.xineramaActive(), xinerama);
}

// Events reach the handlers in the order the server sent them, also when a handler's own
// request has made xcb read the next ones while more wait on the socket: a key's release
// handed over after the next press of the key would have that press taken for a repeat.
TEST_F(X11SessionReadAhead, EventsReachTheHandlersInTheOrderTheServerSentThem)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session& session = **opened;
    const xcb_window_t window = xcb_generate_id(session.connection());
    xcb_create_window(session.connection(), XCB_COPY_FROM_PARENT, window, session.root(), 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    session.sync();
    // Sent by the other client; its round trip returns once the server has queued the event.
    const auto send = [&](std::uint32_t number) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = XCB_ATOM_STRING;
        message.data.data32[0] = number;
        xcb_send_event(other, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    };
    std::vector<std::uint32_t> seen;
    const Subscription handler = session.addEventHandler([&](const xcb_generic_event_t* event) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE || message->window != window)
            return;
        seen.push_back(message->data.data32[0]);
        if (message->data.data32[0] != 1)
            return;
        // The handler's round trip reads the second message into xcb's queue; the third comes
        // after it and waits on the socket.
        session.sync();
        session.flush();
        send(3);
        session.waitForInput(std::chrono::seconds(10));
    });
    send(1);
    send(2);
    session.dispatchPending();
    EXPECT_TRUE(testing::waitUntil([&] { return seen.size() >= 3; }, std::chrono::seconds(10)));
    EXPECT_THAT(seen, ::testing::ElementsAre(1u, 2u, 3u));
    xcb_destroy_window(session.connection(), window);
    session.flush();
}

// Asking whether input is secure never grabs the keyboard (a grab of ours would take the keys the
// user types meanwhile): another client's grab always succeeds; and a change of the active window
// is told at once and once more a moment later.
TEST_F(X11SessionReadAhead, SecureInputIsReadWithoutGrabbingTheKeyboardAndWindowChangesAreToldTwice)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session& session = **opened;
    X11SecureInputSource source(session);
    const xcb_window_t otherRoot = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    const auto grab = [&] {
        Reply<xcb_grab_keyboard_reply_t> reply(
            xcb_grab_keyboard_reply(other, xcb_grab_keyboard(other, 0, otherRoot, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                             XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        return reply ? int(reply->status) : -1;
    };
    const auto ungrab = [&] {
        xcb_ungrab_keyboard(other, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    };
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(source.isSecureInputEnabled());
        EXPECT_EQ(grab(), XCB_GRAB_STATUS_SUCCESS); // nothing of ours holds the keyboard
        EXPECT_FALSE(source.isSecureInputEnabled()); // nor takes it from the one who does
        ungrab();
    }

    std::atomic<int> notices = 0;
    Subscription observed = source.observeChanges([&] { ++notices; });
    // The root's selection is in place before the other client changes the property: the server
    // takes two clients' requests in no set order, and a change made first is not told.
    std::free(xcb_get_input_focus_reply(session.connection(), xcb_get_input_focus(session.connection()), nullptr));
    const xcb_atom_t active = atomOnOther("_NET_ACTIVE_WINDOW");
    const xcb_window_t none = XCB_WINDOW_NONE;
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, otherRoot, active, XCB_ATOM_WINDOW, 32, 1, &none);
    std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    EXPECT_TRUE(testing::waitUntil([&] { return notices >= 1; }, std::chrono::seconds(20)));
    EXPECT_TRUE(testing::waitUntil([&] { return notices >= 2; }, std::chrono::seconds(20)));
    observed.reset();
}

// The text backend's accessibility bus, on its own thread, is the secure-input source's only way
// to the bus: it follows password fields through the backend's focus events, told on the main
// thread, and an event still on its way when the observation ends changes nothing.
TEST_F(X11SessionReadAhead, SecureInputFollowsPasswordFieldsThroughTheTextBackend)
{
    struct FocusBackend final : AccessibleText {
        bool isPasswordFocused(std::int64_t) override { return false; }
        QFuture<bool> readPasswordFocused(std::int64_t) override { return QtFuture::makeReadyFuture(false); }
        Subscription observeFocus(std::function<void(bool)> changed) override
        {
            ++observed;
            observer = std::make_shared<std::function<void(bool)>>(std::move(changed));
            return Subscription([this] { observer.reset(); });
        }
        // As the bus thread does: the event is told on the main thread, to whoever still follows.
        void focusEvent(bool password)
        {
            std::thread([weak = std::weak_ptr(observer), password] {
                QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, password] {
                    if (auto changed = weak.lock())
                        (*changed)(password);
                }, Qt::QueuedConnection);
            }).join();
        }
        int observed = 0;
        std::shared_ptr<std::function<void(bool)>> observer;
    } backend;

    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11SecureInputSource source(**opened, &backend);
    EXPECT_EQ(backend.observed, 0) << "nothing is followed before someone observes";
    int notices = 0;
    Subscription observed = source.observeChanges([&] { ++notices; });
    ASSERT_EQ(backend.observed, 1);
    backend.focusEvent(true);
    ASSERT_TRUE(testing::waitUntil([&] { return source.isSecureInputEnabled(); }));
    EXPECT_EQ(notices, 1);
    backend.focusEvent(false);
    ASSERT_TRUE(testing::waitUntil([&] { return !source.isSecureInputEnabled(); }));
    EXPECT_EQ(notices, 2);

    backend.focusEvent(true);
    observed.reset(); // before the event reached the main thread
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(source.isSecureInputEnabled());
    EXPECT_EQ(notices, 2);
    EXPECT_FALSE(backend.observer);
}

// The input extension's library, loaded at the session's first request, sends its requests with
// the program's own record of the extension: one answer per connection, no second question.
TEST_F(X11SessionReadAhead, ExtensionLibrariesLoadedLaterShareTheProgramsRecords)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    void* library = ::dlopen("libxcb-xinput.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the session's opening asks the input extension through its library";
    const auto* ownRecord = static_cast<const xcb_extension_t*>(::dlsym(library, "xcb_input_id"));
    ASSERT_NE(ownRecord, nullptr);
    EXPECT_NE(xcb_input_id.global_id, 0) << "the program's record was used";
    EXPECT_EQ(ownRecord->global_id, 0) << "the library's own record was never used";
    ::dlclose(library);
}

// The connection that reads selections is made by the worker that first opens it, once.
TEST_F(X11SessionReadAhead, TheSelectionConnectionIsOpenedByItsFirstReader)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    std::shared_ptr<X11Session::SelectionReadConnection> link = (*opened)->selectionReadConnection();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->connection, nullptr) << "asking for the link connects nobody";
    EXPECT_EQ((*opened)->selectionReadConnection(), link);

    auto openOnWorker = [link] {
        const std::lock_guard lock(link->mutex);
        return std::make_pair(link->open(), link->connection);
    };
    const auto [first, connection] = futureOffMain(openOnWorker).result();
    ASSERT_TRUE(first);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(xcb_connection_has_error(connection));
    EXPECT_NE(link->window, xcb_window_t(0));
    const auto [again, same] = futureOffMain(openOnWorker).result();
    EXPECT_TRUE(again);
    EXPECT_EQ(same, connection) << "a second reader reuses the connection";

    // A read that starts after the session went (queued at quit) finds the link closed.
    opened->reset();
    const auto [late, none] = futureOffMain(openOnWorker).result();
    EXPECT_FALSE(late);
    EXPECT_EQ(none, nullptr);
}

// Each listed window comes with its own process id, class and state, however many there are.
// The process is the one the server knows made the window (here this test, for all four),
// whatever number the window's _NET_WM_PID claims or whether it has one.
TEST_F(X11SessionReadAhead, ClientWindowsCarryEachWindowsPidClassAndState)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const auto windows = ApplicationWindows::x11(**opened);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_atom_t pidAtom = atomOnOther("_NET_WM_PID");
    struct Made {
        xcb_window_t id;
        std::uint32_t pid;
        QByteArray instance, className;
    };
    std::vector<Made> made;
    for (std::uint32_t i = 0; i < 4; ++i) {
        Made m{xcb_generate_id(other), 4000 + i, "tool" + QByteArray::number(i), "Tool" + QByteArray::number(i)};
        xcb_create_window(other, XCB_COPY_FROM_PARENT, m.id, screen->root, 10, 10, 120, 80, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        const QByteArray wmClass = m.instance + '\0' + m.className + '\0';
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, m.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            std::uint32_t(wmClass.size()), wmClass.constData());
        if (i != 2) // one window says no process
            xcb_change_property(other, XCB_PROP_MODE_REPLACE, m.id, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &m.pid);
        xcb_map_window(other, m.id);
        made.push_back(m);
    }
    xcb_flush(other);
    auto find = [&](const std::vector<ApplicationWindow>& list, xcb_window_t id) {
        return std::find_if(list.begin(), list.end(), [id](const ApplicationWindow& w) { return w.id == id; });
    };
    // Openbox may miss a map request that comes while it is still starting: the windows ask
    // again now and then, as programs do.
    QElapsedTimer sinceMap;
    sinceMap.start();
    auto listed = [&] {
        const auto list = windows->clientWindows();
        if (std::all_of(made.begin(), made.end(), [&](const Made& m) { return find(list, m.id) != list.end(); }))
            return true;
        if (sinceMap.elapsed() > 1000) {
            for (const Made& m : made)
                xcb_map_window(other, m.id);
            xcb_flush(other);
            sinceMap.restart();
        }
        return false;
    };
    ASSERT_TRUE(testing::waitUntil(listed, std::chrono::seconds(15))) << "openbox did not list the windows";
    const auto list = windows->clientWindows();
    for (const Made& m : made) {
        const auto w = find(list, m.id);
        EXPECT_EQ(w->pid, std::int64_t(::getpid()));
        EXPECT_EQ(w->instanceName, QString::fromLatin1(m.instance));
        EXPECT_EQ(w->className, QString::fromLatin1(m.className));
        EXPECT_FALSE(w->minimized);
    }

    ASSERT_TRUE(windows->minimize(made[1].id));
    EXPECT_TRUE(testing::waitUntil([&] {
        const auto now = windows->clientWindows();
        const auto w = find(now, made[1].id);
        return w != now.end() && w->minimized;
    }, std::chrono::seconds(15)));
    const auto after = windows->clientWindows();
    EXPECT_FALSE(find(after, made[0].id)->minimized);
    EXPECT_FALSE(find(after, made[3].id)->minimized);
    for (const Made& m : made)
        xcb_destroy_window(other, m.id);
    xcb_flush(other);
}

// Floating panels stay up when they lose the keyboard to a dock or a menu opened from one: the
// pointer over a dock window or an unmanaged one says so, over an ordinary window it does not.
TEST_F(X11SessionReadAhead, ThePointerOverADockOrAnUnmanagedMenuIsTold)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const auto floating = FloatingWindowState::x11(**opened);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_atom_t type = atomOnOther("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dockType = atomOnOther("_NET_WM_WINDOW_TYPE_DOCK");
    struct Made {
        const char* name;
        xcb_window_t id;
        std::int16_t x, y;
        bool dock, unmanaged, overDock;
    };
    std::vector<Made> made{{"dock", 0, 0, 0, true, false, true},
                           {"ordinary window", 0, 60, 200, false, false, false},
                           {"menu", 0, 400, 300, false, true, true}};
    for (Made& m : made) {
        m.id = xcb_generate_id(other);
        const std::uint32_t overrideRedirect = m.unmanaged ? 1 : 0;
        xcb_create_window(other, XCB_COPY_FROM_PARENT, m.id, screen->root, m.x, m.y, 160, 60, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
        if (m.dock)
            xcb_change_property(other, XCB_PROP_MODE_REPLACE, m.id, type, XCB_ATOM_ATOM, 32, 1, &dockType);
        xcb_map_window(other, m.id);
    }
    xcb_flush(other);
    const auto viewable = [&](xcb_window_t id) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(other, xcb_get_window_attributes(other, id), nullptr), &std::free);
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    };
    QElapsedTimer sinceMap;
    sinceMap.start();
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            if (std::all_of(made.begin(), made.end(), [&](const Made& m) { return viewable(m.id); }))
                return true;
            if (sinceMap.elapsed() > 1000) { // openbox may miss a map request while it starts
                for (const Made& m : made)
                    xcb_map_window(other, m.id);
                xcb_flush(other);
                sinceMap.restart();
            }
            return false;
        },
        std::chrono::seconds(15)))
        << "the windows did not map";
    for (const Made& m : made) {
        SCOPED_TRACE(m.name);
        // Into the window wherever (and however small) the window manager makes it, which it may
        // still be doing.
        const auto pointInto = [&] {
            Reply<xcb_translate_coordinates_reply_t> at(
                xcb_translate_coordinates_reply(other, xcb_translate_coordinates(other, m.id, screen->root, 4, 4), nullptr),
                &std::free);
            if (at)
                xcb_warp_pointer(other, XCB_WINDOW_NONE, screen->root, 0, 0, 0, 0, at->dst_x, at->dst_y);
            xcb_flush(other);
        };
        EXPECT_TRUE(testing::waitUntil(
            [&] {
                pointInto();
                return floating->pointerIsOverDock() == m.overDock;
            },
            std::chrono::seconds(10)));
    }
    xcb_set_input_focus(other, XCB_INPUT_FOCUS_PARENT, made[1].id, XCB_CURRENT_TIME);
    xcb_flush(other);
    EXPECT_TRUE(testing::waitUntil([&] { return floating->keyboardFocusWindow() == made[1].id; }, std::chrono::seconds(10)));
    for (const Made& m : made)
        xcb_destroy_window(other, m.id);
    xcb_flush(other);
}

// A window that other windows hide whole is told covered, and uncovered when it shows again;
// the toolkit's own events on the window are not this connection's selection, so they stay.
TEST_F(X11SessionReadAhead, AWindowHiddenWholeByAnotherIsToldCovered)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const auto floating = FloatingWindowState::x11(**opened);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const auto window = [&](std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h, bool unmanaged) {
        const xcb_window_t id = xcb_generate_id(other);
        const std::uint32_t values[] = {unmanaged ? 1u : 0u, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(other, XCB_COPY_FROM_PARENT, id, screen->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        return id;
    };
    const auto viewable = [&](xcb_window_t id) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(other, xcb_get_window_attributes(other, id), nullptr), &std::free);
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    };
    const xcb_window_t shown = window(100, 100, 200, 100, true);
    xcb_map_window(other, shown);
    xcb_flush(other);
    ASSERT_TRUE(testing::waitUntil([&] { return viewable(shown); }, std::chrono::seconds(15)));
    std::vector<bool> told;
    X11Session& session = **opened;
    Subscription watch = floating->watchCovered(shown, [&](bool covered) { told.push_back(covered); });
    session.sync(); // the selection is in place before the other connection maps the cover
    const xcb_window_t cover = window(0, 0, 600, 400, true);
    xcb_map_window(other, cover);
    xcb_flush(other);
    ASSERT_TRUE(testing::waitUntil([&] { return viewable(cover); }, std::chrono::seconds(15)));
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            session.dispatchPending();
            return !told.empty() && told.back();
        },
        std::chrono::seconds(15)))
        << "never told covered: " << ::testing::PrintToString(told);
    xcb_unmap_window(other, cover);
    xcb_flush(other);
    ASSERT_TRUE(testing::waitUntil([&] { return !viewable(cover); }, std::chrono::seconds(15)));
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            session.dispatchPending();
            return !told.back();
        },
        std::chrono::seconds(15)))
        << "never told uncovered";
    const std::size_t before = told.size();
    watch.reset();
    xcb_map_window(other, cover);
    xcb_flush(other);
    session.sync();
    session.dispatchPending();
    EXPECT_EQ(told.size(), before) << "told after the watch ended";
    for (xcb_window_t id : {shown, cover})
        xcb_destroy_window(other, id);
    xcb_flush(other);
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// The desktop's icon theme from its settings daemon: read at once when the daemon runs, then
// followed as it changes the setting, and taken up from a daemon that starts later.
TEST_F(X11SessionReadAhead, TheIconThemeNameFollowsTheSettingsDaemon)
{
    auto early = IconThemeNameSource::xsettings(s_server->display());
    EXPECT_FALSE(early->themeName()); // no daemon yet
    std::vector<QString> heard;
    const Subscription subscription = early->observe([&](const QString& name) { heard.push_back(name); });
    {
        testing::XSettingsManager daemon(s_server->display(), /*bigEndian=*/true);
        ASSERT_TRUE(daemon.isConnected());
        daemon.set("Net/IconThemeName", "Papirus");
        EXPECT_TRUE(testing::waitUntil([&] { return early->themeName() == QStringLiteral("Papirus"); }, std::chrono::seconds(10)));
        auto later = IconThemeNameSource::xsettings(s_server->display());
        EXPECT_EQ(later->themeName(), QStringLiteral("Papirus"));
        daemon.set("Net/IconThemeName", "../etc");
        daemon.set("Net/IconThemeName", "Adwaita");
        EXPECT_TRUE(testing::waitUntil([&] { return later->themeName() == QStringLiteral("Adwaita"); }, std::chrono::seconds(10)));
    }
    testing::XSettingsManager next(s_server->display());
    next.set("Net/IconThemeName", "elementary");
    EXPECT_TRUE(testing::waitUntil([&] { return early->themeName() == QStringLiteral("elementary"); }, std::chrono::seconds(10)));
    EXPECT_EQ(heard, (std::vector<QString>{"Papirus", "Adwaita", "elementary"}));
}

// Under GNOME the window in front comes from XWayland's root, which Mutter sets to None whenever a
// Wayland window (the palette too) has the keyboard: told by the property's changes, with the
// window's process and class, never while our own window has the keyboard, and never a window
// that has gone.
TEST_F(X11SessionReadAhead, TheWindowInFrontUnderXWaylandFollowsTheRootsActiveWindow)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    bool ours = false;
    XWaylandWindowSystem windows(**opened, std::make_unique<MemoryWindowSystem>(), [&ours] { return ours; });
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_atom_t active = atomOnOther("_NET_ACTIVE_WINDOW");
    const xcb_atom_t pidAtom = atomOnOther("_NET_WM_PID");
    // Never mapped: the window manager leaves it alone.
    const xcb_window_t window = xcb_generate_id(other);
    xcb_create_window(other, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    const QByteArray wmClass = QByteArrayLiteral("xterm\0XTerm\0");
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, std::uint32_t(wmClass.size()),
                        wmClass.constData());
    const std::uint32_t pid = 4321;
    xcb_change_property(other, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    const auto setActive = [&](xcb_window_t id) {
        xcb_change_property(other, XCB_PROP_MODE_REPLACE, screen->root, active, XCB_ATOM_WINDOW, 32, 1, &id);
        xcb_flush(other);
    };
    const auto frontIs = [&](std::optional<quintptr> expected) {
        return testing::waitUntil([&] { return windows.frontWindow().front() == expected; }, std::chrono::seconds(10));
    };

    setActive(window);
    ASSERT_TRUE(frontIs(window));
    const auto front = windows.activeWindow();
    ASSERT_TRUE(front);
    EXPECT_EQ(*front, (DesktopWindow{window, 4321, QStringLiteral("XTerm")}));

    // The palette takes the keyboard: its None leaves the X11 window in front behind it.
    ours = true;
    setActive(XCB_WINDOW_NONE);
    // Nothing changes in front: once the server has handled the change and answered us, its
    // notice has reached the session.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    (*opened)->sync();
    (*opened)->dispatchPending();
    (*opened)->dispatchQueued();
    EXPECT_EQ(windows.frontWindow().front(), window);
    EXPECT_FALSE(windows.activeWindow()) << "our own window has the keyboard";
    // It lets go, and XWayland names no X11 window: a Wayland program has the keyboard.
    ours = false;
    windows.ownKeyboardChanged(false);
    EXPECT_FALSE(windows.activeWindow());

    setActive(window);
    ASSERT_TRUE(frontIs(window));
    xcb_destroy_window(other, window);
    xcb_flush(other);
    EXPECT_TRUE(testing::waitUntil([&] { return !windows.activeWindow(); }, std::chrono::seconds(10))) << "a window gone is in front";
    setActive(XCB_WINDOW_NONE);
    EXPECT_TRUE(frontIs(std::nullopt));
}

} // namespace
} // namespace kv
