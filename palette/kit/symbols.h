#pragma once
// Symbols by the names the program uses, drawn from bundled @tabler/icons SVGs (MIT, see
// symbols/LICENSE) and tinted with one colour. An unknown name draws nothing. The coding agents'
// brand marks (brands/, CC0) are here too, under their asset names ("AIBrandClaude"), so menus
// and tiles that draw an asset get them the same way.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace kv::kit {

// Resource path of a symbol, or nothing when the name is not in the table.
std::optional<QString> symbolResource(const QString& name);
bool symbolExists(const QString& name);
// In the dark appearance "face.smiling" and "face.smiling.inverse" trade places.
QString effectiveSymbolName(const QString& name, bool dark);
// Draws the symbol into `rect` in `color`; `weight` thickens the stroke (QFont weight scale).
// Returns false (drawing nothing) for an unknown name.
bool drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                int weight = 500);
// The pixels drawSymbol draws for a rectangle of `pixels` device pixels, on any thread: nothing
// is cached. A null image for an unknown name.
QImage renderSymbol(const QString& name, QSize pixels, const QColor& color, int weight = 500);
// The symbol drawn in `color` as an icon `side` logical pixels square (sharp on 2x screens).
QIcon symbolIcon(const QString& name, const QColor& color, int side = 16);
// The product mark, as a template image tinted with `color` or a gradient by the caller: `side`
// logical pixels square at `ratio` device pixels each (sharp on 2x screens).
QImage brandMarkImage(int side, const QColor& color, qreal ratio = 1.0);
// A tray icon at the usual tray sizes. The tray's colour is unknown (light panels are as common
// as dark ones), so `mark` draws in the light colour it is given into the rectangle it is given,
// on a dark rounded tile that reads on either.
QIcon trayTileIcon(const std::function<void(QPainter&, const QRectF&, const QColor&)>& mark);

} // namespace kv::kit
