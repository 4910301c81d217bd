/*
 * Searches a provider's models while its connection is edited, and reports progress as a State
 * through onChange. A new key, provider or finished address goes to restart(), which cancels the
 * current fetch and arms a pause; run() then settles headers, key and address in that order and
 * starts the fetch. States pass through set(), which stays silent when nothing changed.
 */
#include "settings_window/panes/ai_connection_discovery.h"

#include "settings_window/panes/ai_providers_state.h"

#include <QCoreApplication>

namespace kv {

namespace {

QString discoveryText(const char* english)
{
    return QCoreApplication::translate("AIConnectionEditor", english);
}

} // namespace

AIConnectionDiscovery::AIConnectionDiscovery(Scheduler& scheduler, Fetch fetch, ReadStoredKey readStoredKey, AIConnection connection,
                                             bool hasStoredKey)
    : m_scheduler(scheduler), m_fetch(std::move(fetch)), m_readStoredKey(std::move(readStoredKey)),
      m_connection(std::move(connection)), m_committedBaseURL(m_connection.baseURL), m_storedBaseURL(m_connection.baseURL),
      m_storedProvider(m_connection.provider), m_hasStoredKey(hasStoredKey), m_pause(scheduler)
{
    m_state.message = discoveryText("Enter an API key to search its available models.");
}

AIConnectionDiscovery::~AIConnectionDiscovery()
{
    // The fetch callback holds this, so a running fetch is cancelled before the object goes.
    if (m_cancelFetch)
        m_cancelFetch();
}

// The editor's rule, so that the key field's prompt and the run agree: the address as typed.
bool AIConnectionDiscovery::isLocal(const QString& baseURL)
{
    return AIProvidersState::isLocalBaseURL(baseURL);
}

bool AIConnectionDiscovery::storedKeyApplies() const
{
    // Compares with the values the connection came with, so the saved key isn't sent to another
    // provider or address. Going back to the original pair makes it apply again.
    return m_hasStoredKey && m_connection.provider == m_storedProvider && m_committedBaseURL == m_storedBaseURL;
}

void AIConnectionDiscovery::setKey(const QString& typed)
{
    if (typed == m_key)
        return;
    m_key = typed;
    restart();
}

void AIConnectionDiscovery::setProvider(AIProviderKind kind)
{
    if (kind == m_connection.provider)
        return;
    m_connection.provider = kind;
    restart();
}

void AIConnectionDiscovery::editBaseURL(const QString& text)
{
    // Typing is only recorded; finishBaseURL() or tryAgain() makes it the address to search.
    m_connection.baseURL = text;
}

void AIConnectionDiscovery::finishBaseURL()
{
    if (m_connection.baseURL == m_committedBaseURL)
        return;
    m_committedBaseURL = m_connection.baseURL;
    restart();
}

void AIConnectionDiscovery::tryAgain()
{
    // The address as typed now is the one the user asks for.
    m_committedBaseURL = m_connection.baseURL;
    restart();
}

void AIConnectionDiscovery::restart()
{
    // Raised before the cancel, so an answer that still arrives from the old fetch no longer
    // matches.
    ++m_revision;
    if (m_cancelFetch)
        std::exchange(m_cancelFetch, nullptr)();
    // Shown at once only for a local address without any key; otherwise the former state stays
    // until run().
    if (isLocal(m_committedBaseURL) && m_key.trimmed().isEmpty() && !storedKeyApplies())
        set({Phase::checking, discoveryText("Checking this local endpoint for models\u2026"), false, {}});
    m_pause.arm(kPause, [this] { run(); });
}

void AIConnectionDiscovery::set(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    if (onChange)
        onChange();
}

void AIConnectionDiscovery::run()
{
    // The headers callback is optional, and its error ends the search before a saved key is read.
    std::map<QString, QString> headerMap;
    if (headers) {
        auto valid = headers();
        if (!valid)
            return set({Phase::failed, valid.error().description(), false, {}});
        headerMap = std::move(*valid);
    }
    QString key = m_key.trimmed();
    if (key.isEmpty()) {
        // A typed key wins; the keyring is read only when the field is blank.
        if (storedKeyApplies()) {
            auto stored = m_readStoredKey(m_connection.id);
            if (!stored)
                return set({Phase::failed, discoveryText("The saved key could not be read from the keyring."), false, {}});
            // A successful read that finds no key leaves it empty, and the search goes on without
            // one.
            key = stored->value_or(QString());
        } else if (!isLocal(m_committedBaseURL) && headerMap.empty()) {
            // Without headers that may carry the credentials, a remote endpoint needs a key.
            return set({Phase::waitingForKey, discoveryText("Enter an API key to search its available models."), false, {}});
        }
    }
    auto url = AIEndpointPolicy::validatedURL(m_committedBaseURL);
    if (!url) {
        QString message = AIEndpointPolicy::message(url.error());
        if (message.isEmpty())
            message = discoveryText("Enter a valid provider base URL.");
        return set({Phase::failed, message, false, {}});
    }
    set({Phase::loading, discoveryText("Loading available models\u2026"), false, {}});
    // The callback keeps its own copy: an answer from revision 3 is dropped once m_revision is 4.
    const std::uint64_t revision = m_revision;
    m_cancelFetch = m_fetch(m_connection.provider, *url, key, headerMap, [this, revision](AIModelDiscoveryService::Result result) {
        if (revision != m_revision)
            return;
        m_cancelFetch = nullptr;
        if (result) {
            if (result->empty())
                return set({Phase::loaded, discoveryText("No compatible text models were returned."), true, {}});
            return set({Phase::loaded, {}, true, *result});
        }
        const auto& failure = result.error();
        // A rejected key gives false in the third field, like the failures before the fetch; other
        // fetch failures give true.
        if (failure.discovery)
            return set({Phase::failed, AIModelDiscovery::message(*failure.discovery),
                        *failure.discovery != AIModelDiscovery::DiscoveryError::rejectedKey, {}});
        set({Phase::failed, discoveryText("The provider could not load models. Enter one manually."), true, {}});
    });
}

} // namespace kv
