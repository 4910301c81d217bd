#pragma once
// The AI Providers panel: every AI back end the program can use in a sidebar (the on-device
// model, the installed coding agents, the API connections) and the page of the chosen one on the
// right, with its switch, its status, its models and, for an agent, its launch settings. API
// connections are added, edited and removed here; their keys and request headers live in the
// keyring, which is asked off the main thread. Main thread.

#include "platform/subscription.h"
#include "settings_window/panes/ai_connection_editor.h"
#include "settings_window/panes/ai_providers_state.h"

#include <QDialog>

#include <expected>
#include <functional>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

class QKeyEvent;

namespace kv {

class SettingsForm;
struct SettingsEnvironment;
struct SettingsPaneContext;

// Opens the connection editor over `parent` and waits for it to close.
// `storedKey`: the key stored for the connection as read before (an error: the keyring failed).
void editAIConnection(QWidget* parent, SettingsEnvironment& environment, const AIConnectionEditorTarget& target,
                      AIConnectionSave save, std::optional<std::expected<std::optional<QString>, QString>> storedKey = {});

class AIProvidersPanel : public QDialog {
    Q_OBJECT
public:
    // The designed width and the height of its list and page, and the least that height gives
    // way to on a small screen.
    static constexpr int kWidth = 840;
    static constexpr int kSplitHeight = 520;
    static constexpr int kSplitMinimumHeight = 180;

    AIProvidersPanel(SettingsPaneContext& context, QWidget* parent = nullptr);
    ~AIProvidersPanel() override;

    AIProvidersState& state() { return *m_state; }
    void selectRoute(const AIProviderRoute& route);
    void addConnection(AIProviderKind kind);
    void editConnection(const AIConnection& connection);
    // Asks first; "Remove Connection" deletes the keyring items, then the connection.
    void confirmRemoval(const AIConnection& connection);
    void removeConnection(const AIConnection& connection);
    void reloadKeyStatuses();
    // The save the connection editor calls.
    void saveConnection(const AIConnection& connection, const QString& key, const std::map<QString, QString>& headers,
                        bool isNew, std::function<void(std::optional<QString>)> done);
    bool isReloading() const { return m_reloading > 0; }
    // For the removal dialog and tests: what answers the confirmation (true: remove).
    std::function<bool(const QString& title, const QString& message)> confirm;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildSidebar();
    void rebuildPage();
    void buildAgentPage(SettingsForm& form, InstalledAIKind kind, AIProviderTab tab);
    void buildConnectionPage(SettingsForm& form, const AIConnection& connection, AIProviderTab tab);
    void buildAppleIntelligencePage(SettingsForm& form);
    void addModelsSection(SettingsForm& form, const AIProviderRoute& route);
    void addTurnedOffSection(SettingsForm& form, const std::optional<QString>& footer);
    QWidget* pageHeader(const AIProviderRoute& route);
    void scheduleRebuild();
    // A connection's keyring work (a save, a removal) runs one at a time, in the order the user
    // asked for it: each runs on a thread of its own, and one that started later could otherwise
    // reach the keyring first (a removed key written back, a new key removed). `start` runs
    // when the work asked before it has ended; the work calls accountTurnEnded() when it ends.
    void inAccountTurn(const QUuid& account, std::function<void()> start);
    void accountTurnEnded(const QUuid& account);

    SettingsPaneContext& m_context;
    SettingsEnvironment& m_environment;
    std::unique_ptr<AIProvidersState> m_state;
    // Set when the panel goes: a keyring save waiting for the user stops waiting.
    std::shared_ptr<std::atomic<bool>> m_keyringWaitEnded = std::make_shared<std::atomic<bool>>(false);
    QListWidget* m_sidebar = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    QScrollArea* m_detail = nullptr;
    QWidget* m_page = nullptr;
    std::vector<QUuid> m_connectionIDs;
    bool m_rebuildQueued = false;
    bool m_appeared = false;
    int m_reloading = 0;
    std::uint64_t m_latestKeyRead = 0;
    std::vector<Subscription> m_subscriptions;
    std::map<QUuid, std::deque<std::function<void()>>> m_accountTurns;
};

// The tile of a route: its brand's initial, or a sparkle, on a rounded square.
QWidget* makeAIProviderTile(const QString& icon, int size);

} // namespace kv
