/*
 * Keeps each snippet as a file of its own in one folder, and loads, creates, changes and deletes
 * these files while holding the folder's lock. load gives each record a revision of the text it
 * read; save and remove compare it with the disk through revalidate and refuse when it differs.
 * Creation writes a temporary file and moves it to the first free name. The methods taking file
 * names and bytes serve sync: applyFileChanges checks the expected content, then calls the
 * HoldingLock variants, which take no lock themselves.
 */
#include "snippets/snippet_repository.h"

#include "snippets/snippet_markdown_serializer.h"

#include "platform/fd_io.h"
#include "platform/whole_save_file.h"

#include <QCollator>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace kv {

namespace {

// The repository's own reasons, where the platform gives none, are sentences of the catalogue
// like the rest of its messages.
QString repositoryText(const char* english)
{
    return QCoreApplication::translate("SnippetRepository", english);
}

QString lastComponent(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Beyond what an expansion can use (SnippetTemplateEngine::kMaxExpansionCharacters); a larger
// file, put in the folder by another program, is listed as a problem instead of being read
// whole into memory at every load.
constexpr qint64 kMaxSnippetFileBytes = SnippetRepository::kMaxSnippetFileBytes;

SnippetResult<QString> readText(const QString& path)
{
    // A pipe or a device put in the folder under a snippet's name is never opened: one nobody
    // writes to would hold the snippets up for good.
    QFile file;
    if (!openRegularFile(file, path))
        return std::unexpected(SnippetRepositoryError::io(path, QFileInfo(path).exists() && !QFileInfo(path).isFile()
                                                                    ? repositoryText("It isn't a regular file.")
                                                                    : QString::fromLocal8Bit(std::strerror(errno))));
    // A file of exactly the limit is still read.
    if (file.size() > kMaxSnippetFileBytes)
        return std::unexpected(SnippetRepositoryError::io(
            path, repositoryText("The file is larger than %1, more than a snippet can hold. Shorten it, or move it out of the snippets folder.")
                      .arg(QLocale().formattedDataSize(kMaxSnippetFileBytes))));
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got, so only the file's error state tells a broken read from a
    // complete one.
    if (file.error() != QFileDevice::NoError)
        return std::unexpected(SnippetRepositoryError::io(path, file.errorString()));
    // Stateless makes a character cut off at the end of the file an error, instead of being held
    // back for a next chunk that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::unexpected(SnippetRepositoryError::io(path, repositoryText("The file isn't in the correct format (UTF-8 text).")));
    // A byte-order mark the decoder dropped is part of no snippet.
    return text;
}

// Snippets can hold addresses, replies and passwords: owner-only, whatever the umask or the
// folder's past.
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// A folder needs the execute bit too, or its owner couldn't open the files in it.
constexpr QFileDevice::Permissions kPrivateFolder = kPrivateFile | QFileDevice::ExeOwner;

// Brings the mode to exactly the wanted bits. The result isn't reported, so a folder whose modes
// can't be changed still loads.
void keepPrivate(const QFileInfo& entry, QFileDevice::Permissions wanted)
{
    // Only the mode bits of owner, group and others count; Qt also reports the user's own.
    constexpr QFileDevice::Permissions kModeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                   | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                   | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Links are left out because setting permissions on one would change its target, which may lie
    // elsewhere.
    if (entry.exists() && !entry.isSymLink() && (entry.permissions() & kModeBits) != wanted)
        QFile::setPermissions(entry.filePath(), wanted);
}

SnippetResult<void> writeAtomically(const QString& path, const QByteArray& bytes)
{
    // A snippet file that is a link keeps being one: its target takes the new text.
    const QFileInfo info(path);
    // A link whose target is gone has no canonical path; the write then goes to the link's own
    // path.
    const QString target = info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    WholeSaveFile file(target);
    // The permissions come before the bytes, so the text doesn't sit in a file others can read. A
    // short write counts as a failure and skips the commit.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile) || file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(SnippetRepositoryError::io(path, file.errorString()));
    return {};
}

} // namespace

// Names compare by the user's language without regard to case, so "BTW" and "btw" are equal and
// their ids decide. That keeps the order the same from one load to the next.
void sortSnippetsForDisplay(std::vector<StoredSnippet>& records)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(records.begin(), records.end(), [&](const StoredSnippet& a, const StoredSnippet& b) {
        const int order = collator.compare(a.snippet.name, b.snippet.name);
        return order != 0 ? order < 0 : a.id() < b.id();
    });
}

