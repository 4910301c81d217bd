/*
 * Seals a bundle with digests on export, and on import decides whether it can be restored, giving
 * a list of damaged files that is then turned into one sentence for the user. The digests must be
 * written once the bundle's content is final, because a later change to a digested file reads as
 * damage. The check drives a single Checker: its digest pass goes first and remembers which files
 * matched, then the categories listed in the manifest are read one by one. These steps share the
 * damage list, which keeps one entry per file.
 */
#include "backup/backup_check.h"

#include "backup/backup_applier.h"
#include "backup/settings_backup.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QStringDecoder>

#include <sys/stat.h>

#include <map>
#include <set>

namespace kv {

namespace {

QString checkText(const char* text)
{
    return QCoreApplication::translate("Backup", text);
}

// Every regular file below the root but the manifest and the digests, by relative path.
QStringList bundleFiles(const BackupBundle& bundle)
{
    QStringList files;
    const QDir root(bundle.root());
    // Hidden and system entries are included so that a stray one is seen too: with no digest
    // listed for it, checkDigests notes it as damage when it lies under a listed category.
    QDirIterator it(bundle.root(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = root.relativeFilePath(it.next());
        if (relative != QLatin1String("manifest.json") && relative != QLatin1String(kBackupChecksumsName))
            files << relative;
    }
    // Directory iteration has no fixed order; sorting keeps the files named in the message the
    // same from run to run.
    files.sort();
    return files;
}

// Streams the file through the hash rather than loading it, since images have no size bound. The
// result is 64 lower-case hex digits, which checkDigests compares byte for byte.
std::optional<QByteArray> digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex();
}

// Goes by the first path segment: "notes/Trip.md" gives "notes", and a file at the root is its own
// first segment. A path that fits no category gives none, and the digest pass skips it.
std::optional<BackupCategory> categoryOfPath(const QString& relative)
{
    const QString first = relative.section(u'/', 0, 0);
    for (BackupCategory category : backup_category::allCases)
        if (backupCategoryDescriptor(category).subpath == first)
            return category;
    return std::nullopt;
}

// Holds references to the bundle and the limits, so it must not outlive either of them.
struct Checker {
    const BackupBundle& bundle;
    const BackupCheckLimits& limits;
    std::vector<BackupDamage> damages;
    // Files whose digest matched: exactly as exported, whatever they hold.
    std::set<QString> verified;

    void damaged(std::optional<BackupCategory> category, const QString& file, BackupDamage::Kind kind = BackupDamage::Kind::unreadable)
    {
        // The first entry for a file wins: one noted as oversized by the digest pass keeps that
        // kind when a later step fails on the same file.
        for (const BackupDamage& known : damages)
            if (known.file == file)
                return;
        damages.push_back(BackupDamage{category, file, kind});
    }
    QString relative(const QString& path) const { return QDir(bundle.root()).relativeFilePath(path); }
    // Images are as large as the history keeps them; every other file has a bound.
    std::optional<std::int64_t> capOf(const QString& relativePath) const
    {
        if (relativePath == QLatin1String("clipboard/items.jsonl"))
            return limits.maxClipboardItemsBytes;
        if (relativePath.startsWith(QLatin1String("clipboard/")))
            return std::nullopt;
        return limits.maxDocumentBytes;
    }
    // Asked before a count mismatch is noted, so that a wrong count which merely follows from a
    // file already named does not add a second, vaguer entry.
    bool damagedAlready(BackupCategory category) const
    {
        for (const BackupDamage& known : damages)
            if (known.category == category)
                return true;
        return false;
    }

    // The whole file, or none (and the damage noted) when it is missing, too large or unreadable.
    std::optional<QByteArray> read(BackupCategory category, const QString& path, std::int64_t cap)
    {
        const QFileInfo info(path);
        // isFile() follows links, so a link to a regular file would pass it; the second test
        // refuses the link before its target is read.
        if (!info.isFile() || info.isSymLink()) {
            damaged(category, relative(path));
            return std::nullopt;
        }
        // Tested before the read, so an oversized file is not loaded. A file of exactly the cap
        // passes.
        if (info.size() > cap) {
            damaged(category, relative(path), BackupDamage::Kind::oversized);
            return std::nullopt;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            damaged(category, relative(path));
            return std::nullopt;
        }
        QByteArray bytes = file.readAll();
        // readAll() returns what it got when a read breaks off, so a short result shows only
        // against the size taken before.
        if (bytes.size() != info.size()) {
            damaged(category, relative(path));
            return std::nullopt;
        }
        return bytes;
    }

