/*
 * Shows a popover menu as a search field, a divider and a scrolling list on a glass surface. The
 * view keeps the items and settings and hands them to the list, which computes a layout and paints
 * the rows near its visible part. Hovering travels up as a signal, and the view sets the selection
 * back on the list before announcing it; a release on a selectable row is announced as an
 * activation. Layout positions are content coordinates, and contentY() converts to them from the
 * viewport for painting and pointer alike. Icons and thumbnails may arrive after a paint, and
 * their arrival asks for another.
 */
#include "palette/kit/ui/popover_menu_view.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kv::kit {

QPainterPath popoverSurfacePath(const QRectF& r, const SurfaceRadii& radii)
{
    return continuousCornersPath(r, radii.topLeft, radii.topRight, radii.bottomRight, radii.bottomLeft);
}

namespace {

// The divider between the search field and the list: one device pixel of the separator colour,
// at the top of the one-point strip a layout can give it.
class DividerLine final : public QWidget {
public:
    using QWidget::QWidget;
    QColor colour;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The painter's own scale: the window's pixels per point, or those of the image this
        // is rendered into.
        const double scale = std::max({1.0, devicePixelRatioF(), std::abs(p.deviceTransform().m22())});
        // At a scale of 2 the line is half a point high, and the rest of the strip stays
        // unpainted.
        p.fillRect(QRectF(0, 0, width(), 1.0 / scale), colour);
    }
};

// The phase is in turns. Qt measures arcs in sixteenths of a degree, counter-clockwise, so the
// negative start turns the arc clockwise: a phase of 0.25 starts it at -90 degrees. The arc itself
// covers three quarters of the circle.
void paintSpinner(QPainter& p, const QRectF& box, const QColor& colour, double phase)
{
    p.save();
    QPen pen(colour, std::max(1.5, box.width() / 10));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF r = box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    p.drawArc(r, int(-phase * 360 * 16), 270 * 16);
    p.restore();
}

} // namespace

