/*
 * Connects the notes store to the folder sync engine by translating between file names with UTF-8
 * bytes on the sync side and NoteID with QString on the store side. Reads, writes and copies go
 * through the store's callbacks, where an empty optional reports failure and an empty collection
 * is a real answer. The open note is special: while its typing is unsaved, arrivals for it are
 * reported as not applied and no conflict copy is made.
 */
#include "notes/note_sync_source.h"

#include "sync/markdown_file_names.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>

namespace kv {

namespace {

// Strict decoding: nothing is returned if any byte sequence is malformed. Stateless makes a
// sequence cut off at the end an error too, instead of being held for a next chunk. hasError()
// means something only after the conversion to QString, because decode() is lazy.
std::optional<QString> utf8Text(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

// The store is held by reference and must outlive this object. A change of the summaries or of the
// notes folder triggers a refresh.
NoteSyncSource::NoteSyncSource(NotesStore& store, std::function<bool()> notesEnabled) : m_store(store), m_notesEnabled(std::move(notesEnabled))
{
    m_storeSubscriptions.push_back(m_store.summaries.observe([this](const auto&) { refresh(); }));
    m_storeSubscriptions.push_back(m_store.notesDirectory.observe([this](const auto&) { refresh(); }));
    refresh();
}

bool NoteSyncSource::holdsTyping(const QString& key) const
{
    const auto& active = m_store.activeID.value();
    // A save still running counts as typing, as the file may not hold the text yet.
    return active && active->rawValue == key && (m_store.isDirty.value() || m_store.isSaving());
}

std::optional<QString> NoteSyncSource::arrivedVersion(const QString& key, const QByteArray& payload)
{
    if (!isSyncableMarkdownFileName(key))
        return std::nullopt;
    if (holdsTyping(key))
        return std::nullopt;
    if (QFileInfo(*m_store.notesDirectory + u'/' + key).isSymLink())
        return std::nullopt;
    const std::optional<QString> text = utf8Text(payload);
    if (!text)
        return std::nullopt;
    // Taken from the re-encoded text, not from the payload, to match the bytes readFiles and
    // readFile hand over.
    return version(text->toUtf8());
}

void NoteSyncSource::readFiles(std::function<void(std::optional<std::map<QString, QByteArray>>)> done)
{
    // The callback captures the slot rather than `this`, so it doesn't depend on the source still
    // existing. The last argument is asked anew on each read, and an unset function counts as no.
    m_store.readAllSources(
        [slot = keptBackSlot(), done = std::move(done)](std::optional<NotesStore::AllSources> all) {
            if (!all)
                return done(std::nullopt);
            {
                // Built afresh and swapped in whole, so a note that has since shrunk loses its
                // message. A failed read returns earlier and leaves the former messages in place.
                std::map<QString, QString> keptBack;
                for (const NoteID& id : all->tooLarge)
                    if (isSyncableMarkdownFileName(id.rawValue))
                        keptBack.emplace(id.rawValue, QCoreApplication::translate("Notes", "“%1” isn't synced: it's larger than %2, more than a note holds. Split it into "
                                                         "smaller notes, or move it out of the notes folder.")
                                                          .arg(QFileInfo(id.rawValue).completeBaseName(),
                                                               QLocale().formattedDataSize(NotesRepository::kMaxOpenedNoteBytes)));
                *slot = std::move(keptBack);
            }
            std::map<QString, QByteArray> bytes;
            for (const auto& [id, text] : all->sources)
                bytes.emplace(id.rawValue, text.toUtf8());
            done(std::move(bytes));
        },
        m_notesEnabled && m_notesEnabled());
}

void NoteSyncSource::readFile(const QString& key, std::function<void(std::optional<QByteArray>)> done)
{
    m_store.readSource(NoteID{key}, [done = std::move(done)](std::optional<QString> text) {
        // An empty note answers with empty bytes, distinct from no answer.
        done(text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt);
    });
}

void NoteSyncSource::writeChanges(SyncChanges changes, std::function<void(std::optional<std::set<QString>>)> done)
{
    std::map<NoteID, QString> upserts;
    for (const auto& [key, bytes] : changes.upserts)
        if (std::optional<QString> text = utf8Text(bytes))
            upserts[NoteID{key}] = std::move(*text);
    std::set<NoteID> deletions;
    for (const QString& key : changes.deletions)
        deletions.insert(NoteID{key});
    // Nothing is left to write, perhaps because no text decoded, so the answer comes without
    // calling the store.
    if (upserts.empty() && deletions.empty())
        return done(std::set<QString>{});
    std::map<NoteID, std::optional<QString>> held;
    for (const auto& [key, version] : changes.heldVersions)
        held.emplace(NoteID{key}, version);
    m_store.applyIncoming(std::move(upserts), std::move(deletions), std::move(held), [done = std::move(done)](std::optional<std::set<NoteID>> left) {
        if (!left)
            return done(std::nullopt);
        std::set<QString> keys;
        for (const NoteID& id : *left)
            keys.insert(id.rawValue);
        done(std::move(keys));
    });
}

void NoteSyncSource::setAsideFile(const QString& key, std::function<void(std::optional<QString>)> done)
{
    m_store.keepLocalCopy(NoteID{key}, [done = std::move(done)](std::optional<NoteID> kept) {
        done(kept ? std::optional<QString>(kept->rawValue) : std::nullopt);
    });
}

CallbackAnswer<std::optional<SyncConflictCopy>> NoteSyncSource::startConflictCopy(const QString& key, const QByteArray& bytes)
{
    return awaitSyncCallback<std::optional<SyncConflictCopy>>([this, key, bytes](auto done) {
        const std::optional<QString> text = utf8Text(bytes);
        if (!isSyncableMarkdownFileName(key) || !text)
            return done(std::nullopt);
        // Begun only after the early return above, so that each begin is matched by the end in the
        // callback.
        beginOwnWork();
        m_store.keepConflictCopy(NoteID{key}, *text, [this, alive = lifetime(), done](std::optional<NoteID> made) {
            // The source may be gone when the store answers; its members are then left alone, but
            // `done` still runs so the waiter is released. The new file is claimed before the own
            // work ends.
            if (!alive.expired()) {
                if (made)
                    takeOwnFiles({made->rawValue});
                endOwnWork();
            }
            if (!made)
                return done(std::nullopt);
            QString title = made->rawValue;
            if (title.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
                title.chop(3);
            done(SyncConflictCopy{made->rawValue, title});
        });
    });
}

QCoro::Task<std::set<QString>> NoteSyncSource::applyArrivals(SyncChanges changes)
{
    // Noted before the write suspends: typing may be saved by the time it finishes, and
    // holdsTyping would then no longer show that the arrival was skipped.
    std::set<QString> typing;
    for (const QString& key : changes.keys())
        if (holdsTyping(key))
            typing.insert(key);
    auto applying = MarkdownFolderSyncSource::applyArrivals(changes);
    std::set<QString> notApplied = co_await applying;
    // A batch the store could not take (it answers every name that can travel) goes back whole,
    // names that cannot travel included, so the engine keeps all of it for the next try as one
    // batch. Notes edited here meanwhile come back alone.
    const std::set<QString> keys = changes.keys();
    // With a.md, b.md and one name that cannot travel, an answer of a.md and b.md means failure
    // and all three go back; a.md alone goes back alone. The emptiness test matters because a
    // batch of nothing but such names would otherwise pass all_of.
    const bool failed = !notApplied.empty() && std::ranges::all_of(keys, [&](const QString& key) {
        return !isSyncableMarkdownFileName(key) || notApplied.contains(key);
    });
    if (failed) {
        notApplied.insert(keys.begin(), keys.end());
    }
    notApplied.insert(typing.begin(), typing.end());
    co_return notApplied;
}

// Key and bytes are taken by value so they live in the coroutine frame across the suspension.
QCoro::Task<std::optional<SyncConflictCopy>> NoteSyncSource::keepConflictCopyOf(QString key, QByteArray bytes)
{
    if (holdsTyping(key))
        co_return std::nullopt;
    auto answer = startConflictCopy(key, bytes);
    co_return co_await answer;
}

} // namespace kv
