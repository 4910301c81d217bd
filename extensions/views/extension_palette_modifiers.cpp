/*
 * Decides what a running command's script is told about the palette: the selected item, the value
 * of a search-bar dropdown and the name of a pressed key. The forwarder compares each selection
 * with the last one it saw, so the caller must feed a returned selection back through update
 * before the script hears of it. The dropdown values are kept separately by node, and the key
 * conversion keeps no state.
 */
#include "extensions/views/extension_palette_modifiers.h"

#include "platform/modifier_flags.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kv::extensions {

ExtensionSelectionForwarder::Outcome ExtensionSelectionForwarder::update(const ExtensionScreen& screen, std::int64_t selection,
                                                                         const std::optional<QString>& contextKey)
{
    const std::int64_t count = std::int64_t(screen.items.size());
    // An empty list uses index 0, because count - 1 would give the clamp a range that ends below
    // its start.
    const std::int64_t clamped = count > 0 ? std::clamp<std::int64_t>(selection, 0, count - 1) : 0;
    const auto value = screen.selectionChange(int(clamped));
    if (m_started && value == m_last)
        return {};
    // Recorded before the returns below, so a redraw stays silent. With own item 2 and selection
    // 0, this call returns select 2 and remembers item 0; the next call with 2 differs and is
    // reported.
    m_started = true;
    m_last = value;
    if (!value)
        return {};
    // The key is marked as seeded even when the screen names no item, so later renders under it
    // cannot move the selection.
    if (m_seeded != contextKey) {
        m_seeded = contextKey;
        const auto own = screen.selectedItemIndex();
        if (own && *own != clamped) {
            if (selection != *own)
                return {std::int64_t(*own), std::nullopt};
            return {};
        }
    }
    const QJsonValue id = value->itemID ? QJsonValue(*value->itemID) : QJsonValue(QJsonValue::Null);
    return {std::nullopt, std::pair{value->handler, QString::fromUtf8(QJsonDocument(QJsonArray{id}).toJson(QJsonDocument::Compact))}};
}

std::optional<QString> ExtensionAccessoryValues::current(const ExtensionSearchAccessory& accessory) const
{
    if (accessory.controlledValue)
        return accessory.controlledValue;
    if (auto it = m_values.find(accessory.nodeID); it != m_values.end())
        return it->second;
    return std::nullopt;
}

std::optional<QString> ExtensionAccessoryValues::seed(const ExtensionSearchAccessory& accessory, const std::optional<QString>& stored)
{
    if (accessory.controlledValue || m_values.contains(accessory.nodeID))
        return std::nullopt;
    const auto first = accessory.initialValue(accessory.storageKey ? stored : std::nullopt);
    // Without a first value the map stays untouched, so a later render that brings choices can
    // still seed.
    if (first)
        m_values[accessory.nodeID] = *first;
    return first;
}

ExtensionPressedKey ExtensionPressedKey::of(const PaletteKeyPress& press, QChar chordCharacter)
{
    ExtensionPressedKey pressed;
    if (press.command())
        pressed.modifiers |= Qt::ControlModifier;
    if (press.control())
        pressed.modifiers |= Qt::MetaModifier;
    if (press.option())
        pressed.modifiers |= Qt::AltModifier;
    if (press.shift())
        pressed.modifiers |= Qt::ShiftModifier;
    using namespace paletteKeys;
    const int code = press.keyCode.value_or(-1);
    switch (code) {
    case kReturn:
    case kKeypadEnter: pressed.key = QStringLiteral("return"); break;
    case kDelete: pressed.key = QStringLiteral("backspace"); break;
    case kForwardDelete: pressed.key = QStringLiteral("delete"); break;
    case kTab: pressed.key = QStringLiteral("tab"); break;
    case kEscape: pressed.key = QStringLiteral("escape"); break;
    case kUp: pressed.key = QStringLiteral("up"); break;
    case kDown: pressed.key = QStringLiteral("down"); break;
    case kLeft: pressed.key = QStringLiteral("left"); break;
    case kRight: pressed.key = QStringLiteral("right"); break;
    case 49: pressed.key = QStringLiteral(" "); break;
    case 116: pressed.key = QStringLiteral("pageup"); break;
    case 121: pressed.key = QStringLiteral("pagedown"); break;
    case 115: pressed.key = QStringLiteral("home"); break;
    case 119: pressed.key = QStringLiteral("end"); break;
    default:
        // The chord character goes first because a modifier can turn the typed text into a control
        // character: "\x03" with chord c gives "c".
        if (!chordCharacter.isNull())
            pressed.key = QString(chordCharacter).toLower();
        else if (!press.characters.isEmpty())
            pressed.key = press.characters.left(1).toLower();
        break;
    }
    return pressed;
}

} // namespace kv::extensions
