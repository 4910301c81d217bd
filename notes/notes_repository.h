#pragma once
// The file access of the notes: one UTF-8 markdown file per note, directly in a folder the user
// can see and choose, named after the note's title; nothing but the text is stored. New files
// are written to a hidden sibling and moved into place with a move that never replaces, saves
// are atomic, deletions go to the Trash. Saving, creating, renaming and trashing hold the
// folder's lock, which the other process of the program takes too. Every operation blocks;
// the store runs them off the main thread on copies of this value.

#include "notes/note_types.h"
#include "platform/cancellation.h"
#include "platform/folder_lock.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kv {

struct NotesFailure {
    // changedOutside: another program wrote the file since it was read; nothing was replaced.
    // tooLarge: a note file past NotesRepository::kMaxOpenedNoteBytes, which the editor does not open.
    enum class Kind { invalidTitle, unreadable, invalidLocation, io, changedOutside, tooLarge };
    Kind kind = Kind::io;
    QString subject; // the title as given, or the file's path
    QString reason;  // io; for changedOutside, the title the editor's text was kept under
    friend bool operator==(const NotesFailure&, const NotesFailure&) = default;
    // The sentence the notes alerts show.
    QString message() const;

    static NotesFailure io(QString path, QString reason) { return {Kind::io, std::move(path), std::move(reason)}; }
};

template <typename T>
using NotesResult = std::expected<T, NotesFailure>;

class NotesRepository {
public:
    struct Incoming {
        QString title;
        QString source;
    };
    struct Loaded {
        std::vector<NoteSummary> summaries;
        std::optional<NoteDocument> document;
        // The newest note could not be read; the list is still good (see loadNotes).
        std::optional<NotesFailure> unreadable;
    };
    // Moves a file to the Trash; an error is the reason to show.
    using TrashOperation = std::function<std::expected<void, QString>(const QString& path)>;

    // `lockFolder` holds the cross-process lock file; empty locks in this process only.
    explicit NotesRepository(QString notesDirectory, QString lockFolder = {}, TrashOperation trash = {});

    // The folder for the `notesFolder` setting: a path beginning "/" or "~/" (links resolved),
    // else "Notes" in the application-support folder.
    static QString folderForSetting(const std::optional<QString>& setting, const QString& home, const QString& applicationSupport);
    static NotesResult<QString> fileStem(const QString& title);

    const QString& notesDirectory() const { return m_directory; }

    NotesResult<std::vector<NoteSummary>> listNotes() const;
    // The editor lays a note out on the main thread, about a tenth of a second a megabyte: a
    // file far past any note written by hand (a log or a dump put in the folder) would hold the
    // program for as long, and its memory many times over, so it is not opened, synced or
    // searched through.
    static constexpr qint64 kMaxOpenedNoteBytes = qint64(8) << 20;

    // The list and the preferred note when listed, else the newest. When the note to open is not
    // UTF-8 (or too large to open) the list comes back with no document and the failure in
    // `unreadable`, so that the other notes stay reachable.
    NotesResult<Loaded> loadNotes(const std::optional<NoteID>& preferring) const;
    NotesResult<NoteDocument> readNote(const NoteID& id) const;
    // readNote for the editor: `tooLarge` past kMaxOpenedNoteBytes, without reading the file.
    NotesResult<NoteDocument> readNoteToOpen(const NoteID& id) const;
    NotesResult<NoteDocument> createNote(const QString& title, const QString& source) const;
    // With `expected` (the text the caller last read or wrote), a file whose text is neither
    // that nor `source` is left alone and the save fails with `changedOutside`.
    NotesResult<void> saveNote(const NoteID& id, const QString& source, const std::optional<QString>& expected = std::nullopt) const;
    NotesResult<NoteID> renameNote(const NoteID& id, const QString& title) const;
    NotesResult<void> trashNote(const NoteID& id) const;
    NotesResult<int> importIncoming(const std::vector<Incoming>& incoming) const;
    std::vector<NoteSearchResult> searchNotes(const QStringList& terms, const std::vector<NoteSummary>& summaries, int limit,
                                              const CancellationToken& cancelled = {}) const;
    // The standardized path of a note file directly in the folder, or `invalidLocation`.
    NotesResult<QString> resolvedNoteURL(const QString& path) const;

    // Tests: asked before each file operation ("list", "read", "create", "save", "rename",
    // "trash"); an answer fails that operation as `io` with it as the reason.
    using FaultInjection = std::function<std::optional<QString>(const char* operation)>;
    void injectFaults(FaultInjection faults) { m_faults = std::move(faults); }

private:
    QString pathOf(const NoteID& id) const { return m_directory + u'/' + id.rawValue; }
    QString canonicalFolder() const;
    NotesResult<QString> resolvedNoteURL(const QString& path, const QString& canonicalFolder) const;
    std::optional<QString> readText(const QString& path) const;
    // `maxBytes`: past it the note is `tooLarge`, judged by the file opened.
    NotesResult<NoteDocument> readNote(const NoteID& id, std::optional<qint64> maxBytes) const;
    NotesResult<QString> writeUniquely(const QString& stem, const std::optional<NoteID>& excluding,
                                       const std::function<std::expected<void, QString>(const QString&)>& writer) const;

    std::optional<NotesFailure> fault(const char* operation, const QString& path) const;

    QString m_directory;
    TrashOperation m_trash;
    FaultInjection m_faults;
    std::shared_ptr<FolderLock> m_lock;
};

} // namespace kv
