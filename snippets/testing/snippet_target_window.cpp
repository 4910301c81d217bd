// A small text window for the desktop tests of text injection: it takes the keyboard, and
// after every change writes its whole text to the file named on the command line, so a test
// can see from outside what arrived.
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    const QString marker = arguments.at(1);
    QPlainTextEdit editor;
    editor.setWindowTitle(QStringLiteral("Snippet Target"));
    editor.resize(480, 320);
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] {
        QSaveFile file(marker);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(editor.toPlainText().toUtf8());
            file.commit();
        }
    });
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    return app.exec();
}
