// Other programs' windows under a headless KWin (Plasma 5.27) with zenity's dialogs in it (foot
// stops at start under KWin's virtual output), through the script KWin runs for us: the list,
// which window is in front, activating, minimising and closing, frames given and read back,
// full screen on and off, and a report from anyone but KWin refused. Then KWin's fake keys, granted as an installed desktop entry is: typed text and
// a paste reach the window in front.
#include "platform/linux/kwin_script_toplevels.h"
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"
#include "platform/wayland_facilities.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"
#include "testing/wayland_compositor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QCoreApplication>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>

#include <signal.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::WaylandCompositor;

class KWinScriptToplevelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "no D-Bus session";
        m_compositor = std::make_unique<WaylandCompositor>(WaylandCompositor::Options{
            .kind = WaylandCompositor::Kind::kwin, .sessionBus = m_bus.address(), .kwinFakeInputPrograms = granted()});
        if (!m_compositor->isRunning())
            GTEST_SKIP() << m_compositor->error().toStdString();
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("kwin-windows-") + QUuid::createUuid().toString(QUuid::Id128)));
        ASSERT_TRUE(m_connection->isConnected());
    }

    void TearDown() override
    {
        toplevels.reset();
        for (auto& terminal : m_terminals) {
            terminal->kill();
            terminal->waitForFinished(5000);
        }
        m_terminals.clear();
        if (m_connection) {
            const QString name = m_connection->name();
            m_connection.reset();
            QDBusConnection::disconnectFromBus(name);
        }
        m_compositor.reset();
    }

    // A GTK dialog on the Wayland socket, found by its title.
    virtual QStringList granted() const { return {}; }

    QProcess* startWindow(const QString& title, const QStringList& arguments = {QStringLiteral("--info")})
    {
        auto terminal = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socket());
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        // GTK looks for the session's runtime folder even with the socket's path given.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QFileInfo(m_compositor->socket()).absolutePath());
        terminal->setProcessEnvironment(environment);
        terminal->start(QStringLiteral("zenity"), arguments + QStringList{QStringLiteral("--title=") + title, QStringLiteral("--text=") + title});
        m_terminals.push_back(std::move(terminal));
        return m_terminals.back().get();
    }

    std::optional<ForeignToplevels::Toplevel> find(const QString& title) const
    {
        for (const auto& t : toplevels->toplevels())
            if (t.title == title)
                return t;
        return std::nullopt;
    }

    std::string listed() const
    {
        std::string text;
        for (const auto& t : toplevels->toplevels())
            text += t.appID.toStdString() + " \"" + t.title.toStdString() + "\"" + (t.activated ? " active" : "") +
                    (t.minimized ? " minimised" : "") + "\n";
        for (const auto& terminal : m_terminals)
            text += "terminal: " + terminal->readAllStandardError().toStdString() + "\n";
        return (text.empty() ? std::string("(nothing listed)\n") : text) + m_compositor->log().right(2000).toStdString();
    }

    testing::PrivateBus m_bus;
    std::unique_ptr<WaylandCompositor> m_compositor;
    std::unique_ptr<QDBusConnection> m_connection;
    std::vector<std::unique_ptr<QProcess>> m_terminals;
    QTemporaryDir m_scripts;
    std::shared_ptr<ForeignToplevels> toplevels;
};

