#include "ai/providers/http_ai_provider.h"

#include "ai/providers/provider_errors.h"
#include "ai/providers/request_bodies.h"
#include "ai/providers/stream_decoder.h"
#include "core/localized_text.h"
#include "platform/async.h"
#include "platform/network/http_client.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace kv {

namespace {

QString invalidHTTPResponseMessage()
{
    return tr("The provider returned an invalid HTTP response.");
}

// A request body that can be sent once only. Qt's HTTP stack sends a request again, up to three
// times, when the connection ends before an HTTP status line arrives (a service that answers in
// another protocol, or closes at once); it rewinds the body to do so. This body does not rewind,
// so the stack ends the transfer instead of asking the service again.
class OnceOnlyBody final : public QIODevice {
public:
    OnceOnlyBody(QByteArray bytes, QObject* parent) : QIODevice(parent), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_bytes.size(); }
    bool reset() override { return false; }
    bool seek(qint64 position) override
    {
        // Moving ahead is reading; going back is sending again.
        if (position < m_read || position > m_bytes.size())
            return false;
        m_read = position;
        return QIODevice::seek(position);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 count = std::min<qint64>(maxSize, m_bytes.size() - m_read);
        std::memcpy(data, m_bytes.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

// One request from start to its single end. Lives on the main thread; deletes itself.
class HTTPRun final : public QObject {
public:
    HTTPRun(std::shared_ptr<AIEventStream> stream, QStringList secrets, AIAPIShape shape, AIHTTPEnvironment environment)
        : m_stream(std::move(stream))
        , m_secrets(std::move(secrets))
        , m_decoder(shape, m_secrets)
        , m_environment(std::move(environment))
    {
        m_line.reserve(2048);
        m_idle.setSingleShot(true);
        m_overall.setSingleShot(true);
        m_errorBodyTimer.setSingleShot(true);
        const auto timedOut = [this] {
            end(AIProviderError::responseFailed(networkFailureMessage(HttpReply::TimeoutError)));
        };
        connect(&m_idle, &QTimer::timeout, this, timedOut);
        connect(&m_overall, &QTimer::timeout, this, timedOut);
        connect(&m_errorBodyTimer, &QTimer::timeout, this, [this] { failWithErrorBody(); });
    }

    void start(const HttpRequest& request, const QByteArray& body)
    {
        QPointer<HTTPRun> self(this);
        m_stream->setCancelHandler([self] {
            if (self)
                self->end(std::nullopt, /*cancelled=*/true);
        });
        if (m_done)
            return;
        // The length is given, so the stack streams the body as it is rather than buffering a
        // copy of it (which it would rewind).
        HttpRequest sized = request;
        sized.setContentLength(body.size());
        m_reply = m_environment.network->post(sized, new OnceOnlyBody(body, this));
        // Read ahead no further than this: a service flooding faster than the answer is taken
        // waits in its own socket, not in our memory.
        m_reply->setReadBufferSize(1024 * 1024);
        connect(m_reply, &HttpReply::metaDataChanged, this, [this] {
            if (!m_done)
                checkStatus();
        });
        // Sending is progress too: a large attachment over a slow uplink is still going out
        // when the idle limit would otherwise call the provider silent.
        connect(m_reply, &HttpReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (!m_done && m_status == 0 && sent > 0)
                m_idle.start(m_environment.idleTimeout);
        });
        connect(m_reply, &HttpReply::readyRead, this, [this] { onReadyRead(); });
        connect(m_reply, &HttpReply::finished, this, [this] { onFinished(); });
        m_idle.start(m_environment.idleTimeout);
        m_overall.start(m_environment.overallTimeout);
    }

private:
    bool checkStatus()
    {
        if (m_status != 0)
            return true;
        const QVariant status = m_reply->statusCode();
        if (!status.isValid())
            return false;
        m_status = status.toInt();
        if (m_status == 200)
            m_idle.start(m_environment.idleTimeout);
        if (m_status != 200) {
            // From here the error body's own limit governs, not the stream's idle limit.
            m_idle.stop();
            m_errorBodyTimer.start(m_environment.errorBodyTimeout);
        }
        return true;
    }

    void onReadyRead()
    {
        if (m_done)
            return;
        if (!checkStatus())
            return;
        if (m_status != 200) {
            m_errorBody.append(m_reply->read(m_environment.errorBodyLimit - m_errorBody.size()));
            if (m_errorBody.size() >= m_environment.errorBodyLimit)
                failWithErrorBody();
            return;
        }
        const QByteArray chunk = m_reply->readAll();
        if (!passChunk(chunk))
            return;
        // Every line may be sound and the answer still never end (text the chat already cut off,
        // a tool call's arguments, pings): what came is kept, the rest is not read.
        m_answerBytes += chunk.size();
        if (m_answerBytes > m_environment.maxAnswerBytes)
            end(AIProviderError::responseFailed(providerAnswerTooLargeMessage()));
    }

    // Hands the whole lines of the chunk on and keeps its unfinished end; false when the run ended.
    bool passChunk(const QByteArray& chunk)
    {
        qsizetype start = 0;
        for (;;) {
            const qsizetype newline = chunk.indexOf('\n', start);
            if (newline < 0) {
                m_line.append(chunk.constData() + start, chunk.size() - start);
                if (m_line.size() > m_environment.maxLineBytes) {
                    end(AIProviderError::malformed());
                    return false;
                }
                return true;
            }
            m_line.append(chunk.constData() + start, newline + 1 - start);
            start = newline + 1;
            // Only a whole line is progress: bytes that never make one do not keep the stream alive.
            m_idle.start(m_environment.idleTimeout);
            if (!passLine())
                return false;
            if (m_decoder.isTerminal()) {
                end(std::nullopt);
                return false;
            }
        }
    }

    // Hands the current line to the decoder; false when the run ended.
    bool passLine()
    {
        AIStreamBatch batch = m_decoder.feed(m_decoder.parser().appendBytes(m_line));
        m_line.resize(0);
        if (!postBatch(std::move(batch)))
            return false;
        // Lines of one event that never ends would wait in the parser for its blank line; what
        // may wait is the line's limit, as for a line that never ends.
        if (m_decoder.parser().pendingBytes() > m_environment.maxLineBytes) {
            end(AIProviderError::malformed());
            return false;
        }
        return true;
    }

    // Posts what was decoded and, when the batch ended in a failure, ends the run with it after
    // them; false when the run ended.
    bool postBatch(AIStreamBatch batch)
    {
        for (AIStreamEvent& event : batch.events)
            m_stream->post(std::move(event));
        if (batch.error) {
            end(std::move(*batch.error));
            return false;
        }
        return true;
    }

    void onFinished()
    {
        if (m_done)
            return;
        checkStatus();
        if (m_status != 0 && m_status != 200) {
            m_errorBody.append(m_reply->read(m_environment.errorBodyLimit - m_errorBody.size()));
            failWithErrorBody();
            return;
        }
        if (m_status == 0 && m_reply->error() == HttpReply::ContentReSendError) {
            // The stack wanted to send the request again: the connection ended before an HTTP
            // status line came (bytes of another protocol, or none at all).
            end(AIProviderError::responseFailed(invalidHTTPResponseMessage()));
            return;
        }
        // A connection that ends while the answer is coming in can make the stack ask to send the
        // request again; the answer has begun, so what came decides, as for any close.
        const bool endedDuringAnswer = m_status != 0 && m_reply->error() == HttpReply::ContentReSendError;
        if (m_reply->error() != HttpReply::NoError && !endedDuringAnswer) {
            end(AIProviderError::responseFailed(m_reply->isModuleMissing() ? m_reply->errorString()
                                                                           : networkFailureMessage(m_reply->error())));
            return;
        }
        if (m_status == 0) {
            end(AIProviderError::responseFailed(invalidHTTPResponseMessage()));
            return;
        }
        onReadyRead();
        if (m_done)
            return;
        if (!m_line.isEmpty() && !passLine())
            return;
        if (!m_decoder.isTerminal()) {
            if (!postBatch(m_decoder.finish()))
                return;
        }
        if (!m_decoder.isTerminal()) {
            end(AIProviderError::responseFailed(tr("The connection closed before the response completed.")));
            return;
        }
        end(std::nullopt);
    }

    void failWithErrorBody()
    {
        if (m_done)
            return;
        std::optional<QString> retryAfter;
        const QByteArray header = m_reply->rawHeader("Retry-After");
        if (m_reply->hasRawHeader("Retry-After"))
            retryAfter = QString::fromLatin1(header);
        const QString message = composeProviderMessage(providerStatusMessage(m_status, retryAfter),
                                                       providerErrorDetail(m_errorBody), m_secrets);
        end(AIProviderError::responseFailed(message));
    }

    void end(std::optional<AIProviderError> error, bool cancelled = false)
    {
        if (m_done)
            return;
        m_done = true;
        m_idle.stop();
        m_overall.stop();
        m_errorBodyTimer.stop();
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
        }
        if (!cancelled)
            m_stream->postEnd(std::move(error));
        deleteLater();
    }

    std::shared_ptr<AIEventStream> m_stream;
    QStringList m_secrets;
    AIStreamDecoder m_decoder;
    AIHTTPEnvironment m_environment;
    QPointer<HttpReply> m_reply;
    QByteArray m_line;
    QByteArray m_errorBody;
    QTimer m_idle;
    QTimer m_overall;
    QTimer m_errorBodyTimer;
    int m_status = 0;
    qsizetype m_answerBytes = 0;
    bool m_done = false;
};

} // namespace

