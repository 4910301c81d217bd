#pragma once
// What a store offers to sync: a fingerprint (digest) per item, the bytes of an item, and
// the application of items that arrived from the user's other computers. The sync engine
// never looks inside a store. Every call runs on the main thread. The engine uses the
// asynchronous forms (`digests`, `payloadFor`, `applyArrivals`, `keepLocalCopyOf`); their
// defaults answer from the plain calls, and a source whose store answers from the disk
// overrides them.

#include "platform/callback_answer.h"
#include "platform/clock.h"
#include "platform/subscription.h"
#include "settings/values/sync_types.h"

#include <QByteArray>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace kv {

struct SyncChanges {
    std::map<QString, QByteArray> upserts;
    std::set<QString> deletions;
    // Of the keys above, the version each item had here when the engine weighed the arrival
    // against it (nothing: it was not here). An item that holds another version by the time it
    // would be written was changed here meanwhile: it is left as it is and answered as not
    // applied, so the change here is weighed against the arrival at the next try instead of
    // being written over unseen. A key not named here is written as it comes.
    std::map<QString, std::optional<QString>> heldVersions;

    // Whether the item of `key` has, by `versions` (what the source holds now), the version it
    // was weighed with, or was not weighed against anything.
    bool holdsAsWeighed(const QString& key, const std::map<QString, QString>& versions) const
    {
        const auto held = heldVersions.find(key);
        if (held == heldVersions.end())
            return true;
        const auto now = versions.find(key);
        return (now == versions.end() ? std::nullopt : std::optional<QString>(now->second)) == held->second;
    }

    // Takes out of the changes the keys whose item, by `versions` (what the source holds now),
    // no longer has the version it was weighed with; answers them.
    std::set<QString> withdrawMoved(const std::map<QString, QString>& versions)
    {
        std::set<QString> moved;
        for (const auto& [key, held] : heldVersions)
            if (!holdsAsWeighed(key, versions) && upserts.erase(key) + deletions.erase(key) > 0)
                moved.insert(key);
        for (const QString& key : moved)
            heldVersions.erase(key);
        return moved;
    }

    // Every key the changes name.
    std::set<QString> keys() const
    {
        std::set<QString> all = deletions;
        for (const auto& [key, bytes] : upserts)
            all.insert(key);
        return all;
    }
};

// A copy a source made of the losing side of an item changed here and on another computer
// before either had synced: its key in the source and the name the user finds it under.
struct SyncConflictCopy {
    QString key;
    QString name;
    friend bool operator==(const SyncConflictCopy&, const SyncConflictCopy&) = default;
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
    // Applies arrived items; returns the keys it did not apply and that are worth trying again
    // later (a failed write, an item whose target is not here yet). Keys skipped for good (an
    // undecodable payload, a deletion of an item it does not have) are not returned.
    virtual std::set<QString> apply(const SyncChanges& changes) = 0;
    // Of the local items in `localKeys`, those an incoming item duplicates.
    virtual std::set<QString> duplicates(const std::map<QString, QByteArray>& incoming, const std::set<QString>& localKeys)
    {
        (void)incoming;
        (void)localKeys;
        return {};
    }
    // Whether the source keeps a local item as a copy before an incoming one replaces it: for
    // such a source a copy it could not keep means the incoming item must not replace it yet.
    virtual bool keepsLocalCopies() const { return false; }
    // Keeps the local item as a copy before an incoming one replaces it; whether it did.
    virtual bool keepLocalCopy(const QString& key)
    {
        (void)key;
        return false;
    }
    // Whether the source keeps the losing side of a conflicting edit (the item changed here and
    // on another computer before either had synced) as an item of its own beside the winner,
    // so that neither computer's text is lost. A source that does not (a setting, a list of
    // favourites) takes the later edit.
    virtual bool keepsConflictCopies() const { return false; }
    // Stores `bytes`, a payload of the item `key`, as a new item beside it; what it made, or
    // nothing when it could not.
    virtual std::optional<SyncConflictCopy> keepConflictCopy(const QString& key, const QByteArray& bytes)
    {
        (void)key;
        (void)bytes;
        return std::nullopt;
    }
    // The version an arrived item has here once applied, when its bytes tell it; nothing when
    // they do not, or when the source would drop the item. A source whose digests are read some
    // time after its apply answers it: an applied item missing from those digests, or holding
    // other bytes there, was deleted or edited here in between, and that change has to travel.
    virtual std::optional<QString> arrivedVersion(const QString& key, const QByteArray& payload)
    {
        (void)key;
        (void)payload;
        return std::nullopt;
    }

    // When this computer last wrote the item of `key`, by its own clock, where the store keeps
    // it (a file's modification time); nothing where it does not. Read for items found changed.
    virtual std::optional<WallTime> writtenAt(const QString& key) const
    {
        (void)key;
        return std::nullopt;
    }

    // Items this computer holds and does not send (a file too large for its store), by key, each
    // with the sentence saying so: they are neither sent nor taken for deleted, as of the last
    // reading of the digests.
    virtual std::map<QString, QString> keptBack() const { return {}; }

    // Every item with its digest, or nothing (never an empty map) when the source cannot list
    // its items now: nothing is then taken for deleted.
    virtual QCoro::Task<std::optional<std::map<QString, QString>>> digests()
    {
        if (!isReady())
            co_return std::nullopt;
        co_return versions();
    }
    virtual QCoro::Task<std::optional<QByteArray>> payloadFor(QString key) { co_return payload(key); }
    // The default looks at the versions and writes in one step on the main thread, so nothing
    // changed here can slip in between.
    virtual QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes)
    {
        std::set<QString> notApplied;
        if (!changes.heldVersions.empty())
            notApplied = changes.withdrawMoved(versions());
        if (!changes.upserts.empty() || !changes.deletions.empty())
            notApplied.merge(apply(changes));
        co_return notApplied;
    }
    virtual QCoro::Task<bool> keepLocalCopyOf(QString key) { co_return keepLocalCopy(key); }
    virtual QCoro::Task<std::optional<SyncConflictCopy>> keepConflictCopyOf(QString key, QByteArray bytes)
    {
        co_return keepConflictCopy(key, bytes);
    }
};

// A store operation that answers through a callback, as an answer to co_await. The callback
// must be called at most once, on the main thread; a store that drops it uncalled (it went
// away at quit) leaves the awaiting pass suspended, which costs nothing.
template <typename T, typename Start>
CallbackAnswer<T> awaitSyncCallback(Start start)
{
    CallbackAnswer<T> answer;
    start(answer.filler());
    return answer;
}

} // namespace kv
