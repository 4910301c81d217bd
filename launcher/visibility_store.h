#pragma once
// What the user hid from the launcher: single items by key ("hiddenLauncherItems") and whole
// kinds by name ("hiddenLauncherKinds"), both in user defaults. Main thread only.

#include "launcher/app_entry.h"
#include "platform/observable.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <set>

namespace kv {

class UserDefaults;

class VisibilityStore {
public:
    explicit VisibilityStore(UserDefaults& defaults);

    const std::set<QString>& hiddenItemKeys() const { return m_hiddenItemKeys.value(); }
    const std::set<QString>& disabledKinds() const { return m_disabledKinds.value(); }
    std::int64_t revision() const { return m_revision.value(); }

    bool isVisible(const AppEntry& entry) const;
    bool isKindDisabled(AppEntry::Kind kind) const { return m_disabledKinds->count(kindRawValue(kind)) > 0; }
    // Whether an action's shortcut may fire under the hidden kinds; hidden single items do not
    // affect shortcuts.
    bool isHotKeyActionVisible(const HotKeyAction& action) const;

    void setHidden(const QString& key, bool hidden);
    void setKindHidden(AppEntry::Kind kind, bool hidden);
    void forget(const std::set<QString>& keys);
    void replaceAll(const QStringList& itemKeys, const QStringList& kindNames);
    void reload();

    [[nodiscard]] Subscription observeRevision(std::function<void(const std::int64_t&)> callback)
    {
        return m_revision.observe(std::move(callback));
    }

private:
    std::set<QString> read(const QString& key) const;
    void write(const QString& key, const std::set<QString>& values);
    void bump() { m_revision.set(m_revision.value() + 1); }

    UserDefaults& m_defaults;
    Observable<std::set<QString>> m_hiddenItemKeys;
    Observable<std::set<QString>> m_disabledKinds;
    Observable<std::int64_t> m_revision{0};
};

} // namespace kv
