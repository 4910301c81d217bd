/*
 * Turns a symbol name and a colour into pixels, images or icons. findSymbol searches the table for
 * the name, symbolResource makes a resource path of the entry, and renderSymbol rasterises the SVG
 * with its stroke rewritten and then tints it. drawSymbol puts Qt's pixmap cache in front of
 * renderSymbol, and symbolIcon goes through drawSymbol. brandMarkImage and trayTileIcon do without
 * the name table. The state shared between calls is the sorted index, the one-time resource
 * registration and that global cache.
 */
#include "palette/kit/symbols.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

// Stays outside the namespaces: Q_INIT_RESOURCE declares an external function, which must have
// global scope to link.
static void initKitResources() { Q_INIT_RESOURCE(symbols); }

namespace kv::kit {

namespace {

struct SymbolEntry {
    const char* name;
    const char* file;
};

constexpr SymbolEntry kSymbols[] = {
#include "palette/kit/symbol_table.inc"
};

// The table's positions in name order, for a binary search: the names stay in the program's
// text, and nothing is copied onto the heap for them.
const std::array<std::uint16_t, std::size(kSymbols)>& byName()
{
    // A static local's initialiser runs once even when several threads arrive together, which
    // matters because renderSymbol may be called off the GUI thread.
    static const auto order = [] {
        std::array<std::uint16_t, std::size(kSymbols)> made{};
        for (std::size_t i = 0; i < made.size(); ++i)
            made[i] = std::uint16_t(i);
        // The search in findSymbol relies on this same strcmp order; changing one without the
        // other makes lookups miss. Equal names would land in no fixed order, so names have to be
        // unique.
        std::sort(made.begin(), made.end(),
                  [](std::uint16_t a, std::uint16_t b) { return std::strcmp(kSymbols[a].name, kSymbols[b].name) < 0; });
        return made;
    }();
    return order;
}

const SymbolEntry* findSymbol(const QString& name)
{
    // Symbol names are ASCII; one with other characters names no symbol.
    QByteArray key;
    key.reserve(name.size());
    for (QChar c : name) {
        // A zero character would end the key early for strcmp, so it is refused along with the
        // non-ASCII ones.
        if (c.unicode() == 0 || c.unicode() > 0x7f)
            return nullptr;
        key.append(char(c.unicode()));
    }
    const auto& order = byName();
    const auto it = std::lower_bound(order.begin(), order.end(), key, [](std::uint16_t index, const QByteArray& wanted) {
        return std::strcmp(kSymbols[index].name, wanted.constData()) < 0;
    });
    // lower_bound gives the first name not less than the key, which can be another name or the
    // end, so the end is tested before the entry is read.
    if (it == order.end() || key != kSymbols[*it].name)
        return nullptr;
    return &kSymbols[*it];
}

// Tabler draws 2-unit strokes on a 24-unit grid; the weight maps onto that stroke width.
QByteArray svgWithStroke(const QString& path, int weight)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    // Weight 400 gives 1.25, 500 gives 1.5 and 700 gives 2.0; the clamp holds the width at 1.0
    // from 300 down and at 2.5 from 900 up.
    const double width = std::clamp(1.25 + (weight - 400) / 300.0 * 0.75, 1.0, 2.5);
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(width, 'f', 2) + "\"");
    return svg;
}

} // namespace

std::optional<QString> symbolResource(const QString& name)
{
    const SymbolEntry* entry = findSymbol(name);
    if (!entry)
        return std::nullopt;
    static const bool registered = (initKitResources(), true);
    (void)registered;
    QString file = QString::fromLatin1(entry->file);
    // Resource names are flat: a table file "a/b" becomes ":/kestrova/symbols/a-b.svg".
    file.replace(QLatin1Char('/'), QLatin1Char('-'));
    return QStringLiteral(":/kestrova/symbols/") + file + QStringLiteral(".svg");
}

bool symbolExists(const QString& name) { return symbolResource(name).has_value(); }

QString effectiveSymbolName(const QString& name, bool dark)
{
    if (!dark)
        return name;
    if (name == QLatin1String("face.smiling"))
        return QStringLiteral("face.smiling.inverse");
    if (name == QLatin1String("face.smiling.inverse"))
        return QStringLiteral("face.smiling");
    return name;
}

QImage renderSymbol(const QString& name, QSize pixels, const QColor& color, int weight)
{
    const auto resource = symbolResource(name);
    if (!resource || pixels.isEmpty())
        return {};
    QSvgRenderer renderer(svgWithStroke(*resource, weight));
    // An SVG that could not be opened arrives as empty data and ends here as a null image.
    if (!renderer.isValid())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // SourceIn keeps the alpha already drawn and replaces its colour, so a half-covered edge pixel
    // stays half covered in the new colour.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    return image;
}

bool drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, int weight)
{
    const auto resource = symbolResource(name);
    if (!resource || rect.isEmpty())
        return false;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a fraction of a pixel is not cut off: 13.5 wide at ratio 1 gives 14
    // pixels.
    const QSize px(std::max(1, int(std::ceil(rect.width() * dpr))), std::max(1, int(std::ceil(rect.height() * dpr))));
    // The ratio is part of the key: the same pixels stand for a different logical size at
    // another ratio (20 pixels are 20 points at 1x and 10 at 2x).
    const QString key = QStringLiteral("kvsym:%1:%2x%3@%4:%5:%6")
                            .arg(name)
                            .arg(px.width())
                            .arg(px.height())
                            .arg(dpr)
                            .arg(color.rgba())
                            .arg(weight);
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        const QImage image = renderSymbol(name, px, color, weight);
        if (image.isNull())
            return false;
        pixmap = QPixmap::fromImage(image);
        // Set before the insertion, so that a copy found in the cache later also draws at its
        // logical size.
        pixmap.setDevicePixelRatio(dpr);
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(rect.topLeft(), pixmap);
    return true;
}

QImage brandMarkImage(int side, const QColor& color, qreal ratio)
{
    initKitResources();
    const int pixels = std::max(1, int(std::ceil(side * ratio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/kestrova/symbols/menu-bar-icon.svg"));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, pixels, pixels));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
    p.end();
    // Set after painting: with a ratio already on the image, the painter would take the pixel
    // sizes above as logical units and draw too large.
    image.setDevicePixelRatio(ratio);
    return image;
}

QIcon trayTileIcon(const std::function<void(QPainter&, const QRectF&, const QColor&)>& mark)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2C, 0x2C, 0x2E));
        const qreal radius = side * 0.22;
        painter.drawRoundedRect(QRectF(0, 0, side, side), radius, radius);
        // Side 16 gives an inset of 2 and a mark 12 wide; side 64 gives 10 and 44. The painter
        // reaches `mark` with no pen and the tile's own brush, so `mark` has to set what it needs.
        const int inset = std::max(2, side / 6);
        mark(painter, QRectF(inset, inset, side - 2 * inset, side - 2 * inset), QColor(0xF5, 0xF5, 0xF7));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(tile));
    }
    return icon;
}

QIcon symbolIcon(const QString& name, const QColor& color, int side)
{
    QPixmap pixmap(side * 2, side * 2);
    // Set before the painter opens, so that drawing is in logical units and drawSymbol reads a
    // ratio of 2. An unknown name leaves the pixmap transparent.
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, name, QRectF(0, 0, side, side), color);
    return QIcon(pixmap);
}

} // namespace kv::kit
