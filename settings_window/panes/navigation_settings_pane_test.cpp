// The Navigation pane offscreen over in-memory settings: the switch dims the commands and the
// menu-search section without touching their settings, the menu-search command has its row in
// its own section, and the excluded applications are the list the menu search reads.

#include "settings/link/ui/application_appearance.h"
#include "settings/kit/ui/disabled_applications.h"
#include "settings_window/settings_window_fixture.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "testing/screenshots.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::dimmed;
using testing::sectionOf;

// Keeps the order of the table's rows, so the comparisons below check the order as well as the
// membership.
QStringList commandIDs(LauncherItemsTable* table)
{
    QStringList ids;
    for (LauncherItemRow* row : table->rows())
        ids << row->entry().id;
    return ids;
}

TEST(NavigationSettingsPane, TheSwitchGovernsCommandsAndMenuSearch)
{
    testing::SettingsWindowRig rig;
    // Set before the window opens, so that the last check can show the list survived both turns of
    // the switch.
    rig.settings.menuSearchDisabledApps.set({QStringLiteral("org.gnome.gedit")});
    rig.open();
    rig.nav().navigate(SettingsTab::navigation);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    auto* enable = form->findChild<SettingsSwitch*>(QStringLiteral("navigationEnabled"));
    auto* menuSection = form->findChild<SettingsFormSection*>(QStringLiteral("menuSearchSection"));
    auto* excluded = form->findChild<DisabledApplicationsList*>(QStringLiteral("menuSearchExcludedApplications"));
    // Stops the test here if one is missing, since all three are dereferenced below.
    ASSERT_TRUE(enable && menuSection && excluded);

    const QList<LauncherItemsTable*> tables = form->findChildren<LauncherItemsTable*>();
    ASSERT_EQ(tables.size(), 2);
    // The tables are told apart by the section they sit in, not by the order findChildren returns.
    // If tables[0] is in the menu section, `commands` is tables[1] and `menuCommand` is tables[0].
    LauncherItemsTable* commands = sectionOf(tables[0]) == menuSection ? tables[1] : tables[0];
    LauncherItemsTable* menuCommand = commands == tables[0] ? tables[1] : tables[0];
    // The pane leaves the menu-search command out of this section and gives it a row in its own,
    // so it must not appear here.
    EXPECT_EQ(commandIDs(commands), (QStringList{"command:switch-windows", "command:switch-windows-backwards"}));
    EXPECT_EQ(commandIDs(menuCommand), QStringList{"command:search-menu-items"});
    EXPECT_EQ(sectionOf(menuCommand), menuSection);

    // Off when never set: everything but the switch is inert and faded.
    EXPECT_FALSE(enable->isChecked());
    EXPECT_TRUE(dimmed(sectionOf(commands)));
    EXPECT_TRUE(dimmed(menuSection));
    EXPECT_TRUE(sectionOf(enable)->isEnabled());

    // Clicks the widget instead of setting the value, so the path from switch to setting to dimmed
    // sections is covered.
    enable->click();
    EXPECT_TRUE(rig.settings.navigationEnabled.value());
    EXPECT_TRUE(sectionOf(commands)->isEnabled());
    EXPECT_TRUE(menuSection->isEnabled());
    // No effect left means the fade was removed, which isEnabled alone would not show.
    EXPECT_EQ(menuSection->graphicsEffect(), nullptr);
    form->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/navigation-pane.png"));

    // Turning it off again leaves the excluded applications as they were.
    rig.settings.navigationEnabled.set(false);
    EXPECT_FALSE(enable->isChecked());
    EXPECT_TRUE(dimmed(menuSection));
    EXPECT_EQ(rig.settings.menuSearchDisabledApps.value(), QStringList{"org.gnome.gedit"});
}

TEST(NavigationSettingsPane, ScreenshotsLightAndDark)
{
    // Both palettes are derived from this one, so the dark pass does not build on the light one.
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        // Created after the palette is set, so the widgets are built under it, and anew for each
        // pass.
        testing::SettingsWindowRig rig;
        // Turned on so that the pictures show the sections unfaded.
        rig.settings.navigationEnabled.set(true);
        rig.settings.menuSearchDisabledApps.set({QStringLiteral("org.gnome.gedit")});
        SettingsWindow& window = rig.open();
        rig.nav().navigate(SettingsTab::navigation);
        rig.settle();
        // An expectation, not an assertion: a failed save must not leave the test before the
        // palette is restored.
        EXPECT_TRUE(window.grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/navigation-pane-")
                                       + (dark ? QStringLiteral("dark") : QStringLiteral("light")) + QStringLiteral(".png")));
    }
    // The palette belongs to the whole application and would otherwise carry over into later
    // tests.
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
