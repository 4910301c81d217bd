// Reads one expression per line and prints the number the engine gives for it, with full
// precision, or "none". A conversion at the end ("… to mi") prints the amount in the target.
// Used by qalc_check.py to compare the engine with an independent calculator.
#include "calculator/evaluator.h"
#include "calculator/tokenizer.h"
#include "platform/numbers.h"

#include <iostream>
#include <string>

int main()
{
    using namespace kv::calc;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::optional<double> result;
        if (auto tokens = tokenize(line)) {
            const auto conversion = splitTrailingConversion(*tokens, 0, tokens->size());
            const std::size_t end = conversion ? conversion->first : tokens->size();
            CalcExpressionParser parser(CalcTokens(tokens->begin(), tokens->begin() + static_cast<std::ptrdiff_t>(end)), nullptr);
            auto value = parser.parseTopLevel();
            if (value && conversion)
                value = parser.convertValue(*value, conversion->second);
            if (value && !value->isBoolean)
                result = value->effective();
        }
        std::cout << (result ? kv::formatDouble(*result) : std::string("none")) << '\n';
    }
    return 0;
}
