// The searches of the file index: the name pass, the folder-context pass, the direct hit for a
// typed path, and the recent files.

#include "files/file_index.h"

#include "files/core/name_bytes.h"

#include <QFileInfo>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>

namespace kv::files {

namespace {

// Results of a chunk when a search's paths are made into results: a few tens of microseconds'
// work, about what waking a helper costs.
constexpr std::uint32_t kResultGrain = 16;

// Bytes that are not UTF-8 turn into U+FFFD, so different names can give one text. Use it for
// measuring, comparing and extensions, and keep the bytes for reaching the file.
QString textOf(std::string_view bytes) { return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Below U+0300 (where the combining marks begin) every character but a control is a character
// of its own, and a control (CR LF aside) is one too; so is each unified CJK ideograph (U+4E00
// to U+9FFF) among them. Such a text, accented Latin and Chinese or Japanese names included, is
// also its own composed form: none of its characters decomposes or combines with another.
bool isPlain(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        // Tests UTF-16 units: surrogates lie above 0xA000, so a text with a character outside the
        // basic plane is not plain.
        const char16_t u = c.unicode();
        return (u >= 0x20 && u < 0x300) || (u >= 0x4E00 && u < 0xA000);
    });
}

// A plain text is counted without the boundary finder, which cost a tenth of a search.
std::int64_t userPerceivedLength(const QString& text, bool plain)
{
    // Each unit is one character here. Otherwise the two differ: "e" followed by U+0301 has size 2
    // but counts as 1.
    if (plain)
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::int64_t count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Scores a name as the name pass does: folded bytes when the name has a non-ASCII byte.
std::optional<std::int64_t> scoreName(const FileSearchQuery::Parsed& query, std::string_view bytes, std::uint64_t mask, int prior)
{
    if (mask & kNonAsciiBit) {
        const std::string folded = foldBytes(bytes);
        return FileSearchQuery::nameScore(query.terms, query.joined, folded, prior);
    }
    return FileSearchQuery::nameScore(query.terms, query.joined, bytes, prior);
}

// Joins hits from the snapshot with hits from the overlay. The overlay's are neither sorted nor
// cut to `limit`; makeResults does both over the whole list.
std::vector<FileIndex::Ranked> namePass(const FileSearchQuery::Parsed& query, FileSearchFilter filter, const FileIndex::State& state,
                                        const FileIndexSnapshot& snapshot, std::size_t limit)
{
    std::vector<FileIndex::Ranked> ranked = snapshotNameHits(
        query, snapshot, limit, [&] { return TypeAdmission(filter); }, [&](std::uint32_t e) { return state.isDead(e); });
    TypeAdmission admission(filter);
    for (const auto& [path, item] : state.added()) {
        // Cheap refusal before scoring: a bit the query has and the name lacks rules it out. Query
        // 0110 against name 0010 leaves 0100, so the name is skipped.
        if (query.mask & ~item.mask)
            continue;
        const auto score = scoreName(query, item.name, item.mask, item.prior);
        if (!score || !admission.admits(item.name, item.isDirectory))
            continue;
        ranked.push_back({*score, path, item.isDirectory});
    }
    return ranked;
}

// Score of a child of the overlay in the folder pass.
std::optional<std::int64_t> childScore(const FileSearchQuery::Parsed& query, std::string_view bytes, std::uint64_t mask, int prior,
                                       std::uint8_t held)
{
    if (mask & kNonAsciiBit)
        return childScoreIn(query, foldBytes(bytes), prior, held);
    return childScoreIn(query, bytes, prior, held);
}

} // namespace

// Answers from the extension alone, so the content type is worked out once per extension and kind.
// The cache has no lock: each chunk that runs in parallel needs its own object.
bool TypeAdmission::admits(std::string_view name, bool isDirectory)
{
    if (m_filter == FileSearchFilter::all)
        return true;
    if (m_filter == FileSearchFilter::folders && !isDirectory)
        return false;
    QString extension;
    const std::size_t dot = name.rfind('.');
    // The last dot counts, unless it is the first character: "a.tar.gz" gives "gz", ".bashrc"
    // gives none.
    if (dot != std::string_view::npos && dot != 0)
        extension = textOf(name.substr(dot + 1)).toLower();
    // The slash, which no name can contain, keeps a folder "x.app" (key "/app") apart from a file
    // "x.app" (key "app").
    const QString key = isDirectory ? u'/' + extension : extension;
    const auto cached = m_cache.find(key);
    if (cached != m_cache.end())
        return cached->second;
    // The qualification is needed, since a bare `admits` would find this member function.
    const bool answer = files::admits(m_filter, contentType(extension, isDirectory), isDirectory);
    m_cache.emplace(key, answer);
    return answer;
}

std::vector<FileIndex::Ranked> FileIndex::rankHits(const std::vector<TopHit>& hits, const FileIndexSnapshot& snapshot)
{
    return rankedPaths(hits, snapshot);
}

// Works in three steps: texts and lengths in parallel, one sort of indexes, then results in
// parallel for those that survive the limit. `ranked` may come in any order.
std::vector<FileSearchResult> FileIndex::makeResults(std::vector<Ranked> ranked, std::size_t limit, const FileSearchPolicy& policy)
{
    struct Keyed {
        Ranked item;
        QString text;
        std::int64_t length = 0;
        bool plain = false;
        mutable std::optional<QString> normalized; // made on the first tie that needs it

        // Changes the object although const and takes no lock, so it belongs in the sort, which
        // runs on one thread, and not in the parallel steps.
        const QString& composed() const
        {
            if (plain)
                return text;
            if (!normalized)
                normalized = text.normalized(QString::NormalizationForm_C);
            return *normalized;
        }
    };
    // A search's few hundred paths are made into texts and results on the helpers its passes
    // started: QUrl and the grapheme count cost a microsecond or more a path, and the helpers
    // are most often still awake from the passes.
    std::vector<Keyed> keyed(ranked.size());
    // Each chunk writes only its own elements of a vector sized beforehand, so no lock is needed.
    parallelChunks(0, static_cast<std::uint32_t>(ranked.size()), 1, [&](std::uint32_t start, std::uint32_t end) {
        for (std::uint32_t i = start; i < end; ++i) {
            Keyed& k = keyed[i];
            k.item = std::move(ranked[i]);
            k.text = textOf(k.item.path);
            k.plain = isPlain(k.text);
            k.length = userPerceivedLength(k.text, k.plain);
        }
    }, kResultGrain, NewHelpers::startedOnly);
    // The order is sorted, not the items: moving a path, its text and its result is dearer than
    // comparing them.
    std::vector<std::uint32_t> order(keyed.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t i, std::uint32_t j) {
        const Keyed& a = keyed[i];
        const Keyed& b = keyed[j];
        // Higher score first, then the shorter text: at equal scores "/h/a.txt" with 8 characters
        // precedes "/h/ab.txt" with 9.
        if (a.item.score != b.item.score)
            return a.item.score > b.item.score;
        if (a.length != b.length)
            return a.length < b.length;
        // Two names with different bad bytes can have equal texts. Neither goes first then, and
        // the stable sort keeps their incoming order.
        if (a.text == b.text)
            return false;
        // Compared in composed form, so that an accent stored as one character or as two sorts
        // alike.
        return a.composed() < b.composed();
    });
    if (order.size() > limit)
        order.resize(limit);
    const QString home = QString::fromStdString(policy.homePath());
    std::vector<FileSearchResult> results(order.size());
    parallelChunks(0, static_cast<std::uint32_t>(order.size()), 1, [&](std::uint32_t start, std::uint32_t end) {
        for (std::uint32_t i = start; i < end; ++i) {
            const Keyed& k = keyed[order[i]];
            // The path goes in as bytes, beside the text already decoded, so a name that is not
            // UTF-8 still leads to its own file.
            results[i] = FileSearchResult::fromPathBytes(k.item.path, k.item.isDirectory, home, &k.text);
        }
    }, kResultGrain, NewHelpers::startedOnly);
    return results;
}

