/*
 * Builds a backup bundle in two stages joined by a Plan. The plan stage turns settings, ranking,
 * emoji and calculator records into finished bytes, and notes only paths for the clipboard
 * database and the Markdown folders. The compose stage then makes the folders, writes the settings
 * entries, streams the clipboard rows, copies the Markdown files, writes the learning parts, and
 * ends with checksums and the manifest. That order matters, since the checksums need the other
 * files in place and the manifest carries the counts gathered on the way. Failures travel back as
 * BackupFileError values, and the first one returned ends the run.
 */
#include "backup/backup_composer.h"

#include "backup/backup_check.h"

#include "core/sqlite.h"
#include "calculator/calculator_history_store.h"
#include "clipboard/clipboard_store.h"
#include "emoji/emoji_stores.h"
#include "launcher/launcher_ranking_store.h"
#include "notes/notes_store.h"
#include "platform/clock.h"
#include "snippets/snippets_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>

#include <sqlite3.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>

namespace kv {

namespace {

// Shifts seconds counted from the reference date to the Unix epoch and drops the fraction. The
// floor comes before the cast because a cast alone rounds towards zero: -0.5 must become -1, the
// second it lies in, not 0.
QDateTime fromReference(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)) + kReferenceDateOffset.count(), Qt::UTC);
}

// Same rounding as fromReference but with no offset, for clipboard times, which already count from
// the Unix epoch. Mixing the two up would shift a date by the whole offset.
QDateTime fromUnix(double seconds)
{
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), Qt::UTC);
}

// Both values go into one arg call on purpose: a path that itself contains "%2" is then left as it
// is, where two chained calls would put the reason inside the path.
BackupFileError fileError(const QString& path, const QString& reason)
{
    return BackupFileError{QCoreApplication::translate("Backup", "Couldn't write “%1”: %2").arg(path, reason)};
}

// Keyed by the visit's own key, so no order has to be kept; QJsonObject sorts its keys. With no
// visits the result is an empty object, still a valid file.
QByteArray encodeRanking(const LauncherVisits& visits)
{
    QJsonObject object;
    for (const auto& [key, visit] : visits)
        object.insert(key, QJsonObject{{QStringLiteral("anchor"), backup_json::dateText(fromReference(visit.anchor))},
                                       {QStringLiteral("openedAt"), backup_json::dateText(fromReference(visit.openedAt))},
                                       {QStringLiteral("searchTerms"), QJsonArray::fromStringList(visit.searchTerms)}});
    return backup_json::pretty(object);
}

// An array, so the order of the records survives. The last use is turned into reference seconds
// and back so that it is cut to a whole second by the same floor as the other learning dates.
QByteArray encodeEmoji(const std::vector<FrequentEmoji>& records)
{
    QJsonArray array;
    for (const FrequentEmoji& record : records)
        array.append(QJsonObject{{QStringLiteral("glyph"), record.glyph},
                                 {QStringLiteral("count"), static_cast<qint64>(record.count)},
                                 {QStringLiteral("lastUsed"), backup_json::dateText(fromReference(toReferenceSeconds(record.lastUsed)))}});
    return backup_json::pretty(array);
}

