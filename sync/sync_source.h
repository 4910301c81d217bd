#pragma once
// What a store offers to sync: a fingerprint (version) per item, the bytes of an item, and
// the application of items that arrived from the user's other computers. The sync engine
// never looks inside a store. Every call runs on the main thread; the engine runs the slow
// parts (network) elsewhere and calls these between them, so they are plain calls here.

#include "platform/subscription.h"
#include "sync/sync_types.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace kv {

struct SyncChanges {
    std::map<QString, QByteArray> upserts;
    std::set<QString> deletions;
};

class SyncSource {
public:
    virtual ~SyncSource() = default;

    virtual SyncSourceID id() const = 0;
    // A source that cannot tell its items yet (its store is still loading) answers false: the
    // engine then sends, deletes and applies nothing for it, since an empty list would read as
    // every item deleted.
    virtual bool isReady() const { return true; }
    // Calls back when any value the versions depend on changed: the source has local changes.
    [[nodiscard]] virtual Subscription observeChanges(std::function<void()> callback) = 0;
    // Item key -> version text, for every item.
    virtual std::map<QString, QString> versions() = 0;
    virtual std::optional<QByteArray> payload(const QString& key) = 0;
    // Applies arrived items; returns the keys the engine must treat as deleted locally.
    virtual std::set<QString> apply(const SyncChanges& changes) = 0;
    // Of the local items in `localKeys`, those an incoming item duplicates.
    virtual std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys)
    {
        (void)incoming;
        (void)localKeys;
        return {};
    }
    // Keeps the local item as a copy before an incoming one replaces it; whether it did.
    virtual bool keepLocalCopy(const QString& key)
    {
        (void)key;
        return false;
    }
};

} // namespace kv
