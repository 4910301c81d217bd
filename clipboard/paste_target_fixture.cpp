// A window to paste into, for the desktop tests: a text field that takes the keyboard when it
// shows and writes its whole text to the file named by its first argument at every change.

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 2;
    const QString markerPath = arguments.at(1);
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Paste Target"));
    editor.resize(400, 200);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&editor, markerPath] {
        QSaveFile marker(markerPath);
        if (marker.open(QIODevice::WriteOnly)) {
            marker.write(editor.toPlainText().toUtf8());
            marker.commit();
        }
    });
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    return app.exec();
}
