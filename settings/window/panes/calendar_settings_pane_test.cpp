// The Calendar pane offscreen over in-memory settings: the feature switch and its subtitle that
// follows the days to show, the pickers and switches that write their settings, and where the
// calendar files go; screenshots in the build folder ("screenshots/settings-window").

#include "settings/window/settings_window_fixture.h"
#include "testing/screenshots.h"

#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(CalendarSettingsPane, TheSwitchPickersAndFolderRow)
{
    testing::SettingsWindowRig rig;
    rig.open();
    rig.nav().navigate(SettingsTab::calendar);
    rig.settle();
    SettingsForm* form = rig.form();
    ASSERT_TRUE(form);
    auto* enabled = form->findChild<SettingsSwitch*>(QStringLiteral("calendarEnabled"));
    ASSERT_TRUE(enabled);
    EXPECT_FALSE(enabled->isChecked());
    enabled->click();
    EXPECT_TRUE(rig.settings.calendarEnabled.value());

    auto* span = form->findChild<QComboBox*>(QStringLiteral("calendarSpan"));
    ASSERT_TRUE(span);
    EXPECT_EQ(span->currentText(), QStringLiteral("Today and Tomorrow"));
    span->setCurrentIndex(2);
    Q_EMIT span->activated(2);
    EXPECT_EQ(rig.settings.calendarSpan.value(), MeetingSpan::nextSevenDays);
    bool subtitleFollows = false;
    for (QLabel* label : form->findChildren<QLabel*>())
        subtitleFollows |= label->text() == QStringLiteral("Reads the next 7 days' events for join links. Nothing leaves this computer.");
    EXPECT_TRUE(subtitleFollows);

    auto* limit = form->findChild<QComboBox*>(QStringLiteral("calendarLauncherLimit"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->itemText(0), QStringLiteral("1 next"));
    EXPECT_EQ(limit->itemText(3), QStringLiteral("All"));
    auto* window = form->findChild<QComboBox*>(QStringLiteral("joinWindowMinutes"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->currentText(), QStringLiteral("5 minutes"));
    bool folderShown = false;
    for (QLabel* label : form->findChildren<QLabel*>())
        folderShown |= label->text().contains(QStringLiteral("com.lornquist.kestrova/calendars"));
    EXPECT_TRUE(folderShown);

    form->window()->grab().save(testing::screenshotFolder(QStringLiteral("settings-window")) + QStringLiteral("/calendar-pane.png"));
}

} // namespace
} // namespace kv
