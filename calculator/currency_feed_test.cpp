// The currency feed's documents, addresses and size cap, and the rate store's file, pump and
// refreshes against a loopback server with time moved by hand.
#include "calculator/currency.h"
#include "calculator/currency_feed.h"
#include "calculator/currency_rate_store.h"
#include "calculator/currency_rates_json.h"

#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>
#include <QFile>

#include <gtest/gtest.h>

namespace kv::calc {
namespace {

using kv::testing::LoopbackHttpServer;
using kv::testing::ManualClock;
using kv::testing::ManualScheduler;
using kv::testing::waitUntil;

// Quote keys are the source code followed by the target code: USDEUR 0.9 means 0.9 euro for one
// dollar.
const QByteArray kFiat = R"({"success":true,"source":"USD","quotes":{"USDEUR":0.9,"USDJPY":150}})";
// Here the number is the price of one coin in the target currency, the reverse direction of a fiat
// quote, so the parser has to invert it: 1 / 50000 = 0.00002 BTC for one dollar.
const QByteArray kCrypto = R"({"success":true,"target":"USD","rates":{"BTC":50000}})";

TEST(CurrencyFeed, ParsesTheDocumentsIntoOneSetOfRates)
{
    auto parsed = parseCurrencyFeed(kFiat, kCrypto, 42);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->rates.base, "USD");
    // Maps compare doubles exactly. USD appears with rate 1 although no quote names it, since the
    // base is added to the table.
    EXPECT_EQ(parsed->rates.rates, (std::map<std::string, double>{{"EUR", 0.9}, {"JPY", 150}, {"USD", 1}, {"BTC", 0.00002}}));
    EXPECT_EQ(parsed->rates.fetchedAt, 42);
    EXPECT_TRUE(parsed->hasCrypto);
}

TEST(CurrencyFeed, ParseTable)
{
    // With error set, only the error is compared; otherwise rates must match the whole table and
    // crypto_ is the expected hasCrypto.
    struct Case {
        const char* name;
        QByteArray fiat;
        std::optional<QByteArray> crypto;
        std::optional<CurrencyFeedParseError> error;
        std::map<std::string, double> rates;
        bool crypto_ = false;
    };
    // The fiat document decides success: without a usable quote the parse fails even beside good
    // crypto prices, while a crypto document that is malformed or priced in another currency is
    // just left out. Single bad entries are skipped: a key must be the source plus three capital
    // letters, so USDEU and USDEURO drop out. The DOGE price 1e-320 is positive, but its inverse
    // overflows to infinity; SOL at 100 becomes 0.01. For a code in both documents the crypto
    // price wins, so BTC is 0.00002 and not 0.5.
    const Case cases[] = {
        {"all quotes unusable", R"({"success":true,"source":"USD","quotes":{"USDEUR":0,"USDJPY":-1}})", kCrypto,
         CurrencyFeedParseError::cannotParseResponse, {}},
        {"empty quotes", R"({"success":true,"source":"USD","quotes":{}})", std::nullopt,
         CurrencyFeedParseError::cannotParseResponse, {}},
        {"feed says failure", R"({"success":false,"source":"USD","quotes":{"USDEUR":0.9}})", std::nullopt,
         CurrencyFeedParseError::cannotParseResponse, {}},
        {"base of four letters", R"({"success":true,"source":"USDT","quotes":{"USDTEU":0.9}})", std::nullopt,
         CurrencyFeedParseError::cannotParseResponse, {}},
        {"missing member", R"({"success":true,"quotes":{"USDEUR":0.9}})", std::nullopt, CurrencyFeedParseError::missingMember, {}},
        {"empty body", "", std::nullopt, CurrencyFeedParseError::notJson, {}},
        {"base quote stays 1", R"({"success":true,"source":"USD","quotes":{"USDUSD":0.98,"USDEUR":0.9}})", std::nullopt,
         std::nullopt, {{"EUR", 0.9}, {"USD", 1}}},
        {"bad keys skipped", R"({"success":true,"source":"USD","quotes":{"usdeur":0.9,"USDEU":1,"USDEURO":2,"EURGBP":3,"USDGBP":0.8}})",
         std::nullopt, std::nullopt, {{"GBP", 0.8}, {"USD", 1}}},
        {"crypto of another target ignored", kFiat, QByteArray(R"({"success":true,"target":"EUR","rates":{"BTC":50000}})"),
         std::nullopt, {{"EUR", 0.9}, {"JPY", 150}, {"USD", 1}}},
        {"crypto not JSON ignored", kFiat, QByteArray("<html>"), std::nullopt, {{"EUR", 0.9}, {"JPY", 150}, {"USD", 1}}},
        {"bad prices skipped", kFiat, QByteArray(R"({"success":true,"target":"USD","rates":{"BTC":0,"ETH":-2,"DOGE":1e-320,"SOL":100}})"),
         std::nullopt, {{"EUR", 0.9}, {"JPY", 150}, {"USD", 1}, {"SOL", 0.01}}, true},
        {"crypto wins over fiat", R"({"success":true,"source":"USD","quotes":{"USDBTC":0.5}})", kCrypto, std::nullopt,
         {{"BTC", 0.00002}, {"USD", 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parseCurrencyFeed(c.fiat, c.crypto, 1);
        if (c.error) {
            // ASSERT leaves the test here, since reading error() from a result that holds a value
            // is undefined.
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->rates.rates, c.rates);
        EXPECT_EQ(parsed->hasCrypto, c.crypto_);
    }
}

TEST(CurrencyFeed, AcceptsHttpsAndLoopbackOnly)
{
    EXPECT_FALSE(currencyFeedAddressProblem(QUrl("https://rates.example.org")));
    EXPECT_FALSE(currencyFeedAddressProblem(QUrl("http://127.0.0.1:8080")));
    EXPECT_FALSE(currencyFeedAddressProblem(QUrl("http://localhost:8080")));
    EXPECT_FALSE(currencyFeedAddressProblem(QUrl("http://[::1]:8080")));
    EXPECT_TRUE(currencyFeedAddressProblem(QUrl("http://rates.example.org")));
    EXPECT_TRUE(currencyFeedAddressProblem(QUrl("ftp://rates.example.org")));
    EXPECT_TRUE(currencyFeedAddressProblem(QUrl("not a url")));

    ManualClock clock;
    // A refused base does not fall back to the euro rates; only an empty one does, as the next
    // feed shows.
    EXPECT_FALSE(CurrencyFeed(QUrl("http://rates.example.org"), clock).isConfigured());
    // No address of one's own: the central bank's public daily rates, which hold no crypto.
    const CurrencyFeed euro(QUrl(), clock);
    EXPECT_TRUE(euro.isConfigured());
    EXPECT_FALSE(euro.providesCrypto());
    EXPECT_EQ(CurrencyFeed::euroReferenceURL().toString(), "https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml");
    // The base ends in a slash, and the expected addresses show it must not be doubled before the
    // path.
    const CurrencyFeed feed(QUrl("https://rates.example.org/"), clock);
    EXPECT_EQ(feed.fiatURL().toString(), "https://rates.example.org/api/v1/currencies");
    EXPECT_EQ(feed.cryptoURL().toString(),
              "https://rates.example.org/api/v1/currencies/crypto?symbols="
              "ADA,AVAX,BCH,BNB,BSV,BTC,DASH,DOGE,DOT,EOS,ETC,ETH,LTC,LUNA,NEO,POL,SHIB,SOL,TRX,USDT,XLM,XMR,XRP");
}

// Runs a real CurrencyFeed against a local server that answers by path; a test changes an entry of
// server.answers to make a document fail.
struct Feed : ::testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        feed = std::make_unique<CurrencyFeed>(server.base(), clock);
        fiatPath = feed->fiatURL().path();
        // Keeps the query along with the path, because the symbols are part of the key under which
        // the server looks up its answer.
        cryptoPath = feed->cryptoURL().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority);
        server.answers[fiatPath] = {200, kFiat};
        server.answers[cryptoPath] = {200, kCrypto};
    }
    // The outer optional tells whether the callback ran, the inner one whether the fetch brought
    // rates. A failed fetch is therefore a filled outer optional around an empty one.
    std::optional<std::optional<FetchedRates>> fetch()
    {
        std::optional<std::optional<FetchedRates>> answer;
        feed->fetchRates([&](std::optional<FetchedRates> r) { answer = std::move(r); });
        // EXPECT, because ASSERT cannot be used in a function that returns a value; callers assert
        // on the outer optional instead.
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        return answer;
    }
    // Members are destroyed in reverse order, so the feed goes before the server it talks to and
    // the clock it holds by reference.
    ManualClock clock;
    LoopbackHttpServer server;
    std::unique_ptr<CurrencyFeed> feed;
    QString fiatPath, cryptoPath;
};

TEST_F(Feed, FetchesBothDocumentsAndStampsTheMomentTheyArrived)
{
    auto answer = fetch();
    ASSERT_TRUE(answer && *answer);
    EXPECT_TRUE((*answer)->hasCrypto);
    // Exact equality holds because the manual clock stands still during the fetch.
    EXPECT_EQ((*answer)->rates.fetchedAt, toReferenceSeconds(clock.now()));
    EXPECT_EQ(server.count(fiatPath), 1);
    EXPECT_EQ(server.count(cryptoPath), 1);
}

TEST_F(Feed, FailedOrOversizedDocumentsCountAsNothing)
{
    server.answers[cryptoPath] = {500, kCrypto};
    auto answer = fetch();
    ASSERT_TRUE(answer && *answer);
    EXPECT_FALSE((*answer)->hasCrypto); // fiat alone still answers

    // 204 is in the success range and still has to count as a failed fetch.
    for (int status : {204, 404, 500}) {
        server.answers[fiatPath] = {status, kFiat};
        answer = fetch();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer) << status;
    }
    // A body over 1 MiB is not read, whatever it holds.
    QByteArray padded = kFiat;
    // The padding goes in before the closing brace, which keeps the JSON valid and leaves size as
    // the only reason to refuse it. The pad alone is 1,048,576 bytes, so the text around it pushes
    // the body over the limit.
    padded.insert(padded.size() - 1, QByteArray(",\"pad\":\"") + QByteArray(CurrencyFeed::kMaximumBodyBytes, 'x') + "\"");
    server.answers[fiatPath] = {200, padded};
    answer = fetch();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

struct RateStore : Feed {
    void SetUp() override
    {
        Feed::SetUp();
        file = home.path() + "/caches/currency-rates.json";
    }
    // The store reads its file in its constructor, so a test calls this before makeStore.
    void writeFile(const CurrencyRates& rates)
    {
        QDir().mkpath(home.path() + "/caches");
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(encodeCurrencyRates(rates));
    }
    std::unique_ptr<CurrencyRateStore> makeStore()
    {
        return std::make_unique<CurrencyRateStore>(file, *feed, clock, scheduler);
    }
    // A fetch by this feed asks for the fiat document once, so this counts fetches.
    int fiatRequests() const { return server.count(fiatPath); }
    kv::testing::TemporaryHome home;
    ManualScheduler scheduler{clock};
    QString file;
};

TEST_F(RateStore, FreshCompleteFileWaitsOutTheDay)
{
    const double now = toReferenceSeconds(clock.now());
    // Two hours old leaves 22 of the 24 fresh hours. The BTC entry matters: without a crypto code
    // the file would count as incomplete and be fetched at once.
    writeFile({"USD", {{"EUR", 0.8}, {"BTC", 0.00001}, {"USD", 1}}, now - 2 * 3600});
    auto store = makeStore();
    ASSERT_TRUE(store->currentRates());
    EXPECT_EQ(store->currentRates()->rates.at("EUR"), 0.8);
    store->startPump();
    // Real time for a request sent by mistake to reach the server; the manual clock does not move.
    kv::testing::spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fiatRequests(), 0);
    scheduler.advance(std::chrono::hours(22) - std::chrono::seconds(1));
    EXPECT_EQ(fiatRequests(), 0);
    scheduler.advance(std::chrono::seconds(1));
    ASSERT_TRUE(waitUntil([&] { return store->currentRates()->rates.at("EUR") == 0.9; }));
    EXPECT_EQ(fiatRequests(), 1);
    EXPECT_EQ(store->completedAt(), toReferenceSeconds(clock.now()));
    // The new rates reach the file off the main thread.
    ASSERT_TRUE(waitUntil([&] {
        // The old file exists already with 0.8, so the content has to be polled. A file that
        // cannot be opened or decoded yet just means another try.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        const auto kept = decodeCurrencyRates(f.readAll());
        return kept && kept->rates.rates.at("EUR") == 0.9;
    }));
}

