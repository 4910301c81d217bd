#pragma once
// The hot key subsystem as the application core owns it, members in construction order: the
// registrations over the desktop's registrar, the gesture monitor, the manager over the user
// defaults, the settings-file codec, the input source switcher and the secure input monitor.
// Destroyed in reverse, so no handler outlives what it calls.

#include "hotkeys/hot_key_center.h"
#include "hotkeys/hot_key_manager.h"
#include "hotkeys/hot_key_settings_file.h"
#include "hotkeys/input_source_switcher.h"
#include "hotkeys/modifier_tap_monitor.h"
#include "hotkeys/secure_input_monitor.h"
#include "hotkeys/shortcut_settings_file_adapter.h"
#include "hotkeys/user_defaults_hot_key_storage.h"
#include "platform/hot_key_backends.h"

namespace kv {

struct HotKeyServices {
    // `backends`, `defaults` and `session` outlive the services. The layout becomes the one key
    // caps and shortcut texts read. Without a session the gestures never stand down for one.
    HotKeyServices(HotKeyBackends& backends, UserDefaults& defaults, Scheduler& scheduler,
                   SessionStateSource* session = nullptr)
        : storage(defaults),
          center(*backends.registrar),
          monitor(*backends.keyEvents, scheduler, session),
          manager(storage, center, monitor, scheduler),
          settingsFile(manager),
          shortcutSettingsFile(settingsFile, manager),
          inputSources(*backends.inputSources),
          secureInput(backends.secureInput.get())
    {
        KeyCapContext::shared().layout = backends.layout.get();
    }
    ~HotKeyServices() { KeyCapContext::shared().layout = nullptr; }
    HotKeyServices(const HotKeyServices&) = delete;
    HotKeyServices& operator=(const HotKeyServices&) = delete;

    UserDefaultsHotKeyStorage storage;
    HotKeyCenter center;
    ModifierTapMonitor monitor;
    HotKeyManager manager;
    HotKeySettingsFile settingsFile;
    HotKeyShortcutSettingsFile shortcutSettingsFile;
    InputSourceSwitcher inputSources;
    SecureInputMonitor secureInput;
};

} // namespace kv
