// Entry of the desktop tests that run inside one process: a private Xvfb with openbox comes up
// before the application connects to it, and goes away after.
#include "platform/async.h"
#include "platform/network/http_client.h"
#include "testing/rig_processes.h"
#include "testing/run_temporary_folders.h"
#include "testing/x_server.h"

#include <QApplication>
#include <QThreadPool>
#include <chrono>
#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // What runs of this binary killed before their end left behind goes first.
    kv::testing::removeTemporaryFoldersOfEndedRuns();
    // Built folders away from the program, the tests name the build's network module.
    kv::setHttpModulePath(QStringLiteral(KV_NETWORK_MODULE));
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    std::unique_ptr<kv::testing::XServer> server;
    if (!listing) {
        server = std::make_unique<kv::testing::XServer>();
        if (server->isRunning())
            qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (!server || !server->isRunning())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleMock(&argc, argv);
        // A rig that leaves processes running fails the test that stopped it.
        kv::testing::rigStopFailureReporter() = [](const QString& message) { ADD_FAILURE() << message.toStdString(); };
        result = RUN_ALL_TESTS();
        // The pool's threads end before the process's exit handlers run (the crypto library's
        // among them): a thread still ending while they free what it holds crashes a run whose
        // tests all passed.
        QThreadPool::globalInstance()->waitForDone();
        // So do the threads of their own, within a bound: one a test left blocked must not hold the run.
        kv::waitForOwnThreads(QDeadlineTimer(std::chrono::seconds(5)));
        kv::waitForThreadsTheQuitCutsShort(QDeadlineTimer(std::chrono::seconds(5)));
    }
    return result;
}
