/*
 * Loads shared libraries on demand and remembers each outcome, found or not, by path and symbol.
 * moduleEntry fills both maps and moduleError reads the stored reason back, so a caller has to
 * give the two the same path string. One mutex guards both maps and is held through the load, so a
 * second thread waits instead of loading again.
 */
#include "platform/module_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <map>
#include <mutex>
#include <utility>

namespace kv {

namespace {

std::mutex& entriesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<std::pair<QString, QByteArray>, QFunctionPointer>& entries()
{
    static std::map<std::pair<QString, QByteArray>, QFunctionPointer> made;
    return made;
}

// Why a module's last entry could not be had, by the module's path.
std::map<QString, QString>& failures()
{
    static std::map<QString, QString> made;
    return made;
}

} // namespace

QString modulePath(const QString& name)
{
    // cleanPath folds the "..": a program in /opt/app/bin gets /opt/app/lib/kestrova/ and the
    // name.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrova/") + name);
}

QFunctionPointer moduleEntry(const QString& path, const char* symbol, const QLoggingCategory& category, const char* what)
{
    const std::scoped_lock guard(entriesLock());
    const auto key = std::pair{path, QByteArray(symbol)};
    if (const auto found = entries().find(key); found != entries().end())
        return found->second;
    auto* library = new QLibrary(path); // kept: the module stays loaded
    library->setLoadHints(QLibrary::PreventUnloadHint);
    QFunctionPointer entry = library->load() ? library->resolve(symbol) : nullptr;
    if (!entry) {
        qCWarning(category) << what << library->errorString();
        failures()[path] = library->errorString();
    }
    // A null is stored too, so a failed pair is not tried again in this process.
    entries().emplace(key, entry);
    return entry;
}

QString moduleError(const QString& path)
{
    const std::scoped_lock guard(entriesLock());
    const auto found = failures().find(path);
    return found != failures().end() ? found->second : QString();
}

} // namespace kv
