#pragma once
// The per-screen filters the palette state keeps for its screens (clipboard types, emoji
// categories, the emoji grid's zoom request). Their menus and titles belong to the screens.

#include <QString>

namespace kv {

enum class ClipboardFilter { all, text, image, file, color, link, email };

// `category` carries the emoji category's name when kind is category.
struct EmojiCategoryFilter {
    enum class Kind { all, pinned, frequentlyUsed, category };
    Kind kind = Kind::all;
    QString category;
    friend bool operator==(const EmojiCategoryFilter&, const EmojiCategoryFilter&) = default;
};

enum class EmojiGridZoom { actualSize, zoomIn, zoomOut };

} // namespace kv
