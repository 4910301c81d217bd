/*
 * Rewrites the numbers inside calculator text between a user's separators and the canonical ones,
 * leaving the text around them in place. Both directions decode the text to code points, walk it
 * once from left to right, cut out each run of digits and separators, and encode the result again.
 * They differ on a run that does not read as a number: normalize can give up on the whole input,
 * while apply copies the run as it stands. applyToResult uses apply on the texts of a finished
 * result.
 */
#include "calculator/calc_number_format.h"

#include "calculator/text_util.h"
#include "calculator/tokenizer.h"

#include <vector>

namespace kv::calc {

namespace {

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// The result has at least one piece, and a separator at either end leaves an empty piece there:
// "17.30." at '.' gives "17", "30" and "".
std::vector<std::u32string> splitAt(const std::u32string& text, char32_t separator)
{
    std::vector<std::u32string> pieces(1);
    for (char32_t c : text) {
        if (c == separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// The first group has one to three characters and the later ones exactly three, so "1,234,567"
// passes and "12,34" fails. Expects the output of splitAt, which is never an empty vector.
bool validGrouping(const std::vector<std::u32string>& pieces)
{
    if (pieces.front().empty() || pieces.front().size() > 3)
        return false;
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (pieces[i].size() != 3)
            return false;
    return true;
}

// A time such as "until 17.30" is never a decimal number in either direction.
bool isClockTimeAfterWord(const std::u32string& s, std::size_t start, const std::u32string& run)
{
    // A final dot at the end of the text is part of the run, so "17.30." arrives as three pieces
    // and the empty last one is dropped.
    auto pieces = splitAt(run, '.');
    if (pieces.size() == 3 && pieces.back().empty())
        pieces.pop_back();
    if (pieces.size() != 2)
        return false;
    for (const auto& piece : pieces)
        if (piece.empty() || piece.size() > 2)
            return false;
    // Steps back over whitespace and then over letters to find the word before the run. At the
    // start of the text the word is empty and matches nothing.
    std::size_t i = start;
    while (i > 0 && isWhitespace(s[i - 1]))
        --i;
    std::size_t end = i;
    while (i > 0 && isAlphabetic(s[i - 1]))
        --i;
    const std::string word = toLower(toUtf8(s.substr(i, end - i)));
    return word == "until" || word == "till" || word == "til" || word == "since";
}

// `end` is one past the run. Either side counts, so both halves of "12:30" are recognised.
bool touchesColon(const std::u32string& s, std::size_t start, std::size_t end)
{
    return (start > 0 && s[start - 1] == ':') || (end < s.size() && s[end] == ':');
}

// Reads the name backwards from the parenthesis at `p`, allowing whitespace between the two.
bool isFunctionCallParen(const std::u32string& s, std::size_t p)
{
    std::size_t i = p;
    while (i > 0 && isWhitespace(s[i - 1]))
        --i;
    if (i == 0)
        return false;
    const auto wordChar = [](char32_t c) { return isAlphabetic(c) || isDigit(c); };
    if (!wordChar(s[i - 1]))
        return false;
    const std::size_t end = i;
    while (i > 0 && wordChar(s[i - 1]))
        --i;
    // Leading digits are a factor, not part of the name: "2sqrt(" looks up "sqrt", while "log10("
    // keeps its trailing digits. A word of digits alone, as in "2(", is no call.
    while (i < end && isDigit(s[i]))
        ++i;
    if (i == end)
        return false;
    const std::string word = toLower(toUtf8(s.substr(i, end - i)));
    return oneArgumentFunction(word) || isMultiArgumentFunction(word);
}

} // namespace

// With ',' as decimal and '.' as grouping separator, "1.234,5" splits into "1.234" and "5", the
// groups "1" and "234" are joined, and the output is "1234.5". One unreadable number discards the
// output built so far.
std::optional<std::string> normalize(const CalcNumberFormat& format, std::string_view input)
{
    const char32_t decimalSeparator = format.decimalSeparator;
    const auto groupingSeparator = format.groupingSeparator;
    // With canonical separators the text is returned as typed, without the grouping checks below.
    if (decimalSeparator == '.' && groupingSeparator == U',')
        return std::string(input);
    const std::u32string s = toScalars(input);
    const char32_t d = decimalSeparator;
    const auto g = groupingSeparator;
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        const bool startsRun = isDigit(c) || (c == d && i + 1 < s.size() && isDigit(s[i + 1]) && (i == 0 || !isDigit(s[i - 1])));
        if (!startsRun) {
            // Where the comma is the decimal separator, ';' separates arguments. The added space
            // keeps "1;234" from turning into "1,234", which has the shape of a grouped number.
            if (d == ',' && c == ';')
                out += U", ";
            else
                out += c;
            ++i;
            continue;
        }
        std::size_t j = i;
        // A separator extends the run only when a digit follows it, so punctuation before a space
        // or a word stays outside.
        while (j < s.size()) {
            if (isDigit(s[j])) {
                ++j;
            } else if ((s[j] == d || (g && s[j] == *g)) && j + 1 < s.size() && isDigit(s[j + 1])) {
                ++j;
            } else if (s[j] == d && j + 1 == s.size() && j > i) {
                // A decimal separator that ends the text is accepted too, so a half-typed "5,"
                // becomes "5.".
                ++j;
            } else {
                break;
            }
        }
        const std::u32string run = s.substr(i, j - i);
        // Must come before the grouping checks: with '.' as grouping separator, the "17.30" of
        // "until 17.30" would otherwise be rejected as a badly grouped number.
        if (touchesColon(s, i, j) || isClockTimeAfterWord(s, i, run)) {
            out += run;
            i = j;
            continue;
        }
        const auto pieces = splitAt(run, d);
        // More than one decimal separator. A dotted chain such as "1.2.3" passes through when '.'
        // is the decimal separator and no grouping is mixed in.
        if (pieces.size() >= 3) {
            if (d == ',' || (g && run.find(*g) != std::u32string::npos))
                return std::nullopt;
            out += run;
            i = j;
            continue;
        }
        // Grouping is not allowed in the fraction: "1,234.5" fails when ',' is the decimal
        // separator and '.' groups.
        if (pieces.size() == 2 && g && pieces[1].find(*g) != std::u32string::npos)
            return std::nullopt;
        const auto integer = g ? splitAt(pieces[0], *g) : std::vector<std::u32string>{pieces[0]};
        if (integer.size() >= 2 && !validGrouping(integer)) {
            // Three or more dotted parts that are not valid groups, such as "10.11.12", are kept
            // as text. Two parts, such as "12.34", fail instead.
            if (pieces.size() == 1 && g == U'.' && integer.size() >= 3) {
                out += run;
                i = j;
                continue;
            }
            return std::nullopt;
        }
        for (const auto& part : integer)
            out += part;
        if (pieces.size() == 2) {
            out += '.';
            out += pieces[1];
        }
        i = j;
    }
    return toUtf8(out);
}

// Commas and dots are read in their canonical roles here. With ',' as decimal and '.' as grouping
// separator, "1,234.5" becomes "1.234,5".
std::string apply(const CalcNumberFormat& format, std::string_view input, bool isExpression)
{
    if (format == CalcNumberFormat::english())
        return std::string(input);
    const char32_t decimalSeparator = format.decimalSeparator;
    const auto& groupingSeparator = format.groupingSeparator;
    const int primaryGrouping = format.primaryGrouping;
    const auto& secondaryGrouping = format.secondaryGrouping;
    const std::u32string s = toScalars(input);
    std::u32string out;
    // Inside a function call a comma separates arguments, outside it may group digits. Only the
    // outermost call is tracked, since calls nested in it follow the same rule.
    bool outsideCall = true;
    int depth = 0;
    int callDepth = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t c = s[i];
        const bool startsRun = isDigit(c) || (c == '.' && i + 1 < s.size() && isDigit(s[i + 1]) && (i == 0 || !isDigit(s[i - 1])));
        if (!startsRun) {
            if (c == '(') {
                if (outsideCall && isFunctionCallParen(s, i)) {
                    // Stored before the increment below, so the closing parenthesis, which
                    // decrements first, meets the same value. In "2*(max(1,2))" the call opens at
                    // depth 1 and ends when depth is back to 1.
                    callDepth = depth;
                    outsideCall = false;
                }
                ++depth;
                out += c;
            } else if (c == ')') {
                --depth;
                if (!outsideCall && depth == callDepth) {
                    outsideCall = true;
                    callDepth = 0;
                }
                out += c;
            } else if (c == ',') {
                // Only commas outside a number run get here: "max(1,2)" becomes "max(1;2)" as an
                // expression with a decimal comma.
                out += isExpression && decimalSeparator == ',' ? U';' : U',';
            } else {
                out += c;
            }
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < s.size()) {
            if (isDigit(s[j])) {
                ++j;
            } else if (s[j] == '.' && j + 1 < s.size() && isDigit(s[j + 1])) {
                ++j;
            } else if (s[j] == ',' && outsideCall && j + 1 < s.size() && isDigit(s[j + 1])) {
                // Within a call "1,234" is therefore two arguments, 1 and 234, not one grouped
                // number.
                ++j;
            } else if (s[j] == '.' && j + 1 == s.size() && j > i) {
                ++j;
            } else {
                break;
            }
        }
        const std::u32string run = s.substr(i, j - i);
        // Advanced early so that each `continue` below moves on. The start of the run is recovered
        // as j - run.size().
        i = j;
        if (touchesColon(s, j - run.size(), j) || isClockTimeAfterWord(s, j - run.size(), run)) {
            out += run;
            continue;
        }
        const auto pieces = splitAt(run, '.');
        if (pieces.size() >= 3 || (pieces.size() == 2 && pieces[1].find(',') != std::u32string::npos)) {
            out += run;
            continue;
        }
        const auto integer = splitAt(pieces[0], ',');
        if (integer.size() > 1 && !validGrouping(integer)) {
            out += run;
            continue;
        }
        std::u32string digits;
        for (const auto& part : integer)
            digits += part;
        // Grouping is redone only where the canonical text had it, so "1234" stays ungrouped.
        // Without a grouping separator in the format, "1,234" comes out as "1234".
        if (integer.size() > 1 && groupingSeparator) {
            std::vector<std::u32string> groups;
            std::size_t remaining = digits.size();
            // The size must be positive, or the loop below would not shrink `remaining`.
            std::size_t size = static_cast<std::size_t>(primaryGrouping > 0 ? primaryGrouping : 3);
            const std::size_t further = static_cast<std::size_t>(secondaryGrouping && *secondaryGrouping > 0 ? *secondaryGrouping : size);
            // Cuts groups from the right, the first of the primary size and the rest of the
            // secondary. With sizes 3 and 2, 1234567 gives "567", "34" and then "12". The strict
            // comparison leaves at least one digit for the leading group.
            while (remaining > size) {
                groups.insert(groups.begin(), digits.substr(remaining - size, size));
                remaining -= size;
                size = further;
            }
            groups.insert(groups.begin(), digits.substr(0, remaining));
            digits.clear();
            for (std::size_t k = 0; k < groups.size(); ++k) {
                if (k)
                    digits += *groupingSeparator;
                digits += groups[k];
            }
        }
        out += digits;
        if (pieces.size() == 2) {
            out += decimalSeparator;
            out += pieces[1];
        }
    }
    return toUtf8(out);
}

CalcResult applyToResult(const CalcNumberFormat& format, const CalcResult& result)
{
    if (format == CalcNumberFormat::english())
        return result;
    CalcResult out = result;
    out.expression = apply(format, result.expression, true);
    // Null for an error result, whose message is then left alone. Display and copy text are not
    // expressions, so their separating commas stay commas.
    if (auto* value = out.payload.value()) {
        value->display = apply(format, value->display, false);
        value->copyText = apply(format, value->copyText, false);
    }
    return out;
}

std::string calcNumberStyleTitle(CalcNumberStyle style)
{
    return style == CalcNumberStyle::english ? "English" : "System";
}

} // namespace kv::calc
