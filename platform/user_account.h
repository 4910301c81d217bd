#pragma once
// Facts about the user running the program, from the password database.

#include <QString>

#include <optional>

namespace kv {

// The login shell of the real user (getpwuid of getuid); nothing when there is no entry or
// the entry names no shell.
std::optional<QString> userLoginShell();

// The name of the real user's account (getpwuid of getuid); nothing when there is no entry. The
// password database may be served over the network: look it up off the main thread.
std::optional<QString> userAccountName();

// The home folder of the account named `name`; nothing when no such account exists or it names
// no home folder.
std::optional<QString> accountHomeFolder(const QString& name);

} // namespace kv
