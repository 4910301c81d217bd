// A small application for the launching tests: it records its arguments in the file named by
// its first argument, then shows one window until it is closed. It says on standard output
// which startup ID it was given.

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Said before the toolkit takes the startup ID from the environment, for the tests that
    // read where the output of a launched program goes.
    const char* startupID = std::getenv("DESKTOP_STARTUP_ID");
    std::printf("fixture started with DESKTOP_STARTUP_ID=%s\n", startupID ? startupID : "");
    std::fflush(stdout);
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    QFile marker(arguments.at(1));
    if (!marker.open(QIODevice::WriteOnly))
        return 3;
    marker.write(arguments.mid(2).join(QLatin1Char('\n')).toUtf8());
    marker.close();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Fixture"));
    window.resize(200, 100);
    window.show();
    return app.exec();
}
