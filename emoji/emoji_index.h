#pragma once
// The emoji catalogue in memory: entries in catalogue order, category sections, a lookup by
// glyph and the ranked keyword search that favours the user's most used emoji. Created empty;
// `load` parses and folds the catalogue off the main thread and applies it on the main thread.
// Main thread only otherwise.

#include "emoji/emoji_catalog.h"
#include "launcher/matching/fuzzy_match.h"
#include "platform/font_coverage.h"
#include "platform/observable.h"

#include <QHash>
#include <QObject>

#include <functional>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

class FrequentEmojiStore;

class EmojiIndex : public QObject {
public:
    // A folded text with its characters split once, so a keystroke only compares. The
    // characters are kept as their ends in `text`: a string for each would hold about ten
    // megabytes for the whole catalogue.
    struct Prepared {
        QString text;
        std::vector<std::uint32_t> characterEnds;
        qsizetype length() const { return static_cast<qsizetype>(characterEnds.size()); }
        explicit Prepared(QStringView raw);
    };
    struct FoldedEntry {
        Prepared name;
        Prepared keywords;
        std::vector<Prepared> keywordList;
    };
    struct Loaded {
        std::vector<EmojiEntry> entries;
        std::vector<FoldedEntry> folded;
    };

    EmojiIndex() = default;

    // Parses `catalog` with the keyword files of `languages` from `keywordFolder` off the main
    // thread; `done` runs once the result is applied. With `coverage` (read in that thread),
    // entries no installed font can draw are left out: a picker of empty boxes helps no one.
    void load(std::string_view catalog, QStringList languages, QString keywordFolder, std::function<void()> done = {},
              std::function<FontCoverage()> coverage = {});
    // The work of `load` without threads (the benchmark and tests apply it directly).
    static Loaded prepare(std::string_view catalog, const QStringList& supplements, const FontCoverage* coverage = nullptr);
    void apply(Loaded loaded);

    const std::vector<EmojiEntry>& entries() const { return m_entries; }
    const std::vector<std::pair<EmojiCategory, std::vector<EmojiEntry>>>& categorySections() const { return m_sections; }
    const EmojiEntry* entry(const QString& glyph) const;
    std::int64_t revision() const { return m_revision; }
    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }

    // Matching entries, best first; empty for a blank query or a limit below 1.
    std::vector<EmojiEntry> search(const QString& query, const FrequentEmojiStore& frequent, int limit) const;
    // The query as the search compares it: folded, trimmed, ":word:" unwrapped, spaces collapsed.
    static QString normalizedQuery(const QString& query);

private:
    std::optional<std::int64_t> score(std::size_t index, const FuzzyMatch::Query& query, const QStringList& words) const;

    std::vector<EmojiEntry> m_entries;
    std::vector<FoldedEntry> m_folded;
    std::vector<std::pair<EmojiCategory, std::vector<EmojiEntry>>> m_sections;
    QHash<QString, std::size_t> m_byGlyph;
    std::int64_t m_revision = 0;
    ObserverList<> m_observers;

    struct SearchKey {
        QString query;
        std::int64_t revision = 0;
        const FrequentEmojiStore* frequent = nullptr;
        std::int64_t frequentRevision = 0;
        int limit = 0;
        friend bool operator==(const SearchKey&, const SearchKey&) = default;
    };
    mutable std::optional<std::pair<SearchKey, std::vector<EmojiEntry>>> m_searchMemo;
};

} // namespace kv
