// The window commands against real windows on openbox under a private Xvfb, one row per case:
// an xterm (it sizes itself in whole cells), Qt windows with a minimum size, a fixed size,
// maximised and full screen, and a window that is gone by the time the command runs. Each row
// says the window, the command (after an optional earlier one) and where the window must end up,
// or that the command is refused and leaves nothing behind.
#include "windows/window_mover.h"

#include "platform/clock.h"
#include "platform/linux/x11_session.h"
#include "platform/scheduler.h"
#include "platform/window_frames.h"
#include "testing/event_loop.h"
#include "testing/x_server_suite.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

namespace kv {
namespace {

using namespace std::chrono_literals;
using ID = WindowCommand::ID;

class SystemClockForTest final : public Clock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonicNow() const override { return std::chrono::steady_clock::now(); }
};

enum class Kind { xterm, plain, minimumSize, fixedSize, maximized, fullScreen, gone };

// What the fixture window asks for (see testing/fixture_window.cpp).
constexpr QSize kMinimumSize(800, 500);
constexpr QSize kFixedSize(420, 260);

enum class Outcome {
    lands,      // the command answers true and the frame ends where `expected` says
    fullScreen, // the command answers true and the window ends up full screen on its monitor
    refused,    // the command answers false, the window stays as it was and nothing is remembered
};

// What the expectations are computed from, read once the window manager manages the window.
struct Geometry {
    QRect monitor;
    QRect visible;
    QRect first;       // the window's frame before any command
    QSize decorations; // frame minus client size
};

QRect leftHalf(const Geometry& g) { return QRect(g.visible.x(), g.visible.y(), g.visible.width() / 2, g.visible.height()); }

struct Case {
    const char* name;
    Kind kind;
    std::optional<ID> before; // run first, and settled, before `command`
    ID command;
    Outcome outcome;
    QRect (*expected)(const Geometry&) = nullptr;
};

const Case kCases[] = {
    {"XtermTakesTheLeftHalfInWholeCells", Kind::xterm, std::nullopt, ID::leftHalf, Outcome::lands, leftHalf},
    {"XtermRestoresItsFirstFrame", Kind::xterm, ID::leftHalf, ID::restore, Outcome::lands,
     [](const Geometry& g) { return g.first; }},
    {"WindowWithoutHistoryHasNothingToRestore", Kind::plain, std::nullopt, ID::restore, Outcome::refused},
    // Too wide for a half: it keeps its minimum width, on the half's own side.
    {"MinimumSizeWindowOverhangsTheLeftHalf", Kind::minimumSize, std::nullopt, ID::leftHalf, Outcome::lands,
     [](const Geometry& g) {
         return QRect(g.visible.x(), g.visible.y(), kMinimumSize.width() + g.decorations.width(), g.visible.height());
     }},
    {"MinimumSizeWindowKeepsToTheRightEdge", Kind::minimumSize, std::nullopt, ID::rightHalf, Outcome::lands,
     [](const Geometry& g) {
         const int width = kMinimumSize.width() + g.decorations.width();
         return QRect(g.visible.right() + 1 - width, g.visible.y(), width, g.visible.height());
     }},
    {"MaximisedWindowTakesTheLeftHalf", Kind::maximized, std::nullopt, ID::leftHalf, Outcome::lands, leftHalf},
    {"MaximisedWindowRestoresItsFrame", Kind::maximized, ID::leftHalf, ID::restore, Outcome::lands,
     [](const Geometry& g) { return g.first; }},
    {"FullScreenWindowLeavesFullScreenForTheLeftHalf", Kind::fullScreen, std::nullopt, ID::leftHalf, Outcome::lands, leftHalf},
    {"FullScreenWindowRestoresToFullScreen", Kind::fullScreen, ID::leftHalf, ID::restore, Outcome::fullScreen},
    // A window that cannot resize keeps its size at the target's anchored edges.
    {"FixedSizeWindowKeepsItsSizeAtTheRightEdge", Kind::fixedSize, std::nullopt, ID::rightHalf, Outcome::lands,
     [](const Geometry& g) {
         return QRect(QPoint(g.visible.right() + 1 - g.first.width(), g.visible.y()), g.first.size());
     }},
    {"FixedSizeWindowRestoresItsFrame", Kind::fixedSize, ID::rightHalf, ID::restore, Outcome::lands,
     [](const Geometry& g) { return g.first; }},
    {"FixedSizeWindowMaximiseMovesItToTheCorner", Kind::fixedSize, std::nullopt, ID::maximize, Outcome::lands,
     [](const Geometry& g) { return QRect(g.visible.topLeft(), g.first.size()); }},
    {"FixedSizeWindowIsCentred", Kind::fixedSize, std::nullopt, ID::center, Outcome::lands,
     [](const Geometry& g) {
         QRect r(QPoint(), g.first.size());
         r.moveCenter(g.visible.center());
         return r;
     }},
    {"GoneWindowIsRefused", Kind::gone, std::nullopt, ID::leftHalf, Outcome::refused},
    // Its memory must not outlive it: X hands its number to the next window.
    {"GoneWindowHasNothingToRestore", Kind::gone, ID::leftHalf, ID::restore, Outcome::refused},
};

// The client's resize steps (WM_NORMAL_HINTS); 1 × 1 when it sets none.
QSize resizeIncrements(xcb_connection_t* c, xcb_window_t window)
{
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
    QSize step(1, 1);
    if (reply && xcb_get_property_value_length(reply) >= 11 * 4) {
        const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        if (hints[0] & (1u << 6))
            step = QSize(std::max(1, int(hints[9])), std::max(1, int(hints[10])));
    }
    std::free(reply);
    return step;
}

QSize clientSize(xcb_connection_t* c, xcb_window_t window)
{
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const QSize size = geometry ? QSize(geometry->width, geometry->height) : QSize();
    std::free(geometry);
    return size;
}

bool near(const QRect& a, const QRect& b)
{
    return std::abs(a.x() - b.x()) <= 2 && std::abs(a.y() - b.y()) <= 2 && std::abs(a.width() - b.width()) <= 2
           && std::abs(a.height() - b.height()) <= 2;
}

// At the expected corner, and as large as the window's size steps allow within the frame.
bool fits(const QRect& got, const QRect& expected, QSize step)
{
    const auto side = [](int length, int wanted, int increment) { return length <= wanted + 2 && length > wanted - increment - 2; };
    return std::abs(got.x() - expected.x()) <= 2 && std::abs(got.y() - expected.y()) <= 2
           && side(got.width(), expected.width(), step.width()) && side(got.height(), expected.height(), step.height());
}

std::string text(const std::optional<QRect>& r)
{
    if (!r)
        return "none";
    return QStringLiteral("%1,%2 %3x%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString();
}

class WindowCommandsX11 : public testing::XServerSuite, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        if (GetParam().kind == Kind::xterm && QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
            GTEST_SKIP() << "xterm is not installed";
        auto session = X11Session::open(s_server->display());
        ASSERT_TRUE(session.has_value()) << session.error().toStdString();
        m_session = std::move(*session);
        m_frames = WindowFrames::x11(*m_session);
        m_mover = std::make_unique<WindowMover>(*m_frames, m_clock, m_scheduler);
        ASSERT_TRUE(windowManagerTakesWindows()) << "the window manager manages no window";
    }
    void TearDown() override
    {
        m_client.kill();
        m_client.waitForFinished(5000);
    }

    // Starts the window of `kind` and answers it once the window manager manages it in the
    // state it asked for.
    std::optional<quintptr> start(Kind kind)
    {
        const QString title = QStringLiteral("window-commands-test");
        if (kind == Kind::xterm) {
            m_client.start(QStringLiteral("xterm"), {QStringLiteral("-T"), title, QStringLiteral("-geometry"),
                                                     QStringLiteral("60x20+100+120")});
        } else {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            m_client.setProcessEnvironment(environment);
            static const std::map<Kind, QString> states{
                {Kind::plain, QStringLiteral("plain")},         {Kind::gone, QStringLiteral("plain")},
                {Kind::minimumSize, QStringLiteral("min-size")}, {Kind::fixedSize, QStringLiteral("fixed")},
                {Kind::maximized, QStringLiteral("maximized")},  {Kind::fullScreen, QStringLiteral("fullscreen")},
            };
            m_client.start(QStringLiteral(WINDOW_FIXTURE_BINARY), {title, states.at(kind)});
        }
        if (!m_client.waitForStarted(10000))
            return std::nullopt;
        std::optional<quintptr> found;
        testing::waitUntil([&] {
            for (const auto& d : m_frames->describe(m_frames->clientList()))
                if (d && d->title == title && d->pid == m_client.processId())
                    found = d->window;
            return found && managed(*found, kind);
        }, 30s);
        if (found && managed(*found, kind))
            return found;
        for (const auto& d : m_frames->describe(m_frames->clientList()))
            if (d)
                m_diagnosis += " [client " + d->title.toStdString() + " pid " + std::to_string(d->pid) + "]";
        if (found) {
            const auto frame = m_frames->frame(*found);
            m_diagnosis += " window " + std::to_string(*found) + " frame " + text(frame) + " visible " + text(visible())
                          + " full screen " + std::to_string(m_frames->isFullScreen(*found).value_or(false));
        }
        return std::nullopt;
    }

    // Openbox announces itself before it has finished starting, and a window mapped in that
    // moment can stay unmapped for good: a window of our own, mapped again until openbox lists
    // it, shows that it has started.
    bool windowManagerTakesWindows()
    {
        xcb_connection_t* c = m_session->connection();
        const xcb_window_t probe = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, m_session->root(), 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        const auto listed = [&] {
            const auto clients = m_frames->clientList();
            return std::find(clients.begin(), clients.end(), quintptr(probe)) != clients.end();
        };
        bool managed = false;
        for (int attempt = 0; attempt < 10 && !managed; ++attempt) {
            xcb_unmap_window(c, probe);
            xcb_map_window(c, probe);
            xcb_flush(c);
            managed = testing::waitUntil(listed, 3s);
        }
        xcb_destroy_window(c, probe);
        xcb_flush(c);
        return managed && testing::waitUntil([&] { return !listed(); }, 10s);
    }

    bool managed(quintptr window, Kind kind) const
    {
        const auto frame = m_frames->frame(window);
        if (!frame || !m_frames->canMove(window).has_value())
            return false;
        switch (kind) {
        case Kind::maximized: return near(*frame, visible());
        case Kind::fullScreen: return m_frames->isFullScreen(window).value_or(false) && near(*frame, monitor());
        default: {
            // Decorated: the window manager has put its frame around the client.
            const QSize client = clientSize(m_session->connection(), xcb_window_t(window));
            return frame->width() > client.width() && frame->height() > client.height();
        }
        }
    }

    // Runs a command as the coordinator does and waits until any leave-full-screen-then-place
    // has finished.
    bool run(ID command, quintptr window)
    {
        m_mover->cancelFullScreenTransition(window);
        std::optional<bool> done;
        m_mover->apply(command, window, WindowMover::Options{0, WindowCycle::off, false, false}, false,
                       [&done](bool moved) { done = moved; });
        EXPECT_TRUE(testing::waitUntil([&] {
            m_session->dispatchPending();
            return done.has_value() && !m_mover->hasFullScreenTransition(window) && !m_mover->isWriting(window);
        }, 20s));
        return done.value_or(false);
    }

    QRect monitor() const { return m_frames->placementScreens().front().frame; }
    QRect visible() const { return m_frames->placementScreens().front().visibleFrame; }

    SystemClockForTest m_clock;
    QtScheduler m_scheduler;
    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<WindowFrames> m_frames;
    std::unique_ptr<WindowMover> m_mover;
    QProcess m_client;
    std::string m_diagnosis;
};

TEST_P(WindowCommandsX11, EndsWhereTheRowSays)
{
    const Case& c = GetParam();
    const auto window = start(c.kind);
    ASSERT_TRUE(window) << "the window manager did not manage the window; client state " << int(m_client.state())
                        << ", exit " << m_client.exitCode() << ", says: " << m_client.readAllStandardError().toStdString()
                        << m_diagnosis;
    const QRect first = *m_frames->frame(*window);
    const Geometry geometry{monitor(), visible(), first,
                            first.size() - clientSize(m_session->connection(), xcb_window_t(*window))};
    const QSize step = resizeIncrements(m_session->connection(), xcb_window_t(*window));

    if (c.before) {
        ASSERT_TRUE(run(*c.before, *window));
    }
    if (c.kind == Kind::gone) {
        m_client.kill();
        ASSERT_TRUE(m_client.waitForFinished(10000));
        // The server destroys the window once its client has gone.
        ASSERT_TRUE(testing::waitUntil([&] { return !m_frames->frame(*window); }, 10s));
    }
    const std::optional<QRect> before = m_frames->frame(*window);

    const bool done = run(c.command, *window);
    switch (c.outcome) {
    case Outcome::lands: {
        EXPECT_TRUE(done);
        const QRect expected = c.expected(geometry);
        std::optional<QRect> landed;
        // The read-back has waited for the window manager; a late configure still counts.
        EXPECT_TRUE(testing::waitUntil([&] {
            m_session->dispatchPending();
            landed = m_frames->frame(*window);
            return landed && fits(*landed, expected, step);
        }, 10s)) << "landed " << text(landed) << ", expected " << text(expected) << " (steps " << step.width() << "x"
                 << step.height() << ")";
        EXPECT_FALSE(m_frames->isFullScreen(*window).value_or(true));
        // What is remembered is where the window really is.
        const WindowActionRecord* record = m_mover->memory().record(*window);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(landed && WindowMover::framesMatch(record->appliedFrame, QRectF(*landed)))
            << "remembered " << text(record->appliedFrame.toRect()) << ", landed " << text(landed);
        break;
    }
    case Outcome::fullScreen:
        EXPECT_TRUE(done);
        EXPECT_TRUE(testing::waitUntil([&] {
            m_session->dispatchPending();
            const auto frame = m_frames->frame(*window);
            return m_frames->isFullScreen(*window).value_or(false) && frame && near(*frame, geometry.monitor);
        }, 10s)) << "frame " << text(m_frames->frame(*window));
        break;
    case Outcome::refused:
        EXPECT_FALSE(done);
        EXPECT_EQ(m_frames->frame(*window), before);
        EXPECT_TRUE(testing::waitUntil([&] {
            m_session->dispatchPending();
            return m_mover->memory().record(*window) == nullptr;
        }, 10s));
        break;
    }
}

std::string caseName(const ::testing::TestParamInfo<Case>& row)
{
    return row.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowCommandsX11, ::testing::ValuesIn(kCases), caseName);

} // namespace
} // namespace kv
