// Other programs' windows through sway's IPC socket, against a headless sway with foot
// terminals in it: what is listed and in which order, focus, frames read back with swaymsg,
// full screen, close, and the notice of a closed window. Also the socket's failures.
#include "platform/linux/sway_ipc.h"
#include "platform/linux/sway_windows.h"
#include "testing/event_loop.h"
#include "testing/sway_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <thread>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::SwaySession;

// One sway session and its two terminals serve the whole suite, so the focus, floating state and
// frames one test leaves are what the next one starts with. A test that depends on the focus sets
// it itself, and one that needs to end a window starts its own. The connection and the three
// objects on it are made anew for each test.
class SwayWindows : public ::testing::Test {
protected:
    // The second terminal is started after the wait for the first, so that the first is the older
    // window, which the list order test relies on. The waits' results are not looked at here;
    // SetUp reports a terminal that did not map.
    static void SetUpTestSuite()
    {
        s_session = new SwaySession;
        // The session object stays in place when sway did not start, since SetUp asks it for the
        // error to skip with.
        if (!s_session->isRunning())
            return;
        s_session->startTerminal(QStringLiteral("fixture.first"), QStringLiteral("First Fixture"));
        testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.first")).has_value(); }, 30s);
        s_session->startTerminal(QStringLiteral("fixture.second"), QStringLiteral("Second Fixture"));
        testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.second")).has_value(); }, 30s);
    }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }
    // A skip or a failed assertion here keeps the test body from running, so bodies may take a
    // running sway, both terminals and a live connection for granted.
    void SetUp() override
    {
        if (!s_session->isRunning())
            GTEST_SKIP() << s_session->error().toStdString();
        // idOf and many waits dereference the looked-up window without a check, so both windows
        // have to be there first.
        for (const char* app : {"fixture.first", "fixture.second"})
            ASSERT_TRUE(s_session->window(QLatin1String(app))) << app << " did not map";
        auto connected = SwayIpc::connect(s_session->socketPath(), 10s);
        ASSERT_TRUE(connected) << connected.error().toStdString();
        ipc = std::move(*connected);
        frames = makeSwayWindowFrames(ipc);
        windows = makeSwayApplicationWindows(ipc);
        system = makeSwayWindowSystem(ipc);
    }
    // The window must exist: the lookup's empty answer is dereferenced as it is.
    static qint64 idOf(const char* app) { return s_session->window(QLatin1String(app))->id; }

    static SwaySession* s_session;
    std::shared_ptr<SwayIpc> ipc;
    std::unique_ptr<WindowFrames> frames;
    std::unique_ptr<ApplicationWindows> windows;
    std::unique_ptr<WindowSystem> system;
};
SwaySession* SwayWindows::s_session = nullptr;

TEST_F(SwayWindows, ListsWindowsOldestFirstAndFrontFirstWithWhatTellsWhoseTheyAre)
{
    const qint64 first = idOf("fixture.first"), second = idOf("fixture.second");
    // The newer window gets the focus before the client list is read: an order that followed the
    // focus would give second, first, while oldest first still gives first, second.
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[con_id=%1] focus").arg(second)));
    EXPECT_EQ(frames->clientList(), (std::vector<quintptr>{quintptr(first), quintptr(second)}));
    // Now the older window is in front. The focus also stays here for the active window checks at
    // the end of the test.
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[con_id=%1] focus").arg(first)));
    EXPECT_EQ(frames->stackingOrder(), (std::vector<quintptr>{quintptr(first), quintptr(second)}));

    // 999999 stands for a window that does not exist. The answer keeps one entry for each id
    // asked, in the same order, so the gone window shows as an empty second entry and not as a
    // shorter list.
    const auto described = frames->describe({quintptr(second), 999999});
    ASSERT_EQ(described.size(), 2u);
    ASSERT_TRUE(described[0]);
    EXPECT_EQ(described[0]->title, QStringLiteral("Second Fixture"));
    EXPECT_EQ(described[0]->applicationID, QStringLiteral("fixture.second"));
    // The terminal is a Wayland client without an X11 class, and its app ID is expected as the
    // class here and as the instance name in the list below.
    EXPECT_EQ(described[0]->className, QStringLiteral("fixture.second"));
    EXPECT_GT(described[0]->pid, 0);
    EXPECT_TRUE(described[0]->standard);
    EXPECT_EQ(described[0]->frame, s_session->window(QStringLiteral("fixture.second"))->frame);
    EXPECT_FALSE(described[1]);

    const auto listed = windows->clientWindows();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].instanceName, QStringLiteral("fixture.second"));
    EXPECT_EQ(windows->activeWindow(), quintptr(first));
    const auto active = system->activeWindow();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->id, quintptr(first));
    EXPECT_EQ(active->applicationName, QStringLiteral("fixture.first"));
}

