#pragma once
// The user's custom window sizes, kept in user defaults under "customWindowSizes" as a JSON
// list: sanitized at load (names trimmed, numbers in range, no two with one identifier or one
// name whatever its letter case) and sorted by name. A stored size that cannot be read is
// skipped, not fatal to the others, and the stored value is copied to a file before the first
// write replaces it, so nothing the user had is lost without a trace. Main thread; both the main
// program and the settings process keep one.

#include "platform/observable.h"
#include "windows/stored_json_list.h"
#include "windows/custom_window_size.h"

#include <QString>

#include <functional>
#include <vector>

namespace kv {

class UserDefaults;

class CustomWindowSizeStore {
public:
    static constexpr const char* defaultsKey = "customWindowSizes";

    // `unreadableCopyPath`: where the stored value goes before it is first overwritten when part
    // of it could not be read.
    CustomWindowSizeStore(UserDefaults& defaults, QString unreadableCopyPath);

    const std::vector<CustomWindowSize>& sizes() const { return m_sizes; }
    const CustomWindowSize* size(const QUuid& id) const;
    // Stored sizes that could not be read at the last load.
    int skippedCount() const { return m_stored.skippedCount(); }

    [[nodiscard]] Subscription observe(std::function<void(const std::vector<CustomWindowSize>&)> callback)
    {
        return m_observers.add(std::move(callback));
    }
    // Called after every change this store writes and after a reload that changed the list.
    std::function<void(const std::vector<CustomWindowSize>&)> onChange;

    std::expected<CustomWindowSize, CustomWindowSizeValidationError> validated(const CustomWindowSize& size) const
    {
        return validatedCustomWindowSize(size, m_sizes);
    }
    // Replaces the list (sorted); nothing happens when it is the same.
    void setSizes(std::vector<CustomWindowSize> sizes);
    // Replaces the stored size with the same identifier; an unknown one changes nothing.
    std::expected<void, CustomWindowSizeValidationError> update(const CustomWindowSize& size);
    std::optional<CustomWindowSize> remove(const QUuid& id);
    // What the editor's Save does: adds a size no stored one has the identifier of, else
    // updates that one.
    std::expected<void, CustomWindowSizeValidationError> save(const CustomWindowSize& size);
    void reload();

    // Any list made to hold the invariants: the first of a repeated identifier or name wins.
    static std::vector<CustomWindowSize> sanitized(const std::vector<CustomWindowSize>& sizes);
    // By name (locale-aware, ignoring case), then by identifier.
    static bool ordering(const CustomWindowSize& a, const CustomWindowSize& b);

private:
    std::vector<CustomWindowSize> load();
    void write();

    StoredJsonList m_stored;
    std::vector<CustomWindowSize> m_sizes;
    ObserverList<std::vector<CustomWindowSize>> m_observers;
};

} // namespace kv
