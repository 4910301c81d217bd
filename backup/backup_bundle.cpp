/*
 * Turns backup records into JSON and back, and reads and writes the files of one backup folder.
 * Reading starts with the manifest, whose format number must match before a BackupManifest is
 * returned; its counts then tell which categories are present. Clipboard history is walked line by
 * line, with nextLine cutting and decodeClipboardLine decoding, while text folders are listed once
 * and then read in batches. Decoders check type and shape and return nothing instead of a partly
 * filled record. BackupBundle holds only the root path, so position and batch progress stay with
 * the caller.
 */
#include "backup/backup_bundle.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <limits>
#include <cmath>

namespace kv {

namespace backup_json {

// A value that is neither an array nor an object goes through toObject, which yields an empty
// object, so it is written as an empty object and its content is lost.
QByteArray pretty(const QJsonValue& value)
{
    // QJsonObject keeps its members sorted by key, at every level.
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
}

// Line feeds inside strings come out escaped, so the result is one physical line. nextLine depends
// on that when it splits the clipboard file at raw line feeds.
QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Milliseconds are cut off, not rounded: 05:06:07.890 becomes 05:06:07Z. A record with a
// fractional second therefore doesn't compare equal to itself after being written and read back.
QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'Z';
}

std::optional<QDateTime> parseDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // The pattern checks the shape first because Qt's ISO parser also takes other forms, such as a
    // date alone or fractional seconds.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|[+-]\\d{2}:\\d{2})$"));
    const QString text = value.toString();
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // Digits of the right shape can still name no real day, such as February 30, so validity is
    // checked separately. An offset is then folded into UTC: 12:30:00+02:00 becomes 10:30:00Z.
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

std::optional<std::int64_t> integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The limit lies just below 2^53, about 9.007e15, up to which a double holds each whole number
    // exactly, so the cast neither overflows nor changes the value. 12.0 gives 12, while 12.5
    // gives none.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

} // namespace backup_json

// Requires a single path component, because textFileBatch joins the name to its folder: a
// separator or ".." would lead to another place.
bool isSafeBackupFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // A colon is an ordinary character of a Linux file name, and notes take their file names
    // from their titles ("Meeting: 10:00"): refused, such a note would be left out of every
    // backup without a word.
    for (QChar c : name)
        if (c == u'/' || c == u'\\' || c == QChar(0))
            return false;
    return true;
}

// Presence of a key decides, not its number, so a category with a count of 0 is still included.
// Keys that match no known category are passed over here but stay in counts.
std::set<BackupCategory> BackupManifest::categories() const
{
    std::set<BackupCategory> result;
    for (const auto& [key, count] : counts)
        if (auto category = backupCategoryFromRaw(key))
            result.insert(*category);
    return result;
}

// None means the backup lacks the category; 0 means it has the category with nothing counted in
// it.
std::optional<std::int64_t> BackupManifest::count(BackupCategory category) const
{
    auto it = counts.find(backupCategoryRawValue(category));
    if (it == counts.end())
        return std::nullopt;
    return it->second;
}

QJsonObject BackupManifest::toJson() const
{
    QJsonObject countsObject;
    // The cast to qint64 picks one QJsonValue constructor. On 64-bit Linux std::int64_t is long,
    // which matches none of them exactly and would make the call ambiguous.
    for (const auto& [key, count] : counts)
        countsObject.insert(key, static_cast<qint64>(count));
    return QJsonObject{{QStringLiteral("format"), static_cast<qint64>(format)},
                       {QStringLiteral("appVersion"), appVersion},
                       {QStringLiteral("createdAt"), backup_json::dateText(createdAt)},
                       {QStringLiteral("counts"), countsObject}};
}

// All four fields are required, and one count that isn't a whole number rejects the entire
// manifest. The format number is read but not compared here, so that readManifest can report a
// different format apart from a damaged file.
std::optional<BackupManifest> BackupManifest::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto format = backup_json::integer(object.value(QStringLiteral("format")));
    const QJsonValue version = object.value(QStringLiteral("appVersion"));
    const auto created = backup_json::parseDate(object.value(QStringLiteral("createdAt")));
    const QJsonValue counts = object.value(QStringLiteral("counts"));
    if (!format || !version.isString() || !created || !counts.isObject())
        return std::nullopt;
    BackupManifest manifest;
    manifest.format = *format;
    manifest.appVersion = version.toString();
    manifest.createdAt = *created;
    const QJsonObject countsObject = counts.toObject();
    for (auto it = countsObject.begin(); it != countsObject.end(); ++it) {
        const auto count = backup_json::integer(it.value());
        if (!count)
            return std::nullopt;
        manifest.counts[it.key()] = *count;
    }
    return manifest;
}