// The row is filled from both ends: the icon slot moves x to the right, the key caps and then the
// detail move the right edge to the left, and the title gets what remains. Opacity, fonts and pens
// set here end with the outer save and restore, so they do not reach the next row.
void paintPopoverMenuRow(QPainter& p, const QRectF& rect, const PopoverMenuItem& item, bool selected,
                         const KitEnvironment& env, const MenuFileIconLookup& fileIcon,
                         MenuThumbnailLoader* thumbnails, double spinnerPhase)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!item.isEnabled)
        p.setOpacity(0.45);
    if (selected)
        p.fillPath(roundedRectPath(rect, env.scaled(10)), env.color(DesignTokens::menuRowSelectedFill()));
    const double pad = env.scaled(8);
    const double slot = env.scaled(20);
    const double spacing = env.scaled(8);
    double x = rect.left() + pad;
    const QRectF slotRect(x, rect.center().y() - slot / 2, slot, slot);
    const QColor red = env.color(DesignTokens::systemRed());
    bool hasSlot = true;
    // Loading is tested before the icon, so the spinner takes the slot whatever icon the item has.
    if (item.isLoading) {
        paintSpinner(p, slotRect, env.color(DesignTokens::textSecondary()), spinnerPhase);
    } else if (const auto* s = std::get_if<PopoverMenuIcon::Symbol>(&item.icon.value)) {
        const double size = env.scaled(14);
        drawSymbol(p, effectiveSymbolName(s->name, env.isDark()),
                   QRectF(slotRect.center().x() - size / 2, slotRect.center().y() - size / 2, size, size),
                   item.isDestructive ? red : env.color(DesignTokens::menuIcon()), DesignTokens::menuTitleWeight);
    } else if (const auto* a = std::get_if<PopoverMenuIcon::Asset>(&item.icon.value)) {
        const double size = env.scaled(14);
        drawSymbol(p, a->name, QRectF(slotRect.center().x() - size / 2, slotRect.center().y() - size / 2, size, size),
                   item.isDestructive ? red : env.color(DesignTokens::textSecondary()));
    } else if (const auto* f = std::get_if<PopoverMenuIcon::File>(&item.icon.value)) {
        // A missing image leaves the slot reserved, so the title does not shift when the image
        // arrives.
        if (fileIcon)
            if (auto image = fileIcon(f->path)) {
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(slotRect, *image);
            }
    } else if (const auto* t = std::get_if<PopoverMenuIcon::Thumbnail>(&item.icon.value)) {
        if (thumbnails) {
            if (auto image = thumbnails->image(t->id, t->data)) {
                p.save();
                p.setClipPath(roundedRectPath(slotRect, env.scaled(6)));
                // The image covers the slot and the clip cuts the excess: 100 by 50 in a slot of
                // 20 is drawn 40 by 20, losing 10 on each side. The inner restore ends the clip
                // before the texts are drawn.
                const QSizeF src = QSizeF(image->size()).scaled(slotRect.size(), Qt::KeepAspectRatioByExpanding);
                p.drawImage(QRectF(slotRect.center().x() - src.width() / 2, slotRect.center().y() - src.height() / 2,
                                   src.width(), src.height()), *image);
                p.restore();
            }
        }
    } else {
        hasSlot = false;
    }
    if (hasSlot)
        x += slot + spacing;

    // Trailing: key caps, then detail before them.
    double right = rect.right() - pad;
    if (item.shortcut) {
        const QStringList glyphs = shortcutKeyCaps(*item.shortcut);
        // The caps end at the right edge, so their total width has to be known before the first is
        // placed. A gap of scaled 2 precedes each but the first: three caps of 16 at scale 1 take
        // 52.
        double total = 0;
        for (int i = 0; i < glyphs.size(); ++i)
            total += paintKeyCap(p, {}, glyphs[i], env, true) + (i ? env.scaled(2) : 0);
        double cx = right - total;
        const double capY = rect.center().y() - keyCapHeight(env) / 2;
        for (const QString& g : glyphs)
            cx += paintKeyCap(p, QPointF(cx, capY), g, env) + env.scaled(2);
        right -= total + spacing;
    }
    const QFont detailFont = env.font(DesignTokens::captionFont);
    if (item.detail) {
        const QFontMetricsF fm(detailFont);
        // The detail gets at most half of the room still free, so that a long one cannot crowd out
        // the title. With x at 36 and the right edge at 236 it is cut to 100.
        const double w = std::min(fm.horizontalAdvance(*item.detail), (right - x) / 2);
        p.setFont(detailFont);
        p.setPen(env.color(DesignTokens::textSecondary()));
        p.drawText(QRectF(right - w, rect.top(), w, rect.height()), Qt::AlignVCenter | Qt::AlignRight,
                   fm.elidedText(*item.detail, Qt::ElideRight, w));
        right -= w + spacing;
    }
    const double minGap = env.scaled(6);
    const QFont titleFont = env.font(DesignTokens::menuFont);
    p.setFont(titleFont);
    p.setPen(item.isDestructive ? red : env.color(DesignTokens::primaryLabel()));
    // The right edge already has a spacing of 8 or the row's padding of 8 taken off. Adding 8 back
    // and taking 6 makes the title end 6 before the detail, the caps or the row's edge, all at
    // scale 1.
    const double titleWidth = std::max(0.0, right + spacing - minGap - x);
    p.drawText(QRectF(x, rect.top(), titleWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetricsF(titleFont).elidedText(item.title, Qt::ElideRight, titleWidth));
    p.restore();
}

// The thumbnail loader is given twice the scaled side of the icon slot, rounded up (40 at scale
// 1), and this is fixed when the list is built. The rubber band's callback merely repaints,
// because its offset enters through contentY().
PopoverMenuList::PopoverMenuList(KitEnvironment& environment, Scheduler& scheduler, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment),
      m_thumbnails(new MenuThumbnailLoader(int(std::ceil(environment.scaled(20) * 2)), this)), m_band(scheduler, [this] { viewport()->update(); })
{
    setFrameShape(QFrame::NoFrame);
    // Without tracking, moves would arrive only while a button is held, and hovering could not
    // select.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    m_scrollbar = new ThinScrollbar(this, environment, scheduler);
    connect(m_thumbnails, &MenuThumbnailLoader::loaded, viewport(), qOverload<>(&QWidget::update));
    followEnvironment(this, environment, [this] { relayout(); });
    // About 30 frames a second is smooth enough for a small indicator and cheap while it turns.
    m_spinner.setInterval(33);
    connect(&m_spinner, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    m_spinnerClock.start();
}

// Reading a clock instead of counting timer ticks keeps the speed even when ticks come late; 250
// ms into a turn gives 0.25.
double PopoverMenuList::spinnerPhase() const
{
    // One turn a second.
    return double(m_spinnerClock.elapsed() % 1000) / 1000.0;
}

// The timer runs only while the list is visible and an item is loading, so new content, showing
// and hiding each call this. A running timer is left alone, since starting it again would begin
// its interval anew.
void PopoverMenuList::updateSpinner()
{
    const bool loading = std::any_of(m_items.begin(), m_items.end(), [](const PopoverMenuItem& item) { return item.isLoading; });
    if (loading && isVisible()) {
        if (!m_spinner.isActive())
            m_spinner.start();
    } else {
        m_spinner.stop();
    }
}

void PopoverMenuList::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    updateSpinner();
}

