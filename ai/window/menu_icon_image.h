#pragma once
// The icon of a model in a menu row (the composer's native model menu, the palette's model menu
// and the palette header's model button). A symbol is drawn as it is; an asset of the program's
// own artwork is drawn into an edge-by-edge square as a template, so the menu tints it like its
// text; anything the program cannot draw (an asset it does not ship, a file, a thumbnail, no
// icon at all) shows the "sparkles" mark, so a model row never stands without an icon.

#include "ai/providers/model_menu.h"
#include "palette/kit/popover_menu.h"

#include <QIcon>

namespace kv {

// The icon as the menus draw it: a drawable symbol or asset unchanged, otherwise "sparkles".
kit::PopoverMenuIcon menuIconShown(const kit::PopoverMenuIcon& icon);
kit::PopoverMenuIcon menuIconShown(const AIMenuIcon& icon);

// Where an asset of that name lives among the program's resources; empty when it ships none.
QString menuIconAssetPath(const QString& name);

// The image of a native menu row: `edge` points on a side, drawn in `color` (assets as a
// template in that colour).
QIcon menuIconImage(const kit::PopoverMenuIcon& icon, int edge, const QColor& color);

} // namespace kv