namespace {

// These spellings are stored in the clipboard file and must stay equal to the ones
// decodeClipboardLine compares against.
QString kindRaw(BackupClipboardItem::Kind kind)
{
    switch (kind) {
    case BackupClipboardItem::Kind::text: return QStringLiteral("text");
    case BackupClipboardItem::Kind::image: return QStringLiteral("image");
    case BackupClipboardItem::Kind::file: return QStringLiteral("file");
    }
    return {};
}

// A missing key and null are both absent; another type fails the line.
bool readOptionalText(const QJsonObject& object, const QString& key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

// Absent optionals leave their key out instead of writing null, while a present but empty string
// is written. The reader keeps that difference.
QJsonObject BackupClipboardItem::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), kindRaw(kind)}, {QStringLiteral("createdAt"), backup_json::dateText(createdAt)}};
    if (text)
        object.insert(QStringLiteral("text"), *text);
    if (imageName)
        object.insert(QStringLiteral("imageName"), *imageName);
    if (sourceBundleID)
        object.insert(QStringLiteral("sourceBundleID"), *sourceBundleID);
    if (pinnedAt)
        object.insert(QStringLiteral("pinnedAt"), backup_json::dateText(*pinnedAt));
    return object;
}

QString BackupFormatError::message() const
{
    if (kind == Case::unsupportedFormat) {
        QString text = QCoreApplication::translate("Backup",
                                                   "This backup was made by a different version of Kestrova (format %lld, expected %lld). "
                                                   "Export again from the computer that has your setup.");
        // The text uses %lld, which QString::arg doesn't know, so each placeholder is replaced by
        // position. Once the first is gone, the same search finds the second: found 3 gives
        // "format 3, expected 2".
        text.replace(text.indexOf(QStringLiteral("%lld")), 4, QString::number(found));
        text.replace(text.indexOf(QStringLiteral("%lld")), 4, QString::number(kBackupFormat));
        return text;
    }
    return QCoreApplication::translate("Backup", "This file isn't a Kestrova backup, or it's damaged.");
}

// The result becomes the file name in learningPath, so ranking is stored as learning/ranking.json;
// changing a spelling changes where the data is looked for.
QString BackupBundle::learningRawValue(LearningPart part)
{
    switch (part) {
    case LearningPart::ranking: return QStringLiteral("ranking");
    case LearningPart::emoji: return QStringLiteral("emoji");
    case LearningPart::calculator: return QStringLiteral("calculator");
    }
    return {};
}

// mkpath also succeeds for a folder that already exists, so repeating the call is harmless. After
// a failure, folders made earlier stay in place.
std::expected<void, BackupFileError> BackupBundle::createDirectories(const std::set<BackupCategory>& categories) const
{
    auto make = [](const QString& path) -> std::expected<void, BackupFileError> {
        if (QDir().mkpath(path))
            return {};
        return std::unexpected(BackupFileError{QCoreApplication::translate("Backup", "Couldn't create the folder “%1”.").arg(path)});
    };
    if (auto made = make(m_root); !made)
        return made;
    for (BackupCategory category : orderedBackupCategories(categories)) {
        std::expected<void, BackupFileError> made;
        switch (category) {
        // Creating the images folder also creates its parent, the clipboard folder that holds
        // items.jsonl.
        case BackupCategory::clipboard: made = make(clipboardImagesPath()); break;
        case BackupCategory::snippets:
        case BackupCategory::notes:
        case BackupCategory::learning: made = make(entryPath(category)); break;
        // The remaining categories are single files directly in the root, which already exists by
        // now.
        default: break;
        }
        if (!made)
            return made;
    }
    return {};
}

QStringList BackupBundle::textFileNames(const QString& folder, const QString& extension)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    // QString compares by UTF-16 code unit, so the order doesn't depend on the locale: "B.md"
    // comes before "a.md".
    std::sort(names.begin(), names.end());
    QStringList kept;
    for (const QString& name : names) {
        if (!isSafeBackupFileName(name))
            continue;
        const qsizetype dot = name.lastIndexOf(u'.');
        // Only the part after the last dot counts, and case matters. With extension "md", "a.b.md"
        // is kept and "a.MD" is not. The extension is passed without its dot.
        if (dot < 0 || name.mid(dot + 1) != extension)
            continue;
        kept << name;
    }
    return kept;
}

