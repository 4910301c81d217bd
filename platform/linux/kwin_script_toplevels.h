#pragma once
// Other programs' windows under KDE Plasma's KWin, which lends no program its window list over
// Wayland (its own protocols are for Plasma's shell alone) but runs scripts any program of the
// session hands it over D-Bus. A script of ours reports the window list back to this process
// each time it changes, with each window's frame and process and the screens' work areas;
// activating, minimising, closing and giving a frame are each a one-line script. Main thread.

#include "platform/linux/wlr_foreign_toplevels.h"

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// None when KWin does not own its name on `bus`. `scriptFolder` is a private folder KWin can
// read the scripts from (the session's runtime folder); `ownAppID` names our own windows, which
// are never another program's.
std::shared_ptr<ForeignToplevels> openKWinScriptToplevels(QDBusConnection bus, QString scriptFolder, QString ownAppID);

// The same list, with the frames of its windows by the same ids: the window commands, layouts
// and rooms move them through KWin. `screenName` is the toolkit's name for the output with a
// frame (KWin's scripts number outputs but do not name them); empty when it knows none.
struct KWinWindows {
    std::shared_ptr<ForeignToplevels> toplevels;
    std::unique_ptr<WindowFrames> frames;
};
KWinWindows openKWinScriptWindows(QDBusConnection bus, QString scriptFolder, QString ownAppID,
                                  std::function<QString(const QRect& frame)> screenName = {});

// The window list as the script reports it, parsed: what a report from anyone may hold.
struct KWinWindowReport {
    QString internalID;
    ForeignToplevels::Toplevel toplevel;
    std::int64_t pid = 0;
    QRect frame;
    bool moveable = false;
    bool resizeable = false;
    bool fullScreenable = false;
    QString resourceName;
    QString resourceClass;
    QString desktopFileName;
    int stackingOrder = 0; // bottom first
};
std::vector<KWinWindowReport> parseKWinWindowReport(const QString& json);

// KWin's outputs (full frame and the part its panels leave free) and virtual desktops, as the
// script reports them; desktops count from 0 here.
struct KWinScreensReport {
    struct Screen {
        QRect frame;
        QRect workArea;
    };
    std::vector<Screen> screens;
    std::optional<int> currentDesktop;
    std::optional<int> desktopCount;
};
std::optional<KWinScreensReport> parseKWinScreensReport(const QString& json);

// The toolkit's name (its `displayKey`) for the output KWin reports with `frame`: the screen
// with that very geometry or else the one that lands within a pixel or two of it once taken to
// KWin's size. Qt's geometry is KWin's divided by QT_SCALE_FACTOR, and at a fractional scale
// the two may round an edge apart. Empty when no screen is near enough.
QString toolkitScreenNameOf(const QRect& frame, const std::vector<DesktopScreen>& screens);

// The identity layouts and rooms keep for the output the toolkit names `name`: the one a monitor
// on that connector has under Plasma on X11 too.
QUuid kwinDisplayIdentity(const QString& name);

} // namespace kv
