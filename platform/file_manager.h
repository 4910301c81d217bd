#pragma once
// The user's file manager, reached over the session bus (org.freedesktop.FileManager1).

#include <QList>
#include <QUrl>

#include <functional>

namespace kv {

// Asks the file manager to show `items` selected. `done` (optional) runs on the calling
// thread's event loop with whether a file manager answered.
void showItemsInFileManager(const QList<QUrl>& items, std::function<void(bool)> done = {});
// Asks the file manager to open the properties window of `items`; `done` as above.
void showItemPropertiesInFileManager(const QList<QUrl>& items, std::function<void(bool)> done = {});

} // namespace kv
