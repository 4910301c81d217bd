/*
 * Answers commands about quoted text, such as "word count of "a b"" or ""hello" in uppercase".
 * recogniseTextUtility finds the outermost quotes, takes the command from the words on one side,
 * and hands command and text to applyTextOperation. That returns an Outcome holding either a count
 * or a new text, which is then turned into a CalcResult. Characters are handled as ICU grapheme
 * clusters, so counting, reversing and cutting keep accents with their letters. An unknown command
 * or an empty resulting text gives no answer.
 */
#include "calculator/text_utilities.h"
#include <QtGlobal>

#include "calculator/number_text.h"
#include "calculator/text_util.h"
#include "platform/numbers.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace kv::calc {

namespace {

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        if (isWhitespace(decodeUtf8(text, i))) {
            if (!current.empty())
                out.push_back(std::move(current));
            // The string has been moved from when it held a word, and its content is then
            // unspecified, so it is cleared before reuse.
            current.clear();
        } else {
            current.append(text.substr(start, i - start));
        }
    }
    if (!current.empty())
        out.push_back(std::move(current));
    return out;
}

// Joins the half-open range from begin to end, which must not exceed the list's size.
std::string join(const std::vector<std::string>& list, std::size_t begin, std::size_t end)
{
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        if (i > begin)
            out += ' ';
        out += list[i];
    }
    return out;
}

