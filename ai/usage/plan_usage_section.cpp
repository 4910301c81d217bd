/*
 * Paints one provider's header and below it either its usage windows or a sentence in their place,
 * and describes the same content as rows for accessibility. The texts and the pace mark are worked
 * out from the entry and the single time `m_now` given to the constructor, not from the clock at
 * painting. The height methods, accessibleRow and paintEvent each step through the same spacing
 * constants on their own, so a change to the layout has to be made in all of them to keep the
 * sizes, row rectangles and drawing in line.
 */
#include "ai/usage/plan_usage_section.h"

#include "ai/usage/plan_usage_gauge.h"
#include "core/localized_text.h"
#include "palette/kit/symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kv {

namespace {

constexpr int sideMargin = 16;
constexpr int topMargin = 6;
constexpr int bottomMargin = 16;
// Used in both directions: between the mark, the name and the plan, and below the header.
constexpr int headerSpacing = 6;
constexpr int rowSpacing = 16;
// The gap between the parts of one window: title line, meter and, when shown, the run-out line.
constexpr int rowPartSpacing = 8;
constexpr int meterHeight = 8; // the pace mark's height; the track is 4

// The result is signed: it is negative when `later` is in fact the earlier moment.
double secondsBetween(WallTime later, WallTime earlier)
{
    return std::chrono::duration<double>(later - earlier).count();
}

// Works on its own copy of the font. The font must be sized in points, because pointSizeF() is -1
// for one sized in pixels.
QFont scaled(QFont font, qreal factor, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

PlanUsageSection::PlanUsageSection(PlanUsage::Provider provider, PlanUsageEntry entry, WallTime now, QWidget* parent)
    : QWidget(parent), m_provider(provider), m_entry(std::move(entry)), m_now(now)
{
    setFixedWidth(fixedWidth);
    // The height depends on the entry and the time, since a run-out line makes a row taller, so
    // both members must be set before this call. It is measured with the font in force now.
    setFixedHeight(contentHeight());
    setAccessibleName(PlanUsage::displayName(provider));
    kit::preparePaintedListAccessibility(this);
}

int PlanUsageSection::accessibleRowCount() const
{
    // The header, then the windows or the sentence that stands in for them.
    return 1 + (m_entry.usage ? int(m_entry.usage->windows.size()) : 1);
}

// Index 0 is the header and index n is window n - 1, so the index must be below
// accessibleRowCount(). Without usage, every index after 0 gives the sentence.
kit::PaintedListRow PlanUsageSection::accessibleRow(int index) const
{
    kit::PaintedListRow row;
    const int width = fixedWidth - 2 * sideMargin;
    if (index == 0) {
        row.label = PlanUsage::displayName(m_provider);
        QStringList details;
        if (m_entry.usage && m_entry.usage->plan)
            details << *m_entry.usage->plan;
        if (const std::optional<QString> status = headerStatus(m_entry, m_now))
            details << *status;
        row.value = details.join(QStringLiteral(", "));
        row.rect = QRect(sideMargin, topMargin, width, headerHeight());
        return row;
    }
    int y = topMargin + headerHeight() + headerSpacing;
    if (!m_entry.usage) {
        row.label = m_entry.failed ? tr("Couldn't read usage") : tr("Checking usage…");
        row.rect = QRect(sideMargin, y, width, QFontMetrics(font()).height());
        return row;
    }
    const std::vector<PlanUsage::Window>& windows = m_entry.usage->windows;
    // Sums the rows above the wanted one: for index 3 it adds windows 0 and 1, each with the gap
    // that follows it.
    for (int i = 0; i + 1 < index; ++i)
        y += rowHeight(windows[std::size_t(i)]) + rowSpacing;
    const PlanUsage::Window& window = windows[std::size_t(index - 1)];
    row.label = window.title;
    QStringList details;
    if (const std::optional<QString> reset = resetText(window, m_now))
        details << *reset;
    // The used share is always told, so the value is never empty even when the reset and run-out
    // texts are.
    details << tr("%1 used").arg(PlanUsageTexts::percentText(window.usedPercent));
    if (const std::optional<QString> runOut = runOutText(window, m_now))
        details << *runOut;
    row.value = details.join(QStringLiteral(", "));
    row.rect = QRect(sideMargin, y, width, rowHeight(window));
    return row;
}

// The status is about data already on show, so it needs both usage and the time of its update. A
// failed refresh goes before the age.
std::optional<QString> PlanUsageSection::headerStatus(const PlanUsageEntry& entry, WallTime now)
{
    if (!entry.usage || !entry.updatedAt)
        return std::nullopt;
    if (entry.failed)
        return tr("Couldn't refresh");
    const double elapsed = secondsBetween(now, *entry.updatedAt);
    // Data younger than 15 minutes gets no remark: 899 seconds gives none, 900 does. A negative
    // age, after the clock was set back, gives none either.
    if (elapsed >= 900)
        return tr("Updated %1 ago").arg(PlanUsageTexts::remainingText(elapsed));
    return std::nullopt;
}

std::optional<QString> PlanUsageSection::resetText(const PlanUsage::Window& window, WallTime now)
{
    if (!window.resetsAt)
        return std::nullopt;
    // A reset at exactly `now` is already due, so the remaining time is always worked out from a
    // positive span.
    if (*window.resetsAt > now)
        return PlanUsageTexts::remainingText(secondsBetween(*window.resetsAt, now)) + QStringLiteral(" \u00b7 ")
            + PlanUsageTexts::resetText(*window.resetsAt, now);
    return tr("Reset due");
}

// The share of the window's time that has passed. With 18000 seconds in all and 4500 left until
// the reset it is 13500 / 18000, or 0.75. Without a positive duration and a reset time there is no
// share to give.
std::optional<double> PlanUsageSection::pace(const PlanUsage::Window& window, WallTime now)
{
    if (!window.duration || !(*window.duration > 0) || !window.resetsAt)
        return std::nullopt;
    const double passed = (*window.duration - secondsBetween(*window.resetsAt, now)) / *window.duration;
    // A reset already past would give more than 1, and one further off than the whole window less
    // than 0; both are held at the ends of the track.
    return std::clamp(passed, 0.0, 1.0);
}

std::optional<QString> PlanUsageSection::runOutText(const PlanUsage::Window& window, WallTime now)
{
    const std::optional<WallTime> limit = window.projectedLimitDate(now);
    if (!limit)
        return std::nullopt;
    return tr("At this pace, runs out in %1").arg(PlanUsageTexts::remainingText(secondsBetween(*limit, now)));
}

QColor PlanUsageSection::levelColor(double percent, kit::Appearance appearance)
{
    switch (PlanUsage::level(percent)) {
    case PlanUsage::Level::normal:
        // The normal level leaves the switch and takes the green at the end, which also gives the
        // function a return value on every path.
        break;
    case PlanUsage::Level::high:
        return kit::DesignTokens::systemOrange().resolve(appearance);
    case PlanUsage::Level::critical:
        return kit::DesignTokens::systemRed().resolve(appearance);
    }
    return kit::DesignTokens::systemGreen().resolve(appearance);
}

// Must add up the same parts that paintEvent steps over for a window: one body line, the meter
// and, under the same condition, the run-out line.
int PlanUsageSection::rowHeight(const PlanUsage::Window& window) const
{
    const QFontMetrics body(font());
    const QFontMetrics sub(scaled(font(), 0.92));
    int height = body.height() + rowPartSpacing + meterHeight;
    if (runOutText(window, m_now))
        height += rowPartSpacing + sub.height();
    return height;
}

int PlanUsageSection::headerHeight() const
{
    // 14 is the side of the provider mark drawn in the header, so a small font cannot make the
    // header shorter than its mark.
    return std::max(14, QFontMetrics(scaled(font(), 1.0, QFont::DemiBold)).height());
}

int PlanUsageSection::contentHeight() const
{
    int height = topMargin + headerHeight() + headerSpacing;
    if (m_entry.usage) {
        // The gap goes between rows only, so the first window adds none: three windows have two
        // gaps.
        for (std::size_t i = 0; i < m_entry.usage->windows.size(); ++i)
            height += rowHeight(m_entry.usage->windows[i]) + (i > 0 ? rowSpacing : 0);
    } else {
        height += QFontMetrics(font()).height();
    }
    return height + bottomMargin;
}

QSize PlanUsageSection::sizeHint() const
{
    return {fixedWidth, contentHeight()};
}

void PlanUsageSection::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    QColor secondary = text;
    secondary.setAlphaF(0.55f);
    // Dark or light is judged from this widget's own palette, so the colours follow the background
    // it is given.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    const kit::Appearance appearance = dark ? kit::Appearance::dark : kit::Appearance::light;
    const QColor faint = dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20);
    const QFont headline = scaled(font(), 1.0, QFont::DemiBold);
    const QFont sub = scaled(font(), 0.92);
    const QFont medium = scaled(font(), 1.0, QFont::Medium);
    const int right = fixedWidth - sideMargin;

