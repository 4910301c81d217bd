#include "palette/kit/ui/kit_widget.h"

#include "platform/floating_window_state.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <map>
#include <vector>

namespace kv::kit {

void followEnvironment(QWidget* widget, KitEnvironment& environment, std::function<void()> onChange)
{
    QObject::connect(&environment, &KitEnvironment::changed, widget, [widget, onChange = std::move(onChange)] {
        if (onChange)
            onChange();
        widget->updateGeometry();
        widget->update();
    });
}

namespace {
bool g_translucent = false;
bool g_blurredBehind = true;
}
FloatingWindowState* g_windowState = nullptr;
bool translucentWindowsAvailable() { return g_translucent; }
void setTranslucentWindowsAvailable(bool available) { g_translucent = available; }
bool desktopBlursBehindWindows() { return g_blurredBehind; }
void setDesktopBlursBehindWindows(bool blurs) { g_blurredBehind = blurs; }

void setFloatingWindowState(FloatingWindowState* state)
{
    g_windowState = state;
    g_translucent = state && state->hasCompositor();
}

void floatPanel(QWidget* panel)
{
    if (g_windowState && panel && panel->isWindow() && panel->testAttribute(Qt::WA_WState_Created))
        g_windowState->keepAboveOnAllWorkspaces(static_cast<quintptr>(panel->winId()));
}

namespace {
UnfocusedWindows g_unfocused;
}

void setUnfocusedWindows(UnfocusedWindows windows) { g_unfocused = std::move(windows); }

// The app ID a window shown without the keyboard mapped under, kept on the window so that each
// later placement moves the windows of that app ID only.
constexpr char kUnfocusedAppID[] = "kv_unfocusedAppID";

void showWithoutKeyboard(QWidget* window, const QString& kind)
{
    if (g_unfocused.appIDPrefix.isEmpty() || window->isVisible()) {
        window->show();
        return;
    }
    const QString appID = g_unfocused.appIDPrefix + QLatin1Char('.') + kind;
    window->setProperty(kUnfocusedAppID, appID);
    // The toolkit gives a Wayland window the program's app ID as it maps it, at this show.
    const QString own = QGuiApplication::desktopFileName();
    QGuiApplication::setDesktopFileName(appID);
    window->show();
    QGuiApplication::setDesktopFileName(own);
    placeWithoutKeyboard(window);
}

void placeWithoutKeyboard(QWidget* window)
{
    const QString appID = window->property(kUnfocusedAppID).toString();
    if (g_unfocused.place && !appID.isEmpty() && window->isVisible())
        g_unfocused.place(appID, window->geometry());
}

namespace {
std::function<void(QWidget*)> g_centreShown;
}

void setCentreShownPanel(std::function<void(QWidget* panel)> centre) { g_centreShown = std::move(centre); }

void centreShownPanel(QWidget* panel)
{
    if (g_centreShown && panel && panel->isWindow() && panel->isVisible())
        g_centreShown(panel);
}

bool centresShownPanels() { return bool(g_centreShown); }

namespace {
bool g_screensInPixels = false;
}

void setCentringScreensInPixels(bool pixels) { g_screensInPixels = pixels; }
bool centringScreensInPixels() { return g_screensInPixels; }

namespace {
DesktopKeyboard g_desktopKeyboard;
std::map<int, std::function<void(QWindow*, bool)>> g_keyboardWatchers;
int g_nextKeyboardWatcher = 0;
} // namespace

void setDesktopKeyboard(DesktopKeyboard keyboard) { g_desktopKeyboard = std::move(keyboard); }

std::optional<bool> desktopKeyboardHolds(const QWindow* window)
{
    if (!g_desktopKeyboard.holds || !window)
        return std::nullopt;
    return g_desktopKeyboard.holds(window);
}

bool knowsDesktopKeyboard() { return bool(g_desktopKeyboard.holds); }

void desktopKeyboardMoved(QWindow* window, bool entered)
{
    // A watcher may end its own or another's watch as it is told.
    std::vector<int> keys;
    for (const auto& [key, watcher] : g_keyboardWatchers)
        keys.push_back(key);
    for (const int key : keys)
        if (const auto it = g_keyboardWatchers.find(key); it != g_keyboardWatchers.end()) {
            const auto watcher = it->second;
            watcher(window, entered);
        }
}

std::function<void()> watchDesktopKeyboard(std::function<void(QWindow*, bool)> moved)
{
    const int key = g_nextKeyboardWatcher++;
    g_keyboardWatchers.emplace(key, std::move(moved));
    return [key] { g_keyboardWatchers.erase(key); };
}

std::optional<QRect> screenUnderPointer()
{
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen->availableGeometry();
    return primaryScreenFrame();
}

std::optional<QRect> primaryScreenFrame()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return std::nullopt;
}

