// simdjson's parsers are templates and inline functions in its header; the one function of the
// library they call picks the implementation for this processor. That function is defined here
// and loads the library at its first call, so a start maps neither simdjson nor its relocations.
#include "platform/lazy/lazy_simdjson.h"

#include "platform/lazy/lazy_library.h"

#include <simdjson.h>

namespace {

constexpr kv::lazy::Library kSimdjson(KV_SIMDJSON_SONAME);

using ActiveImplementation = simdjson::internal::atomic_ptr<const simdjson::implementation>& (*)();

ActiveImplementation real()
{
    static const ActiveImplementation found =
        reinterpret_cast<ActiveImplementation>(kSimdjson.symbol("_ZN8simdjson25get_active_implementationEv"));
    return found;
}

} // namespace

namespace kv::lazy {

bool simdjsonAvailable() { return real() != nullptr; }

} // namespace kv::lazy

namespace simdjson {

// Hidden, as every shim: the library, once loaded, keeps its own.
__attribute__((visibility("hidden"))) internal::atomic_ptr<const implementation>& get_active_implementation()
{
    if (const ActiveImplementation active = real())
        return active();
    // Not reached by readers, which ask simdjsonAvailable() first.
    static internal::atomic_ptr<const implementation> none{nullptr};
    return none;
}

} // namespace simdjson
