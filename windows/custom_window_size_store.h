#pragma once
// The user's custom window sizes, kept in user defaults under "customWindowSizes": names
// trimmed, numbers in range, sorted by name. Both the main program and the settings process
// keep one. Main thread.

#include "windows/custom_window_size.h"
#include "windows/named_record_store.h"

namespace kv {

class CustomWindowSizeStore : public NamedRecordStore<CustomWindowSize, CustomWindowSizeValidationError> {
public:
    static constexpr const char* defaultsKey = "customWindowSizes";

    // `unreadableCopyPath`: where the stored value goes before it is first overwritten when part
    // of it could not be read.
    CustomWindowSizeStore(UserDefaults& defaults, QString unreadableCopyPath);

    const std::vector<CustomWindowSize>& sizes() const { return records(); }
    const CustomWindowSize* size(const QUuid& id) const { return record(id); }
    void setSizes(std::vector<CustomWindowSize> sizes) { replaceAll(std::move(sizes)); }
    // What the editor's Save does: adds a size no stored one has the identifier of, else
    // updates that one.
    std::expected<void, CustomWindowSizeValidationError> save(const CustomWindowSize& size)
    {
        return record(size.id) ? update(size) : add(size);
    }
};

} // namespace kv
