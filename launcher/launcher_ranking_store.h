#pragma once
// The learned record of which launcher entries the user runs: one decaying score per entry
// (halving every ten days) and the last three queries that led to it, kept in
// "launcher-ranking.json".
//
// Both processes of the program keep a store over the same file. Each write therefore merges:
// it takes an advisory lock on the file, reads what is on disk, replays this process's own
// operations since its last write (visits with their times, forgets, whole-table replacements)
// onto that, and writes the result. A visit recorded by the other process is never lost to a
// write from this one, and the merged table comes back to this process's memory. Writes run in
// order on one background thread. Main thread for everything else.

#include "launcher/matching/launcher_order.h"
#include "platform/clock.h"
#include "platform/observable.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kv {

struct LauncherVisit {
    // Seconds since 2001-01-01: when the decayed score is back to 1, and the last opening.
    double anchor = 0;
    double openedAt = 0;
    QStringList searchTerms;
    friend bool operator==(const LauncherVisit&, const LauncherVisit&) = default;
};

using LauncherVisits = std::map<QString, LauncherVisit>;

class LauncherRankingStore : public QObject {
    Q_OBJECT
public:
    static constexpr double kLambda = 8.022536812036404e-07;
    static constexpr double kMaxExponent = 709.78;
    static constexpr double kMaxFrecency = 1.7928227943945155e308;
    static constexpr double kTermWindow = 1'468'800;

    struct Snapshot {
        std::shared_ptr<const LauncherVisits> visits;
        double now = 0; // seconds since 2001-01-01
        LauncherUsage usage(const QString& key) const;
        const LauncherVisit* find(const QString& key) const;
        static LauncherUsage usageOf(const LauncherVisit* visit, double now);
    };

    // `fileName` empty: the default "launcher-ranking.json" in `applicationSupport`.
    LauncherRankingStore(const QString& filePath, const Clock& clock, QObject* parent = nullptr);
    ~LauncherRankingStore() override;

    static QString defaultFilePath(const QString& applicationSupport);

    const LauncherVisits& visits() const { return *m_visits; }
    std::int64_t revision() const { return m_revision.value(); }
    Snapshot snapshot() const;
    const QString& filePath() const { return m_filePath; }

    void recordVisit(const QString& key, const std::optional<QString>& searchTerm);
    bool hasRecord(const QString& key) const { return m_visits->count(key) > 0; }
    void forget(const QString& key);
    // The settings window's reset: empties the table and saves, only when it holds something.
    void reset();
    // Restoring a backup: the table replaced (pruned like a load) and saved.
    void restore(LauncherVisits visits);
    void replaceVisits(LauncherVisits visits);
    void save();
    void reload();

    // Tests: waits until every write has finished and its merged table is back in memory.
    void waitForWrites();
    // Calls `done` on this thread once no write is running any more (at once when none is), so
    // that another process told of a change reads it from the file.
    void whenWritten(std::function<void()> done);

    [[nodiscard]] Subscription observeVisits(std::function<void(const LauncherVisits&)> callback)
    {
        return m_visitObservers.add(std::move(callback));
    }
    [[nodiscard]] Subscription observeRevision(std::function<void(const std::int64_t&)> callback)
    {
        return m_revision.observe(std::move(callback));
    }

    // One change this process made, replayed onto the file's table when writing.
    struct Operation {
        struct Visit {
            QString key;
            double at;
            std::optional<QString> term;
        };
        struct Forget {
            QString key;
        };
        struct Replace {
            LauncherVisits visits;
        };
        std::variant<Visit, Forget, Replace> change;
    };
    static void apply(LauncherVisits& visits, const Operation& operation);
    // The normalised search form of a query, or nothing when it is empty or too long.
    static std::optional<QString> searchTerm(const QString& query);

    // Reading and writing the file; public for tests of the format.
    static std::optional<LauncherVisits> decode(const QByteArray& bytes, double now);
    static constexpr qint64 kMaxFileSize = 32 * 1024 * 1024;
    static QByteArray encode(const LauncherVisits& visits);

private:
    struct WriteResult {
        std::uint64_t batch = 0;
        std::optional<LauncherVisits> merged;
    };
    void assign(std::shared_ptr<const LauncherVisits> visits);
    void mutate(const std::function<void(LauncherVisits&)>& change);
    void writeFinished(WriteResult result);
    static std::optional<LauncherVisits> decodeFile(QFile& file, double now);
    void reportDamage();
    static WriteResult writeMerged(const QString& path, std::uint64_t batch, std::vector<Operation> operations, double now);
    double nowSeconds() const;

    QString m_filePath;
    const Clock& m_clock;
    std::shared_ptr<const LauncherVisits> m_visits;
    Observable<std::int64_t> m_revision{0};
    ObserverList<LauncherVisits> m_visitObservers;
    std::vector<Operation> m_unsaved;
    // Batches handed to the writer and not yet back, oldest first.
    std::vector<std::pair<std::uint64_t, std::vector<Operation>>> m_inFlight;
    std::uint64_t m_nextBatch = 0;
    std::vector<std::function<void()>> m_writtenWaiters;
    QThreadPool m_writer;
};

} // namespace kv
