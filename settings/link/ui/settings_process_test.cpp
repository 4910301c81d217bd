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
#include <gtest/gtest.h>

#include <chrono>

namespace kv {
namespace {

using MainEnd = link::ProcessLink<ToSettings, ToMainApp, MainAppSideCodec>;

std::string programPath()
{
    const char* dir = std::getenv("KESTROVA_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/app/kestrova";
}

bool settingsWindowIsViewable()
{
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Kestrova Settings")});
    if (!info.waitForFinished(5000))
        return false;
    return info.readAllStandardOutput().contains("IsViewable");
}

TEST(SettingsProcess, ShowsItsWindowMirrorsSettingsAndEndsWithTheMainApplication)
{
    testing::XServer x;
    if (!x.isRunning())
        GTEST_SKIP() << x.error().toStdString();
    if (!QFile::exists(QString::fromStdString(programPath())))
        GTEST_SKIP() << "the kestrova program is not built";
    testing::TemporaryHome home;

    ProcessSpec spec;
    spec.executable = programPath();
    spec.arguments = {"--role=settings"};
    spec.standardInput = ProcessSpec::Stream::pipe;
    spec.standardOutput = ProcessSpec::Stream::pipe;
    spec.standardError = ProcessSpec::Stream::inherit;
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error().message();
    ChildProcess& settings = **child;
    const int toSettings = settings.takeStandardInputFd();
    const int fromSettings = settings.takeStandardOutputFd();

    QtScheduler scheduler;
    MemoryUserDefaults defaults;
    auto link = std::make_unique<MainEnd>(fromSettings, toSettings);
    std::vector<ToMainApp> received;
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
    EXPECT_TRUE(testing::waitUntil(settingsWindowIsViewable));

    // The main application hands focus to the settings process's window by its process id.
    auto session = X11Session::open();
    ASSERT_TRUE(session) << session.error().toStdString();
    const auto window = mappedWindowOfProcess(**session, settings.pid());
    ASSERT_TRUE(window);
    EXPECT_TRUE(activateProcessWindow(**session, settings.pid()));
    EXPECT_TRUE(testing::waitUntil([&] {
        QProcess prop;
        prop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
        prop.waitForFinished(5000);
        return prop.readAllStandardOutput().contains(QByteArray("0x") + QByteArray::number(*window, 16));
    }));
    EXPECT_FALSE(mappedWindowOfProcess(**session, 1));

    // A setting changed here reaches the settings process's own user defaults on disk.
    defaults.setValue(QStringLiteral("e2eProbe"), DefaultsValue::string(QStringLiteral("from the main side")));
    const QString file = FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova"));
    EXPECT_TRUE(testing::waitUntil([&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("from the main side");
    }));

    // The main application goes away: the settings process ends promptly.
    link.reset();
    const auto closedAt = std::chrono::steady_clock::now();
    auto status = settings.waitFor(std::chrono::seconds(5));
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    ASSERT_TRUE(status) << "the settings process outlived its main application";
    EXPECT_FALSE(status->signaled);
    EXPECT_LT(elapsed.count(), 100);
    if (!status)
        settings.stop(std::chrono::seconds(1));
}

} // namespace
} // namespace kv
