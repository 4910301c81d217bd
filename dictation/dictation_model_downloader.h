#pragma once
// Installs one speech model from the model hub: lists the repository at its pinned revision,
// downloads the files that make up the model one after another into a hidden staging folder
// in the model root, checks each file's size and, for large-file objects, its SHA-256, and only
// then moves the staging folder into place as the model's folder. ".download-lock" in the model
// root keeps two downloads (from any process) apart. A source that holds a published checkpoint
// is fetched the same way and then converted into the model folder by the checkpoint converter.
// Blocking: run it off the main thread.

#include "dictation/dictation_hub.h"
#include "settings/values/dictation_types.h"
#include "platform/cancellation.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace kv::DictationModelDownloader {

struct File {
    QString path;
    QString type;
    std::int64_t size = 0;
    std::optional<QString> lfsOid;
    // The git object id the hub lists for a file outside large-file storage: SHA-1 of
    // "blob <size>\0" and the content.
    std::optional<QString> gitOid = {};
    bool operator==(const File&) const = default;
};

struct Error {
    enum class Kind {
        sourceNotSet,        // no hub address, repository or revision for the model
        sourceInvalid,       // a hub setting that cannot be used safely
        busy,                // another download holds the lock
        fileSystem,          // the model root, the sweep, the staging folder or the final move
        lockFailed,          // the lock file could not be opened or locked (posixError)
        badServerResponse,   // not HTTP 200, size or digest mismatch
        cannotParseResponse, // a listing that misses an entry, unsafe paths, sizes that overflow
        undecodable,         // a listing that is not the expected JSON
        network,             // the connection failed
        cancelled,
        fileExists,          // the model's folder appeared while downloading
        conversion,          // a downloaded checkpoint could not be made into a model folder
    };
    Kind kind = Kind::network;
    QString detail; // the system's sentence where there is one; never file contents
    int posixError = 0;

    QString description() const;
    bool operator==(const Error&) const = default;
};

// (bytes received, total bytes), from the download's thread.
using Progress = std::function<void(std::int64_t received, std::int64_t total)>;

inline constexpr char kLockFileName[] = ".download-lock";

// `destination` is the model root plus the model's folder name.
std::expected<void, Error> download(DictationModel model, const QString& destination, const DictationHub& hub,
                                    const CancellationToken& cancel, const Progress& progress);

// Installs a model folder the user made (with the checkpoint converter) as `model`: `folder`
// must hold every entry an installation holds; it is copied into a staging folder of the model
// root under the download lock, then moved into place. The source is left as it was.
std::expected<void, Error> importFolder(DictationModel model, const QString& folder, const QString& root);

// Steps of a download, for tests.
QUrl listingUrl(const QUrl& base, const QString& repository, const QString& revision);
QUrl fileUrl(const QUrl& base, const QString& repository, const QString& revision, const QString& path);
// The kept files of a listing, in listing order: files whose first path component is one of
// `required` (where "*" stands for any run of characters within a name), every required entry
// covered, every path safe.
std::expected<std::vector<File>, Error> parseListing(const QByteArray& json, const QStringList& required);
std::expected<void, Error> verifyDigest(const QString& path, const QString& expected, const CancellationToken& cancel);
std::expected<void, Error> verifyGitObject(const QString& path, const QString& expected, const CancellationToken& cancel);
// The commit a branch names, from the hub's answer to api/models/<repository>/revision/<branch>.
std::expected<QString, Error> parseRevision(const QByteArray& json);
QUrl revisionUrl(const QUrl& base, const QString& repository, const QString& branch);
// Whether `address` may be fetched: https anywhere, plain http only to this machine.
bool isAllowedAddress(const QUrl& address);

} // namespace kv::DictationModelDownloader
