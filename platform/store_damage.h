#pragma once
// What the program found damaged when it opened its stores: each store that could not read its
// file keeps the file's bytes as they were (a copy beside it, never replaced) and adds an entry
// here; the program shows the entries to the user once at start and again when a later opening
// adds one. Stores may open on any thread.
//
// Until the user has been told, a store that found its file damaged writes nothing over it
// (isTold()), so what the user set survives in the original file and in its kept copy.

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kv {

struct StoreDamage {
    // The store in the user's words ("Settings", "Clipboard history").
    QString store;
    // The store's own file, and the copy that keeps the bytes found there.
    QString path;
    QString keptPath;
    // A sentence saying what was wrong with the file.
    QString reason;
    // The values the store could not read and so are at their defaults, each a line for the
    // user naming the value and what the file held; empty when nothing was lost.
    std::vector<QString> unread;
    // Reads the kept copy again and, when it now reads whole, puts it back in use; an error
    // is a sentence for the user. Absent where putting an old copy back makes no sense.
    std::function<std::expected<void, QString>()> restore;
};

class StoreDamageReport {
public:
    // The one report of this process.
    static StoreDamageReport& shared();

    // An entry for a kept file already reported replaces the earlier one (a store that reopens).
    void add(StoreDamage damage);
    std::vector<StoreDamage> entries() const;
    bool isEmpty() const;
    // Forgets one entry once it has been restored.
    void remove(const QString& keptPath);

    // Whether the user has been shown the entries; set by whoever showed them.
    bool isTold() const;
    void markTold();

    // Called (on the thread that adds) after each new entry; the program posts it to its
    // main thread. One listener.
    void setOnAdded(std::function<void()> onAdded);

    // For tests: back to a fresh process's report.
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<StoreDamage> m_entries;
    bool m_told = false;
    std::function<void()> m_onAdded;
};

// Keeps a copy of the damaged file `path` (and of the files beside it with the given
// suffixes, such as a database's "-wal") as "<path><marker>-<n>", the first n not taken; a
// copy holding the same bytes that already exists is used instead of making another. The
// kept file's path, or a sentence why no copy could be made (then the caller must not write
// over the file).
std::expected<QString, QString> keepDamagedCopy(const QString& path, const QString& marker,
                                                const std::vector<QString>& companionSuffixes = {});

// Moves a damaged file that must be replaced at once (a database the store cannot open) to
// "<path><marker>-<n>", the first n not taken, with its companions; the kept path, or a
// sentence why it could not be moved (then the caller must leave the file alone).
std::expected<QString, QString> setAsideDamagedFile(const QString& path, const QString& marker,
                                                    const std::vector<QString>& companionSuffixes = {});

// Reads a kept copy for a restore: at most `maxSize` bytes; an error is a sentence.
std::expected<QByteArray, QString> readKeptCopy(const QString& keptPath, qint64 maxSize);

// Puts `bytes` in place of `path` atomically and privately (0600).
std::expected<void, QString> replaceFileWith(const QString& path, const QByteArray& bytes);

// The sentence for a SQLite file that is not a usable database.
QString damagedDatabaseReason();

} // namespace kv
