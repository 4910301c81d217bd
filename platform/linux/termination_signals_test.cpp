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

// A SIGTERM that comes while the main thread is held by a call that does not return (a service
// that never answers) still ends the process within the bound counted from the signal, where the
// quit, which only the main thread can start, never began.
TEST(TerminationSignals, AQuitAskedByASignalEndsWithinItsBoundWhileTheMainThreadIsHeld)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto heldWhenSignalled = [] {
        QObject context;
        boundQuitsFromTheirSignal(std::chrono::seconds(1), 3);
        installTerminationSignals(&context, [](int) { ::_exit(4); });
        ::raise(SIGTERM);
        // Held far past the bound without going back to the event loop.
        for (int i = 0; i < 600; ++i)
            ::usleep(100 * 1000);
        ::_exit(5);
    };
    EXPECT_EXIT(heldWhenSignalled(), ::testing::ExitedWithCode(3), "did not end within 1 s of its signal");
}

} // namespace
} // namespace kv
