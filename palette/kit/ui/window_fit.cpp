#include "palette/kit/ui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

namespace kv::kit {

QRect frameWithin(const QRect& area, QRect frame)
{
    frame.setSize(frame.size().boundedTo(area.size()));
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - frame.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - frame.height());
    frame.moveTo(x, y);
    return frame;
}

void fitWindowToScreen(QWidget& window, QScreen* screen)
{
    if (!screen)
        screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // Once shown, the window manager's frame is known; before, a typical one is assumed.
    QMargins frame = kAssumedWindowFrame;
    if (window.isVisible() && window.frameGeometry() != window.geometry()) {
        const QRect outer = window.frameGeometry(), inner = window.geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    const QSize room = area.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    if (window.minimumWidth() > room.width() || window.minimumHeight() > room.height())
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    // The maximum is left alone: the frame is only assumed until the window shows, and a
    // maximum from a frame thicker than the real one would keep the window from filling the
    // screen when it is maximised or moved to a half.
    if (window.width() > room.width() || window.height() > room.height())
        window.resize(window.size().boundedTo(room));
    // A top-level's position is its frame's.
    const QRect outer(window.pos(), window.size().grownBy(frame));
    const QRect placed = frameWithin(area, outer);
    if (placed.topLeft() != outer.topLeft())
        window.move(placed.topLeft());
}

bool desktopTilesWindows()
{
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toLower().split(u':', Qt::SkipEmptyParts);
    return desktops.contains(QLatin1String("sway")) || desktops.contains(QLatin1String("i3"))
           || qEnvironmentVariableIsSet("SWAYSOCK") || qEnvironmentVariableIsSet("I3SOCK");
}

// No minimum is 0×0: an invalid size (-1×-1) has the toolkit warn at every window that opens.
QSize honouredMinimumSize(QSize minimum) { return desktopTilesWindows() ? QSize(0, 0) : minimum; }

} // namespace kv::kit
