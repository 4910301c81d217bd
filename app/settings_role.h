#pragma once
// The settings role: the second process of the program, which shows the settings window. It
// keeps its own copies of the stores the panes edit (kept equal to the main application's by
// the settings link), hot keys over backends that grab nothing, and the window.

class QApplication;

namespace kv {

class X11SessionOpening;

// `x11` is the X server connection the process began to open at its start.
int runSettingsRole(QApplication& app, X11SessionOpening& x11);

} // namespace kv
