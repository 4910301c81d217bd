// One calculation from a fresh process, as `qalc -t EXPRESSION` answers one: evaluates the text
// as the launcher's calculator row does (English number format, dates at this moment in the
// user's zone and locale, no exchange rates, as qalc runs with -nocurrencies), prints the
// answer shown in the row (or its message) and exits. The calculator benchmark times it
// against qalc per expression.
//
//   calculator_query EXPRESSION
//
// Exit status: 0 with an answer, 1 with none or a message, 2 for wrong arguments.
#include "calculator/date_recognisers.h"
#include "calculator/evaluate_query.h"

#include <cstdio>

int main(int argc, char** argv)
{
    using namespace kv::calc;
    if (argc != 2) {
        std::fputs("usage: calculator_query EXPRESSION\n", stderr);
        return 2;
    }
    const CalcDateRecognisers dates = makeDateRecognisers(systemDateEnvironment());
    CalcQueryContext context;
    context.dates = &dates;
    const auto result = evaluateQuery(argv[1], CalcNumberFormat::english(), context);
    if (!result)
        return 1;
    if (const auto* value = result->value()) {
        std::printf("%s\n", value->display.c_str());
        return 0;
    }
    std::printf("%s\n", result->error()->message.c_str());
    return 1;
}
