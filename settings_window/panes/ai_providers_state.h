#pragma once
// What the AI Providers panel knows and decides, apart from its widgets: the page a route names
// and its tabs, the titles, icons and one-line statuses of the sidebar, the key state of a
// connection, the models a route lists and which of them are ticked, and the keyring work of
// saving and removing a connection with the decisions that guard a saved key.
//
// The keyring is asked only through the static *Keyring functions, which touch nothing else and
// may run on any thread; everything else runs on the main thread.

#include "ai/agents/installed_ai.h"
#include "ai/providers/ai_model_selection.h"
#include "ai/providers/ai_settings_store.h"
#include "ai/usage/plan_usage.h"
#include "ai/window/pickers/ai_model_checklist.h"
#include "platform/secret_store.h"

#include <QString>
#include <QUuid>
#include <expected>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace kv {

class InstalledAIManager;
class KeychainSecretStore;

struct AIProviderRoute {
    enum class Case { installed, api, appleIntelligence };
    Case kind = Case::appleIntelligence;
    InstalledAIKind agent = InstalledAIKind::codex;
    QUuid connection;

    static AIProviderRoute installed(InstalledAIKind kind) { return {Case::installed, kind, {}}; }
    static AIProviderRoute api(const QUuid& id) { return {Case::api, InstalledAIKind::codex, id}; }
    static AIProviderRoute appleIntelligence() { return {}; }
    bool operator==(const AIProviderRoute& other) const
    {
        return kind == other.kind && (kind != Case::installed || agent == other.agent) &&
               (kind != Case::api || connection == other.connection);
    }
    AIModelSource source() const;
};

enum class AIProviderTab { overview, models, advanced };
QString aiProviderTabTitle(AIProviderTab tab);
std::vector<AIProviderTab> aiProviderTabs(const AIProviderRoute& route);

struct ProviderModel {
    QString id;
    QString name;
    bool operator==(const ProviderModel&) const = default;
};

// The ChatGPT sign-in through the Codex app server, as the panel shows it.
struct CodexSubscriptionView {
    enum class Phase { unavailable, failed, idle, starting, signedOut, connected };
    Phase phase = Phase::unavailable;
    QString message;
    // `connected` with an account: its plan ("apiKey", "plus", …); none for provider access.
    std::optional<QString> plan;
    std::optional<QString> email;
    bool hasAccount = false;
    int models = 0;
    // The subscription's models while `connected`.
    std::vector<ProviderModel> modelList;
    // The plan's usage windows and the command in use, while `connected`.
    std::vector<PlanUsage::Window> usage;
    std::optional<QString> executable;

    // The account row's value: "Codex API key" for a key, else "ChatGPT " and the plan's title.
    static QString planText(const QString& plan);
    // What is left of a window, a whole number with halves away from zero, not limited to
    // 0…100: "88% left" for 12.5 used. None for a share that is not a number.
    static std::optional<QString> leftText(double usedPercent);
};

class ChatGPTSubscriptionManager;
// What the Models tab and the Codex page show of this process's ChatGPT subscription; a
// process without one shows Codex as not installed.
CodexSubscriptionView codexSubscriptionView(const ChatGPTSubscriptionManager* subscription);

// What the keyring holds for the connections: a key per connection, and which have headers.
struct AIKeyStatuses {
    std::map<QUuid, bool> keys;
    std::set<QUuid> withHeaders;
    bool failed = false;
};

// The work a save leaves for the keyring, in order, after the decisions that need no keyring.
struct AIConnectionSavePlan {
    std::optional<QString> writeKey;
    bool deleteKey = false;
    std::map<QString, QString> headers;
};

class AIProvidersState {
public:
    AIProvidersState(AISettingsStore& settings, InstalledAIManager* installedAI, std::function<CodexSubscriptionView()> codex);

    AISettingsStore& settings() const { return m_settings; }

    // The panel's view state.
    std::optional<AIProviderRoute> selection;
    std::map<QUuid, bool> keyStatuses;
    std::set<QUuid> connectionsWithHeaders;
    bool keyError = false;
    QString modelQuery;
    AIProviderTab tab = AIProviderTab::overview;

    AIProviderRoute initialRoute() const;
    std::optional<AIConnection> selectedConnection() const;
    AIProviderTab effectiveTab(const AIProviderRoute& route) const;
    // The selection after the connection list changed: a connection that went away gives Codex.
    void connectionsChanged();
    // A new selection empties the models filter.
    void select(const AIProviderRoute& route);

    QString routeTitle(const AIProviderRoute& route) const;
    // The name of the brand artwork or symbol drawn in the route's tile.
    QString routeIcon(const AIProviderRoute& route) const;
    QString routeSubtitle(const AIProviderRoute& route) const;
    QString pageSubtitle(const AIProviderRoute& route) const;
    QString codexStatusLine() const;
    QString agentStatusLine(InstalledAIKind kind) const;
    static QString modelCountText(int count);
    CodexSubscriptionView codex() const;
    InstalledAIStatus agentStatus(InstalledAIKind kind) const;

    static bool isLocalBaseURL(const QString& baseURL);
    QString apiKeyStateText(const AIConnection& connection) const;
    bool isAPIKeyMissing(const AIConnection& connection) const;

    // Models tab.
    std::vector<ProviderModel> routeModels(const AIProviderRoute& route) const;
    std::vector<ProviderModel> filteredModels(const std::vector<ProviderModel>& models) const;
    std::vector<AIModelChecklist::Item> checklistItems(const AIProviderRoute& route, const std::vector<ProviderModel>& models) const;
    int tickedCount(const AIProviderRoute& route, const std::vector<ProviderModel>& models) const;

    // The keyring's answers for these connections; stops at the first failure, keeping what
    // was found before it.
    static AIKeyStatuses readKeyStatusesFromKeyring(const std::vector<QUuid>& connections, const KeychainSecretStore& keys,
                                                    const KeychainSecretStore& headers);
    void applyKeyStatuses(const AIKeyStatuses& statuses);

    // Save, in three steps: the decisions (a message refuses the save and nothing is written),
    // the keyring writes (an error is the first that failed; the earlier ones stay), and the
    // store update with the new selection.
    std::variant<QString, AIConnectionSavePlan> planSave(const AIConnection& connection, const QString& typedKey,
                                                         const std::map<QString, QString>& headers) const;
    static std::expected<void, SecretStoreError> runSaveInKeyring(const AIConnectionSavePlan& plan, const QUuid& account,
                                                                   KeychainSecretStore& keys, KeychainSecretStore& headers);
    // What could not be saved, the keyring's reason when it gave one, and what to do next.
    static QString saveFailureMessage(bool isNew, const std::optional<SecretStoreError>& why = std::nullopt);
    void finishSave(const AIConnection& connection);

    static QString removalTitle(const AIConnection& connection);
    // Deletes both items; false at the first failure (what was deleted stays deleted).
    static bool removeFromKeyring(const QUuid& account, KeychainSecretStore& keys, KeychainSecretStore& headers);
    void finishRemoval(const QUuid& id);

private:
    AISettingsStore& m_settings;
    InstalledAIManager* m_installedAI;
    std::function<CodexSubscriptionView()> m_codex;
};

} // namespace kv
