#pragma once
// How an action is triggered: a key combination, or a gesture on modifier keys alone (a double
// tap of either side of a modifier, a press or double press of one modifier key, the globe key
// once or twice). Stored and sent as JSON; shown as key caps.

#include "hotkeys/key_shortcut.h"
#include "hotkeys/modifier_keys.h"

#include <QJsonObject>

#include <compare>
#include <expected>
#include <optional>
#include <set>
#include <vector>

namespace kv {

class HotKeyBinding {
public:
    enum class Kind : std::uint8_t { combo, doubleTap, modifier, doubleModifier, globe, doubleGlobe };

    static HotKeyBinding combo(KeyShortcut shortcut) { return {Kind::combo, shortcut, {}, {}}; }
    static HotKeyBinding doubleTap(DoubleTapModifier m) { return {Kind::doubleTap, {}, m, {}}; }
    static HotKeyBinding modifier(ModifierKey k) { return {Kind::modifier, {}, {}, k}; }
    static HotKeyBinding doubleModifier(ModifierKey k) { return {Kind::doubleModifier, {}, {}, k}; }
    static HotKeyBinding globe() { return {Kind::globe, {}, {}, {}}; }
    static HotKeyBinding doubleGlobe() { return {Kind::doubleGlobe, {}, {}, {}}; }
    // The single and double gesture of one key (the globe cases for the globe key).
    static HotKeyBinding single(ModifierKey k);
    static HotKeyBinding doubled(ModifierKey k);

    Kind kind() const { return m_kind; }
    const KeyShortcut& shortcut() const { return m_shortcut; }
    DoubleTapModifier tapModifier() const { return m_tap; }
    ModifierKey modifierKey() const { return m_key; }
    bool isCombo() const { return m_kind == Kind::combo; }
    bool isModifierOnly() const { return m_kind != Kind::combo; }
    // 1 for modifier and globe, 2 for the double gestures, 0 for a combination.
    int pressCount() const;

    std::vector<QString> keyCaps(const KeyCapContext& context = KeyCapContext::shared()) const;
    std::optional<QString> sideLetter() const;
    std::vector<QString> keyCapsBesideSide(const KeyCapContext& context = KeyCapContext::shared()) const;
    std::set<ModifierKey> modifierKeys() const;
    // Linux has no globe (fn) key: such bindings can be stored and shown but never fire.
    bool canFireOnThisDesktop() const;

    QJsonObject toJson() const;
    QByteArray toJsonText() const;
    static std::expected<HotKeyBinding, QString> fromJson(const QJsonObject& object);
    static std::expected<HotKeyBinding, QString> fromJsonText(const QByteArray& text);

    friend bool operator==(const HotKeyBinding& a, const HotKeyBinding& b) { return a.key() == b.key(); }
    friend auto operator<=>(const HotKeyBinding& a, const HotKeyBinding& b) { return a.key() <=> b.key(); }

private:
    HotKeyBinding(Kind kind, KeyShortcut s, DoubleTapModifier m, ModifierKey k)
        : m_kind(kind), m_shortcut(s), m_tap(m), m_key(k) {}
    // Only the payload of the case counts.
    std::tuple<int, int, std::uint32_t, int> key() const;

    Kind m_kind;
    KeyShortcut m_shortcut;
    DoubleTapModifier m_tap = DoubleTapModifier::control;
    ModifierKey m_key = ModifierKey::globe;
};

} // namespace kv
