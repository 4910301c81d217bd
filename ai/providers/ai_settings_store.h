#pragma once
// Every AI setting of a process, kept in user defaults key by key: the HTTP connections, the
// default model and the rules that keep it usable, the switched-off routes and shown models,
// the chat preferences, and the installed agents' switches, overrides and launch revisions.
// One store per process; main thread only. Every assignment writes its key; observers hear of a
// property only when its value really changed.

#include "settings/values/ai_settings_types.h"
#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_model_selection.h"
#include "platform/observable.h"
#include "platform/subscription.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv {

class UserDefaults;
struct AIAgentModel;
struct AISettingsFileStore;

struct InstalledAIOverride {
    QString commandPath;
    QStringList environmentNames;
    bool operator==(const InstalledAIOverride&) const = default;
    bool isEmpty() const { return commandPath.isEmpty() && environmentNames.isEmpty(); }
};

// The agents' environment values, kept in the keychain by the program. Failures carry a
// sentence of the caller's choosing.
struct InstalledAIEnvironmentStore {
    std::function<std::expected<std::map<QString, QString>, QString>(InstalledAIKind)> values;
    std::function<std::expected<void, QString>(const std::map<QString, QString>&, InstalledAIKind)> save;
};

enum class AISettingsProperty {
    installedOverrides, connections, defaultModel, webSearchEnabled, choicesEnabled, expandsReasoning,
    usageMenuBarEnabled, usageAlertsEnabled, systemPrompt, systemPromptEnabled, retention, opensTo, newChatAfter,
    toolRounds, shownModels, disabledRoutes, enabledInstalledProviders, launchRevisions, onDeviceAvailability
};

// What the store left out while loading: elements of a stored list it could not read. They
// stay stored until the user changes that list.
struct AISettingsLoadIssues {
    int unreadableConnections = 0;
    int unknownInstalledProviders = 0;
    bool operator==(const AISettingsLoadIssues&) const = default;
};

class AISettingsStore {
public:
    AISettingsStore(UserDefaults& defaults, InstalledAIEnvironmentStore environmentStore,
                    std::function<bool()> isAppleIntelligenceAvailable);
    AISettingsStore(const AISettingsStore&) = delete;
    AISettingsStore& operator=(const AISettingsStore&) = delete;

    [[nodiscard]] Subscription observe(std::function<void(AISettingsProperty)> callback)
    {
        return m_observers.add(std::move(callback));
    }

    const std::vector<AIConnection>& connections() const { return m_connections; }
    const std::optional<AIModelSelection>& defaultModel() const { return m_defaultModel; }
    bool webSearchEnabled() const { return m_webSearchEnabled; }
    bool choicesEnabled() const { return m_choicesEnabled; }
    bool expandsReasoning() const { return m_expandsReasoning; }
    bool usageMenuBarEnabled() const { return m_usageMenuBarEnabled; }
    bool usageAlertsEnabled() const { return m_usageAlertsEnabled; }
    const QString& systemPrompt() const { return m_systemPrompt; }
    bool systemPromptEnabled() const { return m_systemPromptEnabled; }
    AIRetention retention() const { return m_retention; }
    AIOpensTo opensTo() const { return m_opensTo; }
    AINewChatAfter newChatAfter() const { return m_newChatAfter; }
    AIToolRounds toolRounds() const { return m_toolRounds; }
    const std::map<QString, QStringList>& shownModels() const { return m_shownModels; }
    const std::set<QString>& disabledRoutes() const { return m_disabledRoutes; }
    const std::set<InstalledAIKind>& enabledInstalledProviders() const { return m_enabledInstalledProviders; }
    const std::map<InstalledAIKind, InstalledAIOverride>& installedOverrides() const { return m_installedOverrides; }
    const std::map<InstalledAIKind, qint64>& launchRevisions() const { return m_launchRevisions; }
    bool isAppleIntelligenceAvailable() const { return m_isAppleIntelligenceAvailable && m_isAppleIntelligenceAvailable(); }
    const AISettingsLoadIssues& loadIssues() const { return m_loadIssues; }
    // Who answers whether the on-device model can be used now, and the word that its answer
    // changed (readers of the model lists redraw).
    void setOnDeviceAvailability(std::function<bool()> available) { m_isAppleIntelligenceAvailable = std::move(available); }
    void onDeviceAvailabilityChanged() { notify(AISettingsProperty::onDeviceAvailability); }

