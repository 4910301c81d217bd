#include "files/core/quick_query.h"

#include "files/core/name_bytes.h"
#include "files/core/snapshot_search.h"

#include <algorithm>

namespace kv::files {

namespace {

// The spaces of QChar::isSpace below 0x80.
bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The folded terms of ASCII text, split at spaces and "/".
std::vector<std::string> foldedTerms(std::string_view text)
{
    std::vector<std::string> terms;
    std::string current;
    for (const char c : text) {
        if (isAsciiSpace(static_cast<unsigned char>(c)) || c == '/') {
            if (!current.empty())
                terms.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(static_cast<char>(asciiLower(static_cast<unsigned char>(c))));
        }
    }
    if (!current.empty())
        terms.push_back(std::move(current));
    return terms;
}

// The number of characters of a path whose every character is its own grapheme and unchanged
// by composition, so that counting code points and comparing bytes order paths as the
// program's search does: valid UTF-8 of U+0020 to U+02FF (below the combining marks) and the
// unified CJK ideographs. None for anything else.
std::optional<std::int64_t> plainLength(std::string_view bytes)
{
    std::int64_t count = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        char32_t code = 0;
        if (c < 0x80) {
            code = c;
            p += 1;
        } else if ((c & 0xE0) == 0xC0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            code = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
            if (code < 0x80)
                return std::nullopt;
            p += 2;
        } else if ((c & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            code = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
            p += 3;
        } else {
            return std::nullopt;
        }
        const bool plain = (code >= 0x20 && code < 0x300) || (code >= 0x4E00 && code < 0xA000);
        if (!plain)
            return std::nullopt;
        ++count;
    }
    return count;
}

// The program's order of results: score, then fewer characters, then the text. None when a
// path is not plain (see plainLength).
std::optional<std::vector<std::string>> ordered(std::vector<RankedPath> ranked, std::size_t limit)
{
    struct Keyed {
        RankedPath item;
        std::int64_t length;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(ranked.size());
    for (RankedPath& item : ranked) {
        const auto length = plainLength(item.path);
        if (!length)
            return std::nullopt;
        keyed.push_back({std::move(item), *length});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.item.score != b.item.score)
            return a.item.score > b.item.score;
        if (a.length != b.length)
            return a.length < b.length;
        return a.item.path < b.item.path;
    });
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
};

} // namespace

bool isQuickQuery(std::string_view text)
{
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return false;
    const std::string_view t = trimmed(text);
    if (t.starts_with('/') || t.starts_with('~'))
        return false;
    if (t.size() >= 5) {
        std::string scheme(t.substr(0, 5));
        for (char& c : scheme)
            c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
        if (scheme == "file:")
            return false;
    }
    return !foldedTerms(t).empty();
}

std::optional<std::vector<std::string>> quickQuery(const FileIndexSnapshot& snapshot, std::string_view text)
{
    if (!isQuickQuery(text))
        return std::nullopt;
    const auto query = FileSearchQuery::MatchTerms::of(foldedTerms(trimmed(text)));
    auto newAdmission = [] { return AdmitAll(); };
    auto alive = [](std::uint32_t) { return false; };
    auto results = ordered(snapshotNameHits(query, snapshot, kSearchResultLimit, newAdmission, alive), kSearchResultLimit);
    if (!results)
        return std::nullopt;
    if (query.terms.size() >= 2 && query.terms.size() <= 8 && results->size() < kSearchResultLimit) {
        const std::size_t room = kSearchResultLimit - results->size();
        auto more = ordered(snapshotFolderHits(query, snapshot, room, newAdmission, alive), room);
        if (!more)
            return std::nullopt;
        results->insert(results->end(), std::make_move_iterator(more->begin()), std::make_move_iterator(more->end()));
    }
    return results;
}

} // namespace kv::files
