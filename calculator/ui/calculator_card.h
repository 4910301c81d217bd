#pragma once
// The calculator's lead card: question and answer side by side with the muted words of a
// calculation, or the engine's complaint on one line; for currency answers the age of the
// rates ("Updated …") in the corner, the arrow turning while a refresh runs. What is drawn is
// decided by the plain functions here; the views only paint it.

#include "calculator/calc_number_format.h"
#include "calculator/calc_types.h"
#include "launcher/ui/lead_card.h"
#include "palette/kit/popover_menu.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv::kit {
class KitEnvironment;
}

namespace kv::calc {

class CalculatorCoordinator;
class CurrencyRateStore;

// The side of the "arrow.right" between a card's two columns: the symbol in the title-3 font
// (15 points, semibold, at the interface scale), as the calculator and the colour cards draw it.
double leadCardArrowSide(const kit::KitEnvironment& environment);

// The text split into muted and plain runs, spacing kept exactly.
std::vector<launcher_ui::LeadCardRun> highlightedCalcText(const QString& text);

// What the card shows for a result in the user's number format.
struct CalculatorCardContent {
    bool isError = false;
    launcher_ui::LeadCardColumn question; // value layout
    launcher_ui::LeadCardColumn answer;
    QString message;                      // error layout, one line
    bool showsRatesBadge = false;
};
CalculatorCardContent calculatorCardContent(const CalcResult& result, const CalcNumberFormat& format);

// "Updated " and the fetch time relative to `now` ("today at 10:05"), both seconds since 2001.
QString ratesFreshnessText(double fetchedAt, double now);

struct CalculatorResultMenu {
    QString title;
    std::vector<kit::PopoverMenuItem> items;
};
// Copy Answer, Put Answer in Search Bar (only for a chainable answer), Copy Calculation.
CalculatorResultMenu calculatorResultActions(const CalcResult& result, const CalcNumberFormat& format,
                                             std::function<CalculatorCoordinator&()> coordinator);

} // namespace kv::calc
