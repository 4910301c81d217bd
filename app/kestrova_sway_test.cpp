// The program in a Wayland session, against a headless sway with foot terminals and a private
// session bus, seen from outside: "Left Half" moves the focused window through sway's IPC (read
// back with swaymsg), and the launcher's shortcut bound through a shortcuts portal of the test's
// own toggles the palette when the portal says it was pressed.
#include "app/deep_link.h"
#include "app/deep_link_input.h"
#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/event_loop.h"
#include "testing/fake_shortcuts_portal.h"
#include "testing/private_bus.h"
#include "testing/sway_session.h"
#include "testing/temp_home.h"

#include <QJsonArray>
#include <QProcess>

#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// The con ids of the process's windows in swaymsg's tree.
std::vector<qint64> windowsOfProcess(const QJsonObject& node, qint64 pid)
{
    std::vector<qint64> found;
    if (node.value(QStringLiteral("pid")).toInteger() == pid)
        found.push_back(node.value(QStringLiteral("id")).toInteger());
    for (const char* list : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(list)).toArray()) {
            const auto more = windowsOfProcess(child.toObject(), pid);
            found.insert(found.end(), more.begin(), more.end());
        }
    return found;
}

class KestrovaSwayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_session = new testing::SwaySession; }
    static void TearDownTestSuite()
    {
        delete s_session;
        s_session = nullptr;
    }

    void SetUp() override
    {
        if (!s_session->isRunning())
            GTEST_SKIP() << s_session->error().toStdString();
        if (bus.address().isEmpty())
            GTEST_SKIP() << "no D-Bus session";
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        // The launcher shortcut: Ctrl+Alt+K (stored with the Command and Option bits).
        defaults.setValue(HotKeyAction::togglePalette().identifier(),
                          DefaultsValue::string(QString::fromUtf8(
                              HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("windowManagementEnabled"), DefaultsValue::boolean(true));
        // The link the test opens was allowed for good earlier.
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({DeepLink::linkKey(QStringLiteral("window-command:left-half"), DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    }

    void TearDown() override
    {
        if (kestrova.state() != QProcess::NotRunning) {
            kestrova.terminate();
            if (!kestrova.waitForFinished(10000))
                kestrova.kill();
            kestrova.waitForFinished(5000);
        }
    }

    QProcessEnvironment childEnvironment() const
    {
        QProcessEnvironment environment = s_session->environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        return environment;
    }

    void startKestrova()
    {
        kestrova.setProcessEnvironment(childEnvironment());
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY), {});
        ASSERT_TRUE(kestrova.waitForStarted(10000));
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                output += kestrova.readAll();
                return output.contains("ready");
            },
            30s))
            << output.toStdString();
    }

    bool openLink(const QString& link)
    {
        QProcess second;
        second.setProcessEnvironment(childEnvironment());
        second.start(QStringLiteral(KESTROVA_BINARY), {link});
        return testing::waitUntil([&] { return second.state() == QProcess::NotRunning; }, 30s) && second.exitCode() == 0;
    }

    std::vector<qint64> kestrovaWindows() const
    {
        const auto tree = s_session->swaymsgTree();
        return tree ? windowsOfProcess(*tree, kestrova.processId()) : std::vector<qint64>{};
    }

    static testing::SwaySession* s_session;
    testing::TemporaryHome home;
    testing::PrivateBus bus;
    QProcess kestrova;
    QByteArray output;
};
testing::SwaySession* KestrovaSwayTest::s_session = nullptr;

TEST_F(KestrovaSwayTest, LeftHalfMovesTheFocusedWindowThroughSwaysIpc)
{
    s_session->startTerminal(QStringLiteral("fixture.layout"), QStringLiteral("layout-fixture"));
    ASSERT_TRUE(testing::waitUntil([] { return s_session->window(QStringLiteral("fixture.layout")).has_value(); }, 30s));
    startKestrova();
    const qint64 target = s_session->window(QStringLiteral("fixture.layout"))->id;
    ASSERT_TRUE(s_session->swaymsg(QStringLiteral("[con_id=%1] focus").arg(target)));

    ASSERT_TRUE(openLink(QStringLiteral("kestrova://window-command/left-half"))) << output.toStdString();
    // The output is 1280×720 with no bar: its left half.
    EXPECT_TRUE(testing::waitUntil(
        [] {
            const auto w = s_session->window(QStringLiteral("fixture.layout"));
            return w && w->floating && w->frame == QRect(0, 0, 640, 720);
        },
        30s))
        << [] {
               const auto w = s_session->window(QStringLiteral("fixture.layout")).value_or(testing::SwaySession::Window{});
               return QStringLiteral("%1,%2 %3×%4 floating %5").arg(w.frame.x()).arg(w.frame.y()).arg(w.frame.width()).arg(w.frame.height()).arg(w.floating).toStdString();
           }()
        << " " << output.toStdString();
}

TEST_F(KestrovaSwayTest, ThePortalsPressOfTheLauncherShortcutTogglesThePalette)
{
    testing::FakeShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.isServing());
    startKestrova();
    const QString id = QStringLiteral("kestrova-40-%1").arg(modflags::kCarbonCommand | modflags::kCarbonOption);
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            const auto bound = portal.boundShortcuts();
            return std::ranges::any_of(bound, [&](const auto& s) { return s.id == id && s.preferredTrigger == QStringLiteral("CTRL+ALT+k"); });
        },
        30s))
        << output.toStdString();
    const auto before = kestrovaWindows();

    portal.press(id);
    portal.release(id);
    ASSERT_TRUE(testing::waitUntil([&] { return kestrovaWindows().size() > before.size(); }, 30s)) << output.toStdString();

    portal.press(id);
    portal.release(id);
    EXPECT_TRUE(testing::waitUntil([&] { return kestrovaWindows().size() == before.size(); }, 30s)) << output.toStdString();
}

} // namespace
} // namespace kv
