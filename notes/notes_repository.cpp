/*
 * Keeps notes as UTF-8 .md files in one folder, where the file name is the id and, without its
 * extension, the title. Operations on a single note first pass its path through resolvedNoteURL,
 * which refuses anything outside the folder. Creating, saving, renaming, trashing and importing
 * hold the folder lock, and new names come from writeUniquely, which lists the folder and tries
 * numbered names. Text goes to a temporary file and is swapped in whole. Errors are returned as
 * NotesFailure values, which message() turns into a sentence for the user.
 */
#include "notes/notes_repository.h"

#include "launcher/matching/text_folding.h"
#include "notes/note_markdown.h"
#include "platform/async.h"
#include "platform/desktop_trash.h"
#include "platform/fd_io.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <span>

namespace kv {

namespace {

using Kind = NotesFailure::Kind;

// Leaves the reason empty, so it suits the kinds whose message needs the subject alone. An io
// failure is made with NotesFailure::io, which takes the reason too.
NotesFailure failure(Kind kind, QString subject)
{
    return {kind, std::move(subject), {}};
}

// Names are compared by this key when a free one is sought, so two that fold to the same text
// count as one name even on a file system that would keep both.
QString foldName(const QString& name)
{
    return foldForSearch(name);
}

// More than three characters are required, so a bare ".md" is no note. Since any accepted name
// ends in three extension characters, listNotes can cut off exactly three to get the title, for
// "Plan.MD" as well.
bool hasNoteExtension(const QString& name)
{
    return name.size() > 3 && name.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive);
}

// Bytes that are not UTF-8 give no text at all. Replacement characters would look harmless in the
// editor, but the next save would write them over the original bytes.
std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // Stateless makes a character cut off at the end count as an error instead of being kept for a
    // next call. previewLine relies on this to notice its cut.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInvalidToNull);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A pipe, device or socket under a note's name is refused instead of waited on: opening one
// blocks until some writer comes, which holds the notes up for good.
std::expected<void, QString> openForReading(QFile& file, const QString& path)
{
    // Cleared first, because openRegularFile just answers yes or no. A value found afterwards is
    // then from this attempt, and zero means the file was refused for its type and not by the
    // system.
    errno = 0;
    if (openRegularFile(file, path))
        return {};
    if (errno != 0)
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    return std::unexpected(QCoreApplication::translate("Notes", "It isn't a regular file."));
}

// The preview of an untitled note: the first visible line of its first 4096 bytes, a character
// cut at the limit dropped.
std::optional<QString> previewLine(const QString& path)
{
    QFile file;
    if (!openForReading(file, path))
        return std::nullopt;
    QByteArray bytes = file.read(4096);
    if (bytes.isEmpty())
        return std::nullopt;
    // A UTF-8 character has at most four bytes, so a cut leaves at most three of them behind. With
    // two left of a three-byte character, the third try succeeds. Text that still fails after
    // three dropped bytes is invalid for another reason and gets no preview.
    for (int dropped = 0; dropped < 4 && !bytes.isEmpty(); ++dropped) {
        if (auto text = decodeUtf8(bytes))
            return noteTitle(*text);
        bytes.chop(1);
    }
    return std::nullopt;
}

// exists() follows links and answers false for one whose target is gone. Such a link still
// occupies the name, so it is counted as well.
bool existsAt(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Notes are the user's private writing: owner-only, whatever the umask or the folder's past.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit to be entered; without it the notes inside could not be opened.
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

// Only takes away: a note or folder the user made read-only stays read-only, so that a save
// fails and says so instead of writing over what the user protected.
void keepPrivate(const QFileInfo& entry, QFileDevice::Permissions wanted)
{
    // Only the mode bits of owner, group and others count; Qt also reports the user's own.
    constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions current = entry.permissions() & kModeBits;
    // With 0600 wanted, a file at 0644 becomes 0600, while one at 0400 is left alone because it
    // has nothing to lose. Links are passed over, since setting permissions would reach through to
    // their target.
    if (!entry.isSymLink() && current != (current & wanted))
        QFile::setPermissions(entry.filePath(), current & wanted);
}

// Qt's buffered write takes a write cut short by a full disk or a file-size limit for a whole
// one and commits the cut-off file; written straight to the descriptor, a shortfall fails with
// the system's reason and nothing is committed.
std::expected<void, QString> writeWhole(QSaveFile& file, const QByteArray& bytes)
{
    const FdIoResult written = writeAll(file.handle(), std::as_bytes(std::span(bytes.constData(), std::size_t(bytes.size()))));
    if (written.status == FdIoStatus::ok)
        return {};
    // A failure that carries no system error is reported as EIO; strerror(0) would tell the user
    // that all went well.
    return std::unexpected(QString::fromLocal8Bit(std::strerror(written.error ? written.error : EIO)));
}

// Writes the whole text under a temporary name, then moves it to path without replacing anything.
// If a file has appeared at path in the meantime, the move fails and that file stays as it was.
// Each way out after an error removes the temporary file.
std::expected<void, QString> writeNewFile(const QByteArray& bytes, const QString& path)
{
    const QFileInfo target(path);
    // Kept in the same folder, so the final move stays within one file system. The leading dot and
    // the .tmp ending keep it out of listNotes, and the UUID keeps two writers of the same name
    // apart.
    const QString temporary = target.path() + QStringLiteral("/.") + target.fileName() + u'.'
                              + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    WholeSaveFile file(temporary);
    // The permissions are narrowed before the first byte is written, so the text is at no moment
    // readable by others.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile)) {
        QFile::remove(temporary);
        return std::unexpected(file.errorString());
    }
    if (auto written = writeWhole(file, bytes); !written) {
        file.cancelWriting();
        QFile::remove(temporary);
        return written;
    }
    // This commits to the temporary name. Committing straight to path would replace a file that is
    // already there.
    if (!file.commit()) {
        QFile::remove(temporary);
        return std::unexpected(file.errorString());
    }
    if (auto moved = moveWithoutReplacing(temporary, path); !moved) {
        QFile::remove(temporary);
        return moved;
    }
    return {};
}

std::expected<void, QString> moveToTrash(const QString& path)
{
    // A result that tests false means success here, so the condition reads the other way round
    // from most calls in this file.
    if (!moveToDesktopTrash(path))
        return {};
    return std::unexpected(QCoreApplication::translate("Notes", "The file could not be moved to the Trash."));
}

} // namespace

