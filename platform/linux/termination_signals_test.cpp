#include "platform/termination_signals.h"

#include "testing/event_loop.h"

#include <QObject>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace kv {
namespace {

// A SIGTERM that comes while the program starts, once the signals are caught and before the
// quit can be handled, waits and then quits in order, where it used to end the process on the
// spot. Signals are the process's own, so each case runs in a process of its own.
TEST(TerminationSignals, ASignalCaughtDuringTheStartIsHandledOnceTheQuitCanBe)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto signalledDuringTheStart = [] {
        catchTerminationSignals();
        ::raise(SIGTERM);
        QObject context;
        int handled = 0;
        installTerminationSignals(&context, [&handled](int signal) { handled += signal == SIGTERM ? 1 : 100; });
        const bool once = testing::waitUntil([&] { return handled > 0; }, std::chrono::seconds(30));
        testing::spinFor(std::chrono::milliseconds(100));
        ::_exit(once && handled == 1 ? 0 : 1);
    };
    EXPECT_EXIT(signalledDuringTheStart(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace kv
