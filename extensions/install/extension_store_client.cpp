#include "extensions/install/extension_store_client.h"

#include "core/bounded_download.h"
#include "platform/user_defaults.h"
#include "platform/network/http_client.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace kv::extensions {

namespace {

// One session per worker thread: requests of one thread share connections; nothing is cached.
// The session goes when its thread finishes, never in the thread's exit handlers: a worker of
// the shared pool ends while the application object is being destroyed (or after it), and
// Qt's network objects destroyed then crashed the program as it quit. The main thread's lives
// as long as the process.
HttpClient& threadSession()
{
    thread_local HttpClient* session = [] {
        auto* manager = new HttpClient;
        QThread* thread = QThread::currentThread();
        if (QCoreApplication* app = QCoreApplication::instance(); app && thread != app->thread())
            // Once: a pool starts its expired thread objects again, and each run makes its own.
            QObject::connect(thread, &QThread::finished, thread, [manager] { delete manager; },
                             Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
        return manager;
    }();
    return *session;
}

QUrl urlSetting(const UserDefaults& defaults, const char* key, const QUrl& fallback)
{
    const auto text = defaults.stringValue(QLatin1StringView(key));
    if (!text)
        return fallback;
    QUrl url(*text, QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() ? url : fallback;
}

} // namespace

ExtensionStoreEndpoints ExtensionStoreEndpoints::fromDefaults(const UserDefaults& defaults)
{
    ExtensionStoreEndpoints endpoints;
    QString store = urlSetting(defaults, storeBaseKey, endpoints.storeBase).toString(QUrl::FullyEncoded);
    while (store.endsWith(u'/'))
        store.chop(1);
    endpoints.storeBase = QUrl(store);
    QString api = urlSetting(defaults, apiBaseKey, QUrl(endpoints.github.apiBase)).toString(QUrl::FullyEncoded);
    while (api.endsWith(u'/'))
        api.chop(1);
    endpoints.github.apiBase = api;
    QString raw = urlSetting(defaults, rawBaseKey, QUrl(endpoints.github.rawBase)).toString(QUrl::FullyEncoded);
    if (!raw.endsWith(u'/'))
        raw += u'/';
    endpoints.github.rawBase = raw;
    return endpoints;
}

StoreResult<QByteArray> ExtensionStoreClient::fetch(const QUrl& url) const
{
    QByteArray body;
    auto fetched = exchange(url, m_limits.answerBytes, [&body](QByteArrayView piece) {
        body.append(piece);
        return true;
    }, {});
    if (!fetched)
        return std::unexpected(fetched.error());
    return body;
}

StoreResult<void> ExtensionStoreClient::fetchToFile(const QUrl& url, const QString& path, qint64 limit) const
{
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(ExtensionStoreError::failed(installText("Couldn't write ") + path + QStringLiteral(": ") + file.errorString()));
    auto fetched = exchange(url, limit, [&file](QByteArrayView piece) {
        return file.write(piece.data(), piece.size()) == piece.size();
    }, [&] { return installText("Couldn't write ") + path + QStringLiteral(": ") + file.errorString(); });
    if (!fetched) {
        file.cancelWriting();
        return std::unexpected(fetched.error());
    }
    if (!file.commit())
        return std::unexpected(ExtensionStoreError::failed(installText("Couldn't write ") + path + QStringLiteral(": ") + file.errorString()));
    return {};
}

StoreResult<void> ExtensionStoreClient::exchange(const QUrl& url, qint64 limit, const std::function<bool(QByteArrayView)>& sink,
                                                 const std::function<QString()>& sinkFailure) const
{
    if (m_cancel.isCancelled())
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled));
    // Addresses come from store answers and listings: only the web is fetched, never a local
    // file or another scheme the network layer would also read.
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::unexpected(ExtensionStoreError::downloadFailed(installText("only web addresses can be downloaded: ") + url.toDisplayString()));
    const QUrl api(m_endpoints.github.apiBase);
    const bool isAPI = url.host() == api.host() && url.port() == api.port();
    const QUrl raw(m_endpoints.github.rawBase);
    const bool fromGitHub = isAPI || (url.host() == raw.host() && url.port() == raw.port());
    HttpRequest request(url);
    request.setRawHeader("User-Agent", "Kestrova");
    if (isAPI)
        request.setRawHeader("Accept", "application/vnd.github+json");
    request.setAlwaysNetwork();

