// Test entry for widget tests; CTest runs them with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <gmock/gmock.h>
#include <csignal>

int main(int argc, char** argv)
{
    // A write to a closed pipe or socket then fails with EPIPE instead of ending the run.
    std::signal(SIGPIPE, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("KESTROVA_SOURCE_DIR"))
        qputenv("KESTROVA_SOURCE_DIR", KESTROVA_DEFAULT_SOURCE_DIR);
    if (qEnvironmentVariableIsEmpty("KESTROVA_BINARY_DIR"))
        qputenv("KESTROVA_BINARY_DIR", KESTROVA_DEFAULT_BINARY_DIR);
    // QApplication picks its platform plugin when constructed, so the default must be set before
    // it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
