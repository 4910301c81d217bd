/*
 * Downloads exchange rates and turns them into one table of units per base currency. The
 * constructor settles on a source: a configured JSON feed, or the euro reference XML when no base
 * address is given. fetchRates() follows that choice, sends its requests through fetch() and
 * fetchNow(), and hands the bodies to the matching parser. A generation token, replaced by
 * cancel(), is held weakly by waiting callbacks so that they can tell when their request no longer
 * counts. Failures of the main document reach the caller as an empty optional, while a failed
 * crypto document merely leaves those rates out.
 */
#include "calculator/currency_feed.h"

#include "calculator/currency.h"
#include "calculator/tls_warmup.h"
#include "platform/clock.h"
#include "platform/network/http_client.h"
#include "platform/network/loopback_address.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QCoreApplication>
#include <QXmlStreamReader>

#include <algorithm>

#include <cmath>

#ifndef KESTROVA_CURRENCY_FEED_URL
// A build may define this itself. It has to be a string literal, because configuredBase() wraps it
// in QStringLiteral.
#define KESTROVA_CURRENCY_FEED_URL ""
#endif

namespace kv::calc {

namespace {

// Conversion divides by the source rate, so zero must be kept out along with negative, infinite
// and NaN values.
bool isUsableRate(double value) { return std::isfinite(value) && value > 0; }

QString feedText(const char* english) { return QCoreApplication::translate("CurrencyFeed", english); }


// Accepts exactly three capitals from A to Z: "USD" passes, "usd" and "US1" do not.
bool isCurrencyCode(QStringView code)
{
    return code.size() == 3 && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'A' && c <= u'Z'; });
}

} // namespace

// The document must be read through to its end before its rates count. Errors share the enum of
// the JSON parser, so notJson here stands for input that is not a well-formed Envelope document.
std::expected<FetchedRates, CurrencyFeedParseError> parseEuroReferenceRates(const QByteArray& xml, double fetchedAt)
{
    // <gesmes:Envelope …><Cube><Cube time="…"><Cube currency="USD" rate="1.0712"/>…
    QXmlStreamReader reader(xml);
    // name() is the local name without its prefix, which is why "gesmes:Envelope" matches. Empty
    // input has no start element and fails here as well.
    if (!reader.readNextStartElement() || reader.name() != QLatin1StringView("Envelope"))
        return std::unexpected(CurrencyFeedParseError::notJson);
    FetchedRates fetched;
    auto& rates = fetched.rates.rates;
    bool dated = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1StringView("Cube"))
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        // Remembered across elements, since the date sits on an outer Cube and the rates on the
        // ones inside it.
        dated = dated || attributes.hasAttribute(QLatin1StringView("time"));
        const QStringView code = attributes.value(QLatin1StringView("currency"));
        const QStringView rateText = attributes.value(QLatin1StringView("rate"));
        // The wrapping Cube elements carry neither attribute and are no bad entries, just
        // structure.
        if (code.isEmpty() && rateText.isEmpty())
            continue;
        bool ok = false;
        const double rate = rateText.toDouble(&ok);
        // Single bad entries are skipped; they never spoil the day's other rates.
        if (ok && isUsableRate(rate) && isCurrencyCode(code) && code != QLatin1StringView("EUR"))
            rates[code.toString().toStdString()] = rate;
    }
    // The reader meets a cut-off or broken document only when it gets there, so rates collected
    // before that point are thrown away.
    if (reader.hasError())
        return std::unexpected(CurrencyFeedParseError::notJson);
    if (!dated || rates.empty())
        return std::unexpected(CurrencyFeedParseError::cannotParseResponse);
    // The listed rates are units per euro, which makes the euro itself 1. It is added after the
    // emptiness check, which could otherwise never fail.
    rates["EUR"] = 1;
    fetched.rates.base = "EUR";
    fetched.rates.fetchedAt = fetchedAt;
    return fetched;
}

