#pragma once
// The launcher shortcut as a row of large keys on the onboarding's last page: which legends,
// which of them are pressed, and the size that fits. While the page records, the modifiers the
// user holds go down; once the shortcut is confirmed every key stays down.

#include "hotkeys/hot_key_binding.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv::onboarding {

struct KeyRow {
    std::vector<QString> caps;
    std::optional<QString> prefix;
    std::vector<bool> pressed;
    bool isCombo = false;
    bool holdsModifiers = false;
    bool dimmed = false; // Ctrl+Space shown in place of a missing shortcut
    friend bool operator==(const KeyRow&, const KeyRow&) = default;
};

// `binding`: the launcher's shortcut, none when it has none (Ctrl+Space is shown instead).
KeyRow keyRow(const std::optional<HotKeyBinding>& binding, const std::vector<QString>& held, bool confirmed);

// A legend that names a modifier key ("Ctrl", "Alt", "Shift", "Super", "fn", the hyper key).
bool isModifierCap(const QString& cap);
bool isSpaceCap(const QString& cap);
double widthFactor(const QString& cap);

// The three key sizes, largest first; the first whose row fits `available` wins.
inline constexpr double kKeyUnits[3] = {92, 66.24, 47.84};
double rowWidth(const KeyRow& row, double unit);
double fittingUnit(const KeyRow& row, double available);

} // namespace kv::onboarding
