#pragma once
// A key combination in its stored form (key code and Carbon modifier bits), the conversion
// between Carbon bits and keyboard event flags, and the key caps that show it. Caps name the
// Linux keys: Command is "Ctrl", Control "Super", Option "Alt".

#include "platform/modifier_flags.h"

#include <QJsonObject>
#include <QString>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace kv {

class KeyboardLayout;

// What caps and shortcut texts depend on besides the combination: the hyper key's flags (none
// while no hyper key is set up) and the current keyboard layout.
struct KeyCapContext {
    std::optional<std::uint64_t> hyperFlags;
    const KeyboardLayout* layout = nullptr;

    // The program's current context, set by the composition root as settings and layouts change.
    static KeyCapContext& shared();
};

struct KeyShortcut {
    int carbonKeyCode = 0;
    std::uint32_t carbonModifiers = 0;

    friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
    friend auto operator<=>(const KeyShortcut&, const KeyShortcut&) = default;

    static std::uint32_t carbonModifiersFromFlags(std::uint64_t flags);
    static std::uint64_t flagsFromCarbonModifiers(std::uint32_t carbon);

    std::vector<QString> keyCaps(const KeyCapContext& context = KeyCapContext::shared()) const;
    static QString keyText(int keyCode, const KeyCapContext& context = KeyCapContext::shared());
    // One cap per modifier present, in the order Super, Ctrl, Alt, Shift (fn first).
    static std::vector<QString> modifierGlyphs(std::uint64_t flags);
    static QString glyphText(std::uint64_t singleFlag);
    static bool isFunctionKey(int keyCode);
    static std::optional<QString> functionKeyName(int keyCode);
    static std::optional<QString> keyGlyph(int keyCode);

    // With the hyper flags: the same key with Control in place of the hyper set, or none when
    // the combination lacks part of the set.
    std::optional<KeyShortcut> secureInputEquivalent(std::uint64_t hyperFlags) const;
    // Rewrites a hyper combination when the hyper key starts or stops including Shift.
    KeyShortcut adjustingHyperShift(bool includesShift) const;

    QJsonObject toJson() const;
    // Both members are required; the key code must lie in 0…127 (it comes from files, backups
    // and sync); the modifiers are masked to the known bits.
    static std::expected<KeyShortcut, QString> fromJson(const QJsonValue& value);
};

inline constexpr QStringView kHyperCap = u"✦";

} // namespace kv