// A wrong location shows the full path, since the folder is what matters there; a conflict or a
// missing file shows only the file's name.
QString SnippetRepositoryError::description() const
{
    const auto text = [](const char* english) { return QCoreApplication::translate("SnippetRepository", english); };
    switch (kind) {
    case Kind::conflict: return text("The snippet changed on disk. Reload it before saving or deleting. (%1)").arg(lastComponent(filePath));
    case Kind::fileNotFound: return text("The snippet file no longer exists. (%1)").arg(lastComponent(filePath));
    case Kind::invalidFileLocation: return text("The snippet file is outside this Kestrova channel. (%1)").arg(filePath);
    case Kind::io: break;
    }
    // Both places are filled in one pass, so a path that contains "%2" doesn't get the message put
    // into it.
    return text("Could not access %1: %2").arg(filePath, ioMessage);
}

// Files that failed to load count too, so a snippet with a mistake in its file isn't taken for a
// deleted one.
std::set<QString> SnippetSnapshot::knownIDs() const
{
    std::set<QString> ids;
    for (const StoredSnippet& r : records)
        ids.insert(r.id());
    for (const SnippetIssue& i : issues)
        ids.insert(i.id());
    return ids;
}

// The lock is asked for by the canonical folder path, so that a folder reached directly and
// through a link is named the same. m_lock reads m_directory, which therefore has to be declared,
// and so initialised, before it.
SnippetRepository::SnippetRepository(QString snippetsDirectory, QString lockFolder, MutationHooks hooks)
    : m_directory(standardizedSnippetPath(std::move(snippetsDirectory))), m_hooks(std::move(hooks)),
      m_lock(FolderLock::forFolder(canonicalFolderPath(m_directory), lockFolder, QStringLiteral("snippets")))
{
}

SnippetRepository SnippetRepository::forSetting(const std::optional<QString>& chosen, const QString& home,
                                                const QString& applicationSupport, const QString& runtimeDir)
{
    QString folder = applicationSupport + QStringLiteral("/Snippets");
    // Only an absolute path, "~" or a path starting with "~/" is taken. Anything else, such as
    // "notes", leaves path empty and the default folder in place.
    if (chosen) {
        QString path;
        if (chosen->startsWith(u'/'))
            path = *chosen;
        else if (*chosen == u"~") // the home folder itself, as the settings shorten it
            path = home;
        else if (chosen->startsWith(QStringLiteral("~/")))
            path = home + chosen->mid(1);
        if (!path.isEmpty()) {
            // A folder that doesn't exist yet has no canonical path, so the cleaned spelling is
            // used until it does.
            const QString resolved = QFileInfo(path).canonicalFilePath();
            folder = resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
        }
    }
    const QString lockFolder = runtimeDir.isEmpty() ? QString() : runtimeDir + QStringLiteral("/com.lornquist.kestrova");
    return SnippetRepository(folder, lockFolder);
}

// Resolves links even when the end of the path doesn't exist yet. With "/link" pointing to "/real"
// and no "a" in it, "/link/a/b" climbs to "/link", collects "a" and "b", and gives "/real/a/b".
QString SnippetRepository::canonicalFolderPath(const QString& folder)
{
    QString path = QDir::cleanPath(folder);
    QStringList missing;
    while (!QFileInfo::exists(path)) {
        // A path that is its own parent, such as the root, ends the climb; without this check the
        // loop could run forever.
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        missing.prepend(QFileInfo(path).fileName());
        path = parent;
    }
    QString resolved = QFileInfo(path).canonicalFilePath();
    if (resolved.isEmpty())
        resolved = path;
    for (const QString& component : missing)
        resolved += u'/' + component;
    // Appending to the root gives "//a", which cleaning turns into "/a".
    return QDir::cleanPath(resolved);
}

