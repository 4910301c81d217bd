#pragma once
// The launcher's calculator and colour cards as the application hands them to the launcher
// list: the number format and the rates are read when a card is painted.

#include "calculator/calc_number_format.h"
#include "launcher/ui/lead_card.h"

#include <functional>
#include <optional>

namespace kv {
class Clock;
}
namespace kv::kit {
class KitEnvironment;
}

namespace kv::calc {

class CurrencyRateStore;

class CalculatorLeadCards final : public launcher_ui::LeadCardViews {
public:
    CalculatorLeadCards(kit::KitEnvironment& environment, std::function<CalcNumberFormat()> numberFormat,
                        CurrencyRateStore& rates, const Clock& clock);

    // Where a refresh that cannot run says why.
    std::function<void(const QString& message)> showMessage;
    // The refresh button's rectangle in a card of `rect`; none when the card shows no badge.
    std::optional<QRectF> refreshButton(const QRectF& rect, const CalcResult& result) const;

    void paintCalculator(QPainter& painter, const QRectF& rect, const CalcResult& result, bool selected,
                         bool hovered) override;
    void paintColor(QPainter& painter, const QRectF& rect, const ColorValue& color, bool selected,
                    bool hovered) override;
    bool pressCalculator(const QRectF& rect, QPointF position, const CalcResult& result) override;
    bool hoverCalculator(const QRectF& rect, QPointF position, const CalcResult& result) override;
    bool leaveCalculator() override;
    std::optional<std::pair<QString, QString>> calculatorAccessibleText(const CalcResult& result) const override;
    std::optional<std::pair<QString, QString>> colorAccessibleText(const ColorValue& color) const override;
    bool calculatorIsAnimating(const CalcResult& result) const override;
    std::optional<QString> calculatorActionName(const CalcResult& result) const override;
    void doCalculatorAction(const CalcResult& result) override;
    std::optional<QString> calculatorToolTip(const QRectF& rect, QPointF position,
                                             const CalcResult& result) const override;
    // The pointer is over the refresh button: its arrow takes the stronger colour.
    bool refreshHovered() const { return m_refreshHovered; }

private:
    void refreshRates();
    void paintRatesBadge(QPainter& painter, const QRectF& rect);
    QRectF badgeIcon(const QRectF& rect) const;

    kit::KitEnvironment& m_environment;
    std::function<CalcNumberFormat()> m_numberFormat;
    CurrencyRateStore& m_rates;
    const Clock& m_clock;
    bool m_refreshHovered = false;
};

} // namespace kv::calc
