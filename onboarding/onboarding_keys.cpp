/*
 * Turns a shortcut and the held modifier legends into a row of key caps, then measures that row to
 * choose a key size. keyRow builds the data, and fittingUnit tries each size through rowWidth,
 * which adds up widthFactor per cap. Nothing is shared between calls except one legend list.
 */
#include "onboarding/onboarding_keys.h"

#include "hotkeys/key_shortcut.h"
#include "onboarding/onboarding_shortcut_session.h"

#include <QCoreApplication>

#include <algorithm>

namespace kv::onboarding {

KeyRow keyRow(const std::optional<HotKeyBinding>& bound, const std::vector<QString>& held, bool confirmed)
{
    const HotKeyBinding binding = bound.value_or(OnboardingShortcutSession::commandSpace());
    KeyRow row;
    const std::vector<QString> caps = binding.keyCapsBesideSide();
    // In a combo the last cap is the main key, so it is not counted as a modifier; the empty check
    // keeps the unsigned subtraction from wrapping.
    const std::size_t modifierCount = caps.size() - (binding.isCombo() && !caps.empty() ? 1 : 0);
    const auto isBindingModifier = [&](const QString& glyph) {
        return std::find(caps.begin(), caps.begin() + static_cast<std::ptrdiff_t>(modifierCount), glyph)
               != caps.begin() + static_cast<std::ptrdiff_t>(modifierCount);
    };
    // With Ctrl+Space, holding Ctrl keeps the binding on show with only its first cap pressed,
    // while holding Shift replaces the row with a lone pressed Shift.
    const bool showsBinding = held.empty() || std::all_of(held.begin(), held.end(), isBindingModifier);
    if (showsBinding) {
        row.caps = caps;
        row.prefix = binding.sideLetter();
        for (std::size_t i = 0; i < caps.size(); ++i)
            row.pressed.push_back(confirmed
                                  || (i < modifierCount && std::find(held.begin(), held.end(), caps[i]) != held.end()));
        row.isCombo = binding.isCombo();
        row.holdsModifiers = !held.empty();
    } else {
        row.caps = held;
        row.pressed.assign(held.size(), true);
        row.holdsModifiers = true;
    }
    row.dimmed = !bound && !row.holdsModifiers;
    return row;
}

bool isModifierCap(const QString& cap)
{
    static const std::vector<QString> modifiers{
        KeyShortcut::glyphText(modflags::kCommand), KeyShortcut::glyphText(modflags::kOption),
        KeyShortcut::glyphText(modflags::kShift),   KeyShortcut::glyphText(modflags::kControl),
        KeyShortcut::glyphText(modflags::kFunction), kHyperCap.toString()};
    return std::find(modifiers.begin(), modifiers.end(), cap) != modifiers.end();
}

bool isSpaceCap(const QString& cap)
{
    return cap == QCoreApplication::translate("kv::hotkeys", "Space");
}

double widthFactor(const QString& cap)
{
    if (isSpaceCap(cap))
        return 3.0;
    return isModifierCap(cap) ? 1.22 : 1.0;
}

double rowWidth(const KeyRow& row, double unit)
{
    const double spacing = 0.15 * unit;
    double width = 0;
    int cells = 0;
    for (std::size_t i = 0; i < row.caps.size(); ++i) {
        // The plus counts as a cell with its own gap. Ctrl+Space at unit 100 is 122 + 16 + 300
        // plus two gaps of 15, so 468.
        if (row.isCombo && i + 1 == row.caps.size() && i > 0) {
            width += 0.16 * unit; // the plus sign
            ++cells;
        }
        width += widthFactor(row.caps[i]) * unit;
        ++cells;
    }
    return width + spacing * std::max(0, cells - 1);
}

double fittingUnit(const KeyRow& row, double available)
{
    for (double unit : kKeyUnits)
        if (rowWidth(row, unit) <= available)
            return unit;
    // When no size fits, the smallest is returned anyway and the row is wider than available.
    return kKeyUnits[2];
}

} // namespace kv::onboarding