// Lowers the name and joins its runs of letters, marks and digits with single dashes: "Re: Order
// #12" gives "re-order-12". A name with none of these, such as "!!!", gives "snippet".
QString SnippetRepository::fileBaseName(const QString& name)
{
    // The longest base that still leaves room for "-<n>.md" and for the temporary name
    // ".<file>.<UUID>.tmp" within a file name's 255 bytes.
    constexpr qsizetype kMaxBaseBytes = 200;
    QStringList pieces;
    QString current;
    const QString lower = name.toLower();
    for (qsizetype i = 0; i < lower.size();) {
        // A surrogate pair is judged as one character; its halves have a category of their own and
        // would be dropped as separators.
        const char32_t cp = lower.at(i).isHighSurrogate() && i + 1 < lower.size() ? QChar::surrogateToUcs4(lower[i], lower[i + 1])
                                                                                   : lower[i].unicode();
        const qsizetype width = cp > 0xFFFF ? 2 : 1;
        const auto category = QChar::category(cp);
        // Relies on the order of Qt's category values: marks and numbers stand next to each other,
        // and the letters form a second run.
        const bool keep = (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other)
                          || (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (keep) {
            current += lower.mid(i, width);
        } else if (!current.isEmpty()) {
            pieces << current;
            current.clear();
        }
        i += width;
    }
    if (!current.isEmpty())
        pieces << current;
    QString base = pieces.join(u'-');
    if (base.isEmpty())
        return QStringLiteral("snippet");
    if (base.toUtf8().size() > kMaxBaseBytes) {
        QString cut;
        qsizetype bytes = 0;
        for (qsizetype i = 0; i < base.size();) {
            // Cuts between whole characters: at 199 bytes a three-byte character no longer fits,
            // and the loop stops there instead of splitting it.
            const qsizetype width = base[i].isHighSurrogate() && i + 1 < base.size() ? 2 : 1;
            const qsizetype add = base.mid(i, width).toUtf8().size();
            if (bytes + add > kMaxBaseBytes)
                break;
            cut += base.mid(i, width);
            bytes += add;
            i += width;
        }
        // The cut can fall right after a separator, and a dash left there would be doubled by
        // "-2".
        while (cut.endsWith(u'-'))
            cut.chop(1);
        base = cut.isEmpty() ? QStringLiteral("snippet") : cut;
    }
    return base;
}

SnippetResult<std::vector<QString>> SnippetRepository::listSnippetFiles(const QString& folder)
{
    QDir dir(folder);
    // Qt lists an unreadable folder as empty, which would look like having no snippets at all.
    if (!dir.exists() || !QFileInfo(folder).isReadable())
        return std::unexpected(SnippetRepositoryError::io(folder, repositoryText("The folder can't be read.")));
    std::vector<QString> files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        // The leading dot also keeps out createLocked's temporary files, should one be left
        // behind. The extension may be in any case, so "A.MD" is listed.
        if (entry.fileName().startsWith(u'.') || entry.suffix().toLower() != u"md" || !entry.isFile())
            continue;
        files.push_back(QDir::cleanPath(folder) + u'/' + entry.fileName());
    }
    // Sorts by code point, so the order doesn't depend on the user's language.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName().toUcs4() < QFileInfo(b).fileName().toUcs4();
    });
    return files;
}

SnippetResult<void> SnippetRepository::ensureFolder() const
{
    if (!QDir().mkpath(m_directory))
        return std::unexpected(SnippetRepositoryError::io(m_directory, repositoryText("The folder can't be created.")));
    // Runs on an existing folder too, since mkpath also succeeds when there is nothing to create.
    keepPrivate(QFileInfo(m_directory), kPrivateFolder);
    return {};
}

// Accepts a path only when it names an ".md" entry directly in the snippets folder. Both folders
// are compared in canonical form, so a path through a link passes. The file needn't exist, which
// lets writeFileHoldingLock use this for new names.
SnippetResult<QString> SnippetRepository::validate(const QString& filePath) const
{
    const QString standardized = standardizedSnippetPath(filePath);
    const QFileInfo info(standardized);
    const QString parent = canonicalFolderPath(info.path());
    if (filePath.isEmpty() || parent != canonicalFolderPath(m_directory) || info.suffix().toLower() != u"md"
        || filePath.contains(QChar(0)))
        return std::unexpected(SnippetRepositoryError::invalidLocation(filePath));
    return standardized;
}

