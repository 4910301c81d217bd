#pragma once
// The launcher's calculator and colour cards as the application hands them to the launcher
// list: the number format and the rates are read when a card is painted.

#include "calculator/calc_number_format.h"
#include "launcher/ui/lead_card.h"

#include <functional>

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
                        const CurrencyRateStore& rates, const Clock& clock);

    void paintCalculator(QPainter& painter, const QRectF& rect, const CalcResult& result, bool selected,
                         bool hovered) override;
    void paintColor(QPainter& painter, const QRectF& rect, const ColorValue& color, bool selected,
                    bool hovered) override;

private:
    void paintRatesBadge(QPainter& painter, const QRectF& rect);

    kit::KitEnvironment& m_environment;
    std::function<CalcNumberFormat()> m_numberFormat;
    const CurrencyRateStore& m_rates;
    const Clock& m_clock;
};

} // namespace kv::calc