// Keeps the history's order. Ids are written in upper case without braces, the same form
// exportItem uses for the image names it makes up.
QByteArray encodeCalculator(const std::vector<calc::CalcHistoryEntry>& entries)
{
    QJsonArray array;
    for (const auto& entry : entries)
        array.append(QJsonObject{{QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
                                 {QStringLiteral("expression"), entry.expression},
                                 {QStringLiteral("result"), entry.result},
                                 {QStringLiteral("createdAt"), backup_json::dateText(fromReference(entry.createdAt))}});
    return backup_json::pretty(array);
}

// The image or file an entry names, put into the bundle; none when it is gone.
std::expected<std::optional<BackupClipboardItem>, BackupFileError> exportItem(const ClipboardItem& entry, const BackupBundle& bundle)
{
    // Three outcomes reach exportClipboard: a record to write, an empty optional when the source
    // is gone (counted as missing, and the export goes on), or an error when the image could not
    // be placed in the bundle (the export fails).
    BackupClipboardItem record;
    record.text = entry.text;
    record.createdAt = fromUnix(entry.createdAt);
    record.sourceBundleID = entry.sourceBundleID;
    // Left unset for an unpinned entry, so that no pin date is made up for it.
    if (entry.pinnedAt)
        record.pinnedAt = fromUnix(*entry.pinnedAt);
    switch (entry.kind) {
    case ClipboardItem::Kind::text: record.kind = BackupClipboardItem::Kind::text; break;
    case ClipboardItem::Kind::file:
        record.kind = BackupClipboardItem::Kind::file;
        // Only the path is recorded here, not the file's contents. The check follows links, so a
        // link whose target is gone counts as missing too.
        if (!entry.text || !QFileInfo::exists(*entry.text))
            return std::optional<BackupClipboardItem>();
        break;
    case ClipboardItem::Kind::image: {
        record.kind = BackupClipboardItem::Kind::image;
        // An image record is identified by imageName, set below once the file is in place, so it
        // carries no text.
        record.text.reset();
        if (!entry.imagePath || !QFileInfo(*entry.imagePath).isFile())
            return std::optional<BackupClipboardItem>();
        QString name = QFileInfo(*entry.imagePath).fileName();
        const QDir images(bundle.clipboardImagesPath());
        // Two entries may name the same image, or two images may share a file name. The first
        // keeps "shot.png"; the next finds it taken and gets a fresh UUID with ".png". Without
        // this the link would fail on the existing name, and QFile::copy, which does not
        // overwrite, would fail as well.
        if (!isSafeBackupFileName(name) || QFileInfo::exists(images.filePath(name)))
            name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
        const QString target = images.filePath(name);
        // An image kept as a link to a picture elsewhere is copied: a hard link would put a link
        // into the bundle, which the packed file leaves out, or share the picture's own file,
        // whose permissions the bundle then changes.
        if (QFileInfo(*entry.imagePath).isSymLink()
            || ::link(QFile::encodeName(*entry.imagePath).constData(), QFile::encodeName(target).constData()) != 0) {
            // Reached for a symbolic link, or when the hard link was refused, as it is when
            // history and bundle lie on different file systems. The copy follows the link and
            // gives the bundle bytes of its own.
            QFile source(*entry.imagePath);
            if (!source.copy(target))
                return std::unexpected(fileError(target, source.errorString()));
        }
        record.imageName = name;
        break;
    }
    }
    return std::optional<BackupClipboardItem>(std::move(record));
}

} // namespace

