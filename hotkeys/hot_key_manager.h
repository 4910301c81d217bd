#pragma once
// The registry of the program's global shortcuts: at most one binding per action, stored in
// user defaults under the action's identifier, key combinations registered through the hot key
// centre, modifier-only gestures handed to the tap monitor, and a fired binding turned into the
// handler of its action's kind. One per process; main thread only.

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "hotkeys/hot_key_center.h"
#include "hotkeys/hot_key_storage.h"
#include "hotkeys/modifier_tap_monitor.h"
#include "hotkeys/shortcut_capture_session.h"
#include "platform/observable.h"

#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class HotKeyManager {
public:
    struct Recording {
        HotKeyAction action;
        ShortcutCaptureSession::Mode mode = ShortcutCaptureSession::Mode::field;
        friend bool operator==(const Recording&, const Recording&) = default;
    };

    // The stores a user item kind lives in, for pruning after start-up. A store that failed to
    // load passes none: its bindings are kept rather than judged against an empty list.
    struct ExistingItems {
        std::optional<std::set<QUuid>> customCommands;
        std::optional<std::set<QUuid>> quicklinks;
        std::optional<std::set<QUuid>> windowLayouts;
        std::optional<std::set<QUuid>> rooms;
        std::optional<std::set<QUuid>> customWindowSizes;
        std::optional<std::set<QUuid>> quickActions;
    };

    HotKeyManager(HotKeyStorage& defaults, HotKeyRegistering& center, ModifierTapMonitor& monitor,
                  Scheduler& scheduler);
    ~HotKeyManager();
    HotKeyManager(const HotKeyManager&) = delete;
    HotKeyManager& operator=(const HotKeyManager&) = delete;

    // Handlers installed by the composition root; an absent handler makes its action do nothing.
    std::function<void()> onTogglePalette;
    // Runs each performed action's handler, where the composition root wants to know that it
    // runs a request from outside the program's windows; absent: the handler runs directly.
    std::function<void(const HotKeyAction& action, const std::function<void()>& handler)> runHandler;
    std::function<void()> onDictationPressed;
    std::function<void()> onDictationReleased;
    std::function<void()> onDictationCancelled;
    std::function<void(const QString&)> onRunCommand;
    std::function<void(const QString&)> onOpenApplication;  // bundle identifier
    std::function<void(const QString&)> onOpenSettingsPane; // pane identifier
    std::function<void(const QUuid&)> onRunCustomCommand;
    std::function<void(const QString&)> onRunSystemAction;
    std::function<void(const QString&)> onRunWindowCommand;
    std::function<void(const QUuid&)> onRunWindowLayout;
    std::function<void(const QUuid&)> onEnterRoom;
    std::function<void(const QUuid&)> onRunCustomWindowSize;
    std::function<void(const QUuid&)> onOpenQuicklink;
    std::function<void(const QUuid&)> onRunQuickAction;
    std::function<void(const QUuid&)> onRunAppleShortcut;
    std::function<void(const QString&)> onExpandSnippet;
    std::function<void(const QString&)> onRunExtensionCommand;
    std::function<std::optional<QString>(const HotKeyAction&)> displayName;
    std::function<bool(const HotKeyAction&)> allowsAction;
    std::function<void(const HotKeyAction&, const std::optional<HotKeyBinding>&)> onBindingEdit;

    // Registry.
    void registerAll();
    bool isActive() const { return m_active; }
    std::optional<HotKeyBinding> binding(const HotKeyAction& action) const;
    const std::map<HotKeyAction, HotKeyBinding>& bindings() const { return m_bindings; }
    void setBinding(const std::optional<HotKeyBinding>& binding, const HotKeyAction& action);
    const std::vector<HotKeyAction>& candidateActions();
    std::uint64_t revision() const { return m_revision; }
    // Told after every change of the bindings, the recording or a registration's state.
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }
    // Why the action's shortcut does not work right now (the desktop refused it, another program
    // holds it, gestures cannot be observed), or none.
    std::optional<QString> bindingProblem(const HotKeyAction& action) const;

    // Recording.
    const std::optional<Recording>& recording() const { return m_recording; }
    void setRecording(const std::optional<HotKeyAction>& action);
    void setRecordingValue(const std::optional<Recording>& recording);
    bool isRecordingInSettings() const { return m_recordingInSettings; }
    void setRecordingInSettings(bool recording);
    ShortcutCaptureSession& capture() { return *m_capture; }
    ModifierTapMonitor& modifierTapMonitor() { return m_monitor; }
    HotKeyRegistering& center() { return m_center; }

    // Dictation settings.
    bool dictationEnabled() const { return m_dictationEnabled; }
    void setDictationEnabled(bool enabled);
    bool dictationHoldToTalk() const { return m_dictationHoldToTalk; }
    void setDictationHoldToTalk(bool holdToTalk);

    // Permissions.
    void applyAllowedActions();
    const std::set<HotKeyAction>& suppressedActions() const { return m_suppressed; }

    // Performing and titles.
    void perform(const HotKeyAction& action);
    QString title(const HotKeyAction& action) const;

    // Conflicts: the title of what already uses the binding, or none.
    std::optional<QString> conflictDescription(const HotKeyBinding& binding, const HotKeyAction& action,
                                               bool checkSystem);

    // Secure-input equivalents and hint.
    void setSecureInputEquivalents(std::optional<bool> includeShift);
    void setSecureInputHint(const std::optional<KeyShortcut>& hint, std::function<void()> onPress);
    const std::vector<QString>& secureInputEquivalentIDs() const { return m_secureIDs; }

    // Maintenance after outside changes.
    void pruneStaleBindings();
    void pruneSnippetBindings(const std::optional<std::set<QString>>& existing);
    void pruneDeletedItemBindings(const ExistingItems& existing);
    void applyHyperShift(bool includesShift);
    std::set<HotKeyAction> changedActions(const std::set<HotKeyAction>& actions) const;
    void dropMissingApplications(const std::function<bool(const QString& bundleID)>& isApplicationMissing);

    std::optional<HotKeyBinding> storedBinding(const HotKeyAction& action) const;
    const std::map<HotKeyBinding, HotKeyAction>& modifierTaps() const { return m_modifierTaps; }

    // The user-defaults keys of the bound-item lists.
    static QString boundListKey(HotKeyAction::Kind kind);

