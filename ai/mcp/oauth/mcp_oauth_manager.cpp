/*
 * Runs browser sign-ins, hands out access tokens and renews them for MCP servers, keeping their
 * state in the keyring. A sign-in goes from discovery through binding a loopback port, registering
 * the client, opening the browser and exchanging the code to a keyring write, with one shared
 * attempt object carried from step to step. A token request reads the keyring on the pool, then
 * answers, joins a running refresh or starts one. Asynchronous work remembers the server's
 * revision from its start, and a mismatch on return means that a newer sign-in, cancel or sign-out
 * has taken over. Manager state is touched on the main thread; pool jobs work on a copy of the
 * store.
 */
#include "ai/mcp/oauth/mcp_oauth_manager.h"

#include "ai/mcp/mcp_transport.h"
#include "platform/async.h"
#include "platform/desktop_session.h"

#include <QCoreApplication>
#include <QTimer>

namespace kv {

using MCPOAuth::Error;
using MCPOAuth::Failure;

namespace {

// Puts the task off to a later turn of the event loop. signIn refuses this way, so the caller has
// the returned cancel in hand before its callback runs.
void later(std::function<void()> task) { QTimer::singleShot(0, std::move(task)); }

// A listener that could not listen at all says why (its network module could not be loaded).
Error listenerError(const MCPOAuthListener& listener, Failure failure)
{
    Error error(failure);
    // A port that is merely taken leaves the reason empty, so the failure's own text stands in
    // that case.
    if (failure == Failure::listenerUnavailable && !listener.unavailableReason().isEmpty())
        error.message = listener.unavailableReason();
    return error;
}

// The address of an HTTP server's registration, none for a child process or a refused address.
std::optional<QString> resourceOf(const MCPServer& server)
{
    const auto* http = server.transport.http();
    if (!http)
        return std::nullopt;
    const auto resource = MCPOAuth::resourceIdentifier(http->url);
    if (!resource)
        return std::nullopt;
    return *resource;
}

// Compares an optional address with the registration's resource. No address never equals a string,
// so a child process or a refused URL owns no registration. After a server's URL is edited to
// another address, the stored token no longer counts as its own and is not handed out for it.
bool belongsTo(const MCPOAuth::Registration& registration, const MCPServer& server)
{
    return resourceOf(server) == registration.resource;
}

// The failure of a keyring job that threw: nobody waits on a pool job's throw, so without an
// answer the operation, and whoever waits for it, would never end.
Error keyringThrew()
{
    return Error::other(mcpText("The login keyring could not be used."));
}

// A change of the server's record given up because the keyring did not give the record: saving
// without it would lose the server's header and environment values, or its sign-in.
Error unreadRecordError(const KeychainSecretStore::StoreError& error, bool signingOut = false)
{
    // Without a keyring there is nothing to unlock, so its own message is passed on instead of the
    // advice below.
    if (mcpKeyringMissing(error))
        return Error::other(error.keyring.message);
    //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
    const char* signIn = QT_TRANSLATE_NOOP("MCP", "The sign-in could not be saved, because the keyring did not give the server's "
                                                  "stored secrets. Unlock the keyring in %1, then try again.");
    //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
    const char* signOut = QT_TRANSLATE_NOOP("MCP", "The sign-out could not be saved, because the keyring did not give the server's "
                                                   "stored secrets. Unlock the keyring in %1, then sign out again.");
    return Error::other(mcpText(signingOut ? signOut : signIn).arg(keyringManagerName()));
}

} // namespace

// One token refresh of one server, shared by everyone who asked while it runs.
struct MCPOAuthManager::Refresh {
    std::vector<Done<QString>> waiters;
    // Stops the running HTTP request; empty until startRefresh has sent one, so callers test it
    // before the call.
    Cancel cancel;
    // Set by the first delivery, so a second result for the same refresh is dropped.
    bool ended = false;
};

// One sign-in attempt: what it has learnt so far and what runs now.
struct MCPOAuthManager::Attempt {
    MCPServer server;
    MCPOAuth::Credentials credentials;
    // The revision this attempt put in m_revisions. Once the map holds another one, the attempt
    // must neither set the status nor go on to its next step.
    QUuid revision;
    Done<void> done;
    // Cancels the network request in flight. It changes from step to step and is emptied before
    // the keyring write.
    Cancel current;
    // The caller asked for an end, but the attempt may still be unwinding; `ended` means that the
    // outcome is settled and later callbacks must do nothing.
    bool cancelled = false;
    bool ended = false;
    // Not owned: m_listener holds the object, and later m_releasingListener. It is compared with
    // m_listener to tell whether the manager's listener is still this attempt's.
    MCPOAuthListener* listener = nullptr;
    // The listener parked by the sign-in before this one, noted at the start so that bindCallback
    // closes that one and no other.
    MCPOAuthListener* previousListener = nullptr;
    std::optional<MCPOAuthService::Discovery> discovery;
    std::optional<MCPOAuth::Registration> registration;
    // The PKCE secret made in listen. It stays here until exchangeCode sends it with the code.
    QString verifier;
};

QString MCPOAuthManager::Status::displayText() const
{
    switch (kind) {
    case Kind::signedOut:
        return mcpText("Not signed in");
    case Kind::signingIn:
        return mcpText("Waiting for sign-in…");
    case Kind::signedIn:
        return mcpText("Signed in");
    case Kind::required:
        return mcpText("Sign-in required");
    case Kind::failed:
        return text;
    }
    return {};
}

namespace {
// One table serves both writing and reading, so a name changed here makes status JSON written
// earlier unreadable. A new kind needs a row, or toJson gives an empty object for it.
constexpr std::pair<MCPOAuthManager::Status::Kind, const char*> statusNames[] = {
    {MCPOAuthManager::Status::Kind::signedOut, "signedOut"}, {MCPOAuthManager::Status::Kind::signingIn, "signingIn"},
    {MCPOAuthManager::Status::Kind::signedIn, "signedIn"},   {MCPOAuthManager::Status::Kind::required, "required"},
    {MCPOAuthManager::Status::Kind::failed, "failed"},
};
} // namespace

// Writes one key named after the kind, with an object as its value. Signed in gives
// {"signedIn":{}}; a failure with the text "x" gives {"failed":{"_0":"x"}}.
QJsonObject MCPOAuthManager::Status::toJson() const
{
    for (const auto& [k, name] : statusNames)
        if (k == kind)
            return QJsonObject{{QLatin1String(name), kind == Kind::failed ? QJsonObject{{"_0", text}} : QJsonObject()}};
    return {};
}

// The reverse of toJson. Exactly one key is accepted, an unknown name is an error, and "failed"
// must carry a string under "_0". Additional members inside the inner object are ignored.
std::expected<MCPOAuthManager::Status, QString> MCPOAuthManager::Status::fromJson(const QJsonValue& json)
{
    const QJsonObject object = json.toObject();
    // The size check also makes the begin() calls below valid, since an empty object has no first
    // entry to read.
    if (!json.isObject() || object.size() != 1)
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    for (const auto& [kind, name] : statusNames) {
        if (object.begin().key() != QLatin1String(name))
            continue;
        const QJsonValue value = object.begin().value();
        // A known name with the wrong content leaves the loop and ends in the same error as an
        // unknown name.
        if (!value.isObject())
            break;
        if (kind != Kind::failed)
            return of(kind);
        if (!value.toObject().value("_0").isString())
            break;
        return failed(value.toObject().value("_0").toString());
    }
    return std::unexpected(QStringLiteral("The sign-in status could not be read."));
}

MCPOAuthManager::MCPOAuthManager(MCPSecretStore& secrets, Scheduler& scheduler, const Clock& clock, Options options)
    : m_secrets(secrets), m_scheduler(scheduler), m_clock(clock), m_options(std::move(options))
{
}

MCPOAuthManager::~MCPOAuthManager()
{
    // Reset before the cancels run, so whatever they set off finds the manager gone and leaves its
    // members alone.
    m_alive.reset();
    // Walks a copy of the map, whose shared pointers keep each refresh in existence while its
    // cancel runs.
    for (auto& [id, refresh] : std::map(m_refreshes))
        if (refresh->cancel)
            refresh->cancel();
}

// Token expiry is judged by the injected clock, in UTC milliseconds, and not by the system time
// directly.
QDateTime MCPOAuthManager::now() const
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now().time_since_epoch()).count(), Qt::UTC);
}