// Asks the disk and not the index, so a typed path is found even when the index does not hold it.
// No result means missing, a dangling link, or refused by the filter.
std::optional<FileSearchResult> FileIndex::pathResult(const QString& typed, FileSearchFilter filter, const QString& homePath)
{
    QString text = typed;
    // With the home "/h", "~/a.txt" becomes "/h/a.txt".
    if (text.startsWith(u'~'))
        text = homePath + text.mid(1);
    if (text.contains(QChar(0)))
        return std::nullopt;
    const QFileInfo info(text);
    // exists() follows links, so a dangling one passes only through isSymLink and is turned away
    // further down.
    if (!info.exists() && !info.isSymLink())
        return std::nullopt;
    // For a link only its folder is resolved and its own name kept, so the hit is the link and not
    // its target.
    QString canonical = info.isSymLink() ? QFileInfo(info.absolutePath()).canonicalFilePath() + u'/' + info.fileName()
                                         : info.canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    // A link to a folder counts as a file here, for the filter as well as for the result.
    bool isDirectory = info.isDir() && !info.isSymLink();
    if (!isDirectory && (text.endsWith(u'/') || info.isSymLink())) {
        if (!info.exists()) // follows links: a dangling link is no hit
            return std::nullopt;
    }
    // A link directly below the root gives "/" + "/" + name above; one slash is dropped again.
    if (canonical.startsWith(QLatin1String("//")))
        canonical.remove(0, 1);
    TypeAdmission admission(filter);
    // Cutting after the last slash would leave the root with an empty name.
    const QString name = canonical == u"/" ? canonical : canonical.mid(canonical.lastIndexOf(u'/') + 1);
    if (!admission.admits(name.toStdString(), isDirectory))
        return std::nullopt;
    return FileSearchResult::derive(canonical, isDirectory, homePath);
}

