#pragma once
// This computer's device record and the other computers' ones, as a sync source: it offers
// one item (key: this computer's device identifier) describing this computer, and keeps the
// records of the other computers that arrive, so the settings window can list them. Its own
// record arriving with another name renames this computer. The record names the clock hour it
// was built in, so it changes, and is sent again, at most once an hour unless the name or the
// version changes. Belongs to no category: it syncs whenever sync is on. Main thread.

#include "platform/clock.h"
#include "platform/observable.h"
#include "sync/sync_source.h"
#include "sync/sync_state_store.h"

namespace kv {

class DeviceSyncSource final : public SyncSource {
public:
    // `computerName` is the system's name for this computer (empty when it has none);
    // `appVersion` the program's version text.
    DeviceSyncSource(CloudSyncStateStore& store, const QString& computerName, QString appVersion, const Clock& clock);

    SyncSourceID id() const override { return SyncSourceID::device; }
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    // Every key is taken: nothing is ever answered.
    std::set<QString> apply(const SyncChanges& changes) override;

    // This computer's record as it would be built now.
    SyncDevice thisDevice() const;
    const Observable<QString>& name() const { return m_name; }
    // The other computers by device identifier.
    const Observable<std::map<QString, SyncDevice>>& others() const { return m_others; }
    // Told when this computer's name or the list of the others changes.
    [[nodiscard]] Subscription observeDevices(std::function<void()> callback);
    // The other computers, the most recently seen first.
    std::vector<SyncDevice> othersByLastSeen() const;

    // Renames this computer: spaces and line breaks around the name are dropped; a blank name
    // or the current one changes nothing.
    void rename(const QString& name);
    // Forgets another computer (the coordinator deletes its record on the server).
    void remove(const QString& deviceID);
    // After the sync state was reset: the other computers are forgotten.
    void forgetOthers();

private:
    CloudSyncStateStore& m_store;
    QString m_appVersion;
    const Clock& m_clock;
    Observable<QString> m_name;
    Observable<std::map<QString, SyncDevice>> m_others;
};

} // namespace kv
