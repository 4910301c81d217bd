/*
 * Supplies menus with painted symbols and with thumbnails decoded in the background. The loader
 * answers from its stored results at once, or starts a single decode for an identifier and returns
 * nothing; when the result arrives it is stored and then announced, so a view asks again on that
 * signal. The icon source is a bare pointer that is not owned here, so whoever sets it must keep
 * it alive or reset it.
 */
#include "palette/kit/menu_icons.h"

#include "palette/kit/symbols.h"
#include "platform/async.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace kv::kit {

namespace {
MenuIconSource* g_menuIconSource = nullptr;
}

void setMenuIconSource(MenuIconSource* source) { g_menuIconSource = source; }
MenuIconSource* menuIconSource() { return g_menuIconSource; }

QImage symbolImage(const QString& name, const QColor& color, int side)
{
    // A side of 16 gives 32 by 32 pixels; with the ratio set to 2, the painter still works in a
    // 16-point square.
    QImage image(side * 2, side * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawSymbol(painter, name, QRectF(0, 0, side, side), color);
    return image;
}

std::optional<QImage> decodeThumbnail(const QByteArray& data, int maxSide)
{
    if (data.isEmpty() || data.size() > maxThumbnailBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxSide || size.height() > maxSide)) {
        // Scale while decoding: the cropped 20-point square never needs more than maxSide.
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatioByExpanding));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> MenuThumbnailLoader::image(const QUuid& id, const QByteArray& data)
{
    // A failed decode is stored as an empty result and also counts as found, so bad bytes are not
    // decoded again.
    if (auto it = m_images.constFind(id); it != m_images.constEnd())
        return *it;
    if (!m_pending.value(id)) {
        m_pending.insert(id, true);
        // The side is copied so that the worker does not touch the loader's members.
        const int side = m_maxSide;
        runOffMain(this, [data, side] { return decodeThumbnail(data, side); },
                   [this, id](std::optional<QImage> result) {
                       m_pending.remove(id);
                       // Stored before the signal, so a slot that calls image() right away gets
                       // the result.
                       m_images.insert(id, std::move(result));
                       Q_EMIT loaded(id);
                   });
    }
    return std::nullopt;
}

} // namespace kv::kit
