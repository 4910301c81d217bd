/*
 * Decodes and encodes UTF-8 by hand and asks ICU about the properties of characters outside ASCII.
 * decodeUtf8 is the base for the rest: trimming, word joining and non-ASCII lower-casing walk a
 * string with it, and the index it advances is the cursor of their loops. No state is kept between
 * calls. The view that trimmed returns points into the caller's text, so that text must outlive
 * it.
 */
#include "calculator/text_util.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace kv::calc {

// The index must be below text.size(), since the lead byte is read without a check. A bad lead, a
// cut-off sequence or a wrong continuation byte moves the index by one byte, so a loop makes
// progress and picks up again at the next byte.
char32_t decodeUtf8(std::string_view text, std::size_t& index)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(index);
    if (lead < 0x80) {
        ++index;
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; c = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; c = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; c = lead & 0x07; }
    else { ++index; return 0xFFFD; }
    if (index + length > text.size()) {
        ++index;
        return 0xFFFD;
    }
    for (int k = 1; k < length; ++k) {
        const unsigned char next = byte(index + k);
        if ((next & 0xC0) != 0x80) {
            ++index;
            return 0xFFFD;
        }
        c = (c << 6) | (next & 0x3F);
    }
    index += length;
    // Surrogates and values past U+10FFFF have the right bit pattern, so their whole sequence is
    // consumed before U+FFFD is returned.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0xFFFD;
    return c;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::u32string toScalars(std::string_view text)
{
    std::u32string out;
    // A scalar takes at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size())
        out += decodeUtf8(text, i);
    return out;
}

std::string toUtf8(std::u32string_view scalars)
{
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars)
        appendUtf8(out, c);
    return out;
}

bool isWhitespace(char32_t c)
{
    if (c < 0x80)
        return c == ' ' || (c >= 9 && c <= 13);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool isLetter(char32_t c)
{
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // The mark categories count as letters, so a combining accent does not break a word written in
    // decomposed form.
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
    return (mask & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool hasNumericType(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isCombiningMark(char32_t c)
{
    if (c < 0x80)
        return false;
    // Enclosing marks are not counted here, although the M mask in isLetter includes them.
    const auto type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool isAlphabetic(char32_t c)
{
    return u_isUAlphabetic(static_cast<UChar32>(c));
}

std::string toLower(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
        out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    if (ascii)
        return out;
    // The ASCII loop may have copied a prefix before it met a high byte, so the slow path starts
    // again from nothing.
    out.clear();
    std::size_t i = 0;
    while (i < text.size())
        appendUtf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(decodeUtf8(text, i)))));
    return out;
}

bool containsNonAscii(std::string_view text)
{
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80)
            return true;
    return false;
}

std::string_view trimmed(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!isWhitespace(decodeUtf8(text, next)))
            break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t back = end - 1;
        // Steps back over continuation bytes (10xxxxxx) to a lead byte, so that the last character
        // is decoded whole. For a trailing U+3000, three bytes long, back moves two bytes further
        // than end - 1.
        while (back > start && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80)
            --back;
        std::size_t probe = back;
        if (!isWhitespace(decodeUtf8(text, probe)))
            break;
        end = back;
    }
    return text.substr(start, end - start);
}

std::size_t graphemeCount(std::string_view text)
{
    if (!containsNonAscii(text)) {
        // CR LF is one cluster; otherwise every ASCII byte is one.
        std::size_t count = text.size();
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] == '\r' && text[i + 1] == '\n')
                --count;
        return count;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the count falls back to scalars, so a letter with a separate accent
    // then counts as two.
    if (U_FAILURE(status))
        return toScalars(text).size();
    const icu::UnicodeString ustr = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    it->setText(ustr);
    std::size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::string joinedWords(std::string_view text)
{
    std::string out;
    std::string current;
    std::size_t i = 0;
    // Adds the finished word, with a space before it unless it is the first. An empty word is
    // ignored, so runs of whitespace give one space and the ends give none.
    const auto flush = [&] {
        if (current.empty())
            return;
        if (!out.empty())
            out += ' ';
        out += current;
        current.clear();
    };
    while (i < text.size()) {
        const std::size_t start = i;
        if (isWhitespace(decodeUtf8(text, i)))
            flush();
        else
            current.append(text.substr(start, i - start));
    }
    flush();
    return out;
}

} // namespace kv::calc
