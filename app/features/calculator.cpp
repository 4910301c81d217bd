// The calculator in the running program; see calculator.h.

#include "app/features/calculator.h"
#include "platform/pasteboard.h"

#include "calculator/calc_memo.h"
#include "calculator/calculator_history_store.h"
#include "calculator/currency_rate_store.h"
#include "calculator/ui/calculator_coordinator.h"
#include "calculator/ui/calculator_history_screen.h"
#include "calculator/ui/calculator_lead_cards.h"
#include "core/region_number_format.h"
#include "palette/core/root_palette_controller.h"
#include "palette/ui/palette_assembly.h"
#include "settings/app_settings.h"

#include <QLocale>

namespace kv {

CalcNumberFormat calculatorNumberFormat(const AppSettings& settings, const RegionNumberFormatMonitor& region)
{
    if (settings.calcNumberStyle.value() == CalcNumberStyle::english)
        return CalcNumberFormat::english();
    return region.system().value();
}

std::optional<std::string> localeCurrency()
{
    const QString code = QLocale::system().currencySymbol(QLocale::CurrencyIsoCode);
    return code.size() == 3 ? std::optional<std::string>(code.toStdString()) : std::nullopt;
}

CalcNumberFormat CalculatorFeature::numberFormat() const
{
    return calculatorNumberFormat(m_services.settings, m_stores.regionFormat);
}

CalculatorFeature::CalculatorFeature(CoreServices& services, CalculatorStores stores)
    : m_services(services), m_stores(stores), m_ratesArrow(services.scheduler)
{
}

CalculatorFeature::~CalculatorFeature()
{
    m_ratesArrow.cancel();
    m_subscriptions.clear();
    m_stores.history.onWriteFailed = nullptr;
}

std::vector<FeatureStep> CalculatorFeature::startSteps()
{
    return {{"currencyRates", [this] { start(); }}};
}

std::vector<FeatureStep> CalculatorFeature::shutdownSteps()
{
    return {{"currencyRates", [this] {
                 m_ratesStopped = true;
                 m_stores.currencyRates.stop();
             }}};
}

void CalculatorFeature::start()
{
    // Answers read again whenever the rates, a refresh or the number format change, also
    // while the palette shows them; the rates' arrow turns while a refresh runs.
    auto bump = [this] {
        ++m_revision;
        refreshViews();
    };
    m_subscriptions.push_back(m_stores.currencyRates.rates().observe([bump](const auto&) { bump(); }));
    m_subscriptions.push_back(m_stores.currencyRates.isRefreshing().observe([this, bump](bool refreshing) {
        bump();
        if (refreshing)
            turnRatesArrow();
    }));
    m_subscriptions.push_back(m_stores.history.entries().observe([this](const auto&) {
        if (m_services.palette.mode() == PaletteMode::calculatorHistory)
            refreshViews();
    }));
    m_subscriptions.push_back(m_stores.regionFormat.observe([bump](const CalcNumberFormat&) { bump(); }));
    m_subscriptions.push_back(m_services.settings.calcNumberStyle.observe([bump](CalcNumberStyle) { bump(); }));
    m_stores.history.onWriteFailed = [this](const QString& message) { m_services.showFailure(message); };
    // The first refresh builds the network stack (its proxy and TLS libraries), tens of
    // milliseconds the palette's first frame need not wait for; the rates come later anyway.
    m_services.afterFirstFrame([this] {
        if (!m_ratesStopped)
            m_stores.currencyRates.startPump();
    });
}

calc::CalculatorCoordinator& CalculatorFeature::coordinator()
{
    if (!m_coordinator) {
        CoreServices& core = m_services;
        calc::CalculatorServices services;
        services.numberFormat = [this] { return numberFormat(); };
        // Hiding the palette also ends the menu search and window switcher sessions.
        services.dismiss = [&core] { core.hidePalette(false); };
        services.dismissRestoringFocus = [&core] { core.hidePalette(true); };
        // Through the desktop's clipboard as the history knows it, not the toolkit's: the palette
        // has gone by then, and a Wayland compositor takes a new clipboard from the toolkit only
        // while one of its windows has the keyboard. The answer is recorded as any copy is.
        services.copy = [&core](const QString& text) {
            core.pasteboard.write({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}});
        };
        services.isComposing = [&core] { return core.palette.isComposing(); };
        services.rewriteQuery = [&core](const QString& query) {
            core.palette.setQuery(query);
            core.palette.bumpQueryRewriteToken();
        };
        services.present = [&core](kit::DialogRequest request, std::function<void(int)> answer) {
            core.presentDialog(std::move(request), std::move(answer));
        };
        m_coordinator = std::make_unique<calc::CalculatorCoordinator>(m_stores.history, std::move(services));
    }
    return *m_coordinator;
}

calc::CalculatorLeadCards& CalculatorFeature::cards()
{
    if (!m_cards) {
        m_cards = std::make_unique<calc::CalculatorLeadCards>(
            m_services.kit, [this] { return numberFormat(); }, m_stores.currencyRates, m_services.clock);
        m_cards->showMessage = [this](const QString& message) { m_services.showFailure(message); };
    }
    return *m_cards;
}

void CalculatorFeature::refreshViews()
{
    m_services.refreshPalette();
}

void CalculatorFeature::turnRatesArrow()
{
    m_ratesArrow.arm(std::chrono::milliseconds(50), [this] {
        if (!m_stores.currencyRates.isRefreshing().value())
            return;
        m_services.repaintLauncherRows();
        turnRatesArrow();
    });
}

void CalculatorFeature::registerScreens(PaletteAssembly& assembly)
{
    RootPaletteController* root = &assembly.root;
    assembly.screens.registerScreen(PaletteMode::calculatorHistory, [this, root] {
        calc::CalculatorHistoryServices services;
        services.history = &m_stores.history;
        services.palette = &m_services.palette;
        services.environment = &m_services.kit;
        services.cards = &cards();
        services.evaluate = [this](const QString& query) {
            return m_stores.memo.evaluate(query.toStdString(), m_stores.currencyRates.currentRates(), numberFormat(),
                                          localeCurrency());
        };
        services.numberFormat = [this] { return numberFormat(); };
        services.coordinator = [this]() -> calc::CalculatorCoordinator& { return coordinator(); };
        services.openActions = [root] { root->openActions(); };
        services.now = [this] { return std::chrono::duration<double>(m_services.clock.now().time_since_epoch()).count(); };
        services.calendar = [] { return calc::CalcCalendar::current(); };
        services.scheduler = &m_services.scheduler;
        return std::make_unique<calc::CalculatorHistoryScreen>(std::move(services));
    });
}

} // namespace kv
