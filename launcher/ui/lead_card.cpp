/*
 * Draws the parts that lead cards share: columns of text with an optional badge, and the card
 * background. paintLeadCardColumn measures the whole line first, shrinks the font as far as
 * allowed, then draws the runs from left to right and elides one that would pass the edge. Both
 * painting functions fill their rounded shapes through fillRounded. Fonts, scaled sizes and
 * colours are resolved through the environment on each call, and the column leaves the painter's
 * font and pen changed.
 */
#include "launcher/ui/lead_card.h"
#include "palette/kit/ui/kit_widget.h"

#include "palette/kit/kit_environment.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kv::launcher_ui {

void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color)
{
    if (color.alpha() == 0)
        return;
    QPainterPath path;
    path.addPath(kit::roundedRectPath(rect, radius));
    painter.fillPath(path, color);
}

void paintLeadCardColumn(QPainter& painter, const kit::KitEnvironment& env, const QRectF& area,
                         const LeadCardColumn& column, const QColor& mutedColor)
{
    static const auto badgeFill = kit::dynamicOverlayColor(0.10, 0.08);
    const QFont title = env.font(kit::DesignTokens::titleFont);
    const QFont caption = env.font(kit::DesignTokens::captionFont);
    QFont font = title;
    // Set before measuring, since the weight changes the text's width.
    font.setWeight(column.weight);
    QString whole;
    for (const auto& run : column.text)
        whole += run.text;
    // Shrinks down to 60 % before it is cut, always on one line.
    const double width = std::max(0.0, area.width() - 2 * env.scaled(8));
    const double natural = QFontMetricsF(font).horizontalAdvance(whole);
    // With 200 of width, a natural 250 gives 0.8 and a 20 px font becomes 16 px; a natural 500
    // stops at 0.6, 12 px, and is elided below. pixelSize() is -1 for a font sized in points,
    // which the other branch scales.
    if (natural > width && natural > 0 && font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * std::max(0.6, width / natural))));
    else if (natural > width && natural > 0)
        font.setPointSizeF(font.pointSizeF() * std::max(0.6, width / natural));
    // Taken from the unshrunk title, so a shrunk line keeps the same height and the badge below it
    // the same place.
    const double textHeight = std::ceil(QFontMetricsF(title).height());
    const double badgeHeight = column.badge ? std::ceil(QFontMetricsF(caption).height()) + 2 * env.scaled(2) : 0;
    const double total = textHeight + (column.badge ? env.scaled(8) + badgeHeight : 0);
    double y = area.center().y() - total / 2;
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QColor primary = env.color(kit::DesignTokens::textPrimary());
    // Capped at the width, so a line that is still too long starts at the left padding instead of
    // before it.
    const double shown = std::min(width, metrics.horizontalAdvance(whole));
    double x = area.left() + env.scaled(8) + (width - shown) / 2;
    const double right = area.left() + env.scaled(8) + width;
    for (const auto& run : column.text) {
        if (x >= right)
            break;
        const double advance = metrics.horizontalAdvance(run.text);
        const QString text = x + advance > right ? metrics.elidedText(run.text, Qt::ElideRight, right - x) : run.text;
        painter.setPen(run.muted ? mutedColor : primary);
        painter.drawText(QRectF(x, y, right - x, textHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += metrics.horizontalAdvance(text);
    }
    if (column.badge) {
        y += textHeight + env.scaled(8);
        // The badge text shrinks to 60 % before it is cut, inside the badge's padding.
        const double pad = env.scaled(6);
        const double room = std::max(0.0, width - 2 * pad);
        QFont badgeFont = caption;
        const double badgeNatural = QFontMetricsF(caption).horizontalAdvance(*column.badge);
        if (badgeNatural > room && badgeNatural > 0) {
            const double factor = std::max(0.6, room / badgeNatural);
            if (badgeFont.pixelSize() > 0)
                badgeFont.setPixelSize(std::max(1, static_cast<int>(badgeFont.pixelSize() * factor)));
            else
                badgeFont.setPointSizeF(badgeFont.pointSizeF() * factor);
        }
        // Measured again with the shrunk font, while the box keeps the height of the full caption.
        const QFontMetricsF badgeMetrics(badgeFont);
        const QString badgeText = badgeMetrics.elidedText(*column.badge, Qt::ElideRight, room);
        // Hugs the text plus its padding, and stays within the column.
        const double w = std::min(width, badgeMetrics.horizontalAdvance(badgeText) + 2 * pad);
        const QRectF box(area.center().x() - w / 2, y, w, badgeHeight);
        fillRounded(painter, box, env.scaled(6), env.color(badgeFill));
        painter.setFont(badgeFont);
        painter.setPen(env.color(kit::DesignTokens::textSecondary()));
        painter.drawText(box.adjusted(pad, 0, -pad, 0), Qt::AlignCenter, badgeText);
    }
}

void paintLeadCardChrome(QPainter& painter, const kit::KitEnvironment& env, const QRectF& rect, bool selected,
                         bool hovered)
{
    static const auto selectionFill = kit::dynamicOverlayColor(0.10, 0.09);
    static const auto hoverFill = kit::dynamicOverlayColor(0.05, 0.045);
    static const auto cardFill = kit::dynamicOverlayColor(0.05, 0.04);
    // Selected wins over hovered. With neither, the transparent colour makes fillRounded return at
    // once and the card fill alone is drawn.
    fillRounded(painter, rect, env.scaled(10),
                  selected ? env.color(selectionFill) : hovered ? env.color(hoverFill) : QColor(Qt::transparent));
    fillRounded(painter, rect, env.scaled(10), env.color(cardFill));
}

} // namespace kv::launcher_ui