    void checkDigests(const std::set<BackupCategory>& categories)
    {
        const QString path = bundle.root() + u'/' + QLatin1String(kBackupChecksumsName);
        if (!QFileInfo::exists(path))
            return; // written by a build that kept none
        QFile file(path);
        QJsonParseError error;
        // The size is tested first, so an oversized digest file is not even opened. Too large,
        // unopenable, malformed and "not an object" all end in the same branch below.
        const QJsonDocument document = file.size() <= limits.maxDocumentBytes && file.open(QIODevice::ReadOnly)
                                         ? QJsonDocument::fromJson(file.readAll(), &error)
                                         : QJsonDocument();
        if (!document.isObject()) {
            damaged(std::nullopt, QString::fromLatin1(kBackupChecksumsName));
            return;
        }
        const QJsonObject digests = document.object();
        const QStringList present = bundleFiles(bundle);
        for (const QString& relativePath : present) {
            const auto category = categoryOfPath(relativePath);
            if (!category || !categories.contains(*category))
                continue; // never read
            // Comes before the hashing, both to spare the work and to have the file noted as
            // oversized; its digest would fail as well and give the vaguer kind.
            if (const auto cap = capOf(relativePath); cap && QFileInfo(bundle.root() + u'/' + relativePath).size() > *cap) {
                damaged(category, relativePath, BackupDamage::Kind::oversized);
                continue;
            }
            const QJsonValue expected = digests.value(relativePath);
            // A file with no digest listed counts as damaged, as does one that can't be hashed: an
            // empty optional never equals the expected text.
            if (!expected.isString() || digestOf(bundle.root() + u'/' + relativePath) != expected.toString().toLatin1())
                damaged(category, relativePath);
            else
                verified.insert(relativePath);
        }
        // The loop above sees what is there; this one finds files that have a digest but are gone
        // from the bundle.
        for (auto it = digests.begin(); it != digests.end(); ++it) {
            const auto category = categoryOfPath(it.key());
            if (category && categories.contains(*category) && !present.contains(it.key()))
                damaged(category, it.key());
        }
    }

    void checkSettingsEntry(BackupCategory category, std::int64_t count)
    {
        const auto bytes = read(category, bundle.entryPath(category), limits.maxDocumentBytes);
        if (!bytes)
            return;
        const auto record = SettingsBackup::decode(*bytes);
        const auto slice = record ? record->slice(category) : std::nullopt;
        // The entry may decode and still lack the slice for its category, which is damage too. The
        // configuration count is not compared.
        if (!slice || (category != BackupCategory::configuration && slice->itemCount() != count))
            damaged(category, relative(bundle.entryPath(category)));
    }

    void checkClipboard(std::int64_t count)
    {
        // Mapped rather than read, as the restore reads it: a long history is large.
        const QString path = bundle.clipboardItemsPath();
        const QFileInfo info(path);
        if (!info.isFile() || info.isSymLink())
            return damaged(BackupCategory::clipboard, relative(path));
        if (info.size() > limits.maxClipboardItemsBytes)
            return damaged(BackupCategory::clipboard, relative(path), BackupDamage::Kind::oversized);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return damaged(BackupCategory::clipboard, relative(path));
        std::optional<QByteArray> bytes;
        // An empty file can't be mapped, so it gets an empty array and goes on to the count check,
        // where it passes if the manifest counts zero items.
        if (info.size() == 0)
            bytes = QByteArray();
        else if (uchar* mapped = file.map(0, info.size()))
            bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), static_cast<qsizetype>(info.size()));
        else
            bytes = file.readAll();
        if (bytes->size() != info.size())
            return damaged(BackupCategory::clipboard, relative(path));
        std::int64_t lines = 0;
        qsizetype position = 0;
        while (const auto line = BackupBundle::nextLine(*bytes, position)) {
            ++lines;
            const auto record = BackupBundle::decodeClipboardLine(*line);
            // One undecodable line settles the matter for the whole file, so the scan stops there.
            // A missing image, below, does not stop it, and each one gets its own entry.
            if (!record) {
                damaged(BackupCategory::clipboard, relative(bundle.clipboardItemsPath()));
                return;
            }
            if (record->kind == BackupClipboardItem::Kind::image) {
                const QString image = bundle.clipboardImagesPath() + u'/' + record->imageName.value_or(QString());
                // The name is tested before the disk is asked, so a name that is refused is never
                // looked up.
                if (!record->imageName || !isSafeBackupFileName(*record->imageName) || !QFileInfo(image).isFile())
                    damaged(BackupCategory::clipboard, relative(image));
            }
        }
        if (lines != count && !damagedAlready(BackupCategory::clipboard))
            damaged(BackupCategory::clipboard, relative(bundle.clipboardItemsPath()));
    }