// Goes through both interfaces that can activate. Second is focused before first, so the later
// call has to move the focus whatever window the preceding test left in front.
TEST_F(SwayWindows, ActivatingFocusesTheWindowAndAGoneWindowSaysSo)
{
    const qint64 first = idOf("fixture.first"), second = idOf("fixture.second");
    ASSERT_TRUE(windows->activate(quintptr(second)));
    EXPECT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.second"))->focused; }, 30s));
    EXPECT_TRUE(system->hasKeyboardFocus(quintptr(second)));
    EXPECT_TRUE(system->activateWindow(quintptr(first)));
    EXPECT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.first"))->focused; }, 30s));
    EXPECT_FALSE(windows->activate(999999));
    EXPECT_FALSE(system->activateWindow(999999));
    EXPECT_FALSE(frames->frame(999999));
}

TEST_F(SwayWindows, AFrameIsAppliedAndReadBackAsSwaySeesIt)
{
    const quintptr second = quintptr(idOf("fixture.second"));
    const auto screens = frames->placementScreens();
    ASSERT_EQ(screens.size(), 1u);
    // The headless output is the only screen and starts at the origin, so absolute positions in
    // these tests are also positions on that screen.
    EXPECT_EQ(screens[0].frame, QRect(0, 0, 1280, 720));
    const auto displays = frames->displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, QStringLiteral("HEADLESS-1"));
    EXPECT_TRUE(displays[0].uuid);

    // Covers x from 40 to 640 and y from 30 to 430, which lies wholly on the 1280x720 screen, so
    // nothing has to be moved or cut to fit.
    const QRect wanted(40, 30, 600, 400);
    // The terminal acknowledges sway's resize in its own time: five seconds were too few under
    // CI's load. The call returns as soon as the frame is there.
    const auto landed = frames->setFrame(second, wanted, 30s);
    ASSERT_TRUE(landed);
    EXPECT_EQ(*landed, wanted);
    // sway shows the frame as soon as its transaction is through, which on a loaded machine can
    // be before the terminal has drawn at the new size: a buffer it made for its old size,
    // committed then, sizes the floating window after it until its next one. What the window
    // ends with is the frame asked for.
    std::optional<testing::SwaySession::Window> seen;
    // The last window read is kept outside the predicate so that the failure message can tell the
    // size it ended at; the message is built only after the wait has failed.
    EXPECT_TRUE(testing::waitUntil([&] {
        seen = s_session->window(QStringLiteral("fixture.second"));
        return seen && seen->frame == wanted;
    }, 30s)) << "the window ended at " << (seen ? seen->frame.width() : 0) << "x" << (seen ? seen->frame.height() : 0);
    ASSERT_TRUE(seen);
    // The window may have been tiled before the call; having a frame of its own means that it
    // floats now.
    EXPECT_TRUE(seen->floating);
    EXPECT_FALSE(frames->setFrame(999999, wanted, 1s));
}

