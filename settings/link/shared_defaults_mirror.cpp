/*
 * Finds what changed in a user-defaults domain by comparing it with a snapshot, sends the
 * difference to the peer and merges what the peer sends. A local write after start() arms a
 * delayed flush(), which updates m_snapshot and sends an edit or a state, depending on the role.
 * apply() and applyState() flush local changes first, merge key by key with mergeSharedValue() and
 * store the result through writeValues(), which keeps m_snapshot in step so that received values
 * are not sent again.
 */
#include "settings/link/shared_defaults_mirror.h"

#include "settings/link/property_list.h"

namespace kv {

namespace {

using Dictionary = DefaultsValue::Dictionary;

std::optional<DefaultsValue> lookup(const Dictionary& d, const QString& key)
{
    auto it = d.find(key);
    if (it == d.end())
        return std::nullopt;
    return it->second;
}

std::set<QString> changedKeys(const Dictionary& a, const Dictionary& b)
{
    std::set<QString> keys;
    for (const auto& [key, value] : a) {
        // A key missing from b gives nullopt, which differs from any value, so removals count as
        // changes.
        if (lookup(b, key) != value)
            keys.insert(key);
    }
    for (const auto& [key, value] : b) {
        if (!a.contains(key))
            keys.insert(key);
    }
    return keys;
}

Dictionary restricted(const Dictionary& d, const std::set<QString>& keys)
{
    Dictionary out;
    for (const QString& key : keys) {
        if (auto v = lookup(d, key))
            out.emplace(key, *v);
    }
    return out;
}

bool isDictionaryOrMissing(const std::optional<DefaultsValue>& v)
{
    return !v || v->asDictionary();
}

} // namespace

std::optional<DefaultsValue> mergeSharedValue(const std::optional<DefaultsValue>& before,
                                              const std::optional<DefaultsValue>& after,
                                              const std::optional<DefaultsValue>& current)
{
    // The local value is still the one the edit started from, so the edit applies as it is,
    // removal included.
    if (before && current && *before == *current)
        return after;
    if ((before || current) && isDictionaryOrMissing(before) && isDictionaryOrMissing(after) && isDictionaryOrMissing(current)) {
        const Dictionary empty;
        const Dictionary& b = before ? *before->asDictionary() : empty;
        const Dictionary& a = after ? *after->asDictionary() : empty;
        Dictionary merged = current ? *current->asDictionary() : Dictionary();
        // Only entries the edit changed are touched: before {a:1, b:1}, after {a:2, b:1} and
        // current {a:1, b:3} give the changed key a and the result {a:2, b:3}.
        for (const QString& key : changedKeys(b, a)) {
            auto result = mergeSharedValue(lookup(b, key), lookup(a, key), lookup(merged, key));
            if (result)
                merged[key] = *result;
            else
                merged.erase(key);
        }
        // Removing the key still keeps entries added here meanwhile: before {a:1}, after missing
        // and current {a:1, c:5} give {c:5}. With nothing left the key is removed, while an edit
        // that kept the key yields an empty dictionary.
        if (!merged.empty() || after)
            return DefaultsValue::dictionary(std::move(merged));
        return std::nullopt;
    }
    return after;
}

SharedDefaultsMirror::SharedDefaultsMirror(ProcessRole role, UserDefaults& defaults, Scheduler& scheduler,
                                           std::function<void()> reload, Send send)
    : m_role(role), m_defaults(defaults), m_reload(std::move(reload)), m_send(std::move(send)), m_pendingFlush(scheduler)
{
}

void SharedDefaultsMirror::start()
{
    // Values present at start are the baseline and are not sent.
    m_snapshot = m_defaults.dictionaryRepresentation();
    // User-defaults notifications are synchronous, so a write followed at once by flush()
    // finds the flush pending and sends right away.
    m_observer = m_defaults.observe([this](const QString&) { scheduleFlush(); });
}

void SharedDefaultsMirror::scheduleFlush()
{
    // Later changes do not extend the delay, so a steady stream of writes still goes out.
    if (m_pendingFlush.isArmed())
        return;
    m_pendingFlush.arm(kSharedDefaultsFlushDelay, [this] {
        // The task has fired; flush() sees it as pending through m_flushDue.
        m_flushDue = true;
        flush();
    });
}

void SharedDefaultsMirror::flush()
{
    if (!m_pendingFlush.isArmed() && !m_flushDue)
        return;
    m_pendingFlush.cancel();
    m_flushDue = false;

    const Dictionary current = m_defaults.dictionaryRepresentation();
    const std::set<QString> changed = changedKeys(m_snapshot, current);
    const Dictionary before = restricted(m_snapshot, changed);
    const Dictionary after = restricted(current, changed);
    m_snapshot = current;
    if (changed.empty())
        return;

    if (m_role == ProcessRole::settings) {
        const QByteArray beforeList = plist::writeDictionary(before);
        const QByteArray afterList = plist::writeDictionary(after);
        ++m_editRevision;
        m_unacknowledged.push_back({m_editRevision, Patch{changed, before, after}});
        m_send(SharedDefaultsEdit{m_editRevision, beforeList, afterList});
        return;
    }
    SharedDefaultsState state;
    state.acknowledgedEdit = m_editRevision;
    state.values = plist::writeDictionary(after);
    for (const QString& key : changed) {
        if (!after.contains(key))
            state.removed.insert(key);
    }
    m_send(state);
}

void SharedDefaultsMirror::writeValues(const Dictionary& values, const std::set<QString>& keys)
{
    for (const QString& key : keys) {
        if (auto v = lookup(values, key)) {
            m_defaults.setValue(key, *v);
            // Writing notifies the observer and arms a flush; with the snapshot updated too, that
            // flush finds no difference and sends no echo.
            m_snapshot[key] = *v;
        } else {
            m_defaults.removeValue(key);
            m_snapshot.erase(key);
        }
    }
    if (m_reload)
        m_reload();
}

void SharedDefaultsMirror::apply(const SharedDefaultsEdit& edit)
{
    if (m_role != ProcessRole::main)
        return;
    const auto before = plist::readDictionary(edit.before);
    const auto after = plist::readDictionary(edit.after);
    if (!before || !after)
        return;
    // Brings m_snapshot up to date, since the merge below takes it as the current local value.
    flush();
    const std::set<QString> changed = changedKeys(*before, *after);
    Dictionary results;
    for (const QString& key : changed) {
        if (auto r = mergeSharedValue(lookup(*before, key), lookup(*after, key), lookup(m_snapshot, key)))
            results.emplace(key, *r);
    }
    writeValues(results, changed);
    m_editRevision = edit.revision;

    // The answer goes out even when the edit changed no key, so the sender can drop it from its
    // unacknowledged list.
    SharedDefaultsState state;
    state.acknowledgedEdit = m_editRevision;
    const Dictionary values = restricted(m_snapshot, changed);
    state.values = plist::writeDictionary(values);
    for (const QString& key : changed) {
        if (!values.contains(key))
            state.removed.insert(key);
    }
    m_send(state);
}

void SharedDefaultsMirror::applyState(const SharedDefaultsState& state)
{
    if (m_role != ProcessRole::settings)
        return;
    auto values = plist::readDictionary(state.values);
    if (!values)
        return;
    // An unsent local write becomes an unacknowledged edit here and is replayed below; otherwise
    // the state could overwrite it.
    flush();
    std::erase_if(m_unacknowledged, [&](const auto& entry) { return entry.first <= state.acknowledgedEdit; });
    std::set<QString> covered(state.removed.begin(), state.removed.end());
    for (const auto& [key, value] : *values)
        covered.insert(key);
    // Edits are replayed oldest first over the received values: with edit 3 acknowledged as k=3,
    // edit 4 (from 3 to 4) yields 4 again.
    for (const auto& [revision, patch] : m_unacknowledged) {
        for (const QString& key : patch.keys) {
            // The state says nothing about this key, so the local value, which already holds the
            // edit, stays.
            if (!covered.contains(key))
                continue;
            auto result = mergeSharedValue(lookup(patch.before, key), lookup(patch.after, key), lookup(*values, key));
            if (result)
                (*values)[key] = *result;
            else
                values->erase(key);
        }
    }
    writeValues(*values, covered);
}

} // namespace kv