namespace BackupComposer {

// Fills in only what the ticked categories ask for. Whatever is not ticked stays empty or unset,
// and compose reads that as nothing to do, so a field must not be set for an unticked category.
Plan plan(const std::set<BackupCategory>& categories, const BackupLiveStores& stores, const QString& appVersion)
{
    Plan result;
    result.categories = categories;
    result.appVersion = appVersion.isEmpty() ? QStringLiteral("unknown") : appVersion;
    // Captured at the first ticked settings category and reused for the rest, so the slices all
    // come from one moment. When none is ticked, the settings are not captured at all.
    std::optional<SettingsBackup> capture;
    for (BackupCategory category : backup_category::settingsOrder) {
        if (!categories.contains(category))
            continue;
        if (!capture)
            capture = captureSettingsBackup(stores.settings);
        const auto slice = capture->slice(category);
        // Without a slice there is no file, and so no entry in the manifest's counts either.
        if (!slice)
            continue;
        // The configuration counts as one thing however much it holds; the other slices report
        // their number of items.
        result.files[category] = Plan::File{slice->encode(), category == BackupCategory::configuration ? 1 : slice->itemCount()};
    }
    // Just the location: compose opens the database later, so the backup holds the history as it
    // is then, not as it was when the plan was made.
    if (categories.contains(BackupCategory::clipboard))
        result.clipboardDatabase = stores.clipboard.dbPath();
    if (categories.contains(BackupCategory::snippets))
        result.snippetsDirectory = stores.snippets.snippetsDirectory.value();
    if (categories.contains(BackupCategory::notes))
        result.notesDirectory = stores.notes.notesDirectory.value();
    if (categories.contains(BackupCategory::learning)) {
        using P = BackupBundle::LearningPart;
        // The three parts are set together even when their stores are empty. That keeps the map
        // non-empty, which is how compose knows the category was ticked.
        result.learning[P::ranking] = encodeRanking(stores.ranking.visits());
        result.learning[P::emoji] = encodeEmoji(stores.frequentEmoji.records());
        result.learning[P::calculator] = encodeCalculator(stores.calcHistory.entries().value());
        // One total over the three parts: 3 visits, 2 emoji and 4 calculations are recorded as 9.
        result.learningRecords = static_cast<std::int64_t>(stores.ranking.visits().size() + stores.frequentEmoji.records().size()
                                                           + stores.calcHistory.entries().value().size());
    }
    return result;
}

// Streams the history into the bundle as one JSON record per line and returns the number written,
// then the number whose image or file was gone.
std::expected<std::pair<std::int64_t, std::int64_t>, BackupFileError> exportClipboard(const QString& database, const BackupBundle& bundle)
{
    // Opened before the database is looked at, so a missing history still leaves an empty items
    // file in the bundle.
    QFile lines(bundle.clipboardItemsPath());
    if (!lines.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return std::unexpected(fileError(lines.fileName(), lines.errorString()));
    // No database yet is a history with nothing in it. One that is there but cannot be read
    // (damaged, locked past the wait, or failing part way) fails the export: a backup that says
    // it saved the clipboard history must hold all of it.
    if (!QFileInfo(database).isFile())
        return std::pair<std::int64_t, std::int64_t>{0, 0};
    // Keeps trouble with reading the history apart from trouble with writing the bundle, which
    // goes through fileError.
    const auto unreadable = [](const QString& reason) {
        return BackupFileError{QCoreApplication::translate("Backup", "Couldn't read the clipboard history: %1").arg(reason)};
    };
    auto db = sql::Database::open(database, sql::Database::Mode::readOnly, 5000);
    if (!db)
        return std::unexpected(unreadable(QString::fromUtf8(sqlite3_errstr(db.error()))));
    auto rows = db->prepare(QStringLiteral("SELECT id, kind, text, image_path, created_at, source_app, pinned_at\nFROM items ORDER BY rowid"));
    if (!rows)
        return std::unexpected(unreadable(db->errorMessage()));
    std::int64_t written = 0, missing = 0;
    // Holds the first failure. Once it is set, the loop only steps through the remaining rows and
    // exports nothing more, so a later error cannot replace it.
    std::optional<BackupFileError> failure;
    // One row becomes one line before the next row is read.
    int stepped = SQLITE_ROW;
    while ((stepped = rows->step()) == SQLITE_ROW) {
        const auto entry = decodeClipboardRow(*rows);
        if (!entry || failure)
            continue;
        auto record = exportItem(*entry, bundle);
        if (!record) {
            failure = record.error();
            continue;
        }
        if (!*record) {
            ++missing;
            continue;
        }
        // JSON escapes line breaks inside strings, so a clip of several lines still takes one line
        // here.
        const QByteArray line = backup_json::compact((*record)->toJson()) + '\n';
        if (lines.write(line) != line.size()) {
            failure = fileError(lines.fileName(), lines.errorString());
            continue;
        }
        ++written;
    }
    if (failure)
        return std::unexpected(*failure);
    // The loop stops at any code other than SQLITE_ROW. Only SQLITE_DONE means the rows ran out;
    // anything else means reading broke off and the count is not the whole history.
    if (stepped != SQLITE_DONE)
        return std::unexpected(unreadable(db->errorMessage()));
    // QFile buffers its writes, so a full disk may show only now. Left to the destructor, that
    // error would be lost.
    if (!lines.flush())
        return std::unexpected(fileError(lines.fileName(), lines.errorString()));
    return std::pair{written, missing};
}

std::expected<std::int64_t, BackupFileError> copyMarkdownFiles(const QString& from, const QString& to, const WakeSignal* stop)
{
    // No folder yet holds nothing. One that is there but cannot be listed fails the export: a
    // backup that says it saved the notes or the snippets must hold them.
    const QByteArray native = QFile::encodeName(from);
    // Opened only as a test: QDir::entryList returns an empty list for an unreadable folder just
    // as for an empty one, so it cannot tell the two apart.
    if (DIR* listing = ::opendir(native.constData())) {
        ::closedir(listing);
    } else {
        // Saved at once, because the calls that build the message may change errno.
        const int error = errno;
        if (error == ENOENT)
            return 0;
        return std::unexpected(BackupFileError{QCoreApplication::translate("Backup", "Couldn't read the folder “%1”: %2")
                                                   .arg(from, QString::fromLocal8Bit(std::strerror(error)))});
    }
    QDir source(from);
    QStringList names = source.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // A plain code unit order, the same on each run and in each locale, so that the numbering
    // below gives a file the same name every time.
    std::sort(names.begin(), names.end());
    // The snippet library and the notes folder take "Plan.MD" as readily as "Plan.md", so
    // such a file is backed up too, under the ".md" every restore reads; beside a "Plan.md"
    // of its own it is numbered, as a second note of one title is.
    auto isMarkdown = [](const QString& name, Qt::CaseSensitivity cs) {
        const qsizetype dot = name.lastIndexOf(u'.');
        return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("md"), cs) == 0;
    };
    // Holds the exact ".md" names before anything is copied. "Plan.MD" sorts ahead of "Plan.md"
    // and would otherwise take its name.
    std::set<QString> taken;
    for (const QString& name : names)
        if (isMarkdown(name, Qt::CaseSensitive))
            taken.insert(name);
    std::int64_t copied = 0;
    for (const QString& name : names) {
        if (!isMarkdown(name, Qt::CaseInsensitive) || !isSafeBackupFileName(name))
            continue;
        // A linked file is copied as the file it points to, under the link's name.
        const QString path = QFileInfo(source.filePath(name)).canonicalFilePath();
        // The canonical path is empty when a link's target is gone. Such links, and links to
        // folders, are passed over and not counted.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        QString bundled = name;
        if (!isMarkdown(name, Qt::CaseSensitive)) {
            const QString stem = name.left(name.lastIndexOf(u'.'));
            bundled = stem + QStringLiteral(".md");
            // Numbering starts at 2: beside "Plan.md", "Plan.MD" becomes "Plan 2.md", or "Plan
            // 3.md" if that is taken too. The chosen name joins the set so that a further
            // "Plan.Md" moves on to the next number.
            for (int n = 2; taken.contains(bundled); ++n)
                bundled = stem + u' ' + QString::number(n) + QStringLiteral(".md");
            taken.insert(bundled);
        }
        QFile file(path);
        const QString target = QDir(to).filePath(bundled);
        // Asked before each copy, so a stop does not cut a file short. It comes back as an
        // ordinary error, which keeps compose from writing a manifest.
        if (stop && stop->isWoken())
            return std::unexpected(fileError(target, QString::fromLocal8Bit(std::strerror(ECANCELED))));
        if (!file.copy(target))
            return std::unexpected(fileError(target, file.errorString()));
        ++copied;
    }
    return copied;
}

// Runs the plan step by step, collecting a count for each category it writes. A category that was
// backed up but is empty gets a count of 0, while one that was not has no entry.
std::expected<Result, BackupFileError> compose(const Plan& plan, const BackupBundle& bundle, const WakeSignal* stop)
{
    if (auto made = bundle.createDirectories(plan.categories); !made)
        return std::unexpected(made.error());
    std::map<QString, std::int64_t> counts;
    for (const auto& [category, file] : plan.files) {
        if (auto written = writeBackupFileAtomically(bundle.entryPath(category), file.data); !written)
            return std::unexpected(written.error());
        counts[backupCategoryRawValue(category)] = file.count;
    }
    Result result;
    if (plan.clipboardDatabase) {
        auto exported = exportClipboard(*plan.clipboardDatabase, bundle);
        if (!exported)
            return std::unexpected(exported.error());
        counts[QStringLiteral("clipboard")] = exported->first;
        result.missingImages = exported->second;
    }
    if (plan.snippetsDirectory) {
        auto copied = copyMarkdownFiles(*plan.snippetsDirectory, bundle.entryPath(BackupCategory::snippets), stop);
        if (!copied)
            return std::unexpected(copied.error());
        counts[QStringLiteral("snippets")] = *copied;
    }
    if (plan.notesDirectory) {
        auto copied = copyMarkdownFiles(*plan.notesDirectory, bundle.entryPath(BackupCategory::notes), stop);
        if (!copied)
            return std::unexpected(copied.error());
        counts[QStringLiteral("notes")] = *copied;
    }
    if (!plan.learning.empty()) {
        for (const auto& [part, data] : plan.learning)
            if (auto written = writeBackupFileAtomically(bundle.learningPath(part), data); !written)
                return std::unexpected(written.error());
        counts[QStringLiteral("learning")] = plan.learningRecords;
    }
    // Digests last but for the manifest, so that a restore can tell a damaged file from a good one.
    if (auto sealed = writeBackupChecksums(bundle); !sealed)
        return std::unexpected(sealed.error());
    result.manifest.format = kBackupFormat;
    result.manifest.appVersion = plan.appVersion;
    // Built from whole seconds, so the time holds no milliseconds that the manifest's text might
    // drop; the manifest read back can then equal the one returned.
    result.manifest.createdAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    result.manifest.counts = std::move(counts);
    // Comes after every other step, so a failure above returns before this write.
    if (auto written = writeBackupFileAtomically(bundle.manifestPath(), backup_json::pretty(result.manifest.toJson())); !written)
        return std::unexpected(written.error());
    return result;
}

} // namespace BackupComposer

} // namespace kv