// A day spent asleep counts: the pump waits by the monotonic clock, which stops in suspend, so
// on waking it finds the rates older than a day within a minute and fetches.
TEST_F(RateStore, AComputerThatSleptThroughTheDayFetchesOnWaking)
{
    writeFile({"USD", {{"EUR", 0.8}, {"BTC", 0.00001}, {"USD", 1}}, toReferenceSeconds(clock.now()) - 2 * 3600});
    auto store = makeStore();
    store->startPump();
    scheduler.advance(std::chrono::hours(1));
    kv::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(fiatRequests(), 0);
    // Suspended for 23 hours: the calendar moves on, the monotonic clock does not.
    clock.setWallTime(clock.now() + std::chrono::hours(23));
    // The rates are now 2 + 1 + 23 = 26 hours old, while 21 hours remain by the monotonic clock.
    // The pump wakes at least once a minute to compare both, so one minute is enough.
    scheduler.advance(std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return fiatRequests() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return store->completedAt().has_value() && *store->completedAt() == toReferenceSeconds(clock.now()); }));
}

TEST_F(RateStore, FutureStampCountsAsFreshAndFiatOnlyFileFetchesAtOnce)
{
    // An hour in the future gives an age of -3600 seconds, which the store takes as 0: the wait is
    // 24 hours, not 25.
    writeFile({"USD", {{"EUR", 0.8}, {"BTC", 0.00001}, {"USD", 1}}, toReferenceSeconds(clock.now()) + 3600});
    {
        // The inner block ends this store, and with it its pump, before the file is written anew
        // for the second one.
        auto store = makeStore();
        store->startPump();
        scheduler.advance(std::chrono::hours(24) - std::chrono::seconds(1));
        kv::testing::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(fiatRequests(), 0);
    }
    // Just as fresh, but without a crypto code while this feed provides crypto, so the file sets
    // no completed moment.
    writeFile({"USD", {{"EUR", 0.8}, {"USD", 1}}, toReferenceSeconds(clock.now())});
    auto store = makeStore();
    EXPECT_TRUE(store->currentRates()); // usable at once
    EXPECT_FALSE(store->completedAt());
    store->startPump();
    ASSERT_TRUE(waitUntil([&] { return store->completedAt().has_value(); }));
    EXPECT_EQ(fiatRequests(), 1);
}

