#include "ai/mcp/mcp_http_transport.h"

#include "ai/mcp/mcp_protocol.h"
#include "ai/mcp/oauth/mcp_oauth_metadata.h"
#include "ai/providers/provider_errors.h"
#include "ai/providers/sse_parser.h"
#include "platform/network/http_client.h"

namespace kv {

namespace {

QString networkFailureText(HttpReply::NetworkError error)
{
    switch (error) {
    case HttpReply::TemporaryNetworkFailureError:
    case HttpReply::NetworkSessionFailedError:
        return mcpText("No internet connection.");
    case HttpReply::TimeoutError:
        return mcpText("The server took too long to respond.");
    case HttpReply::HostNotFoundError:
    case HttpReply::ConnectionRefusedError:
        return mcpText("The server could not be reached.");
    // A server that closed the connection was reached: a lost connection is the general failure.
    default:
        return mcpText("The request to the server failed.");
    }
}

// Qt writes a header as it is given: a line break in the stored name or value would add header
// lines of its own, carrying the secret wherever they say. Such a header is never sent.
std::optional<MCPTransportError> unsendableHeader(bool usesHeader, const QString& name, const QString& value)
{
    if (!usesHeader)
        return std::nullopt;
    const bool nameFits = AIRequestHeaders::validated({{name, QStringLiteral("x")}}).has_value();
    if (nameFits && AIRequestHeaders::fitsOneHeaderLine(value))
        return std::nullopt;
    return MCPTransportError::failed(
        mcpText("The server's header contains a line break or control character. Edit the server in Settings."));
}

} // namespace

// One POST and its answer. The manager is the exchange's own and goes with it.
struct MCPHTTPTransport::Exchange {
    std::int64_t id = 0; // 0: a notification, whose outcome nobody reads
    QByteArray body;
    MCPReplyHandler done;
    std::unique_ptr<HttpClient> manager;
    HttpReply* reply = nullptr;
    Scheduler::TaskId timeout = 0;
    Duration idle{};
    std::optional<QString> token;
    std::function<void()> send;
    bool retried = false;
    bool headersChecked = false;
    bool streaming = false;
    // The address that answered last: each redirect is judged against the hop before it.
    QUrl hop;
    bool redirectRefused = false;
    SSEParser events;
    QByteArray whole;

    ~Exchange() { release(); }
    void release()
    {
        if (reply) {
            // Deleting the reply (on the next turn, outside its own signals) closes it.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->deleteLater();
            reply = nullptr;
        }
        if (manager)
            manager.release()->deleteLater();
    }
};

MCPHTTPTransport::MCPHTTPTransport(QUrl endpoint, QString headerName, QString headerValue,
                                   TokenProvider authorization, Scheduler& scheduler,
                                   MCPNotificationHandler onNotification, Options options)
    : m_endpoint(std::move(endpoint)), m_headerName(headerName.trimmed()), m_headerValue(std::move(headerValue)),
      m_authorization(std::move(authorization)), m_scheduler(scheduler), m_onNotification(std::move(onNotification)),
      m_options(options)
{
}

MCPHTTPTransport::~MCPHTTPTransport()
{
    // The answers' handlers hold their exchange; releasing the reply lets both go. Whoever
    // still waits hears, on a later turn, that the server is gone, as from a stopped child.
    for (auto& [key, exchange] : m_exchanges) {
        m_scheduler.cancel(exchange->timeout);
        exchange->release();
        m_scheduler.schedule(Duration::zero(), [done = std::move(exchange->done)] {
            done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}}));
        });
    }
}

void MCPHTTPTransport::start(StartHandler done)
{
    m_connected = true;
    done({});
}

void MCPHTTPTransport::stop()
{
    m_connected = false;
    m_sessionID.reset();
}

