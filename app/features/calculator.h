#pragma once
// The calculator in the running program: the coordinator of answer actions and the cards the
// launcher draws (both made on first use), the history screen, and the start step that moves the
// answers' revision whenever an answer may read differently (new rates, a refresh starting or
// ending, another number format) and turns the rates' arrow while a refresh runs; the number
// format in force and the currency of the user's locale. The stores (history, rates, memo, the
// region's format) stay in the core, which hands them to the module. Main thread only.

#include "app/kernel/core_services.h"
#include "app/kernel/feature_module.h"
#include "core/calc_number_format.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kv {

class AppSettings;
class SleepWatch;
class RegionNumberFormatMonitor;
namespace calc {
class CalcMemo;
class CalculatorCoordinator;
class CalculatorHistoryStore;
class CalculatorLeadCards;
class CurrencyRateStore;
}

// The core's stores the calculator reads: the region's number format, the exchange rates, the
// history of answers and the memo of answers already worked out.
struct CalculatorStores {
    RegionNumberFormatMonitor& regionFormat;
    calc::CurrencyRateStore& currencyRates;
    calc::CalculatorHistoryStore& history;
    calc::CalcMemo& memo;
};

// The number format answers are written in: the style setting's, else the region's format.
CalcNumberFormat calculatorNumberFormat(const AppSettings& settings, const RegionNumberFormatMonitor& region);
// The currency of the user's locale, by its ISO code; none when the locale names none.
std::optional<std::string> localeCurrency();

class CalculatorFeature final : public FeatureModule {
public:
    CalculatorFeature(CoreServices& services, CalculatorStores stores);
    ~CalculatorFeature() override;

    std::string_view name() const override { return "calculator"; }
    std::vector<FeatureStep> startSteps() override;
    std::vector<FeatureStep> shutdownSteps() override;
    void registerScreens(PaletteAssembly& palette) override;

    calc::CalculatorCoordinator& coordinator();
    calc::CalculatorLeadCards& cards();
    // Moves whenever an answer may read differently: new rates, a refresh starting or ending,
    // another number format.
    std::int64_t revision() const { return m_revision; }
    CalcNumberFormat numberFormat() const;

private:
    void start();
    void refreshViews();
    void turnRatesArrow();

    CoreServices& m_services;
    CalculatorStores m_stores;
    bool m_ratesStopped = false; // the shutdown step ran before the first refresh began
    std::unique_ptr<calc::CalculatorCoordinator> m_coordinator;
    std::unique_ptr<calc::CalculatorLeadCards> m_cards;
    std::vector<Subscription> m_subscriptions;
    std::int64_t m_revision = 0;
    ScheduledTask m_ratesArrow;
    // Tells the rate store of each wake, so that the pump's day counts the time asleep.
    std::unique_ptr<SleepWatch> m_wake;
};

} // namespace kv
