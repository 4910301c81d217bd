// A plain Qt window for the window-command tests on a private X server, shown in the state the
// second argument names: "plain", "min-size" (it refuses to be smaller than 800 × 500),
// "fixed" (420 × 260, no resizing), "maximized" or "fullscreen". The first argument is its title.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    const QString kind = arguments.at(2);
    QWidget window;
    window.setWindowTitle(arguments.at(1));
    window.resize(400, 300);
    window.move(100, 120);
    if (kind == u"min-size") {
        window.setMinimumSize(800, 500);
        window.resize(800, 500);
    } else if (kind == u"fixed") {
        window.setFixedSize(420, 260);
    }
    if (kind == u"maximized")
        window.showMaximized();
    else if (kind == u"fullscreen")
        window.showFullScreen();
    else if (kind == u"plain" || kind == u"min-size" || kind == u"fixed")
        window.show();
    else
        return 2;
    return app.exec();
}
