#pragma once
// The model discovery of the API connection editor: 0.45 s after the last change of the key,
// the provider or a finished base address (Return, the field losing the keyboard) or "Try
// Again", it asks the endpoint for its models, with the typed key, else the stored one, else
// none for a local endpoint or when request headers may carry the credentials. Invalid header
// rows fail the run with their message. A key is only ever sent to a base address whose editing ended:
// keystrokes in the address field start nothing. A newer run drops the answer of an older one.
// Main thread.

#include "ai/providers/ai_connection.h"
#include "ai/providers/model_discovery.h"
#include "ai/providers/provider_errors.h"
#include "platform/scheduler.h"

#include <expected>
#include <functional>
#include <map>
#include <optional>

namespace kv {

class AIConnectionDiscovery {
public:
    enum class Phase { waitingForKey, checking, loading, loaded, failed };
    struct State {
        Phase phase = Phase::waitingForKey;
        QString message;
        bool allowsManualEntry = false;
        std::vector<AIModelDiscovery::Model> models;
        friend bool operator==(const State&, const State&) = default;
    };
    // Reads the key stored for a connection: none when there is no item, an error when the
    // keyring failed. Called on the main thread (the keyring store answers from its own thread).
    using ReadStoredKey = std::function<std::expected<std::optional<QString>, QString>(const QUuid&)>;
    using Fetch = std::function<std::function<void()>(AIProviderKind, const QUrl&, const QString& key,
                                                      const std::map<QString, QString>& headers,
                                                      std::function<void(AIModelDiscoveryService::Result)>)>;
    using Headers = std::function<std::expected<std::map<QString, QString>, AIRequestHeaders::ValidationError>()>;

    static constexpr Duration kPause = std::chrono::milliseconds(450);

    // `stored`: the connection as saved (its key applies while the address is unchanged), none
    // for a new one.
    AIConnectionDiscovery(Scheduler& scheduler, Fetch fetch, ReadStoredKey readStoredKey, AIConnection connection,
                          bool hasStoredKey);
    ~AIConnectionDiscovery();

    const State& state() const { return m_state; }
    const AIConnection& connection() const { return m_connection; }
    std::function<void()> onChange;
    // The editor's header rows as the validated map, read at the start of each run; unset: none.
    Headers headers;

    void setKey(const QString& typed);
    void setProvider(AIProviderKind kind);
    // A keystroke in the address field: remembered, nothing sent.
    void editBaseURL(const QString& text);
    // Return or the field losing the keyboard: the address the next run uses.
    void finishBaseURL();
    void tryAgain();
    // The request headers changed: a new run after the pause, to the address last finished.
    void headersChanged() { restart(); }
    void start() { restart(); }
    const QString& typedKey() const { return m_key; }
    // The saved key belongs to the endpoint it was saved for: the same kind at the same address.
    bool storedKeyApplies() const;
    static bool isLocal(const QString& baseURL);

private:
    void restart();
    void run();
    void set(State state);

    Scheduler& m_scheduler;
    Fetch m_fetch;
    ReadStoredKey m_readStoredKey;
    AIConnection m_connection;
    QString m_committedBaseURL;
    QString m_storedBaseURL;
    AIProviderKind m_storedProvider;
    bool m_hasStoredKey;
    QString m_key;
    State m_state;
    ScheduledTask m_pause;
    std::uint64_t m_revision = 0;
    std::function<void()> m_cancelFetch;
};

} // namespace kv