// Gives the bits of the query terms that start a word in a folder between the root and the entry;
// neither the root's own path nor the entry's name counts. For root "/h" and
// "/h/Work/2024/plan.odt" the parts tested are "Work" and "2024". A path below no root gives 0.
std::uint8_t FileIndex::ancestorWords(std::string_view path, const std::vector<std::string_view>& roots, const FileSearchQuery::Parsed& query)
{
    std::string_view rest;
    bool found = false;
    for (std::string_view root : roots) {
        if (path == root) {
            found = true;
            rest = {};
            break;
        }
        // The slash after the root's length keeps "/home2/x" from counting as below "/home"; the
        // size is tested first so that the index stays in range.
        if (root == "/" ? path.starts_with('/') : (path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/')) {
            found = true;
            rest = path.substr(root == "/" ? 0 : root.size());
            break;
        }
    }
    if (!found)
        return 0;
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::size_t slash = rest.find('/', i);
        const std::size_t end = slash == std::string_view::npos ? rest.size() : slash;
        // Drops empty parts, such as the one before the leading slash.
        if (end > i)
            parts.push_back(rest.substr(i, end - i));
        i = end + 1;
    }
    if (!parts.empty())
        parts.pop_back();
    std::uint8_t words = 0;
    for (std::string_view part : parts)
        words |= FileSearchQuery::termHits(query, part, nameMask(part)).startingWords;
    return words;
}

// Finds entries whose name holds some of the terms while the folders above supply the rest. Bits
// are 8 wide, so the caller must not pass a query of more than 8 terms.
std::vector<FileIndex::Ranked> FileIndex::folderPass(const FileSearchQuery::Parsed& query, FileSearchFilter filter, const State& state,
                                                     const FileIndexSnapshot& snapshot, std::size_t limit)
{
    const std::size_t termCount = std::min<std::size_t>(query.terms.size(), 8);
    // One bit per term: three terms give (1 << 3) - 1 = 7.
    const std::uint8_t allTerms = static_cast<std::uint8_t>((1u << termCount) - 1);
    std::vector<Ranked> ranked = snapshotFolderHits(
        query, snapshot, limit, [&] { return TypeAdmission(filter); }, [&](std::uint32_t e) { return state.isDead(e); });
    // Root entries are named by their full path. The views point into the snapshot, which the
    // caller's state keeps alive.
    std::vector<std::string_view> roots;
    for (std::uint32_t r = 0; r < static_cast<std::uint64_t>(snapshot.rootCount); ++r)
        roots.push_back(snapshot.entryNameBytes(r));
    TypeAdmission admission(filter);
    for (const auto& [path, item] : state.added()) {
        const std::uint8_t h = FileSearchQuery::termHits(query, item.name, item.mask).held;
        // A name with no term is no hit, and one with all of them belongs to the name pass; taking
        // it here would list it twice.
        if (h == 0 || h == allTerms)
            continue;
        // With three terms, a name holding 001 needs folders that give at least 110.
        if ((h | ancestorWords(path, roots, query)) != allTerms)
            continue;
        if (!admission.admits(item.name, item.isDirectory))
            continue;
        const auto score = childScore(query, item.name, item.mask, item.prior, h);
        if (score)
            ranked.push_back({*score, path, item.isDirectory});
    }
    return ranked;
}

