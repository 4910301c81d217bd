#include "palette/kit/symbols.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <cmath>

static void initKitResources() { Q_INIT_RESOURCE(symbols); }

namespace kv::kit {

namespace {

const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> map = [] {
        initKitResources();
        struct Entry { const char* name; const char* file; };
        static constexpr Entry entries[] = {
#include "palette/kit/symbol_table.inc"
        };
        QHash<QString, QString> m;
        for (const Entry& e : entries) {
            QString file = QString::fromLatin1(e.file);
            file.replace(QLatin1Char('/'), QLatin1Char('-'));
            m.insert(QString::fromLatin1(e.name), QStringLiteral(":/kestrova/symbols/") + file + QStringLiteral(".svg"));
        }
        return m;
    }();
    return map;
}

// Tabler draws 2-unit strokes on a 24-unit grid; the weight maps onto that stroke width.
QByteArray svgWithStroke(const QString& path, int weight)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray svg = file.readAll();
    const double width = std::clamp(1.25 + (weight - 400) / 300.0 * 0.75, 1.0, 2.5);
    svg.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(width, 'f', 2) + "\"");
    return svg;
}

} // namespace

std::optional<QString> symbolResource(const QString& name)
{
    auto it = table().constFind(name);
    if (it == table().constEnd())
        return std::nullopt;
    return *it;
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

bool drawSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color, int weight)
{
    const auto resource = symbolResource(name);
    if (!resource || rect.isEmpty())
        return false;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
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
        QSvgRenderer renderer(svgWithStroke(*resource, weight));
        if (!renderer.isValid())
            return false;
        QImage image(px, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(px)));
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(image.rect(), color);
        }
        pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(dpr);
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(rect.topLeft(), pixmap);
    return true;
}

QImage brandMarkImage(int side, const QColor& color)
{
    initKitResources();
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/kestrova/symbols/menu-bar-icon.svg"));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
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
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, name, QRectF(0, 0, side, side), color);
    return QIcon(pixmap);
}

} // namespace kv::kit
