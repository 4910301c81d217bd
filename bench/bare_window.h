// The least a Qt Widgets program does to show a window like the palette: an application object,
// one window holding a search field (and, for the expanded and first-run forms, a list of eight
// names), shown at start. The start benchmark times it as the toolkit floor
// (toolkit_floor_window) and, run by the program itself (KESTROVA_BARE_WINDOW), as the floor of
// the program's own size: the same window after the program's loading, with none of its work.
//
//   compact    a frameless window placed by itself, the compact palette's size
//   expanded   the same at the expanded palette's size, with the list
//   framed     a window the window manager frames, the first-run window's size
#pragma once

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

namespace kv::bench {

inline int showBareWindow(int argc, char** argv, const char* form)
{
    const bool compact = std::strcmp(form, "compact") == 0;
    const bool framed = std::strcmp(form, "framed") == 0;
    QApplication app(argc, argv);
    QWidget window(nullptr, framed ? Qt::Window : Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("Search for apps and commands…")); // untranslated: a bare Qt peer of the benchmark
    layout->addWidget(field);
    if (!compact) {
        auto* list = new QListWidget;
        for (const char* name : {"Files", "Terminal", "Firefox", "Settings", "Text Editor", "Calculator", "Calendar", "Clock"})
            list->addItem(QString::fromLatin1(name));
        layout->addWidget(list);
    }
    window.resize(compact ? QSize(758, 64) : framed ? QSize(752, 500) : QSize(750, 475));
    window.show();
    return app.exec();
}

} // namespace kv::bench
