#pragma once
// Byte-level helpers shared by the crawler, the snapshot and the search: the one name order of
// the index, the character-class mask of a name, and the locale-free folding of text. The
// folding (name_folding.cpp) needs Qt; everything else is plain C++.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class QString;

namespace kv::files {

// Name order of the index: memcmp over the common length, the shorter name first on a tie.
// No case folding, no normalisation.
inline int compareNameBytes(std::string_view a, std::string_view b)
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    if (common != 0) {
        const int c = std::memcmp(a.data(), b.data(), common);
        if (c != 0)
            return c;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

inline constexpr std::uint64_t kNonAsciiBit = std::uint64_t(1) << 40;

// The bits of the bytes alone (letters case-insensitively, digits, ".", "_", "-", space, and
// bit 40 for any byte of 0x80 or more).
std::uint64_t byteClassMask(std::string_view bytes);

// The stored mask of a name: the byte bits, plus the bits of its folded text when it holds a
// byte of 0x80 or more.
std::uint64_t nameMask(std::string_view bytes);
// The same, also giving the folded bytes the search compares (empty for an ASCII-only name, which
// is compared case-insensitively as it stands).
std::uint64_t nameMask(std::string_view bytes, std::string& folded);

// One bit (of 64) per pair of neighbouring bytes, letters lower-cased: a name whose compared bytes
// (the folded ones when it has them) hold a term holds every pair bit of the term, so the search
// skips names lacking one without reading their bytes.
std::uint64_t pairMask(std::string_view compared);

// Case- and diacritic-insensitive folding without any locale when the text holds a non-ASCII
// character, plain lower-casing otherwise. Returns UTF-8 bytes.
std::string foldText(const QString& text);
// The same for name bytes, decoded as UTF-8 with invalid sequences replaced by U+FFFD.
std::string foldBytes(std::string_view bytes);

// A path's bytes as a text in JSON (the worker's report, the refused folders kept beside the
// index): the path itself when it is UTF-8, otherwise the file URL of its bytes, percent-encoded,
// as a result of the index names such a file. Paths are absolute, so the two forms never meet,
// and a text written before the URL form reads as it did.
QString pathBytesToText(std::string_view bytes);
std::string pathBytesFromText(const QString& text);

// nameMask for a crawl thread, which folds every non-ASCII name of the disk: a name folds piece by
// piece, each piece one ASCII byte or none followed by the non-ASCII bytes up to the next ASCII
// byte (no decomposition, mark, case or composition rule reaches across an ASCII character), and
// a piece once folded is remembered. Most names share their pieces ("é", "ü", a word of kana),
// so few reach the Unicode tables. A name that is not valid UTF-8 folds whole.
class NameFolder {
public:
    std::uint64_t nameMask(std::string_view bytes, std::string& folded);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view bytes) const { return std::hash<std::string_view>()(bytes); }
    };
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_pieces;
};

// A fast 64-bit hash of name bytes for the layout's name table; not stored anywhere, so it may
// change freely.
inline std::uint64_t nameHash(std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ (bytes.size() * 0xFF51AFD7ED558CCDull);
    for (; left >= 8; left -= 8, data += 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        h = (h ^ word) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    std::uint64_t tail = 0;
    if (left != 0)
        std::memcpy(&tail, data, left);
    h = (h ^ tail) * 0x94D049BB133111EBull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

inline bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool isAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char asciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

} // namespace kv::files
