/*
 * Binds the generic record store to custom window sizes: defaults key, validator, and a clean-up
 * step that never rejects.
 */
#include "windows/custom_window_size_store.h"

namespace kv {

CustomWindowSizeStore::CustomWindowSizeStore(UserDefaults& defaults, QString unreadableCopyPath)
    : NamedRecordStore(defaults, QString::fromLatin1(defaultsKey), std::move(unreadableCopyPath), &validatedCustomWindowSize,
                       [](const CustomWindowSize& size) { return std::optional(size.sanitized()); })
{
}

} // namespace kv