SnippetResult<SnippetSourceRevision> SnippetRepository::currentRevision(const QString& filePath) const
{
    // exists() follows links and is false for one whose target is gone. Such a link goes on to
    // readText and fails there as unreadable, not as missing.
    if (!QFileInfo::exists(filePath) && !QFileInfo(filePath).isSymLink())
        return std::unexpected(SnippetRepositoryError::fileNotFound(filePath));
    auto text = readText(filePath);
    if (!text)
        return std::unexpected(text.error());
    return SnippetSourceRevision::of(*text);
}

SnippetResult<SnippetSnapshot> SnippetRepository::load() const
{
    FolderLock::Guard guard(*m_lock);
    if (auto made = ensureFolder(); !made)
        return std::unexpected(made.error());
    auto files = listSnippetFiles(m_directory);
    if (!files)
        return std::unexpected(files.error());
    SnippetSnapshot snapshot;
    for (const QString& path : *files) {
        keepPrivate(QFileInfo(path), kPrivateFile);
        auto text = readText(path);
        // A file that can't be read or parsed becomes an issue with its reason, and the other
        // snippets still load.
        if (!text) {
            snapshot.issues.push_back({path, text.error().description()});
            continue;
        }
        auto parsed = SnippetMarkdownSerializer::parse(*text, path);
        if (!parsed) {
            snapshot.issues.push_back({path, parsed.error().description()});
            continue;
        }
        // The revision is taken from the text as read, not from a serialized copy; otherwise a
        // file formatted by hand would conflict at its first save.
        snapshot.records.push_back({path, std::move(*parsed), SnippetSourceRevision::of(*text)});
    }
    sortSnippetsForDisplay(snapshot.records);
    std::sort(snapshot.issues.begin(), snapshot.issues.end(),
              [](const SnippetIssue& a, const SnippetIssue& b) { return a.id() < b.id(); });
    return snapshot;
}

// The caller holds the lock and has made sure of the folder; createAll relies on this to add
// several files under one lock.
SnippetResult<StoredSnippet> SnippetRepository::createLocked(const Snippet& snippet) const
{
    const QString text = SnippetMarkdownSerializer::serialize(snippet);
    const QByteArray bytes = text.toUtf8();
    const QString base = fileBaseName(snippet.name);
    // A name already taken moves on to the next number: "btw.md", then "btw-2.md", then
    // "btw-3.md".
    for (int n = 1;; ++n) {
        const QString name = base + (n > 1 ? u'-' + QString::number(n) : QString()) + QStringLiteral(".md");
        const QString target = m_directory + u'/' + name;
        // The temporary file lies in the same folder, so the move stays within one file system.
        const QString temporary = m_directory + QStringLiteral("/.") + name + u'.'
                                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
        auto written = writeAtomically(temporary, bytes);
        QString moveError;
        if (written) {
            const auto moved = moveWithoutReplacing(temporary, target);
            if (moved)
                return StoredSnippet{target, snippet, SnippetSourceRevision::of(text)};
            moveError = moved.error();
        }
        QFile::remove(temporary);
        // Only a taken name is worth another try. With the target free, the failure has another
        // cause, such as a full disk, and going on would never end.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        return std::unexpected(written ? SnippetRepositoryError::io(m_directory, moveError) : SnippetRepositoryError::io(m_directory, written.error().ioMessage));
    }
}

SnippetResult<StoredSnippet> SnippetRepository::create(const Snippet& snippet) const
{
    FolderLock::Guard guard(*m_lock);
    if (auto made = ensureFolder(); !made)
        return std::unexpected(made.error());
    return createLocked(snippet);
}

// All or nothing: one lock spans the whole batch, and the first failure removes the files already
// created before its error is returned.
SnippetResult<std::vector<StoredSnippet>> SnippetRepository::createAll(const std::vector<Snippet>& snippets) const
{
    FolderLock::Guard guard(*m_lock);
    if (auto made = ensureFolder(); !made)
        return std::unexpected(made.error());
    std::vector<StoredSnippet> created;
    for (const Snippet& snippet : snippets) {
        auto record = createLocked(snippet);
        if (!record) {
            for (auto it = created.rbegin(); it != created.rend(); ++it)
                QFile::remove(it->filePath);
            return std::unexpected(record.error());
        }
        created.push_back(std::move(*record));
    }
    return created;
}

