/*
 * Paints the calculator and colour cards and answers the pointer, tooltip and accessibility
 * questions about them. The caller passes the card's rectangle and result with each call, and
 * positions are worked out from these again each time. Painting, pressing, hovering and the
 * tooltip all start from badgeIcon(), so the refresh symbol and its active area stay together. The
 * state changed between calls is m_refreshHovered, which the hover and leave methods update and
 * the badge painting reads. A press and the accessible action both end in refreshRates().
 */
#include "calculator/ui/calculator_lead_cards.h"

#include "calculator/currency_rate_store.h"
#include "calculator/ui/calculator_card.h"
#include "calculator/ui/color_card.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"
#include "platform/clock.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace kv::calc {

CalculatorLeadCards::CalculatorLeadCards(kit::KitEnvironment& environment, std::function<CalcNumberFormat()> numberFormat,
                                         CurrencyRateStore& rates, const Clock& clock)
    : m_environment(environment), m_numberFormat(std::move(numberFormat)), m_rates(rates), m_clock(clock)
{
}

// Draws the chrome first, then either one centred error line or question, arrow and answer, and
// the rates badge last so that it lies on top.
void CalculatorLeadCards::paintCalculator(QPainter& painter, const QRectF& rect, const CalcResult& result, bool selected,
                                          bool hovered)
{
    static const auto muted = kit::dynamicOverlayColor(0.4, 0.42);
    const auto& env = m_environment;
    launcher_ui::paintLeadCardChrome(painter, env, rect, selected, hovered);
    // The number format is asked for at each paint, so a changed format shows the next time the
    // card is drawn.
    const CalculatorCardContent content =
        calculatorCardContent(result, m_numberFormat ? m_numberFormat() : CalcNumberFormat::english());
    const QRectF inner = rect.adjusted(env.scaled(12), env.scaled(28), -env.scaled(12), -env.scaled(28));
    if (content.isError) {
        // Symbol and message centred on one line, in the body font and the secondary colour.
        const QFont body = env.font(kit::DesignTokens::bodyFont);
        const QFontMetricsF metrics(body);
        const double symbol = std::ceil(metrics.height());
        // With an inner width of 300, a symbol of 17 and a gap of 8, the message may take 275. If
        // it needs only 100, the group is 125 wide and starts 62.5 left of the centre. The lower
        // bound of 0 keeps a very narrow card from giving a negative width.
        const double room = std::max(0.0, inner.width() - symbol - env.scaled(8));
        const QString message = metrics.elidedText(content.message, Qt::ElideRight, room);
        const double total = symbol + env.scaled(8) + metrics.horizontalAdvance(message);
        const double left = inner.center().x() - total / 2;
        const QColor secondary = env.color(kit::DesignTokens::textSecondary());
        kit::drawSymbol(painter, QStringLiteral("exclamationmark.triangle"),
                        QRectF(left, inner.center().y() - symbol / 2, symbol, symbol), secondary);
        painter.setFont(body);
        painter.setPen(secondary);
        // The text box has the full available width rather than the measured one; left alignment
        // still puts the message right after the gap.
        painter.drawText(QRectF(left + symbol + env.scaled(8), inner.top(), room, inner.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, message);
    } else {
        const double arrow = leadCardArrowSide(env);
        // Both columns get equal widths whatever their text, which keeps the arrow in the middle:
        // an inner width of 600 and an arrow of 40 leave 280 on each side, and the answer starts
        // at 320.
        const double half = std::max(0.0, (inner.width() - arrow) / 2);
        const QColor mutedColor = env.color(muted);
        launcher_ui::paintLeadCardColumn(painter, env, QRectF(inner.left(), inner.top(), half, inner.height()),
                                         content.question, mutedColor);
        kit::drawSymbol(painter, QStringLiteral("arrow.right"),
                        QRectF(inner.left() + half, inner.center().y() - arrow / 2, arrow, arrow),
                        env.color(kit::DesignTokens::textTertiary()), 600);
        launcher_ui::paintLeadCardColumn(painter, env, QRectF(inner.left() + half + arrow, inner.top(), half, inner.height()),
                                         content.answer, mutedColor);
    }
    // The badge is placed by the whole card rectangle, not by the inner one, since it sits in the
    // bottom margin.
    if (content.showsRatesBadge)
        paintRatesBadge(painter, rect);
}

// Gives a pair to read out: question and answer, or for an error the expression as stored and the
// message. Styled runs are joined without separators, and a column's badge follows after a space.
std::optional<std::pair<QString, QString>> CalculatorLeadCards::calculatorAccessibleText(const CalcResult& result) const
{
    const CalculatorCardContent content =
        calculatorCardContent(result, m_numberFormat ? m_numberFormat() : CalcNumberFormat::english());
    const auto text = [](const launcher_ui::LeadCardColumn& column) {
        QString out;
        for (const auto& run : column.text)
            out += run.text;
        if (column.badge)
            out += u' ' + *column.badge;
        return out;
    };
    if (content.isError)
        return std::pair{QString::fromStdString(result.expression), content.message};
    QString answer = text(content.answer);
    // The badge's words go with the answer they qualify.
    if (const auto* rates = content.showsRatesBadge ? m_rates.currentRates() : nullptr)
        answer += QStringLiteral(", ") + ratesFreshnessText(rates->fetchedAt, toReferenceSeconds(m_clock.now()));
    return std::pair{text(content.question), answer};
}

// True just while the refresh symbol has reason to turn. All three conditions count: a refresh
// that runs before any rates exist has no badge to animate.
bool CalculatorLeadCards::calculatorIsAnimating(const CalcResult& result) const
{
    return result.isCurrency && m_rates.currentRates() && m_rates.isRefreshing().value();
}

std::optional<std::pair<QString, QString>> CalculatorLeadCards::colorAccessibleText(const ColorValue& color) const
{
    const ColorFormat format = color.defaultFormat();
    return std::pair{QString::fromStdString(color.text(format)), QString::fromStdString(colorFormatTitle(format))};
}

// A square as high as a caption line, set in from the right and bottom edges. At scale 1, with a
// line height of 14 and a card ending at x 700 and y 120, it spans 676 to 690 across and 98 to 112
// down.
QRectF CalculatorLeadCards::badgeIcon(const QRectF& rect) const
{
    const double height = std::ceil(QFontMetricsF(m_environment.font(kit::DesignTokens::caption2Font)).height());
    return QRectF(rect.right() - m_environment.scaled(10) - height, rect.bottom() - m_environment.scaled(8) - height, height,
                  height);
}

// There is no button for a result without currency or while no rates are held, so the methods that
// ask for it need no check of their own. The margin turns a 14-wide symbol into a 22-wide target.
std::optional<QRectF> CalculatorLeadCards::refreshButton(const QRectF& rect, const CalcResult& result) const
{
    if (!result.isCurrency || !m_rates.currentRates())
        return std::nullopt;
    // A little more than the symbol, so the button is easy to hit.
    return badgeIcon(rect).adjusted(-4, -4, 4, 4);
}

// The return value says that the press hit the button. It is true even when no refresh could start
// and only a message was shown.
bool CalculatorLeadCards::pressCalculator(const QRectF& rect, QPointF position, const CalcResult& result)
{
    const auto button = refreshButton(rect, result);
    if (!button || !button->contains(position))
        return false;
    refreshRates();
    return true;
}

// Uses the same condition as refreshButton() but needs no position, so the action is offered
// exactly when the button exists.
std::optional<QString> CalculatorLeadCards::calculatorActionName(const CalcResult& result) const
{
    if (!result.isCurrency || !m_rates.currentRates())
        return std::nullopt;
    return QCoreApplication::translate("CalculatorCard", "Refresh Exchange Rates");
}

// Asking for the name first makes this a no-op for results that offer no action.
void CalculatorLeadCards::doCalculatorAction(const CalcResult& result)
{
    if (calculatorActionName(result))
        refreshRates();
}

// Without a usable feed the user gets a message, provided a showMessage handler is set, and the
// store is not asked to refresh.
void CalculatorLeadCards::refreshRates()
{
    if (!m_rates.canFetch()) {
        if (showMessage)
            showMessage(QCoreApplication::translate("CalculatorCard",
                                                    "Exchange rates can't be refreshed: no currency feed is set."));
        return;
    }
    m_rates.refreshNow();
}

// Returns true only when the hover state changes: entering the button gives true, moving about
// inside it false, leaving it true. A result without a button counts as not hovered, which clears
// a flag left from the result before.
bool CalculatorLeadCards::hoverCalculator(const QRectF& rect, QPointF position, const CalcResult& result)
{
    const auto button = refreshButton(rect, result);
    const bool over = button && button->contains(position);
    if (over == m_refreshHovered)
        return false;
    m_refreshHovered = over;
    return true;
}

// Follows the same rule as hoverCalculator(): true only if the flag was set and has now been
// cleared.
bool CalculatorLeadCards::leaveCalculator()
{
    if (!m_refreshHovered)
        return false;
    m_refreshHovered = false;
    return true;
}

std::optional<QString> CalculatorLeadCards::calculatorToolTip(const QRectF& rect, QPointF position,
                                                              const CalcResult& result) const
{
    const auto button = refreshButton(rect, result);
    if (!button || !button->contains(position))
        return std::nullopt;
    return QCoreApplication::translate("CalculatorCard", "Refresh Exchange Rates");
}

void CalculatorLeadCards::paintRatesBadge(QPainter& painter, const QRectF& rect)
{
    const auto* rates = m_rates.currentRates();
    if (!rates)
        return; // no rates, no badge
    const auto& env = m_environment;
    const QFont caption = env.font(kit::DesignTokens::caption2Font);
    const QFontMetricsF metrics(caption);
    const QString text = ratesFreshnessText(rates->fetchedAt, toReferenceSeconds(m_clock.now()));
    const double height = std::ceil(metrics.height());
    const double bottom = rect.bottom() - env.scaled(8);
    const QColor tertiary = env.color(kit::DesignTokens::textTertiary());
    const QRectF icon = badgeIcon(rect);
    // The save and restore pair confines the rotation to the symbol; the text drawn afterwards
    // stays upright.
    painter.save();
    // The angle comes from the monotonic clock, so setting the system time does not make the
    // symbol jump.
    if (m_rates.isRefreshing().value()) {
        // One turn a second while the refresh runs.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.monotonicNow().time_since_epoch()).count();
        // Moving the origin to the symbol's centre and back makes it turn in place instead of
        // swinging around the painter's origin.
        painter.translate(icon.center());
        // 250 ms into a second gives 90 degrees and 999 ms gives 359.64, after which the angle
        // starts again at 0 without a visible step.
        painter.rotate(static_cast<double>(ms % 1000) * 0.36);
        painter.translate(-icon.center());
    }
    kit::drawSymbol(painter, QStringLiteral("arrow.clockwise"), icon,
                    m_refreshHovered ? env.color(kit::DesignTokens::textSecondary()) : tertiary);
    painter.restore();
    // The text ends one small gap left of the symbol. Its box has the same bottom and height as
    // badgeIcon(), so the two share a line.
    const double width = metrics.horizontalAdvance(text);
    painter.setFont(caption);
    painter.setPen(tertiary);
    painter.drawText(QRectF(icon.left() - env.scaled(4) - width, bottom - height, width, height),
                     Qt::AlignRight | Qt::AlignVCenter, text);
}

void CalculatorLeadCards::paintColor(QPainter& painter, const QRectF& rect, const ColorValue& color, bool selected,
                                     bool hovered)
{
    paintColorCard(painter, m_environment, rect, color, selected, hovered);
}

} // namespace kv::calc
