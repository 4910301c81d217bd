/*
 * Turns one JSON request of the settings window into work on the server list, the keyring and the
 * live connections, and gives the outcome to a callback. run picks the case by the request's
 * single key, decodes the payload and hands over to save, remove, signOut, test or signIn. These
 * reach the keyring through the coordinator, so the answer may come on a later turn. A test and a
 * sign-in return an action that abandons them, and a shared finished flag lets one outcome win.
 * mergedSecrets decides whether a stored sign-in still fits what was typed.
 */
#include "ai/mcp/mcp_settings_calls.h"

#include "ai/mcp/oauth/mcp_oauth.h"
#include "ai/providers/ai_connection.h"
#include "platform/async.h"
#include "platform/desktop_session.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

namespace kv {

namespace {

// The keyring's own message is preferred; the general sentence stands in when it has none, so a
// failed answer does not reach the window without text.
QString keychainSentence(const KeychainSecretStore::StoreError& error)
{
    if (!error.keyring.message.isEmpty())
        return error.keyring.message;
    return mcpText("The login keyring could not be used.");
}

// A value that is no string becomes an empty text, and that, like malformed text, parses to the
// null id. One test for null therefore covers both, and the caller gets no id.
std::optional<QUuid> idOf(const QJsonValue& value)
{
    const QUuid id = QUuid::fromString(value.toString());
    if (id.isNull())
        return std::nullopt;
    return id;
}

// Credentials as the editor sends them, or as stored: at least a client id and secret.
bool readableCredentials(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    // Only the types are tested here, so empty strings pass. A missing key is undefined, not a
    // string, and fails.
    return value.isObject() && object.value(QStringLiteral("clientID")).isString()
           && object.value(QStringLiteral("clientSecret")).isString();
}

// Gives nothing when there is no registration object, but an empty text when there is one without
// a resource. The difference matters in mergedSecrets: nothing equals the absent resource of an
// unusable address, while an empty text does not.
std::optional<QString> registeredResource(const QJsonObject& credentials)
{
    const QJsonValue registration = credentials.value(QStringLiteral("registration"));
    if (!registration.isObject())
        return std::nullopt;
    return registration.toObject().value(QStringLiteral("resource")).toString();
}

} // namespace

MCPSettingsCalls::MCPSettingsCalls(MCPSettingsStore& store, MCPCoordinator& coordinator, MCPServerManager& manager,
                                   MCPSecretStore& secrets, Hooks hooks)
    : m_store(store), m_coordinator(coordinator), m_manager(manager), m_secrets(secrets), m_hooks(std::move(hooks))
{
}

// Queued callbacks hold weak pointers to m_alive, which expire with this object. A save or removal
// whose turn ends later tests that before it touches m_unsaved, and still gives its answer.
MCPSettingsCalls::~MCPSettingsCalls()
{
    *m_alive = false;
}

std::optional<QString> MCPSettingsCalls::resourceIdentifier(const QString& address)
{
    const auto validated = AIEndpointPolicy::validatedURL(address.trimmed());
    if (!validated)
        return std::nullopt;
    QUrl url = *validated;
    // User info or a fragment would make the text differ from the plain resource it is compared
    // with, so such an address yields no identifier at all.
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return std::nullopt;
    url.setScheme(url.scheme().toLower());
    url.setHost(url.host().toLower());
    if (url.path() == QLatin1String("/"))
        url.setPath(QString());
    if (!url.isValid())
        return std::nullopt;
    // The result is compared as text, so it is written in one encoding throughout.
    return url.toString(QUrl::FullyEncoded);
}

MCPSecretStore::Secrets MCPSettingsCalls::mergedSecrets(const MCPSecretStore::Secrets& edited, const MCPServer& server,
                                                        const MCPSecretStore::Secrets& stored)
{
    // http is null for a transport of another kind, and such a server gets back the edited secrets
    // unchanged.
    const auto* http = server.transport.http();
    if (!edited.oauth || !http || !stored.oauth)
        return edited;
    const QJsonObject& before = *stored.oauth;
    const QJsonObject& typed = *edited.oauth;
    // Both fields must match exactly. A token obtained by one client is not carried over to
    // another, nor kept once the client's secret has been retyped differently.
    if (before.value(QStringLiteral("clientID")) != typed.value(QStringLiteral("clientID"))
        || before.value(QStringLiteral("clientSecret")) != typed.value(QStringLiteral("clientSecret")))
        return edited;
    // No registration and an address without a resource also match each other.
    if (registeredResource(before) != resourceIdentifier(http->url))
        return edited;
    MCPSecretStore::Secrets merged = edited;
    // The stored object is taken whole, which brings along the token and registration that the
    // editor's copy may lack. Header value and environment still come from the edit, so a changed
    // header is saved together with an old sign-in.
    merged.oauth = stored.oauth;
    return merged;
}

std::function<void()> MCPSettingsCalls::run(const QJsonObject& call, std::function<void(MCPSettingsAnswer)> done)
{
    // A request must have exactly one key. With none or several the name stays empty, no case
    // below matches, and the request ends as unreadable.
    const QString name = call.size() == 1 ? call.begin().key() : QString();
    const QJsonObject payload = call.value(name).toObject();
    const QJsonValue first = payload.value(QStringLiteral("_0"));
    const QJsonValue second = payload.value(QStringLiteral("_1"));
    // This holds done by reference, so it may be called only before done is moved into one of the
    // calls below.
    const auto unreadable = [&done] { done(MCPSettingsAnswer::fail(mcpText("The settings window sent a request that could not be read."))); };

    if (name == QLatin1String("save") || name == QLatin1String("test")) {
        auto server = MCPServer::fromJson(first);
        auto secrets = MCPSecretStore::Secrets::fromJson(second.toObject());
        if (!server || !secrets) {
            unreadable();
            return {};
        }
        if (name == QLatin1String("test"))
            return test(*server, *secrets, std::move(done));
        // The empty function returned after this tells the caller that there is nothing to
        // abandon; a test and a sign-in return a real one while they are still running.
        save(*server, *secrets, std::move(done));
        return {};
    }
    if (name == QLatin1String("signIn")) {
        auto server = MCPServer::fromJson(first);
        if (!server || !readableCredentials(second)) {
            unreadable();
            return {};
        }
        return signIn(*server, second.toObject(), std::move(done));
    }
    if (name == QLatin1String("remove") || name == QLatin1String("signOut")) {
        // Both cases carry just an id, so the id is checked once for the two of them before either
        // touches the keyring.
        const auto id = idOf(first);
        if (!id) {
            unreadable();
            return {};
        }
        if (name == QLatin1String("remove"))
            remove(*id, std::move(done));
        else
            signOut(*id, std::move(done));
        return {};
    }
    unreadable();
    return {};
}

// The coordinator gets a function instead of finished secrets, because an earlier queued operation
// may still change the record that the edit is merged with.
void MCPSettingsCalls::save(const MCPServer& server, const MCPSecretStore::Secrets& secrets, Answer done)
{
    // Merged with the record as stored when the save's turn comes, in the same job as the write.
    auto merged = [server, secrets](const MCPSecretStore::Secrets& stored) { return mergedSecrets(secrets, server, stored); };
    m_coordinator.saveServer(server, std::move(merged),
                             [this, alive = std::weak_ptr<bool>(m_alive), id = server.id,
                              done = std::move(done)](KeychainSecretStore::Result<void> saved) {
                                 if (!saved)
                                     return done(MCPSettingsAnswer::fail(keychainSentence(saved.error())));
                                 // The id leaves the unsaved set only after a successful save.
                                 // After a failed one it stays, so closing the editor still clears
                                 // the secrets of a sign-in made for it.
                                 if (!alive.expired())
                                     m_unsaved.erase(id);
                                 done(MCPSettingsAnswer::ok());
                             });
}

void MCPSettingsCalls::remove(const QUuid& id, Answer done)
{
    m_coordinator.deleteServer(id, [this, alive = std::weak_ptr<bool>(m_alive), id,
                                    done = std::move(done)](KeychainSecretStore::Result<void> deleted) {
        if (!deleted)
            return done(MCPSettingsAnswer::fail(keychainSentence(deleted.error())));
        // A failed removal returned above and leaves the set as it was, so a later discard can
        // still try for a server that was never saved.
        if (!alive.expired())
            m_unsaved.erase(id);
        done(MCPSettingsAnswer::ok());
    });
}

// Both routes, the hook and the keyring job here, run in the coordinator's turn and end in the
// same finish.
void MCPSettingsCalls::signOut(const QUuid& id, Answer done)
{
    auto finish = [this, alive = std::weak_ptr<bool>(m_alive), id, done = std::move(done)](std::optional<QString> failure) {
        if (failure)
            return done(MCPSettingsAnswer::fail(*failure));
        // The live connection is dropped only after the token has gone. A failed sign-out has
        // returned by now and leaves the connection in place.
        if (!alive.expired()) {
            m_manager.remove(id);
            m_coordinator.shareUsableHandles(id);
        }
        done(MCPSettingsAnswer::ok());
    };
    if (m_hooks.signOut) {
        // The hook is copied into the job, so calling it does not depend on this object when the
        // turn comes.
        m_coordinator.inTurn([signOut = m_hooks.signOut, id, finish = std::move(finish)](std::function<void()> next) {
            signOut(id, [finish, next](std::optional<QString> failure) {
                finish(std::move(failure));
                next();
            });
        });
        return;
    }
    m_coordinator.inTurn([this, alive = std::weak_ptr<bool>(m_alive), id, finish = std::move(finish)](std::function<void()> next) {
        // This happens before the keyring job starts, so the sign-in state is forgotten even if
        // the token then cannot be removed.
        if (!alive.expired() && m_hooks.forgetSignIn)
            m_hooks.forgetSignIn(id);
        // The token goes; the client and its registration stay for the next sign-in.
        runOffMain(
            QCoreApplication::instance(),
            keyringJobOrElse(
                [store = m_secrets, id]() mutable -> std::optional<QString> {
                    // The record is read in order to be changed. A refused read must end the job,
                    // since saving over a record that was not seen would lose the header value,
                    // the environment and the client.
                    auto read = store.secretsToChange(id);
                    // With no keyring at all there is nothing to unlock, so its own sentence is
                    // used instead of the advice below.
                    if (!read && mcpKeyringMissing(read.error()))
                        return keychainSentence(read.error());
                    if (!read)
                        //: %1 is the program that unlocks the keyring: Passwords and Keys, KWallet Manager or another.
                        return mcpText("The sign-out could not be saved, because the keyring did not give the server's "
                                       "stored secrets. Unlock the keyring in %1, then sign out again.")
                            .arg(keyringManagerName());
                    MCPSecretStore::Secrets secrets = std::move(*read);
                    // Without a token the server is already signed out: nothing is written and the
                    // call succeeds.
                    if (!secrets.oauth || !secrets.oauth->contains(QStringLiteral("token")))
                        return std::nullopt;
                    secrets.oauth->remove(QStringLiteral("token"));
                    if (auto saved = store.save(secrets, id); !saved)
                        return keychainSentence(saved.error());
                    return std::nullopt;
                },
                []() -> std::optional<QString> { return keychainSentence(keyringJobThrew()); }),
            [finish, next](std::optional<QString> failure) {
                // The answer comes before the turn is passed on, so the connection is dropped
                // before the next queued operation can begin.
                finish(std::move(failure));
                next();
            });
    });
}

std::function<void()> MCPSettingsCalls::test(const MCPServer& server, const MCPSecretStore::Secrets& secrets,
                                             std::function<void(MCPSettingsAnswer)> done)
{
    // The test connection lives until its attempt ends or the call is abandoned; it is let go
    // on a later turn, never inside its own callback.
    auto holder = std::make_shared<std::shared_ptr<MCPServerConnection>>();
    // Shared by the attempt's callback and the abandoning action. Whichever comes first sets it,
    // and the other then does nothing.
    auto finished = std::make_shared<bool>(false);
    auto answer = std::make_shared<std::function<void(MCPSettingsAnswer)>>(std::move(done));
    const auto release = [holder] { QTimer::singleShot(0, [holder] { holder->reset(); }); };
    const auto end = [finished, answer](MCPSettingsAnswer result) {
        *finished = true;
        (*answer)(std::move(result));
    };
    m_coordinator.storedSecrets(server.id, [this, alive = std::weak_ptr<bool>(m_alive), server, secrets, holder, finished,
                                            end, release](const MCPSecretStore::Secrets& stored) {
        // The call may have been abandoned while the record was being read; no connection may be
        // started after that.
        if (*finished || alive.expired())
            return;
        const MCPSecretStore::Secrets merged = mergedSecrets(secrets, server, stored);
        // An OAuth server without a token is reported as needing a sign-in, with no connection
        // made. The call itself counts as done, since the finding is the test's result.
        if (server.usesOAuth() && !(merged.oauth && merged.oauth->contains(QStringLiteral("token"))))
            return end(MCPSettingsAnswer::ok(MCPServerStatus::of(MCPServerStatus::Kind::signInRequired)));
        if (!m_hooks.makeTestConnection)
            return end(MCPSettingsAnswer::ok(MCPServerStatus::failed(mcpText("The server could not be started."))));
        *holder = m_hooks.makeTestConnection(server, merged);
        (*holder)->connect([holder, finished, end, release] {
            if (*finished || !*holder)
                return;
            *finished = true;
            // The status is copied before disconnecting, so the answer shows how the attempt ended
            // and not what the disconnect made of it.
            const MCPServerStatus status = *(*holder)->status();
            (*holder)->disconnect();
            release();
            end(MCPSettingsAnswer::ok(status));
        });
    });
    // The answer may already have been given during the calls above, and then nothing is left to
    // abandon.
    if (*finished)
        return {};
    return [holder, finished, end, release] {
        if (*finished)
            return;
        *finished = true;
        // The holder is still empty if the stored secrets have not arrived. The flag set above
        // makes a callback caused by the disconnect return without a second answer.
        if (*holder)
            (*holder)->disconnect();
        release();
        end(MCPSettingsAnswer::cancel());
    };
}

std::function<void()> MCPSettingsCalls::signIn(const MCPServer& server, const QJsonObject& credentials,
                                               std::function<void(MCPSettingsAnswer)> done)
{
    if (!m_hooks.mcpOn || !m_hooks.mcpOn()) {
        done(MCPSettingsAnswer::fail(MCPOAuth::errorDescription(MCPOAuth::Failure::signInRequired)));
        return {};
    }
    if (!m_hooks.signIn) {
        done(MCPSettingsAnswer::fail(mcpText("Signing in to MCP servers isn't available in this version of Kestrova.")));
        return {};
    }
    // Noted before the sign-in starts, because the flow may store secrets for a server that is not
    // in the list. The id stays after a failure or a cancel, until a save, removal or discard.
    if (!m_store.server(server.id))
        m_unsaved.insert(server.id);
    bool reapply = false;
    // Only a stored server with the same transport has its connection dropped for the sign-in. If
    // the address was edited, the live connection belongs to the old one and is left alone.
    if (const auto stored = m_store.server(server.id); stored && stored->usesOAuth() && stored->transport == server.transport) {
        m_manager.remove(server.id);
        reapply = true;
    }
    struct Attempt {
        bool finished = false;
        std::function<void(MCPSettingsAnswer)> answer;
        std::function<void()> abandon;
    };
    auto attempt = std::make_shared<Attempt>();
    attempt->answer = std::move(done);
    std::weak_ptr<bool> alive = m_alive;
    // A cancelled sign-in ends like a failed one: the connection it dropped comes back.
    auto end = [this, alive, reapply, attempt](MCPSettingsAnswer answer) {
        attempt->finished = true;
        // Settings are applied again only if a connection was dropped at the start, and only while
        // this object still exists.
        if (alive.lock() && reapply)
            m_coordinator.applySettings();
        attempt->answer(std::move(answer));
    };
    // The credentials to use are the stored ones while they still match what was typed.
    m_coordinator.storedSecrets(server.id, [this, alive, server, credentials, attempt, end](const MCPSecretStore::Secrets& stored) {
        if (attempt->finished || alive.expired())
            return;
        MCPSecretStore::Secrets typed;
        typed.oauth = credentials;
        const MCPSecretStore::Secrets merged = mergedSecrets(typed, server, stored);
        // merged.oauth is set in both outcomes of the merge: it is either the typed credentials or
        // the stored ones, which mergedSecrets takes only when present.
        attempt->abandon = m_hooks.signIn(server, *merged.oauth, [attempt, end](std::optional<QString> failure) {
            if (attempt->finished)
                return;
            end(failure ? MCPSettingsAnswer::fail(*failure) : MCPSettingsAnswer::ok());
        });
    });
    return [attempt, end] {
        if (attempt->finished)
            return;
        // Set before the flow is abandoned, so that a failure it reports on the way out is ignored
        // and the answer stays cancelled.
        attempt->finished = true;
        // There is no flow to abandon yet if the stored secrets are still being read; the read
        // then finds the attempt finished and starts none.
        if (attempt->abandon)
            attempt->abandon();
        end(MCPSettingsAnswer::cancel());
    };
}

void MCPSettingsCalls::discardUnsaved(const QUuid& id)
{
    m_unsaved.erase(id);
    // In turn: a save asked before this one has stored the server by then, and keeps it.
    m_coordinator.discardUnsavedServer(id);
}

void MCPSettingsCalls::discardAllUnsaved()
{
    // The loop runs over a copy, because discardUnsaved erases from m_unsaved. Walking the set
    // itself would invalidate both the iterator and the id passed by reference.
    for (const QUuid& id : std::set<QUuid>(m_unsaved))
        discardUnsaved(id);
}

} // namespace kv