// The fiat document is required and any structural fault in it ends the parse. The crypto document
// is a bonus: whatever is wrong with it, the fiat rates are still returned and hasCrypto tells
// whether any price was taken.
std::expected<FetchedRates, CurrencyFeedParseError> parseCurrencyFeed(const QByteArray& fiat,
                                                                     const std::optional<QByteArray>& crypto,
                                                                     double fetchedAt)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(fiat, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(CurrencyFeedParseError::notJson);
    const QJsonObject root = document.object();
    // Presence is tested before types so that a missing member and one of the wrong type give
    // different errors.
    for (const char* key : {"success", "source", "quotes"})
        if (!root.contains(QLatin1StringView(key)))
            return std::unexpected(CurrencyFeedParseError::missingMember);
    const QJsonValue success = root.value(QStringLiteral("success"));
    const QJsonValue source = root.value(QStringLiteral("source"));
    const QJsonValue quotes = root.value(QStringLiteral("quotes"));
    if (!success.isBool() || !source.isString() || !quotes.isObject())
        return std::unexpected(CurrencyFeedParseError::wrongType);
    const QJsonObject quoteTable = quotes.toObject();
    // One quote that is not a number rejects the whole document, whereas a number unusable as a
    // rate, such as 0, is merely skipped further down.
    for (auto it = quoteTable.begin(); it != quoteTable.end(); ++it)
        if (!it.value().isDouble())
            return std::unexpected(CurrencyFeedParseError::wrongType);
    const QString base = source.toString();
    // Codes are ASCII letters, so counting UTF-16 units counts characters here; a base with
    // anything else cannot match a quote key anyway.
    if (!success.toBool() || base.size() != 3)
        return std::unexpected(CurrencyFeedParseError::cannotParseResponse);

    FetchedRates fetched;
    auto& rates = fetched.rates.rates;
    for (auto it = quoteTable.begin(); it != quoteTable.end(); ++it) {
        const double value = it.value().toDouble();
        const QString& key = it.key();
        // A key is the base followed by the quoted code. With base "USD", "USDEUR": 0.92 is stored
        // as EUR = 0.92, while a key such as "GBPEUR" is ignored.
        if (!isUsableRate(value) || key.size() != 6 || !key.startsWith(base, Qt::CaseSensitive))
            continue;
        rates[key.mid(3).toStdString()] = value;
    }
    // Must come before the base is added below, as the table would never be empty afterwards.
    if (rates.empty())
        return std::unexpected(CurrencyFeedParseError::cannotParseResponse);
    rates[base.toStdString()] = 1;

    if (crypto) {
        const QJsonDocument cryptoDocument = QJsonDocument::fromJson(*crypto, &error);
        const QJsonObject cryptoRoot = cryptoDocument.object();
        const QJsonValue cryptoSuccess = cryptoRoot.value(QStringLiteral("success"));
        const QJsonValue target = cryptoRoot.value(QStringLiteral("target"));
        const QJsonValue prices = cryptoRoot.value(QStringLiteral("rates"));
        // For a body that did not parse, object() and value() give empty results, so reading the
        // members above does no harm and this test turns them down.
        bool decodes = error.error == QJsonParseError::NoError && cryptoDocument.isObject() && cryptoSuccess.isBool()
                       && target.isString() && prices.isObject();
        const QJsonObject priceTable = prices.toObject();
        for (auto it = priceTable.begin(); decodes && it != priceTable.end(); ++it)
            decodes = it.value().isDouble();
        // Prices in another currency than the fiat base cannot be mixed into this table, so the
        // target has to be the same code.
        if (decodes && cryptoSuccess.toBool() && target.toString() == base) {
            int taken = 0;
            for (auto it = priceTable.begin(); it != priceTable.end(); ++it) {
                const double price = it.value().toDouble();
                // The inverse needs its own test: a price of 1e-309 is finite and positive, but 1
                // / price overflows to infinity.
                if (!isUsableRate(price) || !isUsableRate(1 / price))
                    continue;
                // The feed gives the price of one coin in the base, while the table holds units
                // per base. At 50000 USD for one BTC, the stored rate is 1 / 50000 = 0.00002.
                rates[it.key().toStdString()] = 1 / price;
                ++taken;
            }
            fetched.hasCrypto = taken > 0;
        }
    }
    fetched.rates.base = base.toStdString();
    fetched.rates.fetchedAt = fetchedAt;
    return fetched;
}

