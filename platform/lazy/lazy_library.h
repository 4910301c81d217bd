#pragma once
// C libraries the program loads at the first call of one of their functions, so that a start maps
// and relocates neither them nor what they bring along. A shim file defines, under the library's
// own names, each function the program calls; call sites keep the library's headers and names and
// only the link changes. The first call opens the library and every function finds its real
// counterpart once; when the library cannot be loaded the function returns the failure its
// library documents (0, a null pointer, an error code), which callers already turn into a message,
// and the reason is logged once.
//
// Any thread may make the first call.

#include <chrono>

namespace kv::lazy {

// From now on no library is loaded for the first time: the functions of one not loaded yet fail
// as they do without it, and those of one loaded keep working. For the very end of the quit,
// before the exit handlers run: a library loaded on a worker thread then runs its constructors
// while the destructors of the libraries it builds on run on the main thread (GObject's type
// system asserted so, and the process aborted). A load under way is waited for until
// `deadline`; whether none is under way any more.
bool stopLoadingLibraries(std::chrono::steady_clock::time_point deadline);

// The library of a shim, opened at its first use.
class Library {
public:
    explicit constexpr Library(const char* soname) : m_soname(soname) {}
    // Its handle, or null when it could not be loaded (logged once).
    void* handle() const;
    // One of its functions, or null (logged).
    void* symbol(const char* name) const;
    const char* soname() const { return m_soname; }

private:
    const char* m_soname;
};

} // namespace kv::lazy

// A function of `library` (a `kv::lazy::Library` object) with its parameters and the arguments
// passed on; without the library it returns `failure` (nothing for a function without a result).
// The shim is hidden: exported, it would stand in for the library's own function in every other
// library of the process, the loaded library itself included.
#define KV_LAZY_FUNCTION(library, Result, name, parameters, arguments, failure)                                      \
    __attribute__((visibility("hidden"))) Result name parameters                                                     \
    {                                                                                                                \
        using Real = Result(*) parameters;                                                                           \
        static const Real real = reinterpret_cast<Real>((library).symbol(#name));                                    \
        if (!real)                                                                                                   \
            return failure;                                                                                          \
        return real arguments;                                                                                       \
    }
