/*
 * Splits a calculator query into tokens in one left-to-right pass, and computes the named
 * functions and constants an expression can refer to. The readers share the decoded text, a cursor
 * and the token list; one that declines leaves the cursor in place for the next to try, so the
 * order of the attempts decides ambiguous input. Many decisions look back at the last token pushed
 * as well as ahead in the text. The function tables serve both halves: they give the evaluator its
 * functions and tell the tokenizer which opening bracket starts a call, where commas separate
 * arguments. Text that cannot be tokenized and functions without a finite result both give an
 * empty optional.
 */
#include "calculator/tokenizer.h"

#include "calculator/currency.h"
#include "calculator/rounding.h"
#include "calculator/text_util.h"
#include "calculator/units.h"
#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv::calc {

namespace {

using Kind = CalcToken::Kind;

// The lookup gets the spelling as given. Callers that accept any case try the typed form first and
// the lower-case form second.
bool isUnitKey(std::string_view text)
{
    return findUnit(text) != nullptr;
}

bool isCurrencyKey(std::string_view text)
{
    return CalcCurrency::currencyWord(text) != nullptr;
}

// Digits are refused in first place but allowed later, so m2 is a name and 2m does not start one.
// The numeric test outside ASCII lets superscripts through, as in s².
bool isNameScalar(char32_t c, bool first)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (!first && c >= '0' && c <= '9');
    return isLetter(c) || (!first && hasNumericType(c));
}

// Holds the state for one query. It is used once, because run() moves the token list out at the
// end.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view text)
        : s(toScalars(text))
    {
        tokens.reserve(s.size() / 2 + 1);
    }

    // An empty optional rejects the whole query, not just the current character. The readers go
    // from specific to general: based integers and unit fractions before plain decimals, and the
    // times sign before words, since x is a letter too.
    std::optional<CalcTokens> run()
    {
        while (pos < s.size()) {
            const char32_t c = s[pos];
            if (isWhitespace(c)) {
                ++pos;
                continue;
            }
            if (c == '0' && pos + 2 < s.size() + 0 && pos + 1 < s.size()
                && std::u32string_view(U"bBoOxX").find(s[pos + 1]) != std::u32string_view::npos
                && pos + 2 < s.size()) {
                // On failure nothing has been consumed, so the 0 is read as a decimal instead:
                // 0b12 gives the number 0, followed by whatever b12 reads as.
                if (readBasedInteger())
                    continue;
            }
            if (isAsciiDigit(c)) {
                // Has to come before readDecimal, which would take the 3 of 3/4 cup by itself and
                // leave the slash to become a division.
                if (readUnitFraction())
                    continue;
                if (!readDecimal())
                    return std::nullopt;
                continue;
            }
            if ((c == 'x' || c == 'X') && isMultiplicationX()) {
                tokens.push_back(CalcToken::makeOp(CalcOperator::multiply));
                ++pos;
                continue;
            }
            if (c == '.' && pos + 1 < s.size() && isAsciiDigit(s[pos + 1])) {
                if (!readDecimal())
                    return std::nullopt;
                continue;
            }
            // The degree sign is not a letter but can open a unit name, so it is sent to the word
            // reader as well.
            if (isLetter(c) || c == U'\u00B0') {
                readWord();
                continue;
            }
            if (!readSymbol())
                return std::nullopt;
        }
        return std::move(tokens);
    }

