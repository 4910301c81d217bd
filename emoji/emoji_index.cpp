/*
 * Loads the emoji catalogue and ranks it against a query. Parsing and folding work on plain data
 * away from the main thread; apply then swaps the result in, rebuilds the sections and the glyph
 * lookup, and tells the observers. A search normalizes the query, scores every entry, adds a small
 * bonus for frequent use and remembers its last result. m_entries and m_folded are paired by
 * position, and m_byGlyph stores positions too, so the three must be replaced together.
 */
#include "emoji/emoji_index.h"

#include "emoji/emoji_stores.h"
#include "launcher/matching/fuzzy_match_prepared.h"
#include "launcher/matching/text_folding.h"
#include "platform/async.h"

#include <QHash>

#include <algorithm>

namespace kv {
namespace {

bool isLetterOrNumberBefore(const QString& text, qsizetype position)
{
    if (position <= 0)
        return false;
    char32_t scalar = text[position - 1].unicode();
    // A surrogate pair is joined first, so a letter outside the basic plane also counts as a
    // letter.
    if (position >= 2 && text[position - 1].isLowSurrogate() && text[position - 2].isHighSurrogate())
        scalar = QChar::surrogateToUcs4(text[position - 2], text[position - 1]);
    return QChar::isLetterOrNumber(scalar);
}

// Whether `word` occurs in `text` where a word starts (tried left to right).
bool occursAtWordStart(const QString& text, const QString& word)
{
    // Later occurrences count as well: "art" in "heart art" fails at 2, after an "e", but passes
    // at 6, after the space.
    for (qsizetype at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1))
        if (!isLetterOrNumberBefore(text, at))
            return true;
    return false;
}

// Whether the letters of a one-word query, in order, lie within one word of `text` that starts
// with the query's first letter. A typo-tolerant match is meant for a mistyped word ("thmbs"),
// not for letters gathered across a long name ("rocket" through "right double angle bracket").
bool fitsOneWord(const QString& query, const QString& text)
{
    if (query.isEmpty() || query.contains(QLatin1Char(' ')))
        return true; // several words: the word rule decides
    for (qsizetype start = text.indexOf(query[0]); start >= 0; start = text.indexOf(query[0], start + 1)) {
        if (isLetterOrNumberBefore(text, start))
            continue;
        // The run from this start to the end of the word has to hold all the letters. "thmbs" fits
        // in "thumbs"; "rocket" fails on "right double angle bracket", because only "right" starts
        // a word with "r" and it has no "o".
        qsizetype end = start;
        while (end < text.size() && (text[end].isLetterOrNumber() || text[end].isSurrogate() || text[end].isMark()))
            ++end;
        if (FuzzyMatch::occursInOrder(text.mid(start, end - start), query))
            return true;
    }
    return false;
}

// How the whole query meets a prepared text: the tiers of the launcher's match, with the fuzzy
// score read from the characters split at load.
FuzzyMatch::Match matchPrepared(const FuzzyMatch::Query& query, const EmojiIndex::Prepared& candidate)
{
    // Every tier below needs the query's characters in order, so a failure here rules them all out
    // at once.
    if (!FuzzyMatch::occursInOrder(candidate.text, query.text))
        return FuzzyMatch::Match{};
    FuzzyMatch::Match result;
    result.queryLength = query.characters.size();
    result.candidateLength = candidate.length();
    const QString& text = candidate.text;
    if (text == query.text) {
        result.tier = FuzzyMatch::Tier::exact;
        return result;
    }
    if (text.startsWith(query.text)) {
        result.tier = FuzzyMatch::Tier::prefix;
        return result;
    }
    const qsizetype found = text.indexOf(query.text);
    if (found >= 0) {
        // The prefix case is already gone, so a character precedes the match. In "cat face",
        // "face" is wordContains and "ace" is contains.
        result.tier = isLetterOrNumberBefore(text, found) ? FuzzyMatch::Tier::contains : FuzzyMatch::Tier::wordContains;
        return result;
    }
    if (!fitsOneWord(query.text, text))
        return FuzzyMatch::Match{};
    if (const auto fuzzy = FuzzyMatch::scoreCharacters(query.characters, candidate.text, candidate.characterEnds)) {
        result.tier = FuzzyMatch::Tier::fuzzy;
        result.fuzzyScore = *fuzzy;
        return result;
    }
    return FuzzyMatch::Match{};
}

} // namespace

// characterEnds is computed from the member text, so text must stay declared before it in the
// struct.
EmojiIndex::Prepared::Prepared(QStringView raw) : text(foldForSearch(raw)), characterEnds(FuzzyMatch::characterEnds(text)) {}

