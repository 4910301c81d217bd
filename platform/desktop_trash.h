#pragma once
// Moving a file or folder to the desktop's Trash (the freedesktop Trash layout) through Qt, with
// two of Qt 6.4's habits made good: it makes the home Trash only inside an existing data folder,
// and when it cannot it takes the working folder for the Trash and reports the move as done;
// and it writes the info file's `Path=` line raw, while file managers read it escaped to put
// the item back, so a name with "%", "#" or letters beyond ASCII came back elsewhere or not at all.

#include <QString>

#include <optional>

namespace kv {

enum class TrashFailure {
    noTrashFolder, // the home Trash does not exist and could not be made
    refused,       // the Trash did not take the item (the reason is Qt's, when it gave one)
};

struct TrashRefusal {
    TrashFailure kind = TrashFailure::refused;
    QString reason; // empty when none was given
};

// Moves `path` (not followed when it is a link) to the Trash; none when it went.
std::optional<TrashRefusal> moveToDesktopTrash(const QString& path);

// Rewrites the `Path=` line of the info file beside `pathInTrash` escaped, when it still names
// `original` raw. The item is in the Trash either way: a failure only leaves Qt's line.
void escapeTrashInfoPath(const QString& original, const QString& pathInTrash);

} // namespace kv