// An empty optional means the address is accepted; otherwise the text says what is wrong with it.
std::optional<QString> currencyFeedAddressProblem(const QUrl& base)
{
    if (!base.isValid() || base.host().isEmpty())
        return feedText("The currency feed address is not a valid URL.");
    const QString scheme = base.scheme().toLower();
    if (scheme == QStringLiteral("https"))
        return std::nullopt;
    // Plain HTTP is accepted for localhost and loopback addresses, which lets a feed on the same
    // machine work without a certificate.
    if (scheme == QStringLiteral("http")) {
        const QString host = base.host().toLower();
        if (host == QStringLiteral("localhost") || isLoopbackAddress(host))
            return std::nullopt;
        return feedText("The currency feed must use HTTPS; plain HTTP is allowed only for this computer.");
    }
    return feedText("The currency feed address must start with https://.");
}

QUrl CurrencyFeed::euroReferenceURL()
{
    return QUrl(QStringLiteral("https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml"));
}

// At most one of the two sources gets set. A base that is given but refused does not fall back to
// the euro reference: both stay unset and fetchRates() answers with an empty optional.
CurrencyFeed::CurrencyFeed(const QUrl& base, const Clock& clock, const QUrl& euroReference) : m_clock(clock)
{
    if (base.isEmpty()) {
        if (!currencyFeedAddressProblem(euroReference))
            m_euroReference = euroReference;
    } else if (!currencyFeedAddressProblem(base)) {
        m_base = base;
    }
}

// Lambdas waiting for TLS hold a raw this pointer; cancelling expires their generation, so they
// return without using it.
CurrencyFeed::~CurrencyFeed() { cancel(); }

// The environment wins over the address built in, and a variable set to nothing counts as unset.
// The address is not checked here but in the constructor.
QUrl CurrencyFeed::configuredBase()
{
    const QByteArray fromEnvironment = qgetenv("KESTROVA_CURRENCY_FEED_URL");
    if (!fromEnvironment.isEmpty())
        return QUrl(QString::fromUtf8(fromEnvironment));
    return QUrl(QStringLiteral(KESTROVA_CURRENCY_FEED_URL));
}

QUrl CurrencyFeed::fiatURL() const
{
    if (!m_base)
        return {};
    // Query, fragment and trailing slashes go first, so that the path can simply be appended: a
    // base path of "/feed//" ends up as "/feed/api/v1/currencies".
    QString base = m_base->toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + QStringLiteral("/api/v1/currencies"));
}

QUrl CurrencyFeed::cryptoURL() const
{
    if (!m_base)
        return {};
    QString symbols;
    for (const std::string& code : CalcCurrency::cryptoCodes()) {
        if (!symbols.isEmpty())
            symbols += u',';
        symbols += QString::fromStdString(code);
    }
    // Appending works because fiatURL() carries no query of its own. The list reads "ADA,AVAX,BCH"
    // and so on, in the order of cryptoCodes().
    return QUrl(fiatURL().toString() + QStringLiteral("/crypto?symbols=") + symbols);
}

// Callers waiting on fetchRates() are dropped without a call, not told of a failure. The feed can
// be used again afterwards, since fetchNow() makes a new client when there is none.
void CurrencyFeed::cancel()
{
    // Requests in flight go with the client, unanswered; a new generation makes the answers
    // already on their way (a TLS warm-up's) go nowhere.
    m_generation = std::make_shared<int>(0);
    m_network.reset();
}