EmojiIndex::Loaded EmojiIndex::prepare(std::string_view catalog, const QStringList& supplements, const FontCoverage* coverage)
{
    Loaded loaded;
    loaded.entries = parseEmojiCatalog(catalog, supplements);
    // Entries are dropped before folding, which keeps both lists the same length and in the same
    // order.
    if (coverage)
        std::erase_if(loaded.entries, [coverage](const EmojiEntry& entry) { return !coverage->drawsAll(entry.glyph); });
    loaded.folded.reserve(loaded.entries.size());
    for (const EmojiEntry& entry : loaded.entries) {
        std::vector<Prepared> keywordList;
        for (QStringView keyword : QStringView(entry.keywords).split(QLatin1Char(','), Qt::SkipEmptyParts))
            keywordList.emplace_back(keyword);
        loaded.folded.push_back(FoldedEntry{Prepared(entry.name), Prepared(entry.keywords), std::move(keywordList)});
    }
    return loaded;
}

void EmojiIndex::load(std::string_view catalog, QStringList languages, QString keywordFolder, std::function<void()> done,
                      std::function<FontCoverage()> coverage)
{
    // The worker touches no members. It copies only the view of the catalogue, so the bytes behind
    // it must stay valid until the work has run.
    runOffMain(
        this,
        [catalog, languages = std::move(languages), keywordFolder = std::move(keywordFolder), coverage = std::move(coverage)] {
            const std::optional<FontCoverage> fonts = coverage ? std::optional(coverage()) : std::nullopt;
            return prepare(catalog, loadKeywordSupplements(languages, keywordFolder), fonts ? &*fonts : nullptr);
        },
        [this, done = std::move(done)](Loaded loaded) {
            apply(std::move(loaded));
            if (done)
                done();
        });
}

void EmojiIndex::apply(Loaded loaded)
{
    m_entries = std::move(loaded.entries);
    m_folded = std::move(loaded.folded);
    m_sections.clear();
    // Sections follow the order of emojiCategories, with catalogue order inside each; a category
    // without entries gets no section.
    for (const EmojiCategoryInfo& info : emojiCategories()) {
        std::vector<EmojiEntry> members;
        for (const EmojiEntry& entry : m_entries)
            if (entry.category == info.category)
                members.push_back(entry);
        if (!members.empty())
            m_sections.emplace_back(info.category, std::move(members));
    }
    m_byGlyph.clear();
    // If a glyph occurs twice, the later entry wins the lookup.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        m_byGlyph.insert(m_entries[i].glyph, i);
    ++m_revision;
    m_searchMemo.reset();
    // Observers come last, so a search made from one already sees the new entries and not the old
    // memo.
    m_observers.notify();
}

// The pointer leads into m_entries and is good only until the next apply.
const EmojiEntry* EmojiIndex::entry(const QString& glyph) const
{
    const auto found = m_byGlyph.constFind(glyph);
    return found == m_byGlyph.cend() ? nullptr : &m_entries[*found];
}

QString EmojiIndex::normalizedQuery(const QString& query)
{
    QString folded = trimmedView(foldForSearch(query)).toString();
    // The size check leaves "::" alone, as nothing would remain inside it; ":a:" becomes "a".
    if (folded.size() > 2 && folded.startsWith(QLatin1Char(':')) && folded.endsWith(QLatin1Char(':')))
        folded = folded.mid(1, folded.size() - 2);
    return collapsedWhitespace(folded);
}

std::vector<EmojiEntry> EmojiIndex::search(const QString& rawQuery, const FrequentEmojiStore& frequent, int limit) const
{
    const QString normalized = normalizedQuery(rawQuery);
    if (normalized.isEmpty() || limit < 1)
        return {};
    // The key covers what the ranking depends on: the query, the limit, the catalogue revision,
    // and the store with its own revision. Only the latest result is kept.
    const SearchKey key{normalized, m_revision, &frequent, frequent.revision(), limit};
    if (m_searchMemo && m_searchMemo->first == key)
        return m_searchMemo->second;

    const FuzzyMatch::Query query(normalized);
    QStringList words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A single word is left to the whole-query match; an empty list turns the word rule in score
    // off.
    if (words.size() < 2)
        words.clear();

    QHash<QString, std::int64_t> bonus;
    const QStringList top = frequent.topGlyphs(100);
    for (qsizetype p = 0; p < top.size(); ++p) {
        auto& value = bonus[top[p]];
        // The most used glyph earns 100 points, the next 99, down to 1 for the hundredth.
        value = std::max<std::int64_t>(value, 100 - p);
    }

    struct Scored {
        std::int64_t score;
        std::size_t order;
    };
    std::vector<Scored> scored;
    // The bonus goes only to entries that match on their own, and is 0 for a glyph outside the top
    // list.
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (const auto value = score(i, query, words))
            scored.push_back({*value + bonus.value(m_entries[i].glyph), i});
    // A stable sort keeps catalogue order among equal scores.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });

    std::vector<EmojiEntry> result;
    const std::size_t count = std::min(scored.size(), std::size_t(limit));
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        result.push_back(m_entries[scored[i].order]);
    m_searchMemo = std::pair{key, result};
    return result;
}

