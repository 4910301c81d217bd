#pragma once
// The network side of the exchange rates. A configured currency feed gives two JSON documents
// (fiat quotes against one source currency, and the prices of the crypto currencies), turned
// into one set of rates; its base address is a setting: KESTROVA_CURRENCY_FEED_URL in the
// environment, else the address the program was built with. Without one, the European Central
// Bank's daily euro reference rates are read instead (public, no key, no crypto currencies).
// Only HTTPS is accepted, plain HTTP only for loopback hosts; a refused address leaves no source
// at all, and the calculator says so. Main thread only.

#include "calculator/calc_types.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>


namespace kv {
class Clock;
class HttpClient;
}

namespace kv::calc {

struct FetchedRates {
    CurrencyRates rates;
    bool hasCrypto = false; // at least one crypto rate went in
};

enum class CurrencyFeedParseError { notJson, missingMember, wrongType, cannotParseResponse };

// Pure: the fiat document, the crypto document when one arrived, and the moment of the fetch.
std::expected<FetchedRates, CurrencyFeedParseError> parseCurrencyFeed(const QByteArray& fiat,
                                                                     const std::optional<QByteArray>& crypto,
                                                                     double fetchedAt);

// Pure: the European Central Bank's daily reference rates ("eurofxref-daily.xml", units of
// each currency per euro) as a set of rates with the euro as base.
std::expected<FetchedRates, CurrencyFeedParseError> parseEuroReferenceRates(const QByteArray& xml, double fetchedAt);

// Why a configured address cannot be used, as the user reads it; none when it can.
std::optional<QString> currencyFeedAddressProblem(const QUrl& base);

// Where the rates come from; the store asks it and tests may stand in for it.
class CurrencyRatesSource {
public:
    virtual ~CurrencyRatesSource() = default;
    virtual bool isConfigured() const = 0;
    // Whether a complete set holds crypto currencies; a source without any is complete with
    // its fiat rates alone.
    virtual bool providesCrypto() const { return true; }
    // `done` runs once on the main thread, with nothing when the fetch failed.
    virtual void fetchRates(std::function<void(std::optional<FetchedRates>)> done) = 0;
    // Drops the fetches in flight; their `done` never runs.
    virtual void cancel() = 0;
};

class CurrencyFeed final : public CurrencyRatesSource {
public:
    // Bodies larger than this count as a failed fetch.
    static constexpr qint64 kMaximumBodyBytes = 1 << 20;

    // The daily euro reference rates, published by the European Central Bank.
    static QUrl euroReferenceURL();

    // An empty base reads the euro reference rates from `euroReference`; a refused base (or a
    // refused `euroReference`) leaves the feed unconfigured.
    CurrencyFeed(const QUrl& base, const Clock& clock, const QUrl& euroReference = euroReferenceURL());
    ~CurrencyFeed() override;

    // KESTROVA_CURRENCY_FEED_URL, else the build's address (empty by default).
    static QUrl configuredBase();

    bool isConfigured() const override { return m_base.has_value() || m_euroReference.has_value(); }
    bool providesCrypto() const override { return m_base.has_value(); }
    void fetchRates(std::function<void(std::optional<FetchedRates>)> done) override;
    void cancel() override;

    QUrl fiatURL() const;
    QUrl cryptoURL() const;

private:
    struct Fetch;
    void fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done);
    void fetchNow(const QUrl& url, std::function<void(std::optional<QByteArray>)> done);

    std::optional<QUrl> m_base;
    std::optional<QUrl> m_euroReference;
    const Clock& m_clock;
    std::unique_ptr<HttpClient> m_network;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
};

} // namespace kv::calc
