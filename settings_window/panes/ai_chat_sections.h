#pragma once
// The AI pane's chat sections: plan usage (the tray item and its alerts), the system prompt (its switch and the editor bound to the AI
// settings) and the chat presets of this process's store. Main thread.

#include <vector>

class QWidget;

namespace kv {

class SettingsEditorPresenter;
class SettingsForm;
struct SettingsEnvironment;

// Adds the sections to `form` and answers them for the pane to dim with the AI switch; none
// without AI settings in the environment.
std::vector<QWidget*> addAIChatSections(SettingsForm& form, SettingsEnvironment& environment,
                                        SettingsEditorPresenter* presenter);

} // namespace kv
