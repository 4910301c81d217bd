#pragma once
// A sync engine that keeps "the cloud" in memory: enough to carry items between two sources
// in tests and tools until the real engine exists. send() uploads the items whose version
// differs from the cloud's; receive() applies the cloud items whose version differs from the
// source's own. No merging, no deletions of items.

#include "sync/sync_source.h"

#include <map>

namespace kv {

class MemorySyncEngine {
public:
    struct Item {
        QString version;
        QByteArray payload;
    };

    // Returns the number of items uploaded.
    int send(SyncSource& source)
    {
        int sent = 0;
        if (!source.isReady())
            return 0;
        auto& cloud = m_cloud[source.id()];
        for (const auto& [key, version] : source.versions()) {
            const auto it = cloud.find(key);
            if (it != cloud.end() && it->second.version == version)
                continue;
            if (auto payload = source.payload(key)) {
                cloud[key] = Item{version, *payload};
                ++sent;
            }
        }
        return sent;
    }

    // Returns the number of items handed to the source.
    int receive(SyncSource& source)
    {
        if (!source.isReady())
            return 0;
        const auto local = source.versions();
        SyncChanges changes;
        for (const auto& [key, item] : m_cloud[source.id()]) {
            const auto it = local.find(key);
            if (it == local.end() || it->second != item.version)
                changes.upserts.emplace(key, item.payload);
        }
        if (!changes.upserts.empty())
            source.apply(changes);
        return static_cast<int>(changes.upserts.size());
    }

    const std::map<QString, Item>& items(SyncSourceID id) { return m_cloud[id]; }

private:
    std::map<SyncSourceID, std::map<QString, Item>> m_cloud;
};

} // namespace kv
