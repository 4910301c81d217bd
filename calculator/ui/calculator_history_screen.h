#pragma once
// The palette screen of the calculator history: what is typed is evaluated as a calculation
// (the live row, first) and filters the stored calculations under their age sections. Rows,
// keys, menus and sections are plain logic here; CalculatorHistoryListView paints them.

#include "calculator/calc_calendar.h"
#include "calculator/calc_number_format.h"
#include "calculator/calc_types.h"
#include "calculator/calculator_history_store.h"
#include "palette/core/palette_screen.h"

#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace kv {
class PaletteState;
class Scheduler;
}
namespace kv::kit {
class KitEnvironment;
}
namespace kv::launcher_ui {
class LeadCardViews;
}

namespace kv::calc {

class CalculatorCoordinator;

// "Today", "Yesterday", "This Week", "This Month" or "Earlier" for an instant (seconds since
// 1970) seen at `now`, in the calendar's zone and week rules.
QString dateSectionTitle(double instant, double now, const CalcCalendar& calendar);

// What the screen reaches; the application fills it.
struct CalculatorHistoryServices {
    CalculatorHistoryStore* history = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* environment = nullptr;
    launcher_ui::LeadCardViews* cards = nullptr;
    std::function<std::optional<CalcResult>(const QString& query)> evaluate;
    std::function<CalcNumberFormat()> numberFormat;
    std::function<CalculatorCoordinator&()> coordinator;
    std::function<void()> openActions;
    std::function<double()> now; // seconds since 1970
    std::function<CalcCalendar()> calendar;
    // Drives the list's thin scroll bar; without one the list still scrolls, without a bar.
    Scheduler* scheduler = nullptr;
};

class CalculatorHistoryScreen final : public PaletteScreen {
public:
    using Row = std::variant<CalcResult, CalcHistoryEntry>;

    explicit CalculatorHistoryScreen(CalculatorHistoryServices services);

    const std::vector<Row>& rows() const { return m_rows; }
    const std::vector<CalcHistoryEntry>& results() const { return m_results; }
    const std::optional<CalcResult>& live() const { return m_live; }
    // The empty view's sentence, none while there are rows.
    std::optional<QString> emptyText() const;
    struct Menu {
        QString title;
        std::vector<kit::PopoverMenuItem> items;
    };
    Menu entryActions(const CalcHistoryEntry& entry) const;

    std::int64_t rowCount() const override { return static_cast<std::int64_t>(m_rows.size()); }
    QString primaryActionTitle() const override;
    bool canActivate(std::int64_t index) const override;
    bool hasActions(std::int64_t index) const override;
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool commandActivate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

private:
    const Row* row(std::int64_t index) const;

    CalculatorHistoryServices m_services;
    std::vector<CalcHistoryEntry> m_results;
    std::optional<CalcResult> m_live;
    std::vector<Row> m_rows;
};

} // namespace kv::calc
