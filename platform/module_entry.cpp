#include "platform/module_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <map>
#include <mutex>
#include <utility>

namespace kv {

QString modulePath(const QString& name)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrova/") + name);
}

QFunctionPointer moduleEntry(const QString& path, const char* symbol, const QLoggingCategory& category, const char* what)
{
    static std::mutex lock;
    static std::map<std::pair<QString, QByteArray>, QFunctionPointer> entries;
    const std::scoped_lock guard(lock);
    const auto key = std::pair{path, QByteArray(symbol)};
    if (const auto found = entries.find(key); found != entries.end())
        return found->second;
    auto* library = new QLibrary(path); // kept: the module stays loaded
    library->setLoadHints(QLibrary::PreventUnloadHint);
    QFunctionPointer entry = library->load() ? library->resolve(symbol) : nullptr;
    if (!entry)
        qCWarning(category) << what << library->errorString();
    entries.emplace(key, entry);
    return entry;
}

} // namespace kv
