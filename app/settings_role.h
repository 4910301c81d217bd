#pragma once
// The settings role: the second process of the program, which shows the settings window. It
// keeps its own copies of the stores the panes edit (kept equal to the main application's by
// the settings link), hot keys over backends that grab nothing, and the window.

class QApplication;

namespace kv {

int runSettingsRole(QApplication& app);

} // namespace kv
