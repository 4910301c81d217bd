// The mover on openbox under a private Xvfb with real clients: an xterm (size increments), a
// maximised xterm, a dock that reserves a strip at the top, and a window that goes away.
#include "windows/window_mover.h"

#include "windows/window_inventory.h"

#include "platform/clock.h"
#include "platform/linux/x11_session.h"
#include "platform/scheduler.h"
#include "platform/window_frames.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"

#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstring>

namespace kv {
namespace {

using namespace std::chrono_literals;
using ID = WindowCommand::ID;

class SystemClockForTest final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name)
{
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A panel of another program: a dock window reserving `height` pixels at the top.
struct Dock {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    explicit Dock(int height)
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, screen->width_in_pixels, std::uint16_t(height), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t dockType = atomNamed(c, "_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atomNamed(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dockType);
        const std::uint32_t strut[12] = {0, 0, std::uint32_t(height), 0, 0, 0, 0, 0, 0, std::uint32_t(screen->width_in_pixels - 1), 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atomNamed(c, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12, strut);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~Dock() { xcb_disconnect(c); }
};

class WindowFramesX11 : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            GTEST_SKIP() << "xterm is not installed";
        auto session = X11Session::open(s_server->display());
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        m_session = std::move(*session);
        m_frames = WindowFrames::x11(*m_session);
        m_mover = std::make_unique<WindowMover>(*m_frames, m_clock, m_scheduler);
    }
    void TearDown() override
    {
        for (auto& xterm : m_xterms) {
            xterm->kill();
            xterm->waitForFinished(5000);
        }
    }

    // Starts an xterm and answers its window once the window manager manages it.
    std::optional<quintptr> startXterm(const QStringList& extra = {})
    {
        const QString title = QStringLiteral("frames-test-%1").arg(m_xterms.size());
        auto xterm = std::make_unique<QProcess>();
        xterm->start(QStringLiteral("xterm"), QStringList{QStringLiteral("-T"), title, QStringLiteral("-geometry"),
                                                          QStringLiteral("60x20+100+120")} + extra);
        m_xterms.push_back(std::move(xterm));
        std::optional<quintptr> found;
        testing::waitUntil([&] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"), title});
            search.waitForFinished(5000);
            const QString out = QString::fromLatin1(search.readAllStandardOutput()).trimmed();
            if (out.isEmpty())
                return false;
            const quintptr id = out.split(u'\n').front().toULongLong();
            const auto frame = m_frames->frame(id);
            // Managed: the window manager has put its decorations around it.
            xcb_connection_t* c = m_session->connection();
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, xcb_window_t(id)), nullptr);
            const bool framed = geometry && frame && frame->width() > geometry->width && frame->height() > geometry->height;
            std::free(geometry);
            if (framed && frame->width() > 100 && m_frames->canMove(id).value_or(false)) {
                found = id;
                return true;
            }
            return false;
        }, 20s);
        return found;
    }

    QRect visible() const { return m_frames->placementScreens().front().visibleFrame; }

    // A command's outcome, once the window manager has answered its write.
    bool applied(ID command, quintptr window, const WindowMover::Options& options)
    {
        std::optional<bool> outcome;
        m_mover->apply(command, window, options, false, [&outcome](bool moved) { outcome = moved; });
        EXPECT_TRUE(testing::waitUntil([&] { return outcome.has_value(); }, 20s));
        return outcome.value_or(false);
    }

    SystemClockForTest m_clock;
    QtScheduler m_scheduler;
    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<WindowFrames> m_frames;
    std::unique_ptr<WindowMover> m_mover;
    std::vector<std::unique_ptr<QProcess>> m_xterms;
};