private:
    // Unicode scalars rather than UTF-8 bytes, so that one index step is one character even for
    // signs such as ² or →.
    std::u32string s;
    // Index of the next unread scalar. The const helpers take and return indexes of their own, and
    // only an accepted reading moves this one.
    std::size_t pos = 0;
    CalcTokens tokens;
    // Brackets opened minus brackets closed so far.
    int depth = 0;
    // Depth outside the outermost function call now open, empty when there is none. While it is
    // set, readDecimal stops at commas, also inside brackets nested in the arguments.
    std::optional<int> callDepth;

    // Gives 0 past the end, so lookahead can compare characters without a bounds check of its own.
    char32_t at(std::size_t i) const { return i < s.size() ? s[i] : 0; }

    std::size_t skipSpace(std::size_t i) const
    {
        while (i < s.size() && isWhitespace(s[i]))
            ++i;
        return i;
    }

    // Stops at digits, superscripts and combining marks, so for m2 it ends after the m. Returns i
    // itself when no letter stands there, which callers use as the test for no word.
    std::size_t letterRunEnd(std::size_t i) const
    {
        while (i < s.size() && isLetter(s[i]))
            ++i;
        return i;
    }

    // from must not exceed to or the length of the text: substr throws for a start past the end,
    // and a smaller to would wrap the count.
    std::string text(std::size_t from, std::size_t to) const
    {
        return toUtf8(std::u32string_view(s).substr(from, to - from));
    }

    // Expects a 0 at the cursor and one of the letters b, o or x in either case after it. Token
    // list and cursor change only after the whole literal has been accepted.
    bool readBasedInteger()
    {
        // Setting this bit turns an ASCII capital into its small letter, so B and b choose the
        // same radix.
        const char32_t letter = s[pos + 1] | 0x20;
        const int radix = letter == 'b' ? 2 : letter == 'o' ? 8 : 16;
        const CalcNumberBase base = letter == 'b' ? CalcNumberBase::binary
            : letter == 'o'                       ? CalcNumberBase::octal
                                                  : CalcNumberBase::hexadecimal;
        std::size_t i = pos + 2;
        std::uint64_t value = 0;
        bool any = false;
        while (i < s.size()) {
            const char32_t c = s[i];
            int digit = -1;
            if (c >= '0' && c <= '9') digit = static_cast<int>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<int>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<int>(c - 'A' + 10);
            else break;
            // A hex digit too large for the radix fails the literal, while any other character
            // merely ends it: 0b12 is refused, 0xFFg stops before the g.
            if (digit >= radix)
                return false;
            // Tests for overflow before multiplying, since unsigned arithmetic would wrap
            // silently. Sixteen F digits still fit: before the last one value equals the limit
            // (UINT64_MAX - 15) / 16, and only a greater value fails. A seventeenth is refused.
            if (value > (UINT64_MAX - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(radix))
                return false;
            value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
            any = true;
            ++i;
        }
        if (!any)
            return false;
        tokens.push_back(CalcToken::makeInt(value, base));
        pos = i;
        return true;
    }

    // 1 to 15 ASCII digits not followed by ".".
    std::optional<std::pair<double, std::size_t>> readDigitRun(std::size_t i) const
    {
        std::size_t j = i;
        while (j < s.size() && isAsciiDigit(s[j]))
            ++j;
        // Integers of up to 15 digits are exact in a double. A point after the run means the
        // digits belong to a decimal, so 1.5/2 is never taken as a fraction.
        if (j == i || j - i > 15 || at(j) == '.')
            return std::nullopt;
        const auto value = parseDouble(text(i, j));
        if (!value)
            return std::nullopt;
        return std::make_pair(*value, j);
    }

    // Only looks ahead; the unit itself is read afterwards by readWord or readSymbol. It decides
    // whether 3/4 is one quantity, as in 3/4 cup, or a division, as in 3/4 + 1.
    bool unitNameFollows(std::size_t i) const
    {
        static constexpr std::u32string_view marks = U"'\"\u2019\u201D\u2032\u2033";
        // Foot and inch marks must touch the number, matching the rule in readSymbol, so they are
        // checked before any space is skipped.
        if (i < s.size() && marks.find(s[i]) != std::u32string_view::npos)
            return true;
        i = skipSpace(i);
        std::size_t j = i;
        while (j < s.size() && isNameScalar(s[j], j == i))
            ++j;
        if (j == i)
            return false;
        const std::string word = text(i, j);
        if (isUnitKey(word) || isUnitKey(toLower(word)))
            return true;
        // The first word alone may be no unit and still begin one that has two parts.
        return readCompoundUnitName(j, word).has_value();
    }

    // Reads a fraction or a mixed number as a single value when a unit follows: 1 3/4 cup gives 1
    // + 3/4 = 1.75, with the cursor left before the unit. The slash must touch both numbers, so 3
    // / 4 cup stays a division. Every refusal comes before any state changes.
    bool readUnitFraction()
    {
        const auto a = readDigitRun(pos);
        if (!a)
            return false;
        double value = 0;
        std::size_t i = a->second;
        // A space after the first number can only mean a mixed number here: that number is the
        // whole part, and numerator, slash and denominator must follow.
        if (i < s.size() && isWhitespace(s[i])) {
            i = skipSpace(i);
            const auto n = readDigitRun(i);
            if (!n || at(n->second) != '/')
                return false;
            const auto d = readDigitRun(n->second + 1);
            // With a zero denominator there is no value to form, so the text goes to the general
            // readers as a division.
            if (!d || d->first == 0)
                return false;
            value = a->first + n->first / d->first;
            i = d->second;
        } else {
            if (at(i) != '/')
                return false;
            const auto d = readDigitRun(i + 1);
            if (!d || d->first == 0)
                return false;
            value = a->first / d->first;
            i = d->second;
        }
        if (!unitNameFollows(i))
            return false;
        tokens.push_back(CalcToken::makeNumber(value));
        pos = i;
        return true;
    }

    // k is the index of the letter k right after a number. False leaves the letter for the word
    // reader, which may take it as a unit; true makes 5k into 5000.
    bool isThousandsSuffix(std::size_t k) const
    {
        if (k + 1 >= s.size())
            return true;
        // A conversion into a temperature unit marks k as a unit rather than a factor, so the
        // target is examined before anything else. The text is lower-cased, so the target may be
        // typed in any case.
        const std::string after = toLower(trimmed(text(k + 1, s.size())));
        for (std::string_view word : {"to", "in", "->", "\u2192"}) {
            if (after.starts_with(word)) {
                const std::string rest(trimmed(std::string_view(after).substr(word.size())));
                if (auto unit = findUnit(rest); unit && unit->category == UnitCategory::temperature)
                    return false;
                break;
            }
        }
        if (!isLetter(s[k + 1]))
            return true;
        // With letters attached, k is a factor only if they spell a currency, as in 5kusd.
        // Otherwise k is the start of a longer word such as km.
        return isCurrencyKey(toLower(text(k + 1, letterRunEnd(k + 1))));
    }

    // Accepts the word with or without a space before it, so 5 million and 5million both give the
    // factor 1e6. Returns the factor and the index after the word.
    std::optional<std::pair<double, std::size_t>> readScaleWord(std::size_t i) const
    {
        i = skipSpace(i);
        const std::size_t end = letterRunEnd(i);
        // The word has to end cleanly; a digit or combining mark attached to it makes it some
        // other name.
        if (end == i || (end < s.size() && (hasNumericType(s[end]) || isCombiningMark(s[end]))))
            return std::nullopt;
        const std::string word = toLower(text(i, end));
        static constexpr std::pair<std::string_view, double> scales[] = {
            {"thousand", 1e3}, {"million", 1e6}, {"billion", 1e9}, {"trillion", 1e12}, {"quadrillion", 1e15}};
        for (const auto& [name, scale] : scales)
            if (word == name)
                return std::make_pair(scale, end);
        return std::nullopt;
    }

    // A bare 5m may be a length, so m, b and t count as factors only when the token before the
    // number is a currency: usd 5m is 5e6. The number has not been pushed yet, so tokens.back() is
    // still the token in front of it. The suffix must touch the digits.
    std::optional<std::pair<double, std::size_t>> readCurrencyScaleSuffix(std::size_t i) const
    {
        if (tokens.empty() || tokens.back().kind != Kind::ident || !isCurrencyKey(tokens.back().text))
            return std::nullopt;
        const std::size_t end = letterRunEnd(i);
        if (end == i || (end < s.size() && hasNumericType(s[end])))
            return std::nullopt;
        const std::string run = text(i, end);
        if (run == "m" || run == "M") return std::make_pair(1e6, end);
        if (run == "b" || run == "B" || run == "bn") return std::make_pair(1e9, end);
        if (run == "t" || run == "T" || run == "tn") return std::make_pair(1e12, end);
        return std::nullopt;
    }

    // Collects a cleaned-up literal, parses it, then looks for a scale after it. The scales are
    // tried in a fixed order: k, a full word, then the currency suffixes. False ends the whole
    // run, which is why the cursor may already have moved by then.
    bool readDecimal()
    {
        std::string literal;
        bool point = false;
        std::size_t i = pos;
        while (i < s.size()) {
            const char32_t c = s[i];
            if (isAsciiDigit(c)) {
                literal += static_cast<char>(c);
                ++i;
            } else if (c == '.' && !point) {
                literal += '.';
                point = true;
                // Outside a function call a comma before a digit is grouping and is dropped, so
                // 1,234 is 1234. In max(1,234) it ends the number and leaves two arguments, 1 and
                // 234.
                ++i;
            } else if (c == ',' && isAsciiDigit(at(i + 1)) && !callDepth) {
                ++i;
            } else {
                break;
            }
        }
        bool exponent = false;
        if ((at(i) == 'e' || at(i) == 'E')) {
            std::size_t j = i + 1;
            if (at(j) == '+' || at(j) == '-')
                ++j;
            // The e belongs to the number only if a digit follows it, after an optional sign: 2e3
            // is 2000, but in 2e the letter stays unread and becomes a word, which can be the
            // constant e.
            if (isAsciiDigit(at(j))) {
                literal += 'e';
                if (at(i + 1) == '-')
                    literal += '-';
                while (isAsciiDigit(at(j)))
                    literal += static_cast<char>(s[j++]);
                i = j;
                exponent = true;
            }
        }
        // Gives the parser a digit on either side of the point: .5 becomes 0.5, and 5. becomes 5.
        if (!literal.empty() && literal.front() == '.')
            literal.insert(literal.begin(), '0');
        if (!literal.empty() && literal.back() == '.')
            literal.pop_back();
        const auto parsed = parseDouble(literal);
        if (!parsed || !std::isfinite(*parsed))
            return false;
        const double v = *parsed;
        pos = i;
        std::optional<double> scaled;
        if ((at(pos) == 'k' || at(pos) == 'K') && isThousandsSuffix(pos)) {
            scaled = v * 1000;
            ++pos;
        } else if (auto word = readScaleWord(pos)) {
            scaled = v * word->first;
            pos = word->second;
        } else if (auto suffix = readCurrencyScaleSuffix(pos)) {
            scaled = v * suffix->first;
            pos = suffix->second;
        }
        if (scaled) {
            // A finite number can still overflow through its scale: 1e308 thousand is infinite and
            // rejects the query.
            if (!std::isfinite(*scaled))
                return false;
            // Scaled and exponent forms get their own token kind, which keeps them distinguishable
            // from numbers written out in digits.
            tokens.push_back(CalcToken::makeCompact(*scaled));
        } else if (exponent) {
            tokens.push_back(CalcToken::makeCompact(v));
        } else {
            tokens.push_back(CalcToken::makeNumber(v));
        }
        return true;
    }

    // Tells whether an operand can be complete after this token, so that an operator may follow.
    // Factorial, percent and the closing bracket are operators that finish an operand.
    static bool endsOperand(const CalcToken& t)
    {
        switch (t.kind) {
        case Kind::number:
        case Kind::compactNumber:
        case Kind::intLiteral: return true;
        case Kind::ident:
            // These words link two operands, so what follows them begins a new one. Any other word
            // may be a unit, a constant or a currency and counts as finished.
            return t.text != "to" && t.text != "in" && t.text != "of" && t.text != "mod" && t.text != "power" && t.text != "and";
        case Kind::op: return t.op == CalcOperator::close || t.op == CalcOperator::factorial || t.op == CalcOperator::percent;
        default: return false;
        }
    }

    // Called with the cursor on an x. It is a times sign only after a complete operand and without
    // a letter directly before it, as in 3x4 or 3 x 4.
    bool isMultiplicationX() const
    {
        if (pos == 0 || tokens.empty() || isLetter(s[pos - 1]))
            return false;
        if (!endsOperand(tokens.back()))
            return false;
        const std::size_t runEnd = letterRunEnd(pos + 1);
        if (runEnd > pos + 1) {
            const std::string word = toLower(text(pos, runEnd));
            // Words that really start with x keep it: the operator xor, and currency words.
            if (word == "xor" || isCurrencyKey(word))
                return false;
        }
        // At the end of the text the space decides: 5 x is an unfinished multiplication, 5x leaves
        // the x as a word.
        const std::size_t next = skipSpace(pos + 1);
        if (next >= s.size())
            return isWhitespace(s[pos - 1]);
        // An operator or closing sign after x means x is itself the operand, as in 2x^2. The ASCII
        // + and - are not listed, so 3 x -4 still multiplies.
        static constexpr std::u32string_view stops = U"!%)*,/=^\u00D7\u00F7\u2192\u2212";
        return stops.find(s[next]) == std::u32string_view::npos;
    }

    // Matches the words in order, in any case, with optional space before each one. Returns the
    // index right after the last word, or nothing if any of them differs; no state changes, so
    // callers can try one phrase after another.
    std::optional<std::size_t> matchWords(std::initializer_list<std::string_view> words, std::size_t i) const
    {
        for (std::string_view word : words) {
            i = skipSpace(i);
            const std::size_t end = letterRunEnd(i);
            if (end == i || toLower(text(i, end)) != word)
                return std::nullopt;
            i = end;
        }
        return i;
    }

    // A cheap filter ahead of operatorWordTokens. The letters are the initials of the words
    // handled there, and the lengths run from to (2) to percentage and multiplied (10). A new
    // operator word outside these bounds would never be reached until they are widened.
    static bool mayBeOperatorWord(std::string_view word)
    {
        if (word.size() < 2 || word.size() > 10)
            return false;
        return std::string_view("pmtdscrePMTDSCRE").find(word.front()) != std::string_view::npos;
    }

    // Translates an operator word that follows an operand; word is lower case and i is the index
    // after it. Returns where reading resumes. Each empty result comes before any token is pushed,
    // so the caller can still treat the word as a name.
    std::optional<std::size_t> operatorWordTokens(const std::string& word, std::size_t i)
    {
        if (i < s.size() && (hasNumericType(s[i]) || isCombiningMark(s[i])))
            return std::nullopt;
        const auto emit = [&](CalcOperator op) { tokens.push_back(CalcToken::makeOp(op)); };
        if (word == "per") {
            // The longer phrase is tried first; otherwise 5 per cent would turn into a division by
            // something called cent.
            if (auto after = matchWords({"cent"}, i)) {
                emit(CalcOperator::percent);
                return after;
            }
            emit(CalcOperator::divide);
            return i;
        }
        if (word == "percent" || word == "percentage") { emit(CalcOperator::percent); return i; }
        if (word == "exponent") { emit(CalcOperator::power); return i; }
        if (word == "raised") {
            auto after = matchWords({"to"}, i);
            if (!after)
                return std::nullopt;
            // Both raised to 3 and raised to the power of 3 become one power operator. The longer
            // ending is optional and moves the resume point only when all of it matches.
            if (auto more = matchWords({"the", "power", "of"}, *after))
                after = more;
            emit(CalcOperator::power);
            return after;
        }
        if (word == "plus") { emit(CalcOperator::add); return i; }
        if (word == "minus") { emit(CalcOperator::subtract); return i; }
        if (word == "times") { emit(CalcOperator::multiply); return i; }
        if (word == "squared" || word == "cubed") {
            emit(CalcOperator::power);
            // The exponent is pushed along with the operator, so 5 squared yields the same tokens
            // as 5 ^ 2.
            tokens.push_back(CalcToken::makeNumber(word == "squared" ? 2 : 3));
            return i;
        }
        if (word == "divided" || word == "multiplied") {
            auto after = matchWords({"by"}, i);
            if (!after)
                return std::nullopt;
            emit(word == "divided" ? CalcOperator::divide : CalcOperator::multiply);
            return after;
        }
        // Normally to is left as a word, as conversions need it. It is a power only in to the
        // power of, or when a number follows the: 2 to the 8 becomes 2 ^ 8, with the 8 still to be
        // read.
        if (word == "to") {
            if (auto after = matchWords({"the", "power", "of"}, i)) {
                emit(CalcOperator::power);
                return after;
            }
            if (auto the = matchWords({"the"}, i); the && *the < s.size() && isWhitespace(s[*the])) {
                const std::size_t next = skipSpace(*the);
                if (next < s.size() && hasNumericType(s[next])) {
                    emit(CalcOperator::power);
                    return the;
                }
            }
        }
        return std::nullopt;
    }

    // Looks for a unit name in two parts, joined by a slash or a space, starting right after
    // prefix. Only a known unit is accepted, so text like 5 km / 2 falls back to separate tokens.
    // Returns the matched key and the index after it.
    std::optional<std::pair<std::string, std::size_t>> readCompoundUnitName(std::size_t i, const std::string& prefix) const
    {
        if (i >= s.size())
            return std::nullopt;
        std::string separator;
        if (s[i] == '/')
            separator = "/";
        else if (isWhitespace(s[i]))
            separator = " ";
        else
            return std::nullopt;
        std::size_t j = skipSpace(i + 1);
        const std::size_t start = j;
        while (j < s.size() && (isNameScalar(s[j], false)))
            ++j;
        if (j == start)
            return std::nullopt;
        // Several spaces between the parts, or spaces after the slash, collapse here, because the
        // key is rebuilt with a single separator.
        std::string candidate = prefix + separator + text(start, j);
        // Unit keys are looked up with plain digits, so m/s² is tried as m/s2. Both superscripts
        // take two bytes in UTF-8, hence the steps of 2; other bytes are copied unchanged.
        if (containsNonAscii(candidate)) {
            std::string replaced;
            for (std::size_t k = 0; k < candidate.size();) {
                if (candidate.compare(k, 2, "\u00B2") == 0) { replaced += '2'; k += 2; }
                else if (candidate.compare(k, 2, "\u00B3") == 0) { replaced += '3'; k += 2; }
                else replaced += candidate[k++];
            }
            candidate = std::move(replaced);
        }
        if (isUnitKey(candidate))
            return std::make_pair(candidate, j);
        std::string lower = toLower(candidate);
        if (isUnitKey(lower))
            return std::make_pair(lower, j);
        return std::nullopt;
    }

    // Reads one word and settles its role in this order: currency attached to a number, operator
    // word, the start of squared root or cubed root, unit in two parts, plain name. An earlier
    // role wins, so moving a step changes how ambiguous words are read.
    void readWord()
    {
        const std::size_t start = pos;
        std::size_t i = letterRunEnd(pos);
        std::string word = text(start, i);
        if (i < s.size()) {
            if (isAsciiDigit(s[i]) && !word.empty()) {
                const std::string lower = toLower(word);
                // In usd100 the digits are an amount, so the word ends before them. If the letters
                // are a unit, the digits stay part of the name, as in m2.
                if (!isUnitKey(lower) && isCurrencyKey(lower)) {
                    tokens.push_back(CalcToken::makeIdent(lower));
                    pos = i;
                    return;
                }
            }
            while (i < s.size()) {
                const char32_t c = s[i];
                if (isLetter(c) || isCombiningMark(c) || isAsciiDigit(c) || c == U'\u00B0') {
                    appendUtf8(word, c);
                } else if (c == U'\u00B2') {
                    // Superscripts are stored as digits, so m² and m2 end up as the same name.
                    word += '2';
                } else if (c == U'\u00B3') {
                    word += '3';
                } else {
                    break;
                }
                ++i;
            }
        }
        const std::string lower = toLower(word);
        // Without an operand before them these words cannot act as operators, and they are kept as
        // names.
        if (!tokens.empty() && endsOperand(tokens.back()) && mayBeOperatorWord(word)) {
            if (auto next = operatorWordTokens(lower, i)) {
                pos = *next;
                return;
            }
        }
        if ((lower == "squared" || lower == "cubed")) {
            const std::size_t j = skipSpace(i);
            const std::size_t end = letterRunEnd(j);
            // Rewrites squared root as square root. Only the first word is consumed; root is read
            // as the next token.
            if (end > j && toLower(text(j, end)) == "root") {
                tokens.push_back(CalcToken::makeIdent(lower == "squared" ? "square" : "cube"));
                pos = i;
                return;
            }
        }
        // Comes before the single-word case so that km/h stays one unit instead of becoming km, a
        // division and h.
        if (auto compound = readCompoundUnitName(i, word)) {
            tokens.push_back(CalcToken::makeIdent(compound->first));
            pos = compound->second;
            return;
        }
        // A spelling that is a unit key as typed keeps its case, since case can tell units apart.
        // Everything else is lower-cased, which makes SIN and sin the same function.
        tokens.push_back(CalcToken::makeIdent(isUnitKey(word) ? word : lower));
        pos = i;
    }

    // Tells modulo from percent for the % at the cursor. Modulo needs a space before the sign, a
    // number or closing bracket to its left and a digit to its right: 10 % 3 qualifies, 10% 3 and
    // 10 % of 50 do not.
    bool isSpacedModulo() const
    {
        if (pos == 0 || !isWhitespace(s[pos - 1]) || tokens.empty())
            return false;
        const CalcToken& last = tokens.back();
        if (!(last.kind == Kind::number || last.kind == Kind::compactNumber || last.kind == Kind::intLiteral
              || last.isOp(CalcOperator::close)))
            return false;
        std::size_t i = skipSpace(pos + 1);
        if (!isAsciiDigit(at(i)))
            return false;
        while (i < s.size() && (isAsciiDigit(s[i]) || s[i] == '.'))
            ++i;
        i = skipSpace(i);
        // A right-hand number that carries its own % is a percentage, so in 10 % 3% the first sign
        // is not a modulo.
        return i >= s.size() || s[i] != '%';
    }

    // Handles what no other reader claimed. False means the character cannot belong to an
    // expression here, and the query is rejected.
    bool readSymbol()
    {
        const char32_t c = s[pos];
        if (auto code = currencySymbolCode(c)) {
            tokens.push_back(CalcToken::makeIdent(std::string(*code)));
            ++pos;
            return true;
        }
        static constexpr std::u32string_view footMarks = U"'\u2019\u2032";
        static constexpr std::u32string_view inchMarks = U"\"\u201D\u2033";
        const bool foot = footMarks.find(c) != std::u32string_view::npos;
        const bool inch = inchMarks.find(c) != std::u32string_view::npos;
        if (foot || inch) {
            if (pos == 0 || !isAsciiDigit(s[pos - 1]))
                return false;
            // The name is inch rather than in because endsOperand treats in as a linking word;
            // with that name the x in 5" x 3" would not be seen as a times sign.
            tokens.push_back(CalcToken::makeIdent(foot ? "ft" : "inch"));
            ++pos;
            return true;
        }
        const char32_t next = at(pos + 1);
        const auto two = [&](CalcOperator op) {
            tokens.push_back(CalcToken::makeOp(op));
            pos += 2;
            return true;
        };
        // Pairs are matched before single characters. Otherwise <= would become a less-than
        // followed by a lone =, which is refused.
        if (c == '*' && next == '*') return two(CalcOperator::power);
        if (c == '<' && next == '<') return two(CalcOperator::shiftLeft);
        if (c == '>' && next == '>') return two(CalcOperator::shiftRight);
        if (c == '!' && next == '=') return two(CalcOperator::notEqual);
        if (c == '=' && next == '=') return two(CalcOperator::equal);
        if (c == '<' && next == '=') return two(CalcOperator::lessEqual);
        if (c == '>' && next == '=') return two(CalcOperator::greaterEqual);
        if (c == '-' && next == '>') {
            tokens.push_back(CalcToken::makeArrow());
            pos += 2;
            return true;
        }
        if (c == '=') {
            // An = as the very last character, as in 2+2=, is consumed without a token. Anywhere
            // else a single = rejects the query.
            if (pos + 1 == s.size()) {
                ++pos;
                return true;
            }
            return false;
        }
        const auto one = [&](CalcOperator op) {
            tokens.push_back(CalcToken::makeOp(op));
            ++pos;
            return true;
        };
        switch (c) {
        case ',':
            tokens.push_back(CalcToken::makeComma());
            ++pos;
            return true;
        case '%':
            if (isSpacedModulo()) {
                // Pushes the same token that the written word mod produces, so 10 % 3 and 10 mod 3
                // look alike from here on.
                tokens.push_back(CalcToken::makeIdent("mod"));
                ++pos;
                return true;
            }
            return one(CalcOperator::percent);
        case '(': {
            // Only the outermost call is recorded, with the depth before its bracket is counted.
            // In 2*(max(1,2)+1,000) max stores 1; its closing bracket brings depth back to 1 and
            // clears the mark, so 1,000 is read as a thousand again.
            if (!callDepth && !tokens.empty() && tokens.back().kind == Kind::ident
                && (oneArgumentFunction(tokens.back().text) || isMultiArgumentFunction(tokens.back().text)))
                callDepth = depth;
            ++depth;
            return one(CalcOperator::open);
        }
        case ')':
            --depth;
            if (callDepth && depth == *callDepth)
                callDepth.reset();
            return one(CalcOperator::close);
        case '!': return one(CalcOperator::factorial);
        case '+': return one(CalcOperator::add);
        case '&': return one(CalcOperator::bitAnd);
        case '<': return one(CalcOperator::less);
        case '>': return one(CalcOperator::greater);
        case '^': return one(CalcOperator::power);
        case '|': return one(CalcOperator::bitOr);
        case '~': return one(CalcOperator::bitNot);
        case U'\u2260': return one(CalcOperator::notEqual);
        case U'\u2264': return one(CalcOperator::lessEqual);
        case U'\u2265': return one(CalcOperator::greaterEqual);
        case U'\u22BB': return one(CalcOperator::bitXor);
        case '*':
        case U'\u00D7':
        // The middle dot joins the parts of compound unit symbols in our own result texts
        // (kg·m), which must read back when an answer is put in the search field again.
        case U'\u00B7':
        case U'\u22C5':
            return one(CalcOperator::multiply);
        case '/':
        case U'\u00F7': return one(CalcOperator::divide);
        case U'\u2212':
        case '-': return one(CalcOperator::subtract);
        case U'\u2192':
            tokens.push_back(CalcToken::makeArrow());
            ++pos;
            return true;
        case U'\u00B2':
        case U'\u00B3':
            // A superscript after a bracket or number, as in the unit text (m/s)², is a power.
            tokens.push_back(CalcToken::makeOp(CalcOperator::power));
            tokens.push_back(CalcToken::makeNumber(c == U'\u00B2' ? 2 : 3));
            ++pos;
            return true;
        default:
            return false;
        }
    }
};

