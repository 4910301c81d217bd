#pragma once
// The exchange rates the calculator converts with: loaded from "currency-rates.json" in the
// caches folder at start, kept fresh by a pump that fetches at most once a day while all is well
// and every thirty minutes while it is not, refreshed on the user's request, and published to
// the views. Waits run on the scheduler, so tests move them with a manual clock. Main thread only;
// the file is written on a writer thread of the store's own, one write after another, so the
// newest rates are the ones left on disk and the palette never waits on the disk.

#include "calculator/calc_types.h"
#include "calculator/currency_feed.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QString>
#include <QThreadPool>

#include <optional>

namespace kv {
class Clock;
}

namespace kv::calc {

class CurrencyRateStore {
public:
    static constexpr double kFreshSeconds = 86'400;
    static constexpr double kRetrySeconds = 1'800;

    // `source` may be unconfigured: the store then only loads the file and never fetches.
    CurrencyRateStore(QString cacheFile, CurrencyRatesSource& source, const Clock& clock, Scheduler& scheduler);
    ~CurrencyRateStore();
    CurrencyRateStore(const CurrencyRateStore&) = delete;
    CurrencyRateStore& operator=(const CurrencyRateStore&) = delete;

    static QString defaultFilePath(const QString& cachesFolder);

    const Observable<std::optional<CurrencyRates>>& rates() const { return m_rates; }
    const Observable<bool>& isRefreshing() const { return m_isRefreshing; }
    Observable<std::optional<CurrencyRates>>& rates() { return m_rates; }
    Observable<bool>& isRefreshing() { return m_isRefreshing; }
    const CurrencyRates* currentRates() const { return m_rates.value() ? &*m_rates.value() : nullptr; }
    std::optional<double> completedAt() const { return m_completedAt; }
    bool canFetch() const { return m_source.isConfigured(); }
    const QString& fileName() const { return m_file; }

    // Starts (or restarts) the pump; it fetches at once when the rates are stale or incomplete.
    void startPump();
    // Ends the pump and drops fetches in flight.
    void stop();
    // One fetch applied to the store; `done` hears whether complete rates were taken.
    void refresh(std::function<void(bool)> done = {});
    // The user's refresh; a second request while one runs does nothing.
    void refreshNow();

private:
    void pumpStep();
    void pumpAfter(double seconds);
    // Waits on in slices until the wall clock or the monotonic one reaches its end: the
    // monotonic clock stops while the computer sleeps, so a day asleep ends the wait on waking.
    void pumpUntil(WallTime wallEnd, MonotonicTime monotonicEnd);

    QString m_file;
    CurrencyRatesSource& m_source;
    const Clock& m_clock;
    Observable<std::optional<CurrencyRates>> m_rates;
    Observable<bool> m_isRefreshing{false};
    std::optional<double> m_completedAt;
    void keep(const CurrencyRates& rates);

    ScheduledTask m_pump;
    QThreadPool m_writer;
    bool m_pumpRunning = false;
    std::shared_ptr<CurrencyRateStore*> m_self;
};

} // namespace kv::calc
