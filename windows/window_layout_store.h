#pragma once
// The user's saved window layouts, kept in user defaults under "windowLayouts": names trimmed,
// unusable entries dropped, layouts without entries dropped, sorted by name. Both processes
// keep one. Main thread.

#include "windows/named_record_store.h"
#include "windows/window_layout.h"

namespace kv {

class WindowLayoutStore : public NamedRecordStore<WindowLayout, WindowLayoutValidationError> {
public:
    static constexpr const char* defaultsKey = "windowLayouts";

    WindowLayoutStore(UserDefaults& defaults, QString unreadableCopyPath);

    const std::vector<WindowLayout>& layouts() const { return records(); }
    const WindowLayout* layout(const QUuid& id) const { return record(id); }
    // A copy under "<name> Copy" (then "… Copy 2", "… Copy 3"), with new entry identifiers;
    // none when there is no such layout.
    std::expected<std::optional<WindowLayout>, WindowLayoutValidationError> duplicate(const QUuid& id);
};

} // namespace kv