bool within(const QRect& a, const QRect& b, int tolerance)
{
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.top() - b.top()) <= tolerance
           && std::abs(a.right() - b.right()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

TEST_F(WindowFramesX11, TheVisibleFrameLeavesOutADocksStrip)
{
    ASSERT_TRUE(startXterm()); // the window manager is up and managing windows
    const QRect monitor = m_frames->placementScreens().front().frame;
    Dock dock(30);
    ASSERT_TRUE(testing::waitUntil([&] { return visible().top() == 30; }, 10s)) << visible().top();
    EXPECT_EQ(visible().height(), monitor.height() - 30);
    EXPECT_EQ(visible().width(), monitor.width());
}

TEST_F(WindowFramesX11, HalvesAnXtermAndRestoresIt)
{
    const auto xterm = startXterm();
    ASSERT_TRUE(xterm);
    const QRect first = *m_frames->frame(*xterm);
    const WindowMover::Options options{0, WindowCycle::off, false, false};
    ASSERT_TRUE(applied(ID::leftHalf, *xterm, options));
    const QRect half(visible().x(), visible().y(), visible().width() / 2, visible().height());
    const QRect landed = *m_frames->frame(*xterm);
    // Size increments: the xterm takes the largest size of whole cells that fits.
    EXPECT_EQ(landed.topLeft(), half.topLeft());
    EXPECT_LE(landed.width(), half.width());
    EXPECT_GT(landed.width(), half.width() - 20);
    ASSERT_TRUE(applied(ID::restore, *xterm, options));
    const QRect back = *m_frames->frame(*xterm);
    EXPECT_TRUE(within(back, first, 2)) << back.x() << "," << back.y() << " " << back.width() << "x" << back.height() << " vs " << first.x() << "," << first.y() << " " << first.width() << "x" << first.height();
}

TEST_F(WindowFramesX11, AMaximisedXtermIsHalvedToo)
{
    const auto xterm = startXterm({QStringLiteral("-maximized")});
    ASSERT_TRUE(xterm);
    ASSERT_TRUE(testing::waitUntil([&] { return m_frames->frame(*xterm)->width() >= visible().width() - 2; }, 10s));
    const WindowMover::Options options{0, WindowCycle::off, false, false};
    ASSERT_TRUE(applied(ID::rightHalf, *xterm, options));
    const QRect landed = *m_frames->frame(*xterm);
    // Size increments leave the xterm a little narrower than the half, at the half's left edge.
    EXPECT_GE(landed.right(), visible().right() - 20);
    EXPECT_LE(landed.width(), visible().width() / 2 + 2);
    EXPECT_GT(landed.width(), visible().width() / 2 - 20);
}

// The main thread goes on while the window manager applies a write: the command is answered
// once the window has landed, and what is remembered is where it landed. A second command
// pressed meanwhile waits for it and continues from there (restore goes back to the first frame).
TEST_F(WindowFramesX11, AWriteDoesNotHoldTheMainThreadAndTheNextCommandWaitsForIt)
{
    const auto xterm = startXterm();
    ASSERT_TRUE(xterm);
    const QRect first = *m_frames->frame(*xterm);
    const WindowMover::Options options{0, WindowCycle::off, false, false};
    std::optional<bool> halved, restored;
    bool ranMeanwhile = false;
    QTimer::singleShot(0, [&] { ranMeanwhile = !halved.has_value(); });
    EXPECT_TRUE(m_mover->apply(ID::leftHalf, *xterm, options, false, [&](bool moved) { halved = moved; }));
    EXPECT_FALSE(halved.has_value()) << "answered before the window manager could apply the write";
    EXPECT_TRUE(m_mover->isWriting(*xterm));
    EXPECT_TRUE(m_mover->apply(ID::restore, *xterm, options, false, [&](bool moved) { restored = moved; }));
    ASSERT_TRUE(testing::waitUntil([&] { return halved.has_value() && restored.has_value(); }, 20s));
    EXPECT_TRUE(ranMeanwhile) << "the main thread waited for the window manager";
    EXPECT_TRUE(*halved);
    EXPECT_TRUE(*restored);
    const QRect back = *m_frames->frame(*xterm);
    EXPECT_TRUE(within(back, first, 2)) << back.x() << "," << back.y() << " " << back.width() << "x" << back.height();
    const WindowActionRecord* record = m_mover->memory().record(*xterm);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(WindowMover::framesMatch(record->appliedFrame, QRectF(back)));
}

TEST_F(WindowFramesX11, AClosedWindowLeavesNothingBehind)
{
    const auto xterm = startXterm();
    ASSERT_TRUE(xterm);
    ASSERT_TRUE(applied(ID::leftHalf, *xterm, {0, WindowCycle::off, false, false}));
    ASSERT_NE(m_mover->memory().record(*xterm), nullptr);
    m_xterms.back()->kill();
    ASSERT_TRUE(testing::waitUntil([&] {
        m_session->dispatchPending();
        return m_mover->memory().record(*xterm) == nullptr;
    }, 10s));
    EXPECT_FALSE(applied(ID::leftHalf, *xterm, {0, WindowCycle::off, false, false}));
}

// Openbox under a real X server: full screen through _NET_WM_STATE, a half given to a
// full-screen xterm once it has left full screen, and "Restore" taking it back there.
TEST_F(WindowFramesX11, AFullScreenXtermLeavesFullScreenThenTakesTheHalf)
{
    const auto xterm = startXterm();
    ASSERT_TRUE(xterm);
    const QRect monitor = m_frames->placementScreens().front().frame;
    ASSERT_NE(m_frames->setFullScreen(*xterm, true), WindowFrames::FullScreenRequest::unsupported);
    ASSERT_TRUE(testing::waitUntil([&] { return m_frames->isFullScreen(*xterm).value_or(false); }, 10s));
    ASSERT_TRUE(testing::waitUntil([&] { return within(*m_frames->frame(*xterm), monitor, 2); }, 10s));

    const WindowMover::Options options{0, WindowCycle::off, false, false};
    ASSERT_TRUE(applied(ID::leftHalf, *xterm, options));
    const QRect half(visible().x(), visible().y(), visible().width() / 2, visible().height());
    ASSERT_TRUE(testing::waitUntil([&] {
        m_session->dispatchPending();
        return !m_mover->hasFullScreenTransition(*xterm);
    }, 20s));
    EXPECT_FALSE(m_frames->isFullScreen(*xterm).value_or(true));
    const QRect landed = *m_frames->frame(*xterm);
    EXPECT_EQ(landed.topLeft(), half.topLeft());
    EXPECT_GT(landed.width(), half.width() - 20);

    ASSERT_TRUE(applied(ID::restore, *xterm, options));
    EXPECT_TRUE(testing::waitUntil([&] { return m_frames->isFullScreen(*xterm).value_or(false); }, 10s));
}

// Asking for full screen returns at once, without handling the program's other events on the
// way: a window's closing seen by the X server before is told only once the event loop runs.
TEST_F(WindowFramesX11, FullScreenIsAskedForWithoutHandlingOtherEventsMeanwhile)
{
    const auto xterm = startXterm();
    const auto other = startXterm();
    ASSERT_TRUE(xterm && other);
    // A write makes the frames hear of the other's closing.
    ASSERT_TRUE(applied(ID::leftHalf, *other, {0, WindowCycle::off, false, false}));
    std::vector<quintptr> destroyed;
    const Subscription watching = m_frames->observeDestroyed([&](quintptr window) { destroyed.push_back(window); });
    m_xterms.back()->kill();
    ASSERT_TRUE(m_xterms.back()->waitForFinished(10000));
    // Gone on the server, its notification waiting on the connection.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (m_frames->frame(*other) && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(10);
    ASSERT_FALSE(m_frames->frame(*other));
    ASSERT_NE(m_frames->setFullScreen(*xterm, true), WindowFrames::FullScreenRequest::unsupported);
    EXPECT_TRUE(destroyed.empty()) << "another event was handled inside the request";
    EXPECT_TRUE(testing::waitUntil([&] {
        m_session->dispatchPending();
        return !destroyed.empty() && m_frames->isFullScreen(*xterm).value_or(false);
    }, 10s));
}

// The inventory reads every window in one pass: the xterm with its title, WM_CLASS and the same
// frame the mover reads; minimised, it is left out.
TEST_F(WindowFramesX11, TheInventoryListsTheXtermAndLeavesItOutMinimised)
{
    const auto xterm = startXterm();
    ASSERT_TRUE(xterm);
    kv::WindowInventory inventory(*m_frames, [](const WindowFrames::Description& w) -> std::optional<QString> {
        return w.className == u"XTerm" ? std::optional(QStringLiteral("debian-xterm.desktop")) : std::nullopt;
    }, 0);
    // The window manager publishes its client list a moment after it frames the window.
    kv::WindowInventory::Snapshot snapshot;
    ASSERT_TRUE(testing::waitUntil([&] {
        snapshot = inventory.standardWindows(true);
        return !snapshot.windows.empty();
    }, 10s));
    ASSERT_EQ(snapshot.windows.size(), 1u);
    EXPECT_EQ(snapshot.windows[0].title, QStringLiteral("frames-test-0"));
    EXPECT_EQ(snapshot.windows[0].frame, QRectF(*m_frames->frame(*xterm)));
    EXPECT_EQ(snapshot.elements.at(0).window, *xterm);
    EXPECT_GT(snapshot.elements.at(0).pid, 0);
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), QString::number(*xterm)});
    EXPECT_TRUE(testing::waitUntil([&] { return inventory.standardWindows(false).windows.empty(); }, 10s));
}

TEST_F(WindowFramesX11, SwitchesToTheNextDesktop)
{
    ASSERT_TRUE(startXterm()); // the window manager is up
    const auto count = m_frames->desktopCount();
    if (!count || *count < 2)
        GTEST_SKIP() << "the window manager keeps fewer than two desktops";
    // Asking is all there is to it on X11: the answer comes at once.
    const auto switched = [this](int index) {
        std::optional<bool> taken;
        m_frames->switchToDesktop(index, [&taken](bool ok) { taken = ok; });
        return taken;
    };
    ASSERT_EQ(switched(1), true);
    EXPECT_TRUE(testing::waitUntil([&] { return m_frames->currentDesktop() == 1; }, 10s));
    ASSERT_EQ(switched(0), true);
    EXPECT_TRUE(testing::waitUntil([&] { return m_frames->currentDesktop() == 0; }, 10s));
    EXPECT_EQ(switched(*count), false);
}

} // namespace
} // namespace kv
