#pragma once
// The favourite items of the launcher's and the file search's action menus.

#include "palette/kit/popover_menu.h"

#include <functional>
#include <vector>

namespace kv {

// Toggle (always), then "Move Favorite Up" and "Move Favorite Down" when the caller says the
// item can move; `move` receives -1 or +1.
std::vector<kit::PopoverMenuItem> favoriteActionItems(bool isFavorite, bool canMoveUp, bool canMoveDown,
                                                      std::function<void()> toggle, std::function<void(int step)> move);

} // namespace kv
