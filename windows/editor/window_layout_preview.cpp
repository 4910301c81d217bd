/*
 * Draws a scaled picture of the selected display's window layout, with numbered tabs that pick the
 * display and cells that show one anchor each. The functions in WindowLayoutPreview work only from
 * the draft and the screens passed in, and the canvas calls them again on each paint, so tile
 * positions are not stored. A tab click writes the selection into the draft; the tabs change their
 * look when setDisplays is called, and the canvas when refresh or setScreens is. Tiles, tabs and
 * cells share the rounded-rectangle helper and take their colours from the appearance of the
 * widget being painted.
 */
#include "windows/editor/window_layout_preview.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/ui/kit_widget.h"
#include "windows/editor/widget_appearance.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kv {

using editor::appearanceOf;
using editor::overlay;

namespace {

// Texts here share the "WindowLayoutEditor" translation context; a text with no translation comes
// back in English.
QString previewText(const char* english) { return QCoreApplication::translate("WindowLayoutEditor", english); }

QColor white(double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); }
QColor black(double alpha) { return QColor::fromRgbF(0, 0, 0, float(alpha)); }

QColor accentOf(const QWidget& widget) { return widget.palette().color(QPalette::Highlight); }

} // namespace

namespace WindowLayoutPreview {

// The result points into the caller's vector, so it lasts only until that vector changes or goes
// away. Null means either that no display is selected or that the selected one is not among the
// screens.
const WindowLayoutScreen* selectedScreen(const WindowLayoutDraft& draft, const std::vector<WindowLayoutScreen>& screens)
{
    const auto& uuid = draft.selectedDisplayUUID();
    if (!uuid)
        return nullptr;
    for (const WindowLayoutScreen& screen : screens)
        if (screen.display.uuid == *uuid)
            return &screen;
    return nullptr;
}

std::vector<WindowLayoutDisplay> displays(const WindowLayoutDraft& draft, const std::vector<WindowLayoutScreen>& screens)
{
    std::vector<WindowLayoutDisplay> connected;
    for (const WindowLayoutScreen& screen : screens)
        connected.push_back(screen.display);
    return draft.allDisplays(connected);
}

// Three outcomes: nothing selected or the selection unknown to the draft, a known display without
// a screen, and a connected one shown with its size.
QString caption(const WindowLayoutDraft& draft, const std::vector<WindowLayoutScreen>& screens)
{
    const auto& uuid = draft.selectedDisplayUUID();
    // Held as a copy because the list searched below is a temporary that is gone once the loop
    // ends.
    std::optional<WindowLayoutDisplay> display;
    if (uuid)
        for (const WindowLayoutDisplay& d : displays(draft, screens))
            if (d.uuid == *uuid)
                display = d;
    if (!display)
        return previewText("No display selected");
    const WindowLayoutScreen* screen = selectedScreen(draft, screens);
    if (!screen)
        return previewText("%1 · not connected").arg(display->name);
    // The full frame, not the visible one the tiles are scaled from. The casts drop any fraction,
    // so a width of 1512.5 reads 1512.
    const QRectF& frame = screen->screen.frame;
    return QStringLiteral("%1 · %2 × %3").arg(display->name).arg(qint64(frame.width())).arg(qint64(frame.height()));
}

// The largest centred rectangle with the proportions of the visible frame. For 1600 × 1000 in a
// 400 × 300 canvas the scale is min(0.25, 0.3) = 0.25, which gives 400 × 250 at (0, 25). An empty
// visible frame gives an empty rectangle instead of a division by zero.
QRectF fit(const QRectF& visible, const QSizeF& canvas)
{
    if (visible.width() <= 0 || visible.height() <= 0)
        return {};
    const double s = std::min(canvas.width() / visible.width(), canvas.height() / visible.height());
    const QSizeF fitted(visible.width() * s, visible.height() * s);
    return {QPointF((canvas.width() - fitted.width()) * 0.5, (canvas.height() - fitted.height()) * 0.5), fitted};
}

std::vector<Tile> tiles(const WindowLayoutDraft& draft, const WindowLayoutScreen& screen, double gap, const QSizeF& canvas)
{
    const QRectF visible = screen.screen.visibleFrame;
    const QRectF fitted = fit(visible, canvas);
    // One factor serves both axes, since fit keeps the proportions.
    const double k = visible.width() > 0 ? fitted.width() / visible.width() : 0;
    std::vector<Tile> out;
    std::optional<Tile> selected;
    for (const WindowLayoutEntry& entry : draft.entries(screen.display.uuid)) {
        const auto frame = WindowLayoutGeometry::frame(entry, screen.screen, gap);
        // An entry for which the geometry yields no frame gets no tile, so there can be fewer
        // tiles than entries.
        if (!frame)
            continue;
        // The visible frame's own origin is taken off first, because a display's coordinates need
        // not start at zero. With a scale of 0.25 and the fitted area at (0, 25), a frame 800 to
        // the right of that origin and level with its top lands at (200, 25).
        const QRectF exact(fitted.x() + k * (frame->x() - visible.x()), fitted.y() + k * (frame->y() - visible.y()),
                           frame->width() * k, frame->height() * k);
        // Never smaller than a point, about the same centre.
        const QSizeF size(std::max(exact.width(), 1.0), std::max(exact.height(), 1.0));
        Tile tile{entry.id, entry.bundleID, QRectF(exact.center() - QPointF(size.width() / 2, size.height() / 2), size),
                  draft.selectedEntryID() == entry.id};
        // Held back and appended last, so that it is painted over the tiles it overlaps.
        if (tile.selected)
            selected = tile;
        else
            out.push_back(tile);
    }
    if (selected)
        out.push_back(*selected);
    return out;
}

// The count is of the draft's entries for the display, including those that get no tile.
QString accessibleText(const WindowLayoutDraft& draft, const WindowLayoutScreen* screen,
                       const std::vector<WindowLayoutScreen>& screens)
{
    (void)screens;
    if (!screen)
        return previewText("Preview, display not connected");
    return previewText("Preview of %1, %2 windows")
        .arg(screen->display.name)
        .arg(qint64(draft.entries(screen->display.uuid).size()));
}

} // namespace WindowLayoutPreview

