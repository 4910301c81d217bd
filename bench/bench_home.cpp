/*
 * Builds the files a benchmarked start finds in a temporary home: icon themes, twenty SVG icons,
 * desktop entries and the program's saved settings. writeProgramHome lays down all of it and ends
 * with writeProgramState, so one call gives a home past its first run. Calling removeProgramState
 * afterwards turns that into a fresh install, and writeProgramState alone puts the state back. The
 * functions share nothing but the home passed in, so what a later call sees is what is on disk.
 */
#include "bench/bench_home.h"

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace kv::bench {

void writeProgramHome(const testing::TemporaryHome& home, bool expanded, int applications, int missingIcons)
{
    // A whole theme's folders: every size of every context, as Adwaita and hicolor list them.
    const auto wholeTheme = [](const QByteArray& name, const QByteArray& inherits, QByteArray index, QByteArray sections) {
        // The parameter arrives as the first folder name and becomes the head of the file, left
        // open at the Directories line so that the loop can append to it. Both arrays are taken by
        // value, so the caller's scalable section stays unchanged for the next theme.
        index = "[Icon Theme]\nName=" + name + "\n" + (inherits.isEmpty() ? QByteArray() : "Inherits=" + inherits + "\n") +
                "Directories=" + index;
        for (const char* context : {"actions", "apps", "categories", "devices", "emblems", "emotes", "legacy", "mimetypes", "places",
                                    "status"})
            for (int size : {16, 22, 24, 32, 48, 64, 96, 128, 256, 512}) {
                const QByteArray folder = QByteArray::number(size) + 'x' + QByteArray::number(size) + '/' + context;
                // The list and the sections grow together, since a theme folder needs both its
                // name in Directories and a section of that name. Ten contexts by ten sizes give
                // 100 folders, such as 16x16/actions, besides scalable/apps.
                index += ',' + folder;
                sections += "\n[" + folder + "]\nSize=" + QByteArray::number(size) + "\nType=Threshold\n";
            }
        return index + "\n\n" + sections;
    };
    const QByteArray scalable = "[scalable/apps]\nSize=48\nMinSize=16\nMaxSize=512\nType=Scalable\n";
    if (missingIcons > 0) {
        // Adwaita over hicolor, hicolor in the home and in the system's folder: a name neither has is
        // looked for in each of their folders.
        const QByteArray hicolor = wholeTheme("Hicolor", {}, "scalable/apps", scalable);
        home.writeFile(QStringLiteral(".local/share/icons/hicolor/index.theme"), hicolor);
        home.writeFile(QStringLiteral("usr/share/icons/hicolor/index.theme"), hicolor);
        home.writeFile(QStringLiteral("usr/share/icons/Adwaita/index.theme"), wholeTheme("Adwaita", "hicolor", "scalable/apps", scalable));
    } else {
        home.writeFile(QStringLiteral(".local/share/icons/hicolor/index.theme"),
                       "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n" + scalable);
    }
    // Hues step by 18 degrees, from 0 for fixture-0 to 342 for fixture-19, so no two icons have
    // the same colour.
    for (int i = 0; i < 20; ++i)
        home.writeFile(QStringLiteral(".local/share/icons/hicolor/scalable/apps/fixture-%1.svg").arg(i),
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><rect x=\"4\" y=\"4\" "
                       "width=\"40\" height=\"40\" rx=\"9\" fill=\"hsl(" + QByteArray::number(i * 18) +
                           ",70%,50%)\"/><circle cx=\"24\" cy=\"24\" r=\"10\" fill=\"#fff\"/></svg>\n");
    // Only 20 icon files exist, so with missingIcons at 5 the count passed is 25 and five names
    // have no file. A negative value counts as zero, as in the branch above.
    writeDesktopEntries((home.path() + QStringLiteral("/.local/share/applications")).toStdString(), applications, "fixture-", 20 + std::max(0, missingIcons));
    writeProgramState(home, expanded);
}

void removeProgramState(const testing::TemporaryHome& home)
{
    const Paths paths = home.paths();
    // The domain name here is arbitrary: only the folder around the settings file is wanted, and
    // it goes with every domain's file in it.
    for (const QString& folder : {paths.applicationSupport(), paths.caches(),
                                  QFileInfo(FileUserDefaults::pathForDomain(paths, QStringLiteral("x"))).absolutePath()})
        QDir(folder).removeRecursively();
}

void writeProgramState(const testing::TemporaryHome& home, bool expanded)
{
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    // Declared before the defaults that use it, so it is destroyed after them.
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                              scheduler);
    defaults.setValue(HotKeyAction::togglePalette().identifier(),
                      DefaultsValue::string(QString::fromUtf8(
                          HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
    defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
    // Stored inverted: an expanded palette is compactMode false.
    defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(!expanded));
    (void)defaults.flush();
}

} // namespace kv::bench