    // Header.
    const QFontMetrics headlineMetrics(headline);
    // The same calculation as the method of that name, which this local hides; the two must agree
    // or the drawing no longer fits the fixed height.
    const int headerHeight = std::max(14, headlineMetrics.height());
    int x = sideMargin;
    int y = topMargin;
    const QRectF markRect(x, y + (headerHeight - 14) / 2.0, 14, 14);
    // When the provider's own symbol cannot be drawn, a general one takes its place in the same
    // square.
    if (!kit::drawSymbol(painter, PlanUsageGauge::brandAssetName(m_provider), markRect, text))
        kit::drawSymbol(painter, QStringLiteral("sparkles"), markRect, text);
    x += 14 + headerSpacing;
    painter.setFont(headline);
    painter.setPen(text);
    const QString name = PlanUsage::displayName(m_provider);
    painter.drawText(QRect(x, y, right - x, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, name);
    x += headlineMetrics.horizontalAdvance(name) + headerSpacing;
    painter.setFont(sub);
    painter.setPen(secondary);
    const std::optional<QString> status = headerStatus(m_entry, m_now);
    // Without a status the plan may run up to the right margin. With one, the status is measured
    // and drawn first, because the plan is the part that gets shortened.
    int statusLeft = right;
    if (status) {
        statusLeft = right - QFontMetrics(sub).horizontalAdvance(*status);
        painter.drawText(QRect(statusLeft, y, right - statusLeft, headerHeight), Qt::AlignRight | Qt::AlignVCenter, *status);
    }
    if (m_entry.usage && m_entry.usage->plan) {
        // A long name and status can leave less than no room; the width for the shortened text is
        // then held at 0.
        const QString plan = QFontMetrics(sub).elidedText(*m_entry.usage->plan, Qt::ElideRight, std::max(0, statusLeft - 8 - x));
        painter.drawText(QRect(x, y, statusLeft - x, headerHeight), Qt::AlignLeft | Qt::AlignVCenter, plan);
    }
    y += headerHeight + headerSpacing;

    const QFontMetrics bodyMetrics(font());
    if (!m_entry.usage) {
        painter.setFont(font());
        painter.setPen(secondary);
        painter.drawText(QRect(sideMargin, y, right - sideMargin, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         m_entry.failed ? tr("Couldn't read usage") : tr("Checking usage…"));
        return;
    }

    bool first = true;
    for (const PlanUsage::Window& window : m_entry.usage->windows) {
        if (!first)
            y += rowSpacing;
        first = false;
        // Title line: the used share never gives way; the title and reset text do.
        const QString used = tr("%1 used").arg(PlanUsageTexts::percentText(window.usedPercent));
        const QFontMetrics mediumMetrics(medium);
        const int usedLeft = right - mediumMetrics.horizontalAdvance(used);
        painter.setFont(medium);
        painter.setPen(text);
        painter.drawText(QRect(usedLeft, y, right - usedLeft, bodyMetrics.height()), Qt::AlignRight | Qt::AlignVCenter, used);
        // The title may use what is left of the share, less a gap of 8 pixels.
        const int room = usedLeft - 8 - sideMargin;
        painter.setFont(font());
        const QString title = bodyMetrics.elidedText(window.title, Qt::ElideRight, room);
        painter.drawText(QRect(sideMargin, y, room, bodyMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (const std::optional<QString> reset = resetText(window, m_now)) {
            // Measured from the shortened title, so the reset text starts right after what is
            // really drawn. If the title took nearly all the room, the reset text is left out
            // altogether.
            const int resetLeft = sideMargin + bodyMetrics.horizontalAdvance(title) + 6;
            if (resetLeft < usedLeft - 8) {
                painter.setFont(sub);
                painter.setPen(secondary);
                painter.drawText(QRect(resetLeft, y, usedLeft - 8 - resetLeft, bodyMetrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 QFontMetrics(sub).elidedText(*reset, Qt::ElideRight, usedLeft - 8 - resetLeft));
            }
        }
        y += bodyMetrics.height() + rowPartSpacing;

        // Meter: track, used part, pace mark.
        const QRectF track(sideMargin, y + 2, right - sideMargin, 4);
        // The pen is off so that the rounded bars get no outline and keep their exact size. The
        // track is 4 pixels high and starts 2 below `y`, which centres it in the 8-pixel meter
        // band.
        painter.setPen(Qt::NoPen);
        painter.setBrush(faint);
        painter.drawRoundedRect(track, 2, 2);
        const double fraction = std::clamp(window.usedPercent / 100, 0.0, 1.0);
        // Nothing is drawn for a share of 0, so an unused window shows the bare track.
        if (fraction > 0) {
            painter.setBrush(levelColor(window.usedPercent, appearance));
            painter.drawRoundedRect(QRectF(track.left(), track.top(), track.width() * fraction, 4), 2, 2);
        }
        if (const std::optional<double> mark = pace(window, m_now)) {
            painter.setBrush(secondary);
            // The mark is 2 pixels wide and centred on the passed share of time: at 0.75 it stands
            // three quarters along. A used part that reaches beyond it means use is ahead of time.
            const double centre = track.left() + *mark * track.width();
            painter.drawRoundedRect(QRectF(centre - 1, y, 2, meterHeight), 1, 1);
        }
        y += meterHeight;

        // The same test as in rowHeight, with the same time, so this line is drawn exactly when
        // space was set aside for it.
        if (const std::optional<QString> runOut = runOutText(window, m_now)) {
            y += rowPartSpacing;
            painter.setFont(sub);
            painter.setPen(kit::DesignTokens::systemOrange().resolve(appearance));
            painter.drawText(QRect(sideMargin, y, right - sideMargin, QFontMetrics(sub).height()),
                             Qt::AlignLeft | Qt::AlignVCenter, *runOut);
            y += QFontMetrics(sub).height();
        }
    }
}

} // namespace kv
