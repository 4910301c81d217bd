#pragma once
// The extension store's answers and the source repositories' locations as plain values: the
// error of the whole install path with its sentences, store entries and the listings made from
// them (with their JSON form on the settings link), the request addresses, the compact download
// count, and the repository location's parsing, addresses and tree listings. Pure functions.

#include "settings/link/extension_github_install.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace kv::extensions {

// A sentence of the install side, localisable; its English text is the key.
QString installText(const char* text);

// Every failure of searching, looking up, downloading, building and installing an extension.
struct ExtensionStoreError {
    enum class Kind {
        rejected,          // the payload is the sentence itself
        downloadFailed,
        buildFailed,
        malformedResponse,
        noPackageManager,
        noNode,
        notAnExtension,
        // An underlying failure passed on unchanged (network, file system, decoding, the
        // catalogue's refusal): the payload is its sentence.
        failed,
        cancelled,
    };
    Kind kind = Kind::failed;
    QString payload;

    static ExtensionStoreError rejected(QString text) { return {Kind::rejected, std::move(text)}; }
    static ExtensionStoreError downloadFailed(QString text) { return {Kind::downloadFailed, std::move(text)}; }
    static ExtensionStoreError buildFailed(QString text) { return {Kind::buildFailed, std::move(text)}; }
    static ExtensionStoreError failed(QString text) { return {Kind::failed, std::move(text)}; }
    static ExtensionStoreError of(Kind kind) { return {kind, {}}; }
    // What a JSON answer that does not decode reads as.
    static ExtensionStoreError decodingFailed();

    QString message() const;
    friend bool operator==(const ExtensionStoreError&, const ExtensionStoreError&) = default;
};

template <typename T>
using StoreResult = std::expected<T, ExtensionStoreError>;

// `next` of the value, or the failure passed on (the library here has no and_then yet).
template <typename T, typename F>
auto then(const StoreResult<T>& result, F&& next) -> decltype(next(*result))
{
    if (!result)
        return std::unexpected(result.error());
    return next(*result);
}

// One installable store extension.
struct ExtensionListing {
    QString id;
    QString name;
    QString title;
    QString summary;
    QString author;
    std::optional<QUrl> lightIconURL;
    std::optional<QUrl> darkIconURL;
    std::int64_t commandCount = 0;
    std::optional<std::int64_t> downloadCount;
    QUrl downloadURL;
    std::optional<QString> commitSHA;

    // Absent optionals are left out, never written as null.
    QJsonObject toJson() const;
    static std::optional<ExtensionListing> fromJson(const QJsonValue& value);
    // The listing of one decoded store entry; none when it is not active or has no usable
    // download address. The entry must already have passed decodeStoreEntry.
    static std::optional<ExtensionListing> fromEntry(const QJsonObject& entry);
    // A download number as shown: 999, 1k, 999k, 1.0M, 13M.
    static QString compactCount(std::int64_t n);
    friend bool operator==(const ExtensionListing&, const ExtensionListing&) = default;
};

namespace store_response {
// The store's search and lookup addresses under `base` (scheme and host, no trailing slash).
std::optional<QUrl> searchURL(const QUrl& base, const QString& query, int page);
std::optional<QUrl> lookupURL(const QUrl& base, const QString& author, const QString& name);
// Checks one store entry's keys and types; the failure is a decoding error.
StoreResult<QJsonObject> decodeStoreEntry(const QJsonValue& value);
// The listings of a search answer, in the store's order; entries without a listing are skipped.
StoreResult<std::vector<ExtensionListing>> listings(const QByteArray& bytes);
// A lookup answer's listing (none when the entry gives none).
StoreResult<std::optional<ExtensionListing>> lookupListing(const QByteArray& bytes);
} // namespace store_response

// ---- Source repositories

struct GitHubTreeEntry {
    QString path;
    QString type;
    QString sha;
    std::optional<QString> mode;
};

struct GitHubTree {
    std::vector<GitHubTreeEntry> entries;
    bool truncated = false;
};

// The hosting service's addresses: the API base (no trailing slash), the raw-content base
// (ending with "/") and the web host the parser strips from links.
struct GitHubEndpoints {
    QString apiBase = QStringLiteral("https://api.github.com");
    QString rawBase = QStringLiteral("https://raw.githubusercontent.com/");
    QString webHost = QStringLiteral("github.com");
};

namespace github {
// What the user typed or pasted: owner/repo, a web or SSH link, or a folder link.
std::optional<ExtensionGitHubSource> parse(const QString& text, const QString& webHost = QStringLiteral("github.com"));
QString summary(const ExtensionGitHubSource& source);
std::optional<QUrl> treeURL(const ExtensionGitHubSource& source, const GitHubEndpoints& endpoints, const QString& reference,
                            bool recursive);
std::optional<QUrl> rawURL(const ExtensionGitHubSource& source, const GitHubEndpoints& endpoints, const QString& filePath);
StoreResult<GitHubTree> decodeTree(const QByteArray& bytes);
std::optional<QString> childTree(const std::vector<GitHubTreeEntry>& entries, const QString& name);
} // namespace github

} // namespace kv::extensions
