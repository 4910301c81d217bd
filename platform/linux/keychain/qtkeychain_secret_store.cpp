#include "platform/linux/keychain/qtkeychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSecrets, "com.kestrova.platform.secrets")

namespace kv {

namespace {

// Runs a job to its end. The Secret Service answers over D-Bus, so this waits in a local
// event loop, bounded by the time-out, instead of blocking the thread outright.
bool runJob(QKeychain::Job& job, std::chrono::milliseconds timeout)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec();
    return finished;
}

SecretStoreError errorOf(const QKeychain::Job& job)
{
    switch (job.error()) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStoreError::unavailable();
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {SecretStoreErrorKind::AccessDenied, QStringLiteral("Access to the keyring was denied.")};
    default:
        qCWarning(lcSecrets) << "secret operation failed with code" << int(job.error());
        return {SecretStoreErrorKind::Failed, QStringLiteral("The keyring could not complete the operation.")};
    }
}

SecretStoreError timedOut()
{
    return {SecretStoreErrorKind::Unavailable, QStringLiteral("The keyring did not answer in time.")};
}

} // namespace

std::expected<std::optional<QByteArray>, SecretStoreError> QtKeychainSecretStore::read(const QString& service, const QString& account)
{
    QKeychain::ReadPasswordJob job(service);
    job.setKey(account);
    if (!runJob(job, m_timeout))
        return std::unexpected(timedOut());
    if (job.error() == QKeychain::EntryNotFound)
        return std::optional<QByteArray>();
    if (job.error() != QKeychain::NoError)
        return std::unexpected(errorOf(job));
    return std::optional<QByteArray>(job.binaryData());
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    QKeychain::WritePasswordJob job(service);
    job.setKey(account);
    job.setBinaryData(data);
    if (!runJob(job, m_timeout))
        return std::unexpected(timedOut());
    if (job.error() != QKeychain::NoError)
        return std::unexpected(errorOf(job));
    return {};
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::remove(const QString& service, const QString& account)
{
    QKeychain::DeletePasswordJob job(service);
    job.setKey(account);
    if (!runJob(job, m_timeout))
        return std::unexpected(timedOut());
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return std::unexpected(errorOf(job));
    return {};
}

} // namespace kv