// What subject holds depends on the kind: the title as typed for invalidTitle, a path for the
// others. The reason is used for io, where it is an error text, and for changedOutside, where it
// is the name of the copy that was kept.
QString NotesFailure::message() const
{
    switch (kind) {
    case Kind::invalidTitle:
        return QCoreApplication::translate("Notes", "“%1” can't be used as a note title.").arg(subject);
    case Kind::unreadable:
        return QCoreApplication::translate("Notes", "The note isn't valid UTF-8. (%1)").arg(QFileInfo(subject).fileName());
    case Kind::invalidLocation:
        return QCoreApplication::translate("Notes", "The note file is outside the notes folder. (%1)").arg(subject);
    case Kind::changedOutside:
        return QCoreApplication::translate("Notes", "“%1” was changed by another program while you were typing. Its file keeps that "
                                                    "version; your text is kept beside it as “%2”.")
            .arg(QFileInfo(subject).completeBaseName(), reason);
    case Kind::tooLarge:
        return QCoreApplication::translate("Notes", "“%1” is larger than %2, more than the notes window opens. Open it from the notes "
                                                    "folder in a text editor, or split it into smaller notes.")
            .arg(QFileInfo(subject).completeBaseName(), QLocale().formattedDataSize(NotesRepository::kMaxOpenedNoteBytes));
    case Kind::io: break;
    }
    // Both values go into a single arg() call, so a "%2" that happens to be part of the path is
    // not taken for a placeholder.
    return QCoreApplication::translate("Notes", "Could not access %1: %2").arg(subject, reason);
}

// Without a trash operation the desktop's Trash is used. Passing one lets a caller, such as a
// test, decide where deleted notes go.
NotesRepository::NotesRepository(QString notesDirectory, QString lockFolder, TrashOperation trash)
    : m_directory(QDir::cleanPath(notesDirectory)), m_trash(trash ? std::move(trash) : TrashOperation(moveToTrash))
{
    // The lock is asked for by the real path, so a folder reached through a link and the same
    // folder named directly are not treated as two. A folder that does not exist yet has no real
    // path, and then the given one serves.
    QString canonical = QFileInfo(m_directory).canonicalFilePath();
    m_lock = FolderLock::forFolder(canonical.isEmpty() ? m_directory : canonical, lockFolder, QStringLiteral("notes"));
}

