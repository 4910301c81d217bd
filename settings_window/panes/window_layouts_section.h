#pragma once
// The saved window layouts in the Window Management pane: whether the launcher lists them, a
// search once the list is long, one row per layout (alias, shortcut, run, edit, duplicate,
// delete, shown in the launcher) and the buttons for a new layout and for one made from the
// windows on screen. Editing opens the layout editor over the settings window; running and
// deleting are the main application's to do. Main thread only.

#include <QString>
#include <QWidget>

#include <vector>

namespace kv {

class SettingsEditorPresenter;
class SettingsForm;
struct SettingsEnvironment;
struct WindowLayout;

// The layouts a search shows, in stored order: all for an empty query, else those whose name
// holds the query (as typed, without regard to case).
std::vector<WindowLayout> filteredWindowLayouts(const std::vector<WindowLayout>& layouts, const QString& query);
// The line shown when no layout is listed.
QString windowLayoutsEmptyMessage(bool anySaved, const QString& query);

// Adds the section to `form` and answers it for the pane to dim with the feature switch; none
// without a store in the environment.
QWidget* addWindowLayoutsSection(SettingsForm& form, SettingsEnvironment& environment, SettingsEditorPresenter* presenter);

} // namespace kv
