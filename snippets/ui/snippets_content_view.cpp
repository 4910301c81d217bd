#include "snippets/ui/snippets_content_view.h"

#include "app/common/localized_text.h"
#include "hotkeys/hot_key_manager.h"
#include "launcher/apps/icon_style.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kv {

SnippetsContentView::SnippetsContentView(kit::KitEnvironment& kit, const HotKeyManager* hotKeys, QWidget* parent)
    : QWidget(parent), m_kit(kit), m_hotKeys(hotKeys)
{
    setObjectName(QStringLiteral("snippetsList"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus);
    setMinimumHeight(int(m_kit.scaled(240)));
}

int SnippetsContentView::listWidth() const
{
    return SnippetsScreen::listWidth(m_kit.metrics().scale);
}

int SnippetsContentView::rowHeight() const
{
    // The 26-point tile with 6 above and below.
    return int(m_kit.scaled(26) + 2 * m_kit.scaled(6));
}

int SnippetsContentView::headerHeight() const
{
    return int(m_kit.scaled(26));
}

void SnippetsContentView::setContent(std::vector<StoredSnippet> rows, std::optional<std::int64_t> selection, QString emptyText,
                                     const ScrollIntent&)
{
    m_rows = std::move(rows);
    m_selection = selection;
    m_emptyText = std::move(emptyText);
    m_listRows = SnippetsScreen::sectionRows(m_rows);
    m_rowTops.clear();
    int top = int(m_kit.scaled(4));
    for (const SnippetListRow& row : m_listRows) {
        m_rowTops.push_back(top);
        top += row.snippet < 0 ? headerHeight() : rowHeight();
    }
    m_contentHeight = top + int(m_kit.scaled(8));
    updateOffset();
    update();
}

void SnippetsContentView::resizeEvent(QResizeEvent*)
{
    updateOffset();
}

void SnippetsContentView::updateOffset()
{
    m_offset = scrollOffset();
}

int SnippetsContentView::scrollOffset() const
{
    if (!m_selection || *m_selection == 0)
        return 0; // the first header stays in view
    for (std::size_t i = 0; i < m_listRows.size(); ++i)
        if (m_listRows[i].snippet == *m_selection)
            return std::max(0, m_rowTops[i] + rowHeight() + int(m_kit.scaled(8)) - height());
    return 0;
}

std::optional<std::int64_t> SnippetsContentView::rowAt(QPoint point) const
{
    if (point.x() >= listWidth())
        return std::nullopt;
    const int y = point.y() + m_offset;
    const auto it = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), y);
    if (it == m_rowTops.begin())
        return std::nullopt;
    const std::size_t i = std::size_t(it - m_rowTops.begin()) - 1;
    if (m_listRows[i].snippet < 0 || y >= m_rowTops[i] + rowHeight())
        return std::nullopt;
    return m_listRows[i].snippet;
}

void SnippetsContentView::mousePressEvent(QMouseEvent* event)
{
    const auto row = rowAt(event->position().toPoint());
    if (!row)
        return;
    if (event->button() == Qt::RightButton) {
        if (onActions)
            onActions(*row);
        return;
    }
    if (onSelect)
        onSelect(*row);
}

void SnippetsContentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto row = rowAt(event->position().toPoint())) {
        if (onSelect)
            onSelect(*row);
        if (onActivate)
            onActivate(*row);
    }
}

std::vector<QString> SnippetsContentView::keyCaps(const StoredSnippet& record) const
{
    if (!m_hotKeys)
        return {};
    if (const auto binding = m_hotKeys->binding(HotKeyAction::snippet(record.id())))
        return binding->keyCaps();
    return {};
}

void SnippetsContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    m_paintedRows = 0;
    if (m_rows.empty()) {
        const double icon = m_kit.scaled(28);
        const QRectF symbol(width() / 2.0 - icon / 2, height() / 2.0 - icon - m_kit.scaled(6), icon, icon);
        kit::drawSymbol(painter, QStringLiteral("magnifyingglass"), symbol, secondary);
        painter.setPen(secondary);
        painter.setFont(m_kit.font(kit::DesignTokens::bodyFont));
        painter.drawText(QRect(0, height() / 2, width(), int(m_kit.scaled(24))), Qt::AlignHCenter | Qt::AlignTop, m_emptyText);
        return;
    }
    const int width = listWidth();
    const int inset = int(m_kit.scaled(8));
    // Only the rows inside the view: the first one whose bottom is below the top edge onwards.
    auto first = std::upper_bound(m_rowTops.begin(), m_rowTops.end(), m_offset);
    std::size_t i = first == m_rowTops.begin() ? 0 : std::size_t(first - m_rowTops.begin()) - 1;
    for (; i < m_listRows.size(); ++i) {
        const int top = m_rowTops[i] - m_offset;
        if (top > height())
            break;
        const SnippetListRow& listRow = m_listRows[i];
        if (listRow.snippet < 0) {
            painter.setFont(m_kit.font(kit::DesignTokens::captionSemiboldFont));
            painter.setPen(secondary);
            painter.drawText(QRect(inset + int(m_kit.scaled(10)), top, width - 2 * inset, headerHeight()),
                             Qt::AlignBottom | Qt::AlignLeft, listRow.header);
            continue;
        }
        ++m_paintedRows;
        paintRow(painter, QRect(inset, top, width - 2 * inset, rowHeight()), m_rows[std::size_t(listRow.snippet)],
                 m_selection && *m_selection == listRow.snippet);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)));
    painter.drawRect(QRect(width, 0, 1, height()));
    if (m_selection)
        paintPreview(painter, QRect(width + 1, 0, this->width() - width - 1, height()), m_rows[std::size_t(*m_selection)]);
}

