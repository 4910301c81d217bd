#pragma once
// The one place where the extension features talk HTTP: the store's search and lookup, store
// archives, and source repositories' tree listings and raw files. Every call blocks the thread
// it runs on, so it belongs on a worker thread, never on the main thread. Each thread keeps its
// own network session (nothing stored on disk, no cache), and every request carries
// "User-Agent: Kestrova" and one time-out.

#include "extensions/install/extension_store.h"
#include "platform/cancellation.h"
#include "platform/clock.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <functional>

namespace kv {
class UserDefaults;
}

namespace kv::extensions {

// Where the store and the hosting service are reached; each address is a user-defaults setting
// whose default is the public one.
struct ExtensionStoreEndpoints {
    static constexpr const char* storeBaseKey = "extensionStoreBaseURL";
    static constexpr const char* apiBaseKey = "extensionRepositoryAPIBaseURL";
    static constexpr const char* rawBaseKey = "extensionRepositoryRawBaseURL";

    QUrl storeBase = QUrl(QStringLiteral("https://www.raycast.com"));
    GitHubEndpoints github;

    static ExtensionStoreEndpoints fromDefaults(const UserDefaults& defaults);
};

// The most each kind of download may be: a store's or a repository's answer (listings, trees),
// one file of a repository folder, and a store archive.
struct ExtensionDownloadLimits {
    qint64 answerBytes = qint64(16) << 20;
    qint64 repositoryFileBytes = qint64(64) << 20;
    qint64 archiveBytes = qint64(256) << 20;
};

class ExtensionStoreClient {
public:
    static constexpr Duration kTimeout = std::chrono::seconds(60);
    using Limits = ExtensionDownloadLimits;

    explicit ExtensionStoreClient(ExtensionStoreEndpoints endpoints, CancellationToken cancel = {}, Duration timeout = kTimeout,
                                  Limits limits = Limits())
        : m_endpoints(std::move(endpoints)), m_cancel(std::move(cancel)), m_timeout(timeout), m_limits(limits)
    {
    }

    const ExtensionStoreEndpoints& endpoints() const { return m_endpoints; }
    const CancellationToken& cancellation() const { return m_cancel; }

    const Limits& limits() const { return m_limits; }

    // The body of a 2xx answer, at most an answer's limit; an error status becomes the store's
    // or the service's message.
    StoreResult<QByteArray> fetch(const QUrl& url) const;
    // The body of a 2xx answer written to `path` as it arrives, whole or not at all; a body past
    // `limit` is refused and nothing is written.
    StoreResult<void> fetchToFile(const QUrl& url, const QString& path, qint64 limit) const;
    // The listing of one extension, or none when the store's entry gives none.
    StoreResult<std::optional<ExtensionListing>> lookup(const QString& author, const QString& name) const;
    StoreResult<std::vector<ExtensionListing>> search(const QString& query) const;
    // The tree identifier of the source's folder, walked one folder at a time.
    StoreResult<QString> folderTree(const ExtensionGitHubSource& source) const;
    // Writes the source folder's files under `destination`, one after the other; nothing is
    // ever written outside it.
    StoreResult<void> downloadFolder(const ExtensionGitHubSource& source, const QString& destination) const;

    // Path pieces never downloaded from a repository folder.
    static bool isSkippedPiece(const QString& piece);

private:
    // The request and its answer's status: each piece of a 2xx body goes to `sink`; an error
    // status's body (bounded) is read for its message.
    StoreResult<void> exchange(const QUrl& url, qint64 limit, const std::function<bool(QByteArrayView)>& sink,
                               const std::function<QString()>& sinkFailure) const;

    ExtensionStoreEndpoints m_endpoints;
    CancellationToken m_cancel;
    Duration m_timeout;
    Limits m_limits;
};

} // namespace kv::extensions
