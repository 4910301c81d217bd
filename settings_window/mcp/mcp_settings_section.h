#pragma once
// The MCP part of the AI pane: the switch that turns MCP servers on and off, the servers with
// their live status from the main application, and adding, editing and removing them. Every
// change goes to the main application as a call; the list comes back through the mirrored
// preferences and the statuses through its status snapshot. Main thread only.

#include "platform/observable.h"
#include "settings_window/mcp/mcp_server_editor.h"
#include "settings/kit/ui/settings_editor_presenter.h"

#include <QObject>

#include <memory>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kv {

class SettingsForm;
class SettingsFormSection;
class SettingsStatusLine;
class SettingsSwitch;

class MCPSettingsSection : public QObject {
    Q_OBJECT
public:
    // Adds the section to `form`; it lives as long as the section's widget.
    static MCPSettingsSection* add(SettingsForm& form, SettingsEditorPresenter* presenter, kit::KitEnvironment& kit,
                                   MCPSettingsEnvironment environment);

    SettingsFormSection* section() const { return m_section; }
    Observable<std::optional<MCPServerEditorTarget>>& editor() { return m_editor; }
    const std::optional<MCPServer>& pendingRemoval() const { return m_pendingRemoval; }
    const std::optional<MCPServer>& removing() const { return m_removing; }
    const std::optional<QString>& removalError() const { return m_removalError; }

    void addServer();
    void editServer(const MCPServer& server);
    void askToRemove(const MCPServer& server);
    // The confirmation's answer.
    void answerRemoval(bool remove);
    // The section's save of the editor: closes it on success. Answers what withdraws it.
    std::function<void()> saveFromEditor(const MCPServer& server, const MCPSecretStore::Secrets& secrets,
                                         std::function<void(std::optional<QString>)> done);

private:
    MCPSettingsSection(SettingsForm& form, SettingsEditorPresenter* presenter, kit::KitEnvironment& kit, MCPSettingsEnvironment environment);
    void rebuild();
    void applySwitch();
    void startRemoval();
    void showRemovalError();

    SettingsForm& m_form;
    kit::KitEnvironment& m_kit;
    MCPSettingsEnvironment m_environment;
    SettingsFormSection* m_section = nullptr;
    SettingsSwitch* m_switch = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QPushButton* m_addButton = nullptr;
    QWidget* m_errorRow = nullptr;
    SettingsStatusLine* m_errorLine = nullptr;
    QLabel* m_error = nullptr;
    Observable<std::optional<MCPServerEditorTarget>> m_editor;
    // The secrets of the server whose editor opens next, read off the main thread.
    MCPSecretStore::Secrets m_openingSecrets;
    std::optional<MCPServer> m_pendingRemoval;
    std::optional<MCPServer> m_removing;
    std::optional<QString> m_removalError;
    std::function<void()> m_cancelRemoval;
    std::vector<Subscription> m_subscriptions;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // Declared last: it watches m_editor.
    std::unique_ptr<ItemPanelModifier<MCPServerEditorTarget, QUuid>> m_panel;

public:
    ~MCPSettingsSection() override;
};

} // namespace kv
