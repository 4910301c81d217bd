// Test entry for non-GUI tests: a QCoreApplication exists so that timers, queued calls and
// QCoro tasks work; tests spin its loop with testing/event_loop.h.
#include <QCoreApplication>
#include <gmock/gmock.h>
#include <csignal>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