TEST_F(KWinScriptToplevelsTest, ListsWindowsAndActivatesMinimisesAndClosesThem)
{
    toplevels = openKWinScriptToplevels(*m_connection, m_scripts.path() + QStringLiteral("/kwin"), QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(toplevels) << "KWin's name is not on the bus";
    int changes = 0;
    std::vector<quintptr> closed;
    Subscription watching = toplevels->observe([&] { ++changes; });
    Subscription closing = toplevels->observeClosed([&](quintptr id) { closed.push_back(id); });

    startWindow(QStringLiteral("First Fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("First Fixture")).has_value(); }, 60s)) << listed();
    QProcess* second = startWindow(QStringLiteral("Second Fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("Second Fixture")).has_value(); }, 60s)) << listed();
    EXPECT_GT(changes, 0);
    // Oldest first, each with its title; the one opened last is in front.
    const auto list = toplevels->toplevels();
    ASSERT_EQ(list.size(), 2u) << listed();
    EXPECT_EQ(list[0].title, QStringLiteral("First Fixture"));
    EXPECT_EQ(list[0].appID, QStringLiteral("zenity"));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("Second Fixture"))->activated; }, 30s)) << listed();

    const quintptr first = find(QStringLiteral("First Fixture"))->id;
    ASSERT_TRUE(toplevels->activate(first));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("First Fixture"))->activated; }, 30s)) << listed();
    EXPECT_FALSE(find(QStringLiteral("Second Fixture"))->activated);
    EXPECT_GT(find(QStringLiteral("First Fixture"))->activatedAt, find(QStringLiteral("Second Fixture"))->activatedAt);

    ASSERT_TRUE(toplevels->minimize(first));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("First Fixture"))->minimized; }, 30s)) << listed();

    const quintptr secondID = find(QStringLiteral("Second Fixture"))->id;
    ASSERT_TRUE(toplevels->close(secondID));
    ASSERT_TRUE(testing::waitUntil([&] { return !find(QStringLiteral("Second Fixture")).has_value(); }, 30s)) << listed();
    EXPECT_EQ(closed, std::vector<quintptr>{secondID});
    // It may have ended, and been reaped, while the test waited for the list above.
    EXPECT_TRUE(second->state() == QProcess::NotRunning || second->waitForFinished(30000)) << "the dialog did not end when its window closed";
    // A window that is gone is refused at once.
    EXPECT_FALSE(toplevels->activate(secondID));

    // Gone with the program, the script is gone from KWin too, once KWin has taken the unload,
    // which the program sends without waiting for it.
    watching.reset();
    closing.reset();
    toplevels.reset();
    QDBusMessage loaded = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                         QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"));
    loaded.setArguments({QStringLiteral("com.lornquist.kestrova.windows")});
    QDBusMessage answer;
    EXPECT_TRUE(testing::waitUntil([&] {
        answer = m_connection->call(loaded, QDBus::Block, 10000);
        return answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().value(0).toBool();
    }, 30s)) << "the script stayed loaded: " << answer.errorMessage().toStdString();
}

// A report that could not start is started again, and the windows come: at login KWin may not
// take scripts yet; here the script's folder is a file until the first try has failed.
TEST_F(KWinScriptToplevelsTest, AReportThatCouldNotStartIsStartedAgain)
{
    static std::atomic<bool> failed = false;
    failed = false;
    const QtMessageHandler earlier = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
        if (message.contains(QLatin1String("can't write a script for KWin")))
            failed = true;
    });
    const QString folder = m_scripts.path() + QStringLiteral("/kwin");
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    KWinWindows kwin = openKWinScriptWindows(*m_connection, folder, QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(kwin.toplevels && kwin.frames);
    toplevels = kwin.toplevels;
    startWindow(QStringLiteral("Late Fixture"));
    const bool triedOnce = testing::waitUntil([&] { return failed.load(); }, 30s);
    qInstallMessageHandler(earlier);
    ASSERT_TRUE(triedOnce);
    EXPECT_FALSE(kwin.frames->isListed());
    ASSERT_TRUE(QFile::remove(folder));
    EXPECT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("Late Fixture")).has_value(); }, 90s)) << listed();
    EXPECT_TRUE(kwin.frames->isListed());
}

