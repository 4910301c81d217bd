#include "palette/kit/brand_artwork.h"

#include "palette/kit/symbols.h"
#include "platform/async.h"

#include <QBrush>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>
#include <cstdint>
#include <vector>

namespace kv::kit::BrandArtwork {

const QImage& grainImage()
{
    static const QImage image = [] {
        QImage noise(128, 128, QImage::Format_Grayscale8);
        std::uint32_t state = 7449687u;
        for (int y = 0; y < 128; ++y) {
            uchar* row = noise.scanLine(y);
            for (int x = 0; x < 128; ++x) {
                state = state * 1664525u + 1013904223u;
                row[x] = static_cast<uchar>(state >> 24);
            }
        }
        // One noise pixel is half a point.
        noise.setDevicePixelRatio(2.0);
        return noise;
    }();
    return image;
}

AtmosphereLook atmosphereLook(const KitEnvironment& env)
{
    return {env.color(DesignTokens::brandAtmosphereBase()), env.isDark()};
}

void paintAtmosphere(QPainter& p, const QRectF& rect, const KitEnvironment& env)
{
    paintAtmosphere(p, rect, atmosphereLook(env));
}

void paintAtmosphere(QPainter& p, const QRectF& rect, const AtmosphereLook& look)
{
    p.save();
    const bool dark = look.dark;
    p.fillRect(rect, look.base);
    QColor violet = DesignTokens::brandViolet().dark;
    violet.setAlphaF(dark ? 0.24f : 0.10f);
    QRadialGradient glow(QPointF(rect.left() + rect.width() * 0.49, rect.top() + rect.height() * 0.05), 0.63 * rect.width());
    glow.setColorAt(0, violet);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect, glow);
    p.setOpacity(dark ? 0.085 : 0.04);
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Tiled from the rectangle's corner at the noise's own scale, as a tiled pixmap would be,
    // but through an image brush, which any thread may paint with.
    QImage tile = grainImage();
    const qreal tileScale = 1.0 / tile.devicePixelRatio();
    tile.setDevicePixelRatio(1.0);
    QBrush grain(tile);
    grain.setTransform(QTransform::fromTranslate(rect.left(), rect.top()).scale(tileScale, tileScale));
    p.fillRect(rect, grain);
    p.restore();
}

// The atmosphere fills some hundred thousand pixels with a glow and a grain blended over it,
// which takes longer than a frame on one thread: horizontal bands of it are painted side by
// side, each straight into its rows of the image.
QImage atmosphereImage(QSize size, qreal ratio, double cornerRadius, const AtmosphereLook& look)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    const QRectF bounds(QPointF(0, 0), QSizeF(size));
    // Taken once, before the bands share the pixels: bits() may copy a shared image.
    uchar* const pixels = image.bits();
    const qsizetype rowBytes = image.bytesPerLine();
    const int rows = image.height();
    constexpr int kBands = 8;
    std::vector<int> bands(kBands);
    for (int i = 0; i < kBands; ++i)
        bands[std::size_t(i)] = i;
    forEachInParallel(bands, [&](int band) {
        const int top = rows * band / kBands, bottom = rows * (band + 1) / kBands;
        if (bottom <= top)
            return;
        QImage rowsOfBand(pixels + top * rowBytes, image.width(), bottom - top, rowBytes, QImage::Format_ARGB32_Premultiplied);
        rowsOfBand.setDevicePixelRatio(ratio);
        QPainter painter(&rowsOfBand);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0, -top / ratio);
        // A path of its own: painting fills a shared path's caches, from every thread at once.
        QPainterPath shape;
        if (cornerRadius > 0)
            shape.addRoundedRect(bounds, cornerRadius, cornerRadius);
        else
            shape.addRect(bounds);
        painter.setClipPath(shape);
        paintAtmosphere(painter, bounds, look);
    });
    return image;
}

QImage gradientMark(int side, qreal ratio)
{
    QImage mark = brandMarkImage(side, Qt::black, ratio);
    QPainter p(&mark);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, DesignTokens::brandLavender().dark);
    g.setColorAt(1, DesignTokens::brandViolet().dark);
    p.fillRect(QRectF(0, 0, side, side), g);
    p.end();
    return mark;
}

Atmosphere::Atmosphere(KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment)
{
    connect(&environment, &KitEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void Atmosphere::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintAtmosphere(p, rect(), m_environment);
}

Mark::Mark(double height, QWidget* parent) : QWidget(parent), m_height(height)
{
    auto* glow = new QGraphicsDropShadowEffect(this);
    QColor violet = DesignTokens::brandViolet().dark;
    violet.setAlphaF(0.62f);
    glow->setColor(violet);
    glow->setBlurRadius(2 * markGlowRadius(height));
    glow->setOffset(0, 0);
    setGraphicsEffect(glow);
}

QSize Mark::sizeHint() const { return QSize(int(m_height), int(m_height)); }

void Mark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int side = int(std::min(width(), height()));
    // In the pixels of the device painted (the glow's own pass paints at the screen's scale).
    const qreal ratio = p.device() ? p.device()->devicePixelRatioF() : devicePixelRatioF();
    if (m_mark.isNull() || m_markSide != side || m_mark.devicePixelRatio() != ratio) {
        m_mark = gradientMark(side, ratio);
        m_markSide = side;
    }
    p.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), m_mark);
}

Grain::Grain(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Grain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawTiledPixmap(rect(), QPixmap::fromImage(grainImage()));
}

} // namespace kv::kit::BrandArtwork
