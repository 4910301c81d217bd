/*
 * Turns a menu icon description into a drawable QIcon in two steps. menuIconShown first settles
 * what can be drawn, checking assets against the resources and symbols against the kit's table,
 * and falls back to one common mark. menuIconImage then paints the settled icon, either as a
 * tinted asset or through the kit's symbol drawing.
 */
#include "ai/window/menu_icon_image.h"

#include "palette/kit/symbols.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace kv {

namespace {

const QString kSparkles = QStringLiteral("sparkles");

// A template image: the asset's shape, filled with the menu's colour.
QPixmap templateImage(const QString& path, int edge, const QColor& color, qreal ratio)
{
    // Rounded up so that a fractional size is not cut: an edge of 15 at ratio 1.5 gives 23 pixels.
    const int pixels = int(std::ceil(edge * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is converted to a pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (path.endsWith(QLatin1String(".svg"))) {
            QSvgRenderer svg(path);
            svg.render(&painter, QRectF(0, 0, pixels, pixels));
        } else {
            painter.drawImage(QRectF(0, 0, pixels, pixels), QImage(path));
        }
        // SourceIn keeps the alpha already drawn and replaces the colour, so soft edges survive
        // and the artwork's own colours do not.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // With the ratio set, 32 pixels at 2.0 take up 16 points.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

} // namespace

QString menuIconAssetPath(const QString& name)
{
    // A slash would lead out of the flat asset folder, so such a name counts as not found.
    if (name.isEmpty() || name.contains(u'/'))
        return {};
    // The order matters: an SVG wins over a PNG of the same name.
    for (const char* suffix : {".svg", ".png"}) {
        const QString path = QStringLiteral(":/ai-assets/") + name + QLatin1String(suffix);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

kit::PopoverMenuIcon menuIconShown(const kit::PopoverMenuIcon& icon)
{
    if (const auto* symbol = std::get_if<kit::PopoverMenuIcon::Symbol>(&icon.value))
        return kit::symbolExists(symbol->name) ? icon : kit::PopoverMenuIcon::symbol(kSparkles);
    if (const auto* asset = std::get_if<kit::PopoverMenuIcon::Asset>(&icon.value)) {
        if (!menuIconAssetPath(asset->name).isEmpty())
            return icon;
        // The agents' brand marks ship in the kit's symbol table under their asset names.
        return kit::symbolExists(asset->name) ? kit::PopoverMenuIcon::symbol(asset->name) : kit::PopoverMenuIcon::symbol(kSparkles);
    }
    return kit::PopoverMenuIcon::symbol(kSparkles);
}

kit::PopoverMenuIcon menuIconShown(const AIMenuIcon& icon)
{
    // Every kind other than symbol is tried as an asset name, and an unknown name ends at the
    // fallback.
    return menuIconShown(icon.kind == AIMenuIcon::Kind::symbol ? kit::PopoverMenuIcon::symbol(icon.name)
                                                               : kit::PopoverMenuIcon::asset(icon.name));
}

QIcon menuIconImage(const kit::PopoverMenuIcon& icon, int edge, const QColor& color)
{
    // After this step only a symbol or an asset with an existing file remains, so the std::get
    // below cannot throw.
    const kit::PopoverMenuIcon shown = menuIconShown(icon);
    if (const auto* asset = std::get_if<kit::PopoverMenuIcon::Asset>(&shown.value)) {
        const QString path = menuIconAssetPath(asset->name);
        QIcon image;
        for (const qreal ratio : {1.0, 2.0})
            image.addPixmap(templateImage(path, edge, color, ratio));
        return image;
    }
    return kit::symbolIcon(std::get<kit::PopoverMenuIcon::Symbol>(shown.value).name, color, edge);
}

} // namespace kv
