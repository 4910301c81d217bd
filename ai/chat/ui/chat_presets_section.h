#pragma once
// The AI pane's list of chat presets: one row per preset (icon, name, its own model's title)
// with edit and delete buttons, a row that adds one, and the footer. Editing opens the preset
// editor over the settings window; deleting asks first. The rows follow the store, whoever
// changed it. Main thread.

#include "ai/chat/ui/chat_preset_editor_panel.h"
#include "platform/observable.h"

#include <QWidget>

class QLabel;
class QMessageBox;
class QVBoxLayout;

namespace kv {

class SettingsForm;
class SettingsFormSection;

struct ChatPresetsSectionEnvironment {
    ChatPresetEditorEnvironment editor;
    // Deletes a preset (and lets the chats that started from it know); the sentence of a
    // failure, or none. Without it the store's own remove is used.
    std::function<std::optional<QString>(const QUuid&)> deletePreset;
};

class ChatPresetsList : public QWidget {
    Q_OBJECT
public:
    ChatPresetsList(SettingsForm& form, ChatPresetsSectionEnvironment environment, SettingsEditorPresenter* presenter,
                    QWidget* parent = nullptr);
    ~ChatPresetsList() override;

    void edit(const std::optional<ChatPreset>& preset);
    void askToDelete(const ChatPreset& preset);
    // The confirmation's answer.
    void confirmDeletion(bool confirmed);

    const std::optional<ChatPresetEditRequest>& editing() const { return m_editing.value(); }
    const std::optional<ChatPreset>& pendingDeletion() const { return m_pendingDeletion; }
    QMessageBox* confirmation() const { return m_confirmation; }
    QLabel* failureLabel() const { return m_failure; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    SettingsForm& m_form;
    ChatPresetsSectionEnvironment m_env;
    QVBoxLayout* m_rows;
    QLabel* m_failure;
    Observable<std::optional<ChatPresetEditRequest>> m_editing;
    std::optional<ChatPreset> m_pendingDeletion;
    QMessageBox* m_confirmation = nullptr;
    std::unique_ptr<ItemPanelModifier<ChatPresetEditRequest, QUuid>> m_editor;
};

// Adds the section, headed "Chat Presets", to the form.
SettingsFormSection* addChatPresetsSection(SettingsForm& form, ChatPresetsSectionEnvironment environment,
                                           SettingsEditorPresenter* presenter);

} // namespace kv
