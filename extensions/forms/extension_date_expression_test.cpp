/*
 * Pins down how typed phrases become dates, using a fixed moment and fixed calendars so that
 * results don't depend on the machine's clock, zone or language. Phrases go through suggestions(),
 * and the typed() helper picks out the row made from the phrase itself, as opposed to a fixed row
 * that merely matches it. Dates are mostly compared as instants, with at() building the expected
 * wall time in a calendar's zone. Separate cases cover how typed and fixed rows combine, the
 * written details, and clock changes in New York.
 */
#include "extensions/forms/extension_date_expression.h"

#include <gtest/gtest.h>

using namespace kv::extensions;
namespace Dates = kv::extensions::ExtensionDateExpression;

namespace {

// Must stay above kNow, which reads this zone during static initialisation; objects in one file
// are initialised from top to bottom. The US English locale is what makes texts such as "Jan 9,
// 2026" predictable.
const ExtensionDateCalendar kBerlin{QTimeZone("Europe/Berlin"), QLocale(QLocale::English, QLocale::UnitedStates)};
const ExtensionDateCalendar kNewYork{QTimeZone("America/New_York"), QLocale(QLocale::English, QLocale::UnitedStates)};

// Hour and minute default to midnight because a phrase that names a day but no time is expected to
// give the start of that day.
QDateTime at(const ExtensionDateCalendar& calendar, int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), calendar.zone);
}

// Thursday 8 January 2026, 15:30 in Berlin.
const QDateTime kNow = at(kBerlin, 2026, 1, 8, 15, 30);

QStringList titles(const std::vector<Dates::Suggestion>& rows)
{
    QStringList list;
    for (const auto& row : rows)
        list << row.title;
    return list;
}

// The typed row is recognised by being first and carrying the trimmed query as its exact title.
// For "tom" the first row is the fixed "Tomorrow", whose title differs, so the result is empty
// even though a row with a date came back.
std::optional<QDateTime> typed(const QString& query, const QDateTime& now = kNow, const ExtensionDateCalendar& calendar = kBerlin)
{
    const auto rows = Dates::suggestions(query, now, calendar, true);
    if (rows.empty() || rows.front().title != query.trimmed())
        return std::nullopt;
    return rows.front().date;
}

TEST(ExtensionDateExpression, TypedDatesOnAFixedClock)
{
    struct Row {
        const char* query;
        // Empty means that the phrase must produce no typed row at all.
        std::optional<QDateTime> expected;
    };
    // Most expectations follow from kNow, a Thursday. A month and day without a year means its
    // next occurrence, today included: "jan 8" stays in 2026 while "jan 7" has passed and moves to
    // 2027. A time alone keeps today's date even if it is already over, so "10am" at 15:30 is
    // still 8 January.
    const std::vector<Row> rows{
        {"today", at(kBerlin, 2026, 1, 8)},
        {"now", at(kBerlin, 2026, 1, 8)},
        {"TOMORROW at 10AM", at(kBerlin, 2026, 1, 9, 10)},
        {"tmr", at(kBerlin, 2026, 1, 9)},
        {"yesterday", at(kBerlin, 2026, 1, 7)},
        {"tomorrow 9am", at(kBerlin, 2026, 1, 9, 9)},
        {"tomorrow at 10 am", at(kBerlin, 2026, 1, 9, 10)},
        {"in 3 days", at(kBerlin, 2026, 1, 11)},
        {"in 2 weeks", at(kBerlin, 2026, 1, 22)},
        {"in 1 month", at(kBerlin, 2026, 2, 8)},
        {"in 5 years", at(kBerlin, 2031, 1, 8)},
        {"in 3 xyz", at(kBerlin, 2026, 1, 11)},
        {"3 days ago", at(kBerlin, 2026, 1, 11)},
        {"-2 weeks", at(kBerlin, 2025, 12, 25)},
        {"+1 month", at(kBerlin, 2026, 2, 8)},
        {"5 march", at(kBerlin, 2026, 3, 5)},
        {"mar 5", at(kBerlin, 2026, 3, 5)},
        {"sept 1", at(kBerlin, 2026, 9, 1)},
        {"jan 8", at(kBerlin, 2026, 1, 8)},
        {"jan 7", at(kBerlin, 2027, 1, 7)},
        {"mar 5 17:00", at(kBerlin, 2026, 3, 5, 17)},
        {"friday", at(kBerlin, 2026, 1, 9)},
        {"fri", at(kBerlin, 2026, 1, 9)},
        {"next friday", at(kBerlin, 2026, 1, 9)},
        {"thursday", at(kBerlin, 2026, 1, 15)}, // today's weekday: one week ahead
        {"friday at 9:30", at(kBerlin, 2026, 1, 9, 9, 30)},
        {"in 2 days at 6pm", at(kBerlin, 2026, 1, 10, 18)},
        {"10am", at(kBerlin, 2026, 1, 8, 10)},
        {"7:45pm", at(kBerlin, 2026, 1, 8, 19, 45)},
        {"13:30", at(kBerlin, 2026, 1, 8, 13, 30)},
        {"12am", at(kBerlin, 2026, 1, 8, 0)},
        {"12pm", at(kBerlin, 2026, 1, 8, 12)},
        {"10:xx", at(kBerlin, 2026, 1, 8, 10)},
        // No typed row.
        {"10", std::nullopt},
        {"10 am", std::nullopt},
        {"at 5pm", std::nullopt},
        {"0am", std::nullopt},
        {"13pm", std::nullopt},
        {"24:00", std::nullopt},
        {"10:60", std::nullopt},
        {"march", std::nullopt},
        {"next", std::nullopt},
        {"last friday", std::nullopt}, // only "next" may stand before a weekday
        {"tues", std::nullopt},
        {"ma 5", std::nullopt},
        {"xyz", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.query);
        const auto date = typed(QString::fromUtf8(row.query));
        // ASSERT leaves the whole test on a mismatch, so the rows after it don't run. It also
        // guarantees that row.expected holds a value when it is dereferenced below.
        ASSERT_EQ(date.has_value(), row.expected.has_value());
        if (date) {
            EXPECT_EQ(date->toMSecsSinceEpoch(), row.expected->toMSecsSinceEpoch()) << date->toString(Qt::ISODate).toStdString();
        }
    }
}

