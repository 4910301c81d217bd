// A small text window for the desktop tests of text injection: it takes the keyboard, and
// after every change writes its whole text to the file named on the command line, so a test
// can see from outside what arrived; "<file>.backspaces" counts the BackSpace presses it got
// and "<file>.caret" holds the caret's position.
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSaveFile>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
        file.commit();
    }
}

class BackSpaceCounter : public QObject {
public:
    explicit BackSpaceCounter(QString path) : m_path(std::move(path)) { writeFile(m_path, "0"); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backspace)
            writeFile(m_path, QByteArray::number(++m_count));
        return QObject::eventFilter(watched, event);
    }

private:
    QString m_path;
    int m_count = 0;
};

} // namespace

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
    QObject::connect(&editor, &QPlainTextEdit::textChanged, [&] { writeFile(marker, editor.toPlainText().toUtf8()); });
    QObject::connect(&editor, &QPlainTextEdit::cursorPositionChanged, [&] {
        writeFile(marker + QStringLiteral(".caret"), QByteArray::number(editor.textCursor().position()));
    });
    BackSpaceCounter backSpaces(marker + QStringLiteral(".backspaces"));
    editor.installEventFilter(&backSpaces);
    editor.show();
    editor.activateWindow();
    editor.setFocus();
    return app.exec();
}
