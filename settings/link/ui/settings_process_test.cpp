// The real program in the settings role, driven from this test as its main application would
// drive it: over two pipes, on a private X server.
#include "settings/link/main_app_link.h"

#include "platform/memory/memory_user_defaults.h"
#include "platform/process.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/x11_session.h"
#include "platform/process_windows.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

namespace kv {
namespace {

using MainEnd = link::ProcessLink<ToSettings, ToMainApp, MainAppSideCodec>;

std::string programPath()
{
    const char* dir = std::getenv("KESTROVA_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/app/kestrova";
}

QByteArray runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(5000))
        return {};
    return process.readAllStandardOutput();
}

QString windowId(std::uint32_t window)
{
    return QStringLiteral("0x") + QString::number(window, 16);
}

// The settings role's program and the main application's end of its link.
struct SettingsProcessUnderTest {
    std::unique_ptr<ChildProcess> process;
    std::unique_ptr<MainEnd> link;
    std::vector<ToMainApp> received;

    bool start()
    {
        ProcessSpec spec;
        spec.executable = programPath();
        spec.arguments = {"--role=settings"};
        spec.standardInput = ProcessSpec::Stream::pipe;
        spec.standardOutput = ProcessSpec::Stream::pipe;
        spec.standardError = ProcessSpec::Stream::inherit;
        // The settings window is a real X11 window even when the tests draw offscreen.
        std::vector<std::string> environment;
        for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
            if (!entry.startsWith(QLatin1String("QT_QPA_PLATFORM=")))
                environment.push_back(entry.toStdString());
        environment.emplace_back("QT_QPA_PLATFORM=xcb");
        spec.environment = std::move(environment);
        auto child = ChildProcess::spawn(spec);
        if (!child)
            return false;
        process = std::move(*child);
        const int toSettings = process->takeStandardInputFd();
        const int fromSettings = process->takeStandardOutputFd();
        link = std::make_unique<MainEnd>(fromSettings, toSettings);
        return true;
    }
    template <typename M>
    std::vector<M> all() const
    {
        std::vector<M> found;
        for (const auto& m : received)
            if (auto* x = std::get_if<M>(&m))
                found.push_back(*x);
        return found;
    }
    ~SettingsProcessUnderTest()
    {
        link.reset();
        if (process && !process->waitFor(std::chrono::seconds(2)))
            process->stop(std::chrono::seconds(1));
    }
};

TEST(SettingsProcess, ShowsItsWindowMirrorsSettingsAndEndsWithTheMainApplication)
{
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << x.error().toStdString();
    if (!QFile::exists(QString::fromStdString(programPath())))
        GTEST_SKIP() << "the kestrova program is not built";
    testing::TemporaryHome home;

    SettingsProcessUnderTest under;
    ASSERT_TRUE(under.start());
    ChildProcess& settings = *under.process;
    auto& link = under.link;
    auto& received = under.received;

    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    SharedStateMirror mirror(ProcessRole::main, defaults, scheduler, [] {},
                             [&link](const SharedChange& change) { link->send(wire_msg::Changed{change}); }, {});
    link->onReceive = [&](ToMainApp message) {
        if (auto* changed = std::get_if<wire_msg::Changed>(&message))
            mirror.receive(changed->change);
        received.push_back(std::move(message));
    };
    link->startReading();
    mirror.start();

    auto has = [&](auto predicate) {
        return std::any_of(received.begin(), received.end(), [&](const ToMainApp& m) { return predicate(m); });
    };
    // The link starts by telling whether a shortcut is being recorded.
    ASSERT_TRUE(testing::waitUntil([&] { return has([](const ToMainApp& m) { return std::holds_alternative<wire_msg::RecordingShortcut>(m); }); }, std::chrono::seconds(15)));

    // show → the window maps and the process answers with the same identifier.
    const QUuid showId = QUuid::createUuid();
    link->send(wire_msg::Show{showId, SettingsRequest{QStringLiteral("general"), {}, {}}});
    ASSERT_TRUE(testing::waitUntil([&] {
        return has([&](const ToMainApp& m) { return std::holds_alternative<wire_msg::Activate>(m) && std::get<wire_msg::Activate>(m).id == showId; });
    }));

    // The main application finds the settings process's window by its process id, mapped and
    // titled, and hands it the focus.
    auto session = X11Session::open();
    ASSERT_TRUE(session) << session.error().toStdString();
    std::optional<std::uint32_t> window;
    ASSERT_TRUE(testing::waitUntil([&] { return (window = mappedWindowOfProcess(**session, settings.pid())).has_value(); }));
    EXPECT_TRUE(testing::waitUntil([&] { return runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), windowId(*window)}).contains("IsViewable"); }));
    EXPECT_TRUE(runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), windowId(*window), QStringLiteral("_NET_WM_NAME")}).contains("Settings"));
    EXPECT_TRUE(activateProcessWindow(**session, settings.pid()));
    EXPECT_TRUE(testing::waitUntil([&] {
        return runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}).contains(windowId(*window).toLatin1());
    }));
    EXPECT_FALSE(mappedWindowOfProcess(**session, 1));

    // A setting changed here travels to the settings process, which keeps it in memory only: the
    // main application is the one writer of the shared file (checked once the process has ended).
    defaults.setValue(QStringLiteral("e2eProbe"), DefaultsValue::string(QStringLiteral("from the main side")));
    const QString file = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    testing::spinFor(std::chrono::milliseconds(100));

    // The main application goes away: the settings process ends promptly.
    link.reset();
    const auto closedAt = std::chrono::steady_clock::now();
    auto status = settings.waitFor(std::chrono::seconds(5));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    ASSERT_TRUE(status) << "the settings process outlived its main application";
    EXPECT_FALSE(status->signaled);
    EXPECT_LT(elapsed.count(), 100);
    QFile written(file);
    EXPECT_FALSE(written.open(QIODevice::ReadOnly) && written.readAll().contains("from the main side"))
        << "the settings process wrote the shared defaults file";
}

