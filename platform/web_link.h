#pragma once
// Opens a web page or a folder with the desktop's program through xdg-open, and says so when none
// took it:
// QDesktopServices reports only that xdg-open started, so a desktop without a browser set
// would leave a button that does nothing.

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;

namespace kv {

// `done` runs on the calling thread once the desktop answered: with nothing when a browser took
// the page (or xdg-open still runs after `settleMs`, as it does when it runs the browser itself),
// else with a sentence that says what failed and how to go on. Not at all once `context` is gone.
void openWebLink(const QUrl& url, QObject* context, std::function<void(std::optional<QString> failure)> done,
                 int settleMs = 2000);
// What to tell the user where xdg-open finds no file manager for folders, and how to set one.
QString noFileManagerSentence();
// The same for a local folder, opened with the desktop's file manager.
void openFolderWithDesktop(const QString& folder, QObject* context, std::function<void(std::optional<QString> failure)> done,
                           int settleMs = 2000);
// What to tell the user where xdg-open finds no program for a file's type, and how to set one.
QString noFileApplicationSentence();
// The same for a local file (a file: URL), opened with the program the desktop has for its type.
void openFileWithDesktop(const QUrl& file, QObject* context, std::function<void(std::optional<QString> failure)> done,
                         int settleMs = 2000);

} // namespace kv
