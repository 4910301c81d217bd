#pragma once
// Titles, symbols and tints of the built-in commands, and the rules around them.

#include "launcher/entry_icon.h"
#include "settings/values/launcher_settings_types.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

QString commandRawValue(CommandID command);
std::optional<CommandID> commandFromRawValue(const QString& raw);
// The English title, which is also the localization key.
const char* commandTitleKey(CommandID command);
QString commandTitle(CommandID command);
QString commandSymbolName(CommandID command);
IconTint commandTint(CommandID command);
// openInBrowser and runShellCommand act on the typed text; their visits are never recorded.
bool commandTakesQueryText(CommandID command);
// Whether a global shortcut can be bound (not for openInBrowser, runShellCommand, quit).
bool commandCanHaveHotKey(CommandID command);
// The stored compact-bar list read back: nothing when a text names no command or the list
// does not fit the compact bar.
std::optional<std::vector<CommandID>> commandIDsFrom(const QStringList& raw);
// Suggestion priority of the browse list, for the few commands that have one.
std::optional<int> commandSuggestionPriority(CommandID command);

} // namespace kv
