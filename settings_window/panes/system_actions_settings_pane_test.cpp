// The System Actions pane offscreen: every action this desktop has as a row with its alias,
// shortcut and launcher checkbox, the kind's switch dimming the list, the search; screenshots
// light and dark in the build folder ("screenshots/settings-window").
#include "hotkeys/ui/shortcut_recorder.h"
#include "launcher/app_index.h"
#include "launcher/apps/ui/launcher_items_section.h"
#include "settings/link/ui/application_appearance.h"
#include "settings_window/settings_window_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

using T = SettingsTab;
using testing::SettingsWindowRig;

std::vector<LauncherItemRow*> actionRows(SettingsForm* form)
{
    std::vector<LauncherItemRow*> rows;
    for (LauncherItemRow* row : form->findChildren<LauncherItemRow*>())
        if (row->entry().id.startsWith(QStringLiteral("system-action:")) && row->isVisibleTo(form))
            rows.push_back(row);
    return rows;
}

TEST(SystemActionsSettingsPane, ListsTheActionsAndTheSwitchDimsThem)
{
    SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(T::systemActions);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(actionRows(form).size(), 31u); // all but Stage Manager
    LauncherItemRow* lock = nullptr;
    for (LauncherItemRow* row : actionRows(form))
        if (row->entry().name == u"Lock Screen")
            lock = row;
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(lock->recorder(), nullptr);
    EXPECT_EQ(lock->recorder()->action(), HotKeyAction::systemAction(QStringLiteral("lock-screen")));

    // The kind's switch is read by its row's title.
    auto* enable = form->findChild<SettingsSwitch*>();
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->accessibleName(), QStringLiteral("Enable System Actions"));

    auto* section = form->findChild<LauncherItemsSection*>();
    ASSERT_NE(section, nullptr);
    section->filterField()->setText(QStringLiteral("volume"));
    rig.settle();
    EXPECT_EQ(section->table()->rows().size(), 8u); // up, down, "Set Volume…" and the five levels

    rig.visibility.setKindHidden(AppEntry::Kind::systemAction, true);
    rig.settle();
    EXPECT_TRUE(section->isKindOff());
    EXPECT_LT(section->contentOpacity(), 1.0);
}

// The System Settings tab lists the desktop's settings panes the launcher found, and only those.
TEST(SystemActionsSettingsPane, TheSystemSettingsTabListsTheDesktopsPanes)
{
    SettingsWindowRig rig;
    AppEntry display;
    display.id = QStringLiteral("/usr/share/applications/display.desktop");
    display.name = QStringLiteral("Displays");
    display.kind = AppEntry::Kind::systemSettings;
    AppEntry editor = display;
    editor.id = QStringLiteral("/usr/share/applications/editor.desktop");
    editor.name = QStringLiteral("Text Editor");
    editor.kind = AppEntry::Kind::application;
    rig.index.setEntries(AppIndex::List::discovered, {display, editor});
    rig.open();
    rig.nav().navigate(T::systemSettings);
    rig.settle();
    QStringList names;
    for (LauncherItemRow* row : rig.form()->findChildren<LauncherItemRow*>())
        if (row->isVisibleTo(rig.form()))
            names << row->entry().name;
    EXPECT_EQ(names, QStringList{"Displays"});
    auto* section = rig.form()->findChild<LauncherItemsSection*>();
    ASSERT_NE(section, nullptr);
    rig.visibility.setKindHidden(AppEntry::Kind::systemSettings, true);
    rig.settle();
    EXPECT_TRUE(section->isKindOff());
}

TEST(SystemActionsSettingsPane, ScreenshotsLightAndDark)
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString folder = (binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary)) + "/screenshots/settings-window";
    QDir().mkpath(folder);
    const QPalette start = QApplication::palette();
    for (const bool dark : {false, true}) {
        SettingsWindowRig rig;
        QApplication::setPalette(ApplicationAppearance::paletteFor(dark, start));
        SettingsWindow& window = rig.open();
        rig.nav().navigate(T::systemActions);
        rig.settle();
        EXPECT_TRUE(window.grab().save(folder + (dark ? "/system-actions-dark.png" : "/system-actions-light.png")));
    }
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
