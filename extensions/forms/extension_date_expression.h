#pragma once
// Dates typed in plain words for a form's date field: "tomorrow at 10am", "next friday",
// "in 2 weeks", "mar 5 17:00". Pure functions of the text, the moment and the calendar (zone and
// locale), so tests pass a fixed clock, zone and locale. Typed words are English; weekday names
// and the written-out dates follow the calendar's locale.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace kv::extensions {

struct ExtensionDateCalendar {
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;
    static ExtensionDateCalendar current() { return {}; }
};

namespace ExtensionDateExpression {

struct Suggestion {
    QString title;
    std::optional<QDateTime> date;
    std::optional<QString> detail;
    friend bool operator==(const Suggestion& a, const Suggestion& b)
    {
        return a.title == b.title && a.detail == b.detail && a.date.has_value() == b.date.has_value()
            && (!a.date || a.date->toMSecsSinceEpoch() == b.date->toMSecsSinceEpoch());
    }
};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

std::vector<Suggestion> suggestions(const QString& query, const QDateTime& now, const ExtensionDateCalendar& calendar,
                                    bool includesTime);
std::vector<Suggestion> fixedSuggestions(const QDateTime& now, const ExtensionDateCalendar& calendar);
// The abbreviated date ("Jan 6, 2026"), and with a time two spaces and the short time.
QString detailText(const QDateTime& date, const ExtensionDateCalendar& calendar, bool includesTime);
std::optional<TimeOfDay> timeOfDay(const QString& text);
std::optional<QDateTime> parseDate(const QString& phrase, const QDateTime& now, const ExtensionDateCalendar& calendar);
// The date as the script receives it: ISO 8601 in UTC with whole seconds and a trailing Z.
QString isoText(const QDateTime& date);

} // namespace ExtensionDateExpression

} // namespace kv::extensions