// Adds the largest double below 0.5, then truncates. With 0.5 itself, 0.49999999999999994 would
// sum to 1 and round up wrongly. Exact halves still move outwards, because 2.5 plus this constant
// rounds to 3. copysign gives -2.5 the mirrored result, -3.
double roundHalfAway(double x)
{
    return std::trunc(x + std::copysign(0.49999999999999994, x));
}

double signOf(double x)
{
    return x > 0 ? 1 : x < 0 ? -1 : 0;
}

// Whether sin or cos of x is zero up to the rounding of x itself: pi/2 is not exact in binary, so
// cos(90°) comes out near 6e-17 and tan(90°) as 1.6e16, a number no one asked for. At such a pole
// the function has no value.
bool atPole(double divisor, double x)
{
    // The tolerance is four epsilons, about 8.9e-16, and grows with x above 1 because the spacing
    // of doubles does. At 90° it is about 1.4e-15, well above the leftover 6e-17.
    return std::fabs(divisor) <= 4 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(x));
}

// The same rounding leaves sin(180°) at 1.2e-16 where the answer is 0. Near 0 itself sin x is x
// and exact, so only zeros away from the origin are rounded off.
double sineOf(double x)
{
    const double s = std::sin(x);
    return std::fabs(x) >= 1 && atPole(s, x) ? 0.0 : s;
}

