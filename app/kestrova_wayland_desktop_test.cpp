// Kestrova as a user meets it in a Wayland session, on a private headless sway (wlroots: clipboard
// control, virtual keyboard) and weston (neither), with a private D-Bus session and no X server:
// `kestrova toggle` maps the palette, typing finds a fixture application and Return starts it;
// another program's copy lands in the clipboard history; under weston the program runs on with
// what the compositor keeps from it.

#include "app/kernel/deep_link.h"
#include "core/deep_link_input.h"
#include "core/sqlite.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/desktop_session.h"
#include "platform/linux/wayland_session.h"
#include "platform/scheduler.h"
#include "testing/atspi_list_items.h"
#include "testing/clipboard_history_file.h"
#include "testing/event_loop.h"
#include "testing/kestrova_child.h"
#include "testing/private_bus.h"
#include "testing/temp_home.h"
#include "testing/wayland_compositor.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <functional>
#include <iostream>

#include <atspi/atspi.h>
#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;
using testing::WaylandCompositor;

// The node of sway's tree that shows a window of `pid`, or an empty object.
QJsonObject swayWindowOf(const WaylandCompositor& sway, qint64 pid)
{
    const QJsonDocument tree = QJsonDocument::fromJson(sway.swayMessage(QStringLiteral("get_tree")));
    return testing::visibleSwayWindowOf(tree.object(), pid).value_or(QJsonObject());
}

// Whether each of `fragments` is part of some text on the accessibility bus.
bool accessibleTextShown(const QStringList& fragments)
{
    const QStringList texts = testing::accessibleTexts();
    return std::ranges::all_of(fragments, [&](const QString& fragment) {
        return std::ranges::any_of(texts, [&](const QString& text) { return text.contains(fragment); });
    });
}

class KestrovaWaylandTest : public ::testing::Test {
protected:
    void startCompositor(WaylandCompositor::Kind kind)
    {
        m_kind = kind;
        m_compositor = std::make_unique<WaylandCompositor>(WaylandCompositor::Options{.kind = kind});
        if (!m_compositor->isRunning())
            GTEST_SKIP() << m_compositor->error().toStdString();
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "no D-Bus session";
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "XAUTHORITY", "XDG_CURRENT_DESKTOP"})
            environment.remove(QString::fromLatin1(name));
        if (m_kind == WaylandCompositor::Kind::sway)
            environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socket());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        // Started as the session's autostart would: the palette waits to be asked for.
        environment.insert(QStringLiteral("DESKTOP_AUTOSTART_ID"), QStringLiteral("test"));
        if (m_accessible)
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return environment;
    }

    // The session's accessibility bus with a screen reader's wish on, as a desktop with
    // assistive technology runs it; false when at-spi2-core is missing.
    bool startAccessibilityBus()
    {
        m_accessible = testing::enableAccessibilityBus(m_bus.address());
        return m_accessible;
    }

    struct PaneText {
        const char* pane;
        QStringList said;
    };
    // Opens each settings pane through its link and waits for it to show its text, read over
    // the accessibility bus of the session.
    void expectPanesSay(std::initializer_list<PaneText> panes)
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        ASSERT_GE(testing::startAtspi(), 0);
        for (const PaneText& pane : panes) {
            ASSERT_TRUE(m_kestrova->handOver({QStringLiteral("kestrova://settings/") + QString::fromLatin1(pane.pane)})) << pane.pane;
            EXPECT_TRUE(testing::waitUntil([&] { return accessibleTextShown(pane.said); }, 20s))
                << "the " << pane.pane << " pane did not say: " << pane.said.join(u'|').toStdString() << "\n" << output();
        }
    }

    void startKestrova()
    {
        m_kestrova = std::make_unique<testing::KestrovaChild>(QStringLiteral(KESTROVA_BINARY), environment());
        ASSERT_TRUE(m_kestrova->start()) << m_kestrova->outputText();
    }
    bool toggle() { return m_kestrova->toggle(); }
    std::string output() { return m_kestrova->outputText(); }

    void TearDown() override { m_kestrova.reset(); }

    testing::TemporaryHome home;
    testing::PrivateBus m_bus;
    std::unique_ptr<WaylandCompositor> m_compositor;
    std::unique_ptr<testing::KestrovaChild> m_kestrova;
    WaylandCompositor::Kind m_kind = WaylandCompositor::Kind::sway;
    bool m_accessible = false;
};

