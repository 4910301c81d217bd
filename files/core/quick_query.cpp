/*
 * Answers a typed search straight from a snapshot, or gives none as soon as some text cannot be
 * folded or ordered here. The text is trimmed, screened for paths and file URLs, and folded into
 * terms. The terms are looked up in names first and, if places are left, in folders. Each batch is
 * sorted on its own and the folder batch is appended, so a folder hit never stands before a name
 * hit. An empty list is a complete answer and differs from none.
 */
#include "files/core/quick_query.h"

#include "files/core/name_bytes.h"
#include "files/core/path_order.h"
#include "files/core/snapshot_search.h"

#include <algorithm>

namespace kv::files {

namespace {

// The spaces of QChar::isSpace below 0x80.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// The result is a view into the caller's bytes and must not outlive them. Text of spaces alone
// gives an empty view.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// What the program's folding (name_folding.cpp) makes of each character from U+00A1 to U+017F
// (Latin-1 and Latin Extended-A), made by it and checked against it by the tests. Text of these
// and ASCII folds character by character: no character here folds to a combining mark, so
// nothing composes across characters.
constexpr char32_t kFoldedFirst = 0xA1, kFoldedEnd = 0x180;
// Indexed by code point less kFoldedFirst, so the order of the entries is fixed. The array has 223
// places, and one left without an initializer would be a null pointer that foldedTerms appends.
const char* const kFolded[kFoldedEnd - kFoldedFirst] = {
    "\xc2\xa1", "\xc2\xa2", "\xc2\xa3", "\xc2\xa4", "\xc2\xa5", "\xc2\xa6", "\xc2\xa7", "\xc2\xa8",
    "\xc2\xa9", "\xc2\xaa", "\xc2\xab", "\xc2\xac", "\xc2\xad", "\xc2\xae", "\xc2\xaf", "\xc2\xb0",
    "\xc2\xb1", "\xc2\xb2", "\xc2\xb3", "\xc2\xb4", "\xce\xbc", "\xc2\xb6", "\xc2\xb7", "\xc2\xb8",
    "\xc2\xb9", "\xc2\xba", "\xc2\xbb", "\xc2\xbc", "\xc2\xbd", "\xc2\xbe", "\xc2\xbf", "a",
    "a", "a", "a", "a", "a", "\xc3\xa6", "c", "e",
    "e", "e", "e", "i", "i", "i", "i", "\xc3\xb0",
    "n", "o", "o", "o", "o", "o", "\xc3\x97", "\xc3\xb8",
    "u", "u", "u", "u", "y", "\xc3\xbe", "\xc3\x9f", "a",
    "a", "a", "a", "a", "a", "\xc3\xa6", "c", "e",
    "e", "e", "e", "i", "i", "i", "i", "\xc3\xb0",
    "n", "o", "o", "o", "o", "o", "\xc3\xb7", "\xc3\xb8",
    "u", "u", "u", "u", "y", "\xc3\xbe", "y", "a",
    "a", "a", "a", "a", "a", "c", "c", "c",
    "c", "c", "c", "c", "c", "d", "d", "\xc4\x91",
    "\xc4\x91", "e", "e", "e", "e", "e", "e", "e",
    "e", "e", "e", "g", "g", "g", "g", "g",
    "g", "g", "g", "h", "h", "\xc4\xa7", "\xc4\xa7", "i",
    "i", "i", "i", "i", "i", "i", "i", "i",
    "\xc4\xb1", "\xc4\xb3", "\xc4\xb3", "j", "j", "k", "k", "\xc4\xb8",
    "l", "l", "l", "l", "l", "l", "\xc5\x80", "\xc5\x80",
    "\xc5\x82", "\xc5\x82", "n", "n", "n", "n", "n", "n",
    "\xc5\x89", "\xc5\x8b", "\xc5\x8b", "o", "o", "o", "o", "o",
    "o", "\xc5\x93", "\xc5\x93", "r", "r", "r", "r", "r",
    "r", "s", "s", "s", "s", "s", "s", "s",
    "s", "t", "t", "t", "t", "\xc5\xa7", "\xc5\xa7", "u",
    "u", "u", "u", "u", "u", "u", "u", "u",
    "u", "u", "u", "w", "w", "y", "y", "y",
    "z", "z", "z", "z", "z", "z", "s",
};

// The folded terms of the text, split at spaces and "/", or none when it holds a character
// other than ASCII and the table's.
std::optional<std::vector<std::string>> foldedTerms(std::string_view text)
{
    std::vector<std::string> terms;
    std::string current;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            if (isAsciiSpace(c) || c == '/') {
                // Runs of separators make no empty terms: "a//b" gives "a" and "b".
                if (!current.empty())
                    terms.push_back(std::move(current));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // term begins.
                current.clear();
            } else {
                current.push_back(static_cast<char>(asciiLower(c)));
            }
            continue;
        }
        // Accepts two-byte UTF-8 sequences only. The length is tested before p[1] is read, so a
        // lead byte at the very end is not read past.
        if ((c & 0xE0) != 0xC0 || end - p < 2 || (p[1] & 0xC0) != 0x80)
            return std::nullopt;
        // Five bits come from the first byte and six from the second: C3 A9 gives 0xE9, entry 72
        // of the table, which is "e".
        const char32_t code = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        // The lower bound also turns away overlong forms such as C0 80, and the no-break space
        // U+00A0.
        if (code < kFoldedFirst || code >= kFoldedEnd)
            return std::nullopt;
        current += kFolded[code - kFoldedFirst];
        p += 2;
    }
    if (!current.empty())
        terms.push_back(std::move(current));
    return terms;
}

