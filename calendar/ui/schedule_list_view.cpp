/*
 * Paints a list of meetings under day headers, with notices above them, straight into one viewport
 * instead of using a widget per row. setContent() and setEmpty() replace m_rows, and relayout()
 * then turns the row heights into positions in m_layout; painting, hit testing and the accessible
 * rows all read these two together, so a change to the rows must be followed by relayout().
 * Meetings are numbered separately from rows: hover and the click callbacks use the meeting's
 * number, while the selection is kept by event id and so survives a reload that moves it.
 */
#include "calendar/ui/schedule_list_view.h"

#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimeZone>

#include <cmath>

namespace kv {
namespace {

// This fill and the two below are built at first use and kept; env.color() turns them into an
// actual colour at each paint.
const kit::DynamicColor& selectionFill()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.09);
    return color;
}
const kit::DynamicColor& badgeFill()
{
    static const auto color = kit::dynamicOverlayColor(0.10, 0.08);
    return color;
}
const kit::DynamicColor& hoverFill()
{
    static const auto color = kit::dynamicOverlayColor(0.05, 0.045);
    return color;
}
// A fixed colour, not passed through the environment; it marks the symbol of a running meeting.
const QColor kLiveAccent = QColor::fromRgbF(0.525f, 0.231f, 1.0f);

// Rounded up so that a line is never given less than its font needs: a height of 16.2 becomes 17.
// rowHeight() and the header painting share it and so agree.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

} // namespace

ScheduleListView::ScheduleListView(kit::KitEnvironment& kit, QWidget* parent) : QAbstractScrollArea(parent), m_kit(kit)
{
    setObjectName(QStringLiteral("schedule-list"));
    kit::preparePaintedList(this, kit);
    kit::preparePaintedListAccessibility(this);
}

QString ScheduleListView::accessibleLabel(const MeetingEvent& meeting, const QDateTime& now, const QLocale& locale)
{
    // Empty parts are left out so that no stray commas are read: a meeting with no title and no
    // badge gives "10:00 – 10:30, Work".
    QStringList parts;
    if (!meeting.title.isEmpty())
        parts << meeting.title;
    parts << meetingTimeRangeText(meeting, locale);
    if (const QString status = meetingBadge(meeting, now, locale).text; !status.isEmpty())
        parts << status;
    if (!meeting.calendarName.isEmpty())
        parts << meeting.calendarName;
    return parts.join(QStringLiteral(", "));
}

kit::PaintedListRow ScheduleListView::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    // The index counts rows, not meetings, and must lie within m_rows; it is not checked here.
    const Row& row = m_rows[std::size_t(index)];
    // The rectangle is left empty if the layout has no such row. Otherwise the scroll offset turns
    // the content position into a viewport one, and rounding outwards keeps the whole row covered.
    // It spans the full width, without the side inset used in painting.
    if (std::size_t(index) < m_layout.count())
        out.rect = QRectF(0, m_layout.top(std::size_t(index)) - verticalScrollBar()->value(), viewport()->width(),
                          m_layout.height(std::size_t(index)))
                       .toAlignedRect();
    // Notices come this way too, since their text is also kept in the header field.
    if (!row.meeting) {
        out.label = row.header.value_or(QString());
        out.heading = true;
        return out;
    }
    out.label = accessibleLabel(*row.meeting, m_now, QLocale());
    out.selected = m_selectedID && *m_selectedID == row.meeting->id;
    return out;
}

double ScheduleListView::badgeWidth(const QFontMetricsF& metrics, const QString& text, const QDateTime& now, const QLocale& locale,
                                    double insets)
{
    // Measuring a countdown of one hour and tomorrow's day label beside the actual text gives the
    // usual badges a common width, so the time ranges next to them line up. With widths of 40, 52
    // and 30 and insets of 6 the result is 64; only a text wider than 52 widens its own row.
    const double widest = std::max({metrics.horizontalAdvance(meetingCountdownText(now.addSecs(3600), now, locale)),
                                    metrics.horizontalAdvance(meetingDayLabel(now.addSecs(24 * 3600), locale)),
                                    metrics.horizontalAdvance(text)});
    return widest + 2 * insets;
}

