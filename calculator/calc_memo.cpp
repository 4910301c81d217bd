/*
 * Answers a query from a single remembered entry when its keys match, and otherwise evaluates it
 * and replaces the entry. Date and time recognisers are wrapped so that they report having
 * answered, and only then do the clock and calendar become part of the key.
 */
#include "calculator/calc_memo.h"

#include <cmath>
#include <memory>

namespace kv::calc {

CalcMemo::CalcMemo(CalcDateEnvironment environment)
    : environment_(std::move(environment))
{
}

std::optional<CalcResult> CalcMemo::evaluate(std::string_view query, const CurrencyRates* rates, const CalcNumberFormat& format,
    const std::optional<std::string>& region)
{
    // Rates are compared by fetch time alone, so changed rates need a new fetchedAt to be noticed.
    const std::optional<double> stamp = rates ? std::optional<double>(rates->fetchedAt) : std::nullopt;
    if (cache_ && cache_->query == query && cache_->stamp == stamp && cache_->region == region && cache_->format == format) {
        if (!cache_->minute)
            return cache_->result;
        const double now = environment_.now();
        const CalcCalendar cal = environment_.calendar();
        if (static_cast<long long>(std::floor(now / 60)) == *cache_->minute && cal.zoneId() == cache_->zone
            && cal.locale() == cache_->locale)
            return cache_->result;
    }

    // The clock and the calendar are read once per evaluation; the recognisers note whether
    // one of the date or time answers was the one given.
    const double now = environment_.now();
    const CalcCalendar cal = environment_.calendar();
    auto timeDependent = std::make_shared<bool>(false);
    // The recognisers get the values just read, so the answer and the minute stored with it come
    // from the same moment.
    const CalcDateRecognisers inner = makeDateRecognisers({[now] { return now; }, [cal] { return cal; }});
    auto noting = [timeDependent](const std::function<std::optional<CalcResult>(std::string_view)>& recogniser) {
        return [timeDependent, recogniser](std::string_view q) {
            auto r = recogniser(q);
            if (r)
                *timeDependent = true;
            return r;
        };
    };
    CalcDateRecognisers dates;
    dates.singleWordDateAnswer = noting(inner.singleWordDateAnswer);
    dates.answerCalendarPhrase = noting(inner.answerCalendarPhrase);
    dates.datePhraseResult = noting(inner.datePhraseResult);
    dates.timeZoneResult = noting(inner.timeZoneResult);

    CalcQueryContext context;
    context.rates = rates;
    context.localeCurrency = region;
    // The context only points at `dates`, which must stay alive until evaluateQuery returns.
    context.dates = &dates;
    ++evaluations_;
    auto result = evaluateQuery(query, format, context);

    // Absent answers and messages are stored too, so a query without an answer is not evaluated
    // again on each redraw.
    Cache fresh{std::string(query), stamp, region, format, result, std::nullopt, cal.zoneId(), cal.locale()};
    if (*timeDependent && result)
        fresh.minute = static_cast<long long>(std::floor(now / 60));
    cache_ = std::move(fresh);
    return result;
}

} // namespace kv::calc
