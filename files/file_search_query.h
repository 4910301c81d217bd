#pragma once
// The value types and pure functions every file-search component shares: a typed query made
// into terms and masks, name matching and scoring, the type filters, and the result record.
// Nothing here keeps state or touches the disk; every function may run on any thread.

#include "files/core/name_match.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::files {

struct FileSearchResult {
    // The absolute path, no trailing "/"; for a name that is not UTF-8, whose text other names
    // share, the path's file URL, which keeps the bytes.
    QString id;
    QUrl url;
    QString name;
    QString parentPath; // "~", "~/…" or absolute
    QString parentName; // empty when the parent is "/"
    bool isDirectory = false;

    bool operator==(const FileSearchResult&) const = default;

    static FileSearchResult derive(const QString& path, bool isDirectory, const QString& homePath);
    // The same for a path as the file system names it. Linux names are bytes: `url` keeps them
    // all, while the texts replace a sequence that is not UTF-8 with U+FFFD.
    // `text`: the path decoded, when the caller has it already.
    static FileSearchResult fromPathBytes(std::string_view path, bool isDirectory, const QString& homePath,
                                          const QString* text = nullptr);
    static std::optional<FileSearchResult> fromIdentifier(const QString& text, const QString& homePath);

    // The path as the file system names it, byte for byte, without a folder's trailing "/".
    QByteArray pathBytes() const;
    // Whether `id` names this file: not for a name that is not UTF-8, whose text encodes back
    // to other bytes (another file's name, or none). Whatever reads or names the file then goes
    // by `url` or pathBytes().
    bool pathIsText() const;
};

// The path of a file URL as the file system names it, byte for byte (QUrl::toLocalFile gives
// a text, which cannot hold a name that is not UTF-8).
QByteArray localPathBytes(const QUrl& url);
// The file URL of a path given as the file system names it.
QUrl localFileUrl(const QByteArray& path);

QString homeRelativePath(const QString& path, const QString& homePath);
QStringList scopeDisplayPaths(const QStringList& scopes, const QString& homePath);
bool isFirstResultSelected(const std::vector<FileSearchResult>& results, const std::optional<QString>& selectedId);

namespace FileSearchQuery {

struct Parsed : MatchTerms {
    std::optional<QString> path;
};

std::optional<Parsed> parse(const QString& text);
std::optional<QString> pathQuery(const QString& trimmed);
QStringList splitTerms(const QString& trimmed);
bool isSearchable(const QString& text);
std::string fold(const QString& text);
// `folded`: the name's folded bytes when the caller has them already (names with a non-ASCII
// byte are otherwise folded here).
TermHits termHits(const Parsed& query, std::string_view name, std::uint64_t nameMask, const std::string_view* folded = nullptr);
std::vector<FileSearchResult> launcherMatches(const QString& query, const std::vector<FileSearchResult>& favourites,
                                              const std::vector<FileSearchResult>& live);

} // namespace FileSearchQuery

enum class FileSearchFilter { all, folders, documents, images, audio, video, archives };

// What the type registry says of a name: a small set of the categories the filters ask about.
struct ContentType {
    enum Category : std::uint8_t {
        Folder = 1,
        Document = 2,
        Image = 4,
        Audio = 8,
        Movie = 16,
        Archive = 32,
        Package = 64,
    };
    std::uint8_t categories = 0;
    bool operator==(const ContentType&) const = default;
};

const std::vector<FileSearchFilter>& allFileSearchFilters();
QString title(FileSearchFilter filter);
QString emptyText(FileSearchFilter filter);
// `extension` is already lower-cased; empty means none.
std::optional<ContentType> contentType(const QString& extension, bool isDirectory);
bool admits(FileSearchFilter filter, const std::optional<ContentType>& type, bool isDirectory);

} // namespace kv::files