// Accepts a setting that is absolute or starts with "~/". Anything else, a relative path included,
// falls back to Notes under applicationSupport.
QString NotesRepository::folderForSetting(const std::optional<QString>& setting, const QString& home, const QString& applicationSupport)
{
    if (setting && (setting->startsWith(u'/') || setting->startsWith(QStringLiteral("~/")))) {
        // mid(1) drops the tilde but keeps the slash, so "~/Notes" with the home folder "/home/u"
        // gives "/home/u/Notes".
        const QString path = setting->startsWith(u'~') ? home + setting->mid(1) : *setting;
        const QString resolved = QFileInfo(path).canonicalFilePath();
        return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
    }
    return applicationSupport + QStringLiteral("/Notes");
}

// Turns a typed title into a file name without extension: " Plan.md " gives "Plan". An ending
// typed by the user is removed so that the file does not become "Plan.md.md".
NotesResult<QString> NotesRepository::fileStem(const QString& title)
{
    QString stem = title.trimmed();
    if (stem.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
        stem.chop(3);
    // Trimmed again, since "Plan .md" leaves a space at the end once the ending is gone.
    stem = stem.trimmed();
    // A slash would lead into another folder and a null character would cut the path short for the
    // system. A leading dot would hide the note, as listNotes passes over such names. The error
    // carries the title as it was typed.
    if (stem.isEmpty() || stem == u"." || stem == u".." || stem.startsWith(u'.') || stem.contains(u'/') || stem.contains(QChar(0)))
        return std::unexpected(failure(Kind::invalidTitle, title));
    return stem;
}

// Looked up at each call, because the folder may be created or a link to it changed while the
// repository lives.
QString NotesRepository::canonicalFolder() const
{
    const QString folder = QFileInfo(m_directory).canonicalFilePath();
    return folder.isEmpty() ? m_directory : folder;
}

NotesResult<QString> NotesRepository::resolvedNoteURL(const QString& path) const
{
    return resolvedNoteURL(path, canonicalFolder());
}

// Returns the cleaned path, not the target of a link. A link is accepted when its target lies
// directly in the folder and refused when it leads elsewhere. The folder must be given as its real
// path, since it is compared with resolved paths.
NotesResult<QString> NotesRepository::resolvedNoteURL(const QString& path, const QString& folder) const
{
    const QString standardized = QDir::cleanPath(path);
    const QFileInfo info(standardized);
    const QString name = info.fileName();
    // The usual case costs one lstat: a file that is not a link, named directly in the folder.
    if (info.path() == m_directory && name == QFileInfo(path).fileName() && hasNoteExtension(name) && !path.endsWith(u'/')
        && !path.contains(QChar(0)) && !info.isSymLink())
        return standardized;
    // Links resolved where the file exists; a missing file is judged by its folder.
    QString real = info.canonicalFilePath();
    // A note that does not exist yet has no canonical path, so its parent is resolved and the name
    // put back on.
    if (real.isEmpty())
        real = QFileInfo(info.path()).canonicalFilePath() + u'/' + info.fileName();
    // The parent must be the folder itself. "sub/A.md" has the parent "sub" and is refused, as
    // notes are not kept in subfolders.
    const bool inside = QFileInfo(real).path() == folder;
    // Cleaning can change what the last part of a path is: "A.md/." becomes "A.md". Comparing the
    // names before and after refuses such a path instead of silently reading it as another.
    const bool sameName = info.fileName() == QFileInfo(path).fileName() && !path.endsWith(u'/');
    if (!inside || !sameName || !hasNoteExtension(info.fileName()) || path.contains(QChar(0)))
        return std::unexpected(failure(Kind::invalidLocation, path));
    return standardized;
}

// Lets a hook make a named operation fail with a reason of its choice, before the operation
// touches any file. With no hook set nothing is made to fail.
std::optional<NotesFailure> NotesRepository::fault(const char* operation, const QString& path) const
{
    if (!m_faults)
        return std::nullopt;
    if (auto reason = m_faults(operation))
        return NotesFailure::io(path, *reason);
    return std::nullopt;
}

// Does more than read: it creates a missing folder and narrows the permissions of the folder and
// its notes. An empty folder gives an empty list, not an error.
NotesResult<std::vector<NoteSummary>> NotesRepository::listNotes() const
{
    if (auto failed = fault("list", m_directory))
        return std::unexpected(*failed);
    if (!QDir().mkpath(m_directory))
        return std::unexpected(NotesFailure::io(m_directory, QCoreApplication::translate("Notes", "The folder could not be created.")));
    keepPrivate(QFileInfo(m_directory), kPrivateFolder);
    QDir folder(m_directory);
    if (!folder.isReadable())
        return std::unexpected(NotesFailure::io(m_directory, QCoreApplication::translate("Notes", "The folder could not be read.")));
    std::vector<NoteSummary> summaries;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // The type and link checks repeat what the filter above asked for; the ending and the
        // leading dot are checked here alone.
        if (!hasNoteExtension(entry.fileName()) || entry.isSymLink() || !entry.isFile() || entry.fileName().startsWith(u'.'))
            continue;
        keepPrivate(entry, kPrivateFile);
        const auto located = resolvedNoteURL(entry.filePath());
        if (!located)
            continue;
        NoteSummary summary;
        summary.id = NoteID{QFileInfo(*located).fileName()};
        summary.title = summary.id.rawValue.left(summary.id.rawValue.size() - 3);
        // Just untitled notes are opened for a preview, so listing costs no read of the others.
        if (isUntitledTitle(summary.title))
            summary.firstLine = previewLine(*located);
        const QDateTime modified = entry.lastModified();
        // A file without a valid time gets the earliest one possible, so the sort below always has
        // a value to compare.
        summary.modifiedAt = modified.isValid() ? WallTime(std::chrono::milliseconds(modified.toMSecsSinceEpoch())) : WallTime::min();
        summaries.push_back(std::move(summary));
    }
    std::sort(summaries.begin(), summaries.end(), noteSummaryPrecedes);
    return summaries;
}

