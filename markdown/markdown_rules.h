#pragma once
// Markdown rules that every Markdown reader of the program follows the same way (the notes
// editor, and later the chat's Markdown): the word-character and white-space tests, ASCII
// punctuation for escapes, table rows and delimiter cells, and bare web addresses. Plain C++
// over UTF-16 units; what differs between the readers stays with them.

#include <QStringView>

#include <optional>
#include <vector>

namespace kv::markdown_rules {

// Alphabetic, or of a numeric type; never a surrogate half.
bool isWordCharacter(char16_t unit);
// Unicode White_Space; never a surrogate half.
bool isWhiteSpace(char16_t unit);
// The text without spaces and tabs at either end.
QStringView trimmedSpacesAndTabs(QStringView text);
// The units a backslash escapes.
bool isAsciiPunctuation(char16_t unit);
// Splits a table row into its cells; none when the text holds no unescaped "|".
std::optional<std::vector<QStringView>> tableCells(QStringView row);
// "---", ":--", "--:", ":-:" and the like.
bool isDelimiterCell(QStringView cell);
// The end of a bare web address ("http://", "https://") starting at `at` inside [start, end),
// trailing punctuation and unbalanced ")" left out; none when there is none.
std::optional<qsizetype> autolinkEnd(QStringView units, qsizetype at, qsizetype start, qsizetype end);

} // namespace kv::markdown_rules