    HttpReply* reply = threadSession().get(request);
    // The body of an error status is read only for its message, and only its start.
    constexpr qsizetype kErrorBodyBytes = 64 << 10;
    QByteArray errorBody;
    const auto succeeded = [reply] {
        const QVariant status = reply->statusCode();
        const int code = status.isValid() ? status.toInt() : 200;
        return code >= 200 && code <= 299;
    };
    BoundedDownload body(*reply, limit, [&](QByteArrayView piece) {
        if (succeeded())
            return sink(piece);
        if (errorBody.size() < kErrorBodyBytes)
            errorBody.append(piece.first(std::min(piece.size(), kErrorBodyBytes - errorBody.size())));
        return true;
    });
    QEventLoop loop;
    bool timedOut = false;
    bool cancelled = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    // The token is polled: a callback registered on it would outlive this frame.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (m_cancel.isCancelled()) {
            cancelled = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &HttpReply::finished, &loop, &QEventLoop::quit);
    deadline.start(std::chrono::duration_cast<std::chrono::milliseconds>(m_timeout));
    watch.start(50);
    if (!reply->isFinished())
        loop.exec();
    if (!cancelled && !timedOut)
        body.finish();
    const QVariant statusAttribute = reply->statusCode();
    const QString transportError = reply->errorString();
    // Not the connection's fault: the text names the missing network module and why.
    const bool missingModule = reply->isModuleMissing();
    // A status line says nothing of the body after it: a connection dropped midway still answered
    // 200, and the part that arrived would be written as the whole file. The error codes below
    // the content range and those of the protocol range are the transport's own; the content and
    // server ranges only repeat an HTTP status, which is read below.
    const HttpReply::NetworkError code = reply->error();
    const bool transportLevel = code < HttpReply::ContentAccessDenied
                                || (code >= HttpReply::ProtocolUnknownError && code <= HttpReply::ProtocolFailure);
    const bool transportFailed = code != HttpReply::NoError && (!statusAttribute.isValid() || transportLevel);
    reply->deleteLater();
    if (cancelled)
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled));
    if (timedOut)
        return std::unexpected(ExtensionStoreError::failed(installText("The request timed out.")));
    if (body.stop() == BoundedDownload::Stop::tooLarge)
        return std::unexpected(ExtensionStoreError::downloadFailed(
            installText("the download is larger than %1, more than any extension needs.")
                .arg(QLocale().formattedDataSize(limit, 0, QLocale::DataSizeTraditionalFormat))));
    if (body.stop() == BoundedDownload::Stop::sinkRefused)
        return std::unexpected(ExtensionStoreError::failed(sinkFailure ? sinkFailure() : transportError));
    if (transportFailed) {
        // A store or repository that cannot be reached says so and what to do; the toolkit's
        // own words ("Host … not found") go in brackets for whoever needs them.
        static constexpr HttpReply::NetworkError kUnreachable[] = {
            HttpReply::ConnectionRefusedError,      HttpReply::HostNotFoundError,
            HttpReply::TimeoutError,                HttpReply::TemporaryNetworkFailureError,
            HttpReply::NetworkSessionFailedError,   HttpReply::UnknownNetworkError,
            HttpReply::ProxyConnectionRefusedError, HttpReply::ProxyNotFoundError,
            HttpReply::ProxyTimeoutError};
        if (missingModule)
            return std::unexpected(ExtensionStoreError::failed(transportError));
        // A repository install names GitHub, the one it could not reach, not the store.
        if (std::find(std::begin(kUnreachable), std::end(kUnreachable), code) != std::end(kUnreachable))
            return std::unexpected(ExtensionStoreError::failed(
                (fromGitHub ? installText("GitHub couldn't be reached (%1). Check the internet connection, then try again.")
                            : installText("The extension store couldn't be reached (%1). Check the internet connection, then try again."))
                    .arg(transportError)));
        return std::unexpected(ExtensionStoreError::failed(transportError));
    }
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 200;
    if (status >= 200 && status <= 299)
        return {};
    if (isAPI && status == 404)
        return std::unexpected(
            ExtensionStoreError::rejected(installText("That repository or branch wasn't found. A private repository can't be read.")));
    const QJsonDocument document = QJsonDocument::fromJson(errorBody);
    if (document.isObject() && document.object().value("message").isString())
        return std::unexpected(ExtensionStoreError::rejected(document.object().value("message").toString()));
    return std::unexpected(ExtensionStoreError::downloadFailed(QStringLiteral("HTTP ") + QString::number(status)));
}