std::int64_t MCPHTTPTransport::request(const QString& method, const std::optional<QJsonObject>& params,
                                       MCPReplyHandler done)
{
    if (!m_connected) {
        m_scheduler.schedule(Duration::zero(), [done = std::move(done)] {
            done(std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}}));
        });
        return 0;
    }
    if (auto refused = unsendableHeader(!m_authorization && !m_headerName.isEmpty() && !m_headerValue.isEmpty(),
                                        m_headerName, m_headerValue)) {
        m_scheduler.schedule(Duration::zero(), [done = std::move(done), error = std::move(*refused)] {
            done(std::unexpected(error));
        });
        return 0;
    }
    const std::int64_t id = m_nextID++;
    const Duration timeout = method == QLatin1String("tools/call") ? m_options.toolCallTimeout : m_options.requestTimeout;
    post(id, MCPProtocol::encodeRequest(id, method, params, false), timeout, std::move(done));
    return id;
}

void MCPHTTPTransport::cancel(std::int64_t id)
{
    for (auto& [key, exchange] : m_exchanges)
        if (exchange->id == id) {
            finish(key, std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
            return;
        }
}

std::expected<void, MCPTransportError> MCPHTTPTransport::notify(const QString& method,
                                                                const std::optional<QJsonObject>& params)
{
    if (!m_connected)
        return std::unexpected(MCPTransportError{MCPTransportError::Kind::notRunning, {}});
    if (auto refused = unsendableHeader(!m_authorization && !m_headerName.isEmpty() && !m_headerValue.isEmpty(),
                                        m_headerName, m_headerValue))
        return std::unexpected(*refused);
    post(0, MCPProtocol::encodeNotification(method, params, false), m_options.requestTimeout, [](MCPResult) {});
    return {};
}

void MCPHTTPTransport::finish(std::uint64_t key, MCPResult result)
{
    const auto it = m_exchanges.find(key);
    if (it == m_exchanges.end())
        return;
    std::shared_ptr<Exchange> exchange = std::move(it->second);
    m_exchanges.erase(it);
    m_scheduler.cancel(exchange->timeout);
    exchange->release();
    exchange->done(std::move(result));
}

bool MCPHTTPTransport::followsRedirect(const QUrl& from, const QUrl& to)
{
    return from.isValid() && to.isValid() && !from.host().isEmpty() && MCPOAuth::sameOrigin(from, to);
}

void MCPHTTPTransport::armTimeout(std::uint64_t key, Exchange& exchange)
{
    m_scheduler.cancel(exchange.timeout);
    exchange.timeout = m_scheduler.schedule(exchange.idle, [this, alive = std::weak_ptr<bool>(m_alive), key] {
        if (!alive.expired())
            finish(key, std::unexpected(MCPTransportError::failed(mcpText("The server took too long to respond."))));
    });
}

void MCPHTTPTransport::post(std::int64_t id, QByteArray body, Duration timeout, MCPReplyHandler done)
{
    const std::uint64_t key = m_nextKey++;
    auto exchange = std::make_shared<Exchange>();
    exchange->id = id;
    exchange->body = std::move(body);
    exchange->done = std::move(done);
    m_exchanges.emplace(key, exchange);
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<Exchange> weakExchange = exchange;

    exchange->idle = timeout;

    // Sends (or sends again) with the current token; the answer is read as it arrives.
    exchange->send = [this, alive, key, weakExchange] {
        auto ex = weakExchange.lock();
        if (alive.expired() || !ex)
            return;
        HttpRequest request(m_endpoint);
        // Each redirect is decided here (`followsRedirect`): Qt's own same-origin rule counts
        // "https://h" and "https://h:443" as two origins.
        request.setRedirectPolicy(HttpRequest::UserVerifiedRedirectPolicy);
        request.setAlwaysNetwork();
        request.setContentType("application/json");
        request.setRawHeader("Accept", "application/json, text/event-stream");
        request.setRawHeader("MCP-Protocol-Version", mcpProtocolVersion);
        if (m_sessionID)
            request.setRawHeader("Mcp-Session-Id", m_sessionID->toUtf8());
        if (ex->token)
            request.setRawHeader("Authorization", "Bearer " + ex->token->toUtf8());
        else if (!m_authorization && !m_headerName.isEmpty() && !m_headerValue.isEmpty())
            request.setRawHeader(m_headerName.toUtf8(), m_headerValue.toUtf8());
        if (ex->reply) {
            QObject::disconnect(ex->reply, nullptr, nullptr, nullptr);
            ex->reply->deleteLater();
        }
        if (!ex->manager) {
            ex->manager = std::make_unique<HttpClient>();
            ex->manager->setCookiesKept(false);
        }
        ex->headersChecked = false;
        ex->streaming = false;
        ex->hop = m_endpoint;
        ex->redirectRefused = false;
        ex->events = SSEParser();
        ex->whole.clear();
        // The time-out is the request's own: the wait for a token (which may be refreshed over the
        // network first) is not part of it, and a repeat after a refused token gets its own.
        armTimeout(key, *ex);
        HttpReply* reply = ex->manager->post(request, ex->body);
        ex->reply = reply;

        // Handles the messages of the answer; true once the request is answered (or failed).
        auto handle = [this, key, ex](const QList<QByteArray>& payloads) {
            for (const QByteArray& payload : payloads) {
                const MCPMessage message = MCPProtocol::decode(payload);
                if (message.kind == MCPMessage::Kind::notification) {
                    // A notification is a sign of life: a tool that reports its progress runs as
                    // long as it keeps reporting, while keep-alives (comments, or events that
                    // are no message) still end in the time-out.
                    armTimeout(key, *ex);
                    std::weak_ptr<bool> still = m_alive;
                    if (m_onNotification)
                        m_onNotification(message.method, message.params);
                    if (still.expired() || !m_exchanges.contains(key))
                        return true;
                } else if (ex->id != 0 && message.kind == MCPMessage::Kind::response && message.id == ex->id) {
                    finish(key, message.result);
                    return true;
                } else if (ex->id != 0 && message.kind == MCPMessage::Kind::failure && message.id == ex->id) {
                    finish(key, std::unexpected(MCPTransportError::failed(message.message)));
                    return true;
                }
            }
            return false;
        };

        // The status decides before any of the body is read.
        auto checkHeaders = [this, alive, key, ex]() -> bool {
            if (ex->headersChecked)
                return true;
            const QVariant statusAttribute = ex->reply->statusCode();
            if (!statusAttribute.isValid())
                return false;
            const int status = statusAttribute.toInt();
            // A redirect that is about to be followed; one refused is the answer.
            if (status >= 300 && status < 400 && ex->reply->hasRawHeader("Location") && !ex->redirectRefused)
                return false;
            ex->headersChecked = true;
            if (status == 401 && m_authorization) {
                if (ex->retried) {
                    finish(key, std::unexpected(MCPTransportError{MCPTransportError::Kind::signInRequired, {}}));
                    return false;
                }
                ex->retried = true;
                QObject::disconnect(ex->reply, nullptr, nullptr, nullptr);
                std::weak_ptr<Exchange> again = ex;
                m_authorization(ex->token, [this, alive, key, again](TokenResult token) {
                    auto retry = again.lock();
                    if (!retry)
                        return;
                    if (alive.expired() || !m_exchanges.contains(key))
                        return;
                    if (!token) {
                        finish(key, std::unexpected(token.error()));
                        return;
                    }
                    retry->token = *token;
                    retry->send();
                });
                return false;
            }
            if (ex->id == 0) {
                // Nobody reads a notification's answer.
                return true;
            }
            if (status < 200 || status > 299) {
                QString sentence;
                if (status == 401 || status == 403) {
                    sentence = mcpText("The server rejected Kestrova's credentials.");
                } else if (status == 404 && m_sessionID) {
                    m_sessionID.reset();
                    sentence = mcpText("The server ended the session.");
                } else {
                    sentence = mcpText("The server answered HTTP %1.").arg(status);
                }
                finish(key, std::unexpected(MCPTransportError::failed(sentence)));
                return false;
            }
            const QByteArray session = ex->reply->rawHeader("Mcp-Session-Id");
            if (ex->reply->hasRawHeader("Mcp-Session-Id"))
                m_sessionID = QString::fromUtf8(session);
            const QString type = QString::fromLatin1(ex->reply->rawHeader("Content-Type"));
            ex->streaming = type.section(';', 0, 0).trimmed().compare(QLatin1String("text/event-stream"),
                                                                      Qt::CaseInsensitive) == 0;
            return true;
        };

        QObject::connect(reply, &HttpReply::metaDataChanged, reply, [checkHeaders] { checkHeaders(); });
        QObject::connect(reply, &HttpReply::redirected, reply, [this, key, ex, checkHeaders](const QUrl& to) {
            if (!m_exchanges.contains(key))
                return;
            if (followsRedirect(ex->hop, to)) {
                ex->hop = to;
                ex->reply->redirectAllowed();
                return;
            }
            // Not followed: the redirect itself is the server's answer.
            ex->redirectRefused = true;
            // A request ends here with the status's sentence; a notification's answer nobody reads.
            if (checkHeaders() && m_exchanges.contains(key))
                finish(key, QJsonValue());
        });
        QObject::connect(reply, &HttpReply::readyRead, reply, [this, key, ex, checkHeaders, handle] {
            if (!checkHeaders() || !m_exchanges.contains(key))
                return;
            const QByteArray chunk = ex->reply->readAll();
            if (ex->id == 0)
                return;
            if (ex->streaming) {
                if (handle(ex->events.appendBytes(chunk)))
                    return;
            } else {
                ex->whole += chunk;
            }
            // A server that never ends its message would otherwise fill memory until the time-out.
            if ((ex->streaming ? ex->events.pendingBytes() : ex->whole.size()) > m_options.maxMessageBytes)
                finish(key, std::unexpected(MCPTransportError::failed(mcpText("The server sent an oversized response."))));
        });
        QObject::connect(reply, &HttpReply::finished, reply, [this, alive, key, ex, checkHeaders, handle] {
            if (!m_exchanges.contains(key))
                return;
            const QVariant status = ex->reply->statusCode();
            const HttpReply::NetworkError error = ex->reply->error();
            // Without the network module, its own words (which say why) stand for the error's.
            const QString missingModule = ex->reply->isModuleMissing() ? ex->reply->errorString() : QString();
            const auto failureText = [&] { return missingModule.isEmpty() ? networkFailureText(error) : missingModule; };
            // Errors below 100 are the connection's own (refused, host not found, a redirect
            // to another origin); the others restate an HTTP status, which decides below.
            if (error != HttpReply::NoError && error < 100 && !ex->headersChecked) {
                finish(key, std::unexpected(MCPTransportError::failed(failureText())));
                return;
            }
            if (!status.isValid()) {
                finish(key, std::unexpected(error == HttpReply::NoError
                                                ? MCPTransportError{MCPTransportError::Kind::malformedResponse, {}}
                                                : MCPTransportError::failed(failureText())));
                return;
            }
            if (!checkHeaders() || !m_exchanges.contains(key))
                return;
            if (ex->id == 0) {
                finish(key, QJsonValue());
                return;
            }
            const QByteArray rest = ex->reply->readAll();
            bool answered = false;
            if (ex->streaming) {
                QList<QByteArray> payloads = ex->events.appendBytes(rest);
                payloads += ex->events.finishBytes();
                answered = handle(payloads);
            } else {
                ex->whole += rest;
                answered = handle({ex->whole});
            }
            // A transfer cut off after the headers explains an unanswered request better than
            // the half body does.
            if (!answered && !alive.expired())
                finish(key, std::unexpected(error != HttpReply::NoError && error < 100
                                                ? MCPTransportError::failed(failureText())
                                                : MCPTransportError{MCPTransportError::Kind::malformedResponse, {}}));
        });
    };

    if (m_authorization) {
        m_authorization(std::nullopt, [this, alive, key, weakExchange](TokenResult token) {
            auto ex = weakExchange.lock();
            if (alive.expired() || !ex || !m_exchanges.contains(key))
                return;
            if (!token) {
                finish(key, std::unexpected(token.error()));
                return;
            }
            ex->token = *token;
            ex->send();
        });
    } else {
        exchange->send();
    }
}

} // namespace kv