// Needs no exception near the origin, unlike sineOf, because cosine is 1 there and has no zero to
// mistake.
double cosineOf(double x)
{
    const double c = std::cos(x);
    return atPole(c, x) ? 0.0 : c;
}

double tangentOf(double x)
{
    // NaN stands for no value; evaluateFunction turns it into an empty result.
    if (atPole(std::cos(x), x))
        return std::numeric_limits<double>::quiet_NaN();
    return std::fabs(x) >= 1 && atPole(std::sin(x), x) ? 0.0 : std::tan(x);
}

// Zeros and poles swap places compared with tangentOf. The origin is itself a pole here, so the
// sine test applies at every size of x.
double cotangentOf(double x)
{
    if (atPole(std::sin(x), x))
        return std::numeric_limits<double>::quiet_NaN();
    return atPole(std::cos(x), x) ? 0.0 : 1 / std::tan(x);
}

// Shared by sec and csc. x is passed only to scale the pole tolerance.
double reciprocalUnlessPole(double divisor, double x)
{
    return atPole(divisor, x) ? std::numeric_limits<double>::quiet_NaN() : 1 / divisor;
}

struct NamedFunction {
    std::string_view name;
    OneArgumentFunction f;
};

// The forms with exactly one argument. round and log also exist with two, where the second
// argument gives the decimal places or the base; log alone is base 10. The tokenizer consults
// these names at an opening bracket, so a new entry also changes how commas inside that call are
// read.
const NamedFunction oneArgumentFunctions[] = {
    {"sqrt", [](double x) { return std::sqrt(x); }},
    {"log", [](double x) { return std::log10(x); }},
    {"ln", [](double x) { return std::log(x); }},
    {"sin", sineOf},
    {"cos", cosineOf},
    {"tan", tangentOf},
    {"abs", [](double x) { return std::fabs(x); }},
    {"floor", [](double x) { return std::floor(x); }},
    {"ceil", [](double x) { return std::ceil(x); }},
    {"round", roundHalfAway},
    {"cot", cotangentOf},
    {"sec", [](double x) { return reciprocalUnlessPole(std::cos(x), x); }},
    {"csc", [](double x) { return reciprocalUnlessPole(std::sin(x), x); }},
    {"asin", [](double x) { return std::asin(x); }},
    {"acos", [](double x) { return std::acos(x); }},
    {"atan", [](double x) { return std::atan(x); }},
    {"arcsin", [](double x) { return std::asin(x); }},
    {"arccos", [](double x) { return std::acos(x); }},
    {"arctan", [](double x) { return std::atan(x); }},
    {"sinh", [](double x) { return std::sinh(x); }},
    {"cosh", [](double x) { return std::cosh(x); }},
    {"tanh", [](double x) { return std::tanh(x); }},
    {"asinh", [](double x) { return std::asinh(x); }},
    {"acosh", [](double x) { return std::acosh(x); }},
    {"atanh", [](double x) { return std::atanh(x); }},
    {"cbrt", [](double x) { return std::cbrt(x); }},
    {"exp", [](double x) { return std::exp(x); }},
    {"log2", [](double x) { return std::log2(x); }},
    {"sign", signOf},
    {"trunc", [](double x) { return std::trunc(x); }},
};