TEST_F(RateStore, RetriesEveryHalfHourWhileTheFeedFails)
{
    server.answers[fiatPath] = {500, {}};
    auto store = makeStore();
    store->startPump();
    ASSERT_TRUE(waitUntil([&] { return fiatRequests() == 1; }));
    // The server counts the request before the store has its answer. The retry wait is armed only
    // when the answer arrives, so the clock must not move until then.
    kv::testing::spinFor(std::chrono::milliseconds(50));
    scheduler.advance(std::chrono::minutes(29));
    kv::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(fiatRequests(), 1);
    scheduler.advance(std::chrono::minutes(1));
    ASSERT_TRUE(waitUntil([&] { return fiatRequests() == 2; }));
    EXPECT_FALSE(store->currentRates());

    // Fiat without crypto: published, not kept on disk, and still retried.
    server.answers[fiatPath] = {200, kFiat};
    server.answers[cryptoPath] = {404, {}};
    kv::testing::spinFor(std::chrono::milliseconds(50));
    scheduler.advance(std::chrono::minutes(30));
    ASSERT_TRUE(waitUntil([&] { return store->currentRates() != nullptr; }));
    EXPECT_FALSE(QFile::exists(file));
    // With no completed moment, pumpStep skips its age test and fetches each time it runs.
    EXPECT_FALSE(store->completedAt());
}