// Opens the preferred note if it is still listed, otherwise the first in sort order. With no notes
// at all it succeeds with neither a document nor an unreadable note.
NotesResult<NotesRepository::Loaded> NotesRepository::loadNotes(const std::optional<NoteID>& preferring) const
{
    auto listed = listNotes();
    if (!listed)
        return std::unexpected(listed.error());
    Loaded loaded{std::move(*listed), std::nullopt, std::nullopt};
    std::optional<NoteID> chosen;
    if (preferring && std::any_of(loaded.summaries.begin(), loaded.summaries.end(), [&](const NoteSummary& s) { return s.id == *preferring; }))
        chosen = preferring;
    else if (!loaded.summaries.empty())
        chosen = loaded.summaries.front().id;
    if (!chosen)
        return loaded;
    auto document = readNoteToOpen(*chosen);
    if (!document) {
        // A note that is not UTF-8 or is too large is passed along beside the list, so the user
        // can still pick another. Any other failure ends the load.
        if (document.error().kind != Kind::unreadable && document.error().kind != Kind::tooLarge)
            return std::unexpected(document.error());
        loaded.unreadable = document.error();
        return loaded;
    }
    loaded.document = std::move(*document);
    return loaded;
}

std::optional<QString> NotesRepository::readText(const QString& path) const
{
    QFile file;
    if (!openForReading(file, path))
        return std::nullopt;
    // Judged again by what was opened: a note that grew past what is read since its size was
    // looked at is found by its title alone, as one that was that large then is.
    if (file.size() > kMaxOpenedNoteBytes)
        return std::nullopt;
    // Asks for one byte above the limit: getting it shows that the file grew after its size was
    // checked, while a file of exactly the limit still passes.
    const QByteArray bytes = file.read(kMaxOpenedNoteBytes + 1);
    if (bytes.size() > kMaxOpenedNoteBytes)
        return std::nullopt;
    return decodeUtf8(bytes);
}

// The size is looked at before opening, which turns a huge file away without a read. A path that
// is refused here is not reported yet; readNote checks it again and returns that error.
NotesResult<NoteDocument> NotesRepository::readNoteToOpen(const NoteID& id) const
{
    if (const auto target = resolvedNoteURL(pathOf(id)); target && QFileInfo(*target).size() > kMaxOpenedNoteBytes)
        return std::unexpected(failure(Kind::tooLarge, *target));
    return readNote(id, kMaxOpenedNoteBytes);
}