// The gap is a callback asked on each paint, so a changed gap needs only a repaint to show.
WindowLayoutPreviewCanvas::WindowLayoutPreviewCanvas(const WindowLayoutDraft& draft, std::function<double()> gap,
                                                     IconSource icons, QWidget* parent)
    : QWidget(parent), m_draft(draft), m_gap(std::move(gap)), m_icons(std::move(icons))
{
    setObjectName(QStringLiteral("windowLayoutPreview"));
    setMinimumSize(200, 140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    refresh();
}

void WindowLayoutPreviewCanvas::setScreens(std::vector<WindowLayoutScreen> screens)
{
    m_screens = std::move(screens);
    refresh();
}

// Call this after the draft changes: painting reads the draft afresh, but the accessible name is
// worked out only here.
void WindowLayoutPreviewCanvas::refresh()
{
    setAccessibleName(WindowLayoutPreview::accessibleText(m_draft, WindowLayoutPreview::selectedScreen(m_draft, m_screens), m_screens));
    update();
}

void WindowLayoutPreviewCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = appearanceOf(*this) == kit::Appearance::dark;
    const QColor panelFill = black(dark ? 0.55 : 0.50);
    const WindowLayoutScreen* screen = WindowLayoutPreview::selectedScreen(m_draft, m_screens);
    // With no screen there are no proportions to fit, so the panel fills the whole widget behind
    // the message.
    if (!screen) {
        painter.fillPath(kit::roundedRectPath(QRectF(rect()), 10), panelFill);
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter.setFont(font);
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6f);
        painter.setPen(secondary);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, previewText("This display isn't connected."));
        return;
    }
    const QSizeF canvas = size();
    const QRectF fitted = WindowLayoutPreview::fit(screen->screen.visibleFrame, canvas);
    painter.fillPath(kit::roundedRectPath(fitted, 10), panelFill);
    const QColor accent = accentOf(*this);
    const QColor stroke = overlay(*this, 0.2, 0.18);
    for (const WindowLayoutPreview::Tile& tile : WindowLayoutPreview::tiles(m_draft, *screen, m_gap ? m_gap() : 0, canvas)) {
        const QPainterPath outline = kit::roundedRectPath(tile.rect, 6);
        painter.fillPath(outline, tile.selected ? white(dark ? 0.38 : 0.44) : white(dark ? 0.22 : 0.28));
        painter.strokePath(outline, QPen(tile.selected ? accent : stroke, 1));
        if (m_icons) {
            // A null pixmap leaves the tile plain. Otherwise the whole pixmap is scaled into 22 ×
            // 22 about the tile's centre, and it overhangs a tile smaller than that.
            const QPixmap icon = m_icons(tile.bundleID, 22);
            if (!icon.isNull())
                painter.drawPixmap(QRectF(tile.rect.center() - QPointF(11, 11), QSizeF(22, 22)), icon, QRectF(icon.rect()));
        }
    }
}