// The write returns at once and the frame is read back on the main thread's own turns: the
// answer is the landed frame; a newer write answers the older one; a gone window gets none; and
// frames gone before their answer call nothing.
TEST_F(SwayWindows, AFrameWrittenLaterAnswersWithTheLandedFrameWithoutHoldingTheCaller)
{
    const quintptr first = quintptr(idOf("fixture.first"));
    std::vector<std::optional<QRect>> answers;
    // Holds a reference to the vector, so answers must outlive any write still pending. The order
    // of the entries is the order in which the answers came.
    const auto record = [&answers](std::optional<QRect> landed) { answers.push_back(landed); };
    // The same size for both: the terminal commits each size it was sent, and sway fits a
    // floating window to the size its client commits, so two sizes in a row race there.
    const QRect older(300, 200, 640, 420), wanted(60, 50, 640, 420);
    // Both writes are made without a turn of the event loop between them, so the older one is
    // still unanswered when the newer one arrives.
    frames->setFrameLater(first, older, 30s, record);
    frames->setFrameLater(first, wanted, 30s, record);
    EXPECT_TRUE(answers.empty()) << "the caller was held until the frame landed";
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 2; }, 60s)) << answers.size();
    // Which frame the window had at that moment depends on timing, so only the presence of one is
    // checked.
    EXPECT_TRUE(answers[0]) << "the older write is answered with the frame it had then";
    EXPECT_EQ(answers[1], std::optional(wanted));
    EXPECT_EQ(s_session->window(QStringLiteral("fixture.first"))->frame, wanted);

    // A gone window is answered later too, not from inside the call: the count is still 2 right
    // after it, and the third answer, an empty one, comes once the loop turns.
    frames->setFrameLater(999999, wanted, 1s, record);
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 3; }, 30s));
    EXPECT_EQ(answers[2], std::nullopt);

    const QRect last(120, 90, 560, 380);
    frames->setFrameLater(first, last, 30s, record);
    // The frames object goes while its write is pending. The command has already gone out, so the
    // window still has to reach the frame, but the callback must not run.
    frames.reset();
    ASSERT_TRUE(testing::waitUntil([&] { return s_session->window(QStringLiteral("fixture.first"))->frame == last; }, 60s));
    // Gives a stray answer time to arrive before the count is checked; without these turns of the
    // loop the check could pass too early.
    testing::spinFor(200ms);
    EXPECT_EQ(answers.size(), 3u);
}

TEST_F(SwayWindows, FullScreenGoesOnAndOff)
{
    const quintptr first = quintptr(idOf("fixture.first"));
    EXPECT_EQ(frames->isFullScreen(first), false);
    // The answer says that the change was requested, not that it is done, hence the wait for the
    // state after each request.
    EXPECT_EQ(frames->setFullScreen(first, true), WindowFrames::FullScreenRequest::requested);
    EXPECT_TRUE(testing::waitUntil([&] { return frames->isFullScreen(first) == true; }, 30s));
    // Turning it off again also leaves the shared terminal out of full screen for the tests that
    // follow.
    EXPECT_EQ(frames->setFullScreen(first, false), WindowFrames::FullScreenRequest::requested);
    EXPECT_TRUE(testing::waitUntil([&] { return frames->isFullScreen(first) == false; }, 30s));
    EXPECT_EQ(frames->setFullScreen(999999, true), WindowFrames::FullScreenRequest::unsupported);
}

TEST_F(SwayWindows, ClosingAWindowEndsItAndTellsObservers)
{
    // A terminal of its own, as the two shared ones have to survive for the other tests.
    s_session->startTerminal(QStringLiteral("fixture.doomed"), QStringLiteral("Doomed"));
    ASSERT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.doomed")).has_value(); }, 30s));
    const quintptr doomed = quintptr(idOf("fixture.doomed"));
    std::vector<quintptr> destroyed;
    int listChanges = 0;
    // Both subscriptions are declared after the vector and the counter their callbacks write to,
    // so they are destroyed before them.
    Subscription watch = frames->observeDestroyed([&](quintptr window) { destroyed.push_back(window); });
    Subscription list = windows->observeClientList([&] { ++listChanges; });
    ASSERT_TRUE(windows->close(doomed));
    // The count has to be exactly one: a notice that came twice before the check would not satisfy
    // it. The other window ids that may turn up are ignored.
    EXPECT_TRUE(testing::waitUntil([&] { return std::ranges::count(destroyed, doomed) == 1; }, 30s));
    EXPECT_FALSE(s_session->window(QStringLiteral("fixture.doomed")));
    // Only a lower bound, as the number of list notices for one closed window is not fixed here.
    EXPECT_GE(listChanges, 1);
    EXPECT_FALSE(windows->close(doomed));
}

