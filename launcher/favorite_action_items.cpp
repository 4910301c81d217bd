/*
 * Builds the favourite part of an action menu: a toggle whose title and icon follow the current
 * state, then a move item for each direction the caller allows. It changes no favourite itself, as
 * the items only carry the caller's callbacks.
 */
#include "launcher/favorite_action_items.h"

#include <QCoreApplication>

namespace kv {

std::vector<kit::PopoverMenuItem> favoriteActionItems(bool isFavorite, bool canMoveUp, bool canMoveDown,
                                                      std::function<void()> toggle, std::function<void(int step)> move)
{
    auto text = [](const char* key) { return QCoreApplication::translate("FavoritesStore", key); };
    std::vector<kit::PopoverMenuItem> items;
    kit::PopoverMenuItem toggleItem;
    toggleItem.title = isFavorite ? text("Remove from Favorites") : text("Add to Favorites");
    toggleItem.icon = kit::PopoverMenuIcon::symbol(isFavorite ? QStringLiteral("star.slash") : QStringLiteral("star"));
    toggleItem.shortcut = QStringLiteral("Ctrl+Shift+F");
    toggleItem.startsSection = true;
    toggleItem.action = std::move(toggle);
    items.push_back(std::move(toggleItem));
    auto moveItem = [&](const char* title, const char* symbol, const char* shortcut, int step) {
        kit::PopoverMenuItem item;
        item.title = text(title);
        item.icon = kit::PopoverMenuIcon::symbol(QString::fromLatin1(symbol));
        item.shortcut = QString::fromUtf8(shortcut);
        // Copies the callback and the step, because the item outlives this call. Moving the
        // callback would leave the second direction without one. An empty callback makes the item
        // do nothing.
        item.action = [move, step] {
            if (move)
                move(step);
        };
        items.push_back(std::move(item));
    };
    if (canMoveUp)
        moveItem("Move Favorite Up", "arrow.up", "Ctrl+Alt+↑", -1);
    if (canMoveDown)
        moveItem("Move Favorite Down", "arrow.down", "Ctrl+Alt+↓", +1);
    return items;
}

} // namespace kv
