#pragma once
// A copy of the program run from its build tree has no desktop entry that the desktop can find,
// and GNOME Shell then names its windows in the top bar by their raw application id
// (com.lornquist.kestrova). Such a copy keeps a hidden entry of its own in the user's
// applications folder, which names it "Kestrova", starts this copy and shows the build's icon; an
// entry that an installation or the user put there is never touched.

#include "platform/paths.h"

#include <QString>
#include <QStringList>

#include <expected>

namespace kv {

// The entry `executable` (an absolute path) needs, with the icon drawn beside it in a build tree
// when there is one.
QByteArray buildTreeDesktopEntryText(const QString& executable);

// Writes the entry under `paths.userApplicationsFolder()` unless one of that name is there already
// or in one of `dataDirs`' applications folders (an installed program's), or the one there is this
// copy's own as it would be written now; an own entry that names another copy is written anew.
// Whether an entry was written, or why it could not be.
std::expected<bool, QString> keepBuildTreeDesktopEntry(const Paths& paths, const QStringList& dataDirs, const QString& executable);

} // namespace kv
