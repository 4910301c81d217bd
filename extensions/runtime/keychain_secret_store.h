#pragma once
// Items of the login keychain whose data is a JSON object of texts: the sign-in tokens and the
// password preference values of extensions, one item per extension.

#include "platform/secret_store.h"

#include <map>

namespace kv::extensions {

class KeychainSecretStore {
public:
    explicit KeychainSecretStore(SecretStore& store) : m_store(store) {}

    // An item that is missing, or whose data is not a JSON object, reads as an empty map.
    std::expected<std::map<QString, QString>, SecretStoreError> readDictionary(const QString& service, const QString& account);
    // Writing an empty map deletes the item.
    std::expected<void, SecretStoreError> writeDictionary(const QString& service, const QString& account,
                                                         const std::map<QString, QString>& values);
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account);

private:
    SecretStore& m_store;
};

} // namespace kv::extensions
