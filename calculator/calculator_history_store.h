#pragma once
// The calculations the user took from the calculator (copied, or put back into the search
// field), newest first, at most 200, in "calculator-history.json" in application support. Both
// processes keep one store each over the same file; the other process re-reads it when told,
// and a re-read that finds the same list changes nothing. Main thread only.

#include "platform/observable.h"
#include "platform/subscription.h"

#include <QString>
#include <QUuid>

#include <unicode/unistr.h>
#include <unicode/uversion.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

U_NAMESPACE_BEGIN
class Collator;
class StringSearch;
U_NAMESPACE_END

namespace kv {
class Clock;
}

namespace kv::calc {

struct CalcHistoryEntry {
    QUuid id;
    QString expression; // plain English number form, as the engine wrote it
    QString result;
    double createdAt = 0; // seconds since 2001-01-01 UTC
    // Texts compare as canonically equivalent Unicode.
    bool operator==(const CalcHistoryEntry& other) const;
};

// The file's content, entry by entry: a bad entry is skipped, never the whole list.
struct DecodedCalcHistory {
    std::vector<CalcHistoryEntry> entries;
    int skipped = 0;
};
std::optional<DecodedCalcHistory> decodeCalcHistory(const QByteArray& json);
QByteArray encodeCalcHistory(const std::vector<CalcHistoryEntry>& entries);

class CalculatorHistoryStore {
public:
    static constexpr std::size_t kLimit = 200;

    CalculatorHistoryStore(QString filePath, const Clock& clock);
    ~CalculatorHistoryStore();
    CalculatorHistoryStore(const CalculatorHistoryStore&) = delete;
    CalculatorHistoryStore& operator=(const CalculatorHistoryStore&) = delete;
    static QString defaultFilePath(const QString& applicationSupport);

    const Observable<std::vector<CalcHistoryEntry>>& entries() const { return m_entries; }
    const Observable<std::int64_t>& revision() const { return m_revision; }
    Observable<std::vector<CalcHistoryEntry>>& entries() { return m_entries; }
    Observable<std::int64_t>& revision() { return m_revision; }
    const QString& filePath() const { return m_file; }

    // Told once per failed write, with the sentence the user reads.
    std::function<void(const QString& message)> onWriteFailed;

    void record(const QString& expression, const QString& result);
    void remove(const QUuid& id);
    void replaceAll(std::vector<CalcHistoryEntry> entries);
    // Sets the list without writing it (the clear-history action saves after).
    void setEntries(std::vector<CalcHistoryEntry> entries) { m_entries.set(std::move(entries)); }
    void save();
    void reload();
    // The entries matching `query` in history order: containment that ignores case, not
    // accents, over canonically equivalent text, also in the answer without its commas.
    std::vector<CalcHistoryEntry> search(const QString& query);

private:
    std::vector<CalcHistoryEntry> read(bool setAsideUnreadable);

    QString m_file;
    const Clock& m_clock;
    Observable<std::vector<CalcHistoryEntry>> m_entries;
    Observable<std::int64_t> m_revision{0};
    // A file that did not read is moved aside before the first write replaces it.
    bool m_unreadableOnDisk = false;
    bool m_reportedWriteFailure = false;
    struct SearchMemo {
        QString query;
        std::int64_t revision = 0;
        std::vector<CalcHistoryEntry> results;
    };
    std::optional<SearchMemo> m_searchMemo;
    std::unique_ptr<icu::Collator> m_collator;
    QString m_collatorLocale;
    // Every entry's texts joined once per change of the history, not once per keystroke.
    struct SearchText {
        icu::UnicodeString text;
        std::vector<int32_t> ends; // where each entry's texts end
        // The text's collation weights at the search's strength, ignorables left out, each
        // with the entry it starts in: a query whose weights are not a run of these cannot
        // match, so the string search runs only from the entries where they are.
        std::vector<std::uint32_t> weights;
        std::vector<std::uint32_t> weightEntry;
        bool weighed = false;
    };
    std::optional<SearchText> m_searchText;
    // Reused across queries over one text and collator: opening a search is most of its cost.
    std::unique_ptr<icu::StringSearch> m_searcher;
    Subscription m_entriesChanged;
};

} // namespace kv::calc
