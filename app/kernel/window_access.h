#pragma once
// The shared toolkit for acting on other programs' windows: flipping rectangles between the
// y-up desktop coordinates the window engine reasons in and the y-down coordinates of the
// window system, choosing the window a command acts on, and moving or resizing a window with
// a check of where it really landed. It holds no state; the window system is reached through
// `WindowElement`, whose X11 form answers from EWMH and whose test form is a fake. Main thread.

#include "platform/window_frames.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <vector>

namespace kv::ax {

// The height of the anchor screen (the one whose y-up frame starts at the origin).
struct Geometry {
    double anchorHeight = 0;
    // First screen at (0, 0), else the first one; no screens give 0.
    static Geometry fromScreens(const std::vector<QRectF>& yUpFrames);
    // The same formula serves both directions.
    QRectF flip(const QRectF& rect) const;
};

enum class AnchorPosition { min, center, max };
struct Anchor {
    AnchorPosition horizontal = AnchorPosition::center;
    AnchorPosition vertical = AnchorPosition::center;
};

// The window engine's clamp: the size stays, the origin moves inside `bounds` as far as it fits.
QRectF clampInto(const QRectF& rect, const QRectF& bounds);
// Halves away from zero: 10.5 gives 11, -10.5 gives -11.
double roundHalfAway(double value);

// One window as the window system shows it, in y-down coordinates.
class WindowElement {
public:
    virtual ~WindowElement() = default;
    virtual std::optional<QPointF> position() const = 0;
    virtual std::optional<QSizeF> size() const = 0;
    // False when the window system refused the request.
    virtual bool setPosition(QPointF origin) = 0;
    virtual bool setSize(QSizeF size) = 0;
    // A normal top-level window (not a dock, menu or desktop).
    virtual std::optional<bool> isNormalWindow() const = 0;
    // None when it cannot be read.
    virtual std::optional<bool> isMinimized() const = 0;
    // True, false, or none when it cannot be read.
    virtual std::optional<bool> isFullScreen() const = 0;
};

std::optional<QRectF> frame(const WindowElement& window);

// The first of the focused window, the main window and the listed windows that is a normal
// window, not minimised (unreadable counts as not minimised) and has a frame.
WindowElement* primaryWindow(WindowElement* focused, WindowElement* main, const std::vector<WindowElement*>& windows);

// Moves the window towards `target` (and resizes it when `resize`), with a tolerance of two
// pixels, and returns where it landed; none only when the position was refused.
std::optional<QRectF> setFrame(WindowElement& window, const QRectF& target, const QRectF& current, Anchor anchor,
                               bool resize, const std::optional<QRectF>& bounds = std::nullopt);

// A screen as features that remember screens know it: the identity of its monitor, its name and
// where it is.
struct LayoutScreen {
    QUuid uuid;
    QString name;
    WindowFrames::Screen screen;
    friend bool operator==(const LayoutScreen&, const LayoutScreen&) = default;
};

// The screens left to right; of two with the same left edge the upper one first. A screen whose
// monitor has no identity is left out.
std::vector<LayoutScreen> screenList(const std::vector<WindowFrames::Screen>& screens,
                                     const std::vector<WindowFrames::Display>& displays);
// The same for the screens windows are placed on; none without a desktop (`frames` none).
std::vector<LayoutScreen> layoutScreens(const WindowFrames* frames);

// The selected text of the program in front: the focused field's selection through the
// accessibility bus, else the PRIMARY selection; an empty selection reads as none.
std::optional<QString> selectedText(const std::optional<QString>& fieldSelection, const std::optional<QString>& primary);

} // namespace kv::ax