// Expects the lock to be held, as save and remove do, and returns the path to act on. A file that
// has gone gives fileNotFound instead of a conflict.
SnippetResult<QString> SnippetRepository::revalidate(const StoredSnippet& record, Mutation mutation) const
{
    auto path = validate(record.filePath);
    if (!path)
        return path;
    // The hook runs before the second look at the disk, so a change made inside it is noticed.
    if (m_hooks.beforeRevalidation)
        m_hooks.beforeRevalidation(mutation, *path);
    // Checked again with the lock held, right before the change: an edit made meanwhile by
    // another program is never overwritten.
    auto again = validate(*path);
    if (!again)
        return again;
    auto current = currentRevision(*again);
    if (!current)
        return std::unexpected(current.error());
    // The error carries both revisions, the one the record was loaded with and the one found now.
    if (*current != record.sourceRevision)
        return std::unexpected(SnippetRepositoryError{SnippetRepositoryError::Kind::conflict, *again, record.sourceRevision, *current, {}});
    return again;
}

SnippetResult<StoredSnippet> SnippetRepository::save(const StoredSnippet& record) const
{
    FolderLock::Guard guard(*m_lock);
    const QString text = SnippetMarkdownSerializer::serialize(record.snippet);
    auto path = revalidate(record, Mutation::save);
    if (!path)
        return std::unexpected(path.error());
    // The file keeps its path even when the snippet's name has changed; only createLocked derives
    // a file name from it.
    if (auto written = writeAtomically(*path, text.toUtf8()); !written)
        return std::unexpected(written.error());
    // The new revision lets the caller save this record again without running into its own change.
    return StoredSnippet{*path, record.snippet, SnippetSourceRevision::of(text)};
}

SnippetResult<void> SnippetRepository::remove(const StoredSnippet& record) const
{
    FolderLock::Guard guard(*m_lock);
    auto path = revalidate(record, Mutation::remove);
    if (!path)
        return std::unexpected(path.error());
    // Deletes the file outright, unlike trashFileHoldingLock, which moves it to the trash.
    QFile file(*path);
    if (!file.remove())
        return std::unexpected(SnippetRepositoryError::io(*path, file.errorString()));
    return {};
}

// Returns the raw bytes by file name, undecoded and unparsed. Unlike load, one file that can't be
// opened fails the whole call.
SnippetResult<std::map<QString, QByteArray>> SnippetRepository::readAllFiles(std::set<QString>* tooLarge) const
{
    FolderLock::Guard guard(*m_lock);
    auto files = listSnippetFiles(m_directory);
    if (!files)
        return std::unexpected(files.error());
    std::map<QString, QByteArray> out;
    for (const QString& path : *files) {
        QFile file;
        if (!openRegularFile(file, path))
            return std::unexpected(SnippetRepositoryError::io(m_directory, QString::fromLocal8Bit(std::strerror(errno))));
        if (file.size() > kMaxSnippetFileBytes) {
            // Reported by name, so that the caller can tell a file that was skipped from one that
            // isn't there.
            if (tooLarge)
                tooLarge->insert(QFileInfo(path).fileName());
            continue;
        }
        out[QFileInfo(path).fileName()] = file.readAll();
    }
    return out;
}

SnippetResult<QString> SnippetRepository::validFileNamed(const QString& fileName) const
{
    // One component inside the folder; "../x.md" or "a/b.md" never reach the disk.
    const QString path = m_directory + u'/' + fileName;
    if (fileName.contains(u'/'))
        return std::unexpected(SnippetRepositoryError::invalidLocation(path));
    return validate(path);
}

SnippetResult<void> SnippetRepository::writeFile(const QString& fileName, const QByteArray& bytes) const
{
    FolderLock::Guard guard(*m_lock);
    return writeFileHoldingLock(fileName, bytes);
}

// Needs the lock held by the caller. The bytes are written as they come, so content that doesn't
// parse is stored too and shows up as an issue at the next load.
SnippetResult<void> SnippetRepository::writeFileHoldingLock(const QString& fileName, const QByteArray& bytes) const
{
    // The folder's error is given the file's path, so the caller sees which write failed.
    if (auto made = ensureFolder(); !made)
        return std::unexpected(SnippetRepositoryError::io(m_directory + u'/' + fileName, made.error().ioMessage));
    auto valid = validFileNamed(fileName);
    if (!valid)
        return std::unexpected(valid.error());
    return writeAtomically(*valid, bytes);
}

SnippetResult<void> SnippetRepository::trashFile(const QString& fileName) const
{
    FolderLock::Guard guard(*m_lock);
    return trashFileHoldingLock(fileName);
}