// The rule for our windows that take no keyboard matches every kind under the prefix (a message,
// the dictation panel), while a window with the prefix alone as its app ID (the program's own
// windows) still takes the keyboard as it maps.
TEST_F(SwayWindows, TheUnfocusedRuleCoversEveryKindUnderThePrefixButNotThePrefixItself)
{
    // The rule's owner is held to the end of the test and, being declared before the cleanup
    // below, is destroyed after the terminals have been stopped.
    auto installed = SwayUnfocusedWindows::install(ipc, QStringLiteral("fixture.quiet"));
    ASSERT_TRUE(installed) << installed.error().toStdString();
    // A criterion's value stands in double quotes in sway's syntax, so a quote within the prefix
    // would end it early; such a prefix has to be refused.
    EXPECT_FALSE(SwayUnfocusedWindows::install(ipc, QStringLiteral("fixture\"quoted")));
    std::vector<std::pair<QString, QProcess*>> started;
    // A shared_ptr runs its deleter even for a null pointer, which makes this a cleanup that also
    // runs when an assertion leaves the test early. It waits for each window to disappear, because
    // the list test expects exactly two windows in the shared session.
    const std::shared_ptr<void> stop(nullptr, [&started](void*) {
        for (const auto& [appID, terminal] : started) {
            terminal->kill();
            terminal->waitForFinished(10000);
            EXPECT_TRUE(testing::waitUntil([&] { return !s_session->window(appID).has_value(); }, 30s)) << appID.toStdString();
        }
    });
    // The keyboard is put on a known window first, so that a new window taking it would show.
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[con_id=%1] focus").arg(idOf("fixture.first"))));
    ASSERT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.first"))->focused; }, 30s));
    for (const char* kind : {"fixture.quiet.message", "fixture.quiet.dictation"}) {
        const QString appID = QLatin1String(kind);
        // Recorded before the wait for its window, so the cleanup stops the terminal even if it
        // does not map.
        started.emplace_back(appID, s_session->startTerminal(appID, appID));
        ASSERT_TRUE(testing::waitUntil([&] { return s_session->window(appID).has_value(); }, 30s)) << kind << " did not map";
        EXPECT_FALSE(s_session->window(appID)->focused) << kind;
        EXPECT_TRUE(s_session->window(QStringLiteral("fixture.first"))->focused) << kind << " took the keyboard";
    }
    // The bare prefix lacks the dot and kind that the rule asks for, so this window gets the focus
    // as any new one does.
    started.emplace_back(QStringLiteral("fixture.quiet"), s_session->startTerminal(QStringLiteral("fixture.quiet"), QStringLiteral("Quiet")));
    EXPECT_TRUE(testing::waitUntil([] {
        const auto own = s_session->window(QStringLiteral("fixture.quiet"));
        return own && own->focused;
    }, 30s)) << "the prefix's own window did not take the keyboard";
}

