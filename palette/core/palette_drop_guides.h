#pragma once
// The guides shown while the palette is dragged: dashed lines just outside the left and right
// edges of the palette's home position and just above its top, fading as the palette leaves
// home and turning blue for a moment when the drag snaps. The geometry and the timing live
// here; the transparent click-through window that draws them is behind DropGuideSurface.
// Main thread only.

#include "palette/core/palette_placement.h"
#include "platform/scheduler.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class AppSettings;

// What the guide window draws, in the window's own coordinates (origin top-left of the screen).
struct PaletteDropGuideView {
    QPointF topLeft;               // the home corner
    double width = 0;              // the palette's width
    double horizontalDistance = 0; // how far the palette is from home, sideways
    double verticalDistance = 0;   // and up or down
    bool verticalFlash = false;
    bool horizontalFlash = false;
    friend bool operator==(const PaletteDropGuideView&, const PaletteDropGuideView&) = default;
};

// `home`, `dragged` and `screenFrame` are y-up screen coordinates; home and dragged are the
// palette's top-left corner.
PaletteDropGuideView dropGuideView(QPointF home, double width, const QRectF& screenFrame, QPointF dragged,
                                   bool verticalFlash, bool horizontalFlash);

struct DropGuideStroke {
    // Vertical guides: two lines at x and x + width, full height. Horizontal: one line at y,
    // full width.
    QPointF origin;
    double width = 0;
    std::vector<double> dashes;
    double dashPhase = 0;
    double opacity = 1;
};
DropGuideStroke verticalGuideStroke(const PaletteDropGuideView& view);
DropGuideStroke horizontalGuideStroke(const PaletteDropGuideView& view);

// The guide window as the controller drives it.
class DropGuideSurface {
public:
    virtual ~DropGuideSurface() = default;
    virtual bool isVisible() const = 0;
    // y-up screen coordinates; the window covers this screen.
    virtual void setScreenFrame(const QRectF& screenFrame) = 0;
    virtual void setView(const PaletteDropGuideView& view) = 0;
    // Maps the window fully transparent, without taking focus, below the palette.
    virtual void orderFrontTransparent() = 0;
    virtual void fadeTo(double alpha, Duration duration) = 0;
    virtual void orderOut() = 0;
};

class PaletteDropGuideController {
public:
    using SurfaceFactory = std::function<std::unique_ptr<DropGuideSurface>()>;
    PaletteDropGuideController(AppSettings& settings, Scheduler& scheduler, SurfaceFactory makeSurface);
    ~PaletteDropGuideController();

    void show(QPointF home, double width, const QRectF& screenFrame, QPointF dragged);
    void update(QPointF home, const QRectF& screenFrame, QPointF dragged);
    void flash(PaletteDragSession::GuideAxis axis);
    void hide();

    // The window controller's guide hook: the first move of a drag shows, later ones update.
    void dragMoved(QPointF home, double width, const QRectF& screenFrame, QPointF dragged, bool first);

    PaletteDropGuideView view() const;
    DropGuideSurface* surface() const { return m_surface.get(); }
    bool isFlashing() const { return m_verticalFlash || m_horizontalFlash; }
    bool isHidePending() const { return m_hideTask.isArmed(); }

    static constexpr Duration kFade = std::chrono::milliseconds(240);
    static constexpr Duration kFlash = std::chrono::milliseconds(480);

private:
    DropGuideSurface& surfaceOnDemand();
    void refresh();
    Duration fadeDuration() const;

    AppSettings& m_settings;
    SurfaceFactory m_makeSurface;
    std::unique_ptr<DropGuideSurface> m_surface;
    QRectF m_screenFrame;
    QPointF m_home;
    QPointF m_dragged;
    double m_width = 0;
    bool m_verticalFlash = false;
    bool m_horizontalFlash = false;
    ScheduledTask m_flashTask;
    ScheduledTask m_hideTask;
};

} // namespace kv