void PopoverMenuList::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    updateSpinner();
}

void PopoverMenuList::setContent(std::optional<QString> header, std::vector<PopoverMenuItem> items,
                                 std::optional<double> visibleRows, double extraRowsHeight)
{
    // The owner hands the items again on every change of its own, hovering included; only other
    // items count as new.
    const bool sameItems = std::equal(items.begin(), items.end(), m_items.begin(), m_items.end(),
                                      [](const PopoverMenuItem& a, const PopoverMenuItem& b) { return a.title == b.title; });
    // The comparison has to be made before this point, where the old items are replaced. It looks
    // at titles, order and number, so a changed icon or detail alone does not move the list.
    m_header = std::move(header);
    m_items = std::move(items);
    m_visibleRows = visibleRows;
    m_extraRowsHeight = extraRowsHeight;
    // The layout comes first because showSelection() looks up the selected row in it.
    relayout();
    // New items under an unchanged selection (the query narrowed them) keep the selected row in
    // view, however far the wheel had taken the list.
    if (!sameItems)
        showSelection();
    updateSpinner();
}

// The scroll bar counts the margin above the content and the layout does not, so it is taken off
// before asking and added back after. At scale 1 a bar at 100 asks with 92, and an answer of 140
// sets it to 148. An answer at or above the top goes to 0 so that the margin shows too.
void PopoverMenuList::showSelection()
{
    const double margin = m_environment.scaled(8);
    const double offset = verticalScrollBar()->value() - margin;
    const double target = m_layout.scrollToShow(m_selection, offset);
    if (target != offset)
        verticalScrollBar()->setValue(target <= 0 ? 0 : int(std::lround(target + margin)));
}

void PopoverMenuList::relayout()
{
    const InterfaceMetrics m = m_environment.metrics();
    // The last argument is the size of one device pixel in points, 0.5 at a ratio of 2.
    m_layout = PopoverMenuLayout::compute(m_items, m_header.has_value(), m_visibleRows, m_extraRowsHeight, m,
                                          1.0 / std::max(1.0, devicePixelRatioF()));
    const double margin = m.scaled(8);
    const int total = int(std::ceil(m_layout.contentHeight + 2 * margin));
    const int visible = int(std::ceil(m_layout.visibleHeight + 2 * margin));
    verticalScrollBar()->setPageStep(visible);
    // Total and visible height both include the two margins. Content of 300 with 200 visible gives
    // 316 - 216 = 100 to scroll, and content that fits gives 0.
    verticalScrollBar()->setRange(0, std::max(0, total - visible));
    verticalScrollBar()->setSingleStep(int(m_layout.rowHeight / 2));
    updateGeometry();
    m_scrollbar->sync();
    viewport()->update();
}

QSize PopoverMenuList::sizeHint() const
{
    const InterfaceMetrics m = m_environment.metrics();
    // An empty list keeps the height of one row below its header, where the text for no results is
    // drawn.
    if (m_items.empty())
        return QSize(200, int(std::ceil(m_layout.headerHeight + popoverMenuRowHeight(m) + 2 * m.scaled(8))));
    return QSize(200, int(std::ceil(m_layout.visibleHeight + 2 * m.scaled(8))));
}

