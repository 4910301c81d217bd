/*
 * Paints a click-through, full-screen intro by working out every frame afresh from elapsed time,
 * so a late or skipped timer tick costs smoothness but never position. The 16 ms timer merely asks
 * for repaints; paintEvent gets the sizes, opacities and positions of the moment from introFrame
 * and lays down the dim layer, then the glow, then the mark. The glow, its silhouette and the mark
 * are cached images that a frame composites. fadeBackdrop is a one-way switch that starts a second
 * clock, which fades the dim layer and finally ends the timer.
 */
#include "onboarding/ui/onboarding_intro_panel.h"

#include "core/localized_text.h"
#include "onboarding/onboarding_motion.h"
#include "palette/kit/brand_artwork.h"
#include "palette/kit/design_tokens.h"

#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include <cmath>

namespace kv {

OnboardingIntroPanel::OnboardingIntroPanel(QScreen* screen, QPointF landing)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
                           | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_landing(landing)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowTitle(kv::tr("Kestrova Intro"));
    // Covering exactly the screen's geometry makes widget coordinates equal to the screen-relative
    // ones of m_landing. Without a screen the window keeps its default geometry.
    if (screen) {
        setScreen(screen);
        setGeometry(screen->geometry());
    }
    m_mark = kit::BrandArtwork::gradientMark(512);
    m_clock.start();
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(16);
    // The repaint is requested before the timer may stop, so the tick that passes 1300 ms still
    // paints a last frame, 100 ms after the fade has ended.
    QObject::connect(&m_frames, &QTimer::timeout, this, [this] {
        update();
        // Once the dim layer is gone nothing changes any more.
        if (m_fades && m_fadeClock.elapsed() > 1300)
            m_frames.stop();
    });
    m_frames.start();
}

OnboardingIntroPanel::~OnboardingIntroPanel() = default;

double OnboardingIntroPanel::elapsed() const
{
    // A negative m_fixedElapsed means the running clock; 0 is a valid fixed moment. The backdrop
    // fade keeps its own clock and does not follow the fixed time.
    return m_fixedElapsed >= 0 ? m_fixedElapsed : m_clock.elapsed() / 1000.0;
}

void OnboardingIntroPanel::fadeBackdrop()
{
    // A second call must not restart m_fadeClock, or a half-faded backdrop would jump back to full
    // strength.
    if (m_fades)
        return;
    m_fades = true;
    m_fadeClock.start();
    update();
}

void OnboardingIntroPanel::setShowsMark(bool shows)
{
    if (m_showsMark == shows)
        return;
    m_showsMark = shows;
    update();
}

void OnboardingIntroPanel::prepareGlow()
{
    // Rebuilds the glow when the panel's size in device pixels changes: 1920 x 1080 at a ratio of
    // 1.5 needs 2880 x 1620.
    const qreal dpr = devicePixelRatioF();
    if (m_glow.size() == size() * dpr)
        return;
    m_glow = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    m_glow.setDevicePixelRatio(dpr);
    m_glow.fill(Qt::transparent);
    QPainter lp(&m_glow);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The radius exceeds half the diagonal, so the corners lie at 0.5 / 0.57, about 0.88 of the
    // gradient, and keep a trace of colour.
    QRadialGradient glow(centre, 0.57 * std::hypot(width(), height()));
    QColor accent = kit::DesignTokens::brandViolet().dark;
    accent.setAlphaF(0.40f);
    glow.setColorAt(0, accent);
    accent.setAlphaF(0.18f);
    glow.setColorAt(0.5, accent);
    glow.setColorAt(1, Qt::transparent);
    lp.fillRect(rect(), glow);
    lp.setOpacity(0.055);
    lp.drawTiledPixmap(rect(), QPixmap::fromImage(kit::BrandArtwork::grainImage()));
    if (m_silhouette.isNull()) {
        m_silhouette = QImage(1024, 1024, QImage::Format_ARGB32_Premultiplied);
        m_silhouette.fill(Qt::transparent);
        QPainter sp(&m_silhouette);
        sp.setRenderHint(QPainter::Antialiasing);
        QSvgRenderer renderer(QStringLiteral(":/kestrova/symbols/menu-bar-icon.svg"));
        renderer.render(&sp, QRectF(0, 0, 1024, 1024));
    }
}

void OnboardingIntroPanel::paintEvent(QPaintEvent*)
{
    QElapsedTimer painting;
    painting.start();
    const QSizeF size = this->size();
    const onboarding::IntroFrame f = onboarding::introFrame(elapsed(), size, m_landing, m_fades, m_showsMark);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The dim layer replaces the last frame in one pass; once the window has taken over it fades
    // between 0.6 s and 1.2 s.
    double dim = m_fades ? 0.94 : f.dimOpacity;
    if (m_fades)
        dim *= onboarding::backdropFadeRemaining(m_fadeClock.elapsed() / 1000.0);
    // Source writes the fill's own alpha into the window instead of blending it. SourceOver must
    // return before the images, or their transparent pixels would cut holes in the dim layer.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), QColor::fromRgbF(0.038f, 0.025f, 0.072f, float(dim)));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QPointF centre(size.width() / 2, size.height() / 2);
    if (f.drawsGlow && f.glowOpacity > 0.001) {
        prepareGlow();
        p.setOpacity(f.glowOpacity);
        if (!f.glowMasked) {
            p.drawImage(0, 0, m_glow);
        } else {
            // Only the part of the glow inside the silhouette: a layer the size of the
            // silhouette's box on the screen, never more than the screen.
            const double side = f.iconSize * f.scale;
            const QRectF box(centre.x() - side / 2, centre.y() - side / 2, side, side);
            const QRect area = box.toAlignedRect().intersected(rect());
            if (!area.isEmpty()) {
                const qreal dpr = devicePixelRatioF();
                const QSize pixels = area.size() * dpr;
                if (m_layer.size() != pixels)
                    m_layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
                m_layer.setDevicePixelRatio(dpr);
                m_layer.fill(Qt::transparent);
                QPainter lp(&m_layer);
                // The glow is soft: its silhouette needs no smooth scaling.
                lp.drawImage(box.translated(-area.topLeft()), m_silhouette);
                // SourceIn keeps the glow in proportion to the alpha already in the layer, so the
                // silhouette has to be drawn first. The source rectangle counts image pixels: an
                // area at (100, 50) at ratio 2 reads from (200, 100).
                lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
                lp.drawImage(QRectF(0, 0, area.width(), area.height()), m_glow, QRectF(area.topLeft() * dpr, pixels));
                lp.end();
                p.drawImage(area.topLeft(), m_layer);
            }
        }
        p.setOpacity(1);
    }
    if (f.drawsMark && f.markOpacity > 0.001) {
        const double side = f.iconSize * f.scale;
        p.setOpacity(f.markOpacity);
        p.drawImage(QRectF(f.markCenter.x() - side / 2, f.markCenter.y() - side / 2, side, side), m_mark);
        p.setOpacity(1);
    }
    if (onFramePainted)
        onFramePainted(painting.nsecsElapsed() / 1e6);
}

} // namespace kv
