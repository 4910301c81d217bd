#pragma once
// The home the whole-program benchmarks start `kestrova` in: 500 desktop entries like an
// ordinary desktop's with twenty theme icons, the first run done (so a start launched by the
// user opens the palette), and Ctrl+Alt+K as the launcher shortcut, already suggested.

#include "testing/temp_home.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>

#include <cstdint>
#include <cstdlib>

namespace kv::bench {

// `expanded`: the palette opens expanded, its rows and icons on screen, instead of compact.
// `applications`: how many desktop entries the home holds. `missingIcons`: how many more icon
// names the entries share that no theme has (as when a theme lacks an application's icon or it
// ships none); with some, the icons sit under Adwaita and hicolor themes that list a whole
// theme's folders, every size and context, so that a name they lack is looked for where a real
// desktop's themes would look.
void writeProgramHome(const testing::TemporaryHome& home, bool expanded = false, int applications = 500, int missingIcons = 0);

// Kestrova's own folders removed from the home (its data, caches and settings), the desktop
// entries and icons kept: the home of a user who has just installed it.
void removeProgramState(const testing::TemporaryHome& home);
// The program's state of a user who went through the first run, in the palette's form.
void writeProgramState(const testing::TemporaryHome& home, bool expanded);

// The launcher shortcut's X keycodes: Ctrl_L, Alt_L, K.
inline constexpr std::uint8_t kLauncherShortcut[] = {37, 64, 45};

// What the program printed, written to $KV_BENCH_KESTROVA_LOG when the benchmark ends, for a
// run that went wrong.
struct ProgramOutputLog {
    QProcess& process;
    QByteArray& output;
    ~ProgramOutputLog()
    {
        if (const char* path = std::getenv("KV_BENCH_KESTROVA_LOG")) {
            output += process.readAll();
            QFile file(QString::fromLocal8Bit(path));
            if (file.open(QIODevice::WriteOnly))
                file.write(output);
        }
    }
};

} // namespace kv::bench
