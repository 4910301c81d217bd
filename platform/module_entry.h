#pragma once
// The entry function of one of the program's modules: shared libraries of ours in lib/kestrova,
// loaded at the first use of what they serve so that a start maps neither them nor the libraries
// they bring. A module is loaded once per process and never unloaded (what its entry makes lives
// in its code). Any thread may ask.

#include <QLoggingCategory>
#include <QString>

namespace kv {

// `name` in lib/kestrova beside the program's folder.
QString modulePath(const QString& name);

// The function `symbol` of the module at `path`; null when the module cannot be loaded or lacks
// it, the reason logged once under `category` after `what` ("the keyring module could not be
// loaded").
QFunctionPointer moduleEntry(const QString& path, const char* symbol, const QLoggingCategory& category, const char* what);

// Why the last entry asked of the module at `path` could not be had (the loader's words); empty
// when none failed.
QString moduleError(const QString& path);

template <typename Function>
Function moduleEntry(const QString& path, const char* symbol, const QLoggingCategory& category, const char* what)
{
    return reinterpret_cast<Function>(moduleEntry(path, symbol, category, what));
}

} // namespace kv
