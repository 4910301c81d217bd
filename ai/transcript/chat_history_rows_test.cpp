#include "ai/transcript/chat_history_rows.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Wednesday 2026-12-16, weeks starting Monday unless a case says otherwise.
const QDate kToday(2026, 12, 16);

ChatConversation updated(const QDate& day, int hour = 12)
{
    ChatConversation c;
    c.id = QUuid::createUuid();
    c.title = QStringLiteral("chat");
    c.updatedAt = QDateTime(day, QTime(hour, 0));
    return c;
}

// "T" for Today and so on, "c0" for results[0]; "*" marks the header that opens the list.
QStringList shape(const std::vector<ChatHistoryListRow>& rows)
{
    QStringList out;
    for (const ChatHistoryListRow& row : rows)
        out << (row.isHeader() ? row.header + (row.isFirst ? QStringLiteral("*") : QString()) : QStringLiteral("c%1").arg(row.conversation));
    return out;
}

TEST(ChatHistoryRows, BucketsFollowTheCalendar)
{
    struct Case {
        const char* name;
        std::vector<QDate> days;
        int firstDayOfWeek;
        QDate today;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"today, yesterday and a month ago",
         {kToday, kToday, kToday.addDays(-1), kToday.addMonths(-1)},
         1,
         kToday,
         {"Today*", "c0", "c1", "Yesterday", "c2", "Earlier", "c3"}},
        {"earlier this week before yesterday; earlier this month in an earlier week",
         {kToday.addDays(-2), kToday.addDays(-9)},
         1,
         kToday,
         {"This Week*", "c0", "This Month", "c1"}},
        // With Sunday first, Monday the 14th and Sunday the 13th share the week of the 16th.
        {"the calendar's first weekday counts",
         {QDate(2026, 12, 13), QDate(2026, 12, 12)},
         7,
         kToday,
         {"This Week*", "c0", "This Month", "c1"}},
        {"with Monday first, the Sunday before is an earlier week",
         {QDate(2026, 12, 13)},
         1,
         kToday,
         {"This Month*", "c0"}},
        // Thursday the 1st: Tuesday the 29th of last month is this week.
        {"a day of this week in the previous month",
         {QDate(2026, 9, 29)},
         1,
         QDate(2026, 10, 1),
         {"This Week*", "c0"}},
        {"yesterday wins over this week, across a month boundary",
         {QDate(2026, 11, 30)},
         1,
         QDate(2026, 12, 1),
         {"Yesterday*", "c0"}},
        {"the last day of last year",
         {QDate(2025, 12, 31), QDate(2025, 12, 1)},
         1,
         QDate(2026, 1, 2),
         {"This Week*", "c0", "Earlier", "c1"}},
        // Out of date order a bucket opens again, and its header shares the first one's identity.
        {"out of order repeats a header",
         {kToday, kToday.addMonths(-2), kToday},
         1,
         kToday,
         {"Today*", "c0", "Earlier", "c1", "Today*", "c2"}},
        {"nothing", {}, 1, kToday, {}},
    };
    for (const Case& c : cases) {
        std::vector<ChatConversation> results;
        for (const QDate& day : c.days)
            results.push_back(updated(day));
        EXPECT_EQ(shape(chatHistoryListRows(results, c.today, c.firstDayOfWeek)), c.expected) << c.name;
    }
}

TEST(ChatHistoryRows, IdentitiesNameHeadersAndConversations)
{
    const std::vector<ChatConversation> results{updated(kToday)};
    const auto rows = chatHistoryListRows(results, kToday, 1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].identity, QStringLiteral("header-Today"));
    EXPECT_EQ(rows[1].identity, results[0].id.toString(QUuid::WithoutBraces));
    EXPECT_FALSE(rows[1].isFirst);
}

TEST(ChatHistoryRows, EmptyTextsAndListWidth)
{
    EXPECT_EQ(chatHistoryEmptyText(false, true), QStringLiteral("Chat history is unavailable"));
    EXPECT_EQ(chatHistoryEmptyText(false, false), QStringLiteral("Chat history is unavailable"));
    EXPECT_EQ(chatHistoryEmptyText(true, false), QStringLiteral("No chats yet"));
    EXPECT_EQ(chatHistoryEmptyText(true, true), QStringLiteral("No matching chats"));
    EXPECT_EQ(chatHistoryListWidth(1.0), 290);
    EXPECT_EQ(chatHistoryListWidth(1.1), 319);
    EXPECT_EQ(chatHistoryListWidth(1.2), 348);
    EXPECT_EQ(chatHistoryListWidth(1.05), 305); // 304.5 rounds away from zero
}

} // namespace
} // namespace kv
