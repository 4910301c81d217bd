/*
 * Maps the chosen physical key to its code, route, titles and chord flags, and follows raw key
 * events to recognise a lone press. `setKey` chooses the keycode to watch, `handle` takes presses
 * and releases in order and answers the held time on a lone release, and `quickPressAction` turns
 * that time into an action. The engine has no lock of its own: `HyperKeyManager` calls it under a
 * mutex.
 */
#include "keyboard/hyper_key_engine.h"
#include "hotkeys/key_shortcut.h"

#include "platform/modifier_flags.h"

#include <QCoreApplication>

#include <cmath>

namespace kv {
namespace {

using K = HyperKeyPhysicalKey;

// The lookup happens on each call, so a title follows the translators installed at that moment;
// without a translation the English text comes back.
QString hyperKeyText(const char* text) { return QCoreApplication::translate("HyperKey", text); }

} // namespace

// None here means there is no hyper key: `hyperKeyRouteFor` then answers an unset route, and the
// manager switches itself off. The last return covers a value outside the enumeration.
std::optional<int> hyperKeyMacKeyCode(HyperKeyPhysicalKey key)
{
    switch (key) {
    case K::none:
        return std::nullopt;
    case K::capsLock:
        return 57;
    case K::leftControl:
        return 59;
    case K::leftShift:
        return 56;
    case K::leftOption:
        return 58;
    case K::leftCommand:
        return 55;
    case K::rightControl:
        return 62;
    case K::rightShift:
        return 60;
    case K::rightOption:
        return 61;
    case K::rightCommand:
        return 54;
    }
    return std::nullopt;
}

HyperKeyRoute hyperKeyRouteFor(HyperKeyPhysicalKey key)
{
    const auto code = hyperKeyMacKeyCode(key);
    if (!code)
        return {};
    HyperKeyRoute route;
    route.isSet = true;
    route.key = key;
    route.tapKeyCode = *code;
    switch (key) {
    case K::leftControl: route.modifier = ModifierKey::leftControl; break;
    case K::leftShift: route.modifier = ModifierKey::leftShift; break;
    case K::leftOption: route.modifier = ModifierKey::leftOption; break;
    case K::leftCommand: route.modifier = ModifierKey::leftCommand; break;
    case K::rightControl: route.modifier = ModifierKey::rightControl; break;
    case K::rightShift: route.modifier = ModifierKey::rightShift; break;
    case K::rightOption: route.modifier = ModifierKey::rightOption; break;
    case K::rightCommand: route.modifier = ModifierKey::rightCommand; break;
    // Caps Lock is not one of the modifier keys, so `modifier` stays empty and the route is known
    // by its key code 57.
    case K::none:
    case K::capsLock:
        break;
    }
    // Comes after the switch because it is worked out from the modifier chosen there.
    route.physicalFlag = hyperRoutePhysicalFlag(route.modifier);
    return route;
}

std::uint64_t hyperKeyChordFlags(bool includesShift)
{
    return modflags::kControl | modflags::kOption | modflags::kCommand | (includesShift ? modflags::kShift : 0);
}

// The session and this process's shared key caps get the same flags, both replaced on each call.
// The flags are computed here, so a changed Shift choice takes effect only with another call.
void applyHyperKeyToRecorder(ShortcutCaptureSession& capture, const HyperKeyRoute& route, bool includesShift)
{
    const std::optional<std::uint64_t> flags = route.isSet ? std::optional(hyperKeyChordFlags(includesShift)) : std::nullopt;
    capture.setHyperRoute(route);
    capture.setHyperFlags(flags);
    KeyCapContext::shared().hyperFlags = flags;
}

// The enumerators carry macOS names while the titles name the PC key: Command is shown as Ctrl,
// Control as Super and Option as Alt.
QString hyperKeyTitle(HyperKeyPhysicalKey key)
{
    switch (key) {
    case K::none: return hyperKeyText("None");
    case K::capsLock: return hyperKeyText("Caps Lock (⇪)");
    case K::leftControl: return hyperKeyText("Left Super");
    case K::leftShift: return hyperKeyText("Left Shift (⇧)");
    case K::leftOption: return hyperKeyText("Left Alt");
    case K::leftCommand: return hyperKeyText("Left Ctrl");
    case K::rightControl: return hyperKeyText("Right Super");
    case K::rightShift: return hyperKeyText("Right Shift (⇧)");
    case K::rightOption: return hyperKeyText("Right Alt");
    case K::rightCommand: return hyperKeyText("Right Ctrl");
    }
    return {};
}

std::optional<QString> hyperKeyOriginalKeyTitle(HyperKeyPhysicalKey key)
{
    if (key == K::capsLock)
        return hyperKeyText("Trigger Caps Lock (⇪)");
    return std::nullopt;
}

QuickPressAction quickPressAction(HyperKeyQuickPress quickPress, bool capsLockOn, bool romanSwitch, double heldFor)
{
    switch (quickPress) {
    case HyperKeyQuickPress::none:
        return QuickPressAction::nothing;
    case HyperKeyQuickPress::escape:
        return QuickPressAction::escape;
    case HyperKeyQuickPress::originalKey:
        break;
    }
    // A lock that is on wins over the held time: even the shortest tap turns it off, and the
    // layout is not switched.
    if (capsLockOn)
        return QuickPressAction::capsLockOff;
    // A tap that can also switch layouts needs a longer hold to lock. Held for 0.1 s, the key
    // turns Caps Lock on without `romanSwitch` (0.1 >= 0.075) but switches the layout with it (0.1
    // < 0.15).
    const double threshold = romanSwitch ? 0.15 : 0.075;
    // Not a number fails the comparison and counts as short.
    if (heldFor >= threshold)
        return QuickPressAction::capsLockOn;
    return romanSwitch ? QuickPressAction::switchInputSource : QuickPressAction::nothing;
}

void HyperKeyEngine::setKey(std::optional<std::uint32_t> keycode, bool reportsQuickPress) noexcept
{
    reset();
    m_keycode = keycode;
    m_reportsQuickPress = reportsQuickPress;
}

std::optional<double> HyperKeyEngine::handle(std::uint32_t keycode, bool down, double time) noexcept
{
    if (!m_keycode)
        return std::nullopt;
    // Releases of other keys do not count, since such a key may have gone down before the hyper
    // key did.
    if (keycode != *m_keycode) {
        // Any other key pressed while the hyper key is held makes it a chord, not a lone press.
        if (down && m_isActive)
            m_used = true;
        return std::nullopt;
    }
    if (down) {
        // A repeat of a held key is no new press.
        if (!m_isActive) {
            m_isActive = true;
            m_used = false;
            m_downAt = time;
        }
        return std::nullopt;
    }
    std::optional<double> lone;
    // A release whose press was not seen, or was forgotten by `reset`, finds `m_isActive` false
    // and reports nothing. A time that runs backwards is held at zero.
    if (m_isActive && !m_used && m_downAt && m_reportsQuickPress)
        lone = std::max(0.0, time - *m_downAt);
    m_isActive = false;
    m_used = false;
    m_downAt.reset();
    return lone;
}

bool HyperKeyEngine::reset() noexcept
{
    const bool wasActive = m_isActive;
    m_isActive = false;
    m_used = false;
    m_downAt.reset();
    // Advances even when no key is held: a lone press already reported may still wait in the main
    // thread's queue, where the manager compares generations before it switches the layout.
    ++m_generation;
    return wasActive;
}

} // namespace kv