namespace {

// How far along each edge a continuous corner of radius 1 reaches.
constexpr double kContinuousReach = 1.52866483;

// One corner of a continuous (squircle) outline: the curve leaves the straight edge about 1.53
// radii before the corner and bends in three joined curves, so the curvature grows smoothly
// instead of jumping to a circle's. `corner` is the rectangle's corner, `in` points from it
// along the edge the outline arrives on, `out` along the edge it leaves on; the coefficients are
// distances along those edges in radii. A corner whose curve would not fit (a radius near half
// the side) is a circular arc instead, as round as the side allows.
void addCorner(QPainterPath& path, QPointF corner, QPointF in, QPointF out, double r, double half, bool first)
{
    r = std::clamp(r, 0.0, std::max(0.0, half));
    const bool continuous = r * kContinuousReach <= half;
    const auto at = [&](double u, double v) { return corner + in * (u * r) + out * (v * r); };
    const QPointF start = at(continuous ? kContinuousReach : 1, 0);
    if (first)
        path.moveTo(start);
    else
        path.lineTo(start);
    if (!continuous) {
        // A quarter circle through the corner's two tangent points (0.5523 places a cubic's
        // control points on a circle).
        path.cubicTo(at(1 - 0.55228475, 0), at(0, 1 - 0.55228475), at(0, 1));
        return;
    }
    path.cubicTo(at(1.08849323, 0), at(0.86840689, 0), at(0.66993427, 0.04202710));
    path.lineTo(at(0.63149399, 0.05019371));
    path.cubicTo(at(0.37282392, 0.11260054), at(0.11260054, 0.37282392), at(0.05019371, 0.63149399));
    path.lineTo(at(0.04202710, 0.66993427));
    path.cubicTo(at(0, 0.86840689), at(0, 1.08849323), at(0, kContinuousReach));
}

} // namespace

QPainterPath continuousCornersPath(const QRectF& r, double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    const double half = std::min(r.width(), r.height()) / 2;
    QPainterPath p;
    addCorner(p, r.topLeft(), {0, 1}, {1, 0}, topLeft, half, true);
    addCorner(p, r.topRight(), {-1, 0}, {0, 1}, topRight, half, false);
    addCorner(p, r.bottomRight(), {0, -1}, {-1, 0}, bottomRight, half, false);
    addCorner(p, r.bottomLeft(), {1, 0}, {0, -1}, bottomLeft, half, false);
    p.closeSubpath();
    return p;
}

QPainterPath roundedRectPath(const QRectF& rect, double radius)
{
    return continuousCornersPath(rect, radius, radius, radius, radius);
}

QPainterPath capsulePath(const QRectF& rect)
{
    QPainterPath path;
    const double r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

void paintGlass(QPainter& painter, const QPainterPath& shape, const KitEnvironment& environment,
                const DynamicColor& tint)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor base = environment.isDark() ? QColor(44, 44, 48) : QColor(236, 236, 238);
    QPainterPath drawn = shape;
    if (translucentWindowsAvailable()) {
        if (desktopBlursBehindWindows())
            base.setAlphaF(0.78f);
    } else if (painter.device() && painter.device()->devType() == QInternal::Widget) {
        // Without a compositor a window's transparent corners reach the screen black: a
        // window's glass fills it square instead.
        const auto* widget = static_cast<const QWidget*>(painter.device());
        if (widget->isWindow()) {
            drawn = QPainterPath();
            drawn.addRect(widget->rect());
        }
    }
    painter.fillPath(drawn, base);
    painter.fillPath(drawn, environment.color(tint));
    painter.restore();
}

} // namespace kv::kit
