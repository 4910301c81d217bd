/*
 * Holds one recording at a time: start() ends any earlier one, stores the action and primes the
 * detector. Key combinations go from keyDown() straight to commit(), while presses of a lone
 * modifier pass through m_detector in flagsChanged() and may wait for a deferred task first.
 * commit() checks for conflicts and hands the binding to the manager. m_action marks a recording
 * as active, so keyDown(), flagsChanged() and commit() return early without it. The conversion of
 * hyper key routes to and from JSON lives here too.
 */
#include "hotkeys/shortcut_capture_session.h"

#include "hotkeys/hot_key_manager.h"
#include "platform/modifier_flags.h"

namespace kv {

using namespace modflags;

namespace {
constexpr int kDeleteKey = 51;
constexpr int kForwardDeleteKey = 117;
constexpr int kEscapeKey = 53;
constexpr int kGlobeKey = 63;
} // namespace

std::optional<QJsonObject> hyperKeyRouteJson(const HyperKeyRoute& route)
{
    // hyperKeyRouteFromJson() would turn down a route that lacks one of these, so none is written
    // for it.
    if (!route.isSet || route.key == HyperKeyPhysicalKey::none || !route.tapKeyCode)
        return std::nullopt;
    QJsonObject json{{QStringLiteral("key"), QString::fromLatin1(rawValue(route.key).data(), qsizetype(rawValue(route.key).size()))},
                     {QStringLiteral("tapKeyCode"), *route.tapKeyCode}};
    if (route.modifier)
        json.insert(QStringLiteral("modifier"), rawValue(*route.modifier));
    return json;
}

HyperKeyRoute hyperKeyRouteFromJson(const std::optional<QJsonObject>& json)
{
    if (!json)
        return {};
    const QJsonValue key = json->value(QStringLiteral("key"));
    const QJsonValue tap = json->value(QStringLiteral("tapKeyCode"));
    // The code must be a whole number: 57 passes, while 57.5 differs from its integer form and
    // yields an unset route.
    if (!key.isString() || !tap.isDouble() || tap.toDouble() != double(tap.toInteger()))
        return {};
    const QByteArray raw = key.toString().toLatin1();
    const auto physical = fromRawValue<HyperKeyPhysicalKey>(std::string_view(raw.constData(), std::size_t(raw.size())));
    if (!physical || *physical == HyperKeyPhysicalKey::none)
        return {};
    HyperKeyRoute route;
    route.isSet = true;
    route.key = *physical;
    route.tapKeyCode = int(tap.toInteger());
    if (const QJsonValue modifier = json->value(QStringLiteral("modifier")); modifier.isString())
        route.modifier = modifierKeyFromRaw(modifier.toString());
    // Worked out from the modifier, because hyperKeyRouteJson() does not write this flag.
    route.physicalFlag = hyperRoutePhysicalFlag(route.modifier);
    return route;
}

std::uint64_t hyperRoutePhysicalFlag(std::optional<ModifierKey> modifier)
{
    if (!modifier)
        return kCapsLock;
    const auto generic = genericModifier(*modifier);
    return deviceFlag(*modifier) | (generic ? eventFlag(*generic) : 0);
}

ShortcutCaptureSession::ShortcutCaptureSession(HotKeyManager& manager, Scheduler& scheduler)
    : m_manager(manager), m_scheduler(scheduler), m_conflictReset(scheduler), m_modifierCommit(scheduler)
{
}

void ShortcutCaptureSession::start(const HotKeyAction& action, Mode mode, std::uint64_t currentFlags,
                                   double now)
{
    // Must come before the assignments below, since stop() resets both the mode and the action.
    stop();
    m_mode = mode;
    m_action = action;
    setField(m_heldModifiers, currentFlags & kDeviceIndependentMask);
    // Keys already held when recording starts never count as a tap.
    m_detector.update(heldKeys(currentFlags, false), now);
    m_detector.clearPending();
}

void ShortcutCaptureSession::stop()
{
    // Cleared first, so observers notified by the resets below already see isCapturing() as false.
    // The hyper route and flags are kept for the next recording.
    m_action.reset();
    m_conflictReset.cancel();
    cancelModifierCommit();
    setField(m_conflict, std::optional<Conflict>{});
    setField(m_heldModifiers, std::uint64_t{0});
    setField(m_heldGlobe, false);
    setField(m_heldModifier, std::optional<ModifierKey>{});
    m_hyperKeyDown = false;
    m_detector.reset();
    setField(m_pressedCurrent, false);
    m_mode = Mode::field;
}

// Replaces the held hyper key's own bits with the hyper flags. With right Shift as hyper key and
// Control, Option and Command as hyper flags, kShift | kRightShift becomes just those three; bits
// outside physicalFlag are kept.
std::uint64_t ShortcutCaptureSession::substituted(std::uint64_t flags) const
{
    if (!m_hyperRoute.isSet || !m_hyperFlags || !*m_hyperFlags)
        return flags;
    bool held = m_hyperKeyDown;
    // A modifier used as hyper key is recognised by its side's device bit, so left Command does
    // not count when right Command is the hyper key.
    if (!held && m_hyperRoute.modifier && *m_hyperRoute.modifier != ModifierKey::globe)
        held = flags & deviceFlag(*m_hyperRoute.modifier);
    if (!held)
        return flags;
    return *m_hyperFlags | (flags & ~m_hyperRoute.physicalFlag);
}

void ShortcutCaptureSession::cancelModifierCommit()
{
    m_modifierCommit.cancel();
    setField(m_awaiting, std::optional<ModifierKey>{});
}

bool ShortcutCaptureSession::keyDown(int keyCode, std::uint64_t flags)
{
    if (!m_action)
        return false;
    // The modifiers held now belong to a combination, so a pending tap or deferred single press
    // must not be committed as well.
    m_detector.clearPending();
    cancelModifierCommit();
    // A hyper key that is no modifier arrives as an ordinary key. Its state is kept in
    // m_hyperKeyDown until keyUp(), and the press is consumed in both modes without being
    // committed.
    if (m_hyperRoute.isSet && !m_hyperRoute.modifier && m_hyperRoute.tapKeyCode == keyCode) {
        m_hyperKeyDown = true;
        setField(m_heldModifiers, substituted(flags) & kDeviceIndependentMask);
        return true;
    }
    // The function bit comes from m_heldGlobe, which follows the globe key's own events; the bit
    // carried by this event is dropped.
    std::uint64_t f = flags & ~kFunction;
    if (m_heldGlobe.value())
        f |= kFunction;
    f = substituted(f);
    // Delete and Escape act on the recording just when pressed bare. The hyper flags are already
    // merged in, so hyper+Delete can still become a combination.
    if (m_mode == Mode::field && !(f & (kShift | kControl | kOption | kCommand | kFunction))) {
        if (keyCode == kDeleteKey || keyCode == kForwardDeleteKey) {
            const HotKeyAction action = *m_action;
            m_manager.setBinding(std::nullopt, action);
            m_manager.setRecording(std::nullopt);
            return true;
        }
        if (keyCode == kEscapeKey) {
            m_manager.setRecording(std::nullopt);
            return true;
        }
    }
    // Shift alone does not make a combination, but a function key needs no modifier: F5 by itself
    // is stored with modifiers 0.
    if ((f & (kControl | kOption | kCommand | kFunction)) || KeyShortcut::isFunctionKey(keyCode)) {
        const std::uint32_t carbon = KeyShortcut::carbonModifiersFromFlags(
            f & (kShift | kControl | kOption | kCommand | kFunction));
        commit(HotKeyBinding::combo(KeyShortcut{keyCode, carbon}));
        return true;
    }
    // Field mode swallows keys it cannot use, while live mode lets them pass on.
    return m_mode == Mode::field;
}

void ShortcutCaptureSession::keyUp(int keyCode, std::uint64_t currentFlags)
{
    if (m_hyperRoute.isSet && !m_hyperRoute.modifier && m_hyperRoute.tapKeyCode == keyCode) {
        m_hyperKeyDown = false;
        setField(m_heldModifiers, currentFlags & kDeviceIndependentMask);
    }
}

void ShortcutCaptureSession::flagsChanged(std::uint64_t flags, int keyCode, double time)
{
    if (!m_action)
        return;
    setField(m_heldModifiers, substituted(flags) & kDeviceIndependentMask);
    if (keyCode == kGlobeKey)
        setField(m_heldGlobe, static_cast<bool>(flags & kFunction));
    // The detector sees the unsubstituted flags, so a tapped hyper modifier is taken as the
    // physical key it is.
    const auto keys = heldKeys(flags, m_heldGlobe.value());
    setField(m_heldModifier, keys.size() == 1 ? std::optional<ModifierKey>(*keys.begin()) : std::nullopt);
    const auto outcome = m_detector.update(keys, time);
    if (!outcome)
        return;
    using Kind = ModifierKeyDetector::Outcome::Kind;
    if (outcome->kind == Kind::pressed) {
        // A second press of the awaited key keeps the deferred commit armed; a press of another
        // modifier drops it.
        if (m_awaiting.value() != outcome->key)
            cancelModifierCommit();
        return;
    }
    if (outcome->kind == Kind::interrupted) {
        cancelModifierCommit();
        return;
    }
    cancelModifierCommit();
    const ModifierKey k = outcome->key;
    if (m_mode == Mode::live) {
        if (outcome->isDouble)
            commit(HotKeyBinding::doubled(k));
        return;
    }
    // A double press or a long hold is decided at once. A short tap could still be the first half
    // of a double press, so it waits for kSingleDeferral before it counts as single.
    if (outcome->isDouble) {
        commit(HotKeyBinding::doubled(k));
    } else if (outcome->wasLong) {
        commit(HotKeyBinding::single(k));
    } else {
        setField(m_awaiting, std::optional<ModifierKey>(k));
        m_modifierCommit.arm(secondsToDuration(taptiming::kSingleDeferral), [this, k] {
            setField(m_awaiting, std::optional<ModifierKey>{});
            commit(HotKeyBinding::single(k));
        });
    }
}

void ShortcutCaptureSession::mouseDown(bool insideActiveRecorder)
{
    if (!m_action || m_mode != Mode::field || insideActiveRecorder)
        return;
    m_manager.setRecording(std::nullopt);
}

void ShortcutCaptureSession::windowResignedKey()
{
    if (m_action)
        m_manager.setRecording(std::nullopt);
}

void ShortcutCaptureSession::showConflict(const HotKeyBinding& binding, const QString& owner)
{
    setField(m_conflict, std::optional<Conflict>(Conflict{binding, owner}));
    m_conflictReset.arm(std::chrono::milliseconds(1500),
                        [this] { setField(m_conflict, std::optional<Conflict>{}); });
}

void ShortcutCaptureSession::commit(const HotKeyBinding& binding)
{
    if (!m_action)
        return;
    // Copied, so the action stays valid if m_action is reset while the manager works.
    const HotKeyAction action = *m_action;
    if (m_mode == Mode::live && m_manager.binding(action) == binding) {
        setField(m_pressedCurrent, true);
        return;
    }
    // Other programs' grabs are checked in both modes: a combination someone else holds would
    // be stored and shown as bound but never fire.
    if (auto owner = m_manager.conflictDescription(binding, action, true)) {
        showConflict(binding, *owner);
        return;
    }
    // Read before setBinding(): a stop() during that call would put m_mode back to field, and a
    // live recording would then be ended below.
    const Mode mode = m_mode;
    m_manager.setBinding(binding, action);
    if (mode == Mode::field)
        m_manager.setRecording(std::nullopt);
}

} // namespace kv
