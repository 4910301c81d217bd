/*
 * Ranks the places of the settings window for a typed query. The catalogue lines become entries
 * once, in all(), and foldedCatalogue() keeps their prepared texts under the same indices. For a
 * search the query is split into terms, scoreFolded() rates each entry against them, and the
 * matches are sorted and copied out. Both tables are built on first use and stay fixed, so later
 * searches fold nothing but the query.
 */
#include "settings_window/settings_search_index.h"

#include "core/localized_text.h"
#include "launcher/matching/fuzzy_match_prepared.h"
#include "settings/kit/settings_tabs.h"

#include <algorithm>
#include <initializer_list>

namespace kv {

namespace {

enum class Kind { whole, section, row };

// Holds pointers and a list that own nothing, so the texts and keyword arrays must outlive the
// table. For a `whole` line, all() reads neither `anchor` nor `title`: the tab supplies its own
// title.
struct CatalogueLine {
    SettingsTab tab;
    Kind kind;
    const char* anchor;
    const char* title;
    std::initializer_list<const char*> keywords;
};

#include "settings_window/settings_search_catalogue.inc"

// Steps that put matches in titles above matches in keywords or the breadcrumb. "clip" against the
// tab "Clipboard" (9 characters) gives 2,000,000 + 89,991 + 500,000 = 2,589,991. A tab found
// through its keywords alone gets just the bonus, 500,000, and so stays below an entry with a
// literal title match.
constexpr std::int64_t kAllTitleTerms = 2'000'000;
constexpr std::int64_t kSomeTitleTerms = 1'000'000;
constexpr std::int64_t kWholeTabBonus = 500'000;

QString folded(QStringView text)
{
    // Borrows the folding of the query type, so catalogue texts and terms are compared in the same
    // form.
    return FuzzyMatch::Query(text).text;
}

// Whether the term's characters occur in `characters` in order: what the fuzzy score needs
// to give a value.
bool isSubsequence(const QStringList& term, const QStringList& characters)
{
    // One pass: the cursor moves on at each hit. "ocr" is found in "tool call rounds" as o, c, r.
    // An empty term counts as found.
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < characters.size() && cursor < term.size(); ++i)
        if (characters[i] == term[cursor])
            ++cursor;
    return cursor == term.size();
}

// Cheap test before the fuzzy score: a text missing one of the term's characters cannot match.
bool holdsEveryCharacter(const FuzzyMatch::Query& term, const QString& text)
{
    // Ignores order and repetition ("aa" passes against "a"), so a pass still needs the ordered
    // comparison.
    return std::all_of(term.characters.begin(), term.characters.end(), [&](const QString& c) { return text.contains(c); });
}

struct FoldedKeyword {
    QString text;
    QStringList characters;
};

bool occursIn(const FuzzyMatch::Query& term, const FoldedKeyword& keyword)
{
    return keyword.text.contains(term.text)
        || (holdsEveryCharacter(term, keyword.text) && isSubsequence(term.characters, keyword.characters));
}

FoldedKeyword foldedKeyword(QStringView text)
{
    QString foldedText = folded(text);
    // Splits the folded text, not the original, and must do so before the text is moved away
    // below.
    QStringList characters = FuzzyMatch::characters(foldedText);
    return {std::move(foldedText), std::move(characters)};
}

// An entry's texts in the compared (folded) form, split into characters. Folding and splitting
// go through ICU, so the catalogue's are prepared once, beside it: a keystroke then compares
// prepared texts without allocating per entry.
struct FoldedEntry {
    FoldedKeyword title;
    // Initialised from `title`, so it has to stay declared after it.
    std::int64_t titleLength = 0;
    std::vector<FoldedKeyword> keywords;
    FoldedKeyword crumb;

    explicit FoldedEntry(const SettingsSearchEntry& entry)
        : title(foldedKeyword(entry.title)), titleLength(title.characters.size()), crumb(foldedKeyword(entry.breadcrumb()))
    {
        for (const QString& keyword : entry.keywords)
            keywords.push_back(foldedKeyword(keyword));
    }
};

const std::vector<FoldedEntry>& foldedCatalogue()
{
    static const std::vector<FoldedEntry> entries = [] {
        std::vector<FoldedEntry> result;
        for (const SettingsSearchEntry& entry : SettingsSearchEntry::all())
            result.emplace_back(entry);
        return result;
    }();
    return entries;
}

// Each term has to match somewhere, or the entry is dropped. A term takes the first tier that
// fits: whole title, prefix, substring, characters in order, then keywords or breadcrumb. Title
// tiers add points; subtracting the length in the prefix and substring tiers favours shorter
// titles.
std::optional<std::int64_t> scoreFolded(const std::vector<FuzzyMatch::Query>& terms, const FoldedEntry& entry, bool wholeTab)
{
    if (terms.empty())
        return std::nullopt;
    const QString& title = entry.title.text;
    const std::int64_t length = entry.titleLength;
    std::int64_t sum = 0;
    std::size_t titleTerms = 0;
    for (const FuzzyMatch::Query& term : terms) {
        if (title == term.text) {
            sum += 100'000;
        } else if (title.startsWith(term.text)) {
            sum += 90'000 - length;
        } else if (const qsizetype at = title.indexOf(term.text); at >= 0) {
            const bool wordStart = at == 0 || !title[at - 1].isLetterOrNumber();
            sum += (wordStart ? 80'000 : 70'000) - length;
        } else if (const auto fuzzy = holdsEveryCharacter(term, title)
                                          ? FuzzyMatch::scoreCharacters(term.characters, entry.title.characters)
                                          : std::nullopt) {
            sum += *fuzzy;
        } else {
            // A match here lets the entry stay but adds no points and is not counted as a title
            // term. "window left" on "Window commands" thus gets 1,000,000 + 89,985, as "left" is
            // not in the title.
            const bool inKeywords = std::any_of(entry.keywords.begin(), entry.keywords.end(),
                                                [&](const FoldedKeyword& keyword) { return occursIn(term, keyword); });
            // The breadcrumb matches on any tier of the fuzzy match: it holds the term or its characters in order.
            if (!inKeywords && !occursIn(term, entry.crumb))
                return std::nullopt;
            continue;
        }
        ++titleTerms;
    }
    const std::int64_t base = titleTerms == terms.size() ? kAllTitleTerms : titleTerms > 0 ? kSomeTitleTerms : 0;
    return base + sum + (wholeTab ? kWholeTabBonus : 0);
}

} // namespace

