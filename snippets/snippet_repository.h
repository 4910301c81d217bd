#pragma once
// The only code that touches snippet files. It lists the ".md" files directly inside one
// folder, parses them, creates files under names derived from the snippet name (never
// overwriting one), and saves or deletes a file only while it still has the revision the caller
// read. Every operation holds the folder's lock: a mutex shared by every repository of the
// folder in this process, and `flock` on a lock file in the runtime folder shared with the
// other process of the program. Operations block on disk; callers run them off the main thread.

#include "platform/folder_lock.h"
#include "snippets/snippet.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

struct SnippetRepositoryError {
    enum class Kind { conflict, fileNotFound, invalidFileLocation, io };
    Kind kind = Kind::io;
    QString filePath;
    std::optional<SnippetSourceRevision> expected;
    std::optional<SnippetSourceRevision> current;
    QString ioMessage;

    static SnippetRepositoryError io(const QString& path, const QString& message) { return {Kind::io, path, {}, {}, message}; }
    static SnippetRepositoryError fileNotFound(const QString& path) { return {Kind::fileNotFound, path, {}, {}, {}}; }
    static SnippetRepositoryError invalidLocation(const QString& path) { return {Kind::invalidFileLocation, path, {}, {}, {}}; }
    // The sentence the user sees.
    QString description() const;
    friend bool operator==(const SnippetRepositoryError&, const SnippetRepositoryError&) = default;
};

template <typename T>
using SnippetResult = std::expected<T, SnippetRepositoryError>;

struct SnippetIssue {
    QString filePath;
    QString message;
    QString id() const { return standardizedSnippetPath(filePath); }
    friend bool operator==(const SnippetIssue&, const SnippetIssue&) = default;
};

struct SnippetSnapshot {
    std::vector<StoredSnippet> records;
    std::vector<SnippetIssue> issues;
    // Every snippet file that exists, loaded or not.
    std::set<QString> knownIDs() const;
    friend bool operator==(const SnippetSnapshot&, const SnippetSnapshot&) = default;
};

// Display order: by name (localized, letter case ignored), then by path.
void sortSnippetsForDisplay(std::vector<StoredSnippet>& records);


class SnippetRepository {
public:
    enum class Mutation { save, remove };
    struct MutationHooks {
        // Runs inside save and delete, with the lock held, before the second check.
        std::function<void(Mutation, const QString& filePath)> beforeRevalidation;
    };

    // `lockFolder`: where the cross-process lock files live (the runtime folder's
    // com.lornquist.kestrova); empty means in-process locking only.
    SnippetRepository(QString snippetsDirectory, QString lockFolder, MutationHooks hooks = {});

    const QString& snippetsDirectory() const { return m_directory; }

    SnippetResult<SnippetSnapshot> load() const;
    SnippetResult<StoredSnippet> create(const Snippet& snippet) const;
    SnippetResult<std::vector<StoredSnippet>> createAll(const std::vector<Snippet>& snippets) const;
    SnippetResult<StoredSnippet> save(const StoredSnippet& record) const;
    SnippetResult<void> remove(const StoredSnippet& record) const;

    // Whole files by file name, for sync. A file larger than any snippet is not read: its name
    // goes in `tooLarge`, when given.
    SnippetResult<std::map<QString, QByteArray>> readAllFiles(std::set<QString>* tooLarge = nullptr) const;
    // The largest snippet file read; a larger one is listed as a problem.
    static constexpr qint64 kMaxSnippetFileBytes = qint64(4) << 20;
    SnippetResult<void> writeFile(const QString& fileName, const QByteArray& bytes) const;
    SnippetResult<void> trashFile(const QString& fileName) const;
    SnippetResult<QString> setAsideFile(const QString& fileName) const;
    // Writes and removes files; a file named in `heldVersions` is touched only while its bytes
    // still have that SHA-256 (nothing: while it does not exist). Answers the names it left for
    // that reason.
    SnippetResult<std::set<QString>> applyFileChanges(const std::map<QString, QByteArray>& writes, const std::set<QString>& removals,
                                                      const std::map<QString, std::optional<QString>>& heldVersions = {}) const;

    // The repository of the snippets folder setting: `chosen` when it begins with "/" or "~/"
    // (links resolved), else "Snippets" in the application-support folder; cross-process
    // locking in the runtime folder when there is one.
    static SnippetRepository forSetting(const std::optional<QString>& chosen, const QString& home, const QString& applicationSupport,
                                        const QString& runtimeDir);
    // The folder path with symbolic links of its existing part resolved; the lock's key.
    static QString canonicalFolderPath(const QString& folder);
    // The file base name of a new snippet ("Morning Stand-up!" gives "morning-stand-up"),
    // short enough that "<base>-<n>.md" fits a file name.
    static QString fileBaseName(const QString& name);
    // The files the load reads: visible ".md" regular files (or links to one), by name.
    static SnippetResult<std::vector<QString>> listSnippetFiles(const QString& folder);

private:
    SnippetResult<void> ensureFolder() const;
    SnippetResult<QString> validate(const QString& filePath) const;
    SnippetResult<SnippetSourceRevision> currentRevision(const QString& filePath) const;
    // The record's validated path once it still has the revision the caller read.
    SnippetResult<QString> revalidate(const StoredSnippet& record, Mutation mutation) const;
    SnippetResult<StoredSnippet> createLocked(const Snippet& snippet) const;
    SnippetResult<QString> validFileNamed(const QString& fileName) const;
    SnippetResult<void> writeFileHoldingLock(const QString& fileName, const QByteArray& bytes) const;
    SnippetResult<void> trashFileHoldingLock(const QString& fileName) const;
    // Whether the file's bytes have the SHA-256 `version` (nothing: whether it is absent).
    bool holdsVersion(const QString& fileName, const std::optional<QString>& version) const;

    QString m_directory;
    MutationHooks m_hooks;
    std::shared_ptr<FolderLock> m_lock;
};

} // namespace kv