    void setConnections(std::vector<AIConnection> value);
    void setDefaultModel(std::optional<AIModelSelection> value);
    void setWebSearchEnabled(bool value);
    void setChoicesEnabled(bool value);
    void setExpandsReasoning(bool value);
    void setUsageMenuBarEnabled(bool value);
    void setUsageAlertsEnabled(bool value);
    void setSystemPrompt(QString value);
    void setSystemPromptEnabled(bool value);
    void setRetention(AIRetention value);
    void setOpensTo(AIOpensTo value);
    void setNewChatAfter(AINewChatAfter value);
    void setToolRounds(AIToolRounds value);
    void setShownModels(std::map<QString, QStringList> value);
    void setDisabledRoutes(std::set<QString> value);
    void setEnabledInstalledProviders(std::set<InstalledAIKind> value);
    void setInstalledOverrides(std::map<InstalledAIKind, InstalledAIOverride> value);
    void setLaunchRevisions(std::map<InstalledAIKind, qint64> value);

    std::optional<AIConnection> connection(const QUuid& id) const;
    bool isEnabled(const AIModelSource& source) const;
    bool isModelShown(const QString& model, const AIModelSource& source) const;
    std::optional<AIModelSelection> fallbackSelection() const;
    void ensureDefaultModel();
    // Keep a default on an installed agent usable with what that agent offers now: an unusable
    // agent gives way to the fallback, an empty list changes nothing, a vanished model moves to
    // another of the same agent, and the effort follows what the model accepts. Nothing happens
    // unless the default is a selection of that agent (Codex for the first; never Codex for the
    // second). Codex resolves efforts by the subscription's default, the others by "high".
    void reconcileCodexDefault(const std::vector<AIAgentModel>& models, bool unusable);
    void reconcileAgentDefault(InstalledAIKind kind, const std::vector<AIAgentModel>& models, bool unusable);
    void selectDefaultModel(const AIModelSelection& selection);
    void saveConnection(const AIConnection& connection);
    void removeConnection(const QUuid& id);
    void setEnabled(bool enabled, const AIModelSource& source);
    void setModelShown(const QString& model, bool shown, const AIModelSource& source, const QStringList& allModels);
    void showAllModels(const AIModelSource& source);
    void hideAllModels(const AIModelSource& source);
    void reload();
    static AIConnection normalizedConnection(const AIConnection& connection);
    AIModelSelection apiSelection(const QString& model, const AIConnection& connection) const;

