/*
 * Builds the set of callbacks through which the evaluator reaches the date recognisers, binding
 * them to one clock and one calendar source. A callback fetches both when it is called and passes
 * them on with the query. Calendar facts and date questions then go through adjustDateAnswer,
 * which marks Islamic holidays as approximate; day words and time zones are returned as they come.
 */
#include "calculator/date_recognisers.h"

#include "calculator/date_phrases.h"
#include "calculator/date_questions.h"
#include "calculator/holidays.h"
#include "calculator/text_util.h"
#include "calculator/time_zones.h"

#include <QCoreApplication>
#include <QDateTime>

#include <memory>

namespace kv::calc {

namespace {

// The Islamic holidays are computed from the Umm al-Qura tables, while the day observed
// depends on the sighting of the moon: such answers say they may be a day off.
std::optional<CalcResult> adjustDateAnswer(std::optional<CalcResult> r, std::string_view query)
{
    if (!r || !r->payload.value())
        return r;
    const std::string lower = toLower(query);
    bool approximate = false;
    // Checked both as words between spaces and as runs of letters, so that punctuation attached to
    // a keyword does not hide it.
    for (const auto& word : splitAtSpaces(lower))
        approximate = approximate || CalcHolidays::islamicKeywords().contains(word);
    for (const auto& word : letterRuns(lower))
        approximate = approximate || CalcHolidays::islamicKeywords().contains(word);
    if (approximate)
        r->payload.value()->display += " " + QCoreApplication::translate("CalcDates", "(±1 day)").toStdString();
    return r;
}

} // namespace

CalcDateEnvironment systemDateEnvironment()
{
    return {[] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, [] { return CalcCalendar::current(); }};
}

CalcDateRecognisers makeDateRecognisers(CalcDateEnvironment environment)
{
    // Shared by the four callbacks, which keep it alive after this function returns.
    auto env = std::make_shared<CalcDateEnvironment>(std::move(environment));
    CalcDateRecognisers r;
    r.singleWordDateAnswer = [env](std::string_view q) { return recogniseDayWord(q, env->now(), env->calendar()); };
    r.answerCalendarPhrase = [env](std::string_view q) {
        return adjustDateAnswer(answerCalendarPhrase(q, env->now(), env->calendar()), q);
    };
    r.datePhraseResult = [env](std::string_view q) {
        return adjustDateAnswer(recogniseDateQuestion(q, env->now(), env->calendar()), q);
    };
    r.timeZoneResult = [env](std::string_view q) { return CalcTimeZone::answer(q, env->now(), env->calendar()); };
    return r;
}

} // namespace kv::calc
