/*
 * Lays out, paints and handles input for a scrolling list in which row 0 of the layout is the
 * summary and candidate i sits at layout row i + 1. show() stores a new input, lays it out and
 * scrolls if needed; painting, hit testing and the accessibility rows then read that same input
 * and layout, subtracting the scroll value to reach viewport coordinates. Mouse events change
 * neither selection nor ticks themselves: they report a path through the callbacks, and the change
 * is seen once show() is called again. Icons are requested while painting and trigger a repaint on
 * arrival.
 */
#include "uninstall/ui/uninstall_list_view.h"

#include "launcher/apps/icon_cache.h"
#include "launcher/ui/lead_card.h"
#include "palette/core/palette_screen.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/text_line.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QIcon>
#include <QMimeDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

#include <cmath>

namespace kv::uninstall {

namespace {

// Rounded up to whole units. relayout() and summaryRect() both take the header's text height from
// here, so the space reserved and the space drawn in agree.
double lineHeight(const QFont& font) { return std::ceil(QFontMetricsF(font).height()); }

// The icon of a file's type from the icon theme, chosen by its name alone (nothing is read).
QIcon fileTypeIcon(const UninstallCandidate& candidate)
{
    // Tested before the name, since a folder with a dot in its name could otherwise match a file
    // type by its extension.
    if (candidate.isDirectory)
        return QIcon::fromTheme(QStringLiteral("folder"));
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(candidate.path, QMimeDatabase::MatchExtension);
    // Falls back from the exact type's icon to its generic one. If the theme has neither, the
    // result is a null icon and paintEvent() draws the plain placeholder.
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

} // namespace

UninstallListView::UninstallListView(kit::KitEnvironment& environment, QWidget* parent)
    : QAbstractScrollArea(parent), m_environment(environment)
{
    setObjectName(QStringLiteral("UninstallList"));
    kit::preparePaintedList(this, environment);
    kit::preparePaintedListAccessibility(this);
}

kit::PaintedListRow UninstallListView::accessibleRow(int index) const
{
    kit::PaintedListRow out;
    // This bound also protects the rows access below: the count is at most rows.size() + 1, so
    // with 3 candidates the valid indexes are 0 to 3 and index - 1 stays within 0 to 2. Outside it
    // a default row is returned.
    if (index < 0 || index >= accessibleRowCount())
        return out;
    out.rect = QRectF(0, m_layout.top(std::size_t(index)) - verticalScrollBar()->value(), viewport()->width(),
                      m_layout.height(std::size_t(index)))
                   .toAlignedRect();
    // The header has no candidate, so it must return before index - 1 is used.
    if (index == 0) {
        out.label = m_input.summary;
        out.heading = true;
        return out;
    }
    const UninstallCandidate& c = m_input.rows[std::size_t(index - 1)];
    out.label = c.name;
    out.selected = m_input.selectedPath && *m_input.selectedPath == c.path;
    QStringList parts{c.locationLabel};
    if (const auto evidence = evidenceLabel(c.evidence))
        parts << *evidence;
    if (c.size)
        parts << formatMeasuredSize(*c.size);
    // A file with a reason is told by that reason in place of its tick state, so the value ends in
    // one or the other.
    if (const auto reason = c.reason())
        parts << *reason;
    else
        parts << (m_input.checked.contains(c.path) ? QCoreApplication::translate("Uninstall", "Ticked")
                                                   : QCoreApplication::translate("Uninstall", "Not ticked"));
    out.value = parts.join(QStringLiteral(", "));
    return out;
}

// The order matters: the comparisons and the accessibility snapshot need the old input, so they
// come before the move, while scrolling and the change notice need the new layout, so they come
// after relayout().
void UninstallListView::show(Input input, const ScrollIntent& scroll, Callbacks callbacks)
{
    // Compares paths in order, so the same files in another order count as other rows.
    auto paths = [](const Input& shown) {
        std::vector<QString> list;
        for (const UninstallCandidate& c : shown.rows)
            list.push_back(c.path);
        return list;
    };
    // Only other rows, another selection or a new scroll request move the list; a size that
    // arrives or a tick leaves it where the user scrolled it.
    const bool sameRows = m_shown && m_input.emptyText == input.emptyText && paths(m_input) == paths(input);
    const bool follow = !sameRows || m_input.selectedPath != input.selectedPath || m_scrollRequest != scroll.nonce;
    const kit::PaintedListSnapshot told = kit::paintedListSnapshot(this);
    m_input = std::move(input);
    m_callbacks = std::move(callbacks);
    // The hover is kept as a row number, which would point at a different file once the rows
    // change.
    if (!sameRows)
        m_hover.clear();
    // Kept beyond this call because resizeEvent() follows the selection again and must honour the
    // same request.
    m_toTop = scroll.kind == ScrollIntent::Kind::top;
    m_scrollRequest = scroll.nonce;
    m_shown = true;
    relayout();
    if (follow)
        followSelection();
    viewport()->update();
    kit::notifyPaintedListChanged(this, told);
}

void UninstallListView::relayout()
{
    const auto& env = m_environment;
    std::vector<double> heights;
    // With an empty text no heights are passed, so there is neither a header nor a row to hit or
    // to read out.
    if (!m_input.emptyText) {
        heights.push_back(env.scaled(4) + lineHeight(env.font(kit::DesignTokens::subheadlineMediumFont)) + env.scaled(4));
        // 26 for the icon and the check mark box plus 6 above and below, 38 at scale 1.
        // paintEvent() and checkMarkRect() use the same figures, so change them together.
        for (std::size_t i = 0; i < m_input.rows.size(); ++i)
            heights.push_back(2 * env.scaled(6) + env.scaled(26));
    }
    m_layout.layout(*this, heights, env.scaled(4), env.scaled(8));
}

void UninstallListView::followSelection()
{
    int selected = -1;
    for (std::size_t i = 0; i < m_input.rows.size(); ++i)
        if (m_input.selectedPath && m_input.rows[i].path == *m_input.selectedPath)
            selected = int(i);
    // The first row shows with the summary above it.
    if (selected <= 0 || m_toTop) {
        verticalScrollBar()->setValue(0);
        return;
    }
    // Shifted by one for the header: candidate 3 is layout row 4.
    m_layout.reveal(*this, std::size_t(selected) + 1, std::size_t(selected) + 1);
}

void UninstallListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
    // Row positions have just been laid out anew, so the selection is brought back into view, even
    // if the user had scrolled away from it.
    followSelection();
}

int UninstallListView::candidateAt(QPointF point) const
{
    if (m_input.emptyText)
        return -1;
    // Only the height of the point counts, so the margins left and right of a row belong to it.
    // The header (row 0) and a miss both give -1; layout row 3 gives candidate 2.
    const int row = m_layout.rowAt(point.y() + verticalScrollBar()->value());
    return row >= 1 ? row - 1 : -1;
}

// Serves for painting, clicks and tooltips alike, so the mark reacts where it is drawn. The row is
// a candidate index and is not checked here: callers must rule out -1 first.
QRectF UninstallListView::checkMarkRect(int row) const
{
    const auto& env = m_environment;
    const double side = env.scaled(8);
    const double top = m_layout.top(std::size_t(row) + 1) - verticalScrollBar()->value();
    const double height = m_layout.height(std::size_t(row) + 1);
    const double box = env.scaled(26);
    // One inset reaches the row's background, the second its content, as in paintEvent(). At scale
    // 1 the box starts at x = 16 and (38 - 26) / 2 = 6 below the row's top; it is larger than the
    // 16 wide glyph, which gives the click some room.
    return QRectF(side + side, top + (height - box) / 2, box, box);
}

void UninstallListView::mousePressEvent(QMouseEvent* event)
{
    const int row = candidateAt(event->position());
    if (row < 0)
        return;
    // Copied, not referenced: a callback may lead to show(), which replaces the rows while the
    // path is still needed for the next callback.
    const QString path = m_input.rows[std::size_t(row)].path;
    if (m_callbacks.select)
        m_callbacks.select(path);
    // Selection comes first for every button, so the actions open on a row already reported as
    // selected.
    if (event->button() == Qt::RightButton) {
        if (m_callbacks.actions)
            m_callbacks.actions(path);
    } else if (event->button() == Qt::LeftButton && checkMarkRect(row).contains(event->position())) {
        if (m_callbacks.toggle)
            m_callbacks.toggle(path);
    }
}

void UninstallListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const int row = candidateAt(event->position());
    // Qt delivers the second press of a quick pair as a double click. On the check mark the first
    // press has already toggled, so returning here keeps the pair from toggling twice.
    if (row < 0 || event->button() != Qt::LeftButton || checkMarkRect(row).contains(event->position()))
        return;
    const QString path = m_input.rows[std::size_t(row)].path;
    if (m_callbacks.select)
        m_callbacks.select(path);
    if (m_callbacks.toggle)
        m_callbacks.toggle(path);
}

