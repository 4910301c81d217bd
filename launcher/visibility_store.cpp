/*
 * Holds two sets, hidden item keys and disabled kind names, loaded from user defaults on
 * construction. Queries read the sets in memory. A change replaces the set, raises the revision
 * and then writes the list back, while reload() goes the other way and writes nothing. Apart from
 * replaceAll(), changes that leave the sets as they were neither raise the revision nor write.
 */
#include "launcher/visibility_store.h"

#include "launcher/command_info.h"
#include "platform/user_defaults.h"

namespace kv {
namespace {
// Saved lists are found under these names, so renaming one would leave existing choices unread.
const QString kItemsKey = QStringLiteral("hiddenLauncherItems");
const QString kKindsKey = QStringLiteral("hiddenLauncherKinds");
} // namespace

// The initialisers call read(), which needs m_defaults; this works because that member is declared
// first.
VisibilityStore::VisibilityStore(UserDefaults& defaults)
    : m_defaults(defaults), m_hiddenItemKeys(read(kItemsKey)), m_disabledKinds(read(kKindsKey))
{
}

std::set<QString> VisibilityStore::read(const QString& key) const
{
    const auto list = m_defaults.stringArrayValue(key);
    // A missing list means nothing is hidden.
    if (!list)
        return {};
    return std::set<QString>(list->begin(), list->end());
}

void VisibilityStore::write(const QString& key, const std::set<QString>& values)
{
    m_defaults.setValue(key, DefaultsValue::stringArray(QStringList(values.begin(), values.end())));
}

bool VisibilityStore::isVisible(const AppEntry& entry) const
{
    // An entry with a settings owner ignores the switch for its kind but can still be hidden by
    // its own key.
    if (!entry.settingsOwner && isKindDisabled(entry.kind))
        return false;
    return m_hiddenItemKeys->count(entry.itemKey()) == 0;
}

bool VisibilityStore::isHotKeyActionVisible(const HotKeyAction& action) const
{
    using K = HotKeyAction::Kind;
    switch (action.kind()) {
    case K::command: {
        const auto command = commandFromRawValue(action.payload());
        // A command with an owner keeps its shortcut even when commands are disabled; a payload
        // that names no command follows the switch.
        if (command && AppEntry::commandOwner(*command))
            return true;
        return !isKindDisabled(AppEntry::Kind::command);
    }
    case K::app:
        return !isKindDisabled(AppEntry::Kind::application);
    case K::settingsPane:
        return !isKindDisabled(AppEntry::Kind::systemSettings);
    case K::systemAction:
        return !isKindDisabled(AppEntry::Kind::systemAction);
    // The remaining action kinds are tied to no switch here.
    default:
        return true;
    }
}

void VisibilityStore::setHidden(const QString& key, bool hidden)
{
    if ((m_hiddenItemKeys->count(key) > 0) == hidden)
        return;
    std::set<QString> next = m_hiddenItemKeys.value();
    if (hidden)
        next.insert(key);
    else
        next.erase(key);
    m_hiddenItemKeys.set(next);
    // Raised after the set is replaced, so whoever reacts to the revision reads the new contents.
    bump();
    write(kItemsKey, next);
}

void VisibilityStore::setKindHidden(AppEntry::Kind kind, bool hidden)
{
    const QString name = kindRawValue(kind);
    if ((m_disabledKinds->count(name) > 0) == hidden)
        return;
    std::set<QString> next = m_disabledKinds.value();
    if (hidden)
        next.insert(name);
    else
        next.erase(name);
    m_disabledKinds.set(next);
    bump();
    write(kKindsKey, next);
}

void VisibilityStore::forget(const std::set<QString>& keys)
{
    if (keys.empty())
        return;
    std::set<QString> next = m_hiddenItemKeys.value();
    for (const QString& key : keys)
        next.erase(key);
    // Keys that were not hidden change nothing, so forgetting only such keys ends here.
    if (next == m_hiddenItemKeys.value())
        return;
    m_hiddenItemKeys.set(next);
    bump();
    write(kItemsKey, next);
}

// Both sets are replaced under a single revision step, without comparing: equal lists still raise
// it and are written. Duplicates in the lists collapse.
void VisibilityStore::replaceAll(const QStringList& itemKeys, const QStringList& kindNames)
{
    m_hiddenItemKeys.set(std::set<QString>(itemKeys.begin(), itemKeys.end()));
    m_disabledKinds.set(std::set<QString>(kindNames.begin(), kindNames.end()));
    bump();
    write(kItemsKey, m_hiddenItemKeys.value());
    write(kKindsKey, m_disabledKinds.value());
}

void VisibilityStore::reload()
{
    auto items = read(kItemsKey);
    auto kinds = read(kKindsKey);
    // Reading back what the store itself wrote gives equal sets and stops here.
    if (items == m_hiddenItemKeys.value() && kinds == m_disabledKinds.value())
        return;
    m_hiddenItemKeys.set(std::move(items));
    m_disabledKinds.set(std::move(kinds));
    bump();
}

} // namespace kv