// Edits a copy of the map and sets it back as a whole. No status removes the server's entry, which
// is different from storing `signedOut`.
void MCPOAuthManager::setStatus(const QUuid& server, std::optional<Status> status)
{
    Statuses statuses = m_statuses.value();
    if (status)
        statuses[server] = *status;
    else
        statuses.erase(server);
    m_statuses.set(std::move(statuses));
}

// Tells work that is still wanted from work overtaken by events. signIn, cancelSignIn and forget
// put a new random id in the map, so a job holding the earlier one fails this test. A server with
// no entry is current for nobody.
bool MCPOAuthManager::isCurrent(const QUuid& server, const QUuid& revision) const
{
    const auto it = m_revisions.find(server);
    return it != m_revisions.end() && it->second == revision;
}

MCPOAuth::Result<void> MCPOAuthManager::storeCredentials(const QUuid& server, const MCPOAuth::Credentials& credentials)
{
    return storeCredentials(m_secrets, server, credentials);
}

// Reads the whole record, replaces its sign-in part and saves it, so the server's other secrets
// survive. It uses no manager state, which lets pool jobs call it with their own copy of the
// store.
MCPOAuth::Result<void> MCPOAuthManager::storeCredentials(MCPSecretStore& store, const QUuid& server,
                                                         const MCPOAuth::Credentials& credentials)
{
    auto read = store.secretsToChange(server);
    if (!read)
        return std::unexpected(unreadRecordError(read.error()));
    MCPSecretStore::Secrets secrets = std::move(*read);
    secrets.oauth = credentials.toJson();
    // The keyring's own message is preferred; the general sentence fills in when that message is
    // empty.
    if (const auto saved = store.save(secrets, server); !saved)
        return std::unexpected(Error::other(saved.error().keyring.message.isEmpty() ? mcpText("The login keyring could not be used.")
                                                                                    : saved.error().keyring.message));
    return {};
}

// Undoes a token write that finished after its sign-in was given up. The stored token must equal
// the one written: if the late write stored "A" and a newer sign-in has since stored "B", "B"
// stays.
void MCPOAuthManager::withdrawToken(MCPSecretStore& store, const QUuid& server, const QString& accessToken)
{
    // Unread, the token stays: writing without the record would drop the rest of it.
    const auto read = store.secretsToChange(server);
    if (!read)
        return;
    auto credentials = read->oauth ? MCPOAuth::Credentials::fromJson(*read->oauth) : std::nullopt;
    if (!credentials || !credentials->token || credentials->token->accessToken != accessToken)
        return;
    // The token alone goes. The registration stays in the record, so a later sign-in may use it
    // again.
    credentials->token.reset();
    (void)storeCredentials(store, server, *credentials);
}