std::vector<FileSearchResult> FileIndex::search(const FileSearchQuery::Parsed& query, FileSearchFilter filter) const
{
    // The copy also keeps the snapshot alive until the results are made, even if another is
    // installed meanwhile.
    const State copy = state();
    if (!copy.policy)
        return {};
    const QString home = QString::fromStdString(copy.policy->homePath());
    std::optional<FileSearchResult> direct;
    if (query.path)
        direct = pathResult(*query.path, filter, home);
    std::vector<FileSearchResult> results;
    if (copy.snapshot && !query.terms.empty()) {
        results = makeResults(namePass(query, filter, copy, *copy.snapshot, kResultLimit), kResultLimit, *copy.policy);
        // A single term leaves nothing for the folders to supply, and more than 8 do not fit the
        // bits. Folder hits only fill the room left, so they follow the name hits whatever their
        // score.
        if (query.terms.size() >= 2 && query.terms.size() <= 8 && results.size() < kResultLimit) {
            const std::size_t room = kResultLimit - results.size();
            auto more = makeResults(folderPass(query, filter, copy, *copy.snapshot, room), room, *copy.policy);
            results.insert(results.end(), more.begin(), more.end());
        }
    }
    if (direct) {
        // The typed path goes first. Its copy among the hits is removed, and a full list gives up
        // its last result so that the total stays within the limit.
        std::erase_if(results, [&](const FileSearchResult& r) { return r.id == direct->id; });
        if (results.size() >= kResultLimit)
            results.resize(kResultLimit - 1);
        results.insert(results.begin(), *direct);
    }
    return results;
}

std::vector<FileSearchResult> FileIndex::recentFiles(FileSearchFilter filter) const
{
    const State copy = state();
    if (!copy.snapshot || !copy.policy)
        return {};
    const FileIndexSnapshot& snapshot = *copy.snapshot;
    constexpr std::size_t kLimit = 20;
    // Starts after the roots and ranks by modification time, newest first. Dead and refused
    // entries are skipped before the insert, so they take none of the 20 places.
    const auto top = gatherTopHits(static_cast<std::uint32_t>(snapshot.rootCount), static_cast<std::uint32_t>(snapshot.entryCount), kLimit,
                                   [&](std::uint32_t start, std::uint32_t end, TopHits& out) {
                                       // Made per chunk, because its cache is not locked.
                                       TypeAdmission admission(filter);
                                       for (std::uint32_t e = start; e < end; ++e) {
                                           if (snapshot.prior[e] != 2 || snapshot.isDirectory(e) || copy.isDead(e))
                                               continue;
                                           if (!admission.admits(snapshot.entryNameBytes(e), false))
                                               continue;
                                           out.insert(snapshot.mtime[e], e);
                                       }
                                   });
    std::vector<Ranked> ranked = rankHits(top, snapshot);
    TypeAdmission admission(filter);
    // Overlay files join with their time as score, the same scale as above. All of them go in, and
    // makeResults picks the newest 20 of both sources, the shorter path first at equal times.
    for (const auto& [path, item] : copy.added()) {
        if (item.prior == 2 && !item.isDirectory && admission.admits(item.name, false))
            ranked.push_back({item.mtime, path, false});
    }
    return makeResults(std::move(ranked), kLimit, *copy.policy);
}

} // namespace kv::files
