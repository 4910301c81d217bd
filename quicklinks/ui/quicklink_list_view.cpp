/*
 * Paints the quicklinks column, the preview pane, the separator line and the empty state with
 * QPainter rather than child widgets. The list's show() takes items, selection, scroll request and
 * callbacks, derives its rows from the items, lays them out and then scrolls, in that order,
 * because scrolling reads the new row positions. Painting, hit testing and the accessible rows all
 * work from those rows and positions, so a change to a height or gap has to be made in the
 * measuring code and the drawing code alike. Clicks leave through the callbacks, and a new
 * selection comes back through show(). The preview computes its layout afresh whenever it is
 * painted or read.
 */
#include "quicklinks/ui/quicklink_list_view.h"

#include "launcher/ui/lead_card.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/stacked_rows.h"
#include "palette/kit/ui/tooltip_bubble.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <cmath>
#include <memory>

#include <unicode/datefmt.h>
#include <unicode/timezone.h>
#include <QTimeZone>

namespace kv {

namespace {

// The English text is the lookup key within the "QuicklinkList" context, so rewording a literal
// here also detaches its translations.
QString quicklinkViewText(const char* english) { return QCoreApplication::translate("QuicklinkList", english); }

// The locale's medium date ("Jan 2, 2027" in American English, "2 janv. 2027" in French): Qt has
// only the short and long forms. Made again when the locale changes.
QString mediumDate(const QDate& day, const QLocale& locale)
{
    // The two statics change together: madeFor names the locale that format was built for. If ICU
    // returns no formatter, format stays null and the next call tries again.
    static QString madeFor;
    static std::unique_ptr<icu::DateFormat> format;
    if (!format || madeFor != locale.name()) {
        madeFor = locale.name();
        format.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale(madeFor.toLatin1().constData())));
        // The calendar day only, at noon in UTC, so the system's time-zone rules pick the day.
        if (format)
            format->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    }
    // Without a formatter the date still appears, in Qt's short form. An invalid day also leaves
    // here, before it could be turned into a timestamp.
    if (!format || !day.isValid())
        return locale.toString(day, QLocale::ShortFormat);
    icu::UnicodeString out;
    // UDate counts milliseconds since the epoch, as Qt does. Formatter and timestamp must both be
    // in UTC: noon on 2 January read in a zone 13 hours ahead would be 01:00 on 3 January and
    // print the wrong day.
    format->format(static_cast<UDate>(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch()), out);
    // ICU text is UTF-16, the same unit as QChar, but its buffer need not end in a zero, so the
    // length is passed. QString copies the characters before out is destroyed.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// Rounded up to a whole number so that stacked lines never get less than the font's height.
// Measuring and painting both call this, which keeps them in step.
double quicklinkLineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

kit::DynamicColor quicklinkOverlay(double darkAlpha, double lightAlpha)
{
    return kit::dynamicOverlayColor(darkAlpha, lightAlpha);
}

void paintQuicklinkTile(QPainter& painter, const QRectF& square, const QString& symbol, bool dark)
{
    // The tile is smaller than the square it is centred in: a square of 26 gives a tile of about
    // 20.9 and a glyph of about 13.
    const double side = square.width() * 0.8046875;
    const QRectF tile(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    QPainterPath path;
    path.addPath(kit::roundedRectPath(tile, side * 0.26)); // continuous corners, as the launcher's tiles
    painter.fillPath(path, kit::DesignTokens::iconTileTinted(kit::IconTint::blue, dark).fill.in(tile));
    const double glyph = side * 0.62;
    kit::drawSymbol(painter, symbol, QRectF(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph),
                    QColor(255, 255, 255));
}

} // namespace

// MARK: list

QuicklinkListView::QuicklinkListView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("quicklinkList"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
    // Another interface size or appearance while the list shows: rows laid out and drawn anew.
    kit::followEnvironment(this, environment, [this] {
        // Row heights depend on the scaled fonts, so they are measured before the scroll position
        // is worked out from them. This scrolls back to the selection even though no new scroll
        // request has come.
        relayout();
        followSelection();
        viewport()->update();
    });
}

kit::PaintedListRow QuicklinkListView::accessibleRow(int index) const
{
    // An index outside the rows yields this default row, so a reader holding an old index gets an
    // empty answer instead of an invalid access.
    kit::PaintedListRow out;
    if (index < 0 || index >= int(m_rows.size()))
        return out;
    // The rectangle is in viewport coordinates and moves with scrolling. It is widened to whole
    // pixels, so it covers the painted row completely.
    out.rect = rowRect(index).toAlignedRect();
    const Row& row = m_rows[std::size_t(index)];
    if (row.kind == Row::Kind::header) {
        out.label = row.title;
        out.heading = true;
        return out;
    }
    // Item rows carry a valid index because show() rebuilds m_rows from m_items whenever the items
    // change. Headers hold -1 and have returned above.
    const QuicklinkListItem& item = m_items[std::size_t(row.item)];
    out.label = item.name;
    QStringList parts{item.link};
    if (!item.keyCaps.isEmpty())
        parts << item.keyCaps.join(u' ');
    out.value = parts.join(QStringLiteral(", "));
    out.selected = m_selectedID && *m_selectedID == item.id;
    return out;
}

int QuicklinkListView::columnWidth(double scale)
{
    // Rounded before the conversion to int, which would otherwise drop a whole point when the
    // floating-point product lands just below it.
    return int(std::round(290 * scale));
}

std::vector<QuicklinkListView::Row> QuicklinkListView::rowsFor(const std::vector<QuicklinkListItem>& items)
{
    // One pass that compares neighbours and does not sort, so the caller must pass pinned items
    // together. Two pinned items and one other give five rows: header, item 0, item 1, header,
    // item 2. An unsorted list would repeat its headers and their identities.
    std::vector<Row> rows;
    std::optional<QString> last;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString title = items[i].pinned ? quicklinkViewText("Pinned") : quicklinkViewText("Quicklinks");
        if (!last || *last != title) {
            // rows.empty() is read before the push, so isFirst is true just for the header at row
            // 0. rowHeight() and paintEvent() give that one the smaller gap above.
            rows.push_back({Row::Kind::header, title, -1, rows.empty(), QStringLiteral("header-") + title});
            last = title;
        }
        rows.push_back({Row::Kind::item, {}, int(i), false, items[i].id.toString(QUuid::WithoutBraces).toUpper()});
    }
    return rows;
}

