#pragma once
// Joining a meeting: Zoom and Microsoft Teams links open in their applications when a desktop
// entry handles their schemes ("zoommtg", "msteams"), else the chosen browser opens the web
// link, else the desktop's default handler. Google Meet links carry the user's account as
// "authuser". The installed browsers are the desktop entries that handle https links.

#include "calendar/meeting_event.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class MeetingLauncher {
public:
    struct Browser {
        QString id;   // desktop-file ID without ".desktop"
        QString name;
        QString path; // the desktop file
        friend bool operator==(const Browser&, const Browser&) = default;
    };

    // What the desktop offers; the program's is over desktop entries, tests give fakes.
    struct Workspace {
        // Whether an installed application handles the link's scheme.
        std::function<bool(const QString& scheme)> handlesScheme;
        // Opens with the default handler; false when nothing could.
        std::function<bool(const QUrl&)> open;
        // Opens with one application (by desktop-file ID); false when it is not installed or failed.
        std::function<bool(const QString& applicationID, const QUrl&)> openWith;
    };

    static std::optional<QUrl> appURL(const MeetingLink& link);
    static std::optional<QUrl> webURL(const MeetingLink& link);
    static bool open(const MeetingLink& link, const std::optional<QString>& browser, const Workspace& workspace);

    // Desktop entries of the XDG application folders (user's first) whose MimeType names
    // "x-scheme-handler/<scheme>"; the first entry of an ID wins. Reads files: off the main thread.
    static std::vector<Browser> handlers(const QString& scheme, const QStringList& applicationFolders);
    static std::vector<Browser> installedBrowsers(const QStringList& applicationFolders);
    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS.
    static QStringList applicationFolders();
};

} // namespace kv