TEST_F(RateStore, SecondRefreshWhileOneRunsDoesNothing)
{
    auto store = makeStore();
    int notified = 0;
    auto subscription = store->rates().observe([&](const auto&) { ++notified; });
    store->refreshNow();
    store->refreshNow();
    EXPECT_TRUE(store->isRefreshing().value());
    ASSERT_TRUE(waitUntil([&] { return !store->isRefreshing().value(); }));
    kv::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(fiatRequests(), 1);
    EXPECT_EQ(notified, 1);
    // The same rates again (same moment) tell no observer.
    store->refreshNow();
    ASSERT_TRUE(waitUntil([&] { return !store->isRefreshing().value(); }));
    // The clock has not moved, so the fetched set equals the held one down to fetchedAt.
    EXPECT_EQ(notified, 1);
}

TEST_F(RateStore, UnconfiguredFeedNeverFetchesAndTheCalculatorSaysHowToSetOne)
{
    {
        CurrencyFeed none(QUrl("http://rates.example.org"), clock);
        // Building a store records whether its source is missing, and the message function, which
        // takes no argument, reads that record. The last store built decides the text, which is
        // why makeStore below changes it.
        CurrencyRateStore store(file, none, clock, scheduler);
        store.startPump();
        store.refreshNow();
        EXPECT_FALSE(store.isRefreshing().value());
        EXPECT_FALSE(store.canFetch());
        scheduler.advance(std::chrono::hours(48));
        EXPECT_TRUE(server.requests.empty());
        const std::string missing = exchangeRatesUnavailableMessage();
        EXPECT_EQ(missing.find("connection"), std::string::npos) << missing;
        EXPECT_NE(missing.find("No exchange-rate source is set"), std::string::npos) << missing;
        EXPECT_NE(missing.find("KESTROVA_CURRENCY_FEED_URL"), std::string::npos) << missing;
        // A sentence of the catalogue, shown in the interface language.
        class Catalogue : public QTranslator {
        public:
            bool isEmpty() const override { return false; }
            QString translate(const char*, const char* source, const char*, int) const override
            {
                return QStringLiteral("«") + QString::fromUtf8(source) + QStringLiteral("»");
            }
        } catalogue;
        QCoreApplication::installTranslator(&catalogue);
        const std::string translated = exchangeRatesUnavailableMessage();
        QCoreApplication::removeTranslator(&catalogue);
        EXPECT_EQ(translated, "\u00AB" + missing + "\u00BB");
    }
    // With a source that has not answered yet, the connection is the thing to check.
    auto store = makeStore();
    EXPECT_NE(exchangeRatesUnavailableMessage().find("check your connection"), std::string::npos);
}

