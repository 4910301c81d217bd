#pragma once
// The user's aliases of launcher entries, kept in user defaults under "launcherAliases".
// Aliases are stored trimmed: ranking trims the query, so an alias with surrounding spaces
// could otherwise never be hit exactly. Main thread only.

#include "platform/observable.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace kv {

class UserDefaults;

class AliasStore {
public:
    using Aliases = std::map<QString, QString>;
    static constexpr const char* kDefaultsKey = "launcherAliases";

    explicit AliasStore(UserDefaults& defaults);

    const Aliases& aliases() const { return m_aliases.value(); }
    std::int64_t revision() const { return m_revision.value(); }
    std::optional<QString> alias(const QString& entryID) const;

    // Blank text clears the alias.
    void setAlias(const QString& text, const QString& entryID);
    void removeAliases(const std::set<QString>& entryIDs);
    void replaceAll(const Aliases& aliases);
    void reload();

    [[nodiscard]] Subscription observeRevision(std::function<void(const std::int64_t&)> callback)
    {
        return m_revision.observe(std::move(callback));
    }

private:
    Aliases read() const;
    void write();
    void bump() { m_revision.set(m_revision.value() + 1); }

    UserDefaults& m_defaults;
    Observable<Aliases> m_aliases;
    Observable<std::int64_t> m_revision{0};
};

} // namespace kv