// Reads without a limit. createNote uses it to read back what it has just written, however long
// the text is.
NotesResult<NoteDocument> NotesRepository::readNote(const NoteID& id) const { return readNote(id, std::nullopt); }

NotesResult<NoteDocument> NotesRepository::readNote(const NoteID& id, std::optional<qint64> maxBytes) const
{
    const auto target = resolvedNoteURL(pathOf(id));
    if (!target)
        return std::unexpected(target.error());
    if (auto failed = fault("read", pathOf(id)))
        return std::unexpected(*failed);
    QFile file;
    if (auto opened = openForReading(file, *target); !opened)
        return std::unexpected(NotesFailure::io(pathOf(id), opened.error()));
    // The size looked at was the name's: a note that grew past the limit since is judged again
    // by what was opened, and never read past it.
    if (maxBytes && file.size() > *maxBytes)
        return std::unexpected(failure(Kind::tooLarge, *target));
    const QByteArray bytes = maxBytes ? file.read(*maxBytes + 1) : file.readAll();
    if (maxBytes && bytes.size() > *maxBytes)
        return std::unexpected(failure(Kind::tooLarge, *target));
    // read() and readAll() return the bytes they got even when they broke off, so the error must
    // be checked before the text is used; otherwise half a note would pass for a whole one.
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(NotesFailure::io(pathOf(id), file.errorString()));
    auto text = decodeUtf8(bytes);
    if (!text)
        return std::unexpected(failure(Kind::unreadable, *target));
    return NoteDocument{NoteID{QFileInfo(*target).fileName()}, std::move(*text)};
}

// Finds a free name and calls writer with its path, trying "Plan.md", "Plan 2.md", "Plan 3.md" and
// so on. Its callers hold the folder lock; it takes none itself. The writer must not replace an
// existing file, because the name may be taken between the check and the write. The name that
// worked is returned.
NotesResult<QString> NotesRepository::writeUniquely(const QString& stem, const std::optional<NoteID>& excluding,
                                                    const std::function<std::expected<void, QString>(const QString&)>& writer) const
{
    const auto listed = listNotes();
    if (!listed)
        return std::unexpected(listed.error());
    // The note being renamed is left out, or its own present name would push it on to the next
    // number.
    QSet<QString> taken;
    for (const NoteSummary& summary : *listed)
        if (!excluding || summary.id != *excluding)
            taken.insert(foldName(summary.id.rawValue));
    for (int n = 1;; ++n) {
        const QString name = (n == 1 ? stem : stem + u' ' + QString::number(n)) + QStringLiteral(".md");
        const QString path = m_directory + u'/' + name;
        const QString key = foldName(name);
        // True when the candidate differs from the note's own name by no more than folding, as
        // with "plan" for "Plan". On a file system that ignores case, existsAt would find the note
        // itself there, so that check is skipped.
        const bool self = excluding && foldName(excluding->rawValue) == key;
        if (taken.contains(key))
            continue;
        // Catches what the listing leaves out but still occupies the name, such as a link or a
        // folder called "Plan.md".
        if (!self && existsAt(path))
            continue;
        const auto written = writer(path);
        if (written)
            return name;
        // Tells two failures apart: if the name has been taken meanwhile, the next number is
        // tried; if it is still free, the write itself failed, and trying on would never end on a
        // full disk.
        if (!self && existsAt(path))
            continue;
        return std::unexpected(NotesFailure::io(m_directory, written.error()));
    }
}

NotesResult<NoteDocument> NotesRepository::createNote(const QString& title, const QString& source) const
{
    const auto stem = fileStem(title);
    if (!stem)
        return std::unexpected(stem.error());
    if (auto failed = fault("create", m_directory))
        return std::unexpected(*failed);
    const QByteArray bytes = source.toUtf8();
    NotesResult<QString> name;
    {
        // The lock covers the choice of the name and the write together, so two creators that use
        // it cannot settle on the same name. The block ends before the note is read back.
        FolderLock::Guard guard(*m_lock);
        name = writeUniquely(*stem, std::nullopt, [&](const QString& path) { return writeNewFile(bytes, path); });
    }
    if (!name)
        return std::unexpected(name.error());
    // The id must come from the name that was written, as "Plan" may have become "Plan 2.md".
    return readNote(NoteID{*name});
}

