// The module that keeps secrets through QtKeychain, loaded at the first secret operation
// (qtkeychain_secret_store.cpp), so that a start maps neither QtKeychain nor what it brings.
//
// The calls are synchronous, as the stores above them expect, but the QtKeychain jobs run on
// the process's one keyring thread (KeyringThread below): the calling thread waits for the answer (bounded by the
// time-out) without spinning a nested event loop, so nothing else of the caller runs meanwhile.

#include "platform/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

Q_LOGGING_CATEGORY(lcSecrets, "com.kestrova.platform.secrets")

namespace kv {
namespace {

// The calling thread's wait for the user (SecretStoreUserWait, in the program), or null.
using UserWaitQuery = const std::atomic<bool>* (*)();
// Whether the program has begun to quit (its quit signal has fired).
using QuitQuery = bool (*)();
// Where the user makes or opens the keyring, in the words of the session's own keyring program
// (which this module, linking none of the desktop code, does not know), or null.
using KeyringAdvice = QString (*)();

// What a job answered; `finished` is false when it did not answer in time.
struct Outcome {
    bool finished = false;
    bool cancelled = false;
    QKeychain::Error error = QKeychain::NoError;
    QByteArray data;
    bool abandonedAtQuit = false;
};

class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(std::chrono::milliseconds timeout, UserWaitQuery userWait, QuitQuery quitting, KeyringAdvice advice);
    ~KeychainSecretStore() override;

    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override;
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override;
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override;

private:
    // A read is given up the moment the quit begins: nothing the quit keeps depends on its answer,
    // and a keyring that does not answer would hold the quit for the whole of its bound. A
    // write keeps waiting within its own bound (the quit then gives it what is left of its own).
    enum class Kind { read, write };
    Outcome run(Kind kind, const QString& service, std::function<void(std::function<void(Outcome)>)> start);
    SecretStoreError errorOf(QKeychain::Error error) const;

    std::chrono::milliseconds m_timeout;
    UserWaitQuery m_userWait;
    QuitQuery m_quitting;
    KeyringAdvice m_advice;
    std::shared_ptr<void> m_keyring; // keeps the keyring thread running
};

// The one thread on which every keyring job of the process runs, whichever store starts it.
// QtKeychain passes every job through one queue object of its own, made on the thread that
// starts the first job and never moved: a job that finishes on another thread reaches it by a
// queued call carrying the job, which has deleted itself by then (the settings process crashed
// so when its stores each had a thread), and once that thread has ended, no job after the next
// one is ever started. So one QThread, made once and never deleted, runs them all. Its system
// thread runs while a store holds it or a job has not answered yet (a prompt the user answers
// late must find its objects), stops after that, so that no event loop of the process is left
// to hear a bus that goes away with a test or a session, and starts again on the same QThread,
// where the queue object lives, when a store comes after it stopped. Never two at once.
class KeyringThread {
public:
    static KeyringThread& instance()
    {
        // The module stays loaded for the life of the process, and so does this.
        static KeyringThread* const keyring = new KeyringThread();
        return *keyring;
    }

    // The thread runs at least as long as the returned object lives.
    std::shared_ptr<void> hold()
    {
        std::unique_lock lock(m_mutex);
        ++m_holders;
        ensureRunning(lock);
        return std::shared_ptr<void>(nullptr, [](void*) { instance().release(); });
    }

    // Runs `work` on the thread; `work` calls `answered()` once, on the thread, when the job it
    // started has answered.
    void post(std::function<void()> work)
    {
        {
            std::unique_lock lock(m_mutex);
            ++m_outstanding;
            ensureRunning(lock);
        }
        QMetaObject::invokeMethod(m_worker, std::move(work), Qt::QueuedConnection);
    }

    // Keyring thread.
    void answered()
    {
        const std::scoped_lock guard(m_mutex);
        --m_outstanding;
        // Asked from the thread itself, which it may be: the next start waits until it has ended.
        if (m_running && m_holders == 0 && m_outstanding == 0) {
            m_running = false;
            m_thread->quit();
        }
    }

private:
    KeyringThread() : m_thread(new QThread()), m_worker(new QObject())
    {
        m_thread->setObjectName(QStringLiteral("keyring"));
        m_worker->moveToThread(m_thread);
    }

