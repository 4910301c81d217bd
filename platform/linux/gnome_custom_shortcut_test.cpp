/*
 * Tests the shortcut code at three levels: the text conversions on fixed strings, the entry
 * written and read back through gsettings, and the guidance that reports on it. The last two
 * change settings, so they work on a private bus and skip where the schema or the bus is missing.
 * They set environment variables for the whole process, and these must be in place before the
 * first gsettings child starts.
 */
#include "platform/linux/gnome_custom_shortcut.h"

#include "platform/desktop_shortcut_guidance.h"
#include "testing/event_loop.h"

#include "testing/private_bus.h"
#include "testing/temp_home.h"

#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(GnomeCustomShortcut, ListsAndChordsReadAndWriteInGnomesSyntax)
{
    EXPECT_EQ(parseGnomeKeybindingList(QStringLiteral("@as []")), QStringList());
    EXPECT_EQ(parseGnomeKeybindingList(QStringLiteral("['/org/a/custom0/', '/org/a/custom1/']")),
              (QStringList{QStringLiteral("/org/a/custom0/"), QStringLiteral("/org/a/custom1/")}));
    // Text that is no list has to give nothing, which callers can tell from the empty list above.
    EXPECT_FALSE(parseGnomeKeybindingList(QStringLiteral("No such schema")).has_value());
    EXPECT_EQ(gnomeKeybindingListText({}), QStringLiteral("@as []"));
    EXPECT_EQ(gnomeKeybindingListText({QStringLiteral("/a/"), QStringLiteral("/b/")}), QStringLiteral("['/a/', '/b/']"));

    // The rows cover case-blind modifiers, a lower-cased letter, F5 keeping its capital and
    // modifiers staying in the order typed. "Hyper" matches no modifier, and an empty chord has no
    // parts, so both give nothing.
    const struct {
        const char* chord;
        std::optional<QString> accelerator;
    } chords[] = {
        {"Ctrl+Space", QStringLiteral("<Control>space")},
        {"ctrl+space", QStringLiteral("<Control>space")},
        {"Ctrl+Alt+K", QStringLiteral("<Control><Alt>k")},
        {"Super+Shift+F5", QStringLiteral("<Super><Shift>F5")},
        {"Hyper+K", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : chords)
        EXPECT_EQ(gnomeAcceleratorFor(QString::fromLatin1(c.chord)), c.accelerator) << c.chord;
}

// Through the desktop's real settings store (dconf on a bus of the test's own): the entry is
// added beside what the user already had, and a second add changes it in place.
TEST(GnomeCustomShortcut, AddsItsEntryBesideTheUsersAndChangesItInPlace)
{
    // Declared before the bus, so it is destroyed after it.
    testing::TemporaryHome home;
    // gnomeCustomShortcutsAvailable() looks in this folder ahead of those from XDG_DATA_DIRS, so
    // it must be set before the check.
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    if (!gnomeCustomShortcutsAvailable())
        GTEST_SKIP() << "GNOME's keyboard shortcut settings are not installed";
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no D-Bus session";
    // dconf writes over the session bus, so the gsettings child below must inherit this address to
    // reach the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    {
        // Plays the user's part: one entry is in the list before the program adds its own.
        QProcess own;
        own.start(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"),
                                                QStringLiteral("custom-keybindings"), QStringLiteral("['/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/']")});
        // waitForFinished() is false for a child that never started, so the exit code counts only
        // after a real run.
        ASSERT_TRUE(own.waitForFinished(30000) && own.exitCode() == 0) << own.readAllStandardError().toStdString();
    }
    const GnomeCustomShortcut first{QStringLiteral("Kestrova"), QStringLiteral("kestrova toggle"), QStringLiteral("<Control>space")};
    ASSERT_TRUE(setGnomeCustomShortcut(first).has_value());
    EXPECT_EQ(readGnomeCustomShortcut(), first);
    // The quotes and the space take the command through escaping both ways: it is sent as
    // '\'/opt/my apps/kestrova\' toggle', printed in double quotes, and must come back unchanged.
    const GnomeCustomShortcut second{QStringLiteral("Kestrova"), QStringLiteral("'/opt/my apps/kestrova' toggle"), QStringLiteral("<Control><Alt>space")};
    ASSERT_TRUE(setGnomeCustomShortcut(second).has_value());
    EXPECT_EQ(readGnomeCustomShortcut(), second);

    QProcess list;
    list.start(QStringLiteral("gsettings"), {QStringLiteral("get"), QStringLiteral("org.gnome.settings-daemon.plugins.media-keys"), QStringLiteral("custom-keybindings")});
    ASSERT_TRUE(list.waitForFinished(30000));
    // Exactly two paths after two writes: custom0 still first, and the program's own once. A list
    // written anew would lack custom0, and a blind append would show three.
    EXPECT_EQ(parseGnomeKeybindingList(QString::fromUtf8(list.readAllStandardOutput())),
              (QStringList{QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/"), gnomeCustomShortcutPath()}));
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

// The settings window's guidance under GNOME with no shortcuts portal: to add the command in
// GNOME's own shortcuts while none runs it, and once the first-run window has added it, where
// it is (the pane asks for no second one).
TEST(GnomeCustomShortcut, TheGuidanceSaysWhereTheShortcutIsOnceGnomeHasIt)
{
    testing::TemporaryHome home;
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
    if (!gnomeCustomShortcutsAvailable())
        GTEST_SKIP() << "GNOME's keyboard shortcut settings are not installed";
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no D-Bus session";
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // Kept so that the name set for this test can be replaced at its end.
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    qputenv("XDG_CURRENT_DESKTOP", "GNOME");
    // Gathers every answer rather than the last alone, since one probe calls back more than once.
    // It returns what has come by the time limit, complete or not.
    const auto probe = [] {
        QObject context;
        std::vector<std::optional<DesktopShortcutGuidance>> answers;
        probeDesktopShortcutGuidance(&context, QStringLiteral("kestrova"), [&](std::optional<DesktopShortcutGuidance> g) { answers.push_back(g); });
        // The first answer comes once the portal is found missing, the second once GNOME's own
        // shortcuts are read.
        testing::waitUntil([&] { return answers.size() >= 2; }, std::chrono::seconds(60));
        return answers;
    };
    const auto before = probe();
    // The probe ignores whether its wait ran out, so the count is what shows that both answers
    // came. back() is then the one given after GNOME's shortcuts were read.
    ASSERT_EQ(before.size(), 2u);
    ASSERT_TRUE(before.back());
    // No binding yet: nothing in this fresh store runs the command.
    EXPECT_TRUE(before.back()->boundBinding.isEmpty());
    EXPECT_TRUE(before.back()->reason().contains(QStringLiteral("add a shortcut with the command below"))) << before.back()->reason().toStdString();

    // Adds the shortcut from the guidance itself, so the second probe has to find what the first
    // one proposed.
    ASSERT_TRUE(addDesktopShortcut(*before.back()).has_value());
    const auto after = probe();
    ASSERT_EQ(after.size(), 2u);
    ASSERT_TRUE(after.back());
    // The binding is reported in GNOME's accelerator form, not as "Ctrl+Space".
    EXPECT_EQ(after.back()->boundBinding, QStringLiteral("<Control>space"));
    EXPECT_TRUE(after.back()->reason().contains(QStringLiteral("Custom Shortcuts, where you can change it"))) << after.back()->reason().toStdString();
    // This phrase begins the instruction checked before the entry was added, so it must be gone
    // now.
    EXPECT_FALSE(after.back()->reason().contains(QStringLiteral("add a shortcut")));
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    qunsetenv("GSETTINGS_SCHEMA_DIR");
}

} // namespace
} // namespace kv
