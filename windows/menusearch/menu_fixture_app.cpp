// A Qt program with a menu bar for the menu-search tests: "File › Save As…" writes "save-as"
// to the marker file given as its argument, "File › Export › PDF" writes "pdf", "Help › About"
// opens a modal dialog (as a GTK program's About does, running it inside the press) and writes
// "about" once it shows; "File › Open…" retitles "Edit › Copy" to "Copy Again" and "File ›
// Export" to "Export To", and disables "Edit › Paste", as a program changes its menus while
// they are listed. A second
// argument N adds menus holding N more items in all (the menu-read benchmark's large menu bar).
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString marker = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto write = [marker](const char* text) {
        QFile file(marker);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    };
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Menu Fixture"));
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
    QAction* open = file->addAction(QStringLiteral("&Open…"));
    open->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    file->addAction(QStringLiteral("&Save"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    QAction* saveAs = file->addAction(QStringLiteral("Save &As…"));
    saveAs->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    QObject::connect(saveAs, &QAction::triggered, [write] { write("save-as"); });
    QMenu* exporting = file->addMenu(QStringLiteral("&Export"));
    QObject::connect(exporting->addAction(QStringLiteral("PDF")), &QAction::triggered, [write] { write("pdf"); });
    QAction* disabled = file->addAction(QStringLiteral("Print"));
    disabled->setEnabled(false);
    QMenu* edit = window.menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* copy = edit->addAction(QStringLiteral("Copy"));
    QAction* paste = edit->addAction(QStringLiteral("Paste"));
    edit->addAction(QStringLiteral("Find && Replace"));
    QObject::connect(open, &QAction::triggered, [copy, paste, exporting] {
        copy->setText(QStringLiteral("Copy Again"));
        exporting->setTitle(QStringLiteral("Export To"));
        paste->setEnabled(false);
    });
    QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
    QObject::connect(help->addAction(QStringLiteral("About")), &QAction::triggered, &window, [&window, write] {
        QMessageBox about(QMessageBox::Information, QStringLiteral("About Menu Fixture"), QStringLiteral("Menu Fixture"),
                          QMessageBox::Ok, &window);
        QTimer::singleShot(0, &about, [write] { write("about"); });
        about.exec();
    });
    const int extra = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    for (int made = 0, menu = 0; made < extra; ++menu) {
        QMenu* more = window.menuBar()->addMenu(QStringLiteral("Menu %1").arg(menu + 1));
        for (int i = 0; i < 50 && made < extra; ++i, ++made)
            more->addAction(QStringLiteral("Item %1").arg(made + 1));
    }
    window.setCentralWidget(new QLabel(QStringLiteral("Menu Fixture")));
    window.resize(420, 240);
    window.show();
    return app.exec();
}