// Names that may take several arguments. Like the table above, it makes the tokenizer read commas
// as separators, and each name needs its branch in evaluateFunction.
constexpr std::string_view multiArgumentFunctions[] = {
    "hypot", "round", "log", "gcd", "lcm", "atan2", "pow", "root", "fmod", "min",
    "max", "sum", "avg", "mean", "average", "median", "count", "stddev", "stdev"};
constexpr std::string_view unitAwareFunctions[] = {
    "hypot", "round", "min", "max", "sum", "avg", "mean", "average", "median", "stddev", "stdev"};

// Below 2^53 every integer has an exact double, so converting to an integer type and back loses
// nothing.
bool integralBelow53(double x)
{
    return std::trunc(x) == x && std::fabs(x) < 9007199254740992.0;
}

} // namespace

std::optional<CalcTokens> tokenize(std::string_view text)
{
    return Tokenizer(text).run();
}

// Matches the exact lower-case name, the form readWord produces for words that are not units, and
// returns null for an unknown one.
OneArgumentFunction oneArgumentFunction(std::string_view name)
{
    for (const auto& f : oneArgumentFunctions)
        if (f.name == name)
            return f.f;
    return nullptr;
}

bool isMultiArgumentFunction(std::string_view name)
{
    return std::find(std::begin(multiArgumentFunctions), std::end(multiArgumentFunctions), name) != std::end(multiArgumentFunctions);
}

