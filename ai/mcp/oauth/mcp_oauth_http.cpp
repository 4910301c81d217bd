/*
 * Carries one HTTP request from its checks to a single callback. `requestJSON` prepares a request
 * and passes it to `data`, which checks the URL, sends it and gathers the body piece by piece.
 * Success, an oversized body, a broken connection and a cancel all meet in `Exchange::end`, where
 * the first to arrive wins and the rest are ignored.
 */
#include "ai/mcp/oauth/mcp_oauth_http.h"

#include "platform/network/http_client.h"

#include <QTimer>

#include <memory>

namespace kv {

// Names match without regard to case, and the first match wins if a header is repeated.
std::optional<QString> MCPOAuthHTTP::Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return std::nullopt;
}

namespace {

// The state of one request. Once it is sent, the reply's `finished` connection owns the exchange
// and keeps it alive after `data` returns. `end` drops that connection, so each way out has to
// pass through it for the memory to be released.
struct Exchange {
    std::unique_ptr<HttpClient> manager;
    HttpReply* reply = nullptr;
    QByteArray body;
    qint64 limit = 0;
    bool done = false;
    MCPOAuthHTTP::Done<MCPOAuthHTTP::Response> callback;

    void end(MCPOAuth::Result<MCPOAuthHTTP::Response> result)
    {
        if (done)
            return;
        done = true;
        if (reply) {
            // Disconnected before the abort, which could otherwise signal `finished` in the middle
            // of this call.
            QObject::disconnect(reply, nullptr, nullptr, nullptr);
            reply->abort();
            reply->deleteLater();
            reply = nullptr;
        }
        // The manager goes on a later turn: this may run inside one of its replies' signals.
        if (manager)
            manager.release()->deleteLater();
        // Moved out so that what the callback captured is released when this returns. It runs
        // last, with the request already taken down, so it may start another one.
        auto run = std::move(callback);
        run(std::move(result));
    }
};

} // namespace

MCPOAuthHTTP::Cancel MCPOAuthHTTP::data(HttpRequest request, const QByteArray& method, const QByteArray& body,
                                        qint64 limit, Done<Response> done)
{
    auto exchange = std::make_shared<Exchange>();
    exchange->limit = limit;
    exchange->callback = std::move(done);
    // Waits for a later turn of the event loop, so the caller holds its `Cancel` before the
    // callback runs. If it cancels in between, `cancelled` is delivered and the timer's call does
    // nothing.
    const auto fail = [exchange](MCPOAuth::Error error) {
        QTimer::singleShot(0, [exchange, error] { exchange->end(std::unexpected(error)); });
    };
    if (request.url().isEmpty()) {
        fail(MCPOAuth::Failure::invalidMetadata);
        return [exchange] { exchange->end(std::unexpected(MCPOAuth::Failure::cancelled)); };
    }
    if (const auto url = MCPOAuth::validated(request.url().toString(QUrl::FullyEncoded)); !url) {
        fail(url.error());
        return [exchange] { exchange->end(std::unexpected(MCPOAuth::Failure::cancelled)); };
    }
    exchange->manager = std::make_unique<HttpClient>();
    // A redirect's target has not passed the check above, so it is not followed; the 3xx answer
    // reaches the callback like any other status.
    exchange->manager->setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
    request.setRedirectPolicy(HttpRequest::ManualRedirectPolicy);
    request.setAlwaysNetwork();
    request.setManualCookies();
    request.setManualAuthentication();
    exchange->reply = exchange->manager->sendCustomRequest(request, method, body);
    // Weak for the handlers that need not own the exchange; the `finished` handler below holds the
    // strong reference.
    std::weak_ptr<Exchange> weak = exchange;
    QObject::connect(exchange->reply, &HttpReply::readyRead, exchange->reply, [weak] {
        const auto ex = weak.lock();
        if (!ex || ex->done)
            return;
        const QByteArray chunk = ex->reply->readAll();
        // Checked before appending, so the stored body never exceeds the limit. With `bodyLimit`,
        // 1,048,576 bytes pass and one more ends the request.
        if (ex->body.size() + chunk.size() > ex->limit) {
            ex->end(std::unexpected(MCPOAuth::Failure::network));
            return;
        }
        ex->body += chunk;
    });
    QObject::connect(exchange->reply, &HttpReply::finished, exchange->reply, [exchange] {
        if (exchange->done)
            return;
        // Bytes not yet taken by a `readyRead` are still in the reply and count toward the same
        // limit.
        const QByteArray rest = exchange->reply->readAll();
        if (exchange->body.size() + rest.size() > exchange->limit) {
            exchange->end(std::unexpected(MCPOAuth::Failure::network));
            return;
        }
        exchange->body += rest;
        const QVariant status = exchange->reply->statusCode();
        // A connection that broke or timed out after the headers leaves a cut body, not an
        // answer; errors that only restate the HTTP status keep the answer for the caller.
        const HttpReply::NetworkError error = exchange->reply->error();
        // Relies on the order of the error enumeration, in which connection and proxy errors come
        // before `ContentAccessDenied`; the two protocol errors lie after it and are named one by
        // one.
        const bool brokeOnTheWire = error != HttpReply::NoError
            && (error < HttpReply::ContentAccessDenied || error == HttpReply::ProtocolUnknownError
                || error == HttpReply::ProtocolFailure);
        // Without a valid status no HTTP answer arrived at all.
        if (!status.isValid() || brokeOnTheWire) {
            exchange->end(std::unexpected(MCPOAuth::Failure::network));
            return;
        }
        Response response;
        response.status = status.toInt();
        response.body = std::move(exchange->body);
        response.headers = exchange->reply->rawHeaderPairs();
        exchange->end(std::move(response));
    });
    return [weak] {
        if (const auto ex = weak.lock())
            ex->end(std::unexpected(MCPOAuth::Failure::cancelled));
    };
}

MCPOAuthHTTP::Cancel MCPOAuthHTTP::requestJSON(const QUrl& url, const std::optional<QByteArray>& body,
                                               const QString& contentType, Done<QByteArray> done)
{
    HttpRequest request(url);
    request.setTransferTimeout(30'000);
    request.setRawHeader("Accept", "application/json");
    if (body)
        request.setRawHeader("Content-Type", contentType.toUtf8());
    // The method depends on whether a body was given, not on its length: an empty but present body
    // is still a POST.
    return data(request, body ? "POST" : "GET", body.value_or(QByteArray()), bodyLimit,
                [done = std::move(done)](MCPOAuth::Result<Response> response) {
                    if (!response)
                        return done(std::unexpected(response.error()));
                    // Since redirects are not followed, a 302 fails here just as a 404 or 500
                    // does.
                    if (response->status < 200 || response->status > 299)
                        return done(std::unexpected(MCPOAuth::Failure::network));
                    done(std::move(response->body));
                });
}

} // namespace kv
