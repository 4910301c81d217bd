#pragma once
// Turns the keys pressed while a shortcut is recorded into a binding: a key combination, a
// single or double press of one modifier key, or the globe key. It sees the program's own key
// events (the recorder's window forwards them) while global shortcuts are paused, checks the
// result for conflicts and stores it through the hot key manager. It also publishes what is held
// for the recorder's hint bubble.

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/observable.h"
#include "platform/scheduler.h"
#include "settings/values/hyper_key_types.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace kv {

class HotKeyManager;

// How the hyper key is produced, as the hyper key feature reports it.
struct HyperKeyRoute {
    bool isSet = false;
    std::optional<int> tapKeyCode;        // the hyper key's own key (Caps Lock and the like)
    std::optional<ModifierKey> modifier;  // when the hyper key is a modifier key
    std::uint64_t physicalFlag = 0;       // the event flag of that physical key
    HyperKeyPhysicalKey key = HyperKeyPhysicalKey::none; // the key the user chose
    friend bool operator==(const HyperKeyRoute&, const HyperKeyRoute&) = default;
};

// The flags a held hyper key contributes of its own, taken out before the hyper flags go in:
// the modifier it is (its side's bit and the generic flag, so a Shift key held as hyper does
// not add Shift), or Caps Lock for a key that is no modifier.
std::uint64_t hyperRoutePhysicalFlag(std::optional<ModifierKey> modifier);

// The route as it travels to the settings process: "key", "tapKeyCode" and, when there is one,
// "modifier"; none for a route that is not set. X11 needs no driver-level remap, so "remap" is
// never written, and it is ignored when read.
std::optional<QJsonObject> hyperKeyRouteJson(const HyperKeyRoute& route);
// A missing object, or one without a known "key" and an integer "tapKeyCode", is no route.
HyperKeyRoute hyperKeyRouteFromJson(const std::optional<QJsonObject>& json);

class ShortcutCaptureSession {
public:
    enum class Mode : std::uint8_t { field, live };
    struct Conflict {
        HotKeyBinding binding;
        QString owner;
        friend bool operator==(const Conflict&, const Conflict&) = default;
    };

    ShortcutCaptureSession(HotKeyManager& manager, Scheduler& scheduler);

    void start(const HotKeyAction& action, Mode mode, std::uint64_t currentFlags, double now);
    void stop();
    bool isCapturing() const { return m_action.has_value(); }

    // Events of the program's own windows. Key codes are stored key codes, flags keyboard event
    // flags with device bits, times the events' seconds. Key handlers return whether the event
    // is consumed.
    bool keyDown(int keyCode, std::uint64_t flags);
    void keyUp(int keyCode, std::uint64_t currentFlags);
    void flagsChanged(std::uint64_t flags, int keyCode, double time);
    // A click: whether it landed inside the recorder that is recording.
    void mouseDown(bool insideActiveRecorder);
    // One of the program's windows stopped being the active window.
    void windowResignedKey();

    // Observed state for the hint bubble and the onboarding page.
    const Observable<std::uint64_t>& heldModifiers() const { return m_heldModifiers; }
    const Observable<bool>& heldGlobe() const { return m_heldGlobe; }
    const Observable<std::optional<ModifierKey>>& heldModifier() const { return m_heldModifier; }
    const Observable<std::optional<ModifierKey>>& awaitingSecondModifier() const { return m_awaiting; }
    const Observable<std::optional<Conflict>>& conflict() const { return m_conflict; }
    const Observable<bool>& pressedCurrentBinding() const { return m_pressedCurrent; }
    Mode mode() const { return m_mode; }
    // Told after any observed field changed.
    [[nodiscard]] Subscription observe(std::function<void()> callback) { return m_changed.add(std::move(callback)); }

    // The modifier keys held right now (keyboard event flags with device bits), read when a
    // recording starts; the window that forwards events provides it.
    std::function<std::uint64_t()> currentFlags;

    // A different route forgets a held hyper key: its key may no longer be the one held.
    void setHyperRoute(const HyperKeyRoute& route)
    {
        if (route == m_hyperRoute)
            return;
        m_hyperRoute = route;
        m_hyperKeyDown = false;
    }
    const HyperKeyRoute& hyperRoute() const { return m_hyperRoute; }
    bool isHyperKeyDown() const { return m_hyperKeyDown; }
    // The hyper key's flags (none while no hyper key is set up).
    void setHyperFlags(std::optional<std::uint64_t> flags) { m_hyperFlags = flags; }

private:
    std::uint64_t substituted(std::uint64_t flags) const;
    void commit(const HotKeyBinding& binding);
    void cancelModifierCommit();
    void showConflict(const HotKeyBinding& binding, const QString& owner);
    template <typename T>
    void setField(Observable<T>& field, T value)
    {
        if (field.set(std::move(value)))
            m_changed.notify();
    }

    HotKeyManager& m_manager;
    Scheduler& m_scheduler;
    std::optional<HotKeyAction> m_action;
    Observable<std::uint64_t> m_heldModifiers{0};
    Observable<bool> m_heldGlobe{false};
    Observable<std::optional<ModifierKey>> m_heldModifier;
    Observable<std::optional<ModifierKey>> m_awaiting;
    Observable<std::optional<Conflict>> m_conflict;
    Observable<bool> m_pressedCurrent{false};
    Mode m_mode = Mode::field;
    HyperKeyRoute m_hyperRoute;
    std::optional<std::uint64_t> m_hyperFlags;
    bool m_hyperKeyDown = false;
    ScheduledTask m_conflictReset;
    ScheduledTask m_modifierCommit;
    ModifierKeyDetector m_detector;
    ObserverList<> m_changed;
};

} // namespace kv