bool QuicklinkListView::selectionAtOrigin(const std::vector<QuicklinkListItem>& items, const std::optional<QUuid>& selectedID)
{
    // An empty list or a missing selection gives false. followSelection() still goes to the top
    // then, because it finds no selected row.
    return selectedID && !items.empty() && items.front().id == *selectedID;
}

void QuicklinkListView::show(std::vector<QuicklinkListItem> items, std::optional<QUuid> selectedID, const ScrollIntent& scroll,
                             Callbacks callbacks)
{
    // The snapshot has to be taken before any member changes, since it is handed to
    // notifyPaintedListChanged() at the end as the earlier state.
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
    m_items = std::move(items);
    m_selectedID = selectedID;
    m_callbacks = std::move(callbacks);
    m_rows = rowsFor(m_items);
    m_hover.clear(); // the rows may have moved under the pointer
    // An empty m_requestNonce differs from any id, so the first id to arrive counts as a request.
    // Later calls with the same id refresh the rows without moving the scroll position.
    const bool request = m_requestNonce != scroll.nonce;
    m_requestNonce = scroll.nonce;
    if (request) {
        // Both flags outlive this call, because followSelection() uses them again after a resize
        // or an environment change. The origin flag wins there: a request to centre the first
        // quicklink rests at the top.
        m_atOrigin = scroll.kind == ScrollIntent::Kind::top || selectionAtOrigin(m_items, m_selectedID);
        m_centres = scroll.kind == ScrollIntent::Kind::center;
    }
    // Needed without a scroll request too, since the items may have changed in number, and
    // painting looks up a position for each of the new rows.
    relayout();
    if (request)
        followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, told);
}

