#include "palette/kit/ui/kit_widget.h"

#include "platform/floating_window_state.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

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
}
FloatingWindowState* g_windowState = nullptr;
bool translucentWindowsAvailable() { return g_translucent; }
void setTranslucentWindowsAvailable(bool available) { g_translucent = available; }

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

QPainterPath roundedRectPath(const QRectF& rect, double radius)
{
    QPainterPath path;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsulePath(const QRectF& rect)
{
    return roundedRectPath(rect, std::min(rect.width(), rect.height()) / 2);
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