// Replaces the text of a note unless the file no longer holds what the editor last knew, which is
// passed as expected. Without expected nothing is compared and the text is written in any case.
NotesResult<void> NotesRepository::saveNote(const NoteID& id, const QString& source, const std::optional<QString>& expected) const
{
    const auto target = resolvedNoteURL(pathOf(id));
    if (!target)
        return std::unexpected(target.error());
    if (auto failed = fault("save", pathOf(id)))
        return std::unexpected(*failed);
    // The lock holds back just those who take it too. Other programs do not, which is why the file
    // is compared as well.
    FolderLock::Guard guard(*m_lock);
    // A byte-order mark the file begins with is not part of the text the editor holds (reading
    // drops it); the file keeps it, and it counts when the file is compared with that text.
    static const QByteArray kByteOrderMark("\xEF\xBB\xBF");
    QByteArray mark;
    {
        // A missing or shorter file does not match the mark, so a note that is written again
        // starts without one.
        QFile current;
        if (openForReading(current, *target) && current.read(kByteOrderMark.size()) == kByteOrderMark)
            mark = kByteOrderMark;
    }
    const QByteArray bytes = mark + source.toUtf8();
    // Another program may have written the file since the editor read it; its text is never
    // replaced unseen. A file that is gone is written again, one that already holds the text
    // needs no write.
    std::optional<QByteArray> expectedBytes;
    if (expected)
        expectedBytes = mark + expected->toUtf8();
    // Gives three answers: false to go ahead, true for a conflict, nothing when the file already
    // holds the new text. With "a" expected and "b" to be saved, a file with "a" is written, one
    // with "c" is a conflict, and one with "b" needs no work.
    const auto changedOutside = [&]() -> std::optional<bool> {
        if (!expectedBytes)
            return false;
        if (!QFileInfo::exists(*target))
            return false;
        QFile current;
        if (!openForReading(current, *target))
            return false;
        const QByteArray onDisk = current.readAll();
        // Asked before the comparison with the expected text, so another program that wrote the
        // very same text causes no conflict.
        if (onDisk == bytes)
            return std::nullopt;
        return onDisk != *expectedBytes;
    };
    const auto before = changedOutside();
    if (!before)
        return {};
    if (*before)
        return std::unexpected(NotesFailure{Kind::changedOutside, *target, {}});
    // The note keeps its old content until commit(), so a failure on the way there leaves it
    // whole.
    WholeSaveFile file(*target);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile))
        return std::unexpected(NotesFailure::io(pathOf(id), file.errorString()));
    if (auto written = writeWhole(file, bytes); !written) {
        file.cancelWriting();
        return std::unexpected(NotesFailure::io(pathOf(id), written.error()));
    }
    // Looked at once more right before the swap: the window for a change to be lost shrinks
    // to the rename itself.
    if (const auto now = changedOutside(); !now || *now) {
        // Discards the finished temporary file; the note on disk stays as the other program left
        // it.
        file.cancelWriting();
        if (!now)
            return {};
        return std::unexpected(NotesFailure{Kind::changedOutside, *target, {}});
    }
    if (!file.commit())
        return std::unexpected(NotesFailure::io(pathOf(id), file.errorString()));
    return {};
}

// Returns the id under which the note can be found from now on, which may carry a number if the
// title was taken. The old id is no longer valid after that, so callers must switch to the new
// one.
NotesResult<NoteID> NotesRepository::renameNote(const NoteID& id, const QString& title) const
{
    const auto from = resolvedNoteURL(pathOf(id));
    if (!from)
        return std::unexpected(from.error());
    const auto stem = fileStem(title);
    if (!stem)
        return std::unexpected(stem.error());
    // The comparison is exact, so an unchanged title ends here while "plan" for "Plan.md" goes on
    // as a real rename.
    if (*stem + QStringLiteral(".md") == id.rawValue)
        return id;
    if (auto failed = fault("rename", pathOf(id)))
        return std::unexpected(*failed);
    FolderLock::Guard guard(*m_lock);
    // Checked under the lock, since the note may have been renamed or removed before the lock was
    // obtained.
    if (!QFileInfo::exists(*from))
        return std::unexpected(NotesFailure::io(pathOf(id), QCoreApplication::translate("Notes", "The file doesn't exist.")));
    // writeUniquely reports a failed write against the folder. The reason of the move is kept
    // here, so that the error can name the note instead.
    std::optional<QString> moveError;
    const auto name = writeUniquely(*stem, id, [&](const QString& destination) -> std::expected<void, QString> {
        auto moved = moveWithoutReplacing(*from, destination);
        if (!moved)
            moveError = moved.error();
        return moved;
    });
    if (!name) {
        NotesFailure error = name.error();
        if (moveError)
            error = NotesFailure::io(pathOf(id), *moveError);
        return std::unexpected(error);
    }
    return NoteID{*name};
}

