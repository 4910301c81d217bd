#pragma once
// The one OAuth authority of the process for MCP servers: each server's sign-in status, bearer
// tokens that stay valid long enough (one refresh per server at a time, shared by everyone who
// asks), the token requests of both grants, the interactive sign-in through the browser and the
// loopback listener, sign-out and forgetting. Tokens live only in the keyring record of the
// server and are never logged. Main thread only; the keyring reads before a token is handed out
// and the writes that end a sign-in, a token refresh and a sign-out run on the shared pool (a locked keyring's prompt can hold them for as long as
// the user takes).

#include "ai/mcp/mcp_http_transport.h"
#include "ai/mcp/mcp_secret_store.h"
#include "ai/mcp/mcp_server.h"
#include "ai/mcp/oauth/mcp_oauth_http.h"
#include "ai/mcp/oauth/mcp_oauth_listener.h"
#include "ai/mcp/oauth/mcp_oauth_service.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/network/http_client.h"

#include <QObject>
#include <QUuid>

#include <map>
#include <memory>

namespace kv {

class MCPOAuthManager {
public:
    struct Status {
        enum class Kind { signedOut, signingIn, signedIn, required, failed };
        Kind kind = Kind::signedOut;
        QString text; // failed

        static Status of(Kind kind) { return {kind, {}}; }
        static Status failed(QString text) { return {Kind::failed, std::move(text)}; }
        QString displayText() const;
        bool operator==(const Status&) const = default;
        QJsonObject toJson() const;
        static std::expected<Status, QString> fromJson(const QJsonValue& json);
    };
    using Statuses = std::map<QUuid, Status>;

    struct Options {
        // The loopback port the browser is sent back to when no stored registration names one;
        // by default one the system gives.
        quint16 port = MCPOAuthListener::anyPort;
        Duration browserTimeout = std::chrono::seconds(300);
        // Opens an address in the user's browser; false when that failed.
        std::function<bool(const QUrl&)> openURL;
    };

    struct TokenRequest {
        HttpRequest request;
        QByteArray body;
    };

    using Cancel = MCPOAuthHTTP::Cancel;
    template <typename T>
    using Done = std::function<void(MCPOAuth::Result<T>)>;

    MCPOAuthManager(MCPSecretStore& secrets, Scheduler& scheduler, const Clock& clock, Options options);
    ~MCPOAuthManager();
    MCPOAuthManager(const MCPOAuthManager&) = delete;
    MCPOAuthManager& operator=(const MCPOAuthManager&) = delete;

    const Statuses& statuses() const { return m_statuses.value(); }
    [[nodiscard]] Subscription observe(std::function<void(const Statuses&)> callback) { return m_statuses.observe(std::move(callback)); }
    const std::optional<QUuid>& signingIn() const { return m_signingIn; }

    static Status storedStatus(const MCPServer& server, const std::optional<MCPOAuth::Credentials>& credentials,
                               const QDateTime& now);
    // A token valid for at least `minimumValidity` seconds; `rejected` is the token the server just
    // refused, if any. `done` runs once, possibly before this returns (the keyring record is
    // read on the pool first, unless a sign-in is already known to be needed).
    void accessToken(const MCPServer& server, const std::optional<QString>& rejected, int minimumValidity,
                     Done<QString> done);
    // The bearer tokens of one server's connection: valid a minute more, a new one after a refusal.
    MCPHTTPTransport::TokenProvider tokenProvider(const MCPServer& server);
    void markSignInRequired(const MCPServer& server, const std::optional<MCPOAuth::Credentials>& credentials);
    // The same for a server whose connection was told to sign in: its record is read on the pool
    // first. A sign-in begun, a sign-out or a forget meanwhile stands.
    void markSignInRequired(const MCPServer& server);
    void cancelSignIn(const QUuid& server);
    void forget(const QUuid& server);
    // Forgets the server's sign-in at once and takes its token out of the keyring record (the
    // client and registration stay), on the pool; `done` runs once, on a later turn.
    void signOut(const QUuid& server, Done<void> done);
    MCPOAuth::Result<TokenRequest> requestToken(const MCPOAuth::Registration& registration, const std::optional<QString>& code,
                                                const std::optional<QString>& verifier,
                                                const std::optional<MCPOAuth::Token>& previous) const;
    // The browser sign-in with the credentials to use (what the user typed and the stored
    // registration). `done` runs once, never before this returns; the returned action abandons
    // the attempt, which then ends as cancelled.
    Cancel signIn(const MCPServer& server, const MCPOAuth::Credentials& credentials, Done<void> done);

private:
    struct Refresh;
    struct Attempt;

    QDateTime now() const;
    void setStatus(const QUuid& server, std::optional<Status> status);
    bool isCurrent(const QUuid& server, const QUuid& revision) const;
    // The rest of accessToken once the server's record has been read.
    void handOut(const MCPServer& server, const std::optional<QString>& rejected, int minimumValidity,
                 const std::optional<MCPOAuth::Credentials>& credentials, Done<QString> done);
    MCPOAuth::Result<void> storeCredentials(const QUuid& server, const MCPOAuth::Credentials& credentials);
    // Runs on any thread: the server's record read, its credentials replaced and written back.
    // Takes a token this manager wrote back out of the keyring, unless another has replaced it.
    static void withdrawToken(MCPSecretStore& store, const QUuid& server, const QString& accessToken);
    static MCPOAuth::Result<void> storeCredentials(MCPSecretStore& secrets, const QUuid& server,
                                                   const MCPOAuth::Credentials& credentials);
    void dropRefresh(const QUuid& server);
    void startRefresh(const MCPServer& server, const MCPOAuth::Registration& registration, const MCPOAuth::Token& token,
                      const std::shared_ptr<Refresh>& refresh);
    void releaseListener();
    void fail(const std::shared_ptr<Attempt>& attempt, MCPOAuth::Error error);
    void exchangeCode(const std::shared_ptr<Attempt>& attempt, const QString& code);
    void listen(const std::shared_ptr<Attempt>& attempt);
    MCPOAuth::Result<QString> bindCallback(const std::shared_ptr<Attempt>& attempt);

    MCPSecretStore& m_secrets;
    Scheduler& m_scheduler;
    const Clock& m_clock;
    Options m_options;
    Observable<Statuses> m_statuses;
    std::map<QUuid, QUuid> m_revisions;
    std::map<QUuid, std::shared_ptr<Refresh>> m_refreshes;
    std::unique_ptr<MCPOAuthListener> m_listener;
    std::unique_ptr<MCPOAuthListener> m_releasingListener;
    std::optional<QUuid> m_signingIn;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Receives the answers of work off the main thread; they are dropped once the manager goes.
    QObject m_answers;
};

} // namespace kv