// Derives a status from the stored record and the given time, without asking the server. A
// registration made for another address counts as signed out.
MCPOAuthManager::Status MCPOAuthManager::storedStatus(const MCPServer& server,
                                                      const std::optional<MCPOAuth::Credentials>& credentials, const QDateTime& now)
{
    if (!credentials || !credentials->registration || !credentials->token || !belongsTo(*credentials->registration, server))
        return Status::of(Status::Kind::signedOut);
    const MCPOAuth::Token& token = *credentials->token;
    // A token with no stated expiry is taken as good until the server refuses it.
    if (!token.expiresAt)
        return Status::of(Status::Kind::signedIn);
    // With 45 seconds left and no refresh token the answer is `required`, as 45 <= 60 and nothing
    // can renew it. With a refresh token the same record still counts as signed in, since handOut
    // can renew it.
    if (now.secsTo(*token.expiresAt) <= 60 && !token.refreshToken)
        return Status::of(Status::Kind::required);
    return Status::of(Status::Kind::signedIn);
}

// Missing credentials, or ones without a registration, do mark the server. A registration for
// another address leaves the status as it is.
void MCPOAuthManager::markSignInRequired(const MCPServer& server, const std::optional<MCPOAuth::Credentials>& credentials)
{
    if (credentials && credentials->registration && !belongsTo(*credentials->registration, server))
        return;
    setStatus(server.id, Status::of(Status::Kind::required));
}

void MCPOAuthManager::markSignInRequired(const MCPServer& server)
{
    // Remembers the revision, or that there was none, before the keyring read. If a sign-in or
    // sign-out changes it during the read, the answer is dropped and cannot overwrite the newer
    // status.
    const auto known = m_revisions.find(server.id);
    const std::optional<QUuid> revision = known == m_revisions.end() ? std::nullopt : std::optional<QUuid>(known->second);
    // A keyring that throws reads as no record: the server still needs its sign-in.
    runOffMain(
        &m_answers,
        keyringJobOrElse(
            [store = m_secrets, id = server.id]() -> std::optional<MCPOAuth::Credentials> {
                const MCPSecretStore::Secrets record = store.secrets(id);
                return record.oauth ? MCPOAuth::Credentials::fromJson(*record.oauth) : std::nullopt;
            },
            []() -> std::optional<MCPOAuth::Credentials> { return std::nullopt; }),
        [this, server, revision](std::optional<MCPOAuth::Credentials> credentials) {
            const auto now = m_revisions.find(server.id);
            if ((now == m_revisions.end() ? std::nullopt : std::optional<QUuid>(now->second)) != revision)
                return;
            markSignInRequired(server, credentials);
        });
}

void MCPOAuthManager::dropRefresh(const QUuid& server)
{
    const auto it = m_refreshes.find(server);
    if (it == m_refreshes.end())
        return;
    // This copy keeps the refresh in existence after the erase. The entry goes first, so a request
    // for a token made during the cancel cannot join a refresh that is being stopped.
    const auto refresh = it->second;
    m_refreshes.erase(it);
    if (refresh->cancel)
        refresh->cancel();
}

// Gets a token valid for more than `minimumValidity` seconds where it can be renewed. `rejected`
// is the token the server has just refused, if there was one. The record is read on the pool and
// handOut decides on the main thread.
void MCPOAuthManager::accessToken(const MCPServer& server, const std::optional<QString>& rejected, int minimumValidity,
                                  Done<QString> done)
{
    // A server already known to need a sign-in is answered here, without a keyring read that might
    // ask for a password.
    if (const auto it = statuses().find(server.id); it != statuses().end() && it->second.kind == Status::Kind::required)
        return done(std::unexpected(Error(Failure::signInRequired)));
    const auto known = m_revisions.find(server.id);
    const std::optional<QUuid> revision = known == m_revisions.end() ? std::nullopt : std::optional<QUuid>(known->second);
    // The keyring may wait for its password: the record is read on the pool before each hand-out.
    // The answer reaches `done` even when the manager has gone meanwhile, as cancelled.
    // A keyring that throws answers with its failure, so the caller does not wait for ever.
    runOffMain(
        QCoreApplication::instance(),
        keyringJobOrElse(
            [store = m_secrets, id = server.id]() -> MCPOAuth::Result<std::optional<MCPOAuth::Credentials>> {
                const MCPSecretStore::Secrets record = store.secrets(id);
                return record.oauth ? MCPOAuth::Credentials::fromJson(*record.oauth) : std::nullopt;
            },
            []() -> MCPOAuth::Result<std::optional<MCPOAuth::Credentials>> { return std::unexpected(keyringThrew()); }),
        [this, alive = std::weak_ptr<bool>(m_alive), server, rejected, minimumValidity, revision,
         done = std::move(done)](MCPOAuth::Result<std::optional<MCPOAuth::Credentials>> read) mutable {
            if (!alive.lock())
                return done(std::unexpected(Error(Failure::cancelled)));
            if (!read)
                return done(std::unexpected(read.error()));
            const std::optional<MCPOAuth::Credentials>& credentials = *read;
            // Signed out, forgotten or signed in again while the record was read: it is read again.
            const auto now = m_revisions.find(server.id);
            // Two first calls may both start with no revision. If the first one starts a refresh,
            // handOut creates a revision, so the second sees a change, reads again and then joins
            // that refresh or gets the new token.
            if ((now == m_revisions.end() ? std::nullopt : std::optional<QUuid>(now->second)) != revision)
                return accessToken(server, rejected, minimumValidity, std::move(done));
            handOut(server, rejected, minimumValidity, credentials, std::move(done));
        });
}

