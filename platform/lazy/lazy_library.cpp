#include "platform/lazy/lazy_library.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace kv::lazy {

namespace {

Q_LOGGING_CATEGORY(lcLazyLibrary, "com.kestrova.libraries")

std::mutex& openingLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

void* Library::handle() const
{
    // One handle per library for the life of the process: a function resolved once is called
    // without asking again, so the library is never closed.
    static std::map<std::string, void*> opened;
    const std::lock_guard lock(openingLock());
    const auto found = opened.find(m_soname);
    if (found != opened.end())
        return found->second;
    void* handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qCWarning(lcLazyLibrary) << m_soname << "could not be loaded:" << ::dlerror();
    opened.emplace(m_soname, handle);
    return handle;
}

void* Library::symbol(const char* name) const
{
    void* library = handle();
    if (!library)
        return nullptr;
    void* found = ::dlsym(library, name);
    if (!found)
        qCWarning(lcLazyLibrary) << m_soname << "has no" << name;
    return found;
}

} // namespace kv::lazy
