// Test entry for non-GUI tests: a QCoreApplication exists so that timers, queued calls and
// QCoro tasks work; tests spin its loop with testing/event_loop.h.
#include "platform/async.h"
#include "platform/network/http_client.h"
#include "testing/rig_processes.h"
#include "testing/run_temporary_folders.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <chrono>
#include <gmock/gmock.h>
#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // What runs of this binary killed before their end left behind goes first.
    kv::testing::removeTemporaryFoldersOfEndedRuns();
    // Built folders away from the program, the tests name the build's network module.
    kv::setHttpModulePath(QStringLiteral(KV_NETWORK_MODULE));
    if (qEnvironmentVariableIsEmpty("KESTROVA_SOURCE_DIR"))
        qputenv("KESTROVA_SOURCE_DIR", KESTROVA_DEFAULT_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("KESTROVA_BINARY_DIR"))
        qputenv("KESTROVA_BINARY_DIR", KESTROVA_DEFAULT_BINARY_DIR);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    // A rig that leaves processes running fails the test that stopped it.
    kv::testing::rigStopFailureReporter() = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
    const int result = RUN_ALL_TESTS();
    // The pool's threads end before the process's exit handlers run (the crypto library's
    // among them): a thread still ending while they free what it holds crashes a run whose
    // tests all passed.
    QThreadPool::globalInstance()->waitForDone();
    // So do the threads of their own, within a bound: one a test left blocked must not hold the run.
    kv::waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(5)));
    kv::waitForThreadsTheQuitCutsShort(QDeadlineTimer(std::chrono::seconds(5)));
    return result;
}
