#pragma once
// Science questions in words: the molar mass of a formula ("molar mass of CuSO4·5H2O") and
// named physical constants ("speed of light in km/h", "2 * gas constant").

#include "calculator/calc_types.h"

#include <functional>

namespace kv::calc {

// Not recognised (the chain goes on), claimed without an answer (the chain stops), or an answer.
struct ScienceOutcome {
    enum class Kind { notRecognised, claimed, answer } kind = Kind::notRecognised;
    std::optional<CalcResult> result;
};

using EvaluateText = std::function<std::optional<CalcResult>(std::string_view)>;
ScienceOutcome recogniseScienceQuery(std::string_view query, const EvaluateText& evaluate);
std::optional<double> formulaMass(std::string_view formula);

} // namespace kv::calc