// Turns a height in the viewport into one in the layout by adding the scroll and taking off the
// margin and the rubber band's offset. At scale 1, with the bar at 100 and no offset, y = 20
// becomes 112.
double PopoverMenuList::contentY(double viewportY) const
{
    return viewportY + verticalScrollBar()->value() - m_environment.scaled(8) - m_band.offset();
}

void PopoverMenuList::wheelEvent(QWheelEvent* event)
{
    QScrollBar* bar = verticalScrollBar();
    // Pixel deltas are used as they come. A wheel notch is 120 units and moves three single steps,
    // each about half a row, so one notch goes about a row and a half.
    const double dy = !event->pixelDelta().isNull() ? event->pixelDelta().y()
                                                    : event->angleDelta().y() / 120.0 * 3 * bar->singleStep();
    // The list gives at its ends only when it scrolls; one that fits stays put.
    if (bounces() && m_band.wheel(dy, bar->value() <= bar->minimum(), bar->value() >= bar->maximum(), viewport()->height() / 4.0)) {
        // Once the rubber band has taken the movement, the base class must not scroll by it as
        // well.
        event->accept();
        return;
    }
    QAbstractScrollArea::wheelEvent(event);
}

void PopoverMenuList::setSelection(int index)
{
    if (index == m_selection)
        return;
    m_selection = index;
    // The pointer's mark is used up by whichever change comes next. Hovering to row 4 therefore
    // leaves the list still, and a following key press to row 5 scrolls it into view again.
    const auto pointer = std::exchange(m_pointerSelection, std::nullopt);
    // A selection moved by hovering never scrolls the list.
    if (!pointer || *pointer != index)
        showSelection();
    viewport()->update();
}

void PopoverMenuList::centreSelection()
{
    // A leftover rubber band offset would show the rows displaced from the centred position.
    m_band.reset();
    verticalScrollBar()->setValue(int(std::lround(m_layout.scrollToCentre(m_selection))));
}

void PopoverMenuList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_scrollbar->sync();
}

void PopoverMenuList::paintEvent(QPaintEvent*)
{
    const InterfaceMetrics m = m_environment.metrics();
    const qreal dpr = devicePixelRatioF();
    // The canvas is sized in device pixels and told its ratio, so the drawing below goes on in
    // points: 200 by 100 points at 2 is a canvas of 400 by 200.
    QImage canvas(viewport()->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    const double pad = m.scaled(8);
    const double width = viewport()->width();
    // The inverse of contentY(): added to a layout position it gives the viewport position. With
    // contentY(0) at 92, a row at 100 is painted at 8.
    const double shift = -contentY(0);
    const QFont headerFont = m_environment.font(DesignTokens::subheadlineMediumFont);
    const QColor secondary = m_environment.color(DesignTokens::textSecondary());
    auto drawHeaderText = [&](const QString& text, double y, double height, double hpad) {
        p.setFont(headerFont);
        p.setPen(secondary);
        const QRectF r(pad + hpad, y + shift, width - 2 * pad - 2 * hpad, height);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(headerFont).elidedText(text, Qt::ElideRight, r.width()));
    };
    if (m_header)
        drawHeaderText(*m_header, m.scaled(4), m.scaled(16), m.scaled(10));
    m_lastPainted = 0;
    if (m_items.empty()) {
        p.setFont(m_environment.font(DesignTokens::menuFont));
        p.setPen(m_environment.color(DesignTokens::textTertiary()));
        p.drawText(QRectF(pad, m_layout.headerHeight + pad, width - 2 * pad, popoverMenuRowHeight(m)), Qt::AlignCenter,
                   tr("No Results"));
    } else {
        // Only rows in this range are painted, up to but not including the last index. A row's
        // separator and section title are drawn together with it, so they too appear only when the
        // row is in the range, which reaches past both ends of the view.
        const auto [first, last] = m_layout.rowsIn(contentY(0) - m.scaled(26), contentY(viewport()->height()) + 1);
        const QColor separator = m_environment.color(DesignTokens::separator());
        for (int i = first; i < last; ++i) {
            const auto& row = m_layout.rows[std::size_t(i)];
            const PopoverMenuItem& item = m_items[std::size_t(i)];
            // A negative position means that the row has no separator; the section title below
            // follows the same rule.
            if (row.separatorY >= 0)
                p.fillRect(QRectF(2 * pad, row.separatorY + shift, width - 4 * pad, 1.0 / dpr), separator);
            if (row.sectionTitleY >= 0 && item.sectionTitle)
                drawHeaderText(*item.sectionTitle, row.sectionTitleY, m.scaled(16), 0);
            const QRectF rect(pad, row.rowY + shift, width - 2 * pad, m_layout.rowHeight);
            // An item that cannot be selected gets no highlight even if the selection index points
            // at it.
            paintPopoverMenuRow(p, rect, item, i == m_selection && item.isSelectable(), m_environment,
                                [this](const QString& path) { return fileIcon(path); }, m_thumbnails, spinnerPhase());
            ++m_lastPainted;
        }
    }
    p.end();
    QPainter out(viewport());
    out.drawImage(QPointF(0, 0), canvas);
}

