/*
 * Turns a set of rates into compact JSON and back; decoding checks syntax, then presence, then
 * types, so the error names the first stage that failed.
 */
#include "calculator/currency_rates_json.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kv::calc {

// The members written here are the three that decodeCurrencyRates demands; renaming one makes it
// refuse files already kept.
QByteArray encodeCurrencyRates(const CurrencyRates& rates)
{
    QJsonObject table;
    for (const auto& [code, rate] : rates.rates)
        table.insert(QString::fromStdString(code), rate);
    QJsonObject root;
    root.insert(QStringLiteral("base"), QString::fromStdString(rates.base));
    root.insert(QStringLiteral("rates"), table);
    root.insert(QStringLiteral("fetchedAt"), rates.fetchedAt);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::expected<DecodedCurrencyRates, CurrencyRatesDecodeError> decodeCurrencyRates(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(CurrencyRatesDecodeError::notJson);
    const QJsonObject root = document.object();
    // Presence is tested apart from type, because value() gives Undefined for an absent member,
    // which would otherwise be reported as wrongType.
    if (!root.contains(QStringLiteral("base")) || !root.contains(QStringLiteral("rates")) || !root.contains(QStringLiteral("fetchedAt")))
        return std::unexpected(CurrencyRatesDecodeError::missingMember);
    const QJsonValue base = root.value(QStringLiteral("base"));
    const QJsonValue table = root.value(QStringLiteral("rates"));
    const QJsonValue fetchedAt = root.value(QStringLiteral("fetchedAt"));
    if (!base.isString() || !table.isObject() || !fetchedAt.isDouble())
        return std::unexpected(CurrencyRatesDecodeError::wrongType);
    DecodedCurrencyRates decoded;
    decoded.rates.base = base.toString().toStdString();
    decoded.rates.fetchedAt = fetchedAt.toDouble();
    const QJsonObject entries = table.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        // One bad rate does not lose the file: with EUR at 0.8 and GBP holding a string, EUR is
        // kept and GBP goes to skippedCodes. An empty table decodes too, with no rates.
        if (it.value().isDouble())
            decoded.rates.rates[it.key().toStdString()] = it.value().toDouble();
        else
            decoded.skippedCodes.push_back(it.key().toStdString());
    }
    return decoded;
}

} // namespace kv::calc
