// A small application for the launching tests: it records its arguments in the file named by
// its first argument, then shows one window until it is closed.

#include <QApplication>
#include <QFile>
#include <QWidget>

int main(int argc, char** argv)
{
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