// Needs no sway: the first case has no socket at the path, the second has one whose owner speaks
// another protocol.
TEST(SwayIpcSocket, ASocketThatIsNotSwayIsRefused)
{
    QTemporaryDir dir;
    EXPECT_FALSE(SwayIpc::connect(dir.filePath(QStringLiteral("missing.sock")), 2s));
    // A listener that answers with something other than i3-ipc.
    const QByteArray path = dir.filePath(QStringLiteral("other.sock")).toLocal8Bit();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path has to be shorter than sun_path, 108 bytes on Linux; the zeroed structure supplies
    // the terminator after it.
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    // connect waits for an answer on the test's thread, so the listener needs a thread of its own.
    // The socket is already listening when that thread starts, so the client cannot come too
    // early.
    std::thread server([listener] {
        const int peer = ::accept(listener, nullptr, nullptr);
        char request[64];
        if (peer >= 0 && ::recv(peer, request, sizeof(request), 0) > 0) {
            // At 28 bytes this is longer than the 14-byte i3-ipc header, so a client reading a
            // header gets a whole one and finds the wrong magic instead of waiting for more. The
            // terminating zero is not sent.
            const char answer[] = "HTTP/1.0 400 Bad Request\r\n\r\n";
            ::send(peer, answer, sizeof(answer) - 1, MSG_NOSIGNAL);
        }
        if (peer >= 0)
            ::close(peer);
    });
    const auto result = SwayIpc::connect(QString::fromLocal8Bit(path), 10s);
    // Joined before the assertion: leaving the test with a joinable thread would end the whole
    // program.
    server.join();
    ::close(listener);
    ASSERT_FALSE(result);
    // The message has to name the protocol, which tells this refusal from a timeout or a failed
    // connection.
    EXPECT_THAT(result.error().toStdString(), ::testing::HasSubstr("i3-ipc"));
}

// An i3-ipc socket that answers as sway does for one window, whose client commits a buffer it
// was still drawing at its tiled size just after the first frame asked for showed: the frame
// goes back to that size and stays there until it is asked for again.
class StaleBufferSway {
public:
    // When the socket cannot be bound or listened on, no server thread starts, and the test sees
    // it as a failed connection.
    explicit StaleBufferSway(const QString& path)
    {
        const QByteArray native = path.toLocal8Bit();
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
        if (::bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listener, 4) != 0)
            return;
        m_server = std::thread([this] { serve(); });
    }
    // The server looks at the flag at least after each 20 ms poll, so the join is short. The
    // listener is closed after the join because the thread polls it until then.
    ~StaleBufferSway()
    {
        m_stop = true;
        if (m_server.joinable())
            m_server.join();
        ::close(m_listener);
    }
    static constexpr qint64 window = 7;
    static constexpr int tiledHeight = 720;