bool isUnitAwareFunction(std::string_view name)
{
    return std::find(std::begin(unitAwareFunctions), std::end(unitAwareFunctions), name) != std::end(unitAwareFunctions);
}

std::optional<double> namedConstant(std::string_view name)
{
    if (name == "pi" || name == "\u03C0") return 3.141592653589793;
    if (name == "e") return 2.718281828459045;
    if (name == "tau" || name == "\u03C4") return 6.283185307179586;
    if (name == "phi") return 1.618033988749895;
    if (name == "half") return 0.5;
    return std::nullopt;
}

// Names that take any number of arguments are checked first, then those with exactly two, and a
// single argument goes to the table. An unknown name, a wrong count, an empty list and a result
// that is not finite all return nothing.
std::optional<double> evaluateFunction(std::string_view name, const std::vector<double>& x)
{
    const std::size_t n = x.size();
    if (n == 0)
        return std::nullopt;
    // Besides rejecting infinities this keeps NaN away from min, max and the sort, whose
    // comparisons need a consistent order.
    for (double v : x)
        if (!std::isfinite(v))
            return std::nullopt;
    std::optional<double> r;
    const auto mean = [&] {
        double m = 0;
        // Divides before adding, so large values do not overflow on the way: the mean of 1.5e308
        // and 1.5e308 stays finite, though their sum does not.
        for (double v : x)
            m += v / static_cast<double>(n);
        return m;
    };
    if (name == "min") r = *std::min_element(x.begin(), x.end());
    else if (name == "max") r = *std::max_element(x.begin(), x.end());
    else if (name == "sum") { double t = 0; for (double v : x) t += v; r = t; }
    else if (name == "avg" || name == "mean" || name == "average") r = mean();
    else if (name == "median") {
        std::vector<double> sorted = x;
        std::sort(sorted.begin(), sorted.end());
        // With an even count the two middle values are averaged: 1, 2, 3, 4 gives (2 + 3) * 0.5 =
        // 2.5.
        r = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) * 0.5;
    } else if (name == "count") r = static_cast<double>(n);
    else if (name == "stddev" || name == "stdev") {
        // This is the sample deviation with divisor n - 1, which would be 0 for a single value.
        // For 2 and 4 it is the square root of 2 / 1.
        if (n == 1)
            return std::nullopt;
        const double m = mean();
        double sum = 0;
        for (double v : x)
            sum += (v - m) * (v - m);
        r = std::sqrt(sum / static_cast<double>(n - 1));
    } else if (name == "hypot") {
        double h = 0;
        // Folding the values pairwise avoids squaring large ones directly: 3, 4, 12 goes through 3
        // and 5 to 13.
        for (double v : x)
            h = std::hypot(h, v);
        r = h;
    } else if (name == "gcd" || name == "lcm") {
        std::vector<std::uint64_t> values;
        for (double v : x) {
            if (!integralBelow53(v))
                return std::nullopt;
            values.push_back(static_cast<std::uint64_t>(std::fabs(v)));
        }
        const auto gcd = [](std::uint64_t a, std::uint64_t b) {
            while (b) { const auto t = a % b; a = b; b = t; }
            return a;
        };
        // The neutral starting values: gcd(0, v) is v, and the least common multiple of 1 and v is
        // v.
        std::uint64_t acc = name == "gcd" ? 0 : 1;
        for (std::uint64_t v : values) {
            if (name == "gcd") {
                acc = gcd(acc, v);
            } else {
                // A zero makes the whole lcm zero. It has to be caught here because the overflow
                // test below divides by v.
                if (v == 0 || acc == 0) { acc = 0; continue; }
                // Dividing first keeps the product small: for 4 and 6 it is 4 / 2 = 2, then 2 * 6
                // = 12. The first half of the next test keeps the product in its second half from
                // wrapping.
                const std::uint64_t part = acc / gcd(acc, v);
                if (part > UINT64_MAX / v || part * v > static_cast<std::uint64_t>(INT64_MAX))
                    return std::nullopt;
                acc = part * v;
            }
        }
        // From 2^53 on a double may not hold the integer exactly, so no answer is given instead of
        // an approximate one.
        if (acc >= 9007199254740992ull)
            return std::nullopt;
        r = static_cast<double>(acc);
    } else if (n == 2) {
        const double a = x[0], b = x[1];
        if (name == "round") {
            // The number of places must be whole, and the range keeps the power of ten finite and
            // above zero. Negative places round left of the point: 1234 with -2 becomes 12.34,
            // then 12, then 1200.
            if (std::trunc(b) != b || b < -308 || b > 308)
                return std::nullopt;
            const double f = std::pow(10.0, b);
            // If scaling overflows, a is so large that it has no digits at that place, and it is
            // returned as it is.
            r = std::isfinite(a * f) ? roundHalfAway(snapToRoundingStep(a * f)) / f : a;
        } else if (name == "log") {
            // The value comes first and the base second: log(8, 2) is 3. Base 1 is excluded
            // because its logarithm, the divisor, is 0.
            if (!(a > 0 && b > 0 && b != 1))
                return std::nullopt;
            r = std::log(a) / std::log(b);
        } else if (name == "atan2") r = std::atan2(a, b);
        else if (name == "pow") r = std::pow(a, b);
        else if (name == "root") {
            if (b == 0)
                return std::nullopt;
            const bool oddInteger = std::trunc(b) == b && std::fmod(std::fabs(b), 2.0) == 1.0;
            // pow gives NaN for a negative base with a fractional exponent, so odd roots are taken
            // of the positive value and negated: root(-8, 3) is about -2. Even roots of negatives
            // stay NaN and are dropped at the end.
            r = a < 0 && oddInteger ? -std::pow(-a, 1 / b) : std::pow(a, 1 / b);
        } else if (name == "fmod") r = std::fmod(a, b);
        else return std::nullopt;
    } else if (n == 1) {
        const auto f = oneArgumentFunction(name);
        if (!f)
            return std::nullopt;
        r = f(x[0]);
    } else {
        return std::nullopt;
    }
    // The common exit check: overflow, poles and domain errors such as sqrt(-1) all end here as no
    // result.
    if (!r || !std::isfinite(*r))
        return std::nullopt;
    return r;
}

} // namespace kv::calc