SnippetResult<void> SnippetRepository::trashFileHoldingLock(const QString& fileName) const
{
    auto valid = validFileNamed(fileName);
    if (!valid)
        return std::unexpected(valid.error());
    // A file already gone counts as removed, so the same removal can be repeated. A link without a
    // target is still moved to the trash.
    if (!QFileInfo::exists(*valid) && !QFileInfo(*valid).isSymLink())
        return {};
    QFile file(*valid);
    if (!file.moveToTrash())
        return std::unexpected(SnippetRepositoryError::io(*valid, file.errorString()));
    return {};
}

// Tells whether the file still is what the caller last saw: version is the SHA-256 of its bytes in
// lower-case hex, or empty when no file was there. Called with the lock held.
bool SnippetRepository::holdsVersion(const QString& fileName, const std::optional<QString>& version) const
{
    auto valid = validFileNamed(fileName);
    if (!valid)
        return true; // never written: the write fails on the name
    QFile file;
    // A file that can't be opened matches only when none was expected and nothing, not even a
    // dangling link, has the name.
    if (!openRegularFile(file, *valid))
        return !version && !QFileInfo::exists(*valid) && !QFileInfo(*valid).isSymLink();
    // Sync never read such a file, so never weighed an arrival against it.
    if (file.size() > kMaxSnippetFileBytes)
        return false;
    const QByteArray bytes = file.readAll();
    // A file that has appeared where none was expected doesn't match.
    return version && QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()) == *version;
}

// Frees a name by moving its file to the next unused number: "btw.md" becomes "btw-2.md", or
// "btw-3.md" when that is taken. Returns the new file name without the folder.
SnippetResult<QString> SnippetRepository::setAsideFile(const QString& fileName) const
{
    FolderLock::Guard guard(*m_lock);
    auto valid = validFileNamed(fileName);
    if (!valid)
        return std::unexpected(valid.error());
    QString base = QFileInfo(*valid).fileName();
    // validate has made sure of an extension, so there is a dot to cut at.
    base.truncate(base.lastIndexOf(u'.'));
    for (int n = 2;; ++n) {
        const QString candidate = m_directory + u'/' + base + u'-' + QString::number(n) + QStringLiteral(".md");
        if (QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink())
            continue;
        if (!QFileInfo::exists(*valid))
            return std::unexpected(SnippetRepositoryError::io(*valid, repositoryText("The file doesn't exist.")));
        if (const auto moved = moveWithoutReplacing(*valid, candidate); !moved)
            return std::unexpected(SnippetRepositoryError::io(*valid, moved.error()));
        return QFileInfo(candidate).fileName();
    }
}

SnippetResult<std::set<QString>> SnippetRepository::applyFileChanges(const std::map<QString, QByteArray>& writes,
                                                                      const std::set<QString>& removals,
                                                                      const std::map<QString, std::optional<QString>>& heldVersions) const
{
    // Each file is looked at and written under the folder's lock, so that neither this program's
    // own save nor another computer's copy comes in between; a file edited since sync weighed
    // the arrival against it is left to the next pass.
    std::set<QString> moved;
    // A name without an entry in heldVersions is changed without a check; an entry with no version
    // means the file must still be absent.
    const auto stillHeld = [&](const QString& name) {
        const auto held = heldVersions.find(name);
        return held == heldVersions.end() || holdsVersion(name, held->second);
    };
    for (const auto& [name, bytes] : writes) {
        // The lock is taken anew for each file, so other work on the folder can get in between two
        // of them.
        FolderLock::Guard guard(*m_lock);
        if (!stillHeld(name)) {
            moved.insert(name);
            continue;
        }
        // An error ends the run at once. Files already written stay, and no removal has been
        // started.
        if (auto done = writeFileHoldingLock(name, bytes); !done)
            return std::unexpected(done.error());
    }
    for (const QString& name : removals) {
        FolderLock::Guard guard(*m_lock);
        if (!stillHeld(name)) {
            moved.insert(name);
            continue;
        }
        if (auto done = trashFileHoldingLock(name); !done)
            return std::unexpected(done.error());
    }
    // Names the files left untouched because their content no longer matched; an empty set means
    // all changes went through.
    return moved;
}

} // namespace kv
