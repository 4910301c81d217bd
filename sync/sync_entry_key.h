#pragma once
// Launcher entry identifiers in a form that means the same on every computer: a snippet inside
// the snippets folder travels relative to it ("snippet:<relative path>"), a file inside the home
// folder relative to it ("file:~/…"); every other identifier travels as it is. A fresh value is
// made from the current folders each time a source needs one.

#include <QString>

#include <optional>

namespace kv {

struct SyncEntryKey {
    QString snippetFolder;
    QString homeDirectory;

    QString portable(const QString& entryID) const;
    // Nothing when a received key would leave its folder ("..", ".", empty or NUL components).
    std::optional<QString> local(const QString& key) const;
};

} // namespace kv