TEST_F(KestrovaWaylandTest, ToggleMapsThePaletteCentredTypingFindsTheApplicationReturnStartsIt)
{
    startCompositor(WaylandCompositor::Kind::sway);
    const QString marker = home.path() + QStringLiteral("/quokka-started");
    home.writeFile(QStringLiteral(".local/share/applications/org.example.Quokka.desktop"),
                   "[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/usr/bin/touch " + marker.toUtf8() + "\n");
    startKestrova();
    EXPECT_TRUE(swayWindowOf(*m_compositor, m_kestrova->processId()).isEmpty()); // started in the background

    ASSERT_TRUE(toggle());
    QJsonObject palette;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            palette = swayWindowOf(*m_compositor, m_kestrova->processId());
            return palette.value(QStringLiteral("focused")).toBool();
        },
        30s))
        << "the palette was not mapped with the keyboard\n" << output();
    // A floating window in the middle of the output, not a tile.
    EXPECT_EQ(palette.value(QStringLiteral("type")).toString(), QStringLiteral("floating_con"));
    const QJsonObject rect = palette.value(QStringLiteral("rect")).toObject();
    const int centreX = rect.value(QStringLiteral("x")).toInt() + rect.value(QStringLiteral("width")).toInt() / 2;
    EXPECT_NEAR(centreX, 640, 4) << QJsonDocument(rect).toJson().toStdString();

    auto session = WaylandSession::open(m_compositor->socket());
    ASSERT_TRUE(session.has_value());
    std::unique_ptr<WaylandKeySynthesizer> keys = WaylandKeySynthesizer::create(**session);
    ASSERT_TRUE(keys);
    ASSERT_TRUE(keys->typeText(QStringLiteral("quok")));
    // The panel grows below its search field once rows follow the query.
    const int searchHeight = rect.value(QStringLiteral("height")).toInt();
    EXPECT_TRUE(testing::waitUntil(
        [&] {
            const QJsonObject shown = swayWindowOf(*m_compositor, m_kestrova->processId());
            return shown.value(QStringLiteral("rect")).toObject().value(QStringLiteral("height")).toInt() > searchHeight;
        },
        30s))
        << "no rows appeared for the query";
    ASSERT_TRUE(keys->typeText(QStringLiteral("\n")));
    EXPECT_TRUE(testing::waitUntil([&] { return QFile::exists(marker); }, 30s)) << "Return did not start the application";
    EXPECT_TRUE(testing::waitUntil([&] { return swayWindowOf(*m_compositor, m_kestrova->processId()).isEmpty(); }, 30s))
        << "the palette stayed";
}

// Read through the accessibility bus: the panes of the settings window under sway.
TEST_F(KestrovaWaylandTest, UnderSwayAnotherProgramsCopyLandsInTheHistoryAndThePanesSayWhatSwayLacks)
{
    startCompositor(WaylandCompositor::Kind::sway);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const bool accessible = startAccessibilityBus();
    startKestrova();
    ASSERT_TRUE(m_compositor->run(QStringLiteral("wl-copy"), {QStringLiteral("zebra crossing 42")}).has_value());
    const auto recorded = [&] { return testing::clipboardEntriesWithText(home.paths().applicationSupport(), QStringLiteral("zebra crossing 42")) == 1; };
    EXPECT_TRUE(testing::waitUntil(recorded, 30s)) << output();
    if (!accessible)
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) to read the settings panes through";

    // No portal offers shortcuts on this bus: the General pane gives sway's own line to copy.
    expectPanesSay({
        {"general", {QStringLiteral("can't register a global shortcut itself"), QStringLiteral("~/.config/sway/config")}},
        {"general", {QStringLiteral("bindsym Ctrl+space exec "), QStringLiteral("kestrova toggle")}},
        {"snippets", {QStringLiteral("Keyword expansion needs an X11 session"), QStringLiteral("log in to an X11 session instead"),
                      QStringLiteral("Launcher search still works")}},
    });
}

TEST_F(KestrovaWaylandTest, UnderWestonRefusedFeaturesSayWhyThePaletteStillOpensAndNothingCrashes)
{
    startCompositor(WaylandCompositor::Kind::weston);
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        for (const char* feature : {"navigationEnabled", "windowManagementEnabled", "snippetsEnabled", "clipboardEnabled"})
            defaults.setValue(QString::fromLatin1(feature), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("allowedDeepLinks"),
                          DefaultsValue::stringArray({DeepLink::linkKey(QStringLiteral("window-command:left-half"), DeepLinkInput())}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const bool accessible = startAccessibilityBus();
    startKestrova();
    // Snippets on: keywords cannot expand, and the start says so.
    EXPECT_TRUE(testing::waitUntil([&] { return QString::fromUtf8(m_kestrova->output()).contains(waylandKeywordsUnavailableReason()); }, 30s))
        << output();
    // What weston keeps from programs is refused with the sentence that says so, each time.
    const struct {
        const char* link;
        QString said;
    } refusals[] = {
        {"kestrova://window-command/left-half", QStringLiteral("doesn't let apps list, move or focus other apps' windows")},
        {"kestrova://command/switch-windows", QStringLiteral("doesn't let apps list, move or focus other apps' windows")},
        {"kestrova://command/search-menu-items", QStringLiteral("This Wayland compositor doesn't tell apps which app is in front")},
    };
    for (const auto& refusal : refusals)
        EXPECT_TRUE(m_kestrova->handOverAndHear({QString::fromLatin1(refusal.link)}, refusal.said))
            << refusal.link << " did not say: " << refusal.said.toStdString() << "\n" << output();
    // The panes say what the session keeps from them: the clipboard history others' copies,
    // snippets the typed keys.
    if (accessible)
        expectPanesSay({
            {"clipboard", {QStringLiteral("Only Kestrova's own copies are recorded"), waylandClipboardUnavailableReason()}},
            {"snippets", {QStringLiteral("Keyword expansion needs an X11 session"), QStringLiteral("log in to an X11 session instead"),
                      QStringLiteral("Launcher search still works")}},
        });
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(toggle());
        testing::spinFor(1s);
        ASSERT_EQ(m_kestrova->process().state(), QProcess::Running) << output();
    }
    m_kestrova->process().terminate();
    ASSERT_TRUE(testing::waitUntil([&] { return m_kestrova->process().state() == QProcess::NotRunning; }, 30s));
    EXPECT_EQ(m_kestrova->process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_kestrova->process().exitCode(), 0) << output();
    if (!accessible)
        GTEST_SKIP() << "no accessibility bus (at-spi2-core) to read the settings panes through";
}

} // namespace
} // namespace kv
