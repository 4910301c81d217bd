// Feeds arbitrary text through the tokenizer, the evaluator and the whole query entry, in the
// English and a comma-decimal number style, with and without exchange rates; then through the
// date, time-zone and colour readers at a pinned instant.
#include "calculator/colours.h"
#include "calculator/date_questions.h"
#include "calculator/date_recognisers.h"
#include "calculator/evaluate_query.h"
#include "calculator/time_zones.h"
#include "calculator/evaluator.h"
#include "calculator/tokenizer.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto tokens = kv::calc::tokenize(text))
        (void)kv::calc::evaluateTokens(*tokens);

    static const kv::calc::CurrencyRates rates{"USD", {{"EUR", 0.9}, {"BTC", 0.00001}, {"JPY", 150}}, 0};
    kv::calc::CalcQueryContext context;
    (void)kv::calc::evaluateQuery(text, kv::calc::CalcNumberFormat::english(), context);
    context.rates = &rates;
    context.localeCurrency = "EUR";
    kv::calc::CalcNumberFormat german;
    german.decimalSeparator = ',';
    german.groupingSeparator = U'.';
    (void)kv::calc::evaluateQuery(text, german, context);
    (void)kv::calc::apply(german, text, true);

    constexpr double now = 1765965600; // Wednesday 17 December 2025, 10:00 UTC
    static const kv::calc::CalcDateRecognisers dates = kv::calc::makeDateRecognisers(
        {[] { return now; }, [] { return *kv::calc::CalcCalendar::make("America/New_York", "en_US"); }});
    context.dates = &dates;
    (void)kv::calc::evaluateQuery(text, kv::calc::CalcNumberFormat::english(), context);
    const auto london = kv::calc::CalcCalendar::make("Europe/London", "en_GB");
    if (london) {
        (void)kv::calc::recogniseDateQuestion(text, now, *london);
        (void)kv::calc::answerCalendarPhrase(text, now, *london);
        (void)kv::calc::CalcTimeZone::answer(text, now, *london);
    }
    if (auto colour = kv::calc::ColorValue::parse(text))
        (void)colour->text(kv::calc::ColorFormat::oklch);
    return 0;
}