// User-perceived characters, so that "é" written with a combining accent stays one.
std::vector<std::string> graphemes(std::string_view text)
{
    std::vector<std::string> out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Without a break iterator the text is cut into single scalars, so the callers still get
    // pieces that join back in order.
    if (U_FAILURE(status)) {
        for (char32_t c : toScalars(text))
            out.push_back(toUtf8(std::u32string(1, c)));
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    // ICU reports boundaries, not characters, so each piece lies between two neighbouring
    // boundaries. Both are UTF-16 offsets into u, not byte offsets into the text.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        u.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

// Full case mapping can change the length: "ß" in upper case becomes "SS". The root locale keeps
// the result independent of the user's language, so "i" maps to "I" and not to the Turkish dotted
// form.
std::string caseMapped(std::string_view text, bool upper)
{
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (upper)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::string capitalized(std::string_view text)
{
    std::string out;
    bool startOfWord = true;
    for (const std::string& g : graphemes(text)) {
        std::size_t i = 0;
        const bool space = isWhitespace(decodeUtf8(g, i));
        if (space) {
            out += g;
            startOfWord = true;
            continue;
        }
        // The word's first letter, not its first character: "(hello" becomes "(Hello".
        i = 0;
        const bool letter = u_isalpha(static_cast<UChar32>(decodeUtf8(g, i)));
        // Letters after the first are lower-cased, so "hELLO wORLD" becomes "Hello World".
        // Non-letters leave startOfWord set, and whitespace sets it again.
        out += caseMapped(g, startOfWord && letter);
        if (letter)
            startOfWord = false;
    }
    return out;
}

// The kind says which fields count: count and title for a number, text for a changed string.
struct Outcome {
    enum class Kind { count, text } kind;
    double count = 0;
    std::string title;
    std::string text;
};

bool isOneOf(const std::string& command, std::initializer_list<std::string_view> list)
{
    return std::find(list.begin(), list.end(), command) != list.end();
}

// Expects lower-case command words. They are joined and compared as a whole phrase, so an extra
// word makes the command unknown, and an empty command matches nothing.
std::optional<Outcome> applyTextOperation(const std::vector<std::string>& command, std::string_view t)
{
    const std::string c = join(command, 0, command.size());
    if (isOneOf(c, {"length", "len", "count", "character count", "characters", "chars", "letters", "count characters"}))
        return Outcome{Outcome::Kind::count, static_cast<double>(graphemes(t).size()), QT_TRANSLATE_NOOP("Kestrova", "Characters"), {}};
    if (isOneOf(c, {"word count", "words", "count words"}))
        return Outcome{Outcome::Kind::count, static_cast<double>(words(t).size()), QT_TRANSLATE_NOOP("Kestrova", "Words"), {}};
    if (isOneOf(c, {"uppercase", "upper case", "upper", "caps"}))
        return Outcome{Outcome::Kind::text, 0, {}, caseMapped(t, true)};
    if (isOneOf(c, {"lowercase", "lower case", "lower"}))
        return Outcome{Outcome::Kind::text, 0, {}, caseMapped(t, false)};
    if (isOneOf(c, {"capitalize", "capitalized", "title case"}))
        return Outcome{Outcome::Kind::text, 0, {}, capitalized(t)};
    if (isOneOf(c, {"reverse", "reversed"})) {
        auto pieces = graphemes(t);
        std::reverse(pieces.begin(), pieces.end());
        std::string out;
        for (const auto& p : pieces)
            out += p;
        return Outcome{Outcome::Kind::text, 0, {}, out};
    }
    if (isOneOf(c, {"trim", "trimmed"}))
        return Outcome{Outcome::Kind::text, 0, {}, std::string(trimmed(t))};
    if (command.size() == 3 && (command[0] == "first" || command[0] == "last")) {
        std::string_view number = command[1];
        if (!number.empty() && number.front() == '+')
            number.remove_prefix(1);
        const auto n = parseInt64(number);
        if (!n || *n < 0)
            return std::nullopt;
        const bool first = command[0] == "first";
        const auto take = [&](const std::vector<std::string>& items, bool spaced) {
            // Asking for more items than there are takes them all. "last 2 words" of "a b c" gives
            // count 2 and begin 1, hence "b c"; zero gives an empty text, which the caller drops.
            const std::size_t count = std::min(items.size(), static_cast<std::size_t>(*n));
            const std::size_t begin = first ? 0 : items.size() - count;
            std::string out;
            for (std::size_t i = begin; i < begin + count; ++i) {
                if (spaced && i > begin)
                    out += ' ';
                out += items[i];
            }
            return out;
        };
        if (isOneOf(command[2], {"characters", "character", "chars", "char", "letters"}))
            return Outcome{Outcome::Kind::text, 0, {}, take(graphemes(t), false)};
        if (isOneOf(command[2], {"words", "word"}))
            return Outcome{Outcome::Kind::text, 0, {}, take(words(t), true)};
    }
    return std::nullopt;
}

// Positions of the quote marks ", “ and ”.
bool isQuoteAt(std::string_view text, std::size_t i, std::size_t& length)
{
    if (text[i] == '"') {
        length = 1;
        return true;
    }
    // Each curly quote is three bytes in UTF-8. Near the end of the text compare sees a shorter
    // piece and simply fails to match.
    if (text.compare(i, 3, "\u201C") == 0 || text.compare(i, 3, "\u201D") == 0) {
        length = 3;
        return true;
    }
    return false;
}

} // namespace

std::optional<CalcResult> recogniseTextUtility(std::string_view query)
{
    if (query.empty())
        return std::nullopt;
    std::optional<std::size_t> firstStart, firstEnd, lastStart, lastEnd;
    for (std::size_t i = 0; i < query.size(); ++i) {
        std::size_t length = 0;
        if (isQuoteAt(query, i, length)) {
            if (!firstStart) {
                firstStart = i;
                firstEnd = i + length;
            }
            lastStart = i;
            lastEnd = i + length;
            // The loop adds one more, so a three-byte quote is passed over whole.
            i += length - 1;
        }
    }
    // A lone quote mark is both first and last, so it is refused here. Quotes inside the outermost
    // pair remain part of the text.
    if (!firstStart || *lastStart <= *firstStart)
        return std::nullopt;
    const std::string_view quoted = query.substr(*firstEnd, *lastStart - *firstEnd);
    // The command words are lower-cased; the quoted text keeps its case, which the operations
    // depend on.
    auto before = words(toLower(query.substr(0, *firstStart)));
    auto after = words(toLower(query.substr(*lastEnd)));
    // Drops the link word in "length of" or "words in", which the command lists do not contain.
    if (!before.empty() && (before.back() == "of" || before.back() == "in"))
        before.pop_back();
    std::vector<std::string> command;
    if (!before.empty() && after.empty()) {
        command = before;
    } else if (before.empty() && !after.empty()) {
        // A command after the text needs "to", "in" or "as" before it, and that word is then left
        // out of the command.
        if (after[0] != "to" && after[0] != "in" && after[0] != "as")
            return std::nullopt;
        command.assign(after.begin() + 1, after.end());
    } else if (!before.empty() && !after.empty()) {
        return std::nullopt;
    }
    const auto outcome = applyTextOperation(command, quoted);
    if (!outcome)
        return std::nullopt;
    CalcResult r;
    r.expression = std::string(query);
    r.sourceBadge = calcText("Text");
    if (outcome->kind == Outcome::Kind::count) {
        r.targetBadge = calcText(std::string(outcome->title));
        // The shown number has grouped thousands, while the copied one stays plain.
        r.payload = CalcResult::Value{groupThousands(formatNumber(outcome->count)), formatNumber(outcome->count)};
        r.canChain = true;
        return r;
    }
    if (outcome->text.empty())
        return std::nullopt;
    r.targetBadge = calcText("Result");
    r.payload = CalcResult::Value{outcome->text, outcome->text};
    return r;
}

} // namespace kv::calc