    // Installed agents.
    InstalledAIOverride installedOverride(InstalledAIKind kind) const;
    std::expected<std::vector<std::pair<QString, QString>>, QString> environmentEntries(InstalledAIKind kind) const;
    // The same read in two halves, for a caller that asks the keyring off the main thread: what
    // the store knows (main thread), then the keyring (any thread).
    struct EnvironmentRead {
        QStringList names;
        InstalledAIEnvironmentStore store;
        InstalledAIKind kind;
        std::expected<std::vector<std::pair<QString, QString>>, QString> run() const;
    };
    EnvironmentRead environmentRead(InstalledAIKind kind) const;
    void setCommandPath(const QString& path, InstalledAIKind kind);
    std::expected<void, QString> setEnvironment(const std::vector<std::pair<QString, QString>>& entries,
                                                InstalledAIKind kind);
    // The same write in three steps, for a caller that keeps the keyring off the main thread:
    // the rows to keep (main thread), the keyring's compare and write (any thread; true when it
    // wrote), and the names and launch revision that follow a write (main thread).
    struct EnvironmentWrite {
        std::vector<std::pair<QString, QString>> kept;
        EnvironmentRead current;
        std::expected<bool, QString> run() const;
    };
    EnvironmentWrite environmentWrite(const std::vector<std::pair<QString, QString>>& entries, InstalledAIKind kind) const;
    void finishEnvironmentWrite(const EnvironmentWrite& write);
    std::pair<QString, std::map<QString, QString>> launchEnvironment(InstalledAIKind kind) const;
    // Once given a main-thread context, the store asks the keyring for an agent's variables only
    // off the main thread: `prepareLaunch` reads them there when what it holds for `kind` is older
    // than the kind's launch revision and calls `ready` on the main thread once they are in;
    // `launchEnvironment` then answers from what it holds. Without a context it reads in place.
    void setLaunchReadContext(QObject* context) { m_launchReadContext = context; }
    void prepareLaunch(InstalledAIKind kind, std::function<void()> ready);
    void bumpLaunchRevision(InstalledAIKind kind);
    static bool isValidEnvironmentName(const QString& name);

private:
    struct Loaded;
    static Loaded load(const UserDefaults& defaults);
    void applyLoadRules(bool connectionsComplete);
    void notify(AISettingsProperty property) { m_observers.notify(property); }
    // The default model (an agent of `kind`) kept, its effort mended, or replaced by what the
    // agent's list offers now.
    void reconcileAgentModel(InstalledAIKind kind, const std::vector<AIAgentModel>& models, bool unusable);
    void writeConnections();
    void writeDefaultModel();
    void writeInstalledOverrides();
    template <typename T>
    void assign(T& field, T value, AISettingsProperty property, void (AISettingsStore::*write)());
    void writeBool(const char* key, bool value);
    void writeInt(const char* key, int value);
    void writeSystemPrompt();
    void writeShownModels();
    void writeDisabledRoutes();
    void writeEnabledInstalledProviders();
    void writeRetention();
    void writeOpensTo();
    void writeNewChatAfter();
    void writeToolRounds();
    void writeWebSearch();
    void writeChoices();
    void writeExpandsReasoning();
    void writeUsageMenuBar();
    void writeUsageAlerts();
    void writeSystemPromptEnabled();
    void writeNothing() {}

    UserDefaults& m_defaults;
    InstalledAIEnvironmentStore m_environmentStore;
    std::function<bool()> m_isAppleIntelligenceAvailable;
    ObserverList<AISettingsProperty> m_observers;

    std::vector<AIConnection> m_connections;
    std::optional<AIModelSelection> m_defaultModel;
    bool m_webSearchEnabled = false;
    bool m_choicesEnabled = true;
    bool m_expandsReasoning = false;
    bool m_usageMenuBarEnabled = false;
    bool m_usageAlertsEnabled = true;
    QString m_systemPrompt;
    bool m_systemPromptEnabled = true;
    AIRetention m_retention = AIRetention::forever;
    AIOpensTo m_opensTo = AIOpensTo::recent;
    AINewChatAfter m_newChatAfter = AINewChatAfter::fiveMinutes;
    AIToolRounds m_toolRounds = AIToolRounds::twentyFive;
    std::map<QString, QStringList> m_shownModels;
    std::set<QString> m_disabledRoutes;
    std::set<InstalledAIKind> m_enabledInstalledProviders;
    std::map<InstalledAIKind, InstalledAIOverride> m_installedOverrides;
    std::map<InstalledAIKind, qint64> m_launchRevisions;
    AISettingsLoadIssues m_loadIssues;

    struct HeldLaunch {
        qint64 revision = -1;
        std::map<QString, QString> values;
    };
    struct PendingLaunch {
        qint64 revision = -1;
        std::vector<std::function<void()>> ready;
    };
    QPointer<QObject> m_launchReadContext;
    std::map<InstalledAIKind, HeldLaunch> m_heldLaunches;
    std::map<InstalledAIKind, PendingLaunch> m_pendingLaunches;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    qint64 launchRevision(InstalledAIKind kind) const;
};

// The settings file's view of the store ("ai.*" keys).
AISettingsFileStore makeAISettingsFileStore(AISettingsStore& store);

} // namespace kv