std::optional<QImage> PopoverMenuList::fileIcon(const QString& path)
{
    // An entry without an image is an answer too: the load is under way or brought nothing, and is
    // not asked for again. Images found in the source's own cache are returned without being
    // entered here.
    if (const auto known = m_fileIcons.constFind(path); known != m_fileIcons.constEnd())
        return *known;
    MenuIconSource* icons = m_icons ? m_icons : menuIconSource();
    if (!icons)
        return std::nullopt;
    if (auto cached = icons->cachedFileIcon(path))
        return cached;
    // Not in the cache yet: the slot stays clear until the load ends, once per path.
    m_fileIcons.insert(path, std::nullopt);
    // The load may end after the list is gone; the guarded pointer turns null then, and the result
    // is dropped. The empty entry had to go in before this request, as it would otherwise
    // overwrite an image delivered at once.
    QPointer<PopoverMenuList> self(this);
    icons->rowImage(path, [self, path](std::optional<QImage> image) {
        if (!self)
            return;
        self->m_fileIcons.insert(path, std::move(image));
        self->viewport()->update();
    });
    return m_fileIcons.value(path); // a source may answer at once
}

void PopoverMenuList::mouseMoveEvent(QMouseEvent* event)
{
    const int index = m_layout.rowAt(contentY(event->position().y()));
    // The index is checked first because the item lookup depends on it. A move within the selected
    // row ends here too, so one signal is sent per row entered and not one per movement.
    if (index < 0 || !m_hoverArmed || !m_items[std::size_t(index)].isSelectable() || index == m_selection)
        return;
    // The mark has to be set before the signal, since the connected view calls setSelection()
    // during it and that call reads the mark.
    m_pointerSelection = index;
    Q_EMIT pointerSelected(index);
}

void PopoverMenuList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The row under the pointer at release counts, wherever the button went down; a release
    // outside the rows or on an item that cannot be selected does nothing.
    const int index = m_layout.rowAt(contentY(event->position().y()));
    if (index >= 0 && m_items[std::size_t(index)].isSelectable())
        Q_EMIT activated(index);
}

PopoverMenuView::PopoverMenuView(KitEnvironment& environment, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setAttribute(Qt::WA_TranslucentBackground);
    m_search = new QLineEdit(this);
    m_search->setFrame(false);
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_divider = new DividerLine(this);
    m_list = new PopoverMenuList(environment, scheduler, this);
    m_empty = nullptr;
    // This signal comes from the user's typing alone, so text put in by setQuery() is not reported
    // back as a new query.
    connect(m_search, &QLineEdit::textEdited, this, &PopoverMenuView::queryChanged);
    connect(m_list, &PopoverMenuList::pointerSelected, this, [this](int index) {
        // The list takes the index before it is announced, so a listener that hands the same index
        // back to the list finds nothing to change.
        m_list->setSelection(index);
        Q_EMIT selectionChanged(index);
    });
    connect(m_list, &PopoverMenuList::activated, this, &PopoverMenuView::activated);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    followEnvironment(this, environment, [this] { rebuild(); });
    // The constructor adds no widget to the layout itself; this first call does, and it needs the
    // field, the divider and the list to exist.
    rebuild();
}

void PopoverMenuView::setContent(std::optional<QString> header, std::vector<PopoverMenuItem> items)
{
    m_header = std::move(header);
    // The view keeps its own copy because later changes of row count, extra height or environment
    // hand the same items to the list again.
    m_items = std::move(items);
    m_list->setContent(m_header, m_items, m_visibleRows, m_extraRowsHeight);
    adjustSize();
}

