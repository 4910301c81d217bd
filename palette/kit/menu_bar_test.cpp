/*
 * Checks the meeting choice, the menu entries and the menu built from them. The choice is tested
 * as a table, where each row pairs a summary configuration with events, a fixed time and the
 * expected identifier. The menu tests rely on entry positions, so adding or moving an entry means
 * updating their indexes and counts.
 */
#include "palette/kit/menu_bar.h"
#include "palette/kit/ui/menu_bar_extra.h"

#include <QMenu>
#include <gmock/gmock.h>

namespace kv::kit {
namespace {

const QTimeZone utc = QTimeZone::utc();
// Times share one month and one zone, so a row differs from another only by day, hour and minute.
QDateTime at(int day, int hour, int minute) { return QDateTime(QDate(2026, 3, day), QTime(hour, minute), utc); }

MeetingEvent meeting(QString id, QDateTime start, int minutes, bool linked = true)
{
    // The flags left out of the initializer stay false, so a meeting made here passes the active
    // filter until it ends.
    MeetingEvent e{std::move(id), start, start.addSecs(minutes * 60)};
    if (linked)
        e.link = QUrl("https://meet.example/x");
    return e;
}

// Several rows sit right on a boundary, such as 30 minutes ahead with a lead of 30, or 10 minutes
// after the start with a limit of 10, to pin which side includes the equal case.
TEST(MenuBarSummary, SelectionTable)
{
    struct Case {
        const char* what;
        MenuBarSummary summary;
        std::vector<MeetingEvent> events;
        QDateTime now;
        QSet<QString> dismissed;
        std::optional<QString> expected;
    };
    MenuBarSummary plain;
    // The default calendar is the system's zone; fixing it to UTC keeps the "today" rows
    // independent of the machine. The variants below copy this one and so inherit it.
    plain.calendar = utc;
    MenuBarSummary lead30 = plain;
    lead30.leadMinutes = 30;
    MenuBarSummary atStart = plain;
    atStart.hideCurrentAtStart = true;
    MenuBarSummary after10 = plain;
    after10.hideAfterMinutes = 10;
    MenuBarSummary linked = plain;
    linked.linkedOnly = true;
    // The two meetings do not overlap, so a result of "b" shows that "a" was passed over.
    const auto a = meeting("a", at(10, 12, 0), 60);
    const auto b = meeting("b", at(10, 14, 0), 60);
    const Case cases[] = {
        {"45 minutes ahead, lead 30", lead30, {a}, at(10, 11, 15), {}, std::nullopt},
        {"30 minutes ahead, lead 30", lead30, {a}, at(10, 11, 30), {}, "a"},
        {"tomorrow 09:00 at 23:00", plain, {meeting("t", at(11, 9, 0), 30)}, at(10, 23, 0), {}, std::nullopt},
        {"tomorrow 09:00 after midnight", plain, {meeting("t", at(11, 9, 0), 30)}, at(11, 0, 0), {}, "t"},
        {"00:10 tomorrow at 23:40", plain, {meeting("t", at(11, 0, 10), 30)}, at(10, 23, 40), {}, "t"},
        {"hidden at start", atStart, {a, b}, at(10, 12, 0), {}, "b"},
        {"10 minutes after start", after10, {a, b}, at(10, 12, 10), {}, "b"},
        {"9 minutes after start", after10, {a, b}, at(10, 12, 9), {}, "a"},
        {"until its end", plain, {a, b}, at(10, 12, 59), {}, "a"},
        {"dismissed is skipped", plain, {a, b}, at(10, 11, 0), {"a"}, "b"},
        {"linked only", linked, {meeting("n", at(10, 11, 0), 30, false), b}, at(10, 10, 0), {}, "b"},
        {"all-day and declined never", plain,
         {MeetingEvent{"d", at(10, 11, 0), at(10, 12, 0), true}, MeetingEvent{"e", at(10, 11, 0), at(10, 12, 0), false, true}},
         at(10, 10, 0), {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto result = c.summary.nextEvent(c.events, c.now, c.dismissed);
        // Only identifiers are compared, with no value standing for no meeting; the row's
        // description is printed on failure to tell which case broke.
        EXPECT_EQ(result ? std::optional(result->id) : std::nullopt, c.expected) << c.what;
    }
}

TEST(MenuBarMenu, EntriesFollowTheClipboardSetting)
{
    const auto with = menuBarMenuEntries("Kestrova", true);
    // Eight entries include the two separators, at indexes 2 and 6.
    ASSERT_EQ(with.size(), 8u);
    EXPECT_EQ(with[0].title, "Open Kestrova");
    EXPECT_EQ(with[1].title, "Clipboard History");
    EXPECT_EQ(with[4].title, "Support Kestrova…");
    EXPECT_EQ(with[5].shortcut, "Ctrl+,");
    EXPECT_EQ(with[7].title, "Quit Kestrova");
    const auto without = menuBarMenuEntries("Kestrova", false);
    ASSERT_EQ(without.size(), 7u);
    // Without the clipboard entry the first separator moves up to index 1, and the update check
    // follows at 2.
    EXPECT_FALSE(without[1].command.has_value());
    EXPECT_EQ(without[2].command, MenuBarCommand::checkForUpdates);
}

TEST(MenuBarMenu, ActionsReachTheHandler)
{
    std::vector<MenuBarCommand> performed;
    // The handler captures the vector by reference, so the vector is declared first and outlives
    // the menu item.
    MenuBarExtra extra("Kestrova", [&](MenuBarCommand c) { performed.push_back(c); });
    const auto actions = extra.menu()->actions();
    ASSERT_EQ(actions.size(), 8);
    // Index 5 is the settings entry, because separators count as actions too.
    actions[5]->trigger();
    EXPECT_EQ(actions[5]->shortcut(), QKeySequence("Ctrl+,"));
    extra.setClipboardEnabled(false);
    // The actions are fetched again after the setting changes, and the last one is Quit whether or
    // not the clipboard entry is present.
    extra.menu()->actions().back()->trigger();
    EXPECT_EQ(performed, (std::vector{MenuBarCommand::settings, MenuBarCommand::quit}));
}

} // namespace
} // namespace kv::kit
