#include "hotkeys/modifier_keys.h"

#include "hotkeys/key_shortcut.h"
#include "platform/modifier_flags.h"

#include <QCoreApplication>

namespace kv {

using namespace modflags;

QString rawValue(DoubleTapModifier modifier)
{
    switch (modifier) {
    case DoubleTapModifier::control: return QStringLiteral("control");
    case DoubleTapModifier::option: return QStringLiteral("option");
    case DoubleTapModifier::shift: return QStringLiteral("shift");
    case DoubleTapModifier::command: return QStringLiteral("command");
    }
    return {};
}

std::optional<DoubleTapModifier> doubleTapModifierFromRaw(const QString& raw)
{
    for (auto m : kAllDoubleTapModifiers) {
        if (rawValue(m) == raw)
            return m;
    }
    return std::nullopt;
}

std::uint64_t eventFlag(DoubleTapModifier modifier)
{
    switch (modifier) {
    case DoubleTapModifier::control: return kControl;
    case DoubleTapModifier::option: return kOption;
    case DoubleTapModifier::shift: return kShift;
    case DoubleTapModifier::command: return kCommand;
    }
    return 0;
}

QString glyph(DoubleTapModifier modifier)
{
    return KeyShortcut::glyphText(eventFlag(modifier));
}

QString rawValue(ModifierKey key)
{
    switch (key) {
    case ModifierKey::leftControl: return QStringLiteral("leftControl");
    case ModifierKey::rightControl: return QStringLiteral("rightControl");
    case ModifierKey::leftOption: return QStringLiteral("leftOption");
    case ModifierKey::rightOption: return QStringLiteral("rightOption");
    case ModifierKey::leftShift: return QStringLiteral("leftShift");
    case ModifierKey::rightShift: return QStringLiteral("rightShift");
    case ModifierKey::leftCommand: return QStringLiteral("leftCommand");
    case ModifierKey::rightCommand: return QStringLiteral("rightCommand");
    case ModifierKey::globe: return QStringLiteral("globe");
    }
    return {};
}

std::optional<ModifierKey> modifierKeyFromRaw(const QString& raw)
{
    for (auto k : kAllModifierKeys) {
        if (rawValue(k) == raw)
            return k;
    }
    return std::nullopt;
}

std::uint64_t deviceFlag(ModifierKey key)
{
    switch (key) {
    case ModifierKey::leftControl: return kLeftControl;
    case ModifierKey::rightControl: return kRightControl;
    case ModifierKey::leftOption: return kLeftOption;
    case ModifierKey::rightOption: return kRightOption;
    case ModifierKey::leftShift: return kLeftShift;
    case ModifierKey::rightShift: return kRightShift;
    case ModifierKey::leftCommand: return kLeftCommand;
    case ModifierKey::rightCommand: return kRightCommand;
    case ModifierKey::globe: return 0;
    }
    return 0;
}

bool isLeft(ModifierKey key)
{
    return key == ModifierKey::leftControl || key == ModifierKey::leftOption
           || key == ModifierKey::leftShift || key == ModifierKey::leftCommand;
}

bool isRight(ModifierKey key)
{
    return key != ModifierKey::globe && !isLeft(key);
}

std::optional<DoubleTapModifier> genericModifier(ModifierKey key)
{
    switch (key) {
    case ModifierKey::leftControl:
    case ModifierKey::rightControl: return DoubleTapModifier::control;
    case ModifierKey::leftOption:
    case ModifierKey::rightOption: return DoubleTapModifier::option;
    case ModifierKey::leftShift:
    case ModifierKey::rightShift: return DoubleTapModifier::shift;
    case ModifierKey::leftCommand:
    case ModifierKey::rightCommand: return DoubleTapModifier::command;
    case ModifierKey::globe: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<ModifierKey> oppositeKey(ModifierKey key)
{
    switch (key) {
    case ModifierKey::leftControl: return ModifierKey::rightControl;
    case ModifierKey::rightControl: return ModifierKey::leftControl;
    case ModifierKey::leftOption: return ModifierKey::rightOption;
    case ModifierKey::rightOption: return ModifierKey::leftOption;
    case ModifierKey::leftShift: return ModifierKey::rightShift;
    case ModifierKey::rightShift: return ModifierKey::leftShift;
    case ModifierKey::leftCommand: return ModifierKey::rightCommand;
    case ModifierKey::rightCommand: return ModifierKey::leftCommand;
    case ModifierKey::globe: return std::nullopt;
    }
    return std::nullopt;
}

QString glyph(ModifierKey key)
{
    if (auto generic = genericModifier(key))
        return glyph(*generic);
    return KeyShortcut::glyphText(kFunction);
}

std::vector<QString> keyCaps(ModifierKey key)
{
    if (isLeft(key))
        return {QCoreApplication::translate("kv::hotkeys", "Left"), glyph(key)};
    if (isRight(key))
        return {QCoreApplication::translate("kv::hotkeys", "Right"), glyph(key)};
    return {glyph(key)};
}

std::set<ModifierKey> heldKeys(std::uint64_t flags, bool globeDown)
{
    std::set<ModifierKey> keys;
    for (auto k : kAllModifierKeys) {
        if (k != ModifierKey::globe && (flags & deviceFlag(k)))
            keys.insert(k);
    }
    if (globeDown)
        keys.insert(ModifierKey::globe);
    return keys;
}

bool otherSideHeld(std::uint64_t flags, ModifierKey key)
{
    const auto other = oppositeKey(key);
    return other && (flags & deviceFlag(*other));
}

std::set<DoubleTapModifier> DoubleTapDetector::heldFromFlags(std::uint64_t flags)
{
    std::set<DoubleTapModifier> held;
    for (auto m : kAllDoubleTapModifiers) {
        if (flags & eventFlag(m))
            held.insert(m);
    }
    return held;
}

std::optional<DoubleTapModifier> DoubleTapDetector::handle(const std::set<DoubleTapModifier>& held,
                                                           bool globeHeld, double now)
{
    const std::set<DoubleTapModifier> previous = std::exchange(m_held, held);
    if (globeHeld) {
        clearPending();
        return std::nullopt;
    }
    if (!held.empty()) {
        if (previous.empty() && held.size() == 1) {
            m_press = Press{*held.begin(), now};
            return std::nullopt;
        }
        clearPending();
        return std::nullopt;
    }
    if (!m_press) {
        clearPending();
        return std::nullopt;
    }
    if (now - m_press->startedAt > taptiming::kTapLimit + 1e-9) {
        clearPending();
        return std::nullopt;
    }
    const Press press = *m_press;
    m_press.reset();
    if (m_pendingTap && m_pendingTap->modifier == press.modifier
        && press.startedAt - m_pendingTap->releasedAt <= taptiming::kDoubleTapGap + 1e-9) {
        m_pendingTap.reset();
        return press.modifier;
    }
    m_pendingTap = Tap{press.modifier, now};
    return std::nullopt;
}

std::optional<ModifierKeyDetector::Outcome> ModifierKeyDetector::update(const std::set<ModifierKey>& held,
                                                                        double now)
{
    const std::set<ModifierKey> old = std::exchange(m_held, held);
    if (held == old)
        return std::nullopt;
    if (!held.empty()) {
        if (old.empty() && held.size() == 1) {
            const ModifierKey k = *held.begin();
            if (m_pendingTap && m_pendingTap->key != k)
                m_pendingTap.reset();
            m_press = Mark{k, now};
            return Outcome{Outcome::Kind::pressed, k};
        }
        clearPending();
        return Outcome{Outcome::Kind::interrupted};
    }
    if (!m_press)
        return std::nullopt;
    const Mark press = *m_press;
    m_press.reset();
    if (now - press.time > taptiming::kTapLimit + 1e-9) {
        m_pendingTap.reset();
        return Outcome{Outcome::Kind::released, press.key, false, true};
    }
    if (m_pendingTap && m_pendingTap->key == press.key
        && press.time - m_pendingTap->time <= taptiming::kDoubleTapGap + 1e-9) {
        m_pendingTap.reset();
        return Outcome{Outcome::Kind::released, press.key, true, false};
    }
    m_pendingTap = Mark{press.key, now};
    return Outcome{Outcome::Kind::released, press.key, false, false};
}

} // namespace kv