std::vector<ScheduleListView::Row> ScheduleListView::makeRows(const std::vector<MeetingEvent>& meetings, const QDateTime& now,
                                                              const QLocale& locale)
{
    std::vector<Row> rows;
    // Runs on across the days and skips headers, which carry -1. Two meetings on one day and one
    // on the next give the rows -1, 0, 1, -1, 2.
    int index = 0;
    for (const MeetingDayGroup& group : groupMeetingsByDay(meetings, now, QTimeZone::systemTimeZone())) {
        rows.push_back({meetingDayTitle(group.day, locale), std::nullopt, -1});
        for (const MeetingEvent& meeting : group.meetings)
            rows.push_back({std::nullopt, meeting, index++});
    }
    return rows;
}

void ScheduleListView::setContent(const std::vector<MeetingEvent>& meetings, std::optional<QString> selectedID, const QDateTime& now,
                                  const ScrollIntent& scroll)
{
    // Taken before anything changes, so that the notification at the end can compare the old rows
    // with the new ones.
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    m_rows = makeRows(meetings, now, QLocale());
    std::vector<Row> notices;
    for (const QString& notice : m_notices)
        notices.push_back({notice, std::nullopt, -1, true});
    // Notices are put in front after the meetings have been numbered, so they move the rows down
    // without changing any meeting's number.
    m_rows.insert(m_rows.begin(), notices.begin(), notices.end());
    m_emptyText.clear();
    m_emptyDetail.clear();
    // Has to be worked out before the two members are overwritten. A refresh with the same nonce
    // and the same selection leaves the list where the user scrolled it.
    const bool moves = m_scrollNonce != scroll.nonce || m_selectedID != selectedID;
    m_scrollNonce = scroll.nonce;
    m_selectedID = std::move(selectedID);
    m_now = now;
    // The old number may now belong to another meeting, so the highlight waits for the next mouse
    // move.
    m_hovered = -1;
    // Kept as a member because resizeEvent() calls followSelection() again later without a
    // ScrollIntent.
    m_toTop = scroll.kind == ScrollIntent::Kind::top;
    relayout();
    if (moves)
        followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

void ScheduleListView::setEmpty(const QString& text, const QString& detail)
{
    const kit::PaintedListSnapshot before = kit::paintedListSnapshot(this);
    // Having no rows is what makes paintEvent() draw the empty state. This removes the notice rows
    // as well, but leaves m_notices for the next setContent().
    m_rows.clear();
    m_hovered = -1;
    m_emptyText = text;
    m_emptyDetail = detail;
    relayout();
    viewport()->update();
    kit::notifyPaintedListChanged(this, before);
}

// A day header is the palette's section header: 4 above the first row of the list, 12 above any
// later one, and 4 below its line. A meeting row is its tallest part with 6 above and below.
double ScheduleListView::rowHeight(std::size_t index) const
{
    const Row& row = m_rows[index];
    const auto& env = m_kit;
    // Tested before the header, because a notice row has its header field set too. The height is
    // fixed, whatever the length of the text.
    if (row.notice)
        return env.scaled(40);
    // Only a header in row 0 gets the smaller space; with a notice above it, the first day takes
    // 12 like the others. paintEvent() places the text by the same numbers, so both must change
    // together.
    if (row.header)
        return (index == 0 ? env.scaled(4) : env.scaled(12)) + lineHeight(env.font(kit::DesignTokens::subheadlineMediumFont)) + env.scaled(4);
    // The badge's line plus 2 above and below. At scale 1, with a body line of 17, a callout line
    // of 15 and a badge of 19, the 26 of the icon square wins and the row is 38 high.
    const double badge = lineHeight(env.font(kit::DesignTokens::calloutMediumFont)) + 2 * env.scaled(2);
    return 2 * env.scaled(6) + std::max({env.scaled(26), lineHeight(env.font(kit::DesignTokens::bodyFont)),
                                         lineHeight(env.font(kit::DesignTokens::calloutFont)), badge});
}

void ScheduleListView::relayout()
{
    // All heights are worked out again, since they depend on the fonts, the scale and whether a
    // header is in row 0.
    std::vector<double> heights;
    heights.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        heights.push_back(rowHeight(i));
    m_layout.layout(*this, heights, m_kit.scaled(4), m_kit.scaled(8));
}

void ScheduleListView::followSelection()
{
    // Looks for the selected id among the meeting rows. If it is not there, the list keeps its
    // position unless a move to the top was asked for.
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        if (!row.meeting || !m_selectedID || row.meeting->id != *m_selectedID)
            continue;
        // The first meeting selected: rest at the very top so its day header shows.
        if (m_toTop || row.meetingIndex == 0)
            verticalScrollBar()->setValue(0);
        else
            m_layout.reveal(*this, i, i);
        return;
    }
    if (m_toTop)
        verticalScrollBar()->setValue(0);
}

