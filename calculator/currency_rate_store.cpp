/*
 * Loads the kept rates at construction, then replaces them with whatever a fetch brings. The pump
 * and the user's request both end in refresh, which publishes any rates that arrive but records
 * m_completedAt and writes the file for a complete set only. pumpStep decides between waiting and
 * fetching by the age of m_completedAt; pumpAfter and pumpUntil do the waiting and lead back to
 * pumpStep. Callbacks hold m_self weakly, and the destructor nulls the pointer inside, so a late
 * one finds no store to touch.
 */
#include "calculator/currency_rate_store.h"

#include "calculator/currency.h"
#include "calculator/currency_rates_json.h"
#include "platform/async.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/whole_save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

namespace kv::calc {

Q_LOGGING_CATEGORY(lcCurrencyRates, "com.kestrova.calculator.rates")

namespace {

bool holdsCrypto(const CurrencyRates& rates)
{
    const auto& codes = CalcCurrency::cryptoCodes();
    return std::any_of(codes.begin(), codes.end(), [&](const std::string& code) { return rates.rates.contains(code); });
}

} // namespace

CurrencyRateStore::CurrencyRateStore(QString cacheFile, CurrencyRatesSource& source, const Clock& clock, Scheduler& scheduler)
    : m_file(std::move(cacheFile)), m_source(source), m_clock(clock), m_pump(scheduler),
      m_self(std::make_shared<CurrencyRateStore*>(this))
{
    m_writer.setMaxThreadCount(1);
    // Set before the file is read, because the early returns below would otherwise leave the flag
    // of an earlier store in force.
    setRateSourceMissing(!source.isConfigured());
    QFile file(m_file);
    if (!file.open(QIODevice::ReadOnly))
        return;
    auto decoded = decodeCurrencyRates(file.readAll());
    if (!decoded) {
        qCWarning(lcCurrencyRates) << "the stored exchange rates do not read; they stay on disk until the next fetch";
        return;
    }
    m_rates.set(decoded->rates);
    // Fiat rates alone stay usable but give no completed moment when the source offers crypto, so
    // the first pumpStep fetches at once.
    if (!decoded->rates.rates.empty() && (holdsCrypto(decoded->rates) || !m_source.providesCrypto()))
        m_completedAt = decoded->rates.fetchedAt;
}

CurrencyRateStore::~CurrencyRateStore()
{
    *m_self = nullptr;
    m_source.cancel();
    // A write under way is a few kilobytes: let it end, so the next start finds the rates.
    m_writer.waitForDone();
}

QString CurrencyRateStore::defaultFilePath(const QString& cachesFolder)
{
    return cachesFolder + QStringLiteral("/currency-rates.json");
}

void CurrencyRateStore::startPump()
{
    if (!m_source.isConfigured())
        return;
    m_pumpRunning = true;
    // Drops a wait from an earlier start, leaving one chain of waits after a restart.
    m_pump.cancel();
    pumpStep();
}

void CurrencyRateStore::stop()
{
    m_pumpRunning = false;
    m_pump.cancel();
    m_source.cancel();
    // A cancelled fetch never runs its callback, so the flag refreshNow set has to be cleared
    // here; left true, it would block later requests.
    m_isRefreshing.set(false);
}

void CurrencyRateStore::pumpAfter(double seconds)
{
    const Duration wait = secondsToDuration(seconds);
    pumpUntil(m_clock.now() + std::chrono::duration_cast<WallTime::duration>(wait), m_clock.monotonicNow() + wait);
}

void CurrencyRateStore::pumpUntil(WallTime wallEnd, MonotonicTime monotonicEnd)
{
    constexpr Duration slice = std::chrono::minutes(1);
    const Duration left = std::min<Duration>(monotonicEnd - m_clock.monotonicNow(), wallEnd - m_clock.now());
    if (left <= Duration::zero()) {
        pumpStep();
        return;
    }
    std::weak_ptr<CurrencyRateStore*> weak = m_self;
    m_pump.arm(std::min(left, slice), [weak, wallEnd, monotonicEnd] {
        if (auto self = weak.lock(); self && *self && (*self)->m_pumpRunning)
            (*self)->pumpUntil(wallEnd, monotonicEnd);
    });
}

void CurrencyRateStore::pumpStep()
{
    if (m_completedAt) {
        double age = toReferenceSeconds(m_clock.now()) - *m_completedAt;
        // Written as a negation because comparisons with NaN are false: both NaN and a negative
        // age land here.
        if (!(age >= 0))
            age = 0; // a clock set back, or not a number
        if (age < kFreshSeconds) {
            // Rates two hours old wait 86,400 - 7,200 = 79,200 seconds.
            pumpAfter(kFreshSeconds - age);
            return;
        }
    }
    std::weak_ptr<CurrencyRateStore*> weak = m_self;
    refresh([weak](bool complete) {
        if (auto self = weak.lock(); self && *self && (*self)->m_pumpRunning)
            (*self)->pumpAfter(complete ? kFreshSeconds : kRetrySeconds);
    });
}

void CurrencyRateStore::refresh(std::function<void(bool)> done)
{
    std::weak_ptr<CurrencyRateStore*> weak = m_self;
    m_source.fetchRates([weak, done = std::move(done)](std::optional<FetchedRates> fetched) {
        auto self = weak.lock();
        if (!self || !*self)
            return;
        CurrencyRateStore& store = **self;
        bool complete = false;
        if (fetched) {
            // The newest fiat rates are used at once, even without their crypto half.
            store.m_rates.set(fetched->rates);
            if (fetched->hasCrypto || !store.m_source.providesCrypto()) {
                complete = true;
                store.m_completedAt = fetched->rates.fetchedAt;
                store.keep(fetched->rates);
            }
        }
        if (done)
            done(complete);
    });
}

// The path and the encoded bytes are copied into the task, so the writer thread reads no member of
// the store.
void CurrencyRateStore::keep(const CurrencyRates& rates)
{
    (void)futureOnPool(m_writer, [path = m_file, bytes = encodeCurrencyRates(rates)] {
        WholeSaveFile file(path);
        // The conditions run left to right and stop at the first failure, so commit is reached
        // only after the write was accepted.
        if (!ensurePrivateDirectory(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(bytes) < 0 || !file.commit())
            qCWarning(lcCurrencyRates) << "could not keep the exchange rates for offline use";
    });
}

void CurrencyRateStore::refreshNow()
{
    if (m_isRefreshing.value())
        return;
    m_isRefreshing.set(true);
    std::weak_ptr<CurrencyRateStore*> weak = m_self;
    refresh([weak](bool) {
        if (auto self = weak.lock(); self && *self)
            (*self)->m_isRefreshing.set(false);
    });
}

} // namespace kv::calc