void SnippetsContentView::paintRow(QPainter& painter, const QRect& area, const StoredSnippet& record, bool selected)
{
    const double radius = m_kit.scaled(10);
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.09)));
        painter.drawRoundedRect(area, radius, radius);
    }
    const int padX = int(m_kit.scaled(8));
    const int spacing = int(m_kit.scaled(10));
    const double tile = m_kit.scaled(26);
    const QRectF tileArea(area.left() + padX, area.center().y() + 0.5 - tile / 2, tile, tile);
    const bool dark = m_kit.isDark();
    IconTile::paint(painter, tileArea, IconTile::kRowExtent, IconTile::colors(IconTint::brown, SystemIconTheme{}, dark, QColor()), QImage());
    const QRectF glyph = IconTile::tileRect(tileArea, IconTile::kRowExtent);
    kit::drawSymbol(painter, QStringLiteral("curlybraces"), glyph.adjusted(glyph.width() * 0.2, glyph.height() * 0.2, -glyph.width() * 0.2,
                                                                           -glyph.height() * 0.2),
                    QColor(255, 255, 255));
    int right = area.right() - padX;
    // Key caps, then the keyword, from the right edge.
    const std::vector<QString> caps = keyCaps(record);
    painter.setFont(m_kit.font(kit::DesignTokens::caption2Font));
    const QColor capColor = m_kit.color(kit::dynamicOverlayColor(0.4, 0.42));
    for (auto it = caps.rbegin(); it != caps.rend(); ++it) {
        const int w = std::max(int(m_kit.scaled(18)), painter.fontMetrics().horizontalAdvance(*it) + int(m_kit.scaled(8)));
        const QRect chip(right - w, area.center().y() - int(m_kit.scaled(9)), w, int(m_kit.scaled(18)));
        painter.setPen(QPen(capColor, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(chip).adjusted(0.5, 0.5, -0.5, -0.5), m_kit.scaled(4), m_kit.scaled(4));
        painter.drawText(chip, Qt::AlignCenter, *it);
        right = chip.left() - int(m_kit.scaled(2));
    }
    if (!caps.empty())
        right -= int(m_kit.scaled(4));
    if (record.snippet.keyword && !record.snippet.keyword->isEmpty()) {
        painter.setFont(m_kit.font(kit::DesignTokens::captionFont));
        painter.setPen(capColor);
        const QString keyword = painter.fontMetrics().elidedText(*record.snippet.keyword, Qt::ElideRight, area.width() / 3);
        const int w = painter.fontMetrics().horizontalAdvance(keyword);
        painter.drawText(QRect(right - w, area.top(), w, area.height()), Qt::AlignVCenter | Qt::AlignRight, keyword);
        right -= w + spacing;
    }
    const int left = int(tileArea.right()) + spacing;
    painter.setFont(m_kit.font(kit::DesignTokens::bodyFont));
    painter.setPen(m_kit.color(kit::DesignTokens::textPrimary()));
    const QRect title(left, area.top(), std::max(0, right - left), area.height());
    painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, painter.fontMetrics().elidedText(record.snippet.name, Qt::ElideRight, title.width()));
}

void SnippetsContentView::paintPreview(QPainter& painter, const QRect& area, const StoredSnippet& record)
{
    const QColor primary = m_kit.color(kit::DesignTokens::textPrimary());
    const QColor secondary = m_kit.color(kit::DesignTokens::textSecondary());
    const std::vector<SnippetInfoRow> info = SnippetsScreen::infoRows(record, keyCaps(record));
    const QFont caption = m_kit.font(kit::DesignTokens::captionFont);
    const int infoRowHeight = QFontMetrics(caption).height() + int(2 * m_kit.scaled(4));
    const QFont titleFont = m_kit.font(kit::DesignTokens::subheadlineMediumFont);
    const int infoHeight = int(m_kit.scaled(8)) * 2 + QFontMetrics(titleFont).height() + int(m_kit.scaled(6))
                           + infoRowHeight * int(info.size());
    const QRect body(area.left() + 12, area.top() + 12, area.width() - 24, std::max(0, area.height() - infoHeight - 12));
    // The template exactly as stored, placeholders and all.
    QFont mono = m_kit.font(kit::DesignTokens::monospacedCalloutFont);
    painter.setFont(mono);
    painter.setPen(primary);
    painter.save();
    painter.setClipRect(body);
    painter.drawText(body, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, record.snippet.text.left(20000));
    painter.restore();
    int y = body.bottom() + int(m_kit.scaled(8));
    painter.setFont(titleFont);
    painter.setPen(secondary);
    painter.drawText(QRect(area.left() + 12, y, area.width() - 24, QFontMetrics(titleFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
                     tr("Information"));
    y += QFontMetrics(titleFont).height() + int(m_kit.scaled(6));
    painter.setFont(caption);
    for (std::size_t i = 0; i < info.size(); ++i) {
        if (i > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_kit.color(kit::dynamicOverlayColor(0.10, 0.12)));
            painter.drawRect(QRect(area.left() + 12, y, area.width() - 24, 1));
        }
        const QRect rowArea(area.left() + 12, y, area.width() - 24, infoRowHeight);
        painter.setPen(secondary);
        painter.drawText(rowArea, Qt::AlignLeft | Qt::AlignVCenter, info[i].label);
        const int labelWidth = painter.fontMetrics().horizontalAdvance(info[i].label) + int(m_kit.scaled(10));
        painter.setPen(primary);
        painter.drawText(rowArea, Qt::AlignRight | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(info[i].value, Qt::ElideMiddle, rowArea.width() - labelWidth));
        y += infoRowHeight;
    }
}

} // namespace kv