std::shared_ptr<HttpClient> AIHTTPEnvironment::makeNetworkManager()
{
    auto manager = std::make_shared<HttpClient>();
    manager->setCookiesKept(false);
    manager->setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
    return manager;
}

QString networkFailureMessage(int networkError)
{
    switch (static_cast<HttpReply::NetworkError>(networkError)) {
    case HttpReply::RemoteHostClosedError: return tr("The network connection was lost.");
    case HttpReply::TemporaryNetworkFailureError:
    case HttpReply::NetworkSessionFailedError: return tr("No internet connection.");
    case HttpReply::TimeoutError: return tr("The provider took too long to respond.");
    case HttpReply::HostNotFoundError:
    case HttpReply::ConnectionRefusedError:
    case HttpReply::ProxyConnectionRefusedError:
    case HttpReply::ProxyNotFoundError: return tr("The provider could not be reached.");
    default: return tr("The network request failed.");
    }
}

HTTPAIProvider::HTTPAIProvider(AIHTTPConfiguration configuration, QString apiKey, AIHTTPEnvironment environment)
    : m_configuration(std::move(configuration))
    , m_apiKey(std::move(apiKey))
    , m_environment(std::move(environment))
{
    if (!m_environment.network)
        m_environment.network = AIHTTPEnvironment::makeNetworkManager();
}

