#pragma once
// The transparent, click-through window that covers the screen the palette is dragged on and
// draws the drop guides. Used only with a compositor: without one a translucent window would
// paint the whole screen opaque.

#include "palette/core/palette_drop_guides.h"

#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace kv {

class AppSettings;

namespace kit {
class KitEnvironment;
}

class PaletteDropGuidePanel final : public QWidget, public DropGuideSurface {
public:
    // `toQt` converts a y-up screen rectangle to Qt's coordinates; `raisePalette` puts the
    // palette back above the guides after they are mapped.
    PaletteDropGuidePanel(AppSettings& settings, kit::KitEnvironment& environment,
                          std::function<QRectF(const QRectF&)> toQt, std::function<void()> raisePalette);
    ~PaletteDropGuidePanel() override;

    bool isVisible() const override { return QWidget::isVisible(); }
    void setScreenFrame(const QRectF& screenFrame) override;
    void setView(const PaletteDropGuideView& view) override;
    void orderFrontTransparent() override;
    void fadeTo(double alpha, Duration duration) override;
    void orderOut() override;

    const PaletteDropGuideView& view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateFlash(QVariantAnimation* animation, bool on);

    AppSettings& m_settings;
    kit::KitEnvironment& m_environment;
    std::function<QRectF(const QRectF&)> m_toQt;
    std::function<void()> m_raisePalette;
    PaletteDropGuideView m_view;
    // 0: the overlay colour, 1: blue; eased when a flash begins or ends.
    QVariantAnimation* m_verticalBlend = nullptr;
    QVariantAnimation* m_horizontalBlend = nullptr;
    QVariantAnimation* m_fade = nullptr;
};

} // namespace kv