void UninstallListView::mouseMoveEvent(QMouseEvent* event)
{
    const int row = candidateAt(event->position());
    if (m_hover.track(row, row >= 0, m_callbacks.hoverArmed))
        viewport()->update();
}

void UninstallListView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    if (m_hover.clear())
        viewport()->update();
}

bool UninstallListView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = candidateAt(help->pos());
        // A tooltip appears over the mark alone, and only for a file that has a reason. Elsewhere
        // an open one is hidden, and the event counts as handled either way.
        if (row >= 0 && checkMarkRect(row).contains(help->pos())) {
            if (const auto reason = m_input.rows[std::size_t(row)].reason()) {
                QToolTip::showText(help->globalPos(), *reason, viewport());
                return true;
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void UninstallListView::loadIcon(const QString& path)
{
    // paintEvent() asks again on each repaint while an icon is awaited; the set lets one request
    // per path through.
    if (!m_icons || m_loading.contains(path))
        return;
    m_loading.insert(path);
    // The list may be destroyed before the image arrives, so the callback checks this pointer
    // before touching any member.
    QPointer<UninstallListView> self(this);
    m_icons->loadFittedImage(path, this, [self, path](std::optional<QImage> image) {
        if (!self)
            return;
        self->m_loading.erase(path);
        // Remembering the failure makes paintEvent() use the type's icon and stop asking;
        // otherwise each repaint would start another load.
        if (!image)
            self->m_withoutIcon.insert(path);
        self->viewport()->update();
    });
}

void UninstallListView::hideEvent(QHideEvent* event)
{
    QAbstractScrollArea::hideEvent(event);
    // Gone from the palette: its icons are fetched anew the next time.
    m_loading.clear();
    // Files that had no icon get another try when the list is shown again.
    m_withoutIcon.clear();
    if (m_icons)
        m_icons->purgeFitted();
}

QRectF UninstallListView::summaryRect() const
{
    const auto& env = m_environment;
    const double side = env.scaled(8);
    const double width = viewport()->width() - 2 * side;
    // Nothing is laid out before the first show() or under an empty text, so row 0 may be asked
    // for only when the layout has rows.
    const double top = m_layout.count() > 0 ? m_layout.top(0) : 0.0;
    return QRectF(2 * side, top - verticalScrollBar()->value() + env.scaled(4), std::max(0.0, width - 2 * side),
                  lineHeight(env.font(kit::DesignTokens::subheadlineMediumFont)));
}

QString UninstallListView::summaryLine() const
{
    // Built from the same font, viewport and width as the header in paintEvent(), so the text
    // returned is the text drawn.
    return kit::TextLine(m_input.summary, m_environment.font(kit::DesignTokens::subheadlineMediumFont), viewport(), summaryRect().width())
        .text();
}

void UninstallListView::paintEvent(QPaintEvent*)
{
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    static const auto lockColor = kit::dynamicOverlayColor(0.4, 0.42);
    static const auto locationColor = kit::dynamicOverlayColor(0.6, 0.6);
    static const auto iconPlaceholder = kit::dynamicOverlayColor(0.06, 0.06);
    const auto& env = m_environment;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    const QColor secondary = env.color(kit::DesignTokens::textSecondary());
    if (m_input.emptyText) {
        const QFont body = env.font(kit::DesignTokens::bodyFont);
        kit::paintEmptyListMessage(painter, viewport()->rect(), *m_input.emptyText, m_environment);
        return;
    }
    const double offset = verticalScrollBar()->value();
    const double side = env.scaled(8);
    const double width = viewport()->width() - 2 * side;
    // The summary header.
    {
        const QRectF box = summaryRect();
        const kit::TextLine summary(m_input.summary, env.font(kit::DesignTokens::subheadlineMediumFont), viewport(), box.width());
        painter.setPen(secondary);
        summary.draw(painter, box, Qt::AlignLeft | Qt::AlignVCenter);
    }
    const QFont body = env.font(kit::DesignTokens::bodyFont);
    const QFont callout = env.font(kit::DesignTokens::calloutFont);
    const QFontMetricsF bodyMetrics(body), calloutMetrics(callout);
    for (std::size_t i = 0; i < m_input.rows.size(); ++i) {
        const QRectF rect(side, m_layout.top(i + 1) - offset, width, m_layout.height(i + 1));
        // Skipping rows out of sight also keeps their icons from being requested, as loadIcon() is
        // called further down.
        if (rect.bottom() < 0 || rect.top() > viewport()->height())
            continue;
        const UninstallCandidate& c = m_input.rows[i];
        const bool selected = m_input.selectedPath && *m_input.selectedPath == c.path;
        const bool removable = c.protection == UninstallProtection::removable;
        painter.save();
        // Dims the whole row, icon included. The restore() at the end of the loop keeps the
        // opacity from carrying over to the next row.
        painter.setOpacity(removable ? 1.0 : 0.55);
        if (selected || int(i) == m_hover.row())
            launcher_ui::fillRounded(painter, rect, env.scaled(10), env.color(selected ? selectionFill : hoverFill));
        const QRectF inner = rect.adjusted(side, env.scaled(6), -side, -env.scaled(6));
        // Check mark, or the lock of a file that cannot go.
        const QRectF mark = checkMarkRect(int(i));
        const double glyph = env.scaled(16);
        const QRectF glyphRect(mark.center().x() - glyph / 2, mark.center().y() - glyph / 2, glyph, glyph);
        if (!removable) {
            kit::drawSymbol(painter, QStringLiteral("lock.fill"), glyphRect, env.color(lockColor));
        } else if (m_input.checked.contains(c.path)) {
            kit::drawSymbol(painter, QStringLiteral("checkmark.square.fill"), glyphRect, primary);
        } else {
            painter.setPen(QPen(primary, std::max(1.0, env.scaled(1.5))));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(glyphRect.adjusted(1.5, 1.5, -1.5, -1.5), env.scaled(3), env.scaled(3));
        }
        // Size and icon on the right, the texts in between.
        const double icon = env.scaled(26);
        const QRectF iconRect(inner.right() - icon, inner.center().y() - icon / 2, icon, icon);
        const std::optional<QImage> fitted = m_icons ? m_icons->cachedFittedImage(c.path) : std::nullopt;
        // Three cases follow: a cached image is drawn; one still awaited shows the placeholder;
        // without an icon source, or after a failed load, the file type's icon is used.
        const bool awaited = m_icons && !fitted && !m_withoutIcon.contains(c.path);
        const QIcon fileIcon = fitted || awaited ? QIcon() : fileTypeIcon(c);
        if (fitted) {
            painter.drawImage(iconRect, *fitted);
        } else if (!fileIcon.isNull()) {
            fileIcon.paint(&painter, iconRect.toAlignedRect());
        } else {
            QPainterPath path;
            path.addRoundedRect(iconRect, env.scaled(6), env.scaled(6));
            painter.fillPath(path, env.color(iconPlaceholder));
        }
        if (awaited)
            loadIcon(c.path);
        const QString sizeText = c.size ? formatMeasuredSize(*c.size) : QString();
        const double sizeWidth = calloutMetrics.horizontalAdvance(sizeText);
        const double sizeRight = iconRect.left() - env.scaled(10);
        painter.setFont(callout);
        painter.setPen(secondary);
        painter.drawText(QRectF(sizeRight - sizeWidth, inner.top(), sizeWidth, inner.height()), Qt::AlignRight | Qt::AlignVCenter,
                         sizeText);
        double x = mark.right() + env.scaled(10);
        // The right edge for the texts. At scale 1 in a viewport 400 wide, the icon starts at 358
        // and the size ends at 348; a size 40 wide leaves a limit of 300, while the name starts at
        // 16 + 26 + 10 = 52. An unknown size has no width, which moves the limit to 340.
        const double limit = sizeRight - sizeWidth - env.scaled(8);
        // The name is served first and may take all the space up to the limit. The inner maximum
        // keeps the width from going negative in a very narrow list.
        const double nameWidth = std::min(bodyMetrics.horizontalAdvance(c.name), std::max(0.0, limit - x));
        painter.setFont(body);
        painter.setPen(primary);
        painter.drawText(QRectF(x, inner.top(), nameWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         bodyMetrics.elidedText(c.name, Qt::ElideRight, nameWidth));
        x += nameWidth + env.scaled(10);
        const auto evidence = evidenceLabel(c.evidence);
        const double evidenceWidth = evidence ? calloutMetrics.horizontalAdvance(*evidence) : 0;
        // The place yields to the evidence. With the limit at 300 and a name 100 wide, x is 162;
        // evidence 60 wide plus its gap of 10 leaves the place at most 68.
        const double locationWidth = std::max(0.0, std::min(calloutMetrics.horizontalAdvance(c.locationLabel),
                                                            limit - x - (evidence ? evidenceWidth + env.scaled(10) : 0)));
        painter.setFont(callout);
        painter.setPen(env.color(locationColor));
        painter.drawText(QRectF(x, inner.top(), locationWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         calloutMetrics.elidedText(c.locationLabel, Qt::ElideMiddle, locationWidth));
        x += locationWidth + env.scaled(10);
        // The evidence is drawn whole or not at all, never shortened.
        if (evidence && x + evidenceWidth <= limit) {
            painter.setPen(env.color(lockColor));
            painter.drawText(QRectF(x, inner.top(), evidenceWidth, inner.height()), Qt::AlignLeft | Qt::AlignVCenter, *evidence);
        }
        painter.restore();
    }
}

} // namespace kv::uninstall
