// The module that keeps secrets through QtKeychain, loaded at the first secret operation
// (qtkeychain_secret_store.cpp), so that a start maps neither QtKeychain nor what it brings.
//
// The calls are synchronous, as the stores above them expect, but the QtKeychain jobs run on
// one thread of this store's own: the calling thread waits for the answer (bounded by the
// time-out) without spinning a nested event loop, so nothing else of the caller runs meanwhile.

#include "platform/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcSecrets, "com.kestrova.platform.secrets")

namespace kv {
namespace {

// The calling thread's wait for the user (SecretStoreUserWait, in the program), or null.
using UserWaitQuery = const std::atomic<bool>* (*)();

// What a job answered; `finished` is false when it did not answer in time.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
};

class KeyringThread;

class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(std::chrono::milliseconds timeout, UserWaitQuery userWait);
    ~KeychainSecretStore() override;

    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override;
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;

private:
    Outcome run(std::function<void(std::function<void(Outcome)>)> start);

    std::chrono::milliseconds m_timeout;
    UserWaitQuery m_userWait;
    std::shared_ptr<KeyringThread> m_keyring;
};

// The one thread on which every keyring job of the process runs, whichever store starts it,
// shared by the stores that live at the same time: the keyring library behind QtKeychain keeps
// one connection to the service per process, which jobs on threads of several stores would
// share across threads. It stops when the last store goes; a job still waiting then (a prompt
// nobody answered) never answers, and its caller has long had its time-out.
class KeyringThread {
public:
    static std::shared_ptr<KeyringThread> acquire()
    {
        static std::mutex mutex;
        static std::weak_ptr<KeyringThread> current;
        const std::scoped_lock guard(mutex);
        if (auto running = current.lock())
            return running;
        auto made = std::shared_ptr<KeyringThread>(new KeyringThread());
        current = made;
        return made;
    }
    ~KeyringThread()
    {
        m_thread->quit();
        if (!m_thread->wait(std::chrono::seconds(2))) {
            // Destroying a running thread ends the process; one that will not stop is left be.
            qCWarning(lcSecrets) << "the keyring thread did not stop in time";
            (void)m_thread.release();
            return;
        }
        // The thread has ended: its object goes from here, never from inside its own event.
        delete m_worker;
    }
    QObject* worker() const { return m_worker; }

private:
    KeyringThread() : m_thread(std::make_unique<QThread>()), m_worker(new QObject())
    {
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_worker->moveToThread(m_thread.get());
        m_thread->start();
    }
    std::unique_ptr<QThread> m_thread;
    QObject* m_worker;
};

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

SecretStoreError cancelled()
{
    return {SecretStoreErrorKind::Failed, QStringLiteral("Waiting for the keyring was cancelled.")};
}

SecretStoreError timedOut()
{
    return {SecretStoreErrorKind::Unavailable, QStringLiteral("The keyring did not answer in time.")};
}

// Starts the job on the worker thread and reports its end once.
void startJob(QKeychain::Job* job, std::function<void(Outcome)> done,
              std::function<QByteArray(QKeychain::Job*)> data = {})
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, job, [done, data](QKeychain::Job* finished) {
        if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
            qCWarning(lcSecrets) << "keyring job failed:" << finished->errorString();
        done({true, false, finished->error(), data && finished->error() == QKeychain::NoError ? data(finished) : QByteArray()});
    });
    job->start();
}

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds timeout, UserWaitQuery userWait)
    : m_timeout(timeout), m_userWait(userWait), m_keyring(KeyringThread::acquire())
{
}

// Jobs still running answer into promises they share; nothing of the store is left for them.
KeychainSecretStore::~KeychainSecretStore() = default;

Outcome KeychainSecretStore::run(std::function<void(std::function<void(Outcome)>)> start)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    QMetaObject::invokeMethod(m_keyring->worker(), [start = std::move(start), promise] {
        start([promise](Outcome outcome) { promise->set_value(std::move(outcome)); });
    }, Qt::QueuedConnection);
    // A call the user started waits for them: the keyring may be asking them something (the
    // first store on a new home makes GNOME Keyring ask for a new keyring's password).
    if (const std::atomic<bool>* cancelled = m_userWait ? m_userWait() : nullptr) {
        while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (cancelled->load())
                return Outcome{false, true};
        }
        return future.get();
    }
    if (future.wait_for(m_timeout) != std::future_status::ready)
        return {};
    return future.get();
}

std::expected<std::optional<QByteArray>, SecretStoreError> KeychainSecretStore::read(const QString& service, const QString& account)
{
    const Outcome outcome = run([service, account](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        startJob(job, std::move(done), [](QKeychain::Job* j) { return static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData(); });
    });
    if (!outcome.finished)
        return std::unexpected(outcome.cancelled ? cancelled() : timedOut());
    if (outcome.error == QKeychain::EntryNotFound)
        return std::optional<QByteArray>();
    if (outcome.error != QKeychain::NoError)
        return std::unexpected(errorOf(outcome.error));
    return std::optional<QByteArray>(outcome.data);
}

std::expected<void, SecretStoreError> KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    const Outcome outcome = run([service, account, data](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        startJob(job, std::move(done));
    });
    if (!outcome.finished)
        return std::unexpected(outcome.cancelled ? cancelled() : timedOut());
    if (outcome.error != QKeychain::NoError)
        return std::unexpected(errorOf(outcome.error));
    return {};
}

std::expected<void, SecretStoreError> KeychainSecretStore::remove(const QString& service, const QString& account)
{
    const Outcome outcome = run([service, account](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        startJob(job, std::move(done));
    });
    if (!outcome.finished)
        return std::unexpected(outcome.cancelled ? cancelled() : timedOut());
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return std::unexpected(errorOf(outcome.error));
    return {};
}

} // namespace
} // namespace kv

// The store, owned by the caller; the module stays loaded for the life of the process.
extern "C" Q_DECL_EXPORT kv::SecretStore* kestrovaMakeKeychainSecretStore(qint64 timeoutMilliseconds,
                                                                          kv::UserWaitQuery userWait)
{
    return new kv::KeychainSecretStore(std::chrono::milliseconds(timeoutMilliseconds), userWait);
}
