#include "platform/linux/keychain/qtkeychain_secret_store.h"

#include "platform/async.h"
#include "platform/desktop_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/fd_io.h"
#include "platform/module_entry.h"

#include <QLoggingCategory>


namespace kv {

namespace {

Q_LOGGING_CATEGORY(lcSecretsModule, "com.kestrova.platform.secrets")

using Entry = SecretStore* (*)(qint64 timeoutMilliseconds, const std::atomic<bool>* (*userWait)(), bool (*quitting)(),
                               QString (*advice)());

// A read that begins a write is waited for as the write is.
bool keychainSeesQuitUnderWay()
{
    return quitSignal().isWoken() && !SecretStoreWriteIntent::active();
}

// Where a keyring that refused a call for want of an open one is made or opened, named as the
// session's desktop names its keyring program; asked when the keyring refuses, as the module
// links none of the desktop code.
QString keyringAdviceForThisDesktop()
{
    const QString program = keyringManagerName();
    switch (shortcutDesktopFromEnvironment()) {
    case ShortcutDesktop::gnome:
        return QStringLiteral("In %1, unlock the Login keyring, or create a password keyring named Login if there is none, then try "
                              "again.")
            .arg(program);
    case ShortcutDesktop::kde:
        return QStringLiteral("In %1, open your default wallet, or create one if there is none, then try again.").arg(program);
    case ShortcutDesktop::sway:
    case ShortcutDesktop::other: break;
    }
    return QStringLiteral("In %1, unlock your default keyring, or create one if there is none, then try again.").arg(program);
}

// The stores the module makes live in its code: it stays loaded.
Entry entryOf(const QString& path)
{
    return moduleEntry<Entry>(path, "kestrovaMakeKeychainSecretStore", lcSecretsModule(), "the keyring module could not be loaded:");
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(std::chrono::milliseconds timeout, QString modulePath)
    : m_timeout(timeout), m_modulePath(std::move(modulePath))
{
    if (m_modulePath.isEmpty())
        m_modulePath = kv::modulePath(QStringLiteral("libkestrova-keychain.so"));
}

QtKeychainSecretStore::~QtKeychainSecretStore() = default;

SecretStoreError QtKeychainSecretStore::moduleMissing()
{
    return {SecretStoreErrorKind::Unavailable,
            QStringLiteral("The keyring could not be used: Kestrova's keyring module could not be loaded.")};
}

SecretStore* QtKeychainSecretStore::backend()
{
    const std::scoped_lock guard(m_mutex);
    if (!m_tried) {
        m_tried = true;
        if (const Entry entry = entryOf(m_modulePath))
            m_backend.reset(entry(qint64(m_timeout.count()), &SecretStoreUserWait::current, &keychainSeesQuitUnderWay,
                                   &keyringAdviceForThisDesktop));
    }
    return m_backend.get();
}

std::expected<std::optional<QByteArray>, SecretStoreError> QtKeychainSecretStore::read(const QString& service, const QString& account)
{
    if (SecretStore* store = backend())
        return store->read(service, account);
    return std::unexpected(moduleMissing());
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    if (SecretStore* store = backend())
        return store->write(service, account, data);
    return std::unexpected(moduleMissing());
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::remove(const QString& service, const QString& account)
{
    if (SecretStore* store = backend())
        return store->remove(service, account);
    return std::unexpected(moduleMissing());
}

} // namespace kv