void PopoverMenuView::setSearch(const PopoverMenuSearch& search)
{
    m_searchConfig = search;
    rebuild();
}

void PopoverMenuView::setAttachment(PopoverMenuAttachment attachment)
{
    // The attachment affects only the corner radii used in painting, so a repaint is enough.
    m_attachment = attachment;
    update();
}

void PopoverMenuView::setWidth(std::optional<double> width)
{
    m_width = width;
    rebuild();
}

void PopoverMenuView::setVisibleRows(std::optional<double> rows)
{
    m_visibleRows = rows;
    m_list->setContent(m_header, m_items, m_visibleRows, m_extraRowsHeight);
}

void PopoverMenuView::setExtraRowsHeight(double height)
{
    m_extraRowsHeight = height;
    m_list->setContent(m_header, m_items, m_visibleRows, m_extraRowsHeight);
}

void PopoverMenuView::beginPresentation(int selection)
{
    m_search->clear();
    m_list->setSelection(selection);
    // Selecting an index that is already selected returns early and scrolls nothing, so centring
    // is a separate step and also works when the menu opens on the same row again.
    m_list->centreSelection();
    m_search->setFocus(Qt::OtherFocusReason);
}

void PopoverMenuView::setQuery(const QString& query)
{
    // Setting equal text again would still move the cursor to the end and drop the selection in
    // the field.
    if (m_search->text() != query)
        m_search->setText(query);
}

QString PopoverMenuView::query() const { return m_search->text(); }

// Applies fonts, colours, heights and the order of the three widgets anew after a change of
// environment, search settings or width. The widgets remain children of the view while they are
// out of the layout, so the field keeps its text.
void PopoverMenuView::rebuild()
{
    const InterfaceMetrics m = m_environment.metrics();
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    while (layout->count())
        layout->takeAt(0);
    const QFont font = m_environment.font(DesignTokens::menuFont);
    m_search->setFont(font);
    m_search->setPlaceholderText(m_searchConfig.placeholder);
    m_search->setAccessibleName(m_searchConfig.placeholder);
    QPalette pal = m_search->palette();
    pal.setColor(QPalette::Text, m_environment.color(DesignTokens::textPrimary()));
    pal.setColor(QPalette::PlaceholderText, m_environment.color(DesignTokens::textTertiary()));
    pal.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(pal);
    const int hpad = int(m.scaled(12) + m.scaled(6));
    // At the bottom the field sits half of scaled 2 higher than its frame: a bottom margin twice
    // that moves the centred text (and the placeholder) up by it.
    const bool bottom = m_searchConfig.placement == PopoverSearchPlacement::bottom;
    m_search->setTextMargins(hpad, 0, hpad, bottom ? int(m.scaled(2)) : 0);
    m_search->setFixedHeight(int(popoverSearchFieldHeight(m) + m.scaled(2)));
    m_divider->setFixedHeight(1);
    // The divider is a plain widget pointer to the class, but the constructor always makes it a
    // DividerLine, which the cast relies on. Its colour is a bare field, so the repaint has to be
    // asked for.
    static_cast<DividerLine*>(m_divider)->colour = m_environment.color(DesignTokens::separator());
    m_divider->update();
    if (m_searchConfig.placement == PopoverSearchPlacement::top) {
        layout->addWidget(m_search);
        layout->addWidget(m_divider);
        layout->addWidget(m_list);
    } else {
        layout->addWidget(m_list);
        layout->addWidget(m_divider);
        layout->addWidget(m_search);
    }
    // The width is fixed before the size is adjusted, so the adjustment changes only the height,
    // which follows from the list's new content.
    setFixedWidth(int(m_width.value_or(popoverDefaultWidth(m))));
    m_list->setContent(m_header, m_items, m_visibleRows, m_extraRowsHeight);
    adjustSize();
}

void PopoverMenuView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The shape is worked out from the present size and attachment at each paint. The widget has a
    // translucent background, so the area outside the rounded corners stays clear.
    paintGlass(p, popoverSurfacePath(rect(), popoverSurfaceRadii(m_attachment, m_environment.metrics())), m_environment,
               DesignTokens::panelTint());
}

} // namespace kv::kit