void MCPOAuthManager::handOut(const MCPServer& server, const std::optional<QString>& rejected, int minimumValidity,
                              const std::optional<MCPOAuth::Credentials>& credentials, Done<QString> done)
{
    // Asked again after the read: a refresh that failed meanwhile sets `required` without changing
    // the revision, so the caller's comparison does not notice it.
    if (const auto it = statuses().find(server.id); it != statuses().end() && it->second.kind == Status::Kind::required)
        return done(std::unexpected(Error(Failure::signInRequired)));
    if (!credentials || !credentials->registration || !credentials->token || !belongsTo(*credentials->registration, server)) {
        markSignInRequired(server, credentials);
        return done(std::unexpected(Error(Failure::signInRequired)));
    }
    // Comes before the expiry test because these credentials may have been read before the running
    // refresh replaces the token. Joining also keeps two requests from spending the same refresh
    // token.
    if (const auto it = m_refreshes.find(server.id); it != m_refreshes.end()) {
        it->second->waiters.push_back(std::move(done));
        return;
    }
    const MCPOAuth::Token& token = *credentials->token;
    // A token that cannot be renewed is used until 60 seconds before its end, whatever the caller
    // asked. With 200 seconds left and a minimum of 300, a token with a refresh token is renewed
    // (200 <= 300), and one without is handed out (200 > 60).
    const int margin = token.refreshToken ? minimumValidity : 60;
    // A refusal counts only for the token still stored. If "T1" was refused and the record already
    // holds "T2", then "T2" is handed out with no new refresh. An expired token gives a negative
    // number of seconds and is due as well.
    const bool due = (rejected && *rejected == token.accessToken) ||
                     (token.expiresAt && now().secsTo(*token.expiresAt) <= margin);
    if (!due)
        return done(token.accessToken);

    // Keeps an existing revision and makes one for a server that has none; without an entry
    // isCurrent would reject the refresh's own result.
    auto [revisionIt, inserted] = m_revisions.try_emplace(server.id, QUuid::createUuid());
    const QUuid revision = revisionIt->second;
    auto refresh = std::make_shared<Refresh>();
    // Entered before startRefresh, which may deliver at once when no request can be built; the
    // first waiter must then find the entry to remove it.
    m_refreshes[server.id] = refresh;
    std::weak_ptr<bool> alive = m_alive;
    const QUuid id = server.id;
    // Only the caller that started the refresh records its outcome; everyone gets the same answer.
    refresh->waiters.push_back([this, alive, id, revision, refresh, done = std::move(done)](MCPOAuth::Result<QString> result) {
        if (alive.lock()) {
            const auto entry = m_refreshes.find(id);
            // The pointer is compared because dropRefresh may have removed this refresh and a
            // newer one may stand under the same server id.
            if (entry != m_refreshes.end() && entry->second == refresh)
                m_refreshes.erase(entry);
            if (result && !isCurrent(id, revision))
                result = std::unexpected(Error(Failure::cancelled));
            else if (result)
                setStatus(id, Status::of(Status::Kind::signedIn));
            else if (result.error() == Error(Failure::signInRequired) && isCurrent(id, revision))
                setStatus(id, Status::of(Status::Kind::required));
        }
        done(result);
    });
    startRefresh(server, *credentials->registration, token, refresh);
}

