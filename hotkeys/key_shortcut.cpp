#include "hotkeys/key_shortcut.h"

#include "platform/key_codes.h"
#include "platform/keyboard_layout.h"
#include "platform/memory/memory_keyboard_layout.h"

#include <QCoreApplication>
#include <QJsonValue>

#include <cmath>

namespace kv {

using namespace modflags;

KeyCapContext& KeyCapContext::shared()
{
    static KeyCapContext context;
    return context;
}

std::uint32_t KeyShortcut::carbonModifiersFromFlags(std::uint64_t flags)
{
    std::uint32_t carbon = 0;
    if (flags & kControl)
        carbon |= kCarbonControl;
    if (flags & kOption)
        carbon |= kCarbonOption;
    if (flags & kShift)
        carbon |= kCarbonShift;
    if (flags & kCommand)
        carbon |= kCarbonCommand;
    if (flags & kFunction)
        carbon |= kCarbonFunction;
    return carbon;
}

std::uint64_t KeyShortcut::flagsFromCarbonModifiers(std::uint32_t carbon)
{
    std::uint64_t flags = 0;
    if (carbon & kCarbonControl)
        flags |= kControl;
    if (carbon & kCarbonOption)
        flags |= kOption;
    if (carbon & kCarbonShift)
        flags |= kShift;
    if (carbon & kCarbonCommand)
        flags |= kCommand;
    if (carbon & kCarbonFunction)
        flags |= kFunction;
    return flags;
}

std::optional<QString> KeyShortcut::keyGlyph(int keyCode)
{
    switch (keyCode) {
    case 36: return QStringLiteral("↵");
    case 76: return QStringLiteral("⌤");
    case 48: return QStringLiteral("⇥");
    case 49: return QCoreApplication::translate("kv::hotkeys", "Space");
    case 51: return QStringLiteral("⌫");
    case 117: return QStringLiteral("⌦");
    case 53: return QStringLiteral("esc");
    case 123: return QStringLiteral("←");
    case 124: return QStringLiteral("→");
    case 126: return QStringLiteral("↑");
    case 125: return QStringLiteral("↓");
    case 115: return QStringLiteral("↖");
    case 119: return QStringLiteral("↘");
    case 116: return QStringLiteral("⇞");
    case 121: return QStringLiteral("⇟");
    case 114: return QStringLiteral("?\u20DD");
    default: return std::nullopt;
    }
}

std::optional<QString> KeyShortcut::functionKeyName(int keyCode)
{
    static const std::pair<int, int> kKeys[] = {
        {122, 1},  {120, 2},  {99, 3},   {118, 4},  {96, 5},   {97, 6},  {98, 7},
        {100, 8},  {101, 9},  {109, 10}, {103, 11}, {111, 12}, {105, 13}, {107, 14},
        {113, 15}, {106, 16}, {64, 17},  {79, 18},  {80, 19},  {90, 20},
    };
    for (const auto& [code, number] : kKeys) {
        if (code == keyCode)
            return QStringLiteral("F%1").arg(number);
    }
    return std::nullopt;
}

bool KeyShortcut::isFunctionKey(int keyCode)
{
    return functionKeyName(keyCode).has_value();
}

QString KeyShortcut::keyText(int keyCode, const KeyCapContext& context)
{
    if (auto glyph = keyGlyph(keyCode))
        return *glyph;
    if (auto name = functionKeyName(keyCode))
        return *name;
    // Before the program has read the desktop's layout, the US one names the keys.
    static const MemoryKeyboardLayout fallback;
    const KeyboardLayout* layout = context.layout ? context.layout : &fallback;
    if (auto text = layout->character(keyCode); text && !text->isEmpty())
        return text->toUpper();
    return QStringLiteral("?");
}

QString KeyShortcut::glyphText(std::uint64_t flag)
{
    switch (flag) {
    case kFunction: return QStringLiteral("🌐︎");
    case kControl: return QStringLiteral("Super");
    case kOption: return QStringLiteral("Alt");
    case kShift: return QStringLiteral("Shift");
    case kCommand: return QStringLiteral("Ctrl");
    default: return {};
    }
}

std::vector<QString> KeyShortcut::modifierGlyphs(std::uint64_t flags)
{
    std::vector<QString> caps;
    for (std::uint64_t flag : {kFunction, kControl, kCommand, kOption, kShift}) {
        if (flags & flag)
            caps.push_back(glyphText(flag));
    }
    return caps;
}

std::vector<QString> KeyShortcut::keyCaps(const KeyCapContext& context) const
{
    const std::uint64_t flags = flagsFromCarbonModifiers(carbonModifiers);
    std::vector<QString> caps;
    if (context.hyperFlags && *context.hyperFlags && (flags & *context.hyperFlags) == *context.hyperFlags) {
        caps.push_back(kHyperCap.toString());
        for (auto& cap : modifierGlyphs(flags & ~*context.hyperFlags))
            caps.push_back(std::move(cap));
    } else {
        caps = modifierGlyphs(flags);
    }
    caps.push_back(keyText(carbonKeyCode, context));
    return caps;
}

std::optional<KeyShortcut> KeyShortcut::secureInputEquivalent(std::uint64_t hyperFlags) const
{
    const std::uint64_t flags = flagsFromCarbonModifiers(carbonModifiers);
    if ((flags & hyperFlags) != hyperFlags)
        return std::nullopt;
    return KeyShortcut{carbonKeyCode, carbonModifiersFromFlags((flags & ~hyperFlags) | kControl)};
}

KeyShortcut KeyShortcut::adjustingHyperShift(bool includesShift) const
{
    const std::uint64_t hyper = kControl | kOption | kCommand;
    std::uint64_t flags = flagsFromCarbonModifiers(carbonModifiers);
    if (includesShift) {
        if ((flags & hyper) != hyper)
            return *this;
        flags |= kShift;
    } else {
        if ((flags & (hyper | kShift)) != (hyper | kShift))
            return *this;
        flags &= ~kShift;
    }
    return KeyShortcut{carbonKeyCode, carbonModifiersFromFlags(flags) & kCarbonMask};
}

QJsonObject KeyShortcut::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("carbonKeyCode"), carbonKeyCode);
    object.insert(QStringLiteral("carbonModifiers"), static_cast<qint64>(carbonModifiers));
    return object;
}

std::expected<KeyShortcut, QString> KeyShortcut::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected an object for a key combination."));
    const QJsonObject object = value.toObject();
    auto integer = [&](const char* name) -> std::expected<qint64, QString> {
        const QJsonValue v = object.value(QLatin1String(name));
        if (v.isUndefined())
            return std::unexpected(QStringLiteral("No value for “%1”.").arg(QLatin1String(name)));
        const double d = v.toDouble(std::nan(""));
        if (!v.isDouble() || !std::isfinite(d) || std::trunc(d) != d || std::abs(d) > 9.0e15)
            return std::unexpected(QStringLiteral("Expected an integer for “%1”.").arg(QLatin1String(name)));
        return static_cast<qint64>(d);
    };
    auto code = integer("carbonKeyCode");
    if (!code)
        return std::unexpected(code.error());
    auto modifiers = integer("carbonModifiers");
    if (!modifiers)
        return std::unexpected(modifiers.error());
    if (*code < 0 || *code > keycodes::kMaxStoredKeyCode)
        return std::unexpected(QStringLiteral("The key code %1 is out of range.").arg(*code));
    return KeyShortcut{static_cast<int>(*code), static_cast<std::uint32_t>(*modifiers) & kCarbonMask};
}

} // namespace kv