QByteArray euroReferenceFixture()
{
    QFile f(QStringLiteral(KESTROVA_CALCULATOR_TESTDATA "/eurofxref-daily.xml"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

TEST(EuroReferenceRates, ReadsTheBanksDailyFile)
{
    const auto parsed = parseEuroReferenceRates(euroReferenceFixture(), 7);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->rates.base, "EUR");
    EXPECT_EQ(parsed->rates.fetchedAt, 7);
    EXPECT_FALSE(parsed->hasCrypto);
    EXPECT_EQ(parsed->rates.rates.size(), 31u); // thirty currencies and the euro
    EXPECT_EQ(parsed->rates.rate("EUR"), 1);
    EXPECT_EQ(parsed->rates.rate("USD"), 1.0842);
    EXPECT_EQ(parsed->rates.rate("IDR"), 17512.44);
    EXPECT_EQ(parsed->rates.rate("GBP"), 0.85315);

    // Opens the envelope and the dated Cube; tail closes them, so a row puts only its currency
    // entries between the two.
    const QByteArray head = "<?xml version=\"1.0\"?><gesmes:Envelope xmlns:gesmes=\"http://www.gesmes.org/xml/2002-08-01\" "
                            "xmlns=\"http://www.ecb.int/vocabulary/2002-08-01/eurofxref\"><Cube><Cube time='2026-12-24'>";
    const QByteArray tail = "</Cube></Cube></gesmes:Envelope>";
    struct Case {
        QByteArray body;
        bool reads;
        const char* what;
    };
    // Bad entries are dropped one at a time, but a broken document is refused whole: the row cut
    // short holds a good USD rate and still gives nothing, and a rate without a dated Cube around
    // it does not count.
    const Case cases[] = {
        {head + "<Cube currency='USD' rate='0'/><Cube currency='usd' rate='1.1'/><Cube currency='GBPX' rate='0.8'/>"
                "<Cube currency='JPY' rate='abc'/><Cube currency='CHF' rate='-1'/><Cube currency='SEK' rate='11.2'/>" + tail,
         true, "bad entries skipped one by one"},
        {head + "<Cube currency='USD' rate='0'/>" + tail, false, "no usable rate"},
        {head + tail, false, "a day without rates"},
        {"<gesmes:Envelope xmlns:gesmes=\"x\"><Cube><Cube currency='USD' rate='1.1'/></Cube></gesmes:Envelope>", false, "no date"},
        {head + "<Cube currency='USD' rate='1.1'/>", false, "cut short"},
        {R"({"success":true,"source":"USD","quotes":{"USDEUR":0.9}})", false, "not the bank's format"},
        {"<html><body>Service unavailable</body></html>", false, "an error page"},
        {{}, false, "empty"},
    };
    for (const Case& c : cases) {
        const auto result = parseEuroReferenceRates(c.body, 0);
        EXPECT_EQ(result.has_value(), c.reads) << c.what;
        if (result && c.reads) {
            // One row of the table reads, and it leaves SEK and the euro base.
            EXPECT_EQ(result->rates.rates.size(), 2u) << c.what;
            EXPECT_EQ(result->rates.rate("SEK"), 11.2) << c.what;
        }
    }
}

// The default source against a loopback copy of the bank's file: the rates arrive, count as
// complete without crypto currencies, are kept on disk and are not asked for again that day.
TEST_F(RateStore, TheEuroReferenceRatesAreTheDefaultSource)
{
    server.answers["/stats/eurofxref/eurofxref-daily.xml"] = {200, euroReferenceFixture()};
    // The third argument replaces the bank's address, so the test stays on the loopback server.
    CurrencyFeed euro(QUrl(), clock, QUrl(server.base().toString() + "/stats/eurofxref/eurofxref-daily.xml"));
    {
        CurrencyRateStore store(file, euro, clock, scheduler);
        store.startPump();
        ASSERT_TRUE(waitUntil([&] { return store.currentRates() != nullptr; }));
        EXPECT_EQ(store.currentRates()->base, "EUR");
        EXPECT_EQ(store.currentRates()->rate("JPY"), 163.27);
        // Complete without crypto, because a feed with an empty base reports providesCrypto as
        // false.
        EXPECT_EQ(store.completedAt(), toReferenceSeconds(clock.now()));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(file); }));
        scheduler.advance(std::chrono::hours(23));
        kv::testing::spinFor(std::chrono::milliseconds(50));
        EXPECT_EQ(server.count("/stats/eurofxref/eurofxref-daily.xml"), 1);
        EXPECT_TRUE(server.count(fiatPath) == 0);
    }
    // The kept file counts as fresh at the next start; a day later the bank is asked again and a
    // failed answer leaves the kept rates in use.
    server.answers["/stats/eurofxref/eurofxref-daily.xml"] = {503, "<html>busy</html>"};
    // Loads the file the first store wrote, now 23 hours old, so one hour of waiting is left.
    CurrencyRateStore store(file, euro, clock, scheduler);
    ASSERT_TRUE(store.currentRates());
    store.startPump();
    kv::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(server.count("/stats/eurofxref/eurofxref-daily.xml"), 1);
    scheduler.advance(std::chrono::hours(1));
    ASSERT_TRUE(waitUntil([&] { return server.count("/stats/eurofxref/eurofxref-daily.xml") == 2; }));
    kv::testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(store.currentRates()->rate("JPY"), 163.27);
}

} // namespace
} // namespace kv::calc
