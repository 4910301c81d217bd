// A window with selected text, for the desktop tests of quick actions: a text field holding its
// second argument, all of it selected (and offered as the PRIMARY selection, as a selection
// made with the mouse is), that writes its whole text to the file named by its first argument
// at every change.

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QSaveFile>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 3)
        return 2;
    const QString markerPath = arguments.at(1);
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Quick Action Target"));
    editor.resize(400, 200);
    editor.setPlainText(arguments.at(2));
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&editor, markerPath] {
        QSaveFile marker(markerPath);
        if (marker.open(QIODevice::WriteOnly)) {
            marker.write(editor.toPlainText().toUtf8());
            marker.commit();
        }
    });
    editor.selectAll();
    QApplication::clipboard()->setText(editor.toPlainText(), QClipboard::Selection);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    return app.exec();
}
