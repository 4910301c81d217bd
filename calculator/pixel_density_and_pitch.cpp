/*
 * Answers two kinds of question from a token list: pixel sizes and screen densities, and
 * conversions between frequencies and musical notes. The density entry point finds the last "at"
 * or "with" and passes its index to two helpers, which read the phrase on either side of it and
 * are tried in turn. The pitch entry point looks at the last two tokens instead and chooses a
 * direction from the final word. Nothing is shared between calls, and an empty optional means the
 * phrase was not recognised.
 */
#include "calculator/pixel_density_and_pitch.h"

#include "calculator/answer_expression.h"
#include "calculator/evaluator.h"
#include "calculator/text_util.h"
#include "calculator/units.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// Copies the half-open range [begin, end). There is no bounds check, so callers must keep begin <=
// end <= t.size().
CalcTokens slice(const CalcTokens& t, std::size_t begin, std::size_t end)
{
    return CalcTokens(t.begin() + static_cast<std::ptrdiff_t>(begin), t.begin() + static_cast<std::ptrdiff_t>(end));
}

// Turns "1920 px to in at 96 ppi" into the expression "(1920 px) / (96 ppi) to in", which comes to
// 20 in. h is the index of the link word: the density follows it, and the conversion word and
// target unit sit just before it.
std::optional<CalcResult> pixelConversionWithDensity(const CalcTokens& t, std::size_t h, std::string_view query)
{
    // h >= 3 leaves at least one amount token in front of the conversion word and target, and
    // keeps h - 2 from wrapping around.
    if (h < 3 || !isConversionWord(t[h - 2]) || t[h - 1].kind != Kind::ident)
        return std::nullopt;
    const auto density = evaluateTokens(slice(t, h + 1, t.size()));
    if (!density || density->kind != CalcValue::Kind::unit || density->unit->category != UnitCategory::pixelDensity)
        return std::nullopt;
    // This value is used only to learn the amount's category; the tokens themselves go into the
    // rewritten expression.
    const auto amount = evaluateTokens(slice(t, 0, h - 2));
    if (!amount || amount->kind != CalcValue::Kind::unit)
        return std::nullopt;
    // Pixels divided by a density give a length, and a length times a density gives pixels: 5 in
    // at 96 ppi is 480 px.
    CalcOperator op;
    if (amount->unit->category == UnitCategory::pixels)
        op = CalcOperator::divide;
    else if (amount->unit->category == UnitCategory::length)
        op = CalcOperator::multiply;
    else
        return std::nullopt;
    // The brackets keep a compound amount together, so in "3 in + 2 in to px at 96 ppi" the sum is
    // multiplied, not just the last term.
    CalcTokens list{CalcToken::makeOp(CalcOperator::open)};
    const CalcTokens amountTokens = slice(t, 0, h - 2);
    list.insert(list.end(), amountTokens.begin(), amountTokens.end());
    list.insert(list.end(), {CalcToken::makeOp(CalcOperator::close), CalcToken::makeOp(op), CalcToken::makeOp(CalcOperator::open)});
    const CalcTokens densityTokens = slice(t, h + 1, t.size());
    list.insert(list.end(), densityTokens.begin(), densityTokens.end());
    list.insert(list.end(), {CalcToken::makeOp(CalcOperator::close), t[h - 2], t[h - 1]});
    return answerExpression(list, query, nullptr, std::nullopt, false);
}

// Handles "ppi of 27 inch display at 2560 x 1440": the pixel diagonal, about 2937, divided by 27
// gives roughly 108.8.
std::optional<CalcResult> screenDensityAnswer(const CalcTokens& t, std::size_t h, std::string_view query)
{
    // The size test requires exactly three tokens after the link word, which makes the reads up to
    // t[h + 3] valid. The "x" is accepted either as a word or as a multiply operator.
    if (h < 3 || !(t[0].isIdent("ppi") || t[0].isIdent("density")) || !t[1].isIdent("of") || t.size() != h + 4
        || !t[h + 1].isNumber() || !(t[h + 2].isIdent("x") || t[h + 2].isOp(CalcOperator::multiply)) || !t[h + 3].isNumber())
        return std::nullopt;
    const UnitRef ppi = findUnit("ppi");
    const UnitRef inch = findUnit("in");
    if (!ppi || !inch)
        return std::nullopt;
    // A trailing noun such as "display" is left out of the range so that only the diagonal is
    // evaluated.
    std::size_t end = h;
    const CalcToken& last = t[h - 1];
    if (last.isIdent("display") || last.isIdent("screen") || last.isIdent("monitor") || last.isIdent("device"))
        end = h - 1;
    const auto diagonal = evaluateTokens(slice(t, 2, end));
    if (!diagonal || diagonal->kind == CalcValue::Kind::currency)
        return std::nullopt;
    // A diagonal with a length unit is converted through the unit factors, while a bare number is
    // taken as inches already.
    double inches = 0;
    if (diagonal->kind == CalcValue::Kind::unit) {
        if (diagonal->unit->category != UnitCategory::length)
            return std::nullopt;
        inches = diagonal->amount * diagonal->unit->factor / inch->factor;
    } else {
        inches = diagonal->effective();
    }
    const double w = t[h + 1].number;
    const double hgt = t[h + 3].number;
    const double d = std::sqrt(w * w + hgt * hgt) / inches;
    // Written as a negation so that a NaN diagonal is refused along with zero and negative ones.
    // The quotient above is discarded in those cases.
    if (!(inches > 0) || !std::isfinite(d))
        return std::nullopt;
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    r.targetBadge = ppi->name;
    r.payload = unitValuePayload(*ppi, d);
    r.canChain = true;
    return r;
}