// To read everything, call again with the returned index until it reaches names.size(). Files that
// can't be opened or decoded are skipped, yet the index moves past them, so they aren't retried.
std::pair<std::vector<std::pair<QString, QString>>, qsizetype>
BackupBundle::textFileBatch(const QString& folder, const QStringList& names, qsizetype from, qint64 maxBytes)
{
    std::vector<std::pair<QString, QString>> result;
    const QDir dir(folder);
    qint64 taken = 0;
    qsizetype next = from;
    for (; next < names.size(); ++next) {
        QFile file(dir.filePath(names[next]));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // The limit applies only once something has been collected, so an oversized file still
        // gets through and the caller makes progress. With a limit of 100 and sizes 60, 50 and 30,
        // the first batch stops after the 60 and the next starts at the 50.
        if (!result.empty() && taken + file.size() > maxBytes)
            break;
        taken += file.size();
        const QByteArray bytes = file.readAll();
        // Stateless makes a sequence cut off at the end of the file count as an error instead of
        // being held for a later call. Decoding happens on assignment to QString, so hasError has
        // to be asked after it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            continue;
        result.emplace_back(names[next], std::move(text));
    }
    return {std::move(result), next};
}

std::vector<std::pair<QString, QString>> BackupBundle::textFiles(const QString& folder, const QString& extension)
{
    return textFileBatch(folder, textFileNames(folder, extension), 0, std::numeric_limits<qint64>::max()).first;
}

// Position moves before the line is returned, so a caller can drop a line that doesn't decode and
// go on. For "a\n\nb" the calls give "a", then "b" with the blank line skipped, then none; the
// last line needs no line feed.
std::optional<QByteArray> BackupBundle::nextLine(const QByteArray& data, qsizetype& position)
{
    while (position < data.size()) {
        const qsizetype start = position;
        qsizetype end = data.indexOf('\n', start);
        if (end < 0) {
            end = data.size();
            position = end;
        } else {
            position = end + 1;
        }
        if (end > start)
            return data.mid(start, end - start);
    }
    return std::nullopt;
}

// The kind and the creation date are required, and an unknown kind rejects the line. Other unknown
// keys are ignored.
std::optional<BackupClipboardItem> BackupBundle::decodeClipboardLine(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue kind = object.value(QStringLiteral("kind"));
    const auto created = backup_json::parseDate(object.value(QStringLiteral("createdAt")));
    if (!kind.isString() || !created)
        return std::nullopt;
    BackupClipboardItem item;
    if (kind.toString() == QLatin1String("text"))
        item.kind = BackupClipboardItem::Kind::text;
    else if (kind.toString() == QLatin1String("image"))
        item.kind = BackupClipboardItem::Kind::image;
    else if (kind.toString() == QLatin1String("file"))
        item.kind = BackupClipboardItem::Kind::file;
    else
        return std::nullopt;
    item.createdAt = *created;
    if (!readOptionalText(object, QStringLiteral("text"), item.text)
        || !readOptionalText(object, QStringLiteral("imageName"), item.imageName)
        || !readOptionalText(object, QStringLiteral("sourceBundleID"), item.sourceBundleID))
        return std::nullopt;
    const QJsonValue pinned = object.value(QStringLiteral("pinnedAt"));
    // Missing and null both mean not pinned, but a malformed date rejects the line instead of
    // quietly unpinning the entry.
    if (!pinned.isUndefined() && !pinned.isNull()) {
        const auto date = backup_json::parseDate(pinned);
        if (!date)
            return std::nullopt;
        item.pinnedAt = *date;
    }
    return item;
}

std::expected<BackupManifest, BackupFormatError> BackupBundle::readManifest() const
{
    QFile file(manifestPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(BackupFormatError{});
    QJsonParseError error;
    // At most 16 MiB is read. A longer object is cut short, fails to parse and is reported as
    // unreadable.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(16 * 1024 * 1024), &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(BackupFormatError{});
    auto manifest = BackupManifest::fromJson(document.object());
    if (!document.isObject() || !manifest)
        return std::unexpected(BackupFormatError{});
    // Checked last, so a different format is reported only when the manifest otherwise decodes.
    // The number found goes along for the message.
    if (manifest->format != kBackupFormat)
        return std::unexpected(BackupFormatError{BackupFormatError::Case::unsupportedFormat, manifest->format});
    return *manifest;
}

std::expected<void, BackupFileError> writeBackupFileAtomically(const QString& path, const QByteArray& data)
{
    WholeSaveFile file(path);
    // The order matters: permissions are narrowed to the owner before any content is written, and
    // commit is reached only after the full length was accepted. A short write counts as failure.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(data) == data.size() && file.commit())
        return {};
    // The two-argument arg fills both places in one pass, so a "%2" inside the path isn't mistaken
    // for a placeholder.
    return std::unexpected(BackupFileError{QCoreApplication::translate("Backup", "Couldn't write “%1”: %2").arg(path, file.errorString())});
}

} // namespace kv
