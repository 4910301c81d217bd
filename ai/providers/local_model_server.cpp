#include "ai/providers/local_model_server.h"

#include "ai/providers/model_discovery.h"
#include "ai/providers/provider_errors.h"
#include "ai/providers/sse_parser.h"
#include "platform/network/http_client.h"
#include "platform/network/loopback_address.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kv {

namespace {

// A model list comes back at once from a server on this computer; one that takes longer is
// busy loading and is asked again at the next look.
constexpr int kProbeTimeoutMs = 3000;
// A local model can think a long while before its first word; past this without a byte the
// answer has stalled.
constexpr int kIdleTimeoutMs = 90000;
// Every byte resets the idle limit, so an event that never ends would wait in the parser for
// its blank line without bound; no answer's event is anywhere near this.
constexpr qsizetype kMaxUnfinishedEventBytes = 8 * 1024 * 1024;

bool isLoopback(const QUrl& url)
{
    if (url.scheme() != QStringLiteral("http") || url.host().isEmpty())
        return false;
    if (url.host() == QStringLiteral("localhost"))
        return true;
    return isLoopbackAddress(url.host());
}

QUrl joined(const QUrl& base, const QString& component)
{
    QUrl url = base;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + component);
    return url;
}

HttpRequest request(const QUrl& url)
{
    HttpRequest http(url);
    http.setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
    http.setAlwaysNetwork();
    return http;
}

std::optional<QString> firstModel(const QByteArray& body)
{
    const QJsonArray data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data")).toArray();
    for (const QJsonValue& entry : data) {
        const QString id = entry.toObject().value(QStringLiteral("id")).toString().trimmed();
        if (!id.isEmpty())
            return id;
    }
    return std::nullopt;
}

QJsonArray messages(const std::vector<OnDeviceTranscriptEntry>& transcript, const QString& prompt)
{
    QJsonArray list;
    for (const OnDeviceTranscriptEntry& entry : transcript) {
        const char* role = entry.kind == OnDeviceTranscriptEntry::Kind::instructions ? "system"
                           : entry.kind == OnDeviceTranscriptEntry::Kind::prompt     ? "user"
                                                                                      : "assistant";
        list.append(QJsonObject{{QStringLiteral("role"), QString::fromLatin1(role)}, {QStringLiteral("content"), entry.text}});
    }
    list.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), prompt}});
    return list;
}

// What a failed answer means for the user, from its status and the server's own words.
OnDeviceGenerationError classify(int status, const QByteArray& body)
{
    const QByteArray lower = body.toLower();
    if (status == 429)
        return OnDeviceGenerationError::rateLimited;
    if (lower.contains("context") && (lower.contains("exceed") || lower.contains("length") || lower.contains("too long") ||
                                      lower.contains("window") || lower.contains("size")))
        return OnDeviceGenerationError::contextWindowExceeded;
    if (status == 404 || status == 503)
        return OnDeviceGenerationError::assetsUnavailable;
    return OnDeviceGenerationError::other;
}

} // namespace

QList<QUrl> LocalModelServer::defaultAddresses()
{
    return {QUrl(QStringLiteral("http://127.0.0.1:11434/v1")), QUrl(QStringLiteral("http://127.0.0.1:8080/v1")),
            QUrl(QStringLiteral("http://127.0.0.1:1234/v1"))};
}

LocalModelServer::LocalModelServer(std::function<std::shared_ptr<HttpClient>()> network, QList<QUrl> addresses,
                                   QObject* parent)
    : QObject(parent)
    , m_networkMaker(std::move(network))
    , m_maxAnswerBytes(kMaxProviderAnswerBytes)
{
    for (const QUrl& address : addresses)
        if (isLoopback(address))
            m_addresses.push_back(address);
}

LocalModelServer::~LocalModelServer()
{
    if (m_probeReply) {
        m_probeReply->disconnect(this);
        m_probeReply->abort();
    }
}

void LocalModelServer::probe()
{
    if (m_probing)
        return;
    if (!m_network && m_networkMaker)
        m_network = m_networkMaker();
    if (!m_network || m_addresses.isEmpty()) {
        settle(Availability::notEnabled, std::nullopt, std::nullopt);
        return;
    }
    m_probing = true;
    probeNext(0, false);
}

void LocalModelServer::probeNext(qsizetype index, bool sawServer)
{
    if (index >= m_addresses.size()) {
        m_probing = false;
        // A server that answered but offers no model is there and not ready; no answer at all
        // means none runs.
        settle(sawServer ? Availability::unavailable : Availability::notEnabled, std::nullopt, std::nullopt);
        return;
    }
    const QUrl base = m_addresses[index];
    HttpRequest http = request(joined(base, QStringLiteral("models")));
    http.setTransferTimeout(kProbeTimeoutMs);
    HttpReply* reply = m_network->get(http);
    m_probeReply = reply;
    // Every byte resets the transfer limit, so a body that never ends is ended by its size only:
    // past any model list, what answers on that port is no model server.
    auto tooLarge = std::make_shared<bool>(false);
    connect(reply, &HttpReply::downloadProgress, this, [reply, tooLarge](qint64 received, qint64 total) {
        if (*tooLarge || (received <= kMaxModelListBytes && total <= kMaxModelListBytes))
            return;
        *tooLarge = true;
        reply->abort();
    });
    connect(reply, &HttpReply::finished, this, [this, reply, base, index, sawServer, tooLarge] {
        reply->deleteLater();
        const int status = reply->statusCode().toInt();
        // Only a model list counts as a model server: another program on that port (a web
        // server answering 404, or one sending more than any list) is none.
        const bool answered = status == 200 && !*tooLarge;
        if (answered && reply->error() == HttpReply::NoError) {
            if (auto model = firstModel(reply->readAll())) {
                m_probing = false;
                settle(Availability::available, base, model);
                return;
            }
        }
        probeNext(index + 1, sawServer || answered);
    });
}