// The program's order of results: score, then fewer grapheme clusters, then the composed
// text. None when a path's text needs more of Unicode than pathOrderKey knows.
std::optional<std::vector<std::string>> ordered(std::vector<RankedPath> ranked, std::size_t limit)
{
    struct Keyed {
        RankedPath item;
        PathOrderKey key;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(ranked.size());
    for (RankedPath& item : ranked) {
        auto key = pathOrderKey(item.path);
        // One path without a key voids the whole answer, as its place among the others is unknown.
        // This comes before the cut, so even a path that would have fallen beyond the limit
        // counts.
        if (!key)
            return std::nullopt;
        keyed.push_back({std::move(item), std::move(*key)});
    }
    // With equal scores "/a/b" (4 clusters) comes before "/a/bcd" (6). Paths that differ only in
    // how an accent is composed compare equal, and the stable sort leaves them in the order they
    // came.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.item.score != b.item.score)
            return a.item.score > b.item.score;
        if (a.key.length != b.key.length)
            return a.key.length < b.key.length;
        if (a.item.path == b.item.path)
            return false;
        return a.key.composed < b.key.composed;
    });
    // Cutting after the sort keeps the best entries.
    if (keyed.size() > limit)
        keyed.resize(limit);
    std::vector<std::string> paths;
    paths.reserve(keyed.size());
    for (Keyed& k : keyed)
        paths.push_back(std::move(k.item.path));
    return paths;
}

struct AdmitAll {
    bool admits(std::string_view, bool) const { return true; }
    bool admitsEverything() const { return true; }
};

} // namespace

std::optional<FileSearchQuery::MatchTerms> quickTerms(std::string_view text)
{
    const std::string_view t = trimmed(text);
    // Tested after trimming, so leading spaces do not hide a path. A "/" further in only separates
    // terms.
    if (t.starts_with('/') || t.starts_with('~'))
        return std::nullopt;
    if (t.size() >= 5) {
        std::string scheme(t.substr(0, 5));
        for (char& c : scheme)
            c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
        // Compared in lower case, so "File:" is refused as well.
        if (scheme == "file:")
            return std::nullopt;
    }
    auto terms = foldedTerms(t);
    if (!terms || terms->empty())
        return std::nullopt;
    return FileSearchQuery::MatchTerms::of(std::move(*terms));
}

bool isQuickQuery(std::string_view text) { return quickTerms(text).has_value(); }

std::optional<std::vector<std::string>> quickQuery(const FileIndexSnapshot& snapshot, std::string_view text)
{
    const auto terms = quickTerms(text);
    if (!terms)
        return std::nullopt;
    const FileSearchQuery::MatchTerms& query = *terms;
    auto newAdmission = [] { return AdmitAll(); };
    auto alive = [](std::uint32_t) { return false; };
    auto results = ordered(snapshotNameHits(query, snapshot, kSearchResultLimit, newAdmission, alive), kSearchResultLimit);
    if (!results)
        return std::nullopt;
    // Fewer results than the limit also means the subtraction below cannot wrap and leaves room
    // for at least one.
    if (query.terms.size() >= 2 && query.terms.size() <= 8 && results->size() < kSearchResultLimit) {
        const std::size_t room = kSearchResultLimit - results->size();
        auto more = ordered(snapshotFolderHits(query, snapshot, room, newAdmission, alive), room);
        // Name hits already found are given up too, so a partial list is never returned.
        if (!more)
            return std::nullopt;
        results->insert(results->end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    }
    return results;
}

} // namespace kv::files
