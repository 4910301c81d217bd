/*
 * Keeps secrets as UTF-8 text in a SecretStore, under the one service name given at construction.
 * The UUID overloads turn the account into text and hand over to the string overloads, which
 * convert the data and call the store; contains asks the store directly. Dictionaries travel as
 * compact JSON through the text read and write. A failure of the store comes back as kind keychain
 * with the store's own error inside.
 */
#include "core/keychain_secret_store.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace kv {

namespace {

// Serves both directions: stored bytes that are not UTF-8, and text to be written that holds half
// a surrogate pair.
KeychainSecretStore::StoreError invalidEncoding()
{
    return {KeychainSecretStore::StoreError::Kind::invalidEncoding,
            {SecretStoreErrorKind::Failed, QStringLiteral("The keyring item is not text.")}};
}

} // namespace

QString KeychainSecretStore::serviceName(const QString& suffix, const std::optional<QString>& bundleIdentifier)
{
    // An empty identifier counts as none, so the name does not begin with the full stop.
    // Identifier "a.b" with suffix "tokens" gives "a.b.tokens".
    const QString bundle =
        bundleIdentifier && !bundleIdentifier->isEmpty() ? *bundleIdentifier : QStringLiteral("com.lornquist.kestrova");
    return bundle + u'.' + suffix;
}

QString KeychainSecretStore::accountText(const QUuid& account)
{
    // Items are found by this text: another case or added braces would name a different account.
    return account.toString(QUuid::WithoutBraces).toUpper();
}

KeychainSecretStore::Result<std::optional<QString>> KeychainSecretStore::read(const QUuid& account) const
{
    return read(accountText(account));
}

KeychainSecretStore::Result<std::map<QString, QString>> KeychainSecretStore::readDictionary(const QUuid& account) const
{
    return readDictionary(accountText(account));
}

KeychainSecretStore::Result<void> KeychainSecretStore::write(const QString& text, const QUuid& account)
{
    return write(text, accountText(account));
}

KeychainSecretStore::Result<void> KeychainSecretStore::writeDictionary(const std::map<QString, QString>& values,
                                                                       const QUuid& account)
{
    return writeDictionary(values, accountText(account));
}

KeychainSecretStore::Result<void> KeychainSecretStore::remove(const QUuid& account)
{
    return remove(accountText(account));
}

KeychainSecretStore::Result<bool> KeychainSecretStore::contains(const QUuid& account) const
{
    // The data is not decoded, so an item that read refuses as invalidEncoding still counts as
    // present.
    auto data = m_store->read(m_service, accountText(account));
    if (!data)
        return std::unexpected(StoreError{StoreError::Kind::keychain, data.error()});
    return data->has_value();
}

KeychainSecretStore::Result<std::optional<QString>> KeychainSecretStore::read(const QString& account) const
{
    auto data = m_store->read(m_service, account);
    if (!data)
        return std::unexpected(StoreError{StoreError::Kind::keychain, data.error()});
    if (!*data)
        return std::optional<QString>();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy that converts only when it becomes a QString, so this has to come
    // before hasError().
    QString text = decoder.decode(**data);
    if (decoder.hasError())
        return std::unexpected(invalidEncoding());
    return std::optional<QString>(std::move(text));
}

KeychainSecretStore::Result<std::map<QString, QString>> KeychainSecretStore::readDictionary(const QString& account) const
{
    auto text = read(account);
    if (!text)
        return std::unexpected(text.error());
    std::map<QString, QString> values;
    if (!*text)
        return values;
    const QJsonDocument document = QJsonDocument::fromJson((*text)->toUtf8());
    if (!document.isObject())
        return values;
    const QJsonObject object = document.object();
    // {"a":"1","b":2} gives an empty map, although "a" was already copied when "b" was reached.
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value that is not a text makes the whole item unreadable, not half of it.
        if (!it.value().isString())
            return std::map<QString, QString>();
        values[it.key()] = it.value().toString();
    }
    return values;
}

KeychainSecretStore::Result<void> KeychainSecretStore::write(const QString& text, const QString& account)
{
    // A lone surrogate cannot be written as UTF-8 without loss.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // U+1F600 is the pair D83D DE00 and passes; D83D alone, or DE00 without D83D before it, is
        // refused below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return std::unexpected(invalidEncoding());
    }
    // Reached only once the whole text has been checked, so a refused text leaves the stored item
    // as it was.
    auto written = m_store->write(m_service, account, text.toUtf8());
    if (!written)
        return std::unexpected(StoreError{StoreError::Kind::keychain, written.error()});
    return {};
}

KeychainSecretStore::Result<void> KeychainSecretStore::writeDictionary(const std::map<QString, QString>& values,
                                                                       const QString& account)
{
    // readDictionary gives an empty map for a missing item too, so the deletion reads back as the
    // map written.
    if (values.empty())
        return remove(account);
    QJsonObject object;
    for (const auto& [key, value] : values)
        object.insert(key, value);
    return write(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), account);
}

KeychainSecretStore::Result<void> KeychainSecretStore::remove(const QString& account)
{
    auto removed = m_store->remove(m_service, account);
    if (!removed)
        return std::unexpected(StoreError{StoreError::Kind::keychain, removed.error()});
    return {};
}

} // namespace kv
