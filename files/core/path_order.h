#pragma once
// What the program's ordering of search results needs of a path's text, computed without Qt
// for the text of a home's names: Latin with accents composed or decomposed (as a Mac or an
// archive leaves them), CJK ideographs, kana, Hangul and the full-width forms. The program
// orders paths of equal score by their user-perceived length (grapheme clusters), then by
// their composed (NFC) text in UTF-16 order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::files {

struct PathOrderKey {
    std::int64_t length = 0; // grapheme clusters
    std::u16string composed; // the NFC form
};

// None for text holding anything else (a character beyond those scripts, a mark after a
// control character, bytes that are not UTF-8): its order needs the program's own rules.
std::optional<PathOrderKey> pathOrderKey(std::string_view bytes);

} // namespace kv::files
