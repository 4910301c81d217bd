#pragma once
// Action panels as the command screen runs them: the flat, ordered list of actions of a panel
// (the first being the primary one), their separators and submenus, their handlers, and their
// keyboard shortcuts. Modifiers follow the program's mapping: the extension API's "cmd" is Ctrl,
// "ctrl" is Super, "opt"/"alt" is Alt.

#include "extensions/runtime/render_tree.h"

#include <Qt>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv::extensions {

struct ExtensionShortcut {
    QString key;
    QStringList modifiers;

    static std::optional<ExtensionShortcut> parse(const RenderNode& action);
    // The token a key name is compared by: a named key's name in lower case ("return",
    // "arrowup", …) or one lower-cased character (a space for the empty name).
    static QString keyEquivalent(const QString& keyName);
    static QString keyGlyph(const QString& keyName);
    // The token of a pressed Qt key (with its text, for character keys).
    static QString keyEquivalentOf(int qtKey, const QString& text);
    friend bool operator==(const ExtensionShortcut&, const ExtensionShortcut&) = default;
};

struct ExtensionAction {
    RenderNode node;
    bool startsSection = false;
    std::optional<QString> enclosingSubmenuTitle;

    std::optional<QString> onAction() const { return node.handler(QStringLiteral("onAction")); }
    bool matchesShortcut(const QString& pressedKey, Qt::KeyboardModifiers modifiers) const;
    std::optional<QStringList> shortcutCaps() const;

    // The actions of a panel node, in panel order.
    static std::vector<ExtensionAction> actions(const RenderNode& panel);
    friend bool operator==(const ExtensionAction&, const ExtensionAction&) = default;
};

} // namespace kv::extensions
