#pragma once
// Reads a folder of Raycast script commands (files whose comment header carries "@raycast."
// fields) into custom commands. Never fails: what cannot be listed, read or understood simply
// yields no command. Blocking file work: call it off the main thread.

#include "commands/custom_command.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace kv::RaycastScriptScanner {

// The folder's direct, visible entries, by file name; a regular file or a link to one.
std::vector<CustomCommand> scanFolder(const QString& folder, const QString& home);

// The "@raycast." fields of a script's header (a later field of one key wins).
std::map<QString, QString> headerFields(const QString& text);
// The command that runs `path` with `interpreter` and passes the command's arguments on.
QString commandFor(const QString& interpreter, const QString& path);

} // namespace kv::RaycastScriptScanner
