#pragma once
// The form in which the user creates or edits one chat preset, shown in an editor panel over
// the settings window (the presenter gives it the panel's surface and closes it on Escape): name, icon, instructions, an optional model of its own with its effort,
// and which tool servers its chats may use. Its fields are seeded once from the request; edits
// made to the preset elsewhere while it is open do not reach it, while the models it offers
// follow the AI settings. A new preset is added to the store, an
// edited one handed to `saveEdited`; a refused save shows its sentence and keeps the panel
// open. Main thread.

#include "ai/chat/chat_preset_store.h"
#include "ai/providers/model_menu.h"
#include "platform/subscription.h"
#include "settings/kit/ui/settings_editor_presenter.h"

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;

namespace kv {

namespace kit {
class KitEnvironment;
class ModalActionButton;
} // namespace kit

class AIModelSelectionRows;

// An enabled tool server a preset's chats may use or leave out.
struct ChatToolServerChoice {
    QString id;
    QString name;
    QString slug;
};

struct ChatPresetEditorEnvironment {
    ChatPresetStore* store = nullptr;
    AISettingsStore* aiSettings = nullptr;
    std::function<AIAgentOffers()> agentOffers;
    // Calls back whenever what the agents offer may have changed (an agent's check answered, the
    // subscription signed in or out), so the model rows follow it while the panel is open.
    std::function<Subscription(std::function<void()>)> observeAgentOffers;
    // Stores an edited preset (and refreshes the chats that started from it); the sentence of a
    // refusal, or none. Without it the store's own update is used.
    std::function<std::optional<QString>(const ChatPreset&)> saveEdited;
    // The enabled tool servers while AI and tool servers are on; none hides the tools.
    std::function<std::vector<ChatToolServerChoice>()> toolServers;
    std::function<QDateTime()> now;
    // The look of the panel's buttons; the process's own environment when none is given.
    kit::KitEnvironment* kit = nullptr;
};

// The icons a preset may take, in the order offered.
const QStringList& chatPresetSymbols();

class ChatPresetEditorPanel : public QWidget {
    Q_OBJECT
public:
    ChatPresetEditorPanel(ChatPresetEditorEnvironment environment, const ChatPresetEditRequest& request,
                          std::function<void()> dismiss, QWidget* parent = nullptr);

    // Saves; closes the panel when the preset was stored.
    void save();
    bool canSave() const;
    void setIconSymbol(const std::optional<QString>& symbol);
    void openIconPicker();

    QLineEdit* nameField() const { return m_name; }
    QToolButton* iconButton() const { return m_icon; }
    QPlainTextEdit* instructionsField() const { return m_instructions; }
    // None without an AI settings store.
    AIModelSelectionRows* modelRows() const { return m_modelRows; }
    QCheckBox* useToolsBox() const { return m_useTools; }
    QLabel* failureLabel() const { return m_failure; }
    kit::ModalActionButton* saveButton() const { return m_save; }
    kit::ModalActionButton* cancelButton() const { return m_cancel; }
    const std::optional<AIModelSelection>& model() const { return m_selection; }
    const ChatToolScope& toolScope() const { return m_toolScope; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

    void changeEvent(QEvent* event) override;

private:
    void refreshIcon();
    void refreshColours();
    void refreshTools();
    void refreshSave();

    ChatPresetEditorEnvironment m_env;
    std::function<void()> m_dismiss;
    std::optional<ChatPreset> m_existing;
    std::optional<QString> m_iconSymbol;
    std::optional<AIModelSelection> m_selection;
    ChatToolScope m_toolScope;
    std::vector<std::pair<QCheckBox*, QString>> m_serverBoxes;

    QLineEdit* m_name = nullptr;
    QToolButton* m_icon = nullptr;
    QPlainTextEdit* m_instructions = nullptr;
    AIModelSelectionRows* m_modelRows = nullptr;
    // Models come and go with the connections while the panel is open.
    Subscription m_settingsChanges;
    Subscription m_offerChanges;
    QCheckBox* m_useTools = nullptr;
    QLabel* m_failure = nullptr;
    kit::ModalActionButton* m_save = nullptr;
    kit::ModalActionButton* m_cancel = nullptr;
};

} // namespace kv
