#pragma once
// The product's decorative artwork: the violet atmosphere, the glowing mark and the fine grain.

#include "palette/kit/kit_environment.h"

#include <QImage>
#include <QWidget>

namespace kv::kit::BrandArtwork {

// The 128 × 128 grey noise, the same on every run; built once.
const QImage& grainImage();
// The glow radius of a mark of the given height.
inline double markGlowRadius(double height) { return 0.22 * height; }

class Atmosphere : public QWidget {
public:
    explicit Atmosphere(KitEnvironment& environment, QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
private:
    KitEnvironment& m_environment;
};

class Mark : public QWidget {
public:
    Mark(double height, QWidget* parent = nullptr);
    QSize sizeHint() const override;
protected:
    void paintEvent(QPaintEvent*) override;
private:
    double m_height;
    // Drawn once per size and scale, not at every frame of the page's intro.
    QImage m_mark;
    int m_markSide = 0;
};

class Grain : public QWidget {
public:
    explicit Grain(QWidget* parent = nullptr);
protected:
    void paintEvent(QPaintEvent*) override;
};

// The product mark in its lavender-to-violet gradient, `side` points square at `ratio` pixels a
// point.
QImage gradientMark(int side, qreal ratio = 1.0);

// What the atmosphere takes of the environment, read on the main thread: with it, another
// thread can paint the atmosphere into an image.
struct AtmosphereLook {
    QColor base;
    bool dark = false;
};
AtmosphereLook atmosphereLook(const KitEnvironment& environment);

// Paints the atmosphere (base, glow, grain) into `rect`.
void paintAtmosphere(QPainter& painter, const QRectF& rect, const KitEnvironment& environment);
// The same on any thread: nothing of it is a pixmap or the environment.
void paintAtmosphere(QPainter& painter, const QRectF& rect, const AtmosphereLook& look);
// The atmosphere of an area of `size` points at `ratio` pixels a point, cut to a rounded
// rectangle of `cornerRadius` (none: the whole rectangle); on any thread, painted in bands on the
// shared pool beside it.
QImage atmosphereImage(QSize size, qreal ratio, double cornerRadius, const AtmosphereLook& look);

} // namespace kv::kit::BrandArtwork
