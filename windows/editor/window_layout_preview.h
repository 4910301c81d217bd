#pragma once
// The layout editor's drawing side: the selected display to scale with a tile per entry where its
// window will go, the caption that names the display with its numbered display tabs, and the
// 3 × 3 position grid of the inspector. The geometry and texts are plain functions, so the
// drawing reads exactly what they answer. Main thread of the settings process.

#include "platform/subscription.h"
#include "windows/editor/window_layout_draft.h"
#include "windows/window_layout_anchor.h"
#include "windows/window_layout_plan.h"

#include <QPixmap>
#include <QRectF>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;

namespace kv {

namespace WindowLayoutPreview {

// The screen of the selected display; none when no display is selected or it is not connected.
const WindowLayoutScreen* selectedScreen(const WindowLayoutDraft& draft, const std::vector<WindowLayoutScreen>& screens);
// The connected displays in screen order, then those only entries name.
std::vector<WindowLayoutDisplay> displays(const WindowLayoutDraft& draft, const std::vector<WindowLayoutScreen>& screens);
// "Studio Display · 2560 × 1440" (the full frame), "… · not connected" or "No display selected".
QString caption(const WindowLayoutDraft& draft, const std::vector<WindowLayoutScreen>& screens);
// The visible frame scaled to fit the canvas, aspect kept and centred; empty when it has no area.
QRectF fit(const QRectF& visible, const QSizeF& canvas);

struct Tile {
    QUuid entryID;
    QString bundleID;
    QRectF rect; // in canvas coordinates, at least 1 × 1
    bool selected = false;
};
// The tiles of the entries on the screen's display, in drawing order: list order with the
// selected entry last (on top). An entry without a frame there has none.
std::vector<Tile> tiles(const WindowLayoutDraft& draft, const WindowLayoutScreen& screen, double gap, const QSizeF& canvas);
QString accessibleText(const WindowLayoutDraft& draft, const WindowLayoutScreen* screen,
                       const std::vector<WindowLayoutScreen>& screens);

} // namespace WindowLayoutPreview

// The canvas: the display panel and its tiles, each with its application's icon.
class WindowLayoutPreviewCanvas : public QWidget {
public:
    using IconSource = std::function<QPixmap(const QString& bundleID, int side)>;
    WindowLayoutPreviewCanvas(const WindowLayoutDraft& draft, std::function<double()> gap, IconSource icons,
                              QWidget* parent = nullptr);
    void setScreens(std::vector<WindowLayoutScreen> screens);
    const std::vector<WindowLayoutScreen>& screens() const { return m_screens; }
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const WindowLayoutDraft& m_draft;
    std::function<double()> m_gap;
    IconSource m_icons;
    std::vector<WindowLayoutScreen> m_screens;
};

// A row of small numbered buttons, one per display; a click selects that display in the draft.
class WindowLayoutDisplayTabs : public QWidget {
public:
    explicit WindowLayoutDisplayTabs(WindowLayoutDraft& draft, QWidget* parent = nullptr);
    void setDisplays(const std::vector<WindowLayoutDisplay>& displays);

private:
    WindowLayoutDraft& m_draft;
    QHBoxLayout* m_row;
    std::vector<WindowLayoutDisplay> m_displays;
};

// One cell of the position grid: a small screen glyph lit where a window anchored there sits.
class WindowLayoutPositionCell : public QToolButton {
public:
    explicit WindowLayoutPositionCell(WindowLayoutAnchor anchor, QWidget* parent = nullptr);
    WindowLayoutAnchor anchor() const { return m_anchor; }
    QSize sizeHint() const override { return {44, 34}; }
    QSize minimumSizeHint() const override { return {34, 34}; }
    // The lit part of a 26 × 19 glyph, in glyph coordinates: a quarter, a half, or the small
    // centred rectangle of `center`.
    static QRectF highlight(WindowLayoutAnchor anchor);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WindowLayoutAnchor m_anchor;
};

} // namespace kv