HTTPAIProvider::HTTPAIProvider(AIHTTPConfiguration configuration, AIHTTPCredentialReader credentials,
                               AIHTTPEnvironment environment)
    : HTTPAIProvider(std::move(configuration), QString(), std::move(environment))
{
    m_credentials = std::move(credentials);
}

std::expected<AIHTTPCredentials, AIProviderError> HTTPAIProvider::readCredentials() const
{
    if (!m_credentials)
        return AIHTTPCredentials{m_apiKey, {}};
    return m_credentials();
}

std::shared_ptr<AIEventStream> HTTPAIProvider::stream(const AIRequest& request)
{
    auto stream = AIEventStream::create();
    if (!m_credentials) {
        start(stream, request, AIHTTPCredentials{m_apiKey, {}});
        return stream;
    }
    // The keyring may take its time (or hang until its own limit): the read leaves the main
    // thread, and the request starts when it answers, unless the consumer stopped meanwhile.
    auto provider = std::make_shared<HTTPAIProvider>(m_configuration, m_apiKey, m_environment);
    runOffMain(
        QCoreApplication::instance(), [reader = m_credentials] { return reader(); },
        [provider, stream, request](std::expected<AIHTTPCredentials, AIProviderError> credentials) {
            if (stream->isCancelled())
                return;
            if (!credentials) {
                stream->postEnd(credentials.error());
                return;
            }
            provider->start(stream, request, *credentials);
        });
    return stream;
}

void HTTPAIProvider::start(const std::shared_ptr<AIEventStream>& stream, const AIRequest& request,
                           const AIHTTPCredentials& credentials) const
{
    AIHTTPConfiguration configuration = m_configuration;
    for (const auto& [name, value] : credentials.headers)
        configuration.headers[name] = value;
    const QString& apiKey = credentials.apiKey;
    // Qt writes header values as they are: a line break in a stored key or header would add
    // header lines of its own (and could carry the key to wherever they point).
    if (!AIRequestHeaders::fitsOneHeaderLine(apiKey)) {
        stream->postEnd(AIProviderError::unavailable(tr("The API key could not be read from the keyring.")));
        return;
    }
    if (!AIRequestHeaders::isSafeSet(configuration.headers)) {
        stream->postEnd(AIProviderError::unavailable(tr("The request headers could not be read from the keyring.")));
        return;
    }
    const AIAPIShape shape = configuration.apiShape();

    HttpRequest http(configuration.endpointURL());
    http.setAlwaysNetwork();
    http.setManualCookies();
    http.setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
    http.setTransferTimeout(0);
    http.setRawHeader("Content-Type", "application/json");
    http.setRawHeader("Accept", "text/event-stream");
    if (shape == AIAPIShape::anthropic) {
        if (!apiKey.isEmpty())
            http.setRawHeader("x-api-key", apiKey.toUtf8());
        http.setRawHeader("anthropic-version", "2023-06-01");
    } else {
        if (!apiKey.isEmpty())
            http.setRawHeader("Authorization", "Bearer " + apiKey.toUtf8());
        if (configuration.provider == AIProviderKind::openRouter)
            http.setRawHeader("X-OpenRouter-Title", m_environment.applicationTitle.toUtf8());
        else if (configuration.provider == AIProviderKind::gemini)
            http.setRawHeader("x-goog-api-client", "kestrova-oai/" + m_environment.applicationVersion.toUtf8());
    }
    // Custom headers last: they replace ours of the same name, whatever its letter case.
    for (const auto& [name, value] : configuration.headers) {
        const QList<QByteArray> existing = http.rawHeaderList();
        for (const QByteArray& header : existing) {
            if (header.compare(name.toLatin1(), Qt::CaseInsensitive) == 0)
                http.setRawHeader(header, QByteArray());
        }
        http.setRawHeader(name.toLatin1(), value.toUtf8());
    }

    QStringList secrets{apiKey};
    for (const auto& [name, value] : configuration.headers)
        secrets.append(value);

    const QByteArray body = QJsonDocument(requestBody(request, configuration)).toJson(QJsonDocument::Compact);
    auto* run = new HTTPRun(stream, std::move(secrets), shape, m_environment);
    run->start(http, body);
}

} // namespace kv
