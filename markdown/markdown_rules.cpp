/*
 * Tests and splitters over UTF-16 text that keep no state, so calls may come in any order. The
 * results that hold text are views into the caller's units, which must outlive them. Row splitting
 * and the delimiter test both trim through the same helper, and the web address scan rests on the
 * word and white-space tests for its two ends.
 */
#include "markdown/markdown_rules.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace kv {

namespace markdown_rules {

bool isAsciiPunctuation(char16_t u)
{
    // The gaps between the four ranges are the digits, the capitals and the small letters; space
    // (32) and 127 stay out.
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

bool isWordCharacter(char16_t unit)
{
    if (QChar::isSurrogate(unit))
        return false;
    const auto c = static_cast<UChar32>(unit);
    // The numeric type lets in digits and signs such as "½"; "_" has neither property.
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char16_t u)
{
    if (QChar::isSurrogate(u))
        return false;
    return u_hasBinaryProperty(static_cast<UChar32>(u), UCHAR_WHITE_SPACE);
}

QStringView trimmedSpacesAndTabs(QStringView text)
{
    qsizetype a = 0;
    qsizetype b = text.size();
    while (a < b && (text[a] == u' ' || text[a] == u'\t'))
        ++a;
    // Stopping at a keeps the ends from crossing, so an all-blank text gives an empty view.
    while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t'))
        --b;
    return text.mid(a, b - a);
}

std::optional<std::vector<QStringView>> tableCells(QStringView row)
{
    const QStringView text = trimmedSpacesAndTabs(row);
    std::vector<QStringView> pieces;
    bool sawPipe = false;
    qsizetype cellStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            // Steps over the escaped unit, so "a\|b" has no separator and the backslash stays in
            // the cell.
            ++i;
        } else if (text[i] == u'|') {
            sawPipe = true;
            pieces.push_back(text.mid(cellStart, i - cellStart));
            cellStart = i + 1;
        }
    }
    if (!sawPipe)
        return std::nullopt;
    pieces.push_back(text.mid(std::min(cellStart, text.size())));
    // A pipe was seen, so the text is not empty here. "| a | b |" splits into "", " a ", " b ", ""
    // and loses both outer pieces; a lone "|" keeps one empty cell.
    if (text.front() == u'|')
        pieces.erase(pieces.begin());
    // Only a pipe that ends the text closes no last cell; an escaped one is the cell's text.
    if (text.size() > 1 && cellStart == text.size() && !pieces.empty())
        pieces.pop_back();
    return pieces;
}

bool isDelimiterCell(QStringView untrimmed)
{
    const QStringView cell = trimmedSpacesAndTabs(untrimmed);
    qsizetype a = 0;
    qsizetype b = cell.size();
    if (a < b && cell[a] == u':')
        ++a;
    if (b > a && cell[b - 1] == u':')
        --b;
    // No dash is left for "", ":" or "::".
    if (a >= b)
        return false;
    for (qsizetype i = a; i < b; ++i)
        if (cell[i] != u'-')
            return false;
    return true;
}

std::optional<qsizetype> autolinkEnd(QStringView u, qsizetype c, qsizetype start, qsizetype end)
{
    if (c >= end || (u[c] != u'h' && u[c] != u'H'))
        return std::nullopt;
    if (c > start && isWordCharacter(u[c - 1].unicode()))
        return std::nullopt;
    // ASCII case only: Unicode folding would take "ſ" (long s) for an "s".
    const auto prefixAt = [&](QStringView prefix) {
        if (c + prefix.size() > end)
            return false;
        for (qsizetype i = 0; i < prefix.size(); ++i) {
            char16_t unit = u[c + i].unicode();
            if (unit >= u'A' && unit <= u'Z')
                unit = static_cast<char16_t>(unit - u'A' + u'a');
            if (unit != prefix[i].unicode())
                return false;
        }
        return true;
    };
    qsizetype e = 0;
    if (prefixAt(u"https://"))
        e = c + 8;
    else if (prefixAt(u"http://"))
        e = c + 7;
    else
        return std::nullopt;
    qsizetype j = e;
    while (j < end && !isWhiteSpace(u[j].unicode()))
        ++j;
    while (j > e) {
        const char16_t last = u[j - 1].unicode();
        if (QStringView(u".,;:!?*_~").contains(QChar(last))) {
            --j;
            continue;
        }
        if (last == u')') {
            const QStringView address = u.mid(c, j - c);
            if (address.count(u')') > address.count(u'(')) {
                --j;
                continue;
            }
        }
        break;
    }
    if (j <= e)
        return std::nullopt;
    return j;
}

} // namespace markdown_rules

} // namespace kv