private:
    void dispatch(const HotKeyAction& action);
    void registerAction(const HotKeyAction& action);
    void refreshModifierTaps();
    void applyRecording(const std::optional<Recording>& previous);
    void applyPause();
    bool shouldPause() const { return m_recording.has_value() || m_recordingInSettings; }
    void installSecureInputEquivalents();
    void removeSecureInputEquivalents();
    void updateBoundList(const HotKeyAction& action, bool present);
    std::set<QUuid> storedIDs(const QString& key) const;
    void writeBoundUUIDs(const QString& key, const std::set<QUuid>& ids);
    void endRecordingFor(const HotKeyAction& action);
    void notify() { m_changed.notify(); }
    std::function<void()> weak(std::function<void(HotKeyManager&)> body) const;

    HotKeyStorage& m_defaults;
    HotKeyRegistering& m_center;
    ModifierTapMonitor& m_monitor;
    std::unique_ptr<ShortcutCaptureSession> m_capture;
    std::shared_ptr<HotKeyManager*> m_self;

    bool m_active = false;
    bool m_dictationEnabled = false;
    bool m_dictationHoldToTalk = false;
    std::optional<Recording> m_recording;
    bool m_recordingInSettings = false;
    std::map<HotKeyBinding, HotKeyAction> m_modifierTaps;
    std::map<HotKeyAction, HotKeyBinding> m_bindings;
    std::uint64_t m_revision = 0;
    std::optional<std::vector<HotKeyAction>> m_candidateCache;
    std::set<HotKeyAction> m_suppressed;

    std::optional<bool> m_secureIncludeShift;
    std::vector<QString> m_secureIDs;
    std::vector<HotKeyAction> m_secureReplaced;
    std::map<QString, HotKeyAction> m_securePressed;
    std::optional<KeyShortcut> m_secureHint;

    ObserverList<> m_changed;
    Subscription m_centerProblems;
    Subscription m_monitorState;
};

} // namespace kv