double QuicklinkListView::rowHeight(const Row& row) const
{
    // These sums must match what paintEvent() and paintItem() draw. A header is its gap above, one
    // text line and 4 below.
    const auto& env = m_environment;
    if (row.kind == Row::Kind::header)
        return (row.isFirst ? env.scaled(4) : env.scaled(12)) + quicklinkLineHeight(env.font(kit::DesignTokens::subheadlineMediumFont))
               + env.scaled(4);
    // The name line, a gap of 2 and the link line. At scale 1, lines of 16 and 15 make 33, which
    // exceeds the icon's 26, so the row is 12 + 33 = 45 high. With lines of 10 and 10 the icon
    // decides and the row is 38.
    const double text = quicklinkLineHeight(env.font(kit::DesignTokens::bodyFont)) + env.scaled(2)
                        + quicklinkLineHeight(env.font(kit::DesignTokens::calloutFont));
    return 2 * env.scaled(6) + std::max(env.scaled(26), text);
}

void QuicklinkListView::relayout()
{
    std::vector<double> heights;
    for (const Row& row : m_rows)
        heights.push_back(rowHeight(row));
    // Heights go in by row, headers included, so an index into m_layout is also an index into
    // m_rows.
    m_layout.layout(*this, heights, m_environment.scaled(4), m_environment.scaled(8));
}

void QuicklinkListView::followSelection()
{
    QScrollBar* bar = verticalScrollBar();
    // Stays -1 when nothing is selected or the selected id is no longer in the list, and the list
    // then goes to its top.
    int selected = -1;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].kind == Row::Kind::item && m_selectedID && m_items[std::size_t(m_rows[i].item)].id == *m_selectedID)
            selected = int(i);
    if (m_atOrigin || selected < 0) {
        bar->setValue(0);
        return;
    }
    const auto index = std::size_t(selected);
    if (m_centres) {
        const double middle = m_layout.top(index) + m_layout.height(index) / 2;
        // Puts the row's middle at the viewport's middle: a row at 500 with height 45 in a
        // viewport 300 high gives 522.5 - 150 = 372.5, rounded to 373. The scroll bar clamps the
        // value to its range, so rows near either end stop short of the centre.
        bar->setValue(int(std::lround(middle - viewport()->height() / 2.0)));
        return;
    }
    // A section's first row brings its header into view with it.
    m_layout.reveal(*this, index > 0 && m_rows[index - 1].kind == Row::Kind::header ? index - 1 : index, index);
}

void QuicklinkListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Positions are recomputed first, then the last scroll request is applied again. A resize
    // therefore returns to the selection even if the user had scrolled away from it.
    relayout();
    followSelection();
}

QRectF QuicklinkListView::rowRect(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return {};
    const double side = m_environment.scaled(8);
    const auto i = std::size_t(row);
    // Layout positions count from the top of the content, so the scroll offset is subtracted: a
    // row at 200 with the bar at 150 is painted at 50.
    return QRectF(side, m_layout.top(i) - verticalScrollBar()->value(), viewport()->width() - 2 * side, m_layout.height(i));
}

int QuicklinkListView::rowAt(double y) const
{
    // Takes a content position, which is why the mouse handlers add the scroll offset before
    // calling. They treat a negative result as no row.
    return m_layout.rowAt(y);
}

void QuicklinkListView::mousePressEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position().y() + verticalScrollBar()->value());
    if (index < 0 || m_rows[std::size_t(index)].kind != Row::Kind::item)
        return;
    // Callbacks receive the index of the quicklink, not of the row. With one header above, row 1
    // is item 0.
    const int item = m_rows[std::size_t(index)].item;
    // A right click reports the item to the actions callback without calling select first.
    if (event->button() == Qt::RightButton) {
        if (m_callbacks.actions)
            m_callbacks.actions(item);
    } else if (event->button() == Qt::LeftButton && m_callbacks.select) {
        m_callbacks.select(item);
    }
}

void QuicklinkListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position().y() + verticalScrollBar()->value());
    if (index < 0 || m_rows[std::size_t(index)].kind != Row::Kind::item || event->button() != Qt::LeftButton)
        return;
    // Qt delivers the second press of a double click here instead of to mousePressEvent(). The row
    // is selected again before activate runs, because activate carries no index and the two clicks
    // may have hit different rows.
    if (m_callbacks.select)
        m_callbacks.select(m_rows[std::size_t(index)].item);
    if (m_callbacks.activate)
        m_callbacks.activate();
}

void QuicklinkListView::mouseMoveEvent(QMouseEvent* event)
{
    const int index = rowAt(event->position().y() + verticalScrollBar()->value());
    // Headers are passed as rows that cannot light up. The viewport is repainted when track()
    // returns true, which spares a repaint for other pointer moves.
    if (m_hover.track(index, index >= 0 && m_rows[std::size_t(index)].kind == Row::Kind::item, m_callbacks.hoverArmed))
        viewport()->update();
}

void QuicklinkListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

void QuicklinkListView::paintEvent(QPaintEvent*)
{
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const QRectF rect = rowRect(int(i));
        // Rows wholly above or below the viewport are skipped, so a long list costs little to
        // paint.
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        const Row& row = m_rows[i];
        if (row.kind == Row::Kind::header) {
            const QFont font = env.font(kit::DesignTokens::subheadlineMediumFont);
            painter.setFont(font);
            painter.setPen(secondary);
            const double side = env.scaled(8);
            // The gap above the title repeats the one in rowHeight(). If the two differed, the
            // title would drift out of its row.
            painter.drawText(QRectF(rect.left() + side, rect.top() + (row.isFirst ? env.scaled(4) : env.scaled(12)),
                                    rect.width() - 2 * side, quicklinkLineHeight(font)),
                             Qt::AlignLeft | Qt::AlignVCenter, row.title);
            continue;
        }
        const QuicklinkListItem& item = m_items[std::size_t(row.item)];
        // Selection is matched by id and hover by row index. The selection so follows its
        // quicklink when the order changes, while show() has to clear the hover.
        paintItem(painter, item, rect, m_selectedID && *m_selectedID == item.id, int(i) == m_hover.row());
    }
}

