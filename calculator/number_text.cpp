/*
 * Turns doubles into English result texts (plain numbers, money amounts, durations, feet and
 * inches) and tidies a typed expression for display. fixedText and generalText produce the digits
 * with std::to_chars, so the locale has no say; the other number formatters build on them.
 * groupThousands works on finished digits, so it has to run after a numeral has been formatted and
 * before any words are joined to it. Nothing is kept between calls.
 */
#include "calculator/number_text.h"

#include "calculator/text_util.h"
#include "platform/numbers.h"

#include <unicode/uchar.h>

#include <charconv>
#include <cmath>

namespace kv::calc {

namespace {

std::string nonFinite(double x)
{
    if (std::isnan(x))
        return "nan";
    return x < 0 ? "-inf" : "inf";
}

// Half away from zero, as the calculator's "round" does.
double roundHalfAway(double x)
{
    // Adding the largest double below 0.5, not 0.5 itself, keeps 0.49999999999999994 from rounding
    // up: with 0.5 the sum becomes 1.0. An exact 0.5 still gives 1, because its sum rounds to 1.0
    // before trunc.
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

// Whether the code point joins the character before it (a combining mark, a joiner, a
// spacing mark): the two are then one user-perceived character.
bool extendsCharacter(char32_t c)
{
    const auto kind = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

} // namespace

std::string fixedText(double x, int precision)
{
    if (!std::isfinite(x))
        return nonFinite(x);
    char buffer[512];
    // Fixed notation writes out every integer digit, up to 309 for the largest double. A precision
    // that overruns the buffer is reported through ec, and the text falls back to general
    // notation.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, precision);
    if (ec != std::errc())
        return generalText(x, 17);
    return std::string(buffer, end);
}

std::string generalText(double x, int precision)
{
    if (!std::isfinite(x))
        return nonFinite(x);
    char buffer[128];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, precision);
    if (ec != std::errc())
        return {};
    return std::string(buffer, end);
}

std::string formatNumber(double x)
{
    if (x == 0)
        x = 0; // minus zero prints as 0
    // Past 2^53 not every whole number has a double of its own, so larger ones get ten significant
    // digits: 1e16 prints as 1e+16.
    if (std::isfinite(x) && roundHalfAway(x) == x && std::fabs(x) <= 9007199254740992.0) {
        if (auto whole = checkedInt64(x))
            return std::to_string(*whole);
    }
    return generalText(x, 10);
}

std::string groupThousands(std::string_view numeral)
{
    if (numeral.find_first_of("eE") != std::string_view::npos)
        return std::string(numeral);
    const std::size_t sign = !numeral.empty() && numeral.front() == '-' ? 1 : 0;
    const std::size_t point = numeral.find('.');
    const std::size_t integerLength = point == std::string_view::npos ? numeral.size() : point;
    // Also lets "inf", "-inf" and "nan" through unchanged.
    if (integerLength < sign + 4)
        return std::string(numeral);
    std::string out;
    out.reserve(numeral.size() + integerLength / 3);
    for (std::size_t i = 0; i < numeral.size(); ++i) {
        // In 1234567.5 integerLength is 7, so i = 1 and i = 4 give 1,234,567.5. The test against
        // sign keeps -123456 from becoming -,123,456.
        if (i > sign && i < integerLength && (integerLength - i) % 3 == 0)
            out += ',';
        out += numeral[i];
    }
    return out;
}

std::string formatAmount(double x)
{
    if (std::isnan(x) || std::fabs(x) < 1e-9)
        return "0.00";
    if (std::fabs(x) < 0.01) {
        // For 0.001234 the floor of log10 is -3, hence 6 decimals and four significant digits.
        const int decimals = 3 - static_cast<int>(std::floor(std::log10(std::fabs(x))));
        std::string text = fixedText(x, decimals);
        while (!text.empty() && text.back() == '0')
            text.pop_back();
        return text;
    }
    return fixedText(x, 2);
}

std::string formatDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return groupThousands(formatNumber(seconds));
    // Rounding before the split lets seconds carry: 59.7 becomes "1 min", not "60 s".
    double rest = roundHalfAway(std::fabs(seconds));
    static constexpr std::pair<double, const char*> units[] = {
        {604800, "wk"}, {86400, "day"}, {3600, "hr"}, {60, "min"}, {1, "s"}};
    std::string out;
    for (const auto& [length, word] : units) {
        if (rest < length)
            continue;
        const double count = std::trunc(rest / length);
        if (!out.empty())
            out += ' ';
        out += groupThousands(fixedText(count, 0));
        out += ' ';
        out += word;
        rest -= count * length;
    }
    // Reached when the rounded value is 0; 0.25 then shows as "0.25 s".
    if (out.empty())
        return groupThousands(formatNumber(seconds)) + " s";
    return seconds < 0 ? "-" + out : out;
}

std::string formatFeetInches(double feet)
{
    const std::string sign = feet < 0 ? "-" : "";
    const double whole = std::trunc(std::fabs(feet));
    const double inches = (std::fabs(feet) - whole) * 12;
    const std::string inchText = groupThousands(formatNumber(inches));
    std::string inchPart = inchText + (inchText == "1" ? " inch" : " inches");
    if (whole != 0)
        return sign + groupThousands(formatNumber(whole)) + (whole == 1 ? " foot " : " feet ") + inchPart;
    return sign + inchPart;
}

std::string displayExpression(std::string_view text)
{
    std::string out;
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t c = decodeUtf8(text, i);
        if (isWhitespace(c)) {
            if (!out.empty())
                pendingSpace = true;
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        // A sign that carries a combining mark is another character, kept as typed.
        std::size_t after = i;
        // Decodes through the copy in after, so looking ahead does not move i.
        const bool alone = i == text.size() || !extendsCharacter(decodeUtf8(text, after));
        if (c == '*' && alone)
            out += "×";
        else if (c == '/' && alone)
            out += "÷";
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

} // namespace kv::calc
