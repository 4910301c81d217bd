#pragma once
// Top-level windows on screens smaller than their designed size (a scale factor of 2 on a
// 1080-pixel screen leaves 540 points): the window, its title bar and its borders stay within
// the screen's available area, so that nothing of it, and none of its controls, is out of reach.

#include <QMargins>
#include <QRect>
#include <QSize>

class QScreen;
class QWidget;

namespace kv::kit {

// Room kept for the window manager's title bar and borders before the window is shown and they
// are known.
inline constexpr QMargins kAssumedWindowFrame{4, 32, 4, 4};

// The frame (the window with `frame` around it) placed within `area`: its size at most the
// area's, moved the least that puts it inside. Pure, for placing before a window exists.
QRect frameWithin(const QRect& area, QRect frame);

// Bounds the window's minimum and current sizes by `screen`'s available area less the
// window manager's frame, and moves it so that its frame is inside the area. `screen`: the
// window's own when null.
void fitWindowToScreen(QWidget& window, QScreen* screen = nullptr);

// Whether the desktop tiles windows (sway, i3): it sizes a window to its tile whatever minimum the
// window asks for, and a minimum wider than the tile only has the toolkit lay the window out wider
// than it is shown, its trailing controls cut off at the tile's edge.
bool desktopTilesWindows();
// `minimum` where the desktop honours it; 0×0 where it tiles windows.
QSize honouredMinimumSize(QSize minimum);

} // namespace kv::kit