std::optional<std::int64_t> EmojiIndex::score(std::size_t index, const FuzzyMatch::Query& query, const QStringList& words) const
{
    const FoldedEntry& folded = m_folded[index];
    std::optional<std::int64_t> wordBase;
    if (!words.isEmpty()) {
        bool onlyInKeywords = false;
        // Each word must start a word in the name or the keywords, in any order. One miss rejects
        // the entry, whatever the other tiers would say.
        for (const QString& word : words) {
            if (occursAtWordStart(folded.name.text, word))
                continue;
            // The comma separates keywords, so a word containing one is not looked up there and
            // cannot match across two of them.
            if (word.contains(QLatin1Char(',')) || !occursAtWordStart(folded.keywords.text, word))
                return std::nullopt;
            onlyInKeywords = true;
        }
        wordBase = onlyInKeywords ? 50'000 : 60'000;
    }

    std::optional<std::int64_t> best;
    const FuzzyMatch::Match name = matchPrepared(query, folded.name);
    switch (name.tier) {
    // The bonus adds at most 100, so an exact name stays above any prefix match.
    case FuzzyMatch::Tier::exact: return 100'000;
    case FuzzyMatch::Tier::prefix: {
        // A whole first word (or words): the name goes on with something other than a letter.
        const QString& text = folded.name.text;
        const bool wholeWords = query.text.size() < text.size() && !text[query.text.size()].isLetterOrNumber();
        // Shorter names rank higher within a tier. "grin" against "grinning face" gives 90,000 -
        // 13 = 89,987; "grinning face" against "grinning face with sweat" ends at a whole word and
        // gives 95,000 - 24 = 94,976.
        best = (wholeWords ? 95'000 : 90'000) - folded.name.length();
        break;
    }
    case FuzzyMatch::Tier::wordContains: best = 80'000 - folded.name.length(); break;
    case FuzzyMatch::Tier::contains: best = 70'000 - folded.name.length(); break;
    case FuzzyMatch::Tier::fuzzy: best = name.fuzzyScore; break;
    case FuzzyMatch::Tier::none: break;
    }
    if (wordBase) {
        const std::int64_t wordScore = *wordBase + (name.tier == FuzzyMatch::Tier::fuzzy ? name.fuzzyScore : 0);
        best = best ? std::max(*best, wordScore) : wordScore;
    }

    // The joined keyword text is tried first, and single keywords are scored only if it matches in
    // some tier.
    if (!folded.keywordList.empty() &&
        matchPrepared(query, folded.keywords).tier != FuzzyMatch::Tier::none) {
        for (const Prepared& keyword : folded.keywordList) {
            const FuzzyMatch::Match match = matchPrepared(query, keyword);
            std::int64_t value = 0;
            switch (match.tier) {
            // Returning early loses nothing: the cap below limits any other keyword to 95,000 -
            // 500 = 94,500 as well.
            case FuzzyMatch::Tier::exact: best = best ? std::max<std::int64_t>(*best, 94'500) : 94'500; return best;
            case FuzzyMatch::Tier::prefix: value = 90'000 - keyword.length(); break;
            case FuzzyMatch::Tier::wordContains: value = 80'000 - keyword.length(); break;
            case FuzzyMatch::Tier::contains: value = 70'000 - keyword.length(); break;
            case FuzzyMatch::Tier::fuzzy: value = match.fuzzyScore; break;
            case FuzzyMatch::Tier::none: continue;
            }
            // The 500 off puts a keyword behind a name of the same tier and similar length: a
            // prefix match on a 6-character keyword gives 89,494.
            const std::int64_t contribution = std::min<std::int64_t>(value, 95'000) - 500;
            best = best ? std::max(*best, contribution) : contribution;
        }
    }
    return best;
}

} // namespace kv
