#include "palette/kit/brand_artwork.h"

#include "palette/kit/symbols.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QRadialGradient>
#include <cstdint>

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

void paintAtmosphere(QPainter& p, const QRectF& rect, const KitEnvironment& env)
{
    p.save();
    const bool dark = env.isDark();
    p.fillRect(rect, env.color(DesignTokens::brandAtmosphereBase()));
    QColor violet = DesignTokens::brandViolet().dark;
    violet.setAlphaF(dark ? 0.24f : 0.10f);
    QRadialGradient glow(QPointF(rect.left() + rect.width() * 0.49, rect.top() + rect.height() * 0.05), 0.63 * rect.width());
    glow.setColorAt(0, violet);
    glow.setColorAt(1, Qt::transparent);
    p.fillRect(rect, glow);
    p.setOpacity(dark ? 0.085 : 0.04);
    p.setCompositionMode(QPainter::CompositionMode_SoftLight);
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawTiledPixmap(rect, QPixmap::fromImage(grainImage()));
    p.restore();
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
    QImage mark = brandMarkImage(side, Qt::black);
    {
        QPainter mp(&mark);
        mp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QLinearGradient g(0, 0, side, side);
        g.setColorAt(0, DesignTokens::brandLavender().dark);
        g.setColorAt(1, DesignTokens::brandViolet().dark);
        mp.fillRect(mark.rect(), g);
    }
    p.drawImage(QPointF((width() - side) / 2.0, (height() - side) / 2.0), mark);
}

Grain::Grain(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

void Grain::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawTiledPixmap(rect(), QPixmap::fromImage(grainImage()));
}

} // namespace kv::kit::BrandArtwork