WindowLayoutDisplayTabs::WindowLayoutDisplayTabs(WindowLayoutDraft& draft, QWidget* parent)
    : QWidget(parent), m_draft(draft), m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("windowLayoutDisplayTabs"));
    setAccessibleName(previewText("Display"));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(4);
}

namespace {

// A numbered 24 × 24 tab: the tab fill, a hairline in the accent colour when selected.
class DisplayTab : public QToolButton {
public:
    DisplayTab(int number, bool selected) : m_number(number), m_selected(selected)
    {
        setFixedSize(24, 24);
        setCursor(Qt::PointingHandCursor);
        setCheckable(true);
        setChecked(selected);
    }
    // Both states must move together: painting reads m_selected, while the button's checked state
    // is what Qt reports for it.
    void setSelected(bool selected)
    {
        m_selected = selected;
        setChecked(selected);
        update();
    }

protected:
    // Checked only while the draft selects its display: a click asks the draft, it does not
    // toggle the tab (a second click on the selected tab would otherwise read as unselected).
    void nextCheckState() override {}
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-point inset keeps the one-point outline inside the widget, where its outer half
        // would otherwise be cut off.
        const QPainterPath box = kit::roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6);
        painter.fillPath(box, overlay(*this, 0.10, 0.08));
        painter.strokePath(box, QPen(m_selected ? accentOf(*this) : overlay(*this, 0.20, 0.18), 1));
        QFont font = painter.font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setStyleHint(QFont::Monospace);
        painter.setFont(font);
        painter.setPen(m_selected ? overlay(*this, 1.0, 1.0) : overlay(*this, 0.60, 0.60));
        painter.drawText(rect(), Qt::AlignCenter, QLocale().toString(m_number));
    }

private:
    int m_number;
    bool m_selected;
};

} // namespace