void CurrencyFeed::fetch(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)
{
    // Plain HTTP needs no TLS, so it does not wait for the warm-up.
    if (url.scheme() != QLatin1String("https")) {
        fetchNow(url, std::move(done));
        return;
    }
    // Asked for while cancelled or after the feed is gone, the request is not made.
    std::weak_ptr<int> generation = m_generation;
    // The generation is tested before this is touched. The lambda is mutable because done is moved
    // out of its capture.
    whenTlsReady([this, generation, url, done = std::move(done)]() mutable {
        if (!generation.expired())
            fetchNow(url, std::move(done));
    });
}

void CurrencyFeed::fetchNow(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)
{
    if (!m_network)
        m_network = std::make_unique<HttpClient>();
    HttpRequest request(url);
    request.setTransferTimeout(20'000);
    request.setAlwaysNetwork();
    HttpReply* reply = m_network->get(request);
    // Shared by the two handlers below, so that the finished handler can tell an oversized body.
    auto tooLarge = std::make_shared<bool>(false);
    QObject::connect(reply, &HttpReply::downloadProgress, reply, [reply, tooLarge](qint64 received, qint64 total) {
        // Testing the announced total as well stops a body that is too large before much of it has
        // arrived.
        if (received > kMaximumBodyBytes || total > kMaximumBodyBytes) {
            *tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &HttpReply::finished, reply, [reply, tooLarge, done = std::move(done)] {
        // The reply is still emitting its signal at this point, so its deletion is put off to the
        // event loop.
        reply->deleteLater();
        const int status = reply->statusCode().toInt();
        // Only a complete answer with status 200 counts. The size is tested once more in case no
        // progress report showed it.
        if (*tooLarge || reply->error() != HttpReply::NoError || status != 200
            || reply->bytesAvailable() > kMaximumBodyBytes) {
            done(std::nullopt);
            return;
        }
        done(reply->readAll());
    });
}

void CurrencyFeed::fetchRates(std::function<void(std::optional<FetchedRates>)> done)
{
    if (m_euroReference) {
        std::weak_ptr<int> generation = m_generation;
        const Clock* clock = &m_clock;
        // The callback captures the clock and the generation instead of this, and checks the
        // generation before it uses the clock. The rates are stamped with the time the body
        // arrived, not the time of the request.
        fetch(*m_euroReference, [generation, clock, done = std::move(done)](std::optional<QByteArray> body) {
            if (generation.expired())
                return;
            if (!body)
                return done(std::nullopt);
            auto parsed = parseEuroReferenceRates(*body, toReferenceSeconds(clock->now()));
            done(parsed ? std::optional<FetchedRates>(std::move(*parsed)) : std::nullopt);
        });
        return;
    }
    if (!m_base) {
        // With no source the answer comes before fetchRates() returns, so callers must be ready
        // for an immediate call.
        done(std::nullopt);
        return;
    }
    // Both documents are asked for at once; the answer waits for both.
    struct Pending {
        std::optional<std::optional<QByteArray>> fiat;
        std::optional<std::optional<QByteArray>> crypto;
        std::function<void(std::optional<FetchedRates>)> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    std::weak_ptr<int> generation = m_generation;
    const Clock* clock = &m_clock;
    // Runs after each of the two answers, in whichever order they come; the first run finds the
    // other side unset and returns. The callbacks own pending together, so it lives until both are
    // gone.
    auto finish = [pending, generation, clock] {
        if (!pending->fiat || !pending->crypto || generation.expired())
            return;
        // Without the fiat body there is no base to convert through, so crypto prices alone are
        // not used.
        if (!*pending->fiat) {
            pending->done(std::nullopt);
            return;
        }
        auto parsed = parseCurrencyFeed(**pending->fiat, *pending->crypto, toReferenceSeconds(clock->now()));
        pending->done(parsed ? std::optional<FetchedRates>(std::move(*parsed)) : std::nullopt);
    };
    fetch(fiatURL(), [pending, finish](std::optional<QByteArray> body) {
        pending->fiat = std::move(body);
        finish();
    });
    fetch(cryptoURL(), [pending, finish](std::optional<QByteArray> body) {
        pending->crypto = std::move(body);
        finish();
    });
}

} // namespace kv::calc
