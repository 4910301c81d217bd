#include "extensions/runtime/extension_fetcher.h"

#include "platform/async.h"
#include "platform/process.h"
#include "platform/network/http_client.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>

#include <unistd.h>

namespace kv::extensions {

namespace {

constexpr char kMarker[] = "\nKestrovaSocketResponse:";

QString reasonPhrase(int status)
{
    static const std::map<int, const char*> phrases = {
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"}, {301, "Moved Permanently"},
        {302, "Found"}, {304, "Not Modified"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {409, "Conflict"}, {422, "Unprocessable Entity"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {502, "Bad Gateway"}, {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    auto it = phrases.find(status);
    return it == phrases.end() ? QString() : QString::fromLatin1(it->second);
}

QJsonObject responseObject(int status, const std::map<QString, QString>& headers, const QString& url, const QByteArray& body)
{
    QJsonObject headerObject;
    for (const auto& [name, value] : headers)
        headerObject.insert(name.toLower(), value);
    return {
        {QStringLiteral("status"), status},
        {QStringLiteral("statusText"), reasonPhrase(status)},
        {QStringLiteral("headers"), headerObject},
        {QStringLiteral("url"), url},
        {QStringLiteral("bodyBase64"), QString::fromLatin1(body.toBase64())},
    };
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.contains(u'\n'))
        return std::nullopt;
    return *decoded;
}

} // namespace

QString ExtensionFetcher::FetchError::description() const
{
    switch (kind) {
    case Kind::BadURL:
        return QStringLiteral("Invalid URL: ") + payload;
    case Kind::SocketUnavailable:
        return QStringLiteral("Could not connect to the local service. Start its app or check the socket path: ") + payload;
    case Kind::Network:
        return payload;
    }
    return payload;
}

QString ExtensionFetcher::responseTooLargeSentence(qint64 maxBytes)
{
    return QStringLiteral("The response is larger than %1 MB, more than an extension can take in; the request was stopped.")
        .arg(std::max<qint64>(1, maxBytes >> 20));
}

ExtensionFetcher::ExtensionFetcher(QObject* parent)
    : QObject(parent)
{
}

ExtensionFetcher::~ExtensionFetcher() = default;

HttpClient& ExtensionFetcher::network()
{
    if (!m_network) {
        m_network = new HttpClient(this);
        m_network->setCookiesKept(false);
    }
    return *m_network;
}

void ExtensionFetcher::fetch(const RenderValue& request, CancellationToken token, std::function<void(Result)> done)
{
    const RenderValue object = request.kind() == RenderValue::Kind::Object ? request : RenderValue::object({});
    auto entry = [&](const char* key) -> std::optional<QString> {
        const RenderValue* value = object.entry(QString::fromLatin1(key));
        return value ? value->stringValue() : std::nullopt;
    };
    const QString urlText = entry("url").value_or(QString());
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return done(std::unexpected(FetchError{FetchError::Kind::BadURL, urlText}));
    const QString method = entry("method").value_or(QStringLiteral("GET"));
    std::vector<std::pair<QString, QString>> headers;
    if (const RenderValue* values = object.entry(QStringLiteral("headers")); values && values->kind() == RenderValue::Kind::Object) {
        for (const auto& [name, value] : values->objectPayload()) {
            if (auto text = value.stringValue()) {
                std::erase_if(headers, [&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
                headers.emplace_back(name, *text);
            }
        }
    }
    std::optional<QByteArray> body;
    if (auto text = entry("bodyBase64"))
        body = strictBase64(*text);
    if (const auto socketPath = entry("socketPath"); socketPath && !socketPath->isEmpty())
        return socketFetch(url, method, headers, body, *socketPath, urlText, std::move(token), std::move(done));

    HttpRequest networkRequest(url);
    networkRequest.setTransferTimeout(int(m_transferTimeout.count()));
    networkRequest.setAlwaysNetwork();
    networkRequest.setManualCookies();
    networkRequest.setRedirectPolicy(HttpRequest::NoLessSafeRedirectPolicy);
    for (const auto& [name, value] : headers)
        networkRequest.setRawHeader(name.toUtf8(), value.toUtf8());
    // Sent as a custom verb, HEAD would leave the reply waiting for the body its answer's length
    // tells of, which never comes, until the time-out.
    const bool head = method.compare(QLatin1String("HEAD"), Qt::CaseInsensitive) == 0;
    HttpReply* reply = head ? network().head(networkRequest)
                            : network().sendCustomRequest(networkRequest, method.toUtf8(), body.value_or(QByteArray()));
    QPointer<HttpReply> guard(reply);
    token.onCancel([guard] {
        QMetaObject::invokeMethod(qApp, [guard] { if (guard) guard->abort(); }, Qt::QueuedConnection);
    });
    // The body waits in the reply until it is whole: past the bound (or announced past it) the
    // request ends, and `finished`, which follows the abort, says why.
    const qint64 maxBytes = m_maxResponseBytes;
    auto tooLarge = std::make_shared<bool>(false);
    const auto checkSize = [reply, maxBytes, tooLarge, head] {
        if (*tooLarge || reply->isFinished())
            return;
        bool known = false;
        const qint64 announced = reply->rawHeader("Content-Length").toLongLong(&known);
        // The length told in answer to a HEAD request, or with a status that has no body, is
        // that of a body that does not come (a HEAD request asks a large file's size).
        const int status = reply->statusCode().toInt();
        const bool bodyComes = !head && status != 204 && status != 304 && (status < 100 || status >= 200);
        if (reply->bytesAvailable() > maxBytes || (bodyComes && known && announced > maxBytes)) {
            *tooLarge = true;
            reply->abort();
        }
    };
    connect(reply, &HttpReply::metaDataChanged, this, checkSize);
    connect(reply, &HttpReply::readyRead, this, checkSize);
    connect(reply, &HttpReply::finished, this, [reply, urlText, token, maxBytes, tooLarge, done = std::move(done)] {
        reply->deleteLater();
        if (token.isCancelled())
            return;
        if (*tooLarge)
            return done(std::unexpected(FetchError{FetchError::Kind::Network, responseTooLargeSentence(maxBytes)}));
        const QVariant status = reply->statusCode();
        // Only the time-out aborts a request whose token was not cancelled, and Qt words it as a
        // cancel: the script reads what the socket route says of its time-out, headers or not, as
        // what came before it is no whole answer.
        if (reply->error() == HttpReply::OperationCanceledError)
            return done(std::unexpected(FetchError{FetchError::Kind::Network, QStringLiteral("The request timed out.")}));
        // Errors below 100 are the connection's own: after a status line they mean a body cut
        // short, which is no answer either. The others only restate an HTTP status.
        if (reply->error() != HttpReply::NoError && (!status.isValid() || reply->error() < 100))
            return done(std::unexpected(FetchError{FetchError::Kind::Network, reply->errorString()}));
        std::map<QString, QString> responseHeaders;
        // The network stack joins repeated Set-Cookie fields with line feeds; scripts split
        // them at ", " as Node's fetch and the socket route join them.
        for (const auto& [name, value] : reply->rawHeaderPairs())
            responseHeaders[QString::fromUtf8(name).toLower()] = QString::fromUtf8(value).replace(u'\n', QStringLiteral(", "));
        const QString finalUrl = reply->url().isValid() ? reply->url().toString(QUrl::FullyEncoded) : urlText;
        done(responseObject(status.isValid() ? status.toInt() : 200, responseHeaders, finalUrl, reply->readAll()));
    });
}

std::expected<std::pair<int, std::map<QString, QString>>, QString> ExtensionFetcher::parseCurlReport(const QByteArray& output,
                                                                                                      QByteArray& body)
{
    const QString bad = QStringLiteral("The local service sent a response that could not be read.");
    const qsizetype at = output.lastIndexOf(QByteArrayView(kMarker));
    if (at < 0)
        return std::unexpected(bad);
    body = output.left(at);
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(output.mid(at + qsizetype(sizeof(kMarker) - 1)), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(bad);
    const QJsonObject report = document.object();
    const QJsonValue code = report.value(QLatin1String("info")).toObject().value(QLatin1String("http_code"));
    if (!report.value(QLatin1String("info")).isObject() || !code.isDouble() || code.toDouble() != std::floor(code.toDouble()))
        return std::unexpected(bad);
    const QJsonValue headers = report.value(QLatin1String("headers"));
    if (!headers.isObject())
        return std::unexpected(bad);
    std::map<QString, QString> result;
    const QJsonObject headerObject = headers.toObject();
    for (auto it = headerObject.begin(); it != headerObject.end(); ++it) {
        if (!it.value().isArray())
            return std::unexpected(bad);
        QStringList values;
        for (const auto& v : it.value().toArray()) {
            if (!v.isString())
                return std::unexpected(bad);
            values << v.toString();
        }
        result[it.key()] = values.join(QStringLiteral(", "));
    }
    return std::pair{code.toInt(), result};
}

void ExtensionFetcher::socketFetch(const QUrl& url, const QString& method, const std::vector<std::pair<QString, QString>>& headers,
                                   const std::optional<QByteArray>& body, const QString& socketPath, const QString& urlText,
                                   CancellationToken token, std::function<void(Result)> done)
{
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return done(std::unexpected(FetchError{FetchError::Kind::Network, QStringLiteral("unsupported URL")}));
    std::vector<std::string> args = {"--disable", "--silent", "--globoff", "--noproxy", "*", "--compressed",
                                     "--max-time", "60", "--unix-socket", socketPath.toStdString(),
                                     "--request", method.toStdString(), "--write-out",
                                     std::string(kMarker) + R"({"info":%{json},"headers":%{header_json}})"};
    bool hasContentType = false;
    for (const auto& [name, value] : headers) {
        hasContentType |= name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0;
        args.push_back("--header");
        args.push_back((value.isEmpty() ? name + u';' : name + QStringLiteral(": ") + value).toStdString());
    }
    QString bodyFolder;
    if (body) {
        bodyFolder = QDir::temp().filePath(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        if (!QDir().mkdir(bodyFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return done(std::unexpected(FetchError{FetchError::Kind::Network, QStringLiteral("Could not prepare the request body.")}));
        QFile file(bodyFolder + QStringLiteral("/body"));
        if (!file.open(QIODevice::WriteOnly) || file.write(*body) != body->size()) {
            QDir(bodyFolder).removeRecursively();
            return done(std::unexpected(FetchError{FetchError::Kind::Network, QStringLiteral("Could not prepare the request body.")}));
        }
        args.push_back("--data-binary");
        args.push_back("@" + file.fileName().toStdString());
        if (!hasContentType) {
            args.push_back("--header");
            args.push_back("Content-Type:");
        }
    }
    if (method == QLatin1String("HEAD"))
        args.push_back("--head");
    args.push_back("--url");
    args.push_back(url.toString(QUrl::FullyEncoded).toStdString());

    ProcessSpec spec;
    spec.executable = m_curl.toStdString();
    spec.arguments = std::move(args);
    spec.standardInput = ProcessSpec::Stream::null;
    spec.standardError = ProcessSpec::Stream::null;
    const bool head = method == QLatin1String("HEAD");
    // The request may take up to curl's own time limit: on a thread of its own, not one of the
    // shared pool's few, which the rest of the program needs meanwhile.
    // curl writes the body, then its report of the headers: the bound is the body's with room
    // for the report.
    const qint64 maxBytes = m_maxResponseBytes;
    const std::size_t maxOutput = std::size_t(maxBytes) + 4 * 1024 * 1024;
    runOnOwnThread(this, [spec, token, bodyFolder, maxOutput, maxBytes]() -> std::expected<CapturedRun, QString> {
        auto child = token.isCancelled() ? std::unexpected(std::make_error_code(std::errc::operation_canceled)) : ChildProcess::spawn(spec);
        if (!child) {
            if (!bodyFolder.isEmpty())
                QDir(bodyFolder).removeRecursively();
            return std::unexpected(QString::fromStdString(child.error().message()));
        }
        std::shared_ptr<ChildProcess> process = std::move(*child);
        token.onCancel([process] { process->terminate(); });
        CapturedRun run;
        std::string output;
        char buffer[65536];
        const int fd = process->standardOutputFd();
        bool tooLarge = false;
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                output.append(buffer, size_t(n));
                if (output.size() > maxOutput) {
                    tooLarge = true;
                    process->terminate();
                    break;
                }
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        run.status = process->wait();
        if (tooLarge) {
            if (!bodyFolder.isEmpty())
                QDir(bodyFolder).removeRecursively();
            return std::unexpected(responseTooLargeSentence(maxBytes));
        }
        run.output = std::move(output);
        if (!bodyFolder.isEmpty())
            QDir(bodyFolder).removeRecursively();
        return run;
    }, [done = std::move(done), socketPath, urlText, head, token](std::expected<CapturedRun, QString> run) {
        if (token.isCancelled())
            return;
        if (!run)
            return done(std::unexpected(FetchError{FetchError::Kind::Network, run.error()}));
        if (run->status.signaled || run->status.code != 0) {
            if (!run->status.signaled && run->status.code == 7)
                return done(std::unexpected(FetchError{FetchError::Kind::SocketUnavailable, socketPath}));
            if (!run->status.signaled && run->status.code == 28)
                return done(std::unexpected(FetchError{FetchError::Kind::Network, QStringLiteral("The request timed out.")}));
            return done(std::unexpected(FetchError{FetchError::Kind::Network, QStringLiteral("Could not connect to the server.")}));
        }
        QByteArray responseBody;
        auto report = parseCurlReport(QByteArray::fromStdString(run->output), responseBody);
        if (!report)
            return done(std::unexpected(FetchError{FetchError::Kind::Network, report.error()}));
        done(responseObject(report->first, report->second, urlText, head ? QByteArray() : responseBody));
    });
}

} // namespace kv::extensions
