#pragma once
// The user's saved window layouts, kept in user defaults under "windowLayouts" as a JSON list:
// cleaned at load (names trimmed, unusable entries dropped, no two with one identifier or one
// folded name) and sorted by name. A stored layout that cannot be read is skipped, not fatal to
// the others, and the stored value is copied to a file before the first write replaces it.
// Main thread; both processes keep one.

#include "platform/observable.h"
#include "windows/stored_json_list.h"
#include "windows/window_layout.h"

#include <functional>
#include <optional>
#include <vector>

namespace kv {

class UserDefaults;

class WindowLayoutStore {
public:
    static constexpr const char* defaultsKey = "windowLayouts";

    WindowLayoutStore(UserDefaults& defaults, QString unreadableCopyPath);

    const std::vector<WindowLayout>& layouts() const { return m_layouts; }
    const WindowLayout* layout(const QUuid& id) const;
    int skippedCount() const { return m_stored.skippedCount(); }
    [[nodiscard]] Subscription observe(std::function<void(const std::vector<WindowLayout>&)> callback)
    {
        return m_observers.add(std::move(callback));
    }
    std::function<void(const std::vector<WindowLayout>&)> onChange;

    std::expected<WindowLayout, WindowLayoutValidationError> validated(const WindowLayout& layout) const
    {
        return validatedWindowLayout(layout, m_layouts);
    }
    std::expected<void, WindowLayoutValidationError> add(const WindowLayout& layout);
    // An unknown identifier changes nothing.
    std::expected<void, WindowLayoutValidationError> update(const WindowLayout& layout);
    std::optional<WindowLayout> remove(const QUuid& id);
    // A copy under "<name> Copy" (then "… Copy 2", "… Copy 3"), with new entry identifiers.
    std::expected<std::optional<WindowLayout>, WindowLayoutValidationError> duplicate(const QUuid& id);
    void replaceAll(std::vector<WindowLayout> layouts);
    void reload();

    static std::vector<WindowLayout> sanitized(const std::vector<WindowLayout>& layouts);
    static bool ordering(const WindowLayout& a, const WindowLayout& b);

private:
    std::vector<WindowLayout> load();
    void write();

    StoredJsonList m_stored;
    std::vector<WindowLayout> m_layouts;
    ObserverList<std::vector<WindowLayout>> m_observers;
};

} // namespace kv