TEST(ExtensionDateExpression, FixedRowsAndHowTypedRowsJoinThem)
{
    // A blank query lists the fixed rows unfiltered. With now on Thursday 8 January, Tomorrow is
    // Friday, so the weekday names start at Saturday 10 and end at Tuesday 13.
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("  "), kNow, kBerlin, true)),
              (QStringList{"No Date", "Today", "Tomorrow", "Yesterday", "Saturday", "Sunday", "Monday", "Tuesday"}));
    // The typed row takes the place of the fixed row with the same date.
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("today"), kNow, kBerlin, true)), (QStringList{"today"}));
    // "tom" isn't a date phrase, so it acts purely as a filter on the fixed titles.
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("tom"), kNow, kBerlin, true)), (QStringList{"Tomorrow"}));
    // The filter ignores case and looks anywhere in the title: "No Date" and "Saturday" contain a
    // t, while "Sunday" and "Monday" don't and drop out.
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("t"), kNow, kBerlin, true)),
              (QStringList{"No Date", "Today", "Tomorrow", "Yesterday", "Saturday", "Tuesday"}));
    EXPECT_TRUE(Dates::suggestions(QStringLiteral("xyz"), kNow, kBerlin, true).empty());
    // Another date: the typed row first, then the fixed rows whose titles hold the text.
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("Tomorrow 9am"), kNow, kBerlin, true)), (QStringList{"Tomorrow 9am"}));
    // The phrase gives Sunday 11 January at midnight, the same date as the fixed "Sunday", so one
    // row remains and it keeps the user's spelling.
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("sunday"), kNow, kBerlin, true)), (QStringList{"sunday"}));
    EXPECT_EQ(titles(Dates::suggestions(QStringLiteral("day"), kNow, kBerlin, true)).first(), QStringLiteral("Today"));
}

TEST(ExtensionDateExpression, DetailsWriteTheDateAndTheTimeWhenTheFieldHasOne)
{
    const auto rows = Dates::suggestions(QStringLiteral("TOMORROW at 10AM"), kNow, kBerlin, true);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().detail, QStringLiteral("Jan 9, 2026  10:00 AM"));
    // Without a time in the field, just the detail text is shortened; the date itself still
    // carries 9:00, as the check on time() shows.
    const auto dateOnly = Dates::suggestions(QStringLiteral("tomorrow at 9am"), kNow, kBerlin, false);
    EXPECT_EQ(dateOnly.front().detail, QStringLiteral("Jan 9, 2026"));
    EXPECT_EQ(dateOnly.front().date->time(), QTime(9, 0));
    EXPECT_EQ(Dates::fixedSuggestions(kNow, kBerlin).front().detail, std::nullopt);
    // Berlin is one hour ahead of UTC in January, so 10:00 there is written as 09:00Z.
    EXPECT_EQ(Dates::isoText(at(kBerlin, 2026, 1, 9, 10)), QStringLiteral("2026-01-09T09:00:00Z"));
    // Other locales write dates their way and name weekdays in their language.
    const ExtensionDateCalendar german{kBerlin.zone, QLocale(QLocale::German, QLocale::Germany)};
    EXPECT_EQ(typed(QStringLiteral("freitag"), kNow, german)->date(), QDate(2026, 1, 9));
    EXPECT_EQ(Dates::detailText(at(kBerlin, 2026, 1, 9), german, false), QStringLiteral("09.01.2026"));
}

TEST(ExtensionDateExpression, DaylightSavingChanges)
{
    // Saturday 7 March 2026 in New York; clocks go from 2:00 to 3:00 on Sunday.
    const QDateTime saturday = at(kNewYork, 2026, 3, 7, 12);
    // 2:30 doesn't exist on that Sunday. The expected 07:00 UTC is 3:00 EDT, the first moment
    // after the gap, and not 3:30.
    const auto gap = typed(QStringLiteral("tomorrow at 2:30am"), saturday, kNewYork);
    ASSERT_TRUE(gap);
    EXPECT_EQ(gap->toMSecsSinceEpoch(), QDateTime(QDate(2026, 3, 8), QTime(7, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    // Days keep their midnight across the change: in 2 days is Monday 00:00 EDT.
    EXPECT_EQ(typed(QStringLiteral("in 2 days"), saturday, kNewYork)->toUTC(), QDateTime(QDate(2026, 3, 9), QTime(4, 0), QTimeZone::utc()));
    // The repeated hour in November takes its first occurrence (still EDT).
    const QDateTime november = at(kNewYork, 2026, 10, 31, 12);
    // 1:30 EDT is 05:30 UTC; the second 1:30, in standard time, would be 06:30 UTC.
    EXPECT_EQ(typed(QStringLiteral("tomorrow at 1:30am"), november, kNewYork)->toUTC(),
              QDateTime(QDate(2026, 11, 1), QTime(5, 30), QTimeZone::utc()));
}

} // namespace