TEST_F(KWinScriptToplevelsTest, OnlyKWinsReportIsTaken)
{
    KWinWindows kwin = openKWinScriptWindows(*m_connection, m_scripts.path() + QStringLiteral("/kwin"), QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(kwin.toplevels && kwin.frames);
    toplevels = kwin.toplevels;
    // The list comes with KWin's first report, which a switcher opened before waits for.
    EXPECT_FALSE(kwin.frames->isListed());
    int listings = 0;
    const Subscription listing = kwin.frames->observeListed([&] { ++listings; });
    startWindow(QStringLiteral("Only Fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("Only Fixture")).has_value(); }, 60s)) << listed();
    EXPECT_TRUE(kwin.frames->isListed());
    EXPECT_EQ(listings, 1) << "told of the list at each report";
    ASSERT_TRUE(testing::waitUntil([&] { return !kwin.frames->placementScreens().empty(); }, 30s));
    const auto screens = kwin.frames->placementScreens();

    QDBusConnection other = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("impostor"));
    ASSERT_TRUE(other.isConnected());
    struct MadeUp {
        const char* member;
        QString report;
    };
    // The objects answering live on this thread: wait for each answer with its events running.
    const auto answer = [&](const QDBusMessage& call) {
        QDBusPendingCall pending = other.asyncCall(call, 10000);
        testing::waitUntil([&] { return pending.isFinished(); }, 30s);
        return pending;
    };
    // The reporter's path is numbered by the instances this process made, which a repeated run
    // keeps counting: take the one the connection lists now, as an impostor on the bus could.
    const QString parent = QStringLiteral("/com/lornquist/kestrova/KWinWindows");
    const QDBusPendingCall tree = answer(QDBusMessage::createMethodCall(m_connection->baseService(), parent,
                                                                        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect")));
    ASSERT_FALSE(tree.isError()) << tree.error().message().toStdString();
    QStringList paths;
    const QString nodes = QDBusPendingReply<QString>(tree).value();
    for (const QRegularExpressionMatch& node : QRegularExpression(QStringLiteral(R"re(<node name="([^"]+)")re")).globalMatch(nodes))
        paths << parent + u'/' + node.captured(1);
    ASSERT_EQ(paths.size(), 1) << nodes.toStdString();
    for (const MadeUp& madeUp : {MadeUp{"Update", QStringLiteral(R"([{"id":"{made-up}","title":"Bank","app":"fake"}])")},
                                 MadeUp{"Screens", QStringLiteral(R"({"screens":[{"frame":{"x":0,"y":0,"width":64,"height":64}}],"desktop":1,"desktops":9})")}}) {
        QDBusMessage call = QDBusMessage::createMethodCall(m_connection->baseService(), paths.front(), QStringLiteral("com.lornquist.kestrova.KWinWindows"),
                                                           QString::fromLatin1(madeUp.member));
        call.setArguments({madeUp.report});
        const QDBusPendingCall pending = answer(call);
        EXPECT_TRUE(pending.isError() && pending.error().type() == QDBusError::AccessDenied) << madeUp.member << ": " << pending.error().message().toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("impostor"));
    EXPECT_FALSE(find(QStringLiteral("Bank")).has_value()) << listed();
    EXPECT_TRUE(find(QStringLiteral("Only Fixture")).has_value()) << listed();
    EXPECT_EQ(kwin.frames->placementScreens(), screens);
    EXPECT_EQ(kwin.frames->desktopCount(), 1);
}

// A frame asked for lands where asked, read back from KWin and then in its report, also from
// full screen; a dialog KWin keeps at its size says so; the screens come with their work area.
TEST_F(KWinScriptToplevelsTest, FramesAskedForLandAndAreReadBack)
{
    KWinWindows kwin = openKWinScriptWindows(*m_connection, m_scripts.path() + QStringLiteral("/kwin"), QStringLiteral("com.lornquist.kestrova"),
                                             [](const QRect& frame) { return frame == QRect(0, 0, 1280, 800) ? QStringLiteral("Virtual-0") : QString(); });
    ASSERT_TRUE(kwin.toplevels && kwin.frames);
    toplevels = kwin.toplevels;
    WindowFrames& frames = *kwin.frames;
    std::vector<quintptr> destroyed;
    Subscription watching = frames.observeDestroyed([&](quintptr id) { destroyed.push_back(id); });
    QProcess* sized = startWindow(QStringLiteral("Sized Fixture"), {QStringLiteral("--text-info")});
    startWindow(QStringLiteral("Fixed Fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("Sized Fixture")) && find(QStringLiteral("Fixed Fixture")); }, 60s)) << listed();
    const quintptr window = find(QStringLiteral("Sized Fixture"))->id;
    const quintptr fixed = find(QStringLiteral("Fixed Fixture"))->id;

    ASSERT_TRUE(testing::waitUntil([&] { return !frames.placementScreens().empty(); }, 30s));
    const auto screens = frames.placementScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, QRect(0, 0, 1280, 800));
    EXPECT_TRUE(screens[0].frame.contains(screens[0].visibleFrame)) << screens[0].visibleFrame.width();
    const auto displays = frames.displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].name, QStringLiteral("Virtual-0"));
    EXPECT_TRUE(displays[0].uuid.has_value());
    EXPECT_EQ(frames.currentDesktop(), 0);
    EXPECT_EQ(frames.desktopCount(), 1);

    EXPECT_EQ(frames.canMove(window), true);
    EXPECT_EQ(frames.canResize(window), true);
    EXPECT_EQ(frames.canMove(fixed), true);
    EXPECT_EQ(frames.canResize(fixed), false);
    const auto described = frames.describe({window});
    ASSERT_TRUE(described.at(0).has_value());
    EXPECT_EQ(described[0]->pid, sized->processId());
    EXPECT_EQ(described[0]->className, QStringLiteral("zenity"));
    EXPECT_EQ(described[0]->title, QStringLiteral("Sized Fixture"));

    const QRect asked(40, 60, 520, 360);
    EXPECT_EQ(frames.setFrame(window, asked, 20s), std::optional(asked)) << listed();
    EXPECT_TRUE(testing::waitUntil([&] { return frames.frame(window) == asked; }, 30s))
        << "KWin's report has it at " << frames.frame(window).value_or(QRect()).x() << "\n" << listed();

    // Full screen and back: a frame given to a full-screen window takes it out first.
    EXPECT_EQ(frames.setFullScreen(window, true), WindowFrames::FullScreenRequest::requested);
    ASSERT_TRUE(testing::waitUntil([&] { return frames.isFullScreen(window) == true && frames.frame(window) == screens[0].frame; }, 30s))
        << listed();
    const QRect back(100, 120, 480, 320);
    EXPECT_EQ(frames.setFrame(window, back, 20s), std::optional(back)) << listed();
    EXPECT_TRUE(testing::waitUntil([&] { return frames.isFullScreen(window) == false && frames.frame(window) == back; }, 30s)) << listed();
    EXPECT_EQ(frames.setFullScreen(window, false), WindowFrames::FullScreenRequest::requested);

    // Written later, the frame is asked for and read back over calls the main thread does not
    // wait on: the caller goes on at once, a newer write answers the older, the answer is the
    // frame KWin has.
    std::vector<std::optional<QRect>> answers;
    const auto record = [&answers](std::optional<QRect> landed) { answers.push_back(landed); };
    const QRect older(200, 150, 400, 300), later(60, 80, 500, 340);
    frames.setFrameLater(window, older, 20s, record);
    frames.setFrameLater(window, later, 20s, record);
    EXPECT_TRUE(answers.empty()) << "the caller was held until the frame landed";
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 2; }, 60s)) << answers.size();
    EXPECT_TRUE(answers[0]) << "the older write is answered with the frame known then";
    EXPECT_EQ(answers[1], std::optional(later)) << listed();
    EXPECT_EQ(frames.frame(window), std::optional(later));

    sized->kill();
    ASSERT_TRUE(testing::waitUntil([&] { return frames.frame(window) == std::nullopt; }, 30s)) << listed();
    EXPECT_EQ(destroyed, std::vector<quintptr>{window});
    EXPECT_EQ(frames.setFrame(window, asked, 5s), std::nullopt);
    EXPECT_EQ(frames.canMove(window), std::nullopt);
    frames.setFrameLater(window, asked, 5s, record);
    EXPECT_EQ(answers.size(), 2u);
    ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 3; }, 30s));
    EXPECT_EQ(answers[2], std::nullopt);
    // Frames gone before their answer call nothing, though KWin's list lives on.
    frames.setFrameLater(window, asked, 5s, record);
    watching = {};
    kwin.frames.reset();
    testing::spinFor(500ms);
    EXPECT_EQ(answers.size(), 3u);
}

// Full screen and desktop switches asked for later leave the caller at once: while KWin is held
// (stopped) the main thread goes on with its events and nothing is answered; once KWin goes on
// each is answered as before, full screen confirmed from KWin and the desktop reported. A newer
// switch takes over from one KWin has not run yet, and frames gone before an answer call nothing.
TEST_F(KWinScriptToplevelsTest, FullScreenAndDesktopSwitchesDoNotHoldTheCaller)
{
    using Request = WindowFrames::FullScreenRequest;
    KWinWindows kwin = openKWinScriptWindows(*m_connection, m_scripts.path() + QStringLiteral("/kwin"), QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(kwin.toplevels && kwin.frames);
    toplevels = kwin.toplevels;
    WindowFrames& frames = *kwin.frames;
    startWindow(QStringLiteral("Full Fixture"), {QStringLiteral("--text-info")});
    ASSERT_TRUE(testing::waitUntil([&] { return find(QStringLiteral("Full Fixture")).has_value(); }, 60s)) << listed();
    const quintptr window = find(QStringLiteral("Full Fixture"))->id;
    for (const uint position : {1u, 2u}) {
        QDBusMessage create = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/VirtualDesktopManager"),
                                                             QStringLiteral("org.kde.KWin.VirtualDesktopManager"), QStringLiteral("createDesktop"));
        create.setArguments({position, QStringLiteral("Desktop %1").arg(position + 1)});
        const QDBusMessage created = m_connection->call(create, QDBus::Block, 10000);
        ASSERT_EQ(created.type(), QDBusMessage::ReplyMessage) << created.errorMessage().toStdString();
    }
    ASSERT_TRUE(testing::waitUntil([&] { return frames.desktopCount() == 3 && frames.currentDesktop() == 0; }, 30s));

    std::vector<Request> fullScreen;
    std::vector<bool> switches;
    const auto recordFullScreen = [&fullScreen](Request answer) { fullScreen.push_back(answer); };
    const auto recordSwitch = [&switches](bool taken) { switches.push_back(taken); };
    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
    ticker.start(10);
    // Holds KWin while `ask` runs and the main thread turns a while; says whether the caller
    // went on at once, its events were handled meanwhile, and nothing was answered before KWin
    // went on.
    const pid_t kwinProcess = pid_t(m_compositor->processId());
    ASSERT_GT(kwinProcess, 0);
    const auto whileKWinIsHeld = [&](const std::function<void()>& ask) {
        const std::size_t answered = fullScreen.size() + switches.size();
        if (::kill(kwinProcess, SIGSTOP) != 0)
            return std::string("KWin could not be held");
        ask();
        const bool atOnce = fullScreen.size() + switches.size() == answered;
        const int before = turns;
        const bool turned = testing::waitUntil([&] { return turns >= before + 20; }, 30s);
        const bool unanswered = fullScreen.size() + switches.size() == answered;
        ::kill(kwinProcess, SIGCONT);
        if (!atOnce)
            return std::string("the caller was held until KWin answered");
        if (!turned)
            return std::string("the main thread was held while KWin was");
        if (!unanswered)
            return std::string("answered while KWin was held");
        return std::string();
    };

    EXPECT_EQ(whileKWinIsHeld([&] { frames.setFullScreenLater(window, true, recordFullScreen); }), "");
    ASSERT_TRUE(testing::waitUntil([&] { return fullScreen.size() == 1; }, 60s)) << listed();
    // KWin held past the time full screen is confirmed in may leave it unconfirmed; it comes.
    EXPECT_NE(fullScreen[0], Request::unsupported);
    EXPECT_TRUE(testing::waitUntil([&] { return frames.isFullScreen(window) == true; }, 30s)) << listed();

    // Not held, KWin confirms the change; a window that cannot change is told so at once.
    frames.setFullScreenLater(window, false, recordFullScreen);
    EXPECT_EQ(fullScreen.size(), 1u);
    ASSERT_TRUE(testing::waitUntil([&] { return fullScreen.size() == 2; }, 60s));
    EXPECT_EQ(fullScreen[1], Request::requested) << listed();
    EXPECT_EQ(frames.isFullScreen(window), false);
    frames.setFullScreenLater(999999, true, recordFullScreen);
    ASSERT_TRUE(testing::waitUntil([&] { return fullScreen.size() == 3; }, 30s));
    EXPECT_EQ(fullScreen[2], Request::unsupported);

    EXPECT_EQ(whileKWinIsHeld([&] { frames.switchToDesktop(1, recordSwitch); }), "");
    ASSERT_TRUE(testing::waitUntil([&] { return switches.size() == 1; }, 60s));
    EXPECT_TRUE(switches[0]);
    EXPECT_TRUE(testing::waitUntil([&] { return frames.currentDesktop() == 1; }, 30s));

    // Two switches KWin takes in the same turn end on the one asked for last; one to a desktop
    // KWin does not have is refused.
    EXPECT_EQ(whileKWinIsHeld([&] {
                  frames.switchToDesktop(0, recordSwitch);
                  frames.switchToDesktop(2, recordSwitch);
              }),
              "");
    ASSERT_TRUE(testing::waitUntil([&] { return switches.size() == 3; }, 60s));
    EXPECT_TRUE(switches[1] && switches[2]);
    EXPECT_TRUE(testing::waitUntil([&] { return frames.currentDesktop() == 2; }, 30s));
    testing::spinFor(500ms);
    EXPECT_EQ(frames.currentDesktop(), 2) << "the older switch ran after the newer";
    frames.switchToDesktop(3, recordSwitch);
    ASSERT_TRUE(testing::waitUntil([&] { return switches.size() == 4; }, 30s));
    EXPECT_FALSE(switches[3]);

    // Frames gone before their answers call nothing, though KWin's list lives on.
    frames.setFullScreenLater(window, true, recordFullScreen);
    frames.switchToDesktop(0, recordSwitch);
    kwin.frames.reset();
    testing::spinFor(1s);
    EXPECT_EQ(fullScreen.size(), 3u);
    EXPECT_EQ(switches.size(), 4u);
}

// The test's own program holds the grant an installed Kestrova's desktop entry gives it.
class KWinFakeInputTest : public KWinScriptToplevelsTest {
protected:
    QStringList granted() const override { return {QCoreApplication::applicationFilePath()}; }
};

TEST_F(KWinFakeInputTest, TextTypedAndAReturnReachTheWindowInFront)
{
    QProcess* entry = startWindow(QStringLiteral("Typed Fixture"), {QStringLiteral("--entry")});
    entry->setReadChannel(QProcess::StandardOutput);
    toplevels = openKWinScriptToplevels(*m_connection, m_scripts.path() + QStringLiteral("/kwin"), QStringLiteral("com.lornquist.kestrova"));
    ASSERT_TRUE(toplevels);
    ASSERT_TRUE(testing::waitUntil([&] { const auto t = find(QStringLiteral("Typed Fixture")); return t && t->activated; }, 60s)) << listed();

    auto session = WaylandSession::open(m_compositor->socket());
    ASSERT_TRUE(session) << session.error().toStdString();
    const WaylandFacilities facilities = waylandFacilitiesOf(session->get(), false, true);
    EXPECT_EQ(facilities.typing, WaylandFacilities::Typing::kwinFakeInput);
    EXPECT_FALSE(facilities.typingReason().has_value());
    auto keys = WaylandKeySynthesizer::create(**session);
    ASSERT_TRUE(keys) << "KWin offered no fake input to a granted program";
    // Shifted characters press Shift as a key: KWin's keymap makes them what the layout says.
    ASSERT_TRUE(keys->typeText(QStringLiteral("Fake Keys: 42!\n")));
    ASSERT_TRUE(entry->state() == QProcess::NotRunning || entry->waitForFinished(30000)) << "Return did not reach the dialog\n" << listed();
    EXPECT_EQ(QString::fromUtf8(entry->readAllStandardOutput()).trimmed(), QStringLiteral("Fake Keys: 42!"));
}

TEST_F(KWinScriptToplevelsTest, WithoutTheGrantKWinOffersNoKeysAndTheSentenceSaysHowToGoOn)
{
    auto session = WaylandSession::open(m_compositor->socket());
    ASSERT_TRUE(session) << session.error().toStdString();
    EXPECT_FALSE(WaylandKeySynthesizer::create(**session));
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    const WaylandFacilities facilities = waylandFacilitiesOf(session->get(), false, true);
    EXPECT_EQ(facilities.typing, WaylandFacilities::Typing::refused);
    EXPECT_TRUE(facilities.typingReason().value_or(QString()).contains(QStringLiteral("Install it"))) << facilities.typingReason().value_or(QString()).toStdString();
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST(KWinWindowReport, ReadsWhatTheScriptSendsAndSkipsWhatHasNoID)
{
    const auto reports = parseKWinWindowReport(QStringLiteral(
        R"([{"id":"{a}","title":"Notes — \"draft\"","app":"org.kde.kate","pid":42,"active":true,"minimized":false,"fullScreen":true,"transient":false},)"
        R"({"title":"no id"},{"id":"{b}","app":"foot","minimized":true,"transient":true}])"));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].internalID, QStringLiteral("{a}"));
    EXPECT_EQ(reports[0].toplevel.title, QStringLiteral("Notes — \"draft\""));
    EXPECT_EQ(reports[0].toplevel.appID, QStringLiteral("org.kde.kate"));
    EXPECT_EQ(reports[0].pid, 42);
    EXPECT_TRUE(reports[0].toplevel.activated);
    EXPECT_TRUE(reports[0].toplevel.fullScreen);
    EXPECT_TRUE(reports[1].toplevel.minimized);
    EXPECT_TRUE(reports[1].toplevel.hasParent);
    EXPECT_TRUE(parseKWinWindowReport(QStringLiteral("not json")).empty());
    EXPECT_TRUE(parseKWinWindowReport(QStringLiteral(R"({"id":"{a}"})")).empty());
}

