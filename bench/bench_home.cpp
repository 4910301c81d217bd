#include "bench/bench_home.h"

#include "hotkeys/hot_key_action.h"
#include "hotkeys/hot_key_binding.h"
#include "platform/linux/file_user_defaults.h"
#include "platform/modifier_flags.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"

#include <QDir>
#include <QFileInfo>

namespace kv::bench {

void writeProgramHome(const testing::TemporaryHome& home, bool expanded, int applications)
{
    home.writeFile(QStringLiteral(".local/share/icons/hicolor/index.theme"),
                   "[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
                   "[scalable/apps]\nSize=48\nMinSize=16\nMaxSize=512\nType=Scalable\n");
    for (int i = 0; i < 20; ++i)
        home.writeFile(QStringLiteral(".local/share/icons/hicolor/scalable/apps/fixture-%1.svg").arg(i),
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><rect x=\"4\" y=\"4\" "
                       "width=\"40\" height=\"40\" rx=\"9\" fill=\"hsl(" + QByteArray::number(i * 18) +
                           ",70%,50%)\"/><circle cx=\"24\" cy=\"24\" r=\"10\" fill=\"#fff\"/></svg>\n");
    writeDesktopEntries((home.path() + QStringLiteral("/.local/share/applications")).toStdString(), applications, "fixture-", 20);
    writeProgramState(home, expanded);
}

void removeProgramState(const testing::TemporaryHome& home)
{
    const Paths paths = home.paths();
    for (const QString& folder : {paths.applicationSupport(), paths.caches(),
                                  QFileInfo(FileUserDefaults::pathForDomain(paths, QStringLiteral("x"))).absolutePath()})
        QDir(folder).removeRecursively();
}

void writeProgramState(const testing::TemporaryHome& home, bool expanded)
{
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/onboarded"), {});
    QtScheduler scheduler;
    FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")),
                              scheduler);
    defaults.setValue(HotKeyAction::togglePalette().identifier(),
                      DefaultsValue::string(QString::fromUtf8(
                          HotKeyBinding::combo({40, modflags::kCarbonCommand | modflags::kCarbonOption}).toJsonText())));
    defaults.setValue(QStringLiteral("launcherShortcutSuggested"), DefaultsValue::boolean(true));
    defaults.setValue(QStringLiteral("compactMode"), DefaultsValue::boolean(!expanded));
    (void)defaults.flush();
}

} // namespace kv::bench