void LocalModelServer::settle(Availability availability, std::optional<QUrl> address, std::optional<QString> model)
{
    const bool changed = availability != m_availability || model != m_model || address != m_address;
    m_availability = availability;
    m_address = std::move(address);
    m_model = std::move(model);
    if (changed)
        Q_EMIT availabilityChanged();
}

std::function<void()> LocalModelServer::respond(const std::vector<OnDeviceTranscriptEntry>& transcript, const QString& prompt,
                                                int maxResponseTokens, std::function<void(const QString&)> onSnapshot,
                                                std::function<void(std::optional<OnDeviceGenerationError>)> onEnd)
{
    if (m_availability != Availability::available || !m_address || !m_model || !m_network) {
        QMetaObject::invokeMethod(this, [onEnd] { onEnd(OnDeviceGenerationError::assetsUnavailable); }, Qt::QueuedConnection);
        return [] {};
    }
    QJsonObject body{{QStringLiteral("model"), *m_model},
                     {QStringLiteral("stream"), true},
                     {QStringLiteral("max_tokens"), maxResponseTokens},
                     {QStringLiteral("messages"), messages(transcript, prompt)}};
    HttpRequest http = request(joined(*m_address, QStringLiteral("chat/completions")));
    http.setContentType("application/json");
    http.setRawHeader("Accept", "text/event-stream");
    http.setTransferTimeout(kIdleTimeoutMs);
    HttpReply* reply = m_network->post(http, QJsonDocument(body).toJson(QJsonDocument::Compact));
    // A server sending faster than the answer is taken waits in its socket, not in our memory.
    reply->setReadBufferSize(1024 * 1024);

    struct State {
        SSEParser parser;
        QString answer;
        QByteArray errorBody;
        qsizetype received = 0;
        bool ended = false;
        bool stopped = false;
    };
    auto state = std::make_shared<State>();
    auto end = [state, onEnd](std::optional<OnDeviceGenerationError> error) {
        if (state->ended || state->stopped)
            return;
        state->ended = true;
        onEnd(error);
    };
    auto take = [state, onSnapshot, end](const QList<QByteArray>& payloads) {
        for (const QByteArray& payload : payloads) {
            if (state->ended || state->stopped)
                return;
            if (payload.trimmed() == "[DONE]") {
                end(std::nullopt);
                return;
            }
            const QJsonObject event = QJsonDocument::fromJson(payload).object();
            if (event.contains(QStringLiteral("error"))) {
                end(classify(0, payload));
                return;
            }
            const QJsonArray choices = event.value(QStringLiteral("choices")).toArray();
            if (choices.isEmpty())
                continue;
            const QString piece =
                choices.first().toObject().value(QStringLiteral("delta")).toObject().value(QStringLiteral("content")).toString();
            if (piece.isEmpty())
                continue;
            state->answer += piece;
            onSnapshot(state->answer);
        }
    };
    connect(reply, &HttpReply::readyRead, this, [reply, state, take, end, limit = m_maxAnswerBytes] {
        const int status = reply->statusCode().toInt();
        if (status != 200) {
            // Kept only as far as telling what went wrong needs.
            if (state->errorBody.size() < 8000)
                state->errorBody += reply->read(8000 - state->errorBody.size());
            else
                reply->readAll();
            return;
        }
        const QByteArray bytes = reply->readAll();
        take(state->parser.appendBytes(bytes));
        // Sound events can still come for ever: what came is kept, the rest is not read.
        state->received += bytes.size();
        if (!state->ended && !state->stopped && state->received > limit) {
            end(OnDeviceGenerationError::answerTooLarge);
            reply->abort();
            return;
        }
        if (!state->ended && !state->stopped && state->parser.pendingBytes() > kMaxUnfinishedEventBytes) {
            end(OnDeviceGenerationError::other);
            reply->abort();
        }
    });
    QPointer<LocalModelServer> self(this);
    connect(reply, &HttpReply::finished, this, [self, reply, state, take, end] {
        reply->deleteLater();
        if (state->stopped || state->ended)
            return;
        const int status = reply->statusCode().toInt();
        if (status == 0) {
            // The server went away since it was found: look again, so the menu and the next
            // request see what runs now.
            if (self && (reply->error() == HttpReply::ConnectionRefusedError ||
                         reply->error() == HttpReply::HostNotFoundError)) {
                self->settle(Availability::notEnabled, std::nullopt, std::nullopt);
                self->probe();
                end(OnDeviceGenerationError::assetsUnavailable);
                return;
            }
            end(OnDeviceGenerationError::other);
            return;
        }
        if (status != 200) {
            state->errorBody += reply->readAll().left(8000);
            const OnDeviceGenerationError error = classify(status, state->errorBody);
            if (self && status == 404) {
                // The model was removed from the server: find the one it offers now.
                self->settle(Availability::unavailable, std::nullopt, std::nullopt);
                self->probe();
            }
            end(error);
            return;
        }
        take(state->parser.appendBytes(reply->readAll()));
        take(state->parser.finishBytes());
        // A stream that stops without its end marker still delivered a whole answer when the
        // transfer itself ended cleanly.
        end(reply->error() == HttpReply::NoError ? std::nullopt : std::optional(OnDeviceGenerationError::other));
    });
    QPointer<HttpReply> guarded(reply);
    return [state, guarded] {
        state->stopped = true;
        if (guarded)
            guarded->abort();
    };
}

} // namespace kv