private:
    // Serves all peers from one thread. The poll list is rebuilt on each pass, so peers can be
    // added or erased while the current list is walked; a peer accepted in this pass is first
    // polled in the next.
    void serve()
    {
        std::vector<int> peers;
        while (!m_stop) {
            std::vector<pollfd> polled{{m_listener, POLLIN, 0}};
            for (const int peer : peers)
                polled.push_back({peer, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 20) <= 0)
                continue;
            if (polled[0].revents & POLLIN)
                peers.push_back(::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC));
            // A hang-up counts as readable: the read then yields no full header, answer returns
            // false, and the peer is closed and forgotten.
            for (std::size_t i = 1; i < polled.size(); ++i)
                if ((polled[i].revents & (POLLIN | POLLHUP)) && !answer(polled[i].fd)) {
                    ::close(polled[i].fd);
                    std::erase(peers, polled[i].fd);
                }
        }
        for (const int peer : peers)
            ::close(peer);
    }
    // Handles one request and returns false when the peer is to be dropped, after a short read or
    // a reply that was not sent whole.
    bool answer(int peer)
    {
        // An i3-ipc header is 6 bytes of magic, then the payload length and the message type, 4
        // bytes each in host byte order, hence the offsets 6 and 10 below.
        char header[14];
        if (::recv(peer, header, sizeof header, MSG_WAITALL) != ssize_t(sizeof header))
            return false;
        std::uint32_t length = 0, type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (length && ::recv(peer, payload.data(), length, MSG_WAITALL) != ssize_t(length))
            return false;
        QByteArray reply;
        {
            std::lock_guard lock(m_mutex);
            // Type 0 runs a command and type 4 asks for the tree. Any other request gets the
            // version object.
            if (type == 0) {
                // Ties the test to the wording of the frame command. "width 640 px height 420 px,
                // move absolute position 60 px 50 px" becomes QRect(60, 50, 640, 420); the size
                // comes first in the text, the position first in the QRect. A command without this
                // part is still answered with success but changes nothing.
                static const QRegularExpression asked(QStringLiteral("width (\\d+) px height (\\d+) px, move absolute position (\\d+) px (\\d+) px"));
                const auto match = asked.match(QString::fromUtf8(payload));
                if (match.hasMatch()) {
                    m_frame = QRect(match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(), match.captured(2).toInt());
                    m_floating = true;
                    // After the first frame command, tree read 1 shows height 420 and read 2 turns
                    // it to 720. The counter then moves past 2, so 720 stays until a second
                    // command sets 420 again; with two commands counted, the stale size does not
                    // come back.
                    m_readsSinceCommand = 0;
                    ++m_commands;
                }
                reply = "[{\"success\":true}]";
            } else if (type == 4) {
                // The second look after the first command finds the stale buffer's size.
                if (m_commands == 1 && ++m_readsSinceCommand == 2)
                    m_frame.setHeight(tiledHeight);
                reply = tree();
            } else {
                reply = "{\"major\":1,\"minor\":7,\"patch\":0,\"human_readable\":\"1.7\"}";
            }
        }
        // The reply has the same header as the request, with the type echoed so that the client
        // can match the two.
        QByteArray frame("i3-ipc", 6);
        const std::uint32_t size = std::uint32_t(reply.size());
        frame.append(reinterpret_cast<const char*>(&size), 4).append(reinterpret_cast<const char*>(&type), 4).append(reply);
        return ::send(peer, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL) == ssize_t(frame.size());
    }
    // Builds root, output, workspace and the one window. Once a frame was asked for, the window
    // moves from the workspace's nodes to its floating_nodes and changes its type, as a floating
    // window does in sway's tree.
    QByteArray tree() const
    {
        const auto rect = [](const QRect& r) { return QJsonObject{{"x", r.x()}, {"y", r.y()}, {"width", r.width()}, {"height", r.height()}}; };
        // The empty deco_rect means no title bar, so the window's frame is equal to rect and
        // compares directly with the one asked for.
        const QJsonObject leaf{{"id", window}, {"type", m_floating ? "floating_con" : "con"}, {"app_id", "fixture.stale"}, {"pid", 1},
                               {"name", "Stale"}, {"rect", rect(m_frame)}, {"deco_rect", rect(QRect())}, {"nodes", QJsonArray()},
                               {"floating_nodes", QJsonArray()}, {"focused", true}, {"visible", true}, {"fullscreen_mode", 0}};
        const QJsonObject workspace{{"id", 3}, {"type", "workspace"}, {"name", "1"}, {"rect", rect(QRect(0, 0, 1280, 720))},
                                    {"nodes", m_floating ? QJsonArray() : QJsonArray{leaf}}, {"floating_nodes", m_floating ? QJsonArray{leaf} : QJsonArray()}};
        const QJsonObject output{{"id", 2}, {"type", "output"}, {"name", "HEADLESS-1"}, {"rect", rect(QRect(0, 0, 1280, 720))},
                                 {"nodes", QJsonArray{workspace}}, {"floating_nodes", QJsonArray()}};
        return QJsonDocument(QJsonObject{{"id", 1}, {"type", "root"}, {"name", "root"}, {"nodes", QJsonArray{output}}, {"floating_nodes", QJsonArray()}})
            .toJson(QJsonDocument::Compact);
    }

    int m_listener = -1;
    std::thread m_server;
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    QRect m_frame{0, 0, 640, tiledHeight};
    bool m_floating = false;
    // Counts only commands that carried a frame, so tree reads before the first one do not bring
    // the stale size forward.
    int m_commands = 0;
    int m_readsSinceCommand = 0;
};