// The operation given at construction does the work. It gets a path that has been checked to lie
// in the folder.
NotesResult<void> NotesRepository::trashNote(const NoteID& id) const
{
    const auto target = resolvedNoteURL(pathOf(id));
    if (!target)
        return std::unexpected(target.error());
    if (auto failed = fault("trash", pathOf(id)))
        return std::unexpected(*failed);
    FolderLock::Guard guard(*m_lock);
    if (auto trashed = m_trash(*target); !trashed)
        return std::unexpected(NotesFailure::io(pathOf(id), trashed.error()));
    return {};
}

// Writes each incoming note as a new file and returns how many were written. Titles that cannot be
// file names are skipped and not counted. A failed write ends the import, and the notes written
// before it stay.
NotesResult<int> NotesRepository::importIncoming(const std::vector<Incoming>& incoming) const
{
    // Held for the whole import, so no other holder of the lock can take a name in between.
    FolderLock::Guard guard(*m_lock);
    int count = 0;
    for (const Incoming& note : incoming) {
        const auto stem = fileStem(note.title);
        if (!stem)
            continue;
        const QByteArray bytes = note.source.toUtf8();
        // The folder is listed anew for each note, so two that arrive with the title "Plan" become
        // "Plan.md" and "Plan 2.md".
        const auto name = writeUniquely(*stem, std::nullopt, [&](const QString& path) { return writeNewFile(bytes, path); });
        if (!name)
            return std::unexpected(name.error());
        ++count;
    }
    return count;
}

// Returns at most limit matches, best first by noteSearchResultPrecedes. A cancelled search
// returns what it had found so far, so a caller that cancels should not take the result as
// complete.
std::vector<NoteSearchResult> NotesRepository::searchNotes(const QStringList& terms, const std::vector<NoteSummary>& summaries, int limit,
                                                           const CancellationToken& cancelled) const
{
    std::vector<NoteSearchResult> results;
    if (terms.isEmpty() || limit < 1)
        return results;
    // Files are read and scored in batches on the shared pool.
    const QString folder = canonicalFolder();
    const NoteSearchQuery query = NoteSearchQuery::of(terms);
    // With 150 summaries the batches are 0 to 64, 64 to 128 and 128 to 150, the end not included.
    constexpr std::size_t kBatch = 64;
    std::vector<std::pair<std::size_t, std::size_t>> batches;
    for (std::size_t start = 0; start < summaries.size(); start += kBatch)
        batches.emplace_back(start, std::min(start + kBatch, summaries.size()));
    // Guards results alone. Each batch gathers its matches in its own vector and takes the lock
    // once at the end, so the threads hardly wait for one another.
    std::mutex collected;
    forEachInParallel(batches, [&](const std::pair<std::size_t, std::size_t>& batch) {
        std::vector<NoteSearchResult> found;
        // Cancelling is checked before each note, so at most the notes being read at that moment
        // are finished.
        for (std::size_t i = batch.first; i < batch.second && !cancelled.isCancelled(); ++i) {
            const NoteSummary& summary = summaries[i];
            std::optional<QString> text;
            // A note too large to open is found by its title alone.
            if (const auto target = resolvedNoteURL(pathOf(summary.id), folder); target && QFileInfo(*target).size() <= kMaxOpenedNoteBytes)
                text = readText(*target);
            // A note whose text could not be read is still matched, with an empty optional for its
            // text, instead of vanishing from the results.
            if (auto match = noteSearchMatch(query, summary, text))
                found.push_back(std::move(*match));
        }
        std::lock_guard hold(collected);
        results.insert(results.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    });
    // The batches finish in any order, so the results are sorted here, and before the cut: cutting
    // first would keep whichever came in early instead of the best.
    std::sort(results.begin(), results.end(), noteSearchResultPrecedes);
    if (results.size() > static_cast<std::size_t>(limit))
        results.resize(static_cast<std::size_t>(limit));
    return results;
}

} // namespace kv
