#pragma once
// HTTP requests of extensions: through the HTTP client with no cookies, credentials or cache, or,
// when the script names a Unix-domain socket, through curl over that socket.

#include "extensions/runtime/render_tree.h"
#include "platform/cancellation.h"
#include "platform/network/http_client.h"

#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>


namespace kv::extensions {

class ExtensionFetcher : public QObject {
    Q_OBJECT
public:
    struct FetchError {
        enum class Kind { BadURL, SocketUnavailable, Network };
        Kind kind;
        QString payload; // the URL text, the socket path or the network's own sentence
        QString description() const;
    };
    using Result = std::expected<QJsonObject, FetchError>;

    explicit ExtensionFetcher(QObject* parent = nullptr);
    ~ExtensionFetcher() override;

    // Main thread; `done` runs on the main thread unless the token was cancelled.
    void fetch(const RenderValue& request, CancellationToken token, std::function<void(Result)> done);

    // Where curl is; tests may point elsewhere.
    void setCurlPath(QString path) { m_curl = std::move(path); }
    // How long a request may go without any data; sixty seconds unless a test shortens it.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }
    // The largest response body handed to a script: a server that sends more (or never ends)
    // fails the request with a sentence rather than growing the program by all of it, the body
    // being held and encoded on the way to the script. 128 MB unless a test lowers it.
    void setMaxResponseBytes(qint64 bytes) { m_maxResponseBytes = bytes; }
    static QString responseTooLargeSentence(qint64 maxBytes);

    // Parses curl's output: body, marker line, JSON report. Exposed for tests and fuzzing.
    static std::expected<std::pair<int, std::map<QString, QString>>, QString> parseCurlReport(const QByteArray& output,
                                                                                               QByteArray& body);

private:
    void socketFetch(const QUrl& url, const QString& method, const std::vector<std::pair<QString, QString>>& headers,
                     const std::optional<QByteArray>& body, const QString& socketPath, const QString& urlText,
                     CancellationToken token, std::function<void(Result)> done);

    // Made at the first fetch: most runs fetch nothing, and a manager costs resident pages.
    HttpClient& network();

    HttpClient* m_network = nullptr;
    QString m_curl = QStringLiteral("/usr/bin/curl");
    std::chrono::milliseconds m_transferTimeout{60000};
    qint64 m_maxResponseBytes = qint64(128) * 1024 * 1024;
};

} // namespace kv::extensions
