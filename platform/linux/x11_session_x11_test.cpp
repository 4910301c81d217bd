// The X11 session against a real X server (Xvfb with openbox): what the opening reads ahead for
// the backends built at start, and the second connection that reads selections.
#include "platform/linux/x11_session.h"
#include "testing/x_server_suite.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <gmock/gmock.h>
#include <xcb/randr.h>
#include <xcb/xfixes.h>
#include <xcb/xinerama.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kv {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

class X11SessionReadAhead : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        other = xcb_connect(s_server->display().toLocal8Bit().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(other));
    }
    void TearDown() override
    {
        if (other)
            xcb_disconnect(other);
    }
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

// The connection that reads selections is made by the worker that first opens it, once.
TEST_F(X11SessionReadAhead, TheSelectionConnectionIsOpenedByItsFirstReader)
{
    auto opened = X11Session::open(s_server->display());
    ASSERT_TRUE(opened) << opened.error().toStdString();
    X11Session::SelectionReadConnection* link = (*opened)->selectionReadConnection();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->connection, nullptr) << "asking for the link connects nobody";
    EXPECT_EQ((*opened)->selectionReadConnection(), link);

    auto openOnWorker = [link] {
        const std::lock_guard lock(link->mutex);
        return std::make_pair(link->open(), link->connection);
    };
    const auto [first, connection] = QtConcurrent::run(openOnWorker).result();
    ASSERT_TRUE(first);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(xcb_connection_has_error(connection));
    EXPECT_NE(link->window, xcb_window_t(0));
    const auto [again, same] = QtConcurrent::run(openOnWorker).result();
    EXPECT_TRUE(again);
    EXPECT_EQ(same, connection) << "a second reader reuses the connection";
}

} // namespace
} // namespace kv
