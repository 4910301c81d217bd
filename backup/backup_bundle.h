#pragma once
// One backup as a folder (the bundle): where each category's entry lives, the manifest that
// names the format and the categories, the record of one clipboard entry, the JSON encodings
// and the rule for file names. Every operation is synchronous and works only on the files and
// values it is given, so it runs on any thread.

#include "backup/backup_category.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv {

inline constexpr int kBackupFormat = 2;

struct BackupManifest {
    std::int64_t format = kBackupFormat;
    QString appVersion;
    QDateTime createdAt;
    std::map<QString, std::int64_t> counts;

    std::set<BackupCategory> categories() const;
    std::optional<std::int64_t> count(BackupCategory category) const;
    QJsonObject toJson() const;
    static std::optional<BackupManifest> fromJson(const QJsonValue& value);
    friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

struct BackupClipboardItem {
    enum class Kind { text, image, file };
    Kind kind = Kind::text;
    std::optional<QString> text;
    std::optional<QString> imageName;
    QDateTime createdAt;
    std::optional<QString> sourceBundleID;
    std::optional<QDateTime> pinnedAt;

    QJsonObject toJson() const;
    friend bool operator==(const BackupClipboardItem&, const BackupClipboardItem&) = default;
};

struct BackupFormatError {
    enum class Case { unsupportedFormat, unreadable };
    Case kind = Case::unreadable;
    std::int64_t found = 0;
    QString message() const;
    friend bool operator==(const BackupFormatError&, const BackupFormatError&) = default;
};

// A failure of the file system, with the sentence the user reads.
struct BackupFileError {
    QString message;
};

namespace backup_json {
// The manifest and learning files: sorted keys, indented; dates as whole-second UTC texts.
QByteArray pretty(const QJsonValue& value);
// One clipboard line: sorted keys on one line, without the line feed.
QByteArray compact(const QJsonObject& object);
QString dateText(const QDateTime& date);
// Only the internet date-time form with whole seconds ("2025-03-04T05:06:07Z" or an offset).
std::optional<QDateTime> parseDate(const QJsonValue& value);
std::optional<std::int64_t> integer(const QJsonValue& value);
} // namespace backup_json

// Not empty, not "." or "..", and none of "/", ":", "\" and NUL.
bool isSafeBackupFileName(const QString& name);

class BackupBundle {
public:
    enum class LearningPart { ranking, emoji, calculator };
    static constexpr std::array<LearningPart, 3> learningParts{LearningPart::ranking, LearningPart::emoji, LearningPart::calculator};
    static QString learningRawValue(LearningPart part);

    explicit BackupBundle(QString root) : m_root(std::move(root)) {}
    const QString& root() const { return m_root; }
    QString manifestPath() const { return m_root + QStringLiteral("/manifest.json"); }
    QString entryPath(BackupCategory category) const { return m_root + u'/' + backupCategoryDescriptor(category).subpath; }
    QString clipboardItemsPath() const { return m_root + QStringLiteral("/clipboard/items.jsonl"); }
    QString clipboardImagesPath() const { return m_root + QStringLiteral("/clipboard/images"); }
    QString learningPath(LearningPart part) const { return m_root + QStringLiteral("/learning/") + learningRawValue(part) + QStringLiteral(".json"); }

    // The root, then the folders of the folder categories in the set; the first failure ends it.
    std::expected<void, BackupFileError> createDirectories(const std::set<BackupCategory>& categories) const;
    // (name, text) of the readable UTF-8 files with safe names and exactly this extension,
    // directly inside the folder, sorted by name; empty when the folder cannot be listed.
    static std::vector<std::pair<QString, QString>> textFiles(const QString& folder, const QString& extension);
    // The safe names textFiles reads, sorted; and from `names`, starting at `from`, the readable
    // UTF-8 ones up to about `maxBytes` of file (at least one file), with where the next batch starts.
    static QStringList textFileNames(const QString& folder, const QString& extension);
    static std::pair<std::vector<std::pair<QString, QString>>, qsizetype>
    textFileBatch(const QString& folder, const QStringList& names, qsizetype from, qint64 maxBytes);
    // The next non-empty line at or after `position` (advanced past it); none at the end.
    static std::optional<QByteArray> nextLine(const QByteArray& data, qsizetype& position);
    static std::optional<BackupClipboardItem> decodeClipboardLine(const QByteArray& line);

    // The manifest test: missing, unreadable or undecodable gives `unreadable`; another format
    // number gives `unsupportedFormat`.
    std::expected<BackupManifest, BackupFormatError> readManifest() const;

private:
    QString m_root;
};

// Writes a file whole through a temporary that replaces the target.
std::expected<void, BackupFileError> writeBackupFileAtomically(const QString& path, const QByteArray& data);

} // namespace kv
