#pragma once
// Where the palette sits and how big it is, and the magnetic snapping while it is dragged.
// Everything here is in desktop points with y pointing UP (origin at the bottom-left of the
// primary screen), the way positions are stored; toQtRect/toQtPoint are the one conversion to
// Qt's y-down coordinates. The anchor is the top-left corner of the visible palette content.

#include "settings/values/interface_size.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <set>

namespace kv {

struct PaletteSizes {
    double width = 750;
    double fullHeight = 475;
    double compactHeight = 56;
};

// Rounds to the nearest whole point, halves away from zero.
double roundPoints(double value);
PaletteSizes paletteSizes(InterfaceSize size);

// A screen as placement sees it (y-up).
struct PaletteDisplay {
    QRectF frame;
    QRectF visibleFrame; // without panels and docks
    QString displayKey;
    double devicePixelRatio = 1;
    friend bool operator==(const PaletteDisplay&, const PaletteDisplay&) = default;
};

inline double maxY(const QRectF& r) { return r.y() + r.height(); }
inline double midY(const QRectF& r) { return r.y() + r.height() / 2; }

namespace PalettePlacement {
enum class HeightSnap { home, expandedCenter };
struct Snap {
    QPointF anchor;
    bool centeredX = false;
    std::optional<HeightSnap> height;
    friend bool operator==(const Snap&, const Snap&) = default;
};
} // namespace PalettePlacement

struct MenuPanelCorner {
    enum class Kind { belowControl, bottomLeading, bottomTrailing, belowHeaderTrailing };
    Kind kind = Kind::bottomLeading;
    QRectF control; // belowControl only: content coordinates, y down
    bool trailing = false;
    static MenuPanelCorner below(QRectF control, bool trailing) { return {Kind::belowControl, control, trailing}; }
    friend bool operator==(const MenuPanelCorner& a, const MenuPanelCorner& b)
    {
        if (a.kind != b.kind)
            return false;
        return a.kind != Kind::belowControl || (a.control == b.control && a.trailing == b.trailing);
    }
};

QPointF homeAnchor(const PaletteDisplay& screen, const PaletteSizes& sizes);
// `sizes` on a screen whose visible frame is smaller than the palette (a scale factor of 2 on
// a 1080-pixel screen, a larger interface size on a small one): at most the frame less a
// margin on every side; the compact bar keeps its height.
PaletteSizes fittedPaletteSizes(const PaletteSizes& sizes, const PaletteDisplay& screen);
// `sizes` for a palette the desktop centres in the work area as it maps and keeps on screen as it
// grows (GNOME on Wayland, where a program cannot place its windows): the expanded palette is at
// most as tall as ends it a margin above the screen's bottom edge when it grows from the compact
// bar's centred top, which it then keeps; the search field does not move under the user's typing.
// On a screen tall enough for the whole palette the sizes are `sizes`.
PaletteSizes centredPaletteSizes(const PaletteSizes& sizes, const PaletteDisplay& screen);
// `anchor` moved as little as keeps the expanded palette of `sizes` within the visible frame.
QPointF anchorWithinScreen(const PaletteDisplay& screen, const PaletteSizes& sizes, QPointF anchor);
// Top of a full-height palette centred vertically in the visible frame.
double expandedCenterTop(const PaletteDisplay& screen, const PaletteSizes& sizes);

// A stored position: an offset from the visible frame's top-left (y measured down), or a
// display in the expanded-centre set. None when the compact bar would keep less than 44 × 44
// points on screen, or when the stored numbers are not finite (the file is editable).
std::optional<QPointF> savedAnchor(const PaletteDisplay& screen, const PaletteSizes& sizes,
                                   const std::optional<QPointF>& stored, bool expandedCenter);

// The window frame for an anchor: the palette plus an outset on every side (4 when compact, and
// in both forms with `outsetKept`: where the desktop places the window and keeps its corner as
// it grows, the palette's content stays where the compact bar had it only inside the same
// outset).
struct PanelFrame {
    QRectF frame;
    double renderingOutset = 0;
};
PanelFrame panelFrame(QPointF anchor, const PaletteSizes& sizes, bool compact, bool outsetKept = false);

// y-up ⇄ Qt y-down, given the height of the primary screen.
QRectF toQtRect(const QRectF& yUp, double primaryHeight);
QPointF toQtPoint(QPointF yUp, double primaryHeight);
QRectF fromQtRect(const QRectF& yDown, double primaryHeight);
QPointF fromQtPoint(QPointF yDown, double primaryHeight);

// One drag of the palette with snapping to the centred column, the home height and the
// expanded-centre height. Times are seconds on a monotonic clock.
class PaletteDragSession {
public:
    enum class GuideAxis { vertical, horizontal, both };
    struct Sample {
        QPointF point;           // where the palette goes
        bool haptic = false;     // an alignment tick
        bool showGuides = false; // first sample: show, afterwards update
        std::optional<GuideAxis> flash;
    };

    // Starts snapped only when the palette already sits exactly at a snap position.
    PaletteDragSession(const PaletteDisplay& screen, const PaletteSizes& sizes, QPointF anchor);

    // One window move; `screen` is the screen the panel is on now.
    Sample sample(QPointF raw, double now, const std::optional<PaletteDisplay>& screen);

    bool moved() const { return m_moved; }
    const PalettePlacement::Snap& snap() const { return m_snap; }
    const PaletteDisplay& screen() const { return m_screen; }
    QPointF home() const { return m_home; }

    // What ending the drag stores for the display: nothing, a cleared position, or an offset.
    struct Outcome {
        bool store = false;
        std::optional<QPointF> position; // none: back to home
        bool expandedCenter = false;
    };
    Outcome finish(const std::optional<QPointF>& anchor) const;

    static constexpr double kCapture = 8;
    static constexpr double kHold = 16;
    static constexpr double kSpeedLimit = 600;
    static constexpr double kEntryTolerance = 6;

private:
    PaletteDisplay m_screen;
    PaletteSizes m_sizes;
    QPointF m_home;
    PalettePlacement::Snap m_snap;
    std::optional<double> m_verticalEntryY;
    QPointF m_lastRawAnchor;
    std::optional<double> m_lastSampleTime;
    bool m_moved = false;
};

} // namespace kv

namespace kv {

// Lengths at interface scale s: exactly n at 1, else n × s rounded (halves away from zero).
double scaledLength(double n, double scale);
double interfaceScale(InterfaceSize size);

// Where a menu of size (w, h) hangs for its corner, in the coordinates of `parent` (y up);
// `visible` bounds a menu below a control. None when the menu has no size.
std::optional<QRectF> menuPanelFrame(const MenuPanelCorner& corner, QSizeF size, const QRectF& parent,
                                     const QRectF& visible, double scale);

} // namespace kv
