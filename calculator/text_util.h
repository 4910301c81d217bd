#pragma once
// Small Unicode helpers over UTF-8 text, answered by ICU's character properties.

#include <string>
#include <string_view>

namespace kv::calc {

// Decodes the scalar at `index` and advances past it; a malformed byte reads as U+FFFD.
char32_t decodeUtf8(std::string_view text, std::size_t& index);
void appendUtf8(std::string& out, char32_t c);
std::u32string toScalars(std::string_view text);
std::string toUtf8(std::u32string_view scalars);

bool isWhitespace(char32_t c);
// ASCII letters and the Unicode categories L and M.
bool isLetter(char32_t c);
inline bool isAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool hasNumericType(char32_t c);
bool isCombiningMark(char32_t c);
bool isAlphabetic(char32_t c);

std::string toLower(std::string_view text);
bool containsNonAscii(std::string_view text);
// The words of `text` (runs between Unicode whitespace) joined by single spaces.
std::string joinedWords(std::string_view text);
// Trims Unicode whitespace at both ends.
std::string_view trimmed(std::string_view text);
// Number of extended grapheme clusters.
std::size_t graphemeCount(std::string_view text);

} // namespace kv::calc
