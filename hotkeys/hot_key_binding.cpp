/*
 * Turns a shortcut binding into its JSON form and back, and answers what the interface and the
 * trigger logic ask of it: its key caps, the modifier keys it involves and whether it can fire
 * here. Nearly every method switches on the kind and reads just the field that belongs to it, as
 * the other fields hold mere defaults. Reading JSON goes from text to object to the single case
 * member, and then through the same factories that other code uses, with an error text for each
 * step that fails.
 */
#include "hotkeys/hot_key_binding.h"

#include "hotkeys/hot_key_action.h"
#include "platform/key_codes.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <array>

namespace kv {
namespace {

// Indexed by the numeric value of Kind, so the order must be that of the enum. toJson() picks the
// name by kind and fromJson() casts the found index back; a new kind needs its name at the same
// position.
constexpr std::array<const char*, 6> kBindingCaseNames = {"combo", "doubleTap", "modifier",
                                                   "doubleModifier", "globe", "doubleGlobe"};

} // namespace

// The globe key has kinds of its own. modifier(globe) and globe() have different comparison keys
// and would count as two bindings, so code that starts from an arbitrary key should come through
// here or doubled().
HotKeyBinding HotKeyBinding::single(ModifierKey k)
{
    return k == ModifierKey::globe ? globe() : modifier(k);
}

HotKeyBinding HotKeyBinding::doubled(ModifierKey k)
{
    return k == ModifierKey::globe ? doubleGlobe() : doubleModifier(k);
}

// Basis of both == and <=>. The first number is the rank of the kind, so combinations sort before
// gestures, then by key code, then by modifiers: key code 40 with modifiers 768 gives {0, 40, 768,
// 0}. Fields that the kind does not use are left out.
std::tuple<int, int, std::uint32_t, int> HotKeyBinding::key() const
{
    switch (m_kind) {
    case Kind::combo:
        return {0, m_shortcut.carbonKeyCode, m_shortcut.carbonModifiers, 0};
    case Kind::doubleTap:
        return {1, 0, 0, static_cast<int>(m_tap)};
    case Kind::modifier:
        return {2, 0, 0, static_cast<int>(m_key)};
    case Kind::doubleModifier:
        return {3, 0, 0, static_cast<int>(m_key)};
    case Kind::globe:
        return {4, 0, 0, 0};
    case Kind::doubleGlobe:
        return {5, 0, 0, 0};
    }
    return {};
}

int HotKeyBinding::pressCount() const
{
    switch (m_kind) {
    case Kind::combo: return 0;
    case Kind::modifier:
    case Kind::globe: return 1;
    default: return 2;
    }
}

std::vector<QString> HotKeyBinding::keyCaps(const KeyCapContext& context) const
{
    switch (m_kind) {
    case Kind::combo:
        return m_shortcut.keyCaps(context);
    case Kind::doubleTap:
        return {glyph(m_tap), glyph(m_tap)};
    // Qualified because the member function of the same name hides the free one. The caps begin
    // with the side, as in "Left", "Ctrl".
    case Kind::modifier:
        return kv::keyCaps(m_key);
    // The side is not shown for a double press: left Command gives "Ctrl", "Ctrl".
    case Kind::doubleModifier:
        return {glyph(m_key), glyph(m_key)};
    case Kind::globe:
        return {glyph(ModifierKey::globe)};
    case Kind::doubleGlobe:
        return {glyph(ModifierKey::globe), glyph(ModifierKey::globe)};
    }
    return {};
}

std::optional<QString> HotKeyBinding::sideLetter() const
{
    if (m_kind != Kind::modifier || m_key == ModifierKey::globe)
        return std::nullopt;
    // The letter is cut from the first cap, so "Left" gives "L". This relies on the side being the
    // first cap of a single modifier.
    const auto caps = kv::keyCaps(m_key);
    return caps.front().left(1);
}

std::vector<QString> HotKeyBinding::keyCapsBesideSide(const KeyCapContext& context) const
{
    auto caps = keyCaps(context);
    // For callers that draw the side letter separately: "Right", "Super" becomes "Super". Bindings
    // without a side letter keep all their caps.
    if (sideLetter() && !caps.empty())
        caps.erase(caps.begin());
    return caps;
}

std::set<ModifierKey> HotKeyBinding::modifierKeys() const
{
    switch (m_kind) {
    case Kind::combo:
        return {};
    case Kind::doubleTap:
        // A double tap accepts either side, so the first key of that generic modifier is returned
        // along with its opposite. The dereference needs every key that matches here to have an
        // opposite.
        for (auto k : kAllModifierKeys) {
            if (genericModifier(k) == m_tap) {
                return {k, *oppositeKey(k)};
            }
        }
        return {};
    case Kind::modifier:
    case Kind::doubleModifier:
        return {m_key};
    case Kind::globe:
    case Kind::doubleGlobe:
        return {ModifierKey::globe};
    }
    return {};
}

bool HotKeyBinding::canFireOnThisDesktop() const
{
    switch (m_kind) {
    case Kind::combo:
        // Needs both: no fn bit among the modifiers, and a key code that has an evdev counterpart.
        return !(m_shortcut.carbonModifiers & modflags::kCarbonFunction)
               && keycodes::evdevFromMacKeyCode(m_shortcut.carbonKeyCode).has_value();
    case Kind::globe:
    case Kind::doubleGlobe:
        return false;
    case Kind::modifier:
    case Kind::doubleModifier:
        // The modifier factories also take the globe key, so the kind alone does not rule it out.
        return m_key != ModifierKey::globe;
    case Kind::doubleTap:
        return true;
    }
    return false;
}

QJsonObject HotKeyBinding::toJson() const
{
    QJsonObject payload;
    switch (m_kind) {
    case Kind::combo:
        payload.insert(QStringLiteral("_0"), m_shortcut.toJson());
        break;
    case Kind::doubleTap:
        payload.insert(QStringLiteral("_0"), rawValue(m_tap));
        break;
    case Kind::modifier:
    case Kind::doubleModifier:
        payload.insert(QStringLiteral("_0"), rawValue(m_key));
        break;
    case Kind::globe:
    case Kind::doubleGlobe:
        break;
    }
    QJsonObject object;
    object.insert(QLatin1String(kBindingCaseNames[static_cast<std::size_t>(m_kind)]), payload);
    return object;
}

QByteArray HotKeyBinding::toJsonText() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::expected<HotKeyBinding, QString> HotKeyBinding::fromJson(const QJsonObject& object)
{
    int matches = 0;
    std::size_t index = 0;
    // Counts all known names instead of stopping at the first, so that {"globe":{},"combo":{}} is
    // refused as ambiguous. Unknown members are ignored.
    for (std::size_t i = 0; i < kBindingCaseNames.size(); ++i) {
        if (object.contains(QLatin1String(kBindingCaseNames[i]))) {
            ++matches;
            index = i;
        }
    }
    if (matches != 1)
        return std::unexpected(invalidKeyCountMessage());
    const Kind kind = static_cast<Kind>(index);
    const QJsonValue value = object.value(QLatin1String(kBindingCaseNames[index]));
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected an object for “%1”.").arg(QLatin1String(kBindingCaseNames[index])));
    const QJsonObject payload = value.toObject();
    const QJsonValue inner = payload.value(QStringLiteral("_0"));
    switch (kind) {
    // The globe cases carry nothing, so the content of their object is not looked at.
    case Kind::globe: return globe();
    case Kind::doubleGlobe: return doubleGlobe();
    case Kind::combo: {
        if (inner.isUndefined())
            return std::unexpected(QStringLiteral("No value for “_0”."));
        auto shortcut = KeyShortcut::fromJson(inner);
        if (!shortcut)
            return std::unexpected(shortcut.error());
        return combo(*shortcut);
    }
    case Kind::doubleTap: {
        if (!inner.isString())
            return std::unexpected(QStringLiteral("Expected text for “_0”."));
        auto m = doubleTapModifierFromRaw(inner.toString());
        if (!m)
            return std::unexpected(QStringLiteral("Cannot initialize DoubleTapModifier from invalid String value %1").arg(inner.toString()));
        return doubleTap(*m);
    }
    case Kind::modifier:
    case Kind::doubleModifier: {
        if (!inner.isString())
            return std::unexpected(QStringLiteral("Expected text for “_0”."));
        auto k = modifierKeyFromRaw(inner.toString());
        if (!k)
            return std::unexpected(QStringLiteral("Cannot initialize ModifierKey from invalid String value %1").arg(inner.toString()));
        return kind == Kind::modifier ? modifier(*k) : doubleModifier(*k);
    }
    }
    return std::unexpected(invalidKeyCountMessage());
}

// Malformed text and valid JSON of the wrong shape, such as an array, get different messages.
std::expected<HotKeyBinding, QString> HotKeyBinding::fromJsonText(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(QStringLiteral("The data isn't valid JSON."));
    if (!document.isObject())
        return std::unexpected(QStringLiteral("Expected an object for a shortcut."));
    return fromJson(document.object());
}

} // namespace kv