TEST(KWinScreensReport, KeepsWorkAreasInsideTheirScreensAndCountsDesktopsFromZero)
{
    const auto report = parseKWinScreensReport(QStringLiteral(
        R"({"screens":[{"frame":{"x":0,"y":0,"width":1280,"height":800},"area":{"x":0,"y":0,"width":1280,"height":760}},)"
        R"({"frame":{"x":1280,"y":0,"width":1920,"height":1080},"area":{"x":0,"y":0,"width":1280,"height":760}},)"
        R"({"frame":{"x":0,"y":0,"width":0,"height":0}}],"desktop":2,"desktops":4})"));
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->screens.size(), 2u);
    EXPECT_EQ(report->screens[0].workArea, QRect(0, 0, 1280, 760));
    // Outside its screen, a work area stands for none.
    EXPECT_EQ(report->screens[1].workArea, QRect(1280, 0, 1920, 1080));
    EXPECT_EQ(report->currentDesktop, 1);
    EXPECT_EQ(report->desktopCount, 4);
    EXPECT_FALSE(parseKWinScreensReport(QStringLiteral(R"({"screens":[],"desktop":9,"desktops":4})"))->currentDesktop.has_value());
    EXPECT_FALSE(parseKWinScreensReport(QStringLiteral("[]")).has_value());
}