StoreResult<std::optional<ExtensionListing>> ExtensionStoreClient::lookup(const QString& author, const QString& name) const
{
    const auto url = store_response::lookupURL(m_endpoints.storeBase, author, name);
    if (!url)
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::malformedResponse));
    return then(fetch(*url), store_response::lookupListing);
}

StoreResult<std::vector<ExtensionListing>> ExtensionStoreClient::search(const QString& query) const
{
    const auto url = store_response::searchURL(m_endpoints.storeBase, query, 1);
    if (!url)
        return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::malformedResponse));
    return then(fetch(*url), store_response::listings);
}

StoreResult<QString> ExtensionStoreClient::folderTree(const ExtensionGitHubSource& source) const
{
    QString current = source.ref;
    for (const QString& piece : source.path.split(u'/', Qt::SkipEmptyParts)) {
        const auto url = github::treeURL(source, m_endpoints.github, current, false);
        if (!url)
            return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::malformedResponse));
        auto tree = then(fetch(*url), github::decodeTree);
        if (!tree)
            return std::unexpected(tree.error());
        const auto child = github::childTree(tree->entries, piece);
        if (!child)
            return std::unexpected(ExtensionStoreError::rejected(source.owner + u'/' + source.repository + installText(" has no ") + source.path
                                                                 + installText(" folder at ") + source.ref + u'.'));
        current = *child;
    }
    return current;
}

bool ExtensionStoreClient::isSkippedPiece(const QString& piece)
{
    return piece == u"node_modules" || piece == u"metadata" || piece == u"." || piece == u"..";
}

StoreResult<void> ExtensionStoreClient::downloadFolder(const ExtensionGitHubSource& source, const QString& destination) const
{
    auto tree = then(folderTree(source), [&](const QString& identifier) -> StoreResult<GitHubTree> {
        const auto url = github::treeURL(source, m_endpoints.github, identifier, true);
        if (!url)
            return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::malformedResponse));
        return then(fetch(*url), github::decodeTree);
    });
    if (!tree)
        return std::unexpected(tree.error());
    if (tree->truncated)
        return std::unexpected(ExtensionStoreError::downloadFailed(github::summary(source) + installText(" is too large to download.")));
    if (!QDir().mkpath(destination))
        return std::unexpected(ExtensionStoreError::failed(installText("Couldn't create the folder ") + destination + u'.'));
    for (const auto& entry : tree->entries) {
        if (entry.type != u"blob")
            continue;
        const QStringList pieces = entry.path.split(u'/', Qt::SkipEmptyParts);
        // No piece may lead out of the destination: "..", an absolute path, or a NUL byte.
        if (pieces.isEmpty() || entry.path.startsWith(u'/') || entry.path.contains(QChar(0))
            || std::ranges::any_of(pieces, isSkippedPiece))
            continue;
        const auto raw = github::rawURL(source, m_endpoints.github, entry.path);
        if (!raw)
            continue;
        const QString file = destination + u'/' + pieces.join(u'/');
        if (!QDir().mkpath(QFileInfo(file).absolutePath()))
            return std::unexpected(ExtensionStoreError::failed(installText("Couldn't create the folder ") + QFileInfo(file).absolutePath() + u'.'));
        if (auto written = fetchToFile(*raw, file, m_limits.repositoryFileBytes); !written)
            return std::unexpected(written.error());
        if (entry.mode == u"100755"
            && !QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther))
            return std::unexpected(ExtensionStoreError::failed(installText("Couldn't make ") + file + installText(" executable.")));
    }
    return {};
}

} // namespace kv::extensions