void ScheduleListView::resizeEvent(QResizeEvent* event)
{
    // The rows are laid out before the selection is followed, as reveal() works from their
    // positions. Resizing therefore brings the selected meeting back into view even if the user
    // had scrolled away from it.
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    followSelection();
}

void ScheduleListView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& env = m_kit;
    const double width = viewport()->width();
    const double height = viewport()->height();
    const QLocale locale;
    const double inset = env.scaled(8);
    const double offset = verticalScrollBar()->value();
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    QFont header = env.font(kit::DesignTokens::subheadlineMediumFont);
    if (m_rows.empty()) {
        const double symbol = env.scaled(30);
        const QRectF area = viewport()->rect();
        // The symbol stands on the middle of the area with the texts beneath it. At scale 1 in a
        // height of 200 it covers 70 to 100, the text starts at 108 and the detail, which may
        // wrap, at 132.
        const double top = area.center().y() - symbol;
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), QRectF(area.center().x() - symbol / 2, top, symbol, symbol),
                        env.color(kit::DesignTokens::textTertiary()));
        painter.setFont(body);
        painter.setPen(env.color(kit::DesignTokens::textSecondary()));
        const QRectF line(area.left() + inset, top + symbol + env.scaled(8), area.width() - 2 * inset, env.scaled(22));
        painter.drawText(line, Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
        painter.setFont(callout);
        painter.setPen(env.color(kit::DesignTokens::textTertiary()));
        painter.drawText(line.translated(0, env.scaled(24)).adjusted(0, 0, 0, env.scaled(40)), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         m_emptyDetail);
        return;
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const Row& row = m_rows[i];
        // Positions in the layout count from the top of the content; a row at 300 with the list
        // scrolled by 120 is painted at 180. Rows wholly outside the viewport are skipped below.
        const QRectF rect(inset, m_layout.top(i) - offset, width - 2 * inset, m_layout.height(i));
        if (rect.bottom() < 0 || rect.top() > height)
            continue;
        // As in rowHeight(), notices have to be caught before headers.
        if (row.notice) {
            const double symbol = env.scaled(14);
            const QRectF mark(rect.left() + env.scaled(8), rect.top() + env.scaled(6), symbol, symbol);
            kit::drawSymbol(painter, QStringLiteral("exclamationmark.triangle"), mark, env.color(kit::DesignTokens::textSecondary()));
            painter.setFont(callout);
            painter.setPen(env.color(kit::DesignTokens::textSecondary()));
            painter.drawText(rect.adjusted(env.scaled(8) + symbol + env.scaled(8), env.scaled(4), 0, 0),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, *row.header);
            continue;
        }
        if (row.header) {
            painter.setFont(header);
            painter.setPen(env.color(kit::DesignTokens::textSecondary()));
            const QRectF line(rect.left() + env.scaled(8), rect.top() + (i == 0 ? env.scaled(4) : env.scaled(12)),
                              rect.width() - 2 * env.scaled(8), lineHeight(header));
            painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, QFontMetricsF(header).elidedText(*row.header, Qt::ElideRight, line.width()));
            continue;
        }
        const MeetingEvent& meeting = *row.meeting;
        // The selection takes precedence, so a selected row does not change when the pointer
        // passes over it.
        const bool selected = m_selectedID && *m_selectedID == meeting.id;
        if (selected)
            painter.fillPath(kit::roundedRectPath(rect, env.scaled(10)), env.color(selectionFill()));
        else if (row.meetingIndex == m_hovered)
            painter.fillPath(kit::roundedRectPath(rect, env.scaled(10)), env.color(hoverFill()));
        const MeetingBadge badge = meetingBadge(meeting, m_now, locale);
        double x = rect.left() + env.scaled(8);
        const double square = env.scaled(26);
        // The symbol fills 0.7 of its square, with 0.15 left on each side: 18.2 within 26.
        const QRectF iconRect(x + square * 0.15, rect.center().y() - square * 0.35, square * 0.7, square * 0.7);
        kit::drawSymbol(painter, meetingSymbolName(meeting), iconRect,
                        badge.running ? kLiveAccent : env.color(kit::DesignTokens::textSecondary()));
        x += square + env.scaled(10);
        if (meeting.calendarColor) {
            QPainterPath bar;
            // A capsule at every interface size: its ends are half its width.
            bar.addRoundedRect(QRectF(x, rect.center().y() - env.scaled(9), env.scaled(3), env.scaled(18)), env.scaled(3) / 2,
                               env.scaled(3) / 2);
            painter.fillPath(bar, QColor::fromRgbF(float(meeting.calendarColor->red), float(meeting.calendarColor->green),
                                                   float(meeting.calendarColor->blue)));
        }
        // Added whether or not the bar was drawn, so titles start at the same place with and
        // without a calendar colour: 57 from the row's left edge at scale 1.
        x += env.scaled(3) + env.scaled(10);

        // Trailing: the time range and the badge.
        double right = rect.right() - env.scaled(8);
        {
            // The right side is laid out from the edge inwards, with right marking what is still
            // free. The badge's width is taken off even when its text is empty, which keeps the
            // time ranges in one column.
            const QFont badgeFont = env.font(kit::DesignTokens::calloutMediumFont);
            painter.setFont(badgeFont);
            const QFontMetricsF badgeMetrics(badgeFont);
            const double w = badgeWidth(badgeMetrics, badge.text, m_now, locale, env.scaled(6));
            const double badgeHeight = badgeMetrics.height() + 2 * env.scaled(2);
            const QRectF pill(right - w, rect.center().y() - badgeHeight / 2, w, badgeHeight);
            if (!badge.text.isEmpty()) {
                painter.fillPath(kit::roundedRectPath(pill, env.scaled(6)), env.color(badgeFill()));
                painter.setPen(env.color(badge.emphasised ? kit::DesignTokens::textPrimary() : kit::DesignTokens::textSecondary()));
                painter.drawText(pill, Qt::AlignCenter, badge.text);
            }
            right = pill.left() - env.scaled(8);
        }
        painter.setFont(callout);
        const QFontMetricsF metrics(callout);
        const QString range = meetingTimeRangeText(meeting, locale);
        const double rangeWidth = metrics.horizontalAdvance(range);
        painter.setPen(env.color(badge.running ? kit::DesignTokens::textPrimary() : kit::DesignTokens::textSecondary()));
        // The range is drawn at its full width; only the title gives way when space is short.
        painter.drawText(QRectF(right - rangeWidth, rect.top(), rangeWidth, rect.height()), Qt::AlignVCenter | Qt::AlignRight, range);
        right -= rangeWidth + env.scaled(8);

        painter.setFont(body);
        painter.setPen(env.color(kit::DesignTokens::textPrimary()));
        // In a very narrow list the free width can turn negative, hence the limit at 0 here and in
        // the rectangle below.
        const QString title = QFontMetricsF(body).elidedText(meeting.title, Qt::ElideRight, std::max(0.0, right - x));
        painter.drawText(QRectF(x, rect.top(), std::max(0.0, right - x), rect.height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    }
}

