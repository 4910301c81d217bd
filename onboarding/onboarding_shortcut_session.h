#pragma once
// The launcher-shortcut setup of the onboarding's last page: whether the launcher's shortcut
// (or Ctrl+Space while there is none) can be used, which card the page shows, the live
// recording of a new shortcut, confirming it, and the hand-over of the desktop's own launcher
// shortcut. Bindings change only through the hot key manager. Main thread only.
//
// On Linux the desktop's launcher shortcut is the in-memory backend with none, so
// `heldBySpotlight` and `spotlightOff` never arise there; the hand-over is kept for a backend
// that has one. A shortcut another program holds is `taken`, and the card then offers the
// first free of Ctrl+Alt+Space, Ctrl+Shift+Space and Alt+Space.

#include "hotkeys/hot_key_binding.h"
#include "hotkeys/shortcut_capture_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/observable.h"
#include "platform/system_launcher_shortcut.h"

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

namespace kv {

class HotKeyManager;

class OnboardingShortcutSession {
public:
    enum class Availability { available, heldBySpotlight, taken };
    struct SpotlightReplacement {
        KeyShortcut shortcut;
        std::optional<HotKeyBinding> previousBinding;
        friend bool operator==(const SpotlightReplacement&, const SpotlightReplacement&) = default;
    };
    struct Notice {
        // `bindInDesktop`: the session grabs no keys for programs (Wayland without the shortcuts
        // portal); the desktop's own settings bind the command instead.
        enum class Kind { rejected, taken, heldBySpotlight, suggestion, needsAccessibility, spotlightOff, bindInDesktop };
        Kind kind;
        // `rejected`: the chord just typed and what holds it.
        std::optional<ShortcutCaptureSession::Conflict> conflict;
        // `taken`: a free chord offered instead.
        std::optional<HotKeyBinding> alternative;
        // `bindInDesktop`: where, and the command to copy.
        std::optional<DesktopShortcutGuidance> guidance;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    OnboardingShortcutSession(HotKeyManager& hotKeys, SystemLauncherShortcut& desktopShortcut,
                              std::function<void(const QString&)> reportFailure);
    OnboardingShortcutSession(const OnboardingShortcutSession&) = delete;
    OnboardingShortcutSession& operator=(const OnboardingShortcutSession&) = delete;

    // Ctrl+Space, stored as Command-Space: key code 49 with the Command bit.
    static HotKeyBinding commandSpace();
    // The chords offered when the launcher's shortcut is taken, in order.
    static const std::vector<HotKeyBinding>& alternatives();

    bool isConfirmed() const { return m_isConfirmed.value(); }
    Availability availability() const { return m_availability.value(); }
    const std::optional<SpotlightReplacement>& spotlightReplacement() const { return m_replacement.value(); }
    HotKeyManager& hotKeys() const { return m_hotKeys; }

    bool isUsable() const;
    std::optional<Notice> notice() const;
    // The caps of the modifiers held while the launcher's shortcut is recorded; empty otherwise.
    std::vector<QString> heldKeyCaps() const;
    // The launcher's binding, or Ctrl+Space when it has none.
    HotKeyBinding shownBinding() const;

    void refreshAvailability();
    void startRecording();
    void stopLauncherRecording();
    void confirm();
    void useSuggestion();
    void replaceSpotlight();
    void restoreSpotlight();
    // Binds the offered free chord of the `taken` card.
    void useAlternative();
    // However the flow ends, the launcher keeps a shortcut: its own when it has one, else the
    // offered Ctrl+Space when free, else the first free alternative. The binding in force, or
    // none when every one of them is held elsewhere.
    std::optional<HotKeyBinding> settleLauncherShortcut();

    // What to bind in the desktop's own settings where no shortcut of the program can work;
    // none where one can.
    std::function<std::optional<DesktopShortcutGuidance>()> desktopGuidance;
    // Adds the guidance's command to the desktop's own shortcuts where it can be added (GNOME);
    // runs off the main thread. The platform's unless a test sets it.
    std::function<std::expected<void, QString>(const DesktopShortcutGuidance&)> addToDesktop = addDesktopShortcut;
    // Whether `addToDesktop` succeeded in this flow: the desktop now runs the command with the
    // shortcut, although no shortcut of the program's own can fire.
    bool addedToDesktop() const { return m_addedToDesktop; }
    void setAddedToDesktop() { m_addedToDesktop = true; }
    // The hyper key's flags; the program's key-cap context unless a test sets it.
    std::function<std::optional<std::uint64_t>()> hyperFlags;

    // Told after a tracked field (confirmed, availability, replacement) changed.
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

private:
    Availability availabilityFor(const HotKeyBinding& binding) const;
    std::optional<HotKeyBinding> launcherBinding() const;
    std::optional<HotKeyBinding> freeAlternative() const;
    bool launcherNeedsAccessibility() const;
    void reportSwitchFailure();
    template <typename T>
    void setField(Observable<T>& field, T value)
    {
        if (field.set(std::move(value)))
            m_changed.notify();
    }

    HotKeyManager& m_hotKeys;
    SystemLauncherShortcut& m_desktop;
    std::function<void(const QString&)> m_reportFailure;
    Observable<bool> m_isConfirmed{false};
    Observable<Availability> m_availability{Availability::available};
    Observable<std::optional<SpotlightReplacement>> m_replacement;
    bool m_addedToDesktop = false;
    ObserverList<> m_changed;
};

} // namespace kv
