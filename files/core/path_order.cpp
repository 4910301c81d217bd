#include "files/core/path_order.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kv::files {

namespace {

#include "files/core/path_order_tables.inc"

bool isStarter(char32_t c)
{
    const auto* span = std::upper_bound(std::begin(kStarterSpans), std::end(kStarterSpans), c,
                                        [](char32_t value, const auto& s) { return value < s[1]; });
    return span != std::end(kStarterSpans) && (*span)[0] <= c;
}

// The mark's combining class, or none for a character that is no handled mark.
std::optional<std::uint8_t> markClass(char32_t c)
{
    const auto* mark = std::lower_bound(std::begin(kMarks), std::end(kMarks), c,
                                        [](const auto& m, char32_t value) { return m.first < value; });
    if (mark == std::end(kMarks) || mark->first != c)
        return std::nullopt;
    return mark->second;
}

void appendDecomposed(char32_t c, std::vector<char32_t>& out)
{
    const auto* d = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), c,
                                     [](const auto& entry, char32_t value) { return entry[0] < value; });
    if (d == std::end(kDecompositions) || (*d)[0] != c) {
        out.push_back(c);
        return;
    }
    for (int i = 1; i < 5 && (*d)[i] != 0; ++i)
        out.push_back((*d)[i]);
}

std::optional<char32_t> composite(char32_t first, char32_t mark)
{
    const auto* p = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), std::pair{first, mark},
                                     [](const auto& entry, const std::pair<char32_t, char32_t>& v) {
                                         return entry[0] != v.first ? entry[0] < v.first : entry[1] < v.second;
                                     });
    if (p == std::end(kCompositions) || (*p)[0] != first || (*p)[1] != mark)
        return std::nullopt;
    return (*p)[2];
}

// One cluster (a starter and the marks after it, or marks alone at the start) in composed form.
void composeCluster(std::vector<char32_t>& cluster, std::u16string& out)
{
    // Most of a home's paths are ASCII, whose characters neither decompose nor compose alone.
    if (cluster.size() == 1 && cluster.front() < 0x80) {
        out.push_back(static_cast<char16_t>(cluster.front()));
        return;
    }
    std::vector<char32_t> sequence;
    sequence.reserve(cluster.size() + 3);
    for (char32_t c : cluster)
        appendDecomposed(c, sequence);
    const bool startsWithStarter = !markClass(sequence.front());
    const auto firstMark = sequence.begin() + (startsWithStarter ? 1 : 0);
    std::stable_sort(firstMark, sequence.end(), [](char32_t a, char32_t b) { return *markClass(a) < *markClass(b); });
    if (!startsWithStarter) {
        for (char32_t c : sequence)
            out.push_back(static_cast<char16_t>(c));
        return;
    }
    // A mark joins the starter unless a mark kept before it has a class as high as its own.
    char32_t starter = sequence.front();
    std::u16string kept;
    int lastClass = -1;
    for (auto it = firstMark; it != sequence.end(); ++it) {
        const int cls = *markClass(*it);
        if (lastClass < cls)
            if (const auto joined = composite(starter, *it)) {
                starter = *joined;
                continue;
            }
        kept.push_back(static_cast<char16_t>(*it));
        lastClass = cls;
    }
    out.push_back(static_cast<char16_t>(starter));
    out += kept;
}

} // namespace

std::optional<PathOrderKey> pathOrderKey(std::string_view bytes)
{
    PathOrderKey key;
    key.composed.reserve(bytes.size());
    std::vector<char32_t> cluster;
    bool afterControl = false;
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
            if (code < 0x800)
                return std::nullopt;
            p += 3;
        } else {
            return std::nullopt;
        }
        // No ASCII character is a mark, and which of them start a cluster is looked up once.
        static const std::array<bool, 0x80> asciiStarters = [] {
            std::array<bool, 0x80> starters {};
            for (char32_t a = 0; a < 0x80; ++a)
                starters[a] = isStarter(a);
            return starters;
        }();
        if (code >= 0x80 && markClass(code)) {
            if (afterControl)
                return std::nullopt; // a control character ends its cluster: the mark would start one
            if (cluster.empty())
                ++key.length; // marks at the start are a cluster of their own
            cluster.push_back(code); // extends the cluster before it
            continue;
        }
        // Control characters (and the soft hyphen) stand alone and never compose.
        afterControl = (code >= 0x7F && code < 0xA0) || code == 0xAD;
        if (!afterControl && !(code < 0x80 ? asciiStarters[code] : isStarter(code)))
            return std::nullopt;
        if (!cluster.empty())
            composeCluster(cluster, key.composed);
        cluster.assign(1, code);
        ++key.length;
    }
    if (!cluster.empty())
        composeCluster(cluster, key.composed);
    return key;
}

} // namespace kv::files
