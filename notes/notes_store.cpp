/*
 * Keeps one open note and the list of notes in step with a folder of files. Reads and writes run
 * in the background on a copy of the repository; their results come back to the store, and many
 * are dropped or narrowed if the open note, its text or the folder changed meanwhile. Typing marks
 * the text dirty and arms timers that end in flush, which most note operations also call before
 * they touch the disk. While a save runs or the open note's file moves, later work waits in
 * m_afterSave until finishSave releases it. Outside edits are found by comparing the file with
 * m_diskText, the text last known to be on disk.
 */
#include "notes/notes_store.h"

#include "core/signposts.h"
#include "notes/note_markdown.h"
#include "platform/async.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>

namespace kv {

namespace {
Q_LOGGING_CATEGORY(lcNotes, "com.kestrova.notes")
} // namespace

// notesDirectory reads the parameter before m_repository moves from it. Members are initialized in
// the order the class declares them, so notesDirectory has to stay declared ahead of m_repository.
NotesStore::NotesStore(NotesRepository repository, Scheduler& scheduler, std::function<std::optional<QString>()> loadSelection,
                       std::function<void(const std::optional<QString>&)> saveSelection)
    : notesDirectory(repository.notesDirectory()), m_repository(std::move(repository)), m_scheduler(scheduler),
      m_loadSelection(std::move(loadSelection)), m_saveSelection(std::move(saveSelection)), m_saveDebounce(scheduler),
      m_saveDeadline(scheduler), m_outsideCheck(scheduler), m_searchDelay(scheduler)
{
}

// Ends the work whose callbacks hold this store. No text is written here: an owner that wants the
// last typing on disk calls flush and waits for its callback first.
NotesStore::~NotesStore()
{
    m_searchCancel.cancel();
    m_outsideCheck.cancel();
    m_folderWatch.reset();
}

// Work gets its own copy of the repository, taken when the call is made. A relocate that swaps
// m_repository later does not redirect work already begun, which is why callbacks compare the
// folder or the epoch before they use what comes back.
template <typename Work, typename Apply>
void NotesStore::inBackground(Work work, Apply apply)
{
    runOffMain(this, [repository = m_repository, work = std::move(work)]() mutable { return work(repository); }, std::move(apply));
}

// The log gets the two kinds as numbers and not the rest of the failure, which can carry a path or
// a note name; the full failure goes to onIssue when one is set.
void NotesStore::report(Issue::Kind kind, const NotesFailure& failure)
{
    qCWarning(lcNotes) << "note operation failed:" << static_cast<int>(kind) << static_cast<int>(failure.kind);
    if (onIssue)
        onIssue(Issue{kind, failure});
}

// Replaces what the editor shows, or closes the note when there is no document. Unsaved text is
// dropped without a question, so callers first save it or check that nothing is dirty.
void NotesStore::applyDocument(const std::optional<NoteDocument>& document, std::vector<NoteSummary> list)
{
    summaries.set(std::move(list));
    activeID.set(document ? std::optional<NoteID>(document->id) : std::nullopt);
    source.set(document ? document->source : QString());
    // Counts replacements made by the store, while m_sourceRevision counts the user's edits. A
    // background read remembers both and gives up if either moved.
    editorEpoch.set(editorEpoch.value() + 1);
    isDirty.set(false);
    saveFailed.set(false);
    isLoaded.set(true);
    // The text just read becomes the base for the next save and the next outside check. With no
    // note open there is no base, and checkOutsideChange stops at once.
    m_diskText = document ? std::optional<QString>(document->source) : std::nullopt;
    if (m_saveSelection)
        m_saveSelection(document ? std::optional<QString>(document->id.rawValue) : std::nullopt);
    if (document)
        watchFolder();
}

// --- Changes made by other programs ---

void NotesStore::watchFolder()
{
    // Every document shown comes through here, so a watch already on this folder is kept rather
    // than opened again.
    if (m_folderWatch && m_watchedFolder == notesDirectory.value())
        return;
    m_folderWatch.reset();
    m_watchedFolder = notesDirectory.value();
    // The folder, not the file: an editor that saves by renaming a new file over the note
    // leaves a watch on the old file looking at nothing.
    m_folderWatch = FileWatch::open(m_watchedFolder, FileWatch::write | FileWatch::remove | FileWatch::rename,
                                    [this, folder = m_watchedFolder](unsigned events) {
                                        // An event may still arrive from the watch of a folder the
                                        // store has left; the captured name tells it apart.
                                        if (folder != m_watchedFolder)
                                            return;
                                        // These events end the usefulness of the watch itself.
                                        // Clearing the name makes the next watchFolder call open a
                                        // new one instead of returning early.
                                        if (events & (FileWatch::remove | FileWatch::rename | FileWatch::revoke)) {
                                            // Released once its callback has returned; the next
                                            // document shown watches again.
                                            m_watchedFolder.clear();
                                            // The callback running now belongs to the watch, so
                                            // the reset is queued until it has returned. The name
                                            // is tested again because a new watch may have been
                                            // opened before the queued call runs, and that one
                                            // must stay.
                                            QMetaObject::invokeMethod(
                                                this, [this] { if (m_watchedFolder.isEmpty()) m_folderWatch.reset(); },
                                                Qt::QueuedConnection);
                                        }
                                        // The store's own saves change the folder too and lead
                                        // here. They end without effect because a finished save
                                        // has already moved m_diskText to the text it wrote.
                                        m_outsideCheck.arm(kOutsideChangeDelay, [this] { checkOutsideChange(); });
                                    });
    // With the name cleared, the next document shown tries to open the watch again.
    if (!m_folderWatch)
        m_watchedFolder.clear();
}

// Looks for a change another program made to the open note. A running save or unsaved text takes
// precedence, since the save makes the same comparison; otherwise the file is read and shown if it
// differs from m_diskText.
void NotesStore::checkOutsideChange()
{
    const std::optional<NoteID> active = activeID.value();
    if (!active || !m_diskText)
        return;
    if (m_saving) {
        // The running save compares with the disk itself; what came after it is looked at then.
        m_checkAfterSave = true;
        return;
    }
    if (isDirty.value()) {
        // Written now: the save sees the outside text and keeps both.
        flush([](bool) {});
        return;
    }
    // The state the read belongs to. If the note, the editor's content, the text or the folder
    // differs when the read returns, its result describes something no longer shown and is
    // dropped.
    const std::uint64_t epoch = editorEpoch.value();
    const std::uint64_t revision = m_sourceRevision;
    const QString folder = notesDirectory.value();
    inBackground([id = *active](const NotesRepository& repository) { return repository.readNoteToOpen(id); },
                 [this, active, epoch, revision, folder](NotesResult<NoteDocument> document) {
                     if (activeID.value() != active || editorEpoch.value() != epoch || m_sourceRevision != revision
                         || notesDirectory.value() != folder)
                         return;
                     if (isDirty.value() || m_saving) {
                         // Typing began meanwhile: its save compares with the disk.
                         return;
                     }
                     // A file that went away or is no longer text leaves the editor as it is; the
                     // next save writes it again.
                     if (!document || document->source == m_diskText)
                         return;
                     // The file already holds what the editor shows, so the base for comparison
                     // moves and nothing else does. Going through applyDocument would raise
                     // editorEpoch for an unchanged text.
                     if (document->source == source.value()) {
                         m_diskText = document->source;
                         return;
                     }
                     applyDocument(*document, summaries.value());
                 });
}

// --- Loading ---

void NotesStore::load(const std::optional<NoteID>& preferring, Done<bool> done)
{
    // What the load saw when it began. The callback compares it with the present, because the user
    // can type or open another note while the files are read.
    struct Start {
        QString folder;
        std::optional<NoteID> active;
        std::uint64_t epoch;
        std::uint64_t revision;
        bool dirty;
    };
    const Start start{notesDirectory.value(), activeID.value(), editorEpoch.value(), m_sourceRevision, isDirty.value()};
    inBackground(
        [dirty = start.dirty, preferring](const NotesRepository& repository) -> NotesResult<NotesRepository::Loaded> {
            // With unsaved text in the editor no document is read, just the list, so there is
            // nothing that could replace the typing.
            if (!dirty)
                return repository.loadNotes(preferring);
            auto list = repository.listNotes();
            if (!list)
                return std::unexpected(list.error());
            return NotesRepository::Loaded{std::move(*list), std::nullopt, std::nullopt};
        },
        [this, start, done = std::move(done)](NotesResult<NotesRepository::Loaded> result) {
            // The result is out of date and is dropped. The true passed on here means that nothing
            // failed, not that this result was applied.
            if (notesDirectory.value() != start.folder || activeID.value() != start.active || editorEpoch.value() != start.epoch
                || m_sourceRevision != start.revision)
                return done(true);
            if (!result) {
                report(Issue::Kind::load, result.error());
                // A refresh that fails after the notes were once shown still counts as loaded,
                // since the earlier content stays in place; a failed first load gives false.
                return done(isLoaded.value());
            }
            // start.dirty is tested beside the present flag because a save may have finished
            // during the read. The result then has no document although the store is clean, and
            // applying it would close the open note.
            if (start.dirty || isDirty.value() || m_saving) {
                summaries.set(std::move(result->summaries));
            } else if (result->unreadable) {
                // The note to open is not text: keep every other note reachable, open none.
                applyDocument(std::nullopt, std::move(result->summaries));
                report(Issue::Kind::load, *result->unreadable);
            } else if (isLoaded.value() && (result->document ? std::optional<NoteID>(result->document->id) : std::nullopt) == activeID.value()
                       && (result->document ? result->document->source : QString()) == source.value()) {
                // The same note with the same text is already shown, so the list alone is replaced
                // and editorEpoch stays as it is. No note before and none now takes this path too.
                summaries.set(std::move(result->summaries));
            } else {
                applyDocument(result->document, std::move(result->summaries));
            }
            done(true);
        });
}

// Loads the open note again or, with none open, the remembered selection; with neither, the
// repository gets no preference. During a save the whole step waits in m_afterSave.
void NotesStore::reload(Done<bool> done)
{
    auto proceed = [this, done = std::move(done)]() mutable {
        // Read when proceed runs and not when reload is called: a save that ended in
        // keepBothVersions has changed the open note in between.
        std::optional<NoteID> preferred = activeID.value();
        if (!preferred)
            if (const auto remembered = m_loadSelection ? m_loadSelection() : std::nullopt)
                preferred = NoteID{*remembered};
        load(preferred, std::move(done));
    };
    if (m_saving)
        m_afterSave.push_back(std::move(proceed));
    else
        proceed();
}

// --- Note operations ---

void NotesStore::open(const NoteID& id, Done<bool> done, std::function<bool()> isCurrent)
{
    // The note is already open, so nothing is flushed and a search in progress stays. Otherwise
    // the steps are flush, read, save what was typed during the read, then show.
    if (activeID.value() == id)
        return done(true);
    flush([this, id, done = std::move(done), isCurrent = std::move(isCurrent)](bool flushed) mutable {
        // isCurrent is optional and lets the caller withdraw the request, for instance after a
        // newer choice. It is asked again after each wait, because every one of them gives time
        // for such a choice.
        if (!flushed || (isCurrent && !isCurrent()))
            return done(false);
        clearSearch();
        inBackground([id](const NotesRepository& repository) { return repository.readNoteToOpen(id); },
                     [this, done = std::move(done), isCurrent = std::move(isCurrent)](NotesResult<NoteDocument> document) {
                         if (isCurrent && !isCurrent())
                             return done(false);
                         // The document is read before the present note is let go, so a note that
                         // cannot be read leaves the editor as it was.
                         if (!document) {
                             report(Issue::Kind::load, document.error());
                             return done(false);
                         }
                         saveTypedThen([this, document = std::move(*document), done = std::move(done),
                                        isCurrent = std::move(isCurrent)](bool saved) {
                             if (!saved || (isCurrent && !isCurrent()))
                                 return done(false);
                             // The list is taken now rather than when open was called, as the
                             // saves on the way here may have replaced it.
                             applyDocument(document, summaries.value());
                             done(true);
                         });
                     });
    });
}

// With nothing dirty, proceed runs within this call, so no key can come between the check and the
// replacement of the text. Otherwise it runs once flush has finished and learns whether the text
// reached the disk.
void NotesStore::saveTypedThen(Done<bool> proceed)
{
    // The file work of an open or a create gives the user time to type into the note still in
    // the editor; that text is written before another note replaces it, and while it cannot be
    // written the note stays.
    if (!isDirty.value())
        return proceed(true);
    flush(std::move(proceed));
}

// Saves the open note, makes the new file and its list in one background step, then shows the new
// note. The first flush and saveTypedThen cover typing before and during the file work.
void NotesStore::create(const QString& text, Done<bool> done)
{
    flush([this, text, done = std::move(done)](bool flushed) mutable {
        if (!flushed)
            return done(false);
        clearSearch();
        using Made = NotesResult<std::pair<NoteDocument, std::vector<NoteSummary>>>;
        inBackground(
            [text](const NotesRepository& repository) -> Made {
                auto document = repository.createNote(QStringLiteral("Untitled"), text);
                if (!document)
                    return std::unexpected(document.error());
                auto list = repository.listNotes();
                if (!list)
                    return std::unexpected(list.error());
                return std::pair{std::move(*document), std::move(*list)};
            },
            [this, done = std::move(done)](Made made) {
                if (!made) {
                    report(Issue::Kind::operation, made.error());
                    return done(false);
                }
                saveTypedThen([this, made = std::move(*made), done = std::move(done)](bool saved) mutable {
                    // The new file exists, but text typed into the old note could not be written.
                    // The old note stays open, the new one appears in the list, and done gets
                    // false because it was not opened.
                    if (!saved) {
                        summaries.set(std::move(made.second));
                        return done(false);
                    }
                    applyDocument(made.first, std::move(made.second));
                    done(true);
                });
            });
    });
}

// Gives done the note's new ID, or nothing when the text could not be saved first or the file
// could not be renamed. A failure to list the folder afterwards is reported but still counts as
// renamed.
void NotesStore::rename(const NoteID& id, const QString& title, Done<std::optional<NoteID>> done)
{
    flush([this, id, title, done = std::move(done)](bool flushed) mutable {
        if (!flushed)
            return done(std::nullopt);
        clearSearch();
        // While the open note's file moves, a save of text typed meanwhile would write the old
        // name again behind the move; saves wait for the new name instead.
        const bool movingActive = activeID.value() == id;
        // Worked out after the flush, since a save that met an outside change can have made
        // another note the open one. From here until endMovingActive, flushPass puts each save
        // aside.
        if (movingActive)
            m_movingActive = true;
        struct Outcome {
            NotesResult<NoteID> renamed;
            NotesResult<std::vector<NoteSummary>> list = std::vector<NoteSummary>{};
        };
        inBackground(
            [id, title](const NotesRepository& repository) {
                Outcome outcome{repository.renameNote(id, title)};
                // The list is read only when the rename worked; otherwise the callback returns on
                // the rename error before it looks at the list.
                if (outcome.renamed)
                    outcome.list = repository.listNotes();
                return outcome;
            },
            [this, id, movingActive, done = std::move(done)](Outcome outcome) {
                // Each way out of this callback has to pass through here once the flag is set, or
                // saves would wait in m_afterSave without end.
                const auto settled = [this, movingActive] {
                    if (movingActive)
                        endMovingActive();
                };
                if (!outcome.renamed) {
                    report(Issue::Kind::operation, outcome.renamed.error());
                    settled();
                    return done(std::nullopt);
                }
                const NoteID renamed = *outcome.renamed;
                // The file has moved: the open note follows it even when the listing failed, so
                // the next save never writes the old name back.
                if (activeID.value() == id) {
                    // The new ID has to be in place before settled runs: that releases the waiting
                    // saves, and startSave takes the name to write from activeID. The text did not
                    // change, so m_diskText remains valid.
                    activeID.set(renamed);
                    if (m_saveSelection)
                        m_saveSelection(renamed.rawValue);
                }
                if (!outcome.list) {
                    // Without a fresh list the old one is corrected by hand. Dropping the three
                    // characters of the extension gives the title, so \"Plan.md\" becomes
                    // \"Plan\".
                    std::vector<NoteSummary> list = summaries.value();
                    for (NoteSummary& summary : list)
                        if (summary.id == id) {
                            summary.id = renamed;
                            summary.title = renamed.rawValue.chopped(3);
                        }
                    summaries.set(std::move(list));
                    report(Issue::Kind::load, outcome.list.error());
                } else {
                    summaries.set(std::move(*outcome.list));
                }
                settled();
                done(renamed);
            });
    });
}

// Moves the note to the Trash and, if it was the open one, shows the first note of the new list.
// The text is saved first, so the file in the Trash has the last typing.
void NotesStore::remove(const NoteID& id, Done<bool> done)
{
    flush([this, id, done = std::move(done)](bool flushed) mutable {
        if (!flushed)
            return done(false);
        const bool wasActive = activeID.value() == id;
        // A save of a key typed while the file goes to the Trash would write it back; saves
        // wait, and find nothing to write once the next note is open.
        if (wasActive)
            m_movingActive = true;
        // next has three states: absent when no other note needs opening, a document when one was
        // read, and an error when the following note could not be read.
        struct Outcome {
            NotesResult<void> trashed;
            NotesResult<std::vector<NoteSummary>> list = std::vector<NoteSummary>{};
            std::optional<NotesResult<NoteDocument>> next;
        };
        inBackground(
            [id, wasActive](const NotesRepository& repository) {
                Outcome outcome{repository.trashNote(id)};
                if (!outcome.trashed)
                    return outcome;
                outcome.list = repository.listNotes();
                // A note that was not open leaves the editor alone, and an empty list has no front
                // to read; in both cases next stays absent.
                if (outcome.list && wasActive && !outcome.list->empty())
                    outcome.next = repository.readNoteToOpen(outcome.list->front().id);
                return outcome;
            },
            [this, id, wasActive, done = std::move(done)](Outcome outcome) {
                const auto settled = [this, wasActive] {
                    if (wasActive)
                        endMovingActive();
                };
                if (!outcome.trashed) {
                    report(Issue::Kind::operation, outcome.trashed.error());
                    settled();
                    return done(false);
                }
                clearSearch();
                if (!outcome.list) {
                    // The file is in the Trash: the note is gone even though the list could not be read.
                    std::vector<NoteSummary> list = summaries.value();
                    std::erase_if(list, [&](const NoteSummary& s) { return s.id == id; });
                    if (wasActive)
                        applyDocument(std::nullopt, std::move(list));
                    else
                        summaries.set(std::move(list));
                    report(Issue::Kind::load, outcome.list.error());
                    settled();
                    return done(true);
                }
                // Nothing was held back for a note that was not open, so there is nothing to
                // release on this path.
                if (!wasActive) {
                    summaries.set(std::move(*outcome.list));
                    return done(true);
                }
                std::optional<NoteDocument> next;
                if (outcome.next && *outcome.next)
                    next = **outcome.next;
                // Comes before settled on purpose. It clears isDirty, so the saves that waited
                // find nothing to write and the removed file is not made again.
                applyDocument(next, std::move(*outcome.list));
                if (outcome.next && !*outcome.next)
                    report(Issue::Kind::load, outcome.next->error());
                settled();
                done(true);
            });
    });
}

// Switches the store to another folder once the open text is saved in the old one. done tells that
// the request was dealt with, not that the switch took place.
void NotesStore::relocate(NotesRepository repository, std::function<void()> done)
{
    // The latest request wins: one still waiting for a save is forgotten, even when the new target
    // is the present folder.
    m_pendingRelocation.reset();
    if (repository.notesDirectory() == notesDirectory.value()) {
        if (done)
            done();
        return;
    }
    flush([this, repository = std::move(repository), done = std::move(done)](bool flushed) mutable {
        if (!flushed) {
            // The text belongs in the old folder and cannot be written yet, so the target is kept.
            // finishSave tries again once nothing is dirty.
            m_pendingRelocation = std::move(repository);
            if (done)
                done();
            return;
        }
        clearSearch();
        m_repository = std::move(repository);
        notesDirectory.set(m_repository.notesDirectory());
        // Before the first load there is no content to replace; that load will read the new folder
        // by itself.
        if (!isLoaded.value()) {
            if (done)
                done();
            return;
        }
        // Empties the editor before reading, so no note of the old folder shows under the new one.
        // The raised epoch also makes a load or outside check begun earlier drop its result.
        applyDocument(std::nullopt, {});
        load(std::nullopt, [done = std::move(done)](bool) {
            if (done)
                done();
        });
    });
}

// --- Editing and saving ---

void NotesStore::updateSource(const QString& text)
{
    // An editor that hands back the text it was just given does not make the note dirty, and
    // without an open note there is no file the text could go to.
    if (!activeID.value() || text == source.value())
        return;
    source.set(text);
    ++m_sourceRevision;
    isDirty.set(true);
    // New typing lifts the stop a failed save left behind. Without this, flushPass would pass over
    // the save until retrySave is called.
    saveFailed.set(false);
    armSave();
}

void NotesStore::armSave()
{
    m_saveDebounce.arm(kSaveDelay, [this] { flush([](bool) {}); });
    // The pause after the last key never comes while the user types on: the deadline, set by
    // the first unsaved key, writes anyway.
    if (!m_saveDeadline.isArmed())
        m_saveDeadline.arm(kSaveDeadline, [this] { flush([](bool) {}); });
}

// Writes unsaved text now and tells done whether the store is clean afterwards. A clean store
// answers true within this call unless a save or a move has to be waited for.
void NotesStore::flush(Done<bool> done)
{
    // Both timers are covered by this write. Cancelling the deadline also lets the next key set a
    // full new one, since armSave leaves an armed deadline alone.
    m_saveDebounce.cancel();
    m_saveDeadline.cancel();
    // Two passes cover a save already running with older text. If \"a\" is being written and the
    // editor holds \"ab\", the first pass waits, the second writes \"ab\", and done then gets the
    // result.
    flushPass(2, std::move(done));
}

// One step of a flush, continued from m_afterSave after each save. The count bounds it: someone
// who types on without a pause cannot keep done waiting, and done gets false if text is still
// unsaved when the passes run out.
void NotesStore::flushPass(int passesLeft, Done<bool> done)
{
    if (m_movingActive) {
        // Not a pass: nothing was written yet, and the text must still be written after.
        m_afterSave.push_back([this, passesLeft, done = std::move(done)]() mutable { flushPass(passesLeft, std::move(done)); });
        return;
    }
    if (passesLeft > 0) {
        if (m_saving) {
            m_afterSave.push_back([this, passesLeft, done = std::move(done)]() mutable { flushPass(passesLeft - 1, std::move(done)); });
            return;
        }
        // After a failed save the flag keeps this from trying again by itself; the flush ends with
        // false until updateSource or retrySave clears the flag.
        if (isDirty.value() && !saveFailed.value() && activeID.value()) {
            startSave();
            m_afterSave.push_back([this, passesLeft, done = std::move(done)]() mutable { flushPass(passesLeft - 1, std::move(done)); });
            return;
        }
    }
    done(!isDirty.value());
}

// flushPass starts no save while saveFailed is set, so the flag has to go before the flush.
void NotesStore::retrySave(Done<bool> done)
{
    saveFailed.set(false);
    flush(std::move(done));
}

// Needs an open note, no other save running and no move in progress. flushPass checks all three; a
// new caller must do the same, as the ID is read without a test.
void NotesStore::startSave()
{
    m_saving = true;
    const NoteID id = *activeID.value();
    const QString text = source.value();
    using Saved = NotesResult<std::vector<NoteSummary>>;
    // expected is the text the file is believed to hold. If another program has changed it, the
    // save comes back as changedOutside instead of replacing the other text.
    inBackground(
        [id, text, expected = m_diskText](const NotesRepository& repository) -> Saved {
            if (auto saved = repository.saveNote(id, text, expected); !saved)
                return std::unexpected(saved.error());
            return repository.listNotes();
        },
        [this, id, text](Saved saved) {
            // m_saving stays set through the handover, so no second save starts while the copy is
            // made. keepBothVersions clears it and calls finishSave in place of this callback.
            if (!saved && saved.error().kind == NotesFailure::Kind::changedOutside && activeID.value() == id)
                return keepBothVersions(id, text);
            m_saving = false;
            if (!saved) {
                saveFailed.set(true);
                report(Issue::Kind::save, saved.error());
            } else {
                if (activeID.value() == id)
                    m_diskText = text;
                summaries.set(std::move(*saved));
                // The comparison is with the text that was written, not with a plain false. If
                // \"a\" went to disk while the editor moved on to \"ab\", the note is still dirty
                // and a later pass writes the rest.
                isDirty.set(source.value() != text);
            }
            finishSave();
        });
}

// Runs as the second half of a save, with m_saving still set, and has to end in finishSave on
// every path.
void NotesStore::keepBothVersions(const NoteID& id, const QString& text)
{
    // The other program's version keeps the note's name; the user's text becomes a note of its
    // own beside it and stays open, so typing goes on where it was.
    QString title = id.rawValue;
    if (title.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
        title.chop(3);
    // \"Plan.md\" leads to a request for a note titled \"Plan (This Computer)\". The ID used
    // afterwards is the one createNote returns, not one built from this title.
    const QString copyTitle = title + QCoreApplication::translate("Notes", " (This Computer)");
    using Made = NotesResult<std::pair<NoteDocument, std::vector<NoteSummary>>>;
    inBackground(
        [copyTitle, text](const NotesRepository& repository) -> Made {
            auto document = repository.createNote(copyTitle, text);
            if (!document)
                return std::unexpected(document.error());
            auto list = repository.listNotes();
            if (!list)
                return std::unexpected(list.error());
            return std::pair{std::move(*document), std::move(*list)};
        },
        [this, id, text](Made made) {
            m_saving = false;
            if (!made) {
                saveFailed.set(true);
                report(Issue::Kind::save, made.error());
                return finishSave();
            }
            const NoteID copy = made->first.id;
            summaries.set(std::move(made->second));
            if (activeID.value() == id) {
                // The open note changes its name without applyDocument, so editorEpoch and the
                // text stay as they are. The copy holds the text that was sent, which is therefore
                // the new base for comparison.
                activeID.set(copy);
                m_diskText = text;
                if (m_saveSelection)
                    m_saveSelection(copy.rawValue);
                isDirty.set(source.value() != text);
            }
            // The issue names both sides: the path of the file the other program changed, and the
            // title of the copy that now holds the user's text.
            report(Issue::Kind::conflict, NotesFailure{NotesFailure::Kind::changedOutside,
                                                       m_repository.notesDirectory() + u'/' + id.rawValue, copy.rawValue.chopped(3)});
            finishSave();
        });
}

// Lifts the hold set by rename or remove. If a save is still running, its own finishSave releases
// the waiters, so they are not run early here.
void NotesStore::endMovingActive()
{
    m_movingActive = false;
    if (!m_saving)
        finishSave();
}

// The common end of saves and moves: sends off a waiting relocation, catches up on a postponed
// outside check, then runs everything parked in m_afterSave. m_saving and m_movingActive must
// already show the new state, because the waiters test them.
void NotesStore::finishSave()
{
    if (!isDirty.value() && m_pendingRelocation) {
        auto relocation = std::move(*m_pendingRelocation);
        // Moving the repository out leaves the optional filled with an emptied value. Without the
        // reset the next finishSave would relocate to that.
        m_pendingRelocation.reset();
        // Goes through the scheduler instead of a direct call, since relocate begins a flush of
        // its own while waiters still have to run. The store may be gone by then, hence the
        // guarded pointer.
        m_scheduler.schedule(Duration::zero(), [guard = QPointer<NotesStore>(this), relocation = std::move(relocation)]() mutable {
            if (guard)
                guard->relocate(std::move(relocation));
        });
    }
    if (std::exchange(m_checkAfterSave, false))
        m_outsideCheck.arm(Duration::zero(), [this] { checkOutsideChange(); });
    // The list is taken out before it is run. A waiter may start the next save and park itself
    // again; it then lands in the fresh list and waits for that save, while the loop goes over a
    // list that no longer changes.
    for (auto& waiter : std::exchange(m_afterSave, {}))
        waiter();
}

// --- Search ---

void NotesStore::search(const QString& query)
{
    // Each query ends the one before, even when it has no terms itself. Cancelling stops a waiting
    // or running search, and the new generation turns away results that were already on their way.
    searchQuery.set(query);
    m_searchDelay.cancel();
    m_searchCancel.cancel();
    // A fresh source is needed because the token taken from a cancelled one would stop the next
    // search as well.
    m_searchCancel = CancellationSource();
    searchGeneration.set(searchGeneration.value() + 1);
    const std::uint64_t generation = searchGeneration.value();
    const QStringList terms = noteSearchTerms(query);
    if (terms.isEmpty()) {
        searchResults.set({});
        // A query without terms starts no work, so the flag a previous query may have set is
        // cleared here; no callback will do it.
        isSearching.set(false);
        return;
    }
    isSearching.set(true);
    searchResults.set({});
    // The notes as they are when the query is typed: one that arrives during the pause is
    // left to the next query rather than joining this one's results.
    m_searchDelay.arm(kSearchDelay, [this, terms, generation, notes = summaries.value()] {
        // Calls runOffMain directly instead of inBackground in order to hand over the token, which
        // both the search and the runner receive.
        const CancellationToken token = m_searchCancel.token();
        runOffMain(
            this,
            [repository = m_repository, terms, notes, token] {
                return Signposts::measure("Notes.search", [&] { return repository.searchNotes(terms, notes, kSearchLimit, token); });
            },
            [this, generation](std::vector<NoteSearchResult> results) {
                // A newer query or clearSearch has raised the counter. Whoever did so has set
                // isSearching for itself, so this callback leaves that alone too.
                if (searchGeneration.value() != generation)
                    return;
                searchResults.set(std::move(results));
                isSearching.set(false);
            },
            token);
    });
}

// Performs the same cancelling as a new query and also empties the query text. Operations that
// change which notes exist or which one is shown call it, so old hits do not stay on screen.
void NotesStore::clearSearch()
{
    m_searchDelay.cancel();
    m_searchCancel.cancel();
    m_searchCancel = CancellationSource();
    searchGeneration.set(searchGeneration.value() + 1);
    searchQuery.set({});
    searchResults.set({});
    isSearching.set(false);
}


// --- Sync and restore ---

void NotesStore::importNotes(std::vector<NotesRepository::Incoming> incoming, Done<std::optional<int>> done)
{
    // done gets the count the repository returns, zero for an empty batch without touching the
    // disk, or nothing on failure. The list is refreshed, but the editor keeps its text and its
    // base for comparison.
    if (incoming.empty())
        return done(0);
    using Imported = NotesResult<std::pair<int, std::vector<NoteSummary>>>;
    inBackground(
        [incoming = std::move(incoming)](const NotesRepository& repository) -> Imported {
            auto count = repository.importIncoming(incoming);
            if (!count)
                return std::unexpected(count.error());
            auto list = repository.listNotes();
            if (!list)
                return std::unexpected(list.error());
            return std::pair{*count, std::move(*list)};
        },
        [this, done = std::move(done)](Imported imported) {
            if (!imported) {
                report(Issue::Kind::operation, imported.error());
                return done(std::nullopt);
            }
            summaries.set(std::move(imported->second));
            done(imported->first);
        });
}

// Gives the text of every listed note, or nothing at all if one cannot be read. A map with silent
// gaps would look like a folder from which notes had been removed.
void NotesStore::readAllSources(Done<std::optional<AllSources>> done, bool makingFolder)
{
    using Sources = std::optional<AllSources>;
    inBackground(
        [makingFolder](const NotesRepository& repository) -> Sources {
            // Listing makes the folder.
            if (!makingFolder && !QFileInfo(repository.notesDirectory()).isDir())
                return std::nullopt;
            const auto list = repository.listNotes();
            if (!list)
                return std::nullopt;
            AllSources all;
            for (const NoteSummary& summary : *list) {
                auto document = repository.readNoteToOpen(summary.id);
                // Size is the one failure that does not end the reading. Such notes are named
                // apart, so the caller can tell them from notes that are absent.
                if (!document && document.error().kind == NotesFailure::Kind::tooLarge) {
                    all.tooLarge.insert(summary.id);
                    continue;
                }
                if (!document)
                    return std::nullopt;
                all.sources.emplace(summary.id, std::move(document->source));
            }
            return all;
        },
        std::move(done));
}

// Returns what is on disk, so text still unsaved in the editor is not included. Each kind of
// failure comes back as no text and none is reported.
void NotesStore::readSource(const NoteID& id, Done<std::optional<QString>> done)
{
    inBackground(
        [id](const NotesRepository& repository) -> std::optional<QString> {
            auto document = repository.readNoteToOpen(id);
            return document ? std::optional<QString>(std::move(document->source)) : std::nullopt;
        },
        std::move(done));
}

// The plain form holds no versions, so arrivals are not weighed against the present text by hash.
// done gets true whenever the run finished, even if some notes were left alone.
void NotesStore::applyIncoming(std::map<NoteID, QString> upserts, std::set<NoteID> deletions, Done<bool> done)
{
    applyIncoming(std::move(upserts), std::move(deletions), {},
                  [done = std::move(done)](std::optional<std::set<NoteID>> left) { done(left.has_value()); });
}

// Writes and trashes notes on behalf of sync. heldVersions gives, for a note, the SHA-256 in hex
// of the text the caller weighed, or an empty value if there was no file then; a note without an
// entry is not compared. done gets the notes left alone, or nothing when an error ended the run.
void NotesStore::applyIncoming(std::map<NoteID, QString> upserts, std::set<NoteID> deletions,
                               std::map<NoteID, std::optional<QString>> heldVersions, Done<std::optional<std::set<NoteID>>> done)
{
    // Local typing is never overwritten by a remote version.
    if (const auto& active = activeID.value(); active && (isDirty.value() || m_saving)) {
        upserts.erase(*active);
        deletions.erase(*active);
    }
    // active is the open note as it reads after all changes, and left collects the notes that were
    // not touched because they differ from what the caller held or are too large.
    struct Outcome {
        NotesResult<std::vector<NoteSummary>> list = std::vector<NoteSummary>{};
        std::optional<NoteDocument> active;
        std::set<NoteID> left;
    };
    const std::optional<NoteID> active = activeID.value();
    const QString folder = notesDirectory.value();
    inBackground(
        [upserts = std::move(upserts), deletions = std::move(deletions), heldVersions = std::move(heldVersions),
         active](const NotesRepository& repository) -> Outcome {
            Outcome outcome;
            // The text a note has on disk now, or nothing when it is not there.
            const auto current = [&](const NoteID& id) -> std::optional<QString> {
                const auto path = repository.resolvedNoteURL(repository.notesDirectory() + u'/' + id.rawValue);
                if (!path || !QFileInfo::exists(*path))
                    return std::nullopt;
                // A file that exists but cannot be read counts as empty text, not as absent. That
                // keeps it from matching a held version that says there was no file.
                auto document = repository.readNote(id);
                return document ? std::optional<QString>(std::move(document->source)) : std::optional<QString>(QString());
            };
            // An absent file has no version, which equals a held entry without a value. A note
            // that is new on both counts therefore passes the comparison and is written.
            const auto versionOf = [](const std::optional<QString>& text) -> std::optional<QString> {
                if (!text)
                    return std::nullopt;
                return QString::fromLatin1(QCryptographicHash::hash(text->toUtf8(), QCryptographicHash::Sha256).toHex());
            };
            // A note edited since sync weighed the arrival against it is not written over: the
            // edit is weighed against the arrival at the next pass. The text read here is what
            // the save compares the file with once more right before its swap.
            // A note too large to open is not read to be weighed, nor written over or trashed
            // unread: sync does not send it either.
            const auto tooLarge = [&](const NoteID& id) {
                const auto path = repository.resolvedNoteURL(repository.notesDirectory() + u'/' + id.rawValue);
                return path && QFileInfo(*path).size() > NotesRepository::kMaxOpenedNoteBytes;
            };
            for (const auto& [id, text] : upserts) {
                if (tooLarge(id)) {
                    outcome.left.insert(id);
                    continue;
                }
                std::optional<QString> expected;
                if (const auto held = heldVersions.find(id); held != heldVersions.end()) {
                    expected = current(id);
                    // If the caller held the hash of \"a\" and the file now reads \"ab\", the
                    // hashes differ and the note goes to left with its file unchanged.
                    if (versionOf(expected) != held->second) {
                        outcome.left.insert(id);
                        continue;
                    }
                }
                if (auto saved = repository.saveNote(id, text, expected); !saved) {
                    if (saved.error().kind == NotesFailure::Kind::changedOutside) {
                        outcome.left.insert(id);
                        continue;
                    }
                    // Any other error ends the run and done gets nothing. Notes handled before it
                    // stay written, so the caller cannot take the failure to mean that the folder
                    // is unchanged.
                    return {std::unexpected(saved.error()), std::nullopt, {}};
                }
            }
            for (const NoteID& id : deletions) {
                const auto path = repository.resolvedNoteURL(repository.notesDirectory() + u'/' + id.rawValue);
                // The file is already gone, which is what the deletion wanted; it counts as done
                // and not as left over.
                if (!path || !QFileInfo::exists(*path))
                    continue;
                if (tooLarge(id)) {
                    outcome.left.insert(id);
                    continue;
                }
                if (const auto held = heldVersions.find(id); held != heldVersions.end() && versionOf(current(id)) != held->second) {
                    outcome.left.insert(id);
                    continue;
                }
                if (auto trashed = repository.trashNote(id); !trashed)
                    return {std::unexpected(trashed.error()), std::nullopt, {}};
            }
            outcome.list = repository.listNotes();
            // Read after all writes and deletions, so the callback can compare the open note with
            // its new state on disk.
            if (outcome.list && active)
                if (auto document = repository.readNoteToOpen(*active))
                    outcome.active = std::move(*document);
            return outcome;
        },
        [this, active, folder, done = std::move(done)](Outcome outcome) {
            if (!outcome.list)
                return done(std::nullopt);
            const std::set<NoteID> left = std::move(outcome.left);
            // Written in the folder of the start; the store has moved on to another meanwhile.
            if (notesDirectory.value() != folder)
                return done(left);
            // Before the notes were first shown only the list follows (sync reads it).
            if (!isLoaded.value() || activeID.value() != active || isDirty.value() || m_saving) {
                // The editor is not touched when the notes were not shown yet, another note was
                // opened, or typing or a save began during the work. The new list is right in each
                // of these cases.
                summaries.set(std::move(*outcome.list));
                return done(left);
            }
            if (active && !outcome.active) {
                // The open note was deleted elsewhere: the newest note takes its place.
                std::vector<NoteSummary> list = std::move(*outcome.list);
                // Closing the note first clears activeID and the dirty flag, so the open below has
                // no text of the deleted note to save and write back. The list is copied here
                // because its front is still needed.
                applyDocument(std::nullopt, list);
                if (!list.empty())
                    open(list.front().id, [](bool) {});
            } else if (outcome.active && outcome.active->source != source.value()) {
                applyDocument(outcome.active, std::move(*outcome.list));
            } else if (!active && summaries->empty() && !outcome.list->empty()) {
                // The window said there were no notes: the newest that came opens, as it would
                // have had it been there when the notes were shown.
                const NoteID newest = outcome.list->front().id;
                summaries.set(std::move(*outcome.list));
                open(newest, [](bool) {});
            } else {
                // The open note reads the same as before, or none was open and there is no reason
                // to open one, so the editor keeps its place.
                summaries.set(std::move(*outcome.list));
            }
            done(left);
        });
}

// Moves the local text aside by renaming: \"Plan.md\" asks for the title \"Plan (This Computer)\",
// which frees the old name. An open note follows to the new one, as rename does for any title.
void NotesStore::keepLocalCopy(const NoteID& id, Done<std::optional<NoteID>> done)
{
    QString title = id.rawValue;
    if (title.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
        title.chop(3);
    // One text for the whole title, so a language can place the note's own title where it needs.
    rename(id, QCoreApplication::translate("Notes", "%1 (This Computer)").arg(title), std::move(done));
}

// Puts the given text into a new note and leaves both the original file and the editor as they
// are. For \"Plan.md\" the title asked for is \"Plan (Conflicted Copy)\".
void NotesStore::keepConflictCopy(const NoteID& id, const QString& text, Done<std::optional<NoteID>> done)
{
    QString title = id.rawValue;
    if (title.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
        title.chop(3);
    title += QCoreApplication::translate("Notes", " (Conflicted Copy)");
    using Made = NotesResult<std::pair<NoteID, std::vector<NoteSummary>>>;
    const QString folder = notesDirectory.value();
    inBackground(
        [title, text](const NotesRepository& repository) -> Made {
            auto document = repository.createNote(title, text);
            if (!document)
                return std::unexpected(document.error());
            auto list = repository.listNotes();
            if (!list)
                return std::unexpected(list.error());
            return std::pair{document->id, std::move(*list)};
        },
        [this, folder, done = std::move(done)](Made made) {
            if (!made) {
                report(Issue::Kind::operation, made.error());
                return done(std::nullopt);
            }
            // After a move to another folder the list made here describes the old one and is
            // dropped. done still gets the ID, because the copy was written.
            if (notesDirectory.value() == folder)
                summaries.set(std::move(made->second));
            done(made->first);
        });
}

// --- What the views show ---

QString NotesStore::displayTitle() const
{
    // The title comes from the list if the note is in it, otherwise from the file name. A title
    // that counts as untitled gives way to one taken from the text, if the text has any.
    const auto& active = activeID.value();
    if (!active)
        return QCoreApplication::translate("Notes", "Notes");
    QString title = active->rawValue;
    if (const auto found = std::find_if(summaries->begin(), summaries->end(), [&](const NoteSummary& s) { return s.id == *active; });
        found != summaries->end()) {
        title = found->title;
    } else {
        // Cuts at the last dot, so \"Plan.v2.md\" gives \"Plan.v2\". A name whose sole dot comes
        // first is kept whole, as cutting there would leave nothing.
        const qsizetype dot = title.lastIndexOf(u'.');
        if (dot > 0)
            title.truncate(dot);
    }
    if (isUntitledTitle(title)) {
        if (const auto first = noteTitle(source.value()))
            return *first;
        return untitledDisplayName(title);
    }
    return title;
}

// Joins the folder and the open note's name without asking the disk, so the file need not exist at
// that moment. There is no path while no note is open.
std::optional<QString> NotesStore::activeFilePath() const
{
    if (!activeID.value())
        return std::nullopt;
    return notesDirectory.value() + u'/' + activeID.value()->rawValue;
}

} // namespace kv
