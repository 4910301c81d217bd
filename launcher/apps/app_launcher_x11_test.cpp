#include "launcher/apps/app_launcher.h"

#include "launcher/apps/application_scan.h"
#include "launcher/apps/launcher_coordinator.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/linux/x11_session.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "testing/x_server_suite.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kv {
namespace {

class AppLauncherX11Test : public testing::XServerSuite {
protected:
    void SetUp() override
    {
        if (!s_server->isRunning())
            GTEST_SKIP() << s_server->error().toStdString();
        auto session = X11Session::open(s_server->display());
        ASSERT_TRUE(session) << session.error().toStdString();
        m_session = std::move(*session);
        m_windows = ApplicationWindows::x11(*m_session);
        m_savedPlatform = qgetenv("QT_QPA_PLATFORM");
        qputenv("QT_QPA_PLATFORM", "xcb"); // the launched fixture draws a real window
    }
    void TearDown() override
    {
        if (m_session)
            qputenv("QT_QPA_PLATFORM", m_savedPlatform);
    }

    std::unique_ptr<X11Session> m_session;
    std::unique_ptr<ApplicationWindows> m_windows;
    QByteArray m_savedPlatform;
};


TEST_F(AppLauncherX11Test, LaunchSeeActivateAndQuit)
{
    testing::TemporaryHome home;
    const QString marker = home.path() + "/marker";
    const QString fixture = QStringLiteral(KESTROVA_FIXTURE_APP);
    // An argument that a shell would run stays one literal argument.
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nExec=\"" + fixture.toUtf8() + "\" \""
                       + marker.toUtf8() + "\" \"\\$(touch " + home.path().toUtf8() + "/pwned); x\" %U\n");

    ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    input.dataHome = home.path() + "/data";
    input.dataDirs = {};
    const ApplicationScanResult scan = scanApplications(input);
    ASSERT_EQ(scan.entries.size(), 1u);
    RunningAppsMonitor monitor(*m_windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(scan.identities); });
    EXPECT_FALSE(monitor.isRunning(scan.entries.front()));
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);

    ASSERT_TRUE(launcher.launch(scan.entries.front().url.toLocalFile()));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(60)));
    ASSERT_TRUE(testing::waitUntil([&] { monitor.refresh(); return monitor.isRunning(scan.entries.front()); },
                                   std::chrono::seconds(60)));
    QFile written(marker);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "$(touch " + home.path().toUtf8() + "/pwned); x");
    EXPECT_FALSE(QFile::exists(home.path() + "/pwned"));
    EXPECT_EQ(*monitor.runningBundleIDs(), std::set<QString>{"fixture"});

    const auto windows = monitor.windowsOf("fixture");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_GT(windows.front().pid, 0);
    EXPECT_TRUE(launcher.activate("fixture"));
    EXPECT_TRUE(testing::waitUntil([&] { return m_windows->activeWindow() == windows.front().id; }, std::chrono::seconds(30)));

    std::optional<bool> quitResult;
    ASSERT_TRUE(launcher.quit("fixture", [&](bool ended) { quitResult = ended; }));
    ASSERT_TRUE(testing::waitUntil([&] { return quitResult.has_value(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(*quitResult);
    monitor.refresh();
    EXPECT_TRUE(monitor.runningBundleIDs()->empty());
    EXPECT_FALSE(launcher.quit("fixture"));
}

// The palette as the coordinator sees it, recording what it is asked.
class PaletteLog final : public LauncherFeatures, public LauncherPalette {
public:
    std::vector<QString> log;
    LauncherPalette* palette() override { return this; }
    void openURL(const QUrl& url) override { log.push_back("open " + url.toString()); }
    void showFailure(const QString& message) override { log.push_back("failure " + message); }
    void hide(bool focusBack) override { log.push_back(focusBack ? "hide, focus back" : "hide"); }
    std::optional<QString> previousApplicationPath() const override { return std::nullopt; }
    std::optional<LauncherPasteTarget> pasteTarget() const override { return std::nullopt; }
    const std::map<QString, QString>& commandArguments() const override { return m_arguments; }

private:
    std::map<QString, QString> m_arguments;
};

TEST_F(AppLauncherX11Test, TheCoordinatorRunsAndQuitsAnApplication)
{
    testing::TemporaryHome home;
    const QString marker = home.path() + "/marker";
    home.writeFile("data/applications/fixture.desktop",
                   "[Desktop Entry]\nType=Application\nName=Fixture\nExec=\"" + QByteArray(KESTROVA_FIXTURE_APP) + "\" \""
                       + marker.toUtf8() + "\"\n");
    ApplicationScanInput input = ApplicationScanInput::fromEnvironment();
    input.dataHome = home.path() + "/data";
    input.dataDirs = {};
    const ApplicationScanResult scan = scanApplications(input);
    ASSERT_EQ(scan.entries.size(), 1u);
    const AppEntry& entry = scan.entries.front();

    QtScheduler scheduler;
    SystemClock clock;
    RunningAppsMonitor monitor(*m_windows, [&] { return std::make_shared<const std::vector<ApplicationIdentity>>(scan.identities); });
    monitor.followChanges(scheduler);
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    LauncherRankingStore ranking(QDir(home.paths().applicationSupport()).filePath("launcher-ranking.json"), clock);
    PaletteLog palette;
    LauncherCoordinator coordinator(ranking, launcher, palette);

    coordinator.activate(entry, QString("fix"), {});
    EXPECT_EQ(palette.log, std::vector<QString>{"hide"});
    EXPECT_TRUE(ranking.hasRecord("fixture"));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, std::chrono::seconds(60)));
    // The monitor notices on its own, without being asked.
    ASSERT_TRUE(testing::waitUntil([&] { return monitor.isRunning(entry); }, std::chrono::seconds(60)));

    coordinator.quitApplication(entry, false);
    EXPECT_EQ(palette.log, (std::vector<QString>{"hide", "hide, focus back"}));
    EXPECT_TRUE(testing::waitUntil([&] { return !monitor.isRunning(entry); }, std::chrono::seconds(60)));
    ranking.waitForWrites();
}

TEST_F(AppLauncherX11Test, LaunchErrorsAreReported)
{
    testing::TemporaryHome home;
    const QString missing = home.writeFile("a.desktop", "[Desktop Entry]\nType=Application\nName=A\nExec=no-such-program-here\n");
    const QString broken = home.writeFile("b.desktop", "[Desktop Entry]\nType=Application\nName=B\nExec=app \"open\n");
    const QString terminal = home.writeFile("c.desktop", "[Desktop Entry]\nType=Application\nName=C\nExec=true\nTerminal=true\n");
    RunningAppsMonitor monitor(*m_windows, {});
    QtScheduler scheduler;
    SystemClock clock;
    AppLauncher launcher(*m_windows, monitor, scheduler, clock);
    launcher.launchContext.terminal = {};
    EXPECT_EQ(launcher.launch(home.path() + "/none.desktop").error(), AppLaunchError::notFound);
    EXPECT_EQ(launcher.launch(missing).error(), AppLaunchError::programMissing);
    EXPECT_EQ(launcher.launch(broken).error(), AppLaunchError::invalidCommand);
    EXPECT_EQ(launcher.launch(terminal).error(), AppLaunchError::noTerminal);
    launcher.launchContext.terminal = {"my-term", "-e"};
    LaunchContext context = launcher.launchContext;
    EXPECT_EQ(launchCommandForFile(terminal, context)->arguments, (QStringList{"my-term", "-e", "true"}));
}

} // namespace
} // namespace kv
