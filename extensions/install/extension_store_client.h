#pragma once
// The one place where the extension features talk HTTP: the store's search and lookup, store
// archives, and source repositories' tree listings and raw files. Every call blocks the thread
// it runs on, so it belongs on a worker thread, never on the main thread. Each thread keeps its
// own network session (nothing stored on disk, no cache), and every request carries
// "User-Agent: Kestrova" and one time-out.

#include "extensions/install/extension_store.h"
#include "platform/cancellation.h"
#include "platform/clock.h"

#include <QString>
#include <QUrl>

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

class ExtensionStoreClient {
public:
    static constexpr Duration kTimeout = std::chrono::seconds(60);

    explicit ExtensionStoreClient(ExtensionStoreEndpoints endpoints, CancellationToken cancel = {}, Duration timeout = kTimeout)
        : m_endpoints(std::move(endpoints)), m_cancel(std::move(cancel)), m_timeout(timeout)
    {
    }

    const ExtensionStoreEndpoints& endpoints() const { return m_endpoints; }
    const CancellationToken& cancellation() const { return m_cancel; }

    // The body of a 2xx answer; an error status becomes the store's or the service's message.
    StoreResult<QByteArray> fetch(const QUrl& url) const;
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
    ExtensionStoreEndpoints m_endpoints;
    CancellationToken m_cancel;
    Duration m_timeout;
};

} // namespace kv::extensions
