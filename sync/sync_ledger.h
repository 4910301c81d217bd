#pragma once
// This computer's memory of every synchronised item: its digest as last seen here, the local
// change that still has to reach the server, and what the server last said about its record.
// Local changes are found by comparing digests; a local and a remote change of one item are
// decided by their times (an edit elsewhere always outweighs a deletion here); nothing of a category is deleted before the category was merged
// with the server (joined). A plain value kept in the sync state; main thread.

#include "sync/sync_records.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kv {

// Seconds since 2001-01-01T00:00:00Z, the form dates take in files and on the wire.
using SyncDate = double;

struct SyncLedger {
    enum class Pending { save, delete_ };

    struct Entry {
        SyncSourceID source = SyncSourceID::device;
        QString key;
        std::optional<QString> version;
        SyncDate modifiedAt = 0;
        // What the server said of its record; present once the server holds one.
        std::optional<QByteArray> systemFields;
        std::optional<QString> changeTag;
        std::optional<Pending> pending;
        std::optional<QString> sentVersion;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    struct Deletion {
        enum class Kind { apply, keepLocal, ignore };
        Kind kind = Kind::ignore;
        std::optional<Entry> removed; // with `apply`
    };

    enum class Merge { accept, keepLocal, alreadyKnown };

    struct FetchedItem {
        SyncSourceID source = SyncSourceID::device;
        QString key;
        SyncDate modifiedAt = 0;
    };

    using Inclusion = std::function<bool(SyncCategory)>;

    // The record names made for each source's keys when local changes were last marked, in key
    // order: most items are unchanged from pass to pass, and their names with them. Only the
    // keys listed then are kept, so a name goes with its item by the next marking (the memo is
    // never larger than the last listing). A name depends on nothing but its source and key, so the memo
    // is no part of the ledger's value: never compared, never stored. The state is copied on
    // every change, so copies share each source's names.
    class NameMemo {
    public:
        using Names = std::vector<std::pair<QString, QString>>;
        const Names& names(SyncSourceID source) const;
        void replace(SyncSourceID source, Names names);
        friend bool operator==(const NameMemo&, const NameMemo&) { return true; }

    private:
        std::map<SyncSourceID, std::shared_ptr<const Names>> m_names;
    };

    // By record name; searched by a name written to a buffer, too.
    std::map<QString, Entry, std::less<>> entries;
    std::set<SyncCategory> joined;
    NameMemo names;
    friend bool operator==(const SyncLedger&, const SyncLedger&) = default;

    std::map<QString, Pending> markLocalChanges(SyncSourceID source, const std::map<QString, QString>& digests, SyncDate now,
                                                const std::set<QString>& heldBack, const Inclusion& included);
    bool markDeleted(const QString& name, SyncDate now);
    Deletion resolveRemoteDeletion(const QString& name);
    Merge mergeRemote(const QString& name, const FetchedItem& item, const std::optional<QString>& changeTag,
                      const std::optional<QByteArray>& systemFields);
    std::optional<Entry> prepareForSending(const QString& name);
    void recordSaved(const QString& name, const QByteArray& systemFields, const std::optional<QString>& changeTag);
    void recordDeletionSent(const QString& name);
    void forgetServerState(const QString& name);
    void recordAppliedVersions(SyncSourceID source, const std::map<QString, QString>& identical, const std::set<QString>& handed,
                               const std::set<QString>& notApplied, const std::map<QString, QString>& digestsAfter,
                               const std::set<QString>& heldBack);
    void join(const std::set<SyncCategory>& categories);
    void forget(SyncCategory category);

    // Whether an item may be recorded: a device item, or one of a joined, included category.
    bool mayRecord(SyncSourceID source, const QString& key, const Inclusion& included) const;

    QJsonObject toJson() const;
    // Nothing when a required member is missing; entries that cannot be read are skipped.
    static std::optional<SyncLedger> fromJson(const QJsonObject& object);
};

} // namespace kv
