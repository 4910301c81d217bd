#pragma once
// The fixed catalogues that hot key actions name: built-in commands, system actions and window
// commands, by identifier text with their English titles. The features that run them keep
// their own richer tables; these are the identities and names a shortcut needs.

#include <QString>

#include <optional>
#include <span>

namespace kv::hotkeys {

struct CatalogueItem {
    const char* id;
    const char* title;
};

std::span<const CatalogueItem> builtInCommands();   // 48, catalogue order
std::span<const CatalogueItem> systemActionTable(); // 32, table order
std::span<const CatalogueItem> windowCommandTable(); // 39, table order

bool isCommandID(const QString& id);
// The three commands that act on typed text or quit cannot carry a shortcut.
bool isBindableCommand(const QString& id);
std::optional<QString> commandTitle(const QString& id);
bool isSystemActionID(const QString& id);
std::optional<QString> systemActionName(const QString& id);
bool isWindowCommandID(const QString& id);
std::optional<QString> windowCommandName(const QString& id);

} // namespace kv::hotkeys
