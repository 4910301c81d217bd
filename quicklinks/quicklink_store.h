#pragma once
// The quicklink library: "quicklinks.sqlite3" in application support, opened by both
// processes (write-ahead journal, a busy time-out so a write waits out the other process's
// lock), and the list in display order for every screen. Every change is validated here,
// written first and published after: observers of `quicklinks` hear of it, then `onChange`.
// Main thread only; the statements are synchronous and small (a new library's creation, a few
// disk flushes, may run elsewhere: see Options::createLater; so may an existing one's opening at
// the start: see Options::opening).

#include "core/sqlite.h"
#include "platform/observable.h"
#include "launcher/fallbacks.h"
#include "quicklinks/quicklink.h"

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kv {

// An existing library's connection and statements, opened and made ready on any thread.
struct QuicklinkLibraryConnection {
    sql::Database db;
    sql::Statement upsert;
    sql::Statement load;
    sql::Statement remove;
    // Whether it failed because the file is not a usable database.
    bool corrupt = false;
};

// The library opened on another thread while the start goes on, for the store the start builds
// later (QuicklinkStore::Options::opening). Every opening made must be run, once; it waits for
// that when it goes.
class QuicklinkLibraryOpening {
public:
    ~QuicklinkLibraryOpening();
    QuicklinkLibraryOpening(const QuicklinkLibraryOpening&) = delete;
    QuicklinkLibraryOpening& operator=(const QuicklinkLibraryOpening&) = delete;

    // The opening itself, on any thread; nothing when the store has not waited for it.
    void run();
    const QString& path() const { return m_path; }
    // The connection, ready or failed, waiting for a run under way. None when there was no file
    // to open, when it was taken already, or when the run has not begun: that run then opens
    // nothing, and the caller opens the library itself rather than wait on the worker's other work.
    std::optional<QuicklinkLibraryConnection> take();

private:
    friend class QuicklinkStore;
    enum class Stage { waiting, running, finished, givenUp };
    explicit QuicklinkLibraryOpening(QString path) : m_path(std::move(path)) {}

    const QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_stageChanged;
    Stage m_stage = Stage::waiting;
    bool m_ran = false;
    std::optional<QuicklinkLibraryConnection> m_connection;
};

class QuicklinkStore {
public:
    static constexpr int kBusyTimeoutMs = 3000;

    struct Options {
        // The folder of the database, made when missing: the caller names it (the program gives its
        // application support folder).
        QString folder;
        QString homeDirectory;
        std::function<QDateTime()> now;
        // A library that does not exist yet is not created by the constructor: the store
        // starts empty and available, and the file is made by `creationWork` (any thread) and
        // opened by `openCreated`, or at once by the first read or write that needs it.
        bool createLater = false;
        // The library of `folder` opened ahead on another thread (see openingAhead): the
        // store takes its connection instead of opening the file itself, and does what it
        // would do on the main thread with a file that was missing or failed to open.
        QuicklinkLibraryOpening* opening = nullptr;
    };
    explicit QuicklinkStore(Options options);
    ~QuicklinkStore();
    QuicklinkStore(const QuicklinkStore&) = delete;
    // Opens the existing library of `folder` when run, on whichever thread runs it; a missing
    // file is left for the store to plan or make. Run while the application object is built,
    // the opening goes on beside it.
    static std::unique_ptr<QuicklinkLibraryOpening> openingAhead(const QString& folder);
    QuicklinkStore& operator=(const QuicklinkStore&) = delete;

    Observable<std::vector<Quicklink>>& quicklinks() { return m_quicklinks; }
    const std::vector<Quicklink>& list() const { return m_quicklinks.value(); }
    Observable<bool>& isAvailable() { return m_isAvailable; }
    bool available() const { return m_isAvailable.value(); }
    const QString& databasePath() const { return m_dbPath; }
    const QString& homeDirectory() const { return m_home; }
    QDateTime now() const;

    // Called after every change the store makes by itself, with the new list.
    std::function<void(const std::vector<Quicklink>&)> onChange;

    // Reads every row again (rows that do not decode are skipped); does not call onChange.
    void reload();

    // Whether the library is still to be created (see Options::createLater).
    bool creationPending() const { return m_creationPending; }
    // Creates the library's file and schema on a connection of its own; owns what it touches,
    // so it may run on another thread, and does nothing to a library that already exists.
    std::function<void()> creationWork() const;
    // Opens the library once it is to be created (whether or not `creationWork` ran).
    void openCreated();

    std::optional<Quicklink> findQuicklink(const QUuid& id) const;
    std::optional<Quicklink> quicklinkForEntry(const QString& entryID) const;
    std::vector<Quicklink> enabledQuicklinks() const;
    // Every quicklink as the launcher's fallbacks see it.
    std::vector<FallbackQuicklink> fallbackQuicklinks() const;
    std::vector<Quicklink> search(const QString& query) const;

    std::expected<Quicklink, QuicklinkError> validated(const Quicklink& quicklink, const std::vector<Quicklink>& against) const;
    std::expected<void, QuicklinkError> persist(const Quicklink& quicklink);
    // Validates and persists a stored quicklink; an unknown identifier is ignored.
    std::expected<void, QuicklinkError> update(const Quicklink& quicklink);
    std::expected<void, QuicklinkError> remove(const QUuid& id);
    std::expected<Quicklink, QuicklinkError> duplicate(const QUuid& id);
    // Deletes the quicklinks of `removing` and writes `quicklink` in one transaction, so that a
    // failed write keeps them all.
    std::expected<void, QuicklinkError> replaceNamesakes(const Quicklink& quicklink, const std::vector<QUuid>& removing);
    // Writes the list in one transaction (merging into the library, or replacing it); the
    // quicklinks written, none when the transaction failed. `failed`, when given, tells a
    // library that could not be written from one that refused every quicklink.
    std::vector<Quicklink> replaceAll(const std::vector<Quicklink>& incoming, bool replacing, bool* failed = nullptr);

    static std::vector<Quicklink> uniqueByID(const std::vector<Quicklink>& list);
    static QString copyName(const QString& name, const QStringList& existing);

private:
    void openOrSetAside(std::optional<QuicklinkLibraryConnection> connection = std::nullopt);
    bool openDatabase();
    bool adopt(QuicklinkLibraryConnection connection);
    void closeDatabase();
    bool writeRow(const Quicklink& quicklink);
    bool deleteRow(const QUuid& id);
    void publish(std::vector<Quicklink> list);
    std::optional<Quicklink> decodeRow() const;

    Options m_options;
    QString m_home;
    bool m_lastOpenCorrupt = false;
    bool m_creationPending = false;
    QString m_dbPath;
    Observable<std::vector<Quicklink>> m_quicklinks;
    Observable<bool> m_isAvailable{false};
    sql::Database m_db;
    sql::Statement m_upsert;
    sql::Statement m_load;
    sql::Statement m_delete;
};

} // namespace kv