    // Every ".md" file with a safe name is counted; without a digest to vouch for it, a file that
    // is no UTF-8 text counts as damaged (the restore would drop it).
    void checkMarkdown(BackupCategory category, std::int64_t count)
    {
        const QString folder = bundle.entryPath(category);
        if (!QFileInfo(folder).isDir()) {
            // A listed category needs its folder even when its count is zero.
            damaged(category, relative(folder));
            return;
        }
        std::int64_t files = 0;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
            // Skipped files do not enter the count, so the manifest's number has to be taken by
            // the same rule.
            if (!isSafeBackupFileName(name) || !name.endsWith(QLatin1String(".md")))
                continue;
            // Counted before the read: an unreadable note is named itself and does not also upset
            // the total.
            ++files;
            const QString path = folder + u'/' + name;
            const auto bytes = read(category, path, limits.maxDocumentBytes);
            if (!bytes)
                continue;
            // A matching digest shows the file is just as it was exported, so its form needs no
            // further test.
            if (verified.contains(relative(path)))
                continue;
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            (void)decoder.decode(*bytes);
            if (decoder.hasError())
                damaged(category, relative(path));
        }
        if (files != count && !damagedAlready(category))
            damaged(category, relative(folder));
    }

    void checkLearning(std::int64_t count)
    {
        std::int64_t records = 0;
        for (BackupBundle::LearningPart part : BackupBundle::learningParts) {
            const QString path = bundle.learningPath(part);
            if (!QFileInfo::exists(path))
                continue; // a part that could not be encoded is left out; the count tells
            const auto bytes = read(BackupCategory::learning, path, limits.maxDocumentBytes);
            if (!bytes)
                continue;
            const auto decoded = BackupApplier::learningRecordCount(part, *bytes);
            // A part that fails adds nothing to the sum. The mismatch this causes is held back
            // below, because the part is already named.
            if (!decoded)
                damaged(BackupCategory::learning, relative(path));
            else
                records += *decoded;
        }
        // No single file can be blamed for a wrong sum, so the folder is named. With 2 records in
        // the manifest and one part of 1 record gone, 1 != 2 gives "learning".
        if (records != count && !damagedAlready(BackupCategory::learning))
            damaged(BackupCategory::learning, relative(bundle.root() + QStringLiteral("/learning")));
    }
};

} // namespace

std::expected<void, BackupFileError> writeBackupChecksums(const BackupBundle& bundle)
{
    QDirIterator folders(bundle.root(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext())
        ::chmod(QFile::encodeName(folders.next()).constData(), 0700);
    // Keys are paths relative to the root, so they still match after the bundle is unpacked
    // somewhere else.
    QJsonObject digests;
    for (const QString& relative : bundleFiles(bundle)) {
        const QString path = bundle.root() + u'/' + relative;
        ::chmod(QFile::encodeName(path).constData(), 0600);
        const auto digest = digestOf(path);
        // One unreadable file fails the whole export step, and no digest file is written.
        if (!digest)
            return std::unexpected(BackupFileError{checkText("Couldn't read “%1”.").arg(path)});
        digests.insert(relative, QString::fromLatin1(*digest));
    }
    return writeBackupFileAtomically(bundle.root() + u'/' + QLatin1String(kBackupChecksumsName), backup_json::pretty(digests));
}

std::vector<BackupDamage> checkBackupBundle(const BackupBundle& bundle, const BackupManifest& manifest, const BackupCheckLimits& limits)
{
    Checker checker{bundle, limits, {}};
    const std::set<BackupCategory> categories = manifest.categories();
    // Has to come before the category checks: it fills the set of matched files that checkMarkdown
    // consults, and its entries take precedence over later ones for the same file.
    checker.checkDigests(categories);
    for (BackupCategory category : backup_category::allCases) {
        if (!categories.contains(category))
            continue;
        // A listed category without a count is held to zero, so records found in it are damage;
        // configuration is exempt.
        const std::int64_t count = manifest.count(category).value_or(0);
        // A new category needs a case here, or it would get the digest test alone.
        switch (category) {
        case BackupCategory::configuration:
        case BackupCategory::quicklinks:
        case BackupCategory::customCommands:
        case BackupCategory::windowManagement: checker.checkSettingsEntry(category, count); break;
        case BackupCategory::clipboard: checker.checkClipboard(count); break;
        case BackupCategory::snippets:
        case BackupCategory::notes: checker.checkMarkdown(category, count); break;
        case BackupCategory::learning: checker.checkLearning(count); break;
        }
    }
    return checker.damages;
}

QString backupDamageMessage(const std::vector<BackupDamage>& damages)
{
    // Keeps the sentence short: of 6 damaged files the first 4 are named and the last phrase reads
    // "2 more files".
    constexpr std::size_t kNamed = 4;
    QStringList phrases;
    for (std::size_t i = 0; i < damages.size() && i < kNamed; ++i) {
        const BackupDamage& damage = damages[i];
        // Both values go into one arg() call, which fills the markers in a single pass. With
        // chained calls a file name holding "%2" would itself be filled in.
        const QString where = damage.category ? checkText("“%1” (%2)").arg(damage.file, backupCategoryDescriptor(*damage.category).label)
                                              : checkText("“%1”").arg(damage.file);
        phrases << (damage.kind == BackupDamage::Kind::oversized ? checkText("%1 is larger than any backup Kestrova writes").arg(where)
                                                                 : checkText("%1 can't be read whole").arg(where));
    }
    if (damages.size() > kNamed)
        phrases << checkText("%1 more files").arg(damages.size() - kNamed);
    return checkText("This backup is damaged, so nothing was imported from it: %1.").arg(QLocale().createSeparatedList(phrases));
}

} // namespace kv
