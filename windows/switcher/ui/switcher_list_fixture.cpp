// A window-switcher list on its own, for reading it over the accessibility bus: three windows,
// the second selected. Each line "select N" on stdin shows the list again with row N selected and
// answers "shown N"; "ready" once the window is up.
#include "palette/core/palette_screen.h"
#include "palette/kit/kit_environment.h"
#include "windows/switcher/ui/window_switch_screen.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kv::kit::KitEnvironment kit;
    auto entry = [](int handle, const char* app, const char* title, bool minimized) {
        kv::WindowSwitchEntry e;
        e.handle = handle;
        e.appName = QString::fromUtf8(app);
        e.title = QString::fromUtf8(title);
        e.isMinimized = minimized;
        return e;
    };
    const std::vector<kv::WindowSwitchEntry> entries = {entry(1, "XTerm", "~/src", false), entry(2, "Files", "notes", false),
                                                        entry(3, "Gimp", "photo.xcf", true)};
    kv::WindowRowsView list(kit);
    list.setWindowTitle(QStringLiteral("Switcher list fixture"));
    list.resize(600, 300);
    auto showSelected = [&](int row) {
        list.show(kv::WindowSwitchScreen::listInput(entries, std::nullopt, entries[std::size_t(row)].id()),
                  kv::ScrollIntent::make(kv::ScrollIntent::Kind::follow), {});
    };
    showSelected(1);
    list.setVisible(true);
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin))
            return QApplication::quit();
        int row = -1;
        if (std::sscanf(line, "select %d", &row) == 1 && row >= 0 && row < int(entries.size())) {
            showSelected(row);
            std::printf("shown %d\n", row);
            std::fflush(stdout);
        }
    });
    return app.exec();
}
