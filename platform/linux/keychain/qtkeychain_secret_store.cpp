#include "platform/linux/keychain/qtkeychain_secret_store.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <future>

Q_LOGGING_CATEGORY(lcSecrets, "com.kestrova.platform.secrets")

namespace kv {

struct QtKeychainSecretStore::Outcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

namespace {

// Whether the session bus has a Secret Service on it or can start one. Asked only after a
// failure, on a connection of its own, so a missing bus or service gets its own sentence.
bool secretServiceReachable()
{
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("kestrova-keyring-probe-%1").arg(++serial);
    bool reachable = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        if (bus.isConnected() && bus.interface()) {
            const QString service = QStringLiteral("org.freedesktop.secrets");
            reachable = bus.interface()->isServiceRegistered(service).value();
            if (!reachable) {
                const QDBusReply<QStringList> activatable = bus.interface()->call(QStringLiteral("ListActivatableNames"));
                reachable = activatable.isValid() && activatable.value().contains(service);
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return reachable;
}

SecretStoreError errorOf(QKeychain::Error error)
{
    if (error == QKeychain::OtherError && !secretServiceReachable())
        return SecretStoreError::unavailable();
    switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return SecretStoreError::unavailable();
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        return {SecretStoreErrorKind::AccessDenied, QStringLiteral("Access to the keyring was denied.")};
    default:
        qCWarning(lcSecrets) << "secret operation failed with code" << int(error);
        return {SecretStoreErrorKind::Failed, QStringLiteral("The keyring could not complete the operation.")};
    }
}

SecretStoreError timedOut()
{
    return {SecretStoreErrorKind::Unavailable, QStringLiteral("The keyring did not answer in time.")};
}

// Starts the job on the worker thread and reports its end once.
void startJob(QKeychain::Job* job, std::function<void(QtKeychainSecretStore::Outcome)> done,
              std::function<QByteArray(QKeychain::Job*)> data = {})
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [done, data](QKeychain::Job* finished) {
        if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
            qCWarning(lcSecrets) << "keyring job failed:" << finished->errorString();
        done({true, finished->error(), data && finished->error() == QKeychain::NoError ? data(finished) : QByteArray()});
    });
    job->start();
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore(std::chrono::milliseconds timeout)
    : m_timeout(timeout)
    , m_thread(std::make_unique<QThread>())
    , m_worker(new QObject())
{
    m_thread->setObjectName(QStringLiteral("keyring"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

QtKeychainSecretStore::~QtKeychainSecretStore()
{
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { delete worker; }, Qt::QueuedConnection);
    m_thread->quit();
    if (!m_thread->wait(std::chrono::seconds(2)))
        qCWarning(lcSecrets) << "the keyring thread did not stop in time";
}

QtKeychainSecretStore::Outcome QtKeychainSecretStore::run(std::function<void(std::function<void(Outcome)>)> start)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(m_worker, [start = std::move(start), promise] {
        start([promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
    }, Qt::QueuedConnection);
    if (future.wait_for(m_timeout) != std::future_status::ready)
        return {};
    return future.get();
}

std::expected<std::optional<QByteArray>, SecretStoreError> QtKeychainSecretStore::read(const QString& service, const QString& account)
{
    const Outcome outcome = run([service, account](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        startJob(job, std::move(done), [](QKeychain::Job* j) { return static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData(); });
    });
    if (!outcome.finished)
        return std::unexpected(timedOut());
    if (outcome.error == QKeychain::EntryNotFound)
        return std::optional<QByteArray>();
    if (outcome.error != QKeychain::NoError)
        return std::unexpected(errorOf(outcome.error));
    return std::optional<QByteArray>(outcome.data);
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    const Outcome outcome = run([service, account, data](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        startJob(job, std::move(done));
    });
    if (!outcome.finished)
        return std::unexpected(timedOut());
    if (outcome.error != QKeychain::NoError)
        return std::unexpected(errorOf(outcome.error));
    return {};
}

std::expected<void, SecretStoreError> QtKeychainSecretStore::remove(const QString& service, const QString& account)
{
    const Outcome outcome = run([service, account](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        startJob(job, std::move(done));
    });
    if (!outcome.finished)
        return std::unexpected(timedOut());
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return std::unexpected(errorOf(outcome.error));
    return {};
}

} // namespace kv
