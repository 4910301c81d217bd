#pragma once
// The symbols the user chose in place of extensions' own icons, by extension name, kept in the
// main application's user defaults under "extensionAppearances" as one JSON map. Main thread.

#include "platform/observable.h"

#include <QString>

#include <map>
#include <optional>

namespace kv {
class UserDefaults;
}

namespace kv::extensions {

struct ExtensionAppearance {
    QString symbol;
    friend bool operator==(const ExtensionAppearance&, const ExtensionAppearance&) = default;
};

class ExtensionAppearanceStore {
public:
    static constexpr const char* kKey = "extensionAppearances";
    // Reads the stored map once; missing or unreadable data is no overrides.
    explicit ExtensionAppearanceStore(UserDefaults* defaults);

    const std::map<QString, ExtensionAppearance>& overrides() const { return m_overrides; }
    std::optional<ExtensionAppearance> appearance(const QString& extension) const;
    // Sets or (with none) removes the entry and saves; observers hear of every call.
    void set(const std::optional<ExtensionAppearance>& appearance, const QString& extension);
    void save();
    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }

private:
    UserDefaults* m_defaults;
    std::map<QString, ExtensionAppearance> m_overrides;
    ObserverList<> m_observers;
};

} // namespace kv::extensions