// KWin's outputs, side by side, as the toolkit sees them: the same, divided by QT_SCALE_FACTOR
// (2, and 1.5 with Qt's rounding), or an edge a pixel apart; a screen far from any output
// names none.
TEST(ToolkitScreenNameOf, NamesTheScreenShowingEachOutputAtTheToolkitsScale)
{
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 0, 1920, 1080);
    const auto screens = [](std::vector<QRect> geometries) {
        std::vector<DesktopScreen> list;
        for (size_t i = 0; i < geometries.size(); ++i)
            list.push_back({geometries[i], geometries[i], QStringLiteral("Virtual-%1").arg(i), i == 0});
        return list;
    };
    struct Case {
        const char* seen;
        std::vector<QRect> toolkit;
    };
    const std::vector<Case> cases{
        {"as KWin has them", {left, right}},
        {"at twice Qt's scale", {{0, 0, 640, 400}, {640, 0, 960, 540}}},
        {"at one and a half Qt's scale", {{0, 0, 853, 533}, {853, 0, 1280, 720}}},
        {"an edge rounded apart", {{0, 0, 1279, 800}, {1279, 0, 1921, 1080}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seen);
        const auto toolkit = screens(c.toolkit);
        EXPECT_EQ(toolkitScreenNameOf(left, toolkit), QStringLiteral("Virtual-0"));
        EXPECT_EQ(toolkitScreenNameOf(right, toolkit), QStringLiteral("Virtual-1"));
    }
    EXPECT_EQ(toolkitScreenNameOf(right, screens({left, {0, 800, 1280, 800}})), QString());
    EXPECT_EQ(toolkitScreenNameOf(left, {}), QString());
}

} // namespace
} // namespace kv
