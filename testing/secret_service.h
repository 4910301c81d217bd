#pragma once
// A private Secret Service for tests: a D-Bus session of its own (dbus-run-session) with an
// unlocked gnome-keyring-daemon in a temporary home, never the machine's own keyring.
// While it runs, DBUS_SESSION_BUS_ADDRESS of this process points at its bus.

#include "testing/run_temporary_folders.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

namespace kv {
class ChildProcess;
}

namespace kv::testing {

class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Why it could not start (the tools are missing, the daemon did not come up); empty when running.
    const QString& problem() const { return m_problem; }
    bool isRunning() const { return m_problem.isEmpty(); }
    const QString& busAddress() const { return m_address; }
    // The process id of its gnome-keyring-daemon (found by the private home it runs in), or 0:
    // for tests that stop the keyring with SIGSTOP to see who waits for it.
    qint64 daemonProcess() const;

    // One service for the whole process, started at the first call and stopped at the process's
    // exit. The keyring library keeps its session bus connection for the life of the process, so
    // tests that use the keyring in their own process share this one: run again in that process
    // (a repeat), they still reach it rather than a closed connection to a bus gone with them.
    static PrivateSecretService& forThisProcess();
    // Whether this process has reached the keyring through that service: a test of the keyring's
    // absence cannot show it from then on.
    static bool startedForThisProcess();

private:
    QTemporaryDir m_home{runTemporaryFolderTemplate()};
    std::unique_ptr<ChildProcess> m_session;
    QString m_address;
    QString m_problem;
    QByteArray m_previousAddress;
};

} // namespace kv::testing

namespace kv::testing {

// A Secret Service of the test's own, on a private bus, answering from a thread of its own (the
// store under test blocks the test's thread). It has no default collection: the first store
// asks to make one, and the service answers with a prompt (org.freedesktop.Secret.Prompt), as
// GNOME Keyring does with its "create a new keyring" window, whose Completed signal comes only
// `promptAnswerDelay` after the prompt was shown. Items are kept in memory.
// While it runs, DBUS_SESSION_BUS_ADDRESS of this process points at its bus.
class PromptingSecretService {
public:
    explicit PromptingSecretService(std::chrono::milliseconds promptAnswerDelay);
    ~PromptingSecretService();
    PromptingSecretService(const PromptingSecretService&) = delete;
    PromptingSecretService& operator=(const PromptingSecretService&) = delete;

    const QString& problem() const { return m_problem; }
    bool isRunning() const { return m_problem.isEmpty(); }
    // How many prompts were shown, and the secrets stored (by their "user" attribute).
    int promptsShown() const;
    std::optional<QByteArray> secretOf(const QString& user) const;

    struct State;

private:
    QProcess m_daemon;
    QString m_problem;
    QByteArray m_previousAddress;
    std::shared_ptr<State> m_state;
    // The secret service's objects, on m_thread.
    QObject* m_secrets = nullptr;
    std::unique_ptr<QThread> m_thread;
};

} // namespace kv::testing
