#include "extensions/runtime/extension_action.h"

#include <map>

namespace kv::extensions {

namespace {

struct NamedKey {
    const char* token;
    const char* glyph;
};

const std::map<QString, NamedKey>& namedKeys()
{
    static const std::map<QString, NamedKey> keys = {
        {QStringLiteral("return"), {"return", "\u21B5"}}, {QStringLiteral("enter"), {"return", "\u21B5"}},
        {QStringLiteral("delete"), {"backspace", "\u232B"}}, {QStringLiteral("backspace"), {"backspace", "\u232B"}},
        {QStringLiteral("deleteForward"), {"delete", "\u2326"}}, {QStringLiteral("tab"), {"tab", "\u21E5"}},
        {QStringLiteral("arrowUp"), {"up", "\u2191"}}, {QStringLiteral("arrowDown"), {"down", "\u2193"}},
        {QStringLiteral("arrowLeft"), {"left", "\u2190"}}, {QStringLiteral("arrowRight"), {"right", "\u2192"}},
        {QStringLiteral("escape"), {"escape", "esc"}}, {QStringLiteral("space"), {" ", "\u2423"}},
        {QStringLiteral("pageUp"), {"pageup", "\u21DE"}}, {QStringLiteral("pageDown"), {"pagedown", "\u21DF"}},
        {QStringLiteral("home"), {"home", "\u2196"}}, {QStringLiteral("end"), {"end", "\u2198"}},
    };
    return keys;
}

// The extension API names macOS modifiers; on Linux Command is Ctrl, Control is Super and
// Option is Alt, and the caps name the Linux keys.
std::optional<std::pair<Qt::KeyboardModifier, const char*>> modifierNamed(const QString& name)
{
    if (name == QLatin1String("cmd"))
        return std::pair{Qt::ControlModifier, "Ctrl"};
    if (name == QLatin1String("ctrl"))
        return std::pair{Qt::MetaModifier, "Super"};
    if (name == QLatin1String("opt") || name == QLatin1String("alt"))
        return std::pair{Qt::AltModifier, "Alt"};
    if (name == QLatin1String("shift"))
        return std::pair{Qt::ShiftModifier, "Shift"};
    return std::nullopt;
}

void walk(const RenderNode& parent, std::optional<qint64> placement, const std::optional<QString>& submenuTitle,
          std::optional<std::optional<qint64>>& remembered, std::vector<ExtensionAction>& out)
{
    for (const auto& child : parent.children) {
        if (child.type == QLatin1String("Action")) {
            const bool starts = !out.empty() && remembered && *remembered != placement;
            out.push_back({child, starts, submenuTitle});
            remembered = placement;
        } else if (child.type == QLatin1String("ActionPanel.Section")) {
            walk(child, child.id, submenuTitle, remembered, out);
        } else if (child.type == QLatin1String("ActionPanel.Submenu")) {
            walk(child, placement, submenuTitle ? submenuTitle : child.string(QStringLiteral("title")), remembered, out);
        }
    }
}

} // namespace

std::optional<ExtensionShortcut> ExtensionShortcut::parse(const RenderNode& action)
{
    const RenderValue* shortcut = action.prop(QStringLiteral("shortcut"));
    if (!shortcut || shortcut->kind() != RenderValue::Kind::Object)
        return std::nullopt;
    if (const RenderValue* mac = shortcut->entry(QStringLiteral("macOS")); mac && mac->kind() == RenderValue::Kind::Object)
        shortcut = mac;
    const RenderValue* key = shortcut->entry(QStringLiteral("key"));
    const auto keyName = key ? key->stringValue() : std::nullopt;
    if (!keyName)
        return std::nullopt;
    ExtensionShortcut result{*keyName, {}};
    if (const RenderValue* modifiers = shortcut->entry(QStringLiteral("modifiers")); modifiers && modifiers->kind() == RenderValue::Kind::Array)
        for (const auto& modifier : modifiers->arrayPayload())
            if (auto name = modifier.stringValue())
                result.modifiers << *name;
    return result;
}

QString ExtensionShortcut::keyEquivalent(const QString& keyName)
{
    if (auto it = namedKeys().find(keyName); it != namedKeys().end())
        return QString::fromUtf8(it->second.token);
    const QString lower = keyName.toLower();
    return lower.isEmpty() ? QStringLiteral(" ") : QString(lower.front());
}

QString ExtensionShortcut::keyGlyph(const QString& keyName)
{
    if (auto it = namedKeys().find(keyName); it != namedKeys().end())
        return QString::fromUtf8(it->second.glyph);
    return keyName.toUpper();
}

QString ExtensionShortcut::keyEquivalentOf(int qtKey, const QString& text)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("return");
    case Qt::Key_Backspace: return QStringLiteral("backspace");
    case Qt::Key_Delete: return QStringLiteral("delete");
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return QStringLiteral("tab");
    case Qt::Key_Up: return QStringLiteral("up");
    case Qt::Key_Down: return QStringLiteral("down");
    case Qt::Key_Left: return QStringLiteral("left");
    case Qt::Key_Right: return QStringLiteral("right");
    case Qt::Key_Escape: return QStringLiteral("escape");
    case Qt::Key_Space: return QStringLiteral(" ");
    case Qt::Key_PageUp: return QStringLiteral("pageup");
    case Qt::Key_PageDown: return QStringLiteral("pagedown");
    case Qt::Key_Home: return QStringLiteral("home");
    case Qt::Key_End: return QStringLiteral("end");
    default: break;
    }
    // With Ctrl held the text is a control character: the key code names the character.
    if (qtKey >= 0x20 && qtKey < 0x7f)
        return QString(QChar(qtKey)).toLower();
    return text.toLower().left(1);
}

bool ExtensionAction::matchesShortcut(const QString& pressedKey, Qt::KeyboardModifiers pressed) const
{
    const auto shortcut = ExtensionShortcut::parse(node);
    if (!shortcut)
        return false;
    Qt::KeyboardModifiers wanted;
    for (const QString& name : shortcut->modifiers)
        if (auto modifier = modifierNamed(name))
            wanted |= modifier->first;
    const Qt::KeyboardModifiers relevant = Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier;
    return (pressed & relevant) == wanted && ExtensionShortcut::keyEquivalent(shortcut->key) == pressedKey;
}

std::optional<QStringList> ExtensionAction::shortcutCaps() const
{
    const auto shortcut = ExtensionShortcut::parse(node);
    if (!shortcut)
        return std::nullopt;
    QStringList caps;
    for (const QString& name : shortcut->modifiers)
        if (auto modifier = modifierNamed(name))
            caps << QString::fromLatin1(modifier->second);
    caps << ExtensionShortcut::keyGlyph(shortcut->key);
    return caps;
}

std::vector<ExtensionAction> ExtensionAction::actions(const RenderNode& panel)
{
    std::vector<ExtensionAction> out;
    std::optional<std::optional<qint64>> remembered;
    walk(panel, std::nullopt, std::nullopt, remembered, out);
    return out;
}

} // namespace kv::extensions
