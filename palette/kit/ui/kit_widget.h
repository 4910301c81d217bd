#pragma once
// Shared ground of the kit's painted widgets: each follows one KitEnvironment (appearance and
// metrics) and repaints and re-lays out when it changes.

#include "palette/kit/kit_environment.h"

#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;
class QWindow;

namespace kv {
class FloatingWindowState;
}

namespace kv::kit {

// Mixin-free helper: connects a widget to an environment.
void followEnvironment(QWidget* widget, KitEnvironment& environment, std::function<void()> onChange = {});

// Whether the desktop composites windows; without a compositor the kit paints opaque glass.
bool translucentWindowsAvailable();
void setTranslucentWindowsAvailable(bool available);
// Whether the desktop blurs what lies behind the program's translucent windows. Where it blurs
// nothing, glass as translucent as a blurred one lets the text of the window behind show
// through its rows, and the glass is painted opaque, its corners still clear. True by default.
bool desktopBlursBehindWindows();
void setDesktopBlursBehindWindows(bool blurs);

// The window manager link the application core picked (none in tests). Setting it also reads
// whether a compositor runs.
void setFloatingWindowState(FloatingWindowState* state);
// Keeps a shown floating panel above other windows on every workspace.
void floatPanel(QWidget* panel);

// How windows that take no keyboard show where the compositor gives every new window the keyboard
// unless a rule of its own says otherwise (sway): each kind maps under an app ID of its own,
// `appIDPrefix` then "." and the kind ("message", "dictation"), which that rule matches by the
// prefix, and `place` puts the windows of that app ID where the program placed them, since the
// compositor places them itself. A kind of its own keeps a message from moving the dictation
// panel to the message's place. None by default (and in tests): they show as any window.
struct UnfocusedWindows {
    QString appIDPrefix;
    std::function<void(const QString& appID, const QRect& frame)> place;
};
void setUnfocusedWindows(UnfocusedWindows windows);
// Shows a window that asks for no keyboard, of `kind` ("message", "dictation"), at the frame it
// was given.
void showWithoutKeyboard(QWidget* window, const QString& kind);
// Tells the compositor where such a window, shown, now goes.
void placeWithoutKeyboard(QWidget* window);

// Where the compositor places every window itself (GNOME on Wayland), what has it centre a
// panel on the output as it maps, asked right after each show: otherwise it would put the panel
// beside the program's other windows, or at the top left where windows cover the screen. None
// by default (and in tests).
void setCentreShownPanel(std::function<void(QWidget* panel)> centre);
void centreShownPanel(QWidget* panel);
// Whether the compositor centres shown panels so (set above).
bool centresShownPanels();
// Whether that compositor gives the toolkit its screens in pixels while a window's size is in
// points of its scale: Mutter lays its screens out so unless its fractional scaling is on. Off
// until the compositor has told.
void setCentringScreensInPixels(bool pixels);
bool centringScreensInPixels();

// Where the toolkit's news of the keyboard can miss a change, what the compositor itself says of
// it: Qt on Wayland tells of a keyboard that came to a window and left it again before its next
// round trip neither way, so a panel that had the keyboard for a moment as another window
// mapped and took it would never hear it lost it. None by default (and in tests).
struct DesktopKeyboard {
    // Whether `window` has the keyboard now; none where that is not known.
    std::function<std::optional<bool>(const QWindow* window)> holds;
};
void setDesktopKeyboard(DesktopKeyboard keyboard);
std::optional<bool> desktopKeyboardHolds(const QWindow* window);
bool knowsDesktopKeyboard();
// Called by the compositor's side as the keyboard comes to (true) or leaves (false) a window of
// the program's; each watcher is told on the main thread until its handle goes.
void desktopKeyboardMoved(QWindow* window, bool entered);
[[nodiscard]] std::function<void()> watchDesktopKeyboard(std::function<void(QWindow* window, bool entered)> moved);

// Visible frames (Qt's y-down coordinates) of the screen under the pointer and of the primary
// screen; nothing when there is no screen.
std::optional<QRect> screenUnderPointer();
std::optional<QRect> primaryScreenFrame();

// Rounded rectangles of the kit have continuous (squircle) corners; a radius too large for the
// rectangle gives a circular corner as round as the side allows.
QPainterPath continuousCornersPath(const QRectF& rect, double topLeft, double topRight, double bottomRight, double bottomLeft);
QPainterPath roundedRectPath(const QRectF& rect, double radius);
// A capsule: its ends are half circles.
QPainterPath capsulePath(const QRectF& rect);
// The glass backing of panels: a frosted base colour under the panel tint, translucent where a
// compositor runs and blurs what lies behind it, opaque elsewhere.
void paintGlass(QPainter& painter, const QPainterPath& shape, const KitEnvironment& environment,
                const DynamicColor& tint);

} // namespace kv::kit
