#pragma once
// The notes of the process: the list of the notes folder, the one note open in the editor with
// its text as the user edits it, and the note search. The only user of NotesRepository: every
// file operation runs off the main thread on a copy of it and comes back here. The open note is
// written 300 ms after the last edit, and never later than a second after the first unsaved
// one, so that steady typing reaches the disk; operations that change the open note save it
// first and are refused while it cannot be saved. The notes folder is watched: the open note
// follows what other programs write to its file, and a save never replaces text it has not
// seen (the user's text then goes to a copy beside it). Results computed for a state that has
// changed meanwhile are dropped. Main thread only.

#include "notes/notes_repository.h"
#include "platform/file_watch.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class NotesStore : public QObject {
public:
    static constexpr Duration kSaveDelay = std::chrono::milliseconds(300);
    // However fast the typing, unsaved text waits no longer than this for its write.
    static constexpr Duration kSaveDeadline = std::chrono::milliseconds(1000);
    // Gathers the events of one outside write (an editor's truncate-then-write, a rename).
    static constexpr Duration kOutsideChangeDelay = std::chrono::milliseconds(100);
    static constexpr Duration kSearchDelay = std::chrono::milliseconds(120);
    static constexpr int kSearchLimit = 200;

    struct Issue {
        // conflict: the open note changed outside while the user typed; both texts were kept.
        enum class Kind { load, save, operation, conflict };
        Kind kind = Kind::load;
        NotesFailure failure;
        friend bool operator==(const Issue&, const Issue&) = default;
    };
    template <typename T>
    using Done = std::function<void(T)>;

    NotesStore(NotesRepository repository, Scheduler& scheduler, std::function<std::optional<QString>()> loadSelection,
               std::function<void(const std::optional<QString>&)> saveSelection);
    ~NotesStore() override;

    Observable<std::vector<NoteSummary>> summaries;
    Observable<std::optional<NoteID>> activeID;
    Observable<QString> source;
    Observable<std::uint64_t> editorEpoch{0};
    Observable<bool> isDirty{false};
    Observable<bool> isLoaded{false};
    Observable<QString> searchQuery;
    Observable<std::vector<NoteSearchResult>> searchResults;
    Observable<bool> isSearching{false};
    Observable<QString> notesDirectory;
    Observable<bool> saveFailed{false};
    Observable<std::uint64_t> searchGeneration{0};
    // Every failure the user must see; called after the failing work has ended.
    std::function<void(const Issue&)> onIssue;

    const NotesRepository& repository() const { return m_repository; }
    std::uint64_t sourceRevision() const { return m_sourceRevision; }
    bool isSaving() const { return m_saving; }
    bool hasPendingSave() const { return m_saveDebounce.isArmed() || m_saveDeadline.isArmed(); }
    bool isWatchingFolder() const { return m_folderWatch != nullptr; }
    std::optional<QString> rememberedSelection() const { return m_loadSelection(); }

    void load(const std::optional<NoteID>& preferring, Done<bool> done);
    void reload(Done<bool> done);
    // `isCurrent`, when given, is asked before the note is read and again after: a request that
    // is no longer current ends with false and reports nothing.
    void open(const NoteID& id, Done<bool> done, std::function<bool()> isCurrent = {});
    void create(const QString& text, Done<bool> done);
    void rename(const NoteID& id, const QString& title, Done<std::optional<NoteID>> done);
    void remove(const NoteID& id, Done<bool> done);
    void relocate(NotesRepository repository, std::function<void()> done = {});
    void updateSource(const QString& text);
    // Writes unsaved text now; true when nothing unsaved is left.
    void flush(Done<bool> done);
    // Clears a failed save and writes again.
    void retrySave(Done<bool> done);
    void cancelPendingSave()
    {
        m_saveDebounce.cancel();
        m_saveDeadline.cancel();
    }

    void search(const QString& query);
    void clearSearch();

    // --- Sync and restore ---
    // Notes from outside (a restored backup) under free names; the count written, or none.
    void importNotes(std::vector<NotesRepository::Incoming> incoming, Done<std::optional<int>> done);
    // The text of every listed note; none when the folder cannot be listed or a note not read.
    // A folder that does not exist is none too, unless `makingFolder` (notes are switched on):
    // it is then made, as showing the notes would. A file past
    // NotesRepository::kMaxOpenedNoteBytes is not read: it is named in `tooLarge` instead.
    struct AllSources {
        std::map<NoteID, QString> sources;
        std::set<NoteID> tooLarge;
    };
    void readAllSources(Done<std::optional<AllSources>> done, bool makingFolder = false);
    void readSource(const NoteID& id, Done<std::optional<QString>> done);
    // Writes and trashes notes that arrived from another computer. The open note is left out
    // while it holds unsaved text or is being saved; when it changed on disk it is shown again.
    void applyIncoming(std::map<NoteID, QString> upserts, std::set<NoteID> deletions, Done<bool> done);
    // The same, where a note named in `heldVersions` is written or trashed only while its text
    // still has that SHA-256 (nothing: while it does not exist): one edited since is left as it
    // is. Answers the notes left so, or none when the store failed.
    void applyIncoming(std::map<NoteID, QString> upserts, std::set<NoteID> deletions, std::map<NoteID, std::optional<QString>> heldVersions,
                       Done<std::optional<std::set<NoteID>>> done);
    // Renames a note to its title with " (This Computer)" so that a remote note can take its
    // name; the note it became, or none.
    void keepLocalCopy(const NoteID& id, Done<std::optional<NoteID>> done);
    // Writes `text`, the losing side of a note edited here and on another computer at once, as
    // a new note beside it titled with " (Conflicted Copy)"; the new note, or none.
    void keepConflictCopy(const NoteID& id, const QString& text, Done<std::optional<NoteID>> done);

    QString displayTitle() const;
    std::optional<QString> activeFilePath() const;

private:
    template <typename Work, typename Apply>
    void inBackground(Work work, Apply apply);
    void applyDocument(const std::optional<NoteDocument>& document, std::vector<NoteSummary> list);
    void report(Issue::Kind kind, const NotesFailure& failure);
    void flushPass(int passesLeft, Done<bool> done);
    void saveTypedThen(Done<bool> proceed);
    void startSave();
    void armSave();
    void keepBothVersions(const NoteID& id, const QString& text);
    void endMovingActive();
    void finishSave();
    void watchFolder();
    void checkOutsideChange();

    NotesRepository m_repository;
    Scheduler& m_scheduler;
    std::function<std::optional<QString>()> m_loadSelection;
    std::function<void(const std::optional<QString>&)> m_saveSelection;
    ScheduledTask m_saveDebounce;
    ScheduledTask m_saveDeadline;
    ScheduledTask m_outsideCheck;
    std::unique_ptr<FileWatch> m_folderWatch;
    QString m_watchedFolder;
    // What the open note's file held when this store last read or wrote it; none when unknown.
    std::optional<QString> m_diskText;
    bool m_checkAfterSave = false;
    ScheduledTask m_searchDelay;
    CancellationSource m_searchCancel;
    bool m_saving = false;
    // The open note's file is being renamed or moved to the Trash; saves wait for the end.
    bool m_movingActive = false;
    std::vector<std::function<void()>> m_afterSave;
    std::optional<NotesRepository> m_pendingRelocation;
    std::uint64_t m_sourceRevision = 0;
};

} // namespace kv