// Fills the parts common to both pitch directions; the caller still has to set the target badge,
// payload and canChain.
CalcResult pitchFrame(std::string_view query)
{
    CalcResult r;
    r.expression = joinedWords(query);
    r.sourceBadge = calcText("Expression");
    return r;
}

// Names the equal-tempered note nearest to a frequency, counting semitones so that 440 Hz is
// number 69.
std::optional<CalcResult> pitchOfFrequency(const CalcTokens& tokens, std::string_view query)
{
    const auto v = evaluateTokens(tokens);
    if (!v || v->kind != CalcValue::Kind::unit || v->unit->category != UnitCategory::frequency)
        return std::nullopt;
    const double g = v->amount * v->unit->factor;
    // The logarithm below needs a positive argument.
    if (!(g > 0))
        return std::nullopt;
    // Rounds to the nearest semitone, with halves away from zero: 450 Hz gives about 69.39 and
    // becomes 69. The constant is the largest double below one half, because adding 0.5 itself
    // could push a value just under a half up to the next integer.
    const double n = std::trunc(12 * std::log2(g / 440) + 69 + std::copysign(0.49999999999999994, 12 * std::log2(g / 440) + 69));
    // Must come before the cast to int, and keeps the index into names non-negative.
    if (!std::isfinite(n) || n < 0 || n > 127)
        return std::nullopt;
    static constexpr std::string_view names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int note = static_cast<int>(n);
    // Octaves start at C and number 0 lies in octave -1, so 69 gives names[9] and 69 / 12 - 1 = 4,
    // that is "A4".
    const std::string text = std::string(names[note % 12]) + std::to_string(note / 12 - 1);
    CalcResult r = pitchFrame(query);
    r.targetBadge = calcText("Pitch");
    r.payload = CalcResult::Value{text, text};
    r.canChain = false;
    return r;
}

} // namespace

std::optional<CalcResult> pixelDensityAnswer(const CalcTokens& tokens, std::string_view query)
{
    const auto link = std::find_if(tokens.rbegin(), tokens.rend(), [](const CalcToken& t) { return t.isIdent("at") || t.isIdent("with"); });
    if (link == tokens.rend())
        return std::nullopt;
    // Converts the reverse iterator to a forward index; a match on the last token gives size - 1.
    const auto h = static_cast<std::size_t>(tokens.rend() - link - 1);
    if (h == 0)
        return std::nullopt;
    if (auto r = pixelConversionWithDensity(tokens, h, query))
        return r;
    return screenDensityAnswer(tokens, h, query);
}

// Parses a letter, an optional flat and an octave into a note number, ignoring case: "c4" gives 4
// * 12 + 12 + 0 = 60.
std::optional<double> noteNumber(std::string_view input)
{
    const std::string word = toLower(input);
    if (word.empty())
        return std::nullopt;
    static constexpr std::pair<char, int> letters[] = {{'c', 0}, {'d', 2}, {'e', 4}, {'f', 5}, {'g', 7}, {'a', 9}, {'b', 11}};
    std::optional<int> s;
    for (const auto& [letter, offset] : letters)
        if (word[0] == letter)
            s = offset;
    if (!s)
        return std::nullopt;
    std::string_view rest = std::string_view(word).substr(1);
    // The first letter is already consumed, so a "b" here is a flat: "bb3" gives 36 + 12 + 10 =
    // 58.
    if (rest.size() > 1 && rest.front() == 'b') {
        *s -= 1;
        rest.remove_prefix(1);
    }
    // A plus is read as the sign of the octave, not as a sharp.
    if (!rest.empty() && rest.front() == '+')
        rest.remove_prefix(1);
    const auto o = parseInt64(rest);
    if (!o || *o + 1 < 0 || *o + 1 > 10)
        return std::nullopt;
    // Octaves -1 to 9 can still leave the range, hence the second check: "cb-1" gives -1 and "a9"
    // gives 129, while "g9" is exactly 127.
    const std::int64_t m = *o * 12 + 12 + *s;
    if (m < 0 || m > 127)
        return std::nullopt;
    return static_cast<double>(m);
}

std::optional<CalcResult> recognisePitchQuery(const CalcTokens& tokens, std::string_view query)
{
    const std::size_t n = tokens.size();
    if (n < 3 || !isConversionWord(tokens[n - 2]) || tokens[n - 1].kind != Kind::ident)
        return std::nullopt;
    const std::string& last = tokens[n - 1].text;
    if (last == "pitch" || last == "note")
        return pitchOfFrequency(slice(tokens, 0, n - 2), query);
    // The note-to-frequency direction takes exactly one word, a conversion word and a unit, as in
    // "c4 in hz".
    if (n != 3 || tokens[0].kind != Kind::ident)
        return std::nullopt;
    const auto m = noteNumber(tokens[0].text);
    const UnitRef unit = findUnit(last);
    if (!m || !unit || unit->category != UnitCategory::frequency)
        return std::nullopt;
    // noteNumber returns a double, so this division keeps its fraction: c4 gives 440 * 2^(-9/12),
    // about 261.63 Hz. Dividing by the unit factor below expresses that in the requested unit.
    const double f = 440 * std::pow(2.0, (*m - 69) / 12);
    CalcResult r = pitchFrame(query);
    r.targetBadge = unit->name;
    r.payload = unitValuePayload(*unit, f / unit->factor);
    r.canChain = true;
    return r;
}

} // namespace kv::calc
