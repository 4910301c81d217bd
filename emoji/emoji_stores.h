#pragma once
// The user's emoji by glyph: how often and how recently each was picked ("emoji-frequency.json")
// and the ordered pins ("emoji-pinned.json"), each a JSON file in application support written
// whole and atomically. A missing or damaged file starts the store empty; the next write
// replaces it. Main thread only.

#include "platform/clock.h"
#include "platform/observable.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct FrequentEmoji {
    QString glyph;
    std::int64_t count = 1;
    WallTime lastUsed;
    friend bool operator==(const FrequentEmoji&, const FrequentEmoji&) = default;
};

class FrequentEmojiStore {
public:
    static constexpr std::size_t kLimit = 300;

    FrequentEmojiStore(QString filePath, const Clock& clock);

    const std::vector<FrequentEmoji>& records() const { return m_records; }
    std::int64_t revision() const { return m_revision; }
    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }

    void recordUse(const QString& glyph);
    // Glyphs by count, then by recency; at most `n`.
    QStringList topGlyphs(std::size_t n) const;
    // Reads the file again (another process wrote it); a change raises the revision.
    void reload();
    void save() const;
    // Replaces the records with a cleaned list and saves (a restored backup).
    void restore(std::vector<FrequentEmoji> records);

    static std::vector<FrequentEmoji> sanitizedRecords(std::vector<FrequentEmoji> records);
    static std::vector<FrequentEmoji> decode(const QByteArray& json);
    static QByteArray encode(const std::vector<FrequentEmoji>& records);

private:
    std::vector<FrequentEmoji> readFile() const;

    QString m_filePath;
    const Clock& m_clock;
    std::vector<FrequentEmoji> m_records;
    std::int64_t m_revision = 0;
    mutable std::optional<std::pair<std::int64_t, QStringList>> m_sortedMemo;
    ObserverList<> m_observers;
};

class PinnedEmojiStore {
public:
    static constexpr std::size_t kLimit = 3000;
    enum class Toggle { pinned, unpinned, refusedAtLimit, ignored };

    explicit PinnedEmojiStore(QString filePath);

    const QStringList& glyphs() const { return m_glyphs; }
    std::int64_t revision() const { return m_revision; }
    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }
    // Called when a save fails.
    std::function<void()> onPersistenceFailure;

    // Pins or unpins, then saves. A pin beyond the limit is refused: the next start would drop it.
    Toggle toggle(const QString& glyph);
    // Exchanges two pinned glyphs and saves; nothing when either is not pinned.
    void swap(const QString& a, const QString& b);
    // Replaces the list without saving (a restored backup).
    void replaceGlyphs(QStringList glyphs);
    void save();

    // Non-empty, each glyph once (canonically equivalent texts are one glyph), at most 3,000.
    static QStringList sanitizedGlyphs(const QStringList& glyphs);
    // Whether two glyph texts are one glyph: equal once both are in canonical composed form.
    static bool sameGlyph(const QString& a, const QString& b);

private:
    qsizetype position(const QString& glyph) const;

    QString m_filePath;
    QStringList m_glyphs;
    std::int64_t m_revision = 0;
    ObserverList<> m_observers;
};

} // namespace kv