QString SettingsSearchEntry::id() const
{
    return SettingsTabs::title(tab) + u'/' + (target ? target->anchor.title : QString()) + u'/' + title;
}

QString SettingsSearchEntry::breadcrumb() const
{
    const QString tabTitle = SettingsTabs::title(tab);
    if (target && target->anchor.title != tabTitle)
        return tabTitle + QStringLiteral(" \u203A ") + target->anchor.title;
    return tabTitle;
}

const std::vector<SettingsSearchEntry>& SettingsSearchEntry::all()
{
    static const std::vector<SettingsSearchEntry> entries = [] {
        std::vector<SettingsSearchEntry> result;
        result.reserve(std::size(kCatalogue));
        for (const CatalogueLine& line : kCatalogue) {
            // Tabs that are not shown are left out here, so no search can lead to them.
            if (!SettingsTabs::isShown(line.tab))
                continue;
            SettingsSearchEntry entry;
            entry.tab = line.tab;
            QStringList keywords;
            if (line.kind == Kind::whole) {
                entry.title = SettingsTabs::title(line.tab);
            } else {
                entry.title = tr(line.title);
                // The untranslated title goes in as the first keyword, so the entry can also be
                // found by it when the interface shows a translation.
                keywords.append(QString::fromUtf8(line.title));
                const SettingsAnchor anchor = SettingsAnchor::of(line.tab, line.anchor);
                // A row's target carries the translated title, which is why `entry.title` is set
                // first.
                entry.target = line.kind == Kind::section ? SettingsTarget::section(anchor)
                                                          : SettingsTarget::row(anchor, entry.title);
            }
            for (const char* keyword : line.keywords)
                keywords.append(QString::fromUtf8(keyword));
            entry.keywords = std::move(keywords);
            result.push_back(std::move(entry));
        }
        return result;
    }();
    return entries;
}

std::vector<FuzzyMatch::Query> SettingsSearchEntry::terms(QStringView query)
{
    std::vector<FuzzyMatch::Query> result;
    qsizetype start = -1;
    // Runs one step past the end so that a last word without a space after it is closed too; the
    // size check comes first and keeps that step from reading the query.
    for (qsizetype i = 0; i <= query.size(); ++i) {
        const bool space = i == query.size() || query[i].isSpace();
        if (space && start >= 0) {
            result.emplace_back(query.sliced(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return result;
}

std::optional<std::int64_t> SettingsSearchEntry::score(const std::vector<FuzzyMatch::Query>& terms,
                                                       const SettingsSearchEntry& entry)
{
    // Folds the entry anew on each call; search() uses the prepared texts instead.
    return scoreFolded(terms, FoldedEntry(entry), !entry.target);
}

std::vector<SettingsSearchEntry> SettingsSearchEntry::search(QStringView query, std::size_t limit)
{
    const std::vector<FuzzyMatch::Query> queryTerms = terms(query);
    if (queryTerms.empty())
        return {};
    struct Scored {
        std::int64_t score;
        std::size_t position;
    };
    const std::vector<SettingsSearchEntry>& catalogue = all();
    const std::vector<FoldedEntry>& foldedEntries = foldedCatalogue();
    std::vector<Scored> kept;
    kept.reserve(catalogue.size());
    // The index pairs an entry with its folded texts, so both tables must keep the same length and
    // order.
    for (std::size_t p = 0; p < catalogue.size(); ++p)
        if (auto s = scoreFolded(queryTerms, foldedEntries[p], !catalogue[p].target))
            kept.push_back({*s, p});
    // Matches were collected in catalogue order, and a stable sort keeps that order among equals,
    // such as the many that score 0.
    std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<SettingsSearchEntry> result;
    result.reserve(std::min(kept.size(), limit));
    for (std::size_t i = 0; i < kept.size() && i < limit; ++i)
        result.push_back(catalogue[kept[i].position]);
    return result;
}

} // namespace kv