int ScheduleListView::rowAt(double position) const
{
    // Takes a position in the viewport and adds the scroll offset, since the layout knows content
    // positions only.
    return m_layout.rowAt(position + verticalScrollBar()->value());
}

int ScheduleListView::meetingAt(double position) const
{
    const int row = rowAt(position);
    // Gives the meeting's number, or -1 for a header, a notice or a place where there is no row.
    return row >= 0 && std::size_t(row) < m_rows.size() && m_rows[std::size_t(row)].meeting ? m_rows[std::size_t(row)].meetingIndex : -1;
}

void ScheduleListView::mouseMoveEvent(QMouseEvent* event)
{
    // Without a hoverArmed callback hovering always works; while the callback answers false,
    // moving the mouse clears the highlight. A repaint is asked for only when the meeting under
    // the pointer changes.
    const int under = !hoverArmed || hoverArmed() ? meetingAt(event->position().y()) : -1;
    if (under != m_hovered) {
        m_hovered = under;
        viewport()->update();
    }
}

void ScheduleListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hovered >= 0) {
        m_hovered = -1;
        viewport()->update();
    }
}

void ScheduleListView::mousePressEvent(QMouseEvent* event)
{
    // Only the height of the press counts, so the side insets belong to the row too. The callbacks
    // get the meeting's number, not the row's, and run on the press, not the release; a button
    // whose callback is unset does nothing.
    const int meeting = meetingAt(event->position().y());
    if (meeting < 0)
        return;
    if (event->button() == Qt::RightButton && onActions)
        onActions(meeting);
    else if (event->button() == Qt::LeftButton && onActivate)
        onActivate(meeting);
}

} // namespace kv