    // `lock` holds m_mutex; it is let go only while an earlier run of the thread ends.
    void ensureRunning(std::unique_lock<std::mutex>& lock)
    {
        while (!m_running) {
            if (m_thread->isRunning()) {
                // Waited for in short steps, looking again in between: another store may start
                // the thread again the moment this run ends, and QThread::wait() then waits for
                // that run too, which never ends while this store, already counted, holds it.
                lock.unlock();
                m_thread->wait(std::chrono::milliseconds(50));
                lock.lock();
                continue;
            }
            m_thread->start();
            m_running = true;
            ++m_runs;
            // A store the program never deleted (or a job nobody answered) keeps the thread
            // up: it stops while the application goes, with Qt still whole, not during exit.
            if (!m_stopsWithApplication && QCoreApplication::instance()) {
                m_stopsWithApplication = true;
                qAddPostRoutine([] { instance().stopWithApplication(); });
            }
        }
    }

    void release()
    {
        std::uint64_t run = 0;
        {
            const std::scoped_lock guard(m_mutex);
            --m_holders;
            if (!m_running || m_holders > 0 || m_outstanding > 0)
                return;
            m_running = false;
            m_thread->quit();
            run = m_runs;
        }
        // Stopped from outside, never from its own event, and awaited so that it is gone
        // before what the stores' owner tears down next; a start meanwhile waits for it too.
        awaitStop(run);
    }

    // Waits a bounded time for the run `run` to end, in short steps: a store elsewhere may start
    // the thread again the moment it ends, and QThread::wait() would then wait for the new run.
    void awaitStop(std::uint64_t run)
    {
        QDeadlineTimer deadline(std::chrono::seconds(2));
        while (!m_thread->wait(std::chrono::milliseconds(50))) {
            {
                const std::scoped_lock guard(m_mutex);
                if (m_runs != run)
                    return; // it ended, and another has begun
            }
            if (deadline.hasExpired()) {
                qCWarning(lcSecrets) << "the keyring thread did not stop in time";
                return;
            }
        }
    }

    void stopWithApplication()
    {
        std::uint64_t run = 0;
        {
            const std::scoped_lock guard(m_mutex);
            m_stopsWithApplication = false;
            if (!m_running)
                return;
            // A job still out then never answers; its caller has long had its time-out.
            m_running = false;
            m_thread->quit();
            run = m_runs;
        }
        awaitStop(run);
    }

    std::mutex m_mutex;
    int m_holders = 0;
    int m_outstanding = 0;
    bool m_running = false; // started, and not yet asked to stop
    std::uint64_t m_runs = 0; // how many times it was started
    bool m_stopsWithApplication = false;
    QThread* const m_thread;
    QObject* const m_worker; // lives on m_thread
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

SecretStoreError keychainErrorOf(QKeychain::Error error, KeyringAdvice advice)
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
        // What GNOME Keyring answers, among others, where the session has no login keyring yet
        // and its window to make one could not be shown: the way on is to make or open one.
        const QString wayOn = advice ? advice() : QString();
        return {SecretStoreErrorKind::Failed,
                QStringLiteral("The keyring could not complete the operation. %1")
                    .arg(wayOn.isEmpty() ? QStringLiteral("Unlock your default keyring, or create one if there is none, then try again.")
                                         : wayOn)};
    }
}

// A job the keyring has been handed cannot be taken back: a change whose wait ended unanswered
// is made if the keyring answers later, so its sentence says so rather than that it failed.
SecretStoreError cancelled(bool change)
{
    return {SecretStoreErrorKind::Failed, change ? QStringLiteral("Waiting for the keyring was cancelled; it may still make the "
                                                                  "change once it answers.")
                                                 : QStringLiteral("Waiting for the keyring was cancelled.")};
}

SecretStoreError timedOut(bool change)
{
    return {SecretStoreErrorKind::Unavailable, change ? QStringLiteral("The keyring did not answer in time; it may still make the "
                                                                       "change once it answers.")
                                                      : QStringLiteral("The keyring did not answer in time.")};
}

SecretStoreError abandonedAtQuit()
{
    return {SecretStoreErrorKind::Unavailable, QStringLiteral("Kestrova is quitting, so the keyring's answer was not awaited.")};
}