void QuicklinkListView::paintItem(QPainter& painter, const QuicklinkListItem& item, const QRectF& rect, bool selected,
                                  bool hovered)
{
    const auto& env = m_environment;
    const bool dark = env.isDark();
    // One fill serves both states, and selection wins, so pointing at the selected row does not
    // change its shade.
    if (selected || hovered)
        launcher_ui::fillRounded(painter, rect, env.scaled(10),
                                 env.color(selected ? quicklinkOverlay(0.10, 0.09) : quicklinkOverlay(0.05, 0.045)));
    // The vertical inset of 6 is the padding that rowHeight() counts twice.
    const QRectF inner = rect.adjusted(env.scaled(8), env.scaled(6), -env.scaled(8), -env.scaled(6));
    const double icon = env.scaled(26);
    paintQuicklinkTile(painter, QRectF(inner.left(), inner.center().y() - icon / 2, icon, icon), item.symbol, dark);

    // Trailing marks first: the hidden-from-root eye and the shortcut's key caps.
    const QColor faint = env.color(quicklinkOverlay(0.40, 0.42));
    // The right edge still free for content. Caps and eye each move it left, and what remains
    // bounds the text.
    double right = inner.right();
    if (!item.keyCaps.isEmpty()) {
        const double capSpacing = env.scaled(2);
        double width = 0;
        // The first pass adds up the cap widths so that the second can start far enough left and
        // end at the right edge. With the edge at 274 and caps of 20 and 18, the total is 40 with
        // the gap: the caps start at 234 and 256.
        for (const QString& cap : item.keyCaps)
            width += kit::paintKeyCap(painter, {}, cap, env, true);
        width += capSpacing * double(item.keyCaps.size() - 1);
        double x = right - width;
        const double capTop = inner.center().y() - kit::keyCapHeight(env) / 2;
        for (const QString& cap : item.keyCaps)
            x += kit::paintKeyCap(painter, QPointF(x, capTop), cap, env) + capSpacing;
        right -= width;
    }
    if (!item.showsInRootSearch) {
        // The gap parts the eye from the caps and is skipped when the eye stands alone. After caps
        // starting at 234, the eye spans 212 to 224.
        if (!item.keyCaps.isEmpty())
            right -= env.scaled(10);
        const double eye = 12; // the size-10 system glyph's box, fixed at every scale
        kit::drawSymbol(painter, QStringLiteral("eye.slash"), QRectF(right - eye, inner.center().y() - eye / 2, eye, eye), faint);
        right -= eye;
    }
    const double left = inner.left() + icon + env.scaled(10);
    // The words, 10, a flexible space of at least 10, and 10 more before a mark or key cap.
    const bool trailing = !item.keyCaps.isEmpty() || !item.showsInRootSearch;
    // At scale 1 in a viewport 290 wide, text starts at 52. Without marks it gets 274 - 20 - 52 =
    // 202; with the caps and eye above, 212 - 10 - 20 - 52 = 130. The lower bound of 0 keeps a
    // very narrow list from passing a negative width.
    const double textWidth = std::max(0.0, right - (trailing ? env.scaled(10) : 0.0) - 2 * env.scaled(10) - left);
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    const double nameHeight = quicklinkLineHeight(body);
    const double linkHeight = quicklinkLineHeight(callout);
    // Name and link are centred as one block, so they line up with the icon even where the icon
    // sets the row height.
    const double top = inner.center().y() - (nameHeight + env.scaled(2) + linkHeight) / 2;
    painter.setFont(body);
    painter.setPen(env.color(kit::DesignTokens::textPrimary()));
    painter.drawText(QRectF(left, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(body).elidedText(item.name, Qt::ElideRight, textWidth));
    painter.setFont(callout);
    painter.setPen(faint);
    // The link is shortened in the middle, which keeps both its start and its end readable, while
    // the name loses its end.
    painter.drawText(QRectF(left, top + nameHeight + env.scaled(2), textWidth, linkHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(callout).elidedText(item.link, Qt::ElideMiddle, textWidth));
}

// MARK: preview

QuicklinkPreviewView::QuicklinkPreviewView(kit::KitEnvironment& environment, std::optional<QuicklinkListItem> item,
                                           QWidget* parent)
    : QWidget(parent), m_environment(environment), m_item(std::move(item))
{
    setObjectName(QStringLiteral("quicklinkPreview"));
    setAttribute(Qt::WA_TranslucentBackground);
    kit::preparePaintedListAccessibility(this);
    kit::followEnvironment(this, environment);
}

QString QuicklinkPreviewView::createdText(const QDateTime& created, const QDateTime& now)
{
    const QLocale locale;
    const QDateTime local = created.toLocalTime();
    // Counts calendar days in local time, not spans of 24 hours: something created at 23:50 and
    // viewed at 00:10 reads "Yesterday" after 20 minutes. The count is negative when the creation
    // time lies ahead of now.
    const qint64 days = local.date().daysTo(now.toLocalTime().date());
    QString day;
    if (days == 0)
        day = quicklinkViewText("Today");
    else if (days == 1)
        day = quicklinkViewText("Yesterday");
    else if (days == -1)
        day = quicklinkViewText("Tomorrow");
    else
        day = mediumDate(local.date(), locale);
    // One sentence of the catalogue, so a language can order the day and the time its own way.
    return quicklinkViewText("%1 at %2").arg(day, locale.toString(local.time(), QLocale::ShortFormat));
}

std::vector<QuicklinkPreviewView::InfoRow> QuicklinkPreviewView::infoRows(const QuicklinkListItem& item, const QDateTime& now)
{
    // Name, Link and Created are present for any item, and the two optional rows go between them,
    // so there are three to five. The count also sets the height of the information block in
    // layoutNow().
    std::vector<InfoRow> rows{{quicklinkViewText("Name"), item.name}, {quicklinkViewText("Link"), item.link}};
    if (item.openWith)
        rows.push_back({quicklinkViewText("Open With"), *item.openWith});
    if (!item.keyCaps.isEmpty())
        rows.push_back({quicklinkViewText("Shortcut"), item.keyCaps.join(QString())});
    rows.push_back({quicklinkViewText("Created"), createdText(item.createdAt, now)});
    return rows;
}

void QuicklinkPreviewView::setItem(std::optional<QuicklinkListItem> item)
{
    // As in the list, the former state must be captured before m_item is replaced.
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
    m_item = std::move(item);
    update();
    kit::notifyPaintedListChanged(this, told);
}

QuicklinkPreviewView::Layout QuicklinkPreviewView::layoutNow() const
{
    // Without an item the layout keeps its zeros and an empty row list.
    Layout out;
    if (!m_item)
        return out;
    const auto& env = m_environment;
    const QFont heading = env.font(kit::DesignTokens::subheadlineMediumFont);
    const QFont caption = env.font(kit::DesignTokens::captionFont);
    // The clock is read for each layout, so "Today" turns into "Yesterday" at the first repaint
    // after midnight.
    out.rows = infoRows(*m_item, QDateTime::currentDateTime());
    out.rowHeight = env.scaled(4) + quicklinkLineHeight(caption) + env.scaled(4);
    out.headingHeight = quicklinkLineHeight(heading);
    const double infoHeight = env.scaled(8) + out.headingHeight + env.scaled(6) + out.rowHeight * double(out.rows.size())
                              + env.scaled(8);
    // The block is anchored to the bottom edge. At scale 1 with a heading of 14, a caption of 13
    // and three rows, it is 8 + 14 + 6 + 3 × 21 + 8 = 99 high, so a pane of 400 starts it at 301.
    out.infoTop = height() - infoHeight;
    return out;
}

int QuicklinkPreviewView::accessibleRowCount() const
{
    // One more than the information rows, for the heading that accessibleRow() reports at index 0.
    return m_item ? int(infoRows(*m_item, QDateTime::currentDateTime()).size()) + 1 : 0;
}

kit::PaintedListRow QuicklinkPreviewView::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    const Layout layout = layoutNow();
    // The heading shifts the rows by one, so an index equal to the row count is still valid: with
    // three rows, index 3 is the last.
    if (index < 0 || index > int(layout.rows.size()))
        return out;
    const auto& env = m_environment;
    // The side margin of 12 is not scaled, and matches the area that paintEvent() draws in.
    const double left = 12;
    const double width = std::max(0.0, double(this->width()) - 24);
    const double headingTop = layout.infoTop + env.scaled(8);
    if (index == 0) {
        out.label = quicklinkViewText("Information");
        out.heading = true;
        out.rect = QRectF(left, headingTop, width, layout.headingHeight).toAlignedRect();
        return out;
    }
    const InfoRow& row = layout.rows[std::size_t(index - 1)];
    out.label = row.label;
    out.value = row.value;
    // Repeats the vertical steps of paintEvent(), so the reported rectangle lies over the painted
    // row. Change the two together.
    out.rect = QRectF(left, headingTop + layout.headingHeight + env.scaled(6) + layout.rowHeight * double(index - 1), width,
                      layout.rowHeight)
                   .toAlignedRect();
    return out;
}

void QuicklinkPreviewView::paintEvent(QPaintEvent*)
{
    if (!m_item)
        return;
    const auto& env = m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    const QFont heading = env.font(kit::DesignTokens::subheadlineMediumFont);
    const QFont caption = env.font(kit::DesignTokens::captionFont);
    // Taken once per paint, so the rows drawn and the height reserved for them come from the same
    // reading of the clock.
    const Layout layout = layoutNow();
    const auto& rows = layout.rows;
    const double rowHeight = layout.rowHeight;
    const QRectF area = QRectF(rect()).adjusted(12, 0, -12, 0);
    const double infoTop = layout.infoTop;

    // The symbol sits centred in the room above the information.
    const double symbol = 64;
    // Half of infoTop centres the symbol, but never nearer than 12 to the top edge. With infoTop
    // at 301 the centre is 150.5; at 81 the half would be 40.5, so the minimum of 44 applies at
    // scale 1.
    const double symbolCentre = std::max(env.scaled(12) + symbol / 2, infoTop / 2);
    kit::drawSymbol(painter, m_item->symbol, QRectF(area.center().x() - symbol / 2, symbolCentre - symbol / 2, symbol, symbol),
                    env.color(kit::DesignTokens::textPrimary()));

    double y = infoTop + env.scaled(8);
    painter.setFont(heading);
    painter.setPen(secondary);
    painter.drawText(QRectF(area.left(), y, area.width(), quicklinkLineHeight(heading)), Qt::AlignLeft | Qt::AlignVCenter,
                     quicklinkViewText("Information"));
    y += quicklinkLineHeight(heading) + env.scaled(6);
    painter.setFont(caption);
    const QFontMetricsF metrics(caption);
    const QColor divider = env.color(quicklinkOverlay(0.12, 0.10));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Lines go between rows, so the first has none above it. The half-pixel offset centres the
        // 1-wide line on a pixel row, where antialiasing would otherwise smear it over two.
        if (i > 0) {
            painter.setPen(QPen(divider, 1));
            painter.drawLine(QPointF(area.left(), y + 0.5), QPointF(area.right(), y + 0.5));
        }
        const QRectF line(area.left(), y + env.scaled(4), area.width(), quicklinkLineHeight(caption));
        painter.setPen(secondary);
        // Label and value share one rectangle, aligned to opposite sides. The label's width is
        // measured so the value can be cut before it reaches the label: at scale 1, a line of 300
        // with a label of 40 leaves 300 - 40 - 22 = 238.
        const double labelWidth = metrics.horizontalAdvance(rows[i].label);
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, rows[i].label);
        // The label, a gap of 6, a space of at least 10 and another gap of 6 before the value.
        const double valueWidth = std::max(0.0, line.width() - labelWidth - env.scaled(6) - env.scaled(10) - env.scaled(6));
        painter.setPen(env.color(kit::DesignTokens::textPrimary()));
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter, metrics.elidedText(rows[i].value, Qt::ElideMiddle, valueWidth));
        y += rowHeight;
    }
}

