#include "calculator/currency_rate_store.h"

#include "calculator/currency.h"
#include "calculator/currency_rates_json.h"
#include "platform/clock.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

#include <time.h>

namespace kv::calc {

Q_LOGGING_CATEGORY(lcCurrencyRates, "com.kestrova.calculator.rates")

namespace {

bool holdsCrypto(const CurrencyRates& rates)
{
    const auto& codes = CalcCurrency::cryptoCodes();
    return std::any_of(codes.begin(), codes.end(), [&](const std::string& code) { return rates.rates.contains(code); });
}

Duration bootTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

CurrencyRateStore::CurrencyRateStore(QString cacheFile, CurrencyRatesSource& source, const Clock& clock, Scheduler& scheduler)
    : m_file(std::move(cacheFile)), m_source(source), m_clock(clock), m_pump(scheduler),
      m_continuous(bootTimeNow), m_self(std::make_shared<CurrencyRateStore*>(this))
{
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
    if (!decoded->rates.rates.empty() && (holdsCrypto(decoded->rates) || !m_source.providesCrypto()))
        m_completedAt = decoded->rates.fetchedAt;
}

CurrencyRateStore::~CurrencyRateStore()
{
    *m_self = nullptr;
    m_source.cancel();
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
    m_pump.cancel();
    m_pumpEnd.reset();
    pumpStep();
}

void CurrencyRateStore::stop()
{
    m_pumpRunning = false;
    m_pump.cancel();
    m_pumpEnd.reset();
    m_source.cancel();
    m_isRefreshing.set(false);
}

void CurrencyRateStore::pumpAfter(double seconds)
{
    armPump(secondsToDuration(seconds));
}

void CurrencyRateStore::armPump(Duration wait)
{
    m_pumpEnd = m_continuous() + wait;
    std::weak_ptr<CurrencyRateStore*> weak = m_self;
    m_pump.arm(wait, [weak] {
        if (auto self = weak.lock(); self && *self && (*self)->m_pumpRunning) {
            (*self)->m_pumpEnd.reset();
            (*self)->pumpStep();
        }
    });
}

void CurrencyRateStore::woke()
{
    if (!m_pumpRunning || !m_pumpEnd)
        return; // no wait running (a fetch is in flight, or no pump)
    const Duration left = *m_pumpEnd - m_continuous();
    if (left > Duration::zero()) {
        armPump(left);
        return;
    }
    m_pump.cancel();
    m_pumpEnd.reset();
    pumpStep();
}

void CurrencyRateStore::pumpStep()
{
    if (m_completedAt) {
        double age = toReferenceSeconds(m_clock.now()) - *m_completedAt;
        if (!(age >= 0))
            age = 0; // a clock set back, or not a number
        if (age < kFreshSeconds) {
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
                QSaveFile file(store.m_file);
                const QString folder = QFileInfo(store.m_file).absolutePath();
                if (!ensurePrivateDirectory(folder) || !file.open(QIODevice::WriteOnly)
                    || file.write(encodeCurrencyRates(fetched->rates)) < 0 || !file.commit())
                    qCWarning(lcCurrencyRates) << "could not keep the exchange rates for offline use";
            }
        }
        if (done)
            done(complete);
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