SecretStoreError unfinished(const Outcome& outcome, bool change)
{
    if (outcome.abandonedAtQuit)
        return abandonedAtQuit();
    return outcome.cancelled ? cancelled(change) : timedOut(change);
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

KeychainSecretStore::KeychainSecretStore(std::chrono::milliseconds timeout, UserWaitQuery userWait, QuitQuery quitting,
                                         KeyringAdvice advice)
    : m_timeout(timeout), m_userWait(userWait), m_quitting(quitting), m_advice(advice), m_keyring(KeyringThread::instance().hold())
{
}

SecretStoreError KeychainSecretStore::errorOf(QKeychain::Error error) const
{
    return keychainErrorOf(error, m_advice);
}

// Jobs still running answer into promises they share; nothing of the store is left for them.
KeychainSecretStore::~KeychainSecretStore() = default;

Outcome KeychainSecretStore::run(Kind kind, const QString& service, std::function<void(std::function<void(Outcome)>)> start)
{
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    KeyringThread::instance().post([start = std::move(start), promise] {
        start([promise](Outcome outcome) {
            promise->set_value(std::move(outcome));
            KeyringThread::instance().answered();
        });
    });
    // A call the user started waits for them: the keyring may be asking them something (the
    // first store on a new home makes GNOME Keyring ask for a new keyring's password).
    const std::atomic<bool>* cancelled = m_userWait ? m_userWait() : nullptr;
    const auto deadline = std::chrono::steady_clock::now() + m_timeout;
    bool toldOfQuit = false;
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const bool quitting = m_quitting && m_quitting();
        if (quitting && kind == Kind::read)
            return Outcome{.abandonedAtQuit = true};
        if (quitting && !toldOfQuit) {
            toldOfQuit = true;
            qCWarning(lcSecrets).noquote() << "Kestrova is quitting while the keyring has not yet stored a secret of" << service
                                           << "- if it does not answer before the quit ends, the secret is not saved and must be "
                                              "entered again where Kestrova asks for it";
        }
        if (cancelled ? cancelled->load() : std::chrono::steady_clock::now() >= deadline)
            return Outcome{false, cancelled != nullptr};
    }
    return future.get();
}

std::expected<std::optional<QByteArray>, SecretStoreError> KeychainSecretStore::read(const QString& service, const QString& account)
{
    const Outcome outcome = run(Kind::read, service, [service, account](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(account);
        startJob(job, std::move(done), [](QKeychain::Job* j) { return static_cast<QKeychain::ReadPasswordJob*>(j)->binaryData(); });
    });
    if (!outcome.finished)
        return std::unexpected(unfinished(outcome, false));
    if (outcome.error == QKeychain::EntryNotFound)
        return std::optional<QByteArray>();
    if (outcome.error != QKeychain::NoError)
        return std::unexpected(errorOf(outcome.error));
    return std::optional<QByteArray>(outcome.data);
}

std::expected<void, SecretStoreError> KeychainSecretStore::write(const QString& service, const QString& account, const QByteArray& data)
{
    const Outcome outcome = run(Kind::write, service, [service, account, data](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(account);
        job->setBinaryData(data);
        startJob(job, std::move(done));
    });
    if (!outcome.finished)
        return std::unexpected(unfinished(outcome, true));
    if (outcome.error != QKeychain::NoError)
        return std::unexpected(errorOf(outcome.error));
    return {};
}

std::expected<void, SecretStoreError> KeychainSecretStore::remove(const QString& service, const QString& account)
{
    const Outcome outcome = run(Kind::write, service, [service, account](std::function<void(Outcome)> done) {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(account);
        startJob(job, std::move(done));
    });
    if (!outcome.finished)
        return std::unexpected(unfinished(outcome, true));
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
        return std::unexpected(errorOf(outcome.error));
    return {};
}

} // namespace
} // namespace kv

// The store, owned by the caller; the module stays loaded for the life of the process.
extern "C" Q_DECL_EXPORT kv::SecretStore* kestrovaMakeKeychainSecretStore(qint64 timeoutMilliseconds,
                                                                          kv::UserWaitQuery userWait,
                                                                          kv::QuitQuery quitting,
                                                                          kv::KeyringAdvice advice)
{
    return new kv::KeychainSecretStore(std::chrono::milliseconds(timeoutMilliseconds), userWait, quitting, advice);
}
