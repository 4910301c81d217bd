#pragma once
// The clipboard history as two sync sources: one carries text entries, the other image entries;
// file entries never travel. A text item is keyed by the SHA-256 of its text, so the same text
// copied on two computers is one item; an image item by its file's name (a UUID and ".png").
// Several rows may share a key (the same text copied again): the key stands for all of them,
// and its version is a digest of the newest pinned row's dates (else the newest row's), so that
// copying again, pinning and unpinning are changes. The database is read and written on
// connections of the source's own, off the main thread; the store reloads its window after.

#include "clipboard/clipboard_item.h"
#include "sync/sync_source.h"

#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace kv {

class ClipboardStore;

class ClipboardSyncSource final : public SyncSource {
public:
    // One local row as the source sees it.
    struct Row {
        QUuid id;
        double createdAt = 0;
        std::optional<double> pinnedAt;
        // The id as the database holds it, when another program wrote it in another form than
        // this one writes (lower case, braces); null otherwise. Rows are found by that text:
        // the id is never rewritten.
        QString storedID;
        QString idText() const;
        friend bool operator==(const Row&, const Row&) = default;
    };
    // The rows of one kind by key, in key order; a key's rows in the history's order. Flat:
    // every pass lists every row, and a node and a list per key cost more than reading them.
    class Rows {
    public:
        std::size_t size() const { return m_keys.size(); }
        const QString& key(std::size_t index) const { return m_keys[index]; }
        std::span<const Row> rows(std::size_t index) const;
        // A key's rows; none when the history has none.
        std::span<const Row> find(const QString& key) const;
        friend bool operator==(const Rows&, const Rows&) = default;

    private:
        friend class ClipboardSyncSource;
        std::vector<QString> m_keys;
        // Past each key's last row in `m_rows`.
        std::vector<std::size_t> m_ends;
        std::vector<Row> m_rows;
    };

    // What travels for one item.
    struct Payload {
        std::optional<QString> text;
        std::optional<QByteArray> image;
        double copiedAt = 0;
        std::optional<double> pinnedAt;
        std::optional<QString> sourceBundleID;
        friend bool operator==(const Payload&, const Payload&) = default;
    };

    // `isActive`: whether this source may read and write the history now (the history on, and
    // its category included in sync).
    ClipboardSyncSource(ClipboardItem::Kind kind, ClipboardStore& store, std::function<bool()> isActive);

    SyncSourceID id() const override;
    bool isReady() const override;
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    std::set<QString> apply(const SyncChanges& changes) override;

    QCoro::Task<std::optional<std::map<QString, QString>>> digests() override;
    QCoro::Task<std::optional<QByteArray>> payloadFor(QString key) override;
    QCoro::Task<std::set<QString>> applyArrivals(SyncChanges changes) override;

    // Sorted-key compact JSON; nothing when it cannot be read (copiedAt is required).
    static QByteArray encodePayload(const Payload& payload);
    static std::optional<Payload> decodePayload(const QByteArray& bytes);
    // SHA-256 of both dates (pinnedAt 0 when unpinned) as shortest decimal texts with a fraction
    // part, joined by NUL.
    static QString rowVersion(const Row& row);
    // The newest pinned row, else the newest row.
    static const Row& representativeRow(std::span<const Row> rows);
    // A UUID in its 36-character form followed by ".png": the only image names that become keys
    // (and so file names in the images folder).
    static bool isImageName(const QString& name);
    static std::optional<QString> itemKey(ClipboardItem::Kind kind, const ClipboardItem& entry, const QString& imagesDir);
    // The key of a text entry from the bytes the history stores: the SHA-256 of its text.
    static QString textKey(QByteArrayView stored);
    // The id of a row from the text the history stores (any form `QUuid::fromString` reads);
    // null when it is none.
    static QUuid rowID(QByteArrayView stored);
    // Whether `stored` is the form the history writes (`clipboardIdText`), given that it reads
    // as an id.
    static bool isWrittenForm(QByteArrayView stored);
    // The rows of one kind by key; nothing when the database cannot be read. A key among `known`
    // (in key order: the last listing's) is that text again rather than a new one.
    static std::optional<Rows> readRows(ClipboardItem::Kind kind, const QString& dbPath, const QString& imagesDir,
                                        const std::vector<QString>& known = {});
    // Writes the images, then deletes and upserts in one transaction on its own connection
    // (an existing row changes only its dates) and renumbers the rows from the earliest entry
    // written, so arrivals take their place by copy time. Answers the ids not applied: on any
    // database failure every id of the batch, and the images it wrote are removed again.
    // `storedIDs`: the text of each id that the database holds in another form than the
    // history writes (`Row::storedID`), so that such a row is updated or deleted in place.
    static std::set<QUuid> applyBatch(const std::vector<ClipboardItem>& entries, const std::map<QString, QByteArray>& images,
                                      const std::set<QUuid>& deletedIDs, const QString& dbPath, const QString& imagesDir,
                                      const std::map<QUuid, QString>& storedIDs = {});

private:
    bool active() const;
    std::optional<ClipboardItem> makeItem(const QString& key, const Payload& payload, const std::optional<QUuid>& existing) const;
    std::map<QString, QString> remember(Rows rows);
    std::optional<std::pair<ClipboardItem, Payload>> payloadSource(const QString& key);

    struct Plan {
        std::vector<ClipboardItem> entries;
        std::map<QString, QByteArray> images;
        std::set<QUuid> deleted;
        std::map<QUuid, QString> keyOf;
        std::map<QUuid, QString> storedIDs;
    };
    Plan plan(const std::map<QString, Payload>& writes, const std::set<QString>& removals, const Rows& rows) const;
    std::set<QString> keysOf(const std::set<QUuid>& failed, const Plan& plan) const;

    // The version last made for a key, with the dates it was made of.
    struct Digested {
        QString key;
        double createdAt = 0;
        std::optional<double> pinnedAt;
        QString version;
    };

    ClipboardItem::Kind m_kind;
    ClipboardStore& m_store;
    std::function<bool()> m_isActive;
    Rows m_held;
    std::vector<Digested> m_digested;
};

} // namespace kv
