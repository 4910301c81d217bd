// The Window Management pane offscreen over in-memory stores: the feature switch dimming what
// depends on it, the options bound to the settings the window commands read, the command rows
// with their alias, shortcut and launcher checkbox; screenshots light and dark in the build
// folder ("screenshots/settings-window").
#include "settings/window/panes/window_management_settings_pane.h"

#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "settings/link/ui/application_appearance.h"
#include "settings/window/settings_window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace kv {
namespace {

using T = SettingsTab;
using testing::SettingsWindowRig;

struct WindowPaneRig : SettingsWindowRig {
    SettingsForm* openPane()
    {
        open();
        nav().navigate(T::windowManagement);
        settle();
        return form();
    }
    template <typename W>
    W* find(const QString& name)
    {
        return form()->findChild<W*>(name);
    }
    // The row of a command, found by its name in the command sections.
    LauncherItemRow* commandRow(const QString& name)
    {
        for (LauncherItemRow* row : form()->findChildren<LauncherItemRow*>())
            if (row->entry().name == name && row->entry().id.startsWith(QStringLiteral("window-command:")))
                return row;
        return nullptr;
    }
};

TEST(WindowManagementSettingsPane, SwitchDimsTheOptionsWhichWriteTheSettingsTheCommandsRead)
{
    WindowPaneRig rig;
    SettingsForm* form = rig.openPane();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->tab(), T::windowManagement);
    auto* cycle = rig.find<QComboBox>(QStringLiteral("windowCycle"));
    auto* gap = rig.find<QSpinBox>(QStringLiteral("windowGap"));
    ASSERT_TRUE(cycle && gap);
    LauncherItemRow* leftHalf = rig.commandRow(QStringLiteral("Left Half"));
    ASSERT_NE(leftHalf, nullptr);
    QWidget* const dependent[]{testing::sectionOf(cycle), testing::sectionOf(leftHalf)};
    for (QWidget* section : dependent)
        EXPECT_TRUE(testing::dimmed(section));
    EXPECT_EQ(gap->text(), QStringLiteral("0 pt")); // a fresh installation

    auto* enable = form->findChild<SettingsSwitch*>();
    ASSERT_NE(enable, nullptr);
    enable->click();
    rig.settle();
    EXPECT_TRUE(rig.settings.windowManagementEnabled.value());
    for (QWidget* section : dependent)
        EXPECT_FALSE(testing::dimmed(section));

    // The gap moves in steps of 2 within 0…64; a value set elsewhere shows.
    gap->stepUp();
    EXPECT_EQ(rig.settings.windowGap.value(), 2);
    gap->setValue(90);
    EXPECT_EQ(rig.settings.windowGap.value(), 64);
    gap->setValue(-4);
    EXPECT_EQ(rig.settings.windowGap.value(), 0);
    rig.settings.windowGap.set(12);
    EXPECT_EQ(gap->value(), 12);

    // The note under "Cycling" follows the choice.
    QLabel* note = nullptr;
    for (SettingsRow* row : form->findChildren<SettingsRow*>())
        if (row->trailing() == cycle)
            note = row->subtitleLabel();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), QStringLiteral("Repeating a half keeps the same frame."));
    cycle->setCurrentIndex(1);
    Q_EMIT cycle->activated(1);
    rig.settle();
    EXPECT_EQ(rig.settings.windowCycle.value(), WindowCycle::sizes);
    EXPECT_EQ(note->text(), windowCycleNote(WindowCycle::sizes));
    EXPECT_EQ(cycle->count(), 3);
}

TEST(WindowManagementSettingsPane, CommandRowsCarryAliasShortcutAndLauncherCheckbox)
{
    WindowPaneRig rig;
    rig.settings.windowManagementEnabled.set(true);
    rig.openPane();
    // Eight groups, all 39 commands.
    int rows = 0;
    for (LauncherItemRow* row : rig.form()->findChildren<LauncherItemRow*>())
        rows += row->entry().id.startsWith(QStringLiteral("window-command:"));
    EXPECT_EQ(rows, 39);
    LauncherItemRow* row = rig.commandRow(QStringLiteral("Left Half"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->recorder(), nullptr);
    EXPECT_EQ(row->recorder()->action(), HotKeyAction::windowCommand(QStringLiteral("left-half")));
    EXPECT_TRUE(row->aliasField()->isEnabled());

    // Unticked: hidden from the launcher, its alias field dimmed, its shortcut still usable.
    row->shownBox()->click();
    rig.settle();
    row = rig.commandRow(QStringLiteral("Left Half"));
    EXPECT_TRUE(rig.visibility.hiddenItemKeys().contains(QStringLiteral("window-command:left-half")));
    EXPECT_TRUE(testing::dimmed(row->aliasField()));
    EXPECT_TRUE(row->recorder()->isEnabled());

    // With the feature's launcher switch off every alias field is dimmed.
    rig.settings.windowManagementShowInLauncher.set(false);
    rig.settle();
    LauncherItemRow* right = rig.commandRow(QStringLiteral("Right Half"));
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(testing::dimmed(right->aliasField()));
    EXPECT_TRUE(right->recorder()->isEnabled());
}

TEST(WindowManagementSettingsPane, ScreenshotsLightAndDark)
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        WindowPaneRig rig;
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        rig.settings.windowManagementEnabled.set(true);
        SettingsWindow& window = rig.open();
        rig.nav().navigate(T::windowManagement);
        rig.settle();
        const QString suffix = dark ? "-dark.png" : "-light.png";
        EXPECT_TRUE(window.grab().save(folder + "/window-management" + suffix));
        rig.form()->verticalScrollBar()->setValue(rig.form()->verticalScrollBar()->maximum() / 2);
        rig.settle();
        EXPECT_TRUE(window.grab().save(folder + "/window-management-commands" + suffix));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