// A frame that a stale buffer undoes right after it showed is asked for again, and answered
// only once it has held: the window ends with the frame the caller was told of.
TEST(SwayFrames, AFrameUndoneByAStaleBufferJustAfterItLandedIsAskedForAgainBeforeTheAnswer)
{
    QTemporaryDir dir;
    StaleBufferSway sway(dir.filePath(QStringLiteral("sway.sock")));
    auto ipc = SwayIpc::connect(dir.filePath(QStringLiteral("sway.sock")), 10s);
    ASSERT_TRUE(ipc) << ipc.error().toStdString();
    const std::shared_ptr<SwayIpc> shared(std::move(*ipc));
    const auto frames = makeSwayWindowFrames(shared);
    // Has the tiled width of 640 but a height of 420 against 720, so the stale buffer shows in the
    // height alone.
    const QRect wanted(60, 50, 640, 420);
    // The outer optional tells whether the callback ran, the inner one whether it was given a
    // frame; an empty answer is thus not mistaken for none.
    std::optional<std::optional<QRect>> answer;
    frames->setFrameLater(quintptr(StaleBufferSway::window), wanted, 30s, [&](std::optional<QRect> landed) { answer = landed; });
    ASSERT_TRUE(testing::waitUntil([&] { return answer.has_value(); }, 60s));
    EXPECT_EQ(*answer, std::optional(wanted));
    // This reads the tree once more. Had the answer been given after the first look, this would be
    // the second one and find height 720.
    EXPECT_EQ(frames->frame(quintptr(StaleBufferSway::window)), std::optional(wanted)) << "the window was left at the stale buffer's size";
}

// Feeds the reader a fixed tree, without a socket: a tiled window, an empty container with neither
// app ID nor children, and a floating X11 dialog.
TEST(SwayTree, ReadsLeafWindowsWithTheirTitleBarsAndLeavesEmptyContainersOut)
{
    const QByteArray json = R"({"id":1,"type":"root","focus":[3],"nodes":[
      {"id":3,"type":"output","name":"DP-1","focus":[4],"nodes":[
        {"id":4,"type":"workspace","name":"1","focus":[9,5],"nodes":[
          {"id":5,"type":"con","name":"Editor","app_id":"org.example.Editor","pid":42,"focused":false,
           "rect":{"x":0,"y":25,"width":640,"height":695},"deco_rect":{"x":0,"y":0,"width":640,"height":25},
           "fullscreen_mode":0,"visible":true,"nodes":[],"floating_nodes":[]},
          {"id":6,"type":"con","name":null,"nodes":[],"floating_nodes":[]}],
         "floating_nodes":[
          {"id":9,"type":"floating_con","name":"Dialog","app_id":null,"pid":43,"focused":true,
           "window_properties":{"class":"Gimp","instance":"gimp","transient_for":5},
           "rect":{"x":100,"y":125,"width":300,"height":200},"deco_rect":{"x":100,"y":100,"width":300,"height":25},
           "fullscreen_mode":1,"visible":true,"nodes":[],"floating_nodes":[]}]}]}]})";
    const SwayTree tree = readSwayTree(QJsonDocument::fromJson(json).object());
    ASSERT_EQ(tree.windows.size(), 2u);
    // rect leaves the title bar out and the frame takes it in: y is 25 - 25 = 0 and the height 695
    // + 25 = 720.
    EXPECT_EQ(tree.windows[0].frame, QRect(0, 0, 640, 720));
    // The name comes from the output two levels up, as the window's own node does not carry it.
    EXPECT_EQ(tree.windows[0].output, QStringLiteral("DP-1"));
    EXPECT_FALSE(tree.windows[0].floating);
    const SwayWindow& dialog = tree.windows[1];
    // The same sum for a floating window: y is 125 - 25 = 100 and the height 200 + 25 = 225.
    EXPECT_EQ(dialog.frame, QRect(100, 100, 300, 225));
    EXPECT_TRUE(dialog.floating);
    EXPECT_TRUE(dialog.transient);
    EXPECT_TRUE(dialog.fullScreen);
    EXPECT_EQ(dialog.windowClass, QStringLiteral("Gimp"));
    EXPECT_EQ(dialog.instance, QStringLiteral("gimp"));
    // The focus lists are followed from the root through 3 and 4 down to 9 and 5, most recent
    // first. This differs from the order of the windows above, where the tiled 5 comes before the
    // floating 9.
    EXPECT_EQ(tree.focusOrder, (std::vector<std::int64_t>{9, 5}));
}

} // namespace
} // namespace kv