// Adapts accessToken to the transport's callback. The closure keeps the server as it was at this
// call, so a later edit of the server needs a new provider.
MCPHTTPTransport::TokenProvider MCPOAuthManager::tokenProvider(const MCPServer& server)
{
    std::weak_ptr<bool> alive = m_alive;
    return [this, alive, server](const std::optional<QString>& refused, std::function<void(MCPHTTPTransport::TokenResult)> done) {
        if (!alive.lock())
            return done(std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
        accessToken(server, refused, 60, [done = std::move(done)](MCPOAuth::Result<QString> token) {
            if (token)
                return done(*token);
            // Sign-in required and cancelled keep their kinds, so the transport can tell them
            // apart; the other errors arrive as a failure with text.
            if (token.error() == Error(Failure::signInRequired))
                return done(std::unexpected(MCPTransportError{MCPTransportError::Kind::signInRequired, {}}));
            if (token.error().isCancelled())
                return done(std::unexpected(MCPTransportError{MCPTransportError::Kind::cancelled, {}}));
            done(std::unexpected(MCPTransportError::failed(token.error().description())));
        });
    };
}

// Sends the refresh request, stores the new token and gives every waiter one result. The token is
// delivered after the keyring write has succeeded, so a failed write reaches the waiters as an
// error. Errors go through `deliver` too, since a waiter left out would wait for ever.
void MCPOAuthManager::startRefresh(const MCPServer& server, const MCPOAuth::Registration& registration,
                                   const MCPOAuth::Token& token, const std::shared_ptr<Refresh>& refresh)
{
    const QUuid revision = m_revisions[server.id];
    const auto request = requestToken(registration, std::nullopt, std::nullopt, token);
    auto deliver = [refresh](MCPOAuth::Result<QString> result) {
        if (refresh->ended)
            return;
        refresh->ended = true;
        // The waiters are moved out before they run, so one that asks for a token again cannot
        // change the list being walked. It also breaks the cycle of the first waiter holding the
        // refresh that holds it.
        for (auto& waiter : std::vector(std::move(refresh->waiters)))
            waiter(result);
    };
    if (!request)
        return deliver(std::unexpected(request.error()));
    std::weak_ptr<bool> alive = m_alive;
    const QUuid id = server.id;
    refresh->cancel = MCPOAuthHTTP::data(
        request->request, "POST", request->body, MCPOAuthHTTP::bodyLimit,
        [this, alive, id, revision, registration, token, deliver](MCPOAuth::Result<MCPOAuthHTTP::Response> answer) {
            if (!answer)
                return deliver(std::unexpected(answer.error()));
            // The server refused the refresh token itself, so the first waiter marks the server
            // `required`. Other bad statuses count as network failures, which leave the status
            // alone, so a later call may try again.
            if (answer->status == 400 || answer->status == 401)
                return deliver(std::unexpected(Error(Failure::signInRequired)));
            if (answer->status < 200 || answer->status > 299)
                return deliver(std::unexpected(Error(Failure::network)));
            // Must come before now() and isCurrent, which read members of the manager.
            if (!alive.lock())
                return deliver(std::unexpected(Error(Failure::cancelled)));
            const auto fresh = MCPOAuth::decodeToken(answer->body, token, now());
            if (!fresh)
                return deliver(std::unexpected(fresh.error()));
            if (!isCurrent(id, revision))
                return deliver(std::unexpected(Error(Failure::cancelled)));
            // The keyring is read and written on the shared pool; the answer goes to the waiters
            // even when the manager has gone meanwhile (they then learn of it themselves).
            runOffMain(
                QCoreApplication::instance(),
                keyringJobOrElse(
                    [store = m_secrets, id, registration, token = *fresh]() mutable -> MCPOAuth::Result<void> {
                        // The record is read afresh inside the job, since it may have changed
                        // during the request. The new token goes into what is stored now, not into
                        // the credentials the refresh began with.
                        const auto record = store.secretsToChange(id);
                        if (!record)
                            return std::unexpected(unreadRecordError(record.error()));
                        auto credentials = record->oauth ? MCPOAuth::Credentials::fromJson(*record->oauth) : std::nullopt;
                        // Credentials changed meanwhile: the new token belongs to nobody.
                        if (!credentials || credentials->registration != registration)
                            return std::unexpected(Error(Failure::cancelled));
                        credentials->token = token;
                        return storeCredentials(store, id, *credentials);
                    },
                    []() -> MCPOAuth::Result<void> { return std::unexpected(keyringThrew()); }),
                [this, alive, id, revision, store = m_secrets, deliver, accessToken = fresh->accessToken](MCPOAuth::Result<void> stored) mutable {
                    if (!stored)
                        return deliver(std::unexpected(stored.error()));
                    // Signed out or forgotten while the keyring wrote: the write may have put the
                    // token back after the sign-out took it out, so it is taken out again, after it, off the
                    // main thread as the write was.
                    if (alive.lock() && !isCurrent(id, revision)) {
                        runOffMain(
                            QCoreApplication::instance(),
                            keyringJobOrElse([store, id, accessToken]() mutable { withdrawToken(store, id, accessToken); }, [] {}),
                            [deliver] { deliver(std::unexpected(Error(Failure::cancelled))); });
                        return;
                    }
                    deliver(accessToken);
                });
        });
}

// Builds the request for both grants. A code with its verifier gives the code exchange, otherwise
// a refresh token that is not empty gives a refresh. With neither, the answer is `signInRequired`
// and nothing is sent.
MCPOAuth::Result<MCPOAuthManager::TokenRequest> MCPOAuthManager::requestToken(const MCPOAuth::Registration& registration,
                                                                              const std::optional<QString>& code,
                                                                              const std::optional<QString>& verifier,
                                                                              const std::optional<MCPOAuth::Token>& previous) const
{
    std::map<QString, QString> fields{{"client_id", registration.clientID}, {"resource", registration.resource}};
    if (code && verifier) {
        fields["grant_type"] = "authorization_code";
        fields["code"] = *code;
        fields["code_verifier"] = *verifier;
        // OAuth wants the same redirect address here as in the authorization request, so both use
        // the one in the registration.
        fields["redirect_uri"] = registration.redirectURI;
    } else if (previous && previous->refreshToken && !previous->refreshToken->isEmpty()) {
        fields["grant_type"] = "refresh_token";
        fields["refresh_token"] = *previous->refreshToken;
    } else {
        return std::unexpected(Error(Failure::signInRequired));
    }
    // The endpoint comes from stored or fetched data, so it is checked before a code, refresh
    // token or client secret is sent to it.
    const auto endpoint = MCPOAuth::validated(registration.tokenEndpoint);
    if (!endpoint)
        return std::unexpected(endpoint.error());
    TokenRequest request{HttpRequest(*endpoint), {}};
    request.request.setTransferTimeout(30'000);
    const bool hasSecret = registration.clientSecret && !registration.clientSecret->isEmpty();
    // The id and the secret are encoded separately before the colon joins them, as OAuth asks for
    // Basic client authentication. With no secret, neither branch applies and the client is named
    // by `client_id` alone.
    if (registration.authMethod == QLatin1String("client_secret_basic") && hasSecret)
        request.request.setRawHeader(
            "Authorization",
            "Basic " + (MCPOAuth::percentEncoded(registration.clientID) + ':' + MCPOAuth::percentEncoded(*registration.clientSecret)).toBase64());
    else if (registration.authMethod == QLatin1String("client_secret_post") && hasSecret)
        fields["client_secret"] = *registration.clientSecret;
    // The body is built last, because the branch above may still have added the client secret to
    // the fields.
    request.body = MCPOAuth::formBody(fields);
    request.request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    request.request.setRawHeader("Accept", "application/json");
    return request;
}

// Ends the running sign-in if it belongs to this server, otherwise does nothing. m_signingIn is
// not cleared here: the attempt clears it when it reaches fail, and until then a new sign-in is
// answered with `signInInProgress`.
void MCPOAuthManager::cancelSignIn(const QUuid& server)
{
    if (m_signingIn != server)
        return;
    // Changed before the listener is finished, so the attempt is no longer current when it fails
    // and leaves the status to this method.
    m_revisions[server] = QUuid::createUuid();
    if (m_listener)
        m_listener->finish(std::unexpected(Failure::cancelled));
    setStatus(server, Status::of(Status::Kind::signedOut));
}

// Drops what the manager knows about the server in memory; the keyring record is left untouched.
// Sign-in or refresh work still under way loses its revision and ends as cancelled.
void MCPOAuthManager::forget(const QUuid& server)
{
    cancelSignIn(server);
    m_revisions[server] = QUuid::createUuid();
    // Follows the new revision, so a refresh that delivers while it is being cancelled cannot set
    // a status.
    dropRefresh(server);
    // Comes last because cancelSignIn may just have set `signedOut`, and here no entry at all
    // should remain.
    setStatus(server, std::nullopt);
}

// Forgets the server, then takes its token out of the keyring on the pool. If the keyring fails,
// the caller gets the error and the server stays without a status, as forget left it.
void MCPOAuthManager::signOut(const QUuid& server, Done<void> done)
{
    forget(server);
    // Read after forget, which has just made this revision; an earlier one would fail the check in
    // the answer.
    const QUuid revision = m_revisions[server];
    // Signing out is one of the server operations that run in turn: it answers even when the
    // keyring throws, so the ones after it still run.
    runOffMain(
        &m_answers,
        keyringJobOrElse(
            [store = m_secrets, server]() mutable -> MCPOAuth::Result<void> {
                const auto record = store.secretsToChange(server);
                if (!record)
                    return std::unexpected(unreadRecordError(record.error(), true));
                auto credentials = record->oauth ? MCPOAuth::Credentials::fromJson(*record->oauth) : std::nullopt;
                // Nothing stored to sign out of counts as success, and the record is not written.
                if (!credentials)
                    return {};
                credentials->token.reset();
                return storeCredentials(store, server, *credentials);
            },
            []() -> MCPOAuth::Result<void> { return std::unexpected(keyringThrew()); }),
        [this, server, revision, done = std::move(done)](MCPOAuth::Result<void> stored) {
            // A sign-in begun since keeps the status it set.
            if (stored && isCurrent(server, revision))
                setStatus(server, Status::of(Status::Kind::signedOut));
            done(stored);
        });
}

// Ends the listener's attempt, which stops its listening, and makes room for the next sign-in.
void MCPOAuthManager::releaseListener()
{
    if (m_listener)
        m_listener->finish(std::unexpected(Failure::cancelled));
    // The listener is parked instead of destroyed, since the ended attempt still points to it. It
    // goes when a later release takes its place.
    if (m_listener)
        m_releasingListener = std::move(m_listener);
    m_signingIn.reset();
}

// Starts an attempt and returns a function that cancels it. A refusal returns an empty one, as
// there is nothing to stop, and reports through `done`.
MCPOAuthManager::Cancel MCPOAuthManager::signIn(const MCPServer& server, const MCPOAuth::Credentials& credentials, Done<void> done)
{
    // One sign-in runs at a time for the whole manager, whichever server it is for, because there
    // is one m_signingIn and one m_listener.
    if (m_signingIn) {
        later([done] { done(std::unexpected(Error(Failure::signInInProgress))); });
        return {};
    }
    if (!server.transport.http()) {
        later([done] { done(std::unexpected(Error(Failure::invalidMetadata))); });
        return {};
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->server = server;
    attempt->credentials = credentials;
    attempt->done = std::move(done);
    attempt->revision = QUuid::createUuid();
    // The new revision is in place before the old refresh is dropped, so that refresh can no
    // longer set this server's status.
    m_revisions[server.id] = attempt->revision;
    dropRefresh(server.id);
    m_signingIn = server.id;
    setStatus(server.id, Status::of(Status::Kind::signingIn));
    attempt->previousListener = m_releasingListener.get();
    // No port is taken yet. bindCallback binds this listener, or replaces it when a kept
    // registration names its own port.
    m_listener = std::make_unique<MCPOAuthListener>(m_scheduler, m_options.port);
    attempt->listener = m_listener.get();

    std::weak_ptr<bool> alive = m_alive;
    attempt->current = MCPOAuthService::discover(server.transport.http()->url, [this, alive, attempt](
                                                                                 MCPOAuth::Result<MCPOAuthService::Discovery> discovery) {
        if (!alive.lock() || attempt->ended)
            return;
        if (!discovery)
            return fail(attempt, discovery.error());
        if (attempt->cancelled || !isCurrent(attempt->server.id, attempt->revision))
            return fail(attempt, Failure::cancelled);
        // Stored before bindCallback, which dereferences it to decide whether the old registration
        // can be used again.
        attempt->discovery = *discovery;
        // The port is taken before the client is registered, because the registration has to name
        // the redirect address with its port.
        const auto callback = bindCallback(attempt);
        if (!callback)
            return fail(attempt, callback.error());
        attempt->current = MCPOAuthService::registerClient(
            *discovery, attempt->credentials, *callback,
            [this, alive, attempt](MCPOAuth::Result<MCPOAuth::Registration> registration) {
                if (!alive.lock() || attempt->ended)
                    return;
                if (!registration)
                    return fail(attempt, attempt->cancelled ? Error(Failure::cancelled) : registration.error());
                attempt->registration = *registration;
                listen(attempt);
            });
    });
    return [this, alive, attempt] {
        if (!alive.lock() || attempt->ended)
            return;
        // Set before the request is cancelled, so an error from a registration stopped this way is
        // reported as cancelled.
        attempt->cancelled = true;
        if (auto cancel = std::move(attempt->current))
            cancel();
        // The cancel above may already have ended the attempt and released its listener;
        // m_listener may then be empty or belong to another sign-in, which must not be finished.
        if (!attempt->ended && m_listener.get() == attempt->listener && m_listener)
            m_listener->finish(std::unexpected(Failure::cancelled));
    };
}

// Takes the loopback port and returns the redirect address for it. A reusable registration naming
// port 51234 is tried on 51234 first. If that port is taken, a client with no id entered by the
// user drops the registration and goes on with the listener made in signIn.
MCPOAuth::Result<QString> MCPOAuthManager::bindCallback(const std::shared_ptr<Attempt>& attempt)
{
    // The last attempt's listener is closed before this one takes a port.
    if (attempt->previousListener && m_releasingListener.get() == attempt->previousListener)
        m_releasingListener->finish(std::unexpected(Failure::cancelled));
    // A registration the server keeps names its redirect address, port and all; reusing it means
    // listening on that port. Otherwise any free port will do (RFC 8252, 7.3).
    std::optional<quint16> fixed;
    if (const auto& stored = attempt->credentials.registration)
        if (const auto port = MCPOAuthService::callbackPort(stored->redirectURI);
            port && MCPOAuthService::reusable(*attempt->discovery, attempt->credentials, stored->redirectURI))
            fixed = port;
    if (fixed) {
        auto pinned = std::make_unique<MCPOAuthListener>(m_scheduler, *fixed);
        if (pinned->bind()) {
            // The attempt's pointer and m_listener must change together: fail and the cancel
            // function compare them to see whether the listener is this attempt's. The assignment
            // below destroys the first listener, so the old pointer must not be used afterwards.
            attempt->listener = pinned.get();
            m_listener = std::move(pinned);
            return MCPOAuthService::callbackAddress(*fixed);
        }
        // Nothing can listen on any port: another port would fail the same way.
        if (!pinned->unavailableReason().isEmpty())
            return std::unexpected(listenerError(*pinned, Failure::listenerUnavailable));
        // A client this program registered can be registered again on another port; one the
        // user registered with the server by hand cannot.
        if (!attempt->credentials.clientID.isEmpty()) {
            Error error(Failure::listenerUnavailable);
            error.message = mcpText("Sign-in must use loopback port %1, the one this server's client registration names, "
                                    "and another app is using it. Close that app and retry.")
                                .arg(*fixed);
            return std::unexpected(error);
        }
        // With the old registration gone, registerClient works from credentials that no longer
        // name the busy port.
        attempt->credentials.registration.reset();
    }
    const auto port = attempt->listener->bind();
    if (!port)
        return std::unexpected(listenerError(*attempt->listener, port.error()));
    return MCPOAuthService::callbackAddress(*port);
}

// Prepares the PKCE and state values, starts the listener and then opens the browser. That order
// matters: a browser already signed in may redirect at once and must find the port answering.
void MCPOAuthManager::listen(const std::shared_ptr<Attempt>& attempt)
{
    const auto verifierBytes = MCPOAuthService::randomBytes();
    const auto stateBytes = MCPOAuthService::randomBytes();
    if (!verifierBytes)
        return fail(attempt, verifierBytes.error());
    if (!stateBytes)
        return fail(attempt, stateBytes.error());
    // The challenge goes out in the browser's address, while the verifier stays here until the
    // code exchange. Someone who sees just the redirect therefore lacks what is needed to use the
    // code.
    const auto [verifier, challenge] = MCPOAuth::pkcePair(*verifierBytes);
    attempt->verifier = verifier;
    // The same state goes to the listener and into the authorization address, which ties the
    // redirect to this attempt.
    const QString state = QString::fromLatin1(MCPOAuth::base64URL(*stateBytes));
    const MCPOAuth::ServerMetadata& metadata = attempt->discovery->metadata;
    // The issuer parameter is required in the redirect when the server's metadata announces it;
    // metadata that says nothing counts as not required.
    const auto started = attempt->listener->start(state, attempt->registration->issuer,
                                                  metadata.authorizationResponseIssParameterSupported.value_or(false),
                                                  m_options.browserTimeout);
    if (!started)
        return fail(attempt, listenerError(*attempt->listener, started.error()));
    const auto address = MCPOAuth::authorizationURL(metadata, *attempt->registration, challenge, state, attempt->discovery->scope);
    if (!address)
        return fail(attempt, address.error());
    // A cancel or forget may have come while the client was being registered; no browser page is
    // opened for an attempt given up.
    if (attempt->cancelled || !isCurrent(attempt->server.id, attempt->revision))
        return fail(attempt, Failure::cancelled);
    // An opener that is missing or returns false ends the attempt now, instead of leaving it to
    // wait for the browser timeout.
    if (!m_options.openURL || !m_options.openURL(*address))
        return fail(attempt, Failure::network);
    std::weak_ptr<bool> alive = m_alive;
    attempt->listener->code([this, alive, attempt](MCPOAuthListener::Outcome code) {
        // The listener calls back from inside its own handling: go on from a clean turn.
        later([this, alive, attempt, code] {
            if (!alive.lock() || attempt->ended)
                return;
            if (!code)
                return fail(attempt, attempt->cancelled ? Error(Failure::cancelled) : Error(code.error()));
            exchangeCode(attempt, *code);
        });
    });
}

// Trades the code and verifier for a token, then saves token and registration together. The status
// becomes `signedIn` after the write succeeds, so a sign-in that could not be stored is shown as
// failed.
void MCPOAuthManager::exchangeCode(const std::shared_ptr<Attempt>& attempt, const QString& code)
{
    const auto request = requestToken(*attempt->registration, code, attempt->verifier, std::nullopt);
    if (!request)
        return fail(attempt, request.error());
    std::weak_ptr<bool> alive = m_alive;
    attempt->current = MCPOAuthHTTP::data(
        request->request, "POST", request->body, MCPOAuthHTTP::bodyLimit,
        [this, alive, attempt](MCPOAuth::Result<MCPOAuthHTTP::Response> answer) {
            if (!alive.lock() || attempt->ended)
                return;
            if (!answer)
                return fail(attempt, answer.error());
            // Here the refusal concerns the code. fail shows it as a failed sign-in, whereas a
            // refused refresh sets the status `required`.
            if (answer->status == 400 || answer->status == 401)
                return fail(attempt, Failure::signInRequired);
            if (answer->status < 200 || answer->status > 299)
                return fail(attempt, Failure::network);
            const auto token = MCPOAuth::decodeToken(answer->body, std::nullopt, now());
            if (!token)
                return fail(attempt, token.error());
            if (attempt->cancelled || !isCurrent(attempt->server.id, attempt->revision))
                return fail(attempt, Failure::cancelled);
            MCPOAuth::Credentials credentials = attempt->credentials;
            // The registration is saved with the token, because handOut refuses a token without
            // one, and a later sign-in can try to reuse its client and port.
            credentials.registration = *attempt->registration;
            credentials.token = *token;
            // The request has been answered, so a cancel from here on has no network call to stop.
            attempt->current = {};
            runOffMain(
                &m_answers,
                keyringJobOrElse(
                    [store = m_secrets, id = attempt->server.id, credentials]() mutable { return storeCredentials(store, id, credentials); },
                    []() -> MCPOAuth::Result<void> { return std::unexpected(keyringThrew()); }),
                [this, attempt, store = m_secrets, accessToken = token->accessToken](MCPOAuth::Result<void> stored) mutable {
                    if (attempt->ended)
                        return;
                    if (!stored)
                        return fail(attempt, stored.error());
                    // Forgotten while the keyring wrote (the server removed or edited): the
                    // attempt ends as cancelled, and the token the write may have put back after
                    // the removal is taken out again, after it, off the main thread as it was.
                    if (!isCurrent(attempt->server.id, attempt->revision)) {
                        runOffMain(
                            &m_answers,
                            keyringJobOrElse([store, id = attempt->server.id, accessToken]() mutable { withdrawToken(store, id, accessToken); },
                                             [] {}),
                            [this, attempt] { fail(attempt, Failure::cancelled); });
                        return;
                    }
                    // Set first, so callbacks that the listener's release may set off find the
                    // attempt finished.
                    attempt->ended = true;
                    setStatus(attempt->server.id, Status::of(Status::Kind::signedIn));
                    // Released before `done` runs, so the caller may start another sign-in from
                    // inside its callback without being told that one is in progress.
                    releaseListener();
                    attempt->done({});
                });
        });
}

// The common end for attempts that do not succeed. The first call settles the outcome and later
// ones return at once, so `done` runs once.
void MCPOAuthManager::fail(const std::shared_ptr<Attempt>& attempt, MCPOAuth::Error error)
{
    if (attempt->ended)
        return;
    attempt->ended = true;
    // An overtaken attempt leaves the status to whoever changed the revision. A cancelled one that
    // is still current goes back to `signedOut`, without an error text.
    if (isCurrent(attempt->server.id, attempt->revision))
        setStatus(attempt->server.id, error.isCancelled() ? Status::of(Status::Kind::signedOut) : Status::failed(error.description()));
    // Released only while m_listener is this attempt's; otherwise the release would end someone
    // else's sign-in and clear m_signingIn under it.
    if (m_listener.get() == attempt->listener)
        releaseListener();
    attempt->done(std::unexpected(error));
}

} // namespace kv