// MARK: separator

QuicklinkSeparator::QuicklinkSeparator(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("quicklinksSeparator"));
    // Stays 1 wide at every interface size.
    setFixedWidth(1);
    kit::followEnvironment(this, environment);
}

void QuicklinkSeparator::paintEvent(QPaintEvent*)
{
    // The colour is looked up at paint time, so a repaint is enough to pick up a new appearance.
    // The temporary painter ends with the statement.
    QPainter(this).fillRect(rect(), m_environment.color(kit::dynamicOverlayColor(0.10, 0.12)));
}

// MARK: empty state

QuicklinkEmptyView::QuicklinkEmptyView(kit::KitEnvironment& environment, QString text, QWidget* parent)
    : QWidget(parent), m_environment(environment), m_text(std::move(text))
{
    setObjectName(QStringLiteral("quicklinkEmpty"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The sentence is drawn rather than held in a label, so assistive technology gets it through
    // the accessible name.
    setAccessibleName(m_text);
    kit::followEnvironment(this, environment);
}

void QuicklinkEmptyView::paintEvent(QPaintEvent*)
{
    const auto& env = m_environment;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const double symbol = 30;
    // Centres symbol, gap and text as one block: with a text line of 16 the block is 54 high and
    // starts 27 above the middle.
    const double top = rect().center().y() - (symbol + 8 + quicklinkLineHeight(body)) / 2;
    kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(rect().center().x() - symbol / 2, top, symbol, symbol),
                    env.color(kit::DesignTokens::textTertiary()));
    painter.setFont(body);
    painter.setPen(env.color(kit::DesignTokens::textSecondary()));
    painter.drawText(QRectF(0, top + symbol + 8, width(), quicklinkLineHeight(body)), Qt::AlignCenter, m_text);
}

} // namespace kv
