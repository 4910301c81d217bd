#include "platform/lazy/lazy_library.h"

#include <QLoggingCategory>

#include <dlfcn.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace kv::lazy {

namespace {

Q_LOGGING_CATEGORY(lcLazyLibrary, "com.kestrova.libraries")

// Held for the whole of a load, constructors included.
std::timed_mutex& openingLock()
{
    static std::timed_mutex lock;
    return lock;
}

std::atomic<bool> g_loadingStopped{false};

} // namespace

void* Library::handle() const
{
    // One handle per library for the life of the process: a function resolved once is called
    // without asking again, so the library is never closed.
    // Never freed: a thread the quit does not wait for may still ask while the exit handlers run.
    static auto* const opened = new std::map<std::string, void*>;
    const std::lock_guard lock(openingLock());
    const auto found = opened->find(m_soname);
    if (found != opened->end())
        return found->second;
    // Not logged: the logging may be gone by then. Not remembered either, nor needed again.
    if (g_loadingStopped.load())
        return nullptr;
    void* handle = ::dlopen(m_soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qCWarning(lcLazyLibrary) << m_soname << "could not be loaded:" << ::dlerror();
    opened->emplace(m_soname, handle);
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

bool stopLoadingLibraries(std::chrono::steady_clock::time_point deadline)
{
    g_loadingStopped.store(true);
    // A load that began before the flag holds the lock until its constructors have run.
    std::unique_lock lock(openingLock(), std::defer_lock);
    return lock.try_lock_until(deadline);
}

} // namespace kv::lazy
