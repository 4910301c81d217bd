/*
 * Keeps the name and the list of other computers twice, in observables that watchers follow and in
 * the state store that a later run reads, and changes both together. The hash from `versions` and
 * the bytes from `payload` come from the same `thisDevice`, so they agree while the name and the
 * clock hour stand. Arrivals go through `apply`, which hands this computer's own record to
 * `rename` and merges the rest into the list.
 */
#include "sync/device_sync_source.h"

#include "core/localized_text.h"
#include "sync/sync_records.h"

#include <algorithm>

namespace kv {

namespace {

QString initialName(const CloudSyncStateStore& store, const QString& computerName)
{
    // The stored name wins, so a rename outlasts a restart even though the system still reports
    // its own name.
    if (const auto& stored = store.state().deviceName; stored && !stored->trimmed().isEmpty())
        return *stored;
    if (!computerName.trimmed().isEmpty())
        return computerName.trimmed();
    return localized("This computer", QStringLiteral("This computer"));
}

} // namespace

// The store and the clock are held by reference and must outlive this object.
DeviceSyncSource::DeviceSyncSource(CloudSyncStateStore& store, const QString& computerName, QString appVersion, const Clock& clock)
    : m_store(store), m_appVersion(std::move(appVersion)), m_clock(clock), m_name(initialName(store, computerName)),
      m_others(store.state().devices)
{
}

Subscription DeviceSyncSource::observeChanges(std::function<void()> callback)
{
    // Only the name is watched, since the list of the others is not part of what this computer
    // sends. A new clock hour is not announced either; it shows when `versions` is next asked.
    return m_name.observe([callback = std::move(callback)](const QString&) { callback(); });
}

Subscription DeviceSyncSource::observeDevices(std::function<void()> callback)
{
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    auto name = std::make_shared<Subscription>(m_name.observe([shared](const QString&) { (*shared)(); }));
    auto others = std::make_shared<Subscription>(m_others.observe([shared](const std::map<QString, SyncDevice>&) { (*shared)(); }));
    // The closure owns both inner subscriptions, so resetting the one returned ends both.
    return Subscription([name, others] {
        name->reset();
        others->reset();
    });
}

SyncDevice DeviceSyncSource::thisDevice() const
{
    // Cut to the start of the clock hour, so the record changes at most once an hour.
    const auto hour = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::floor<std::chrono::hours>(m_clock.now()).time_since_epoch()).count();
    return SyncDevice{m_store.state().deviceID, m_name.value(), m_appVersion, QDateTime::fromSecsSinceEpoch(hour, Qt::UTC)};
}

std::map<QString, QString> DeviceSyncSource::versions()
{
    // A reset of the state (the data deleted, another account) forgot the other computers.
    m_others.set(m_store.state().devices);
    const SyncDevice device = thisDevice();
    if (device.id.isEmpty())
        return {};
    return {{device.id, sha256Hex(device.encoded())}};
}

std::optional<QByteArray> DeviceSyncSource::payload(const QString& key)
{
    const SyncDevice device = thisDevice();
    if (device.id.isEmpty() || key != device.id)
        return std::nullopt;
    return device.encoded();
}

std::set<QString> DeviceSyncSource::apply(const SyncChanges& changes)
{
    const QString me = m_store.state().deviceID;
    // Changes are gathered in a copy, so watchers of the list see the finished result and no
    // half-applied state.
    std::map<QString, SyncDevice> others = m_others.value();
    for (const auto& [key, bytes] : changes.upserts) {
        const auto device = SyncDevice::decode(bytes);
        // A record that does not decode is skipped, and what was known under its key stays.
        if (!device)
            continue;
        if (key == me) {
            // Renamed on another computer; a blank name there leaves ours alone.
            rename(device->name);
            continue;
        }
        // The record's key decides the entry, even if the identifier inside the record differs.
        others[key] = *device;
    }
    // This computer's own record deleted means it was removed elsewhere: the engine stops sync
    // for that; the list of the others stays.
    for (const QString& key : changes.deletions)
        if (key != me)
            others.erase(key);
    // The observable takes its copy first, because the next line moves the map away.
    m_others.set(others);
    m_store.update([&](CloudSyncState& state) { state.devices = std::move(others); });
    return {};
}

std::vector<SyncDevice> DeviceSyncSource::othersByLastSeen() const
{
    std::vector<SyncDevice> list;
    for (const auto& [id, device] : m_others.value())
        list.push_back(device);
    // Times are cut to the hour, so ties are common; the stable sort leaves those in identifier
    // order.
    std::stable_sort(list.begin(), list.end(), [](const SyncDevice& a, const SyncDevice& b) { return a.lastSeen > b.lastSeen; });
    return list;
}

void DeviceSyncSource::rename(const QString& name)
{
    const QString trimmed = name.trimmed();
    // Stopping at an equal name also keeps our own record, coming back unchanged, from being
    // announced as a new change.
    if (trimmed.isEmpty() || trimmed == m_name.value())
        return;
    m_store.update([&](CloudSyncState& state) { state.deviceName = trimmed; });
    m_name.set(trimmed);
}

void DeviceSyncSource::remove(const QString& deviceID)
{
    std::map<QString, SyncDevice> others = m_others.value();
    // An unknown identifier ends here, with no write and no notice.
    if (others.erase(deviceID) == 0)
        return;
    m_others.set(others);
    m_store.update([&](CloudSyncState& state) { state.devices = std::move(others); });
}

void DeviceSyncSource::forgetOthers()
{
    // Both copies are emptied: `versions` would bring back a list left in the store.
    m_others.set({});
    m_store.update([](CloudSyncState& state) { state.devices.clear(); });
}

} // namespace kv