TEST(SettingsProcess, TerminationGoesThroughTheCloseHandshake)
{
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << x.error().toStdString();
    if (!QFile::exists(QString::fromStdString(programPath())))
        GTEST_SKIP() << "the kestrova program is not built";
    testing::TemporaryHome home;

    SettingsProcessUnderTest under;
    ASSERT_TRUE(under.start());
    under.link->onReceive = [&](ToMainApp message) { under.received.push_back(std::move(message)); };
    under.link->startReading();
    const QUuid showId = QUuid::createUuid();
    under.link->send(wire_msg::Show{showId, SettingsRequest{}});
    ASSERT_TRUE(testing::waitUntil([&] { return !under.all<wire_msg::Activate>().empty(); }, std::chrono::seconds(15)));

    // Asked to end (as by the session manager): it announces closing and waits for the answer.
    under.process->signalGroup(SIGTERM);
    ASSERT_TRUE(testing::waitUntil([&] { return !under.all<wire_msg::Closing>().empty(); }));
    EXPECT_FALSE(under.process->waitFor(std::chrono::milliseconds(100))) << "ended before the main application answered";
    // Once closing, it asks for nothing more: a show now is not answered.
    under.link->send(wire_msg::Show{QUuid::createUuid(), SettingsRequest{}});
    under.link->send(wire_msg::ReadyToClose{});
    auto status = under.process->waitFor(std::chrono::seconds(2));
    ASSERT_TRUE(status) << "the settings process did not end after readyToClose";
    EXPECT_TRUE(status->succeeded());
    EXPECT_EQ(under.all<wire_msg::Activate>().size(), 1u);
    EXPECT_EQ(under.all<wire_msg::Closing>().size(), 1u);
}

} // namespace
} // namespace kv
