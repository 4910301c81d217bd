#include "calculator/date_recognisers.h"

#include "calculator/date_questions.h"
#include "calculator/time_zones.h"

#include <QDateTime>

#include <memory>

namespace kv::calc {

CalcDateEnvironment systemDateEnvironment()
{
    return {[] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, [] { return CalcCalendar::current(); }};
}

CalcDateRecognisers makeDateRecognisers(CalcDateEnvironment environment)
{
    auto env = std::make_shared<CalcDateEnvironment>(std::move(environment));
    CalcDateRecognisers r;
    r.singleWordDateAnswer = [env](std::string_view q) { return recogniseDayWord(q, env->now(), env->calendar()); };
    r.answerCalendarPhrase = [env](std::string_view q) { return answerCalendarPhrase(q, env->now(), env->calendar()); };
    r.datePhraseResult = [env](std::string_view q) { return recogniseDateQuestion(q, env->now(), env->calendar()); };
    r.timeZoneResult = [env](std::string_view q) { return CalcTimeZone::answer(q, env->now(), env->calendar()); };
    return r;
}

} // namespace kv::calc
