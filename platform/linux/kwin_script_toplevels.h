#pragma once
// Other programs' windows under KDE Plasma's KWin, which lends no program its window list over
// Wayland (its own protocols are for Plasma's shell alone) but runs scripts any program of the
// session hands it over D-Bus. A script of ours reports the window list back to this process
// each time it changes; activating, minimising and closing are each a one-line script. No
// process ids go by the list, no frames are moved through it. Main thread.

#include "platform/linux/wlr_foreign_toplevels.h"

#include <QDBusConnection>
#include <QString>

#include <memory>

namespace kv {

// None when KWin does not own its name on `bus`. `scriptFolder` is a private folder KWin can
// read the scripts from (the session's runtime folder); `ownAppID` names our own windows, which
// are never another program's.
std::shared_ptr<ForeignToplevels> openKWinScriptToplevels(QDBusConnection bus, QString scriptFolder, QString ownAppID);

// The window list as the script reports it, parsed: what a report from anyone may hold.
struct KWinWindowReport {
    QString internalID;
    ForeignToplevels::Toplevel toplevel;
    std::int64_t pid = 0;
};
std::vector<KWinWindowReport> parseKWinWindowReport(const QString& json);

} // namespace kv
