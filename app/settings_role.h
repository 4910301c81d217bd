#pragma once
// The settings role: the second process of the program, which shows the settings window. It
// keeps its own copies of the stores the panes edit (kept equal to the main application's by
// the settings link), hot keys over backends that grab nothing, and the window.

#include "platform/subscription.h"

#include <vector>

class QApplication;

namespace kv {

class AppIndex;
class AppSettings;
class HotKeyManager;
class X11SessionOpening;
struct HotKeyServices;
struct MainAppStatus;

// What a status snapshot changes in the settings process: the commands its application index
// hides and leaves unlisted, the hyper key its shortcut recorder treats as Hyper, and whether
// modifier-key shortcuts are shown as needing key access.
void applyStatusToSettingsProcess(const MainAppStatus& status, AppIndex& appIndex, HotKeyServices& hotKeys,
                                  bool hyperKeyIncludesShift);

// The dictation switch and mode as the manager of this process sees them, now and after every
// change, so conflicts found while recording here are those the main application finds: in
// hold-to-talk a gesture on the held dictation key clashes with it, where the main application
// would otherwise stop watching the dictation key. The subscriptions keep it following.
[[nodiscard]] std::vector<Subscription> followDictationSettings(AppSettings& settings, HotKeyManager& manager);

// `x11` is the X server connection the process began to open at its start.
int runSettingsRole(QApplication& app, X11SessionOpening& x11);

} // namespace kv
