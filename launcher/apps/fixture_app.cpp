// A small application for the launching tests: it records its arguments in the file named by
// its first argument, then shows one window until it is closed. It says on standard output
// which startup ID it was given. With KESTROVA_FIXTURE_KEEPS_WINDOW set its window refuses to
// close, as an application asking whether to save its work does.

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class FixtureWindow final : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (qEnvironmentVariableIsSet("KESTROVA_FIXTURE_KEEPS_WINDOW"))
            event->ignore();
        else
            QWidget::closeEvent(event);
    }
};

} // namespace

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
    FixtureWindow window;
    window.setWindowTitle(QStringLiteral("Fixture"));
    window.resize(200, 100);
    window.show();
    return app.exec();
}