void WindowLayoutDisplayTabs::setDisplays(const std::vector<WindowLayoutDisplay>& displays)
{
    const auto& selectedUUID = m_draft.selectedDisplayUUID();
    const auto isSelected = [&selectedUUID](const WindowLayoutDisplay& display) { return selectedUUID && *selectedUUID == display.uuid; };
    // The same displays: only the selection moves (a click on a tab lands here while that tab
    // is still handling it).
    if (displays == m_displays) {
        // The index serves both lists because the rebuild below adds exactly one tab per display,
        // in order. Another item in this row would break that match.
        for (int i = 0; i < m_row->count(); ++i)
            if (auto* tab = dynamic_cast<DisplayTab*>(m_row->itemAt(i)->widget()))
                tab->setSelected(isSelected(m_displays[std::size_t(i)]));
        return;
    }
    // takeAt hands over the layout item but leaves the widget a child of this one. The tab is
    // therefore hidden at once and deleted later, as its own click may still be running.
    while (QLayoutItem* item = m_row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    m_displays = displays;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const WindowLayoutDisplay& display = displays[i];
        auto* tab = new DisplayTab(int(i) + 1, isSelected(display));
        tab->setObjectName(QStringLiteral("windowLayoutDisplayTab-%1").arg(i + 1));
        tab->setToolTip(display.name);
        tab->setAccessibleName(previewText("Display %1, %2").arg(QLocale().toString(qint64(i) + 1), display.name));
        // Copied into the handler, since the display belongs to the caller's list and the click
        // comes long after.
        const QString uuid = display.uuid;
        connect(tab, &QToolButton::clicked, this, [this, uuid] { m_draft.selectDisplay(uuid); });
        m_row->addWidget(tab);
    }
}

WindowLayoutPositionCell::WindowLayoutPositionCell(WindowLayoutAnchor anchor, QWidget* parent)
    : QToolButton(parent), m_anchor(anchor)
{
    setCheckable(true);
    setMinimumHeight(34);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(anchorTitle(anchor));
    setAccessibleName(anchorTitle(anchor));
}

// Works in the 26 × 19 coordinates of the glyph. Column 0, row 0 gives a 13 × 9.5 mask at the
// origin, which cuts the inner box to 11 × 7.5 at (2, 2). Column 2, row 1 gives a full-height mask
// from x = 13, leaving 11 × 15 at (13, 2).
QRectF WindowLayoutPositionCell::highlight(WindowLayoutAnchor anchor)
{
    constexpr double kWidth = 26, kHeight = 19;
    // Handled apart because a middle column with a middle row would fill the whole inner box; the
    // centre shows a block the size of a corner's instead.
    if (anchor == WindowLayoutAnchor::center)
        return {(kWidth - 11) / 2, (kHeight - 7.5) / 2, 11, 7.5};
    const int column = anchorColumn(anchor), row = anchorRow(anchor);
    const double w = kWidth * (column == 1 ? 1.0 : 0.5), h = kHeight * (row == 1 ? 1.0 : 0.5);
    // The mask sits at the anchor's alignment: leading, centred or trailing on each axis.
    const QRectF mask((kWidth - w) * column / 2.0, (kHeight - h) * row / 2.0, w, h);
    return QRectF(2, 2, kWidth - 4, kHeight - 4).intersected(mask);
}

void WindowLayoutPositionCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    if (selected) {
        painter.fillPath(kit::roundedRectPath(QRectF(rect()), 8), overlay(*this, 0.10, 0.09));
    }
    const QColor glyph = selected ? overlay(*this, 1.0, 1.0) : overlay(*this, 0.40, 0.42);
    // Rounded to whole points so the glyph's edges do not blur: a width of 61 gives 18, not 17.5.
    const QPointF origin(std::round((width() - 26) / 2.0), std::round((height() - 19) / 2.0));
    painter.translate(origin);
    // Half the 1.5 pen lies outside the path, so the 0.75 inset makes the outline span exactly 26
    // × 19.
    painter.strokePath(kit::roundedRectPath(QRectF(0.75, 0.75, 24.5, 17.5), 6), QPen(glyph, 1.5));
    // The centre block has rounded corners of its own and is filled directly; clipping the inner
    // box to it would leave them square.
    if (m_anchor == WindowLayoutAnchor::center) {
        painter.fillPath(kit::roundedRectPath(highlight(m_anchor), 2), glyph);
        return;
    }
    // The inner rounded rectangle, shown only where the anchor's mask lets it through.
    painter.setClipRect(highlight(m_anchor));
    painter.fillPath(kit::roundedRectPath(QRectF(2, 2, 22, 15), 4), glyph);
}

} // namespace kv
