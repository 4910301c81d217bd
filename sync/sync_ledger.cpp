/*
 * Keeps, per record name, what this computer last knew of an item: its content version, its server
 * state and whether a save or deletion still has to be sent. Local edits enter through
 * markLocalChanges, go out through prepareForSending and are settled by recordSaved or
 * recordDeletionSent. Remote items enter through mergeRemote or resolveRemoteDeletion, and once
 * the store has taken them recordAppliedVersions notes the resulting digests, so that the next
 * marking does not take them for local edits. The whole state travels through toJson and fromJson.
 */
#include "sync/sync_ledger.h"

#include <QJsonArray>

#include <algorithm>
#include <vector>

namespace kv {

// The reference points into the memo's own vector, or to a shared empty one for an unknown source,
// so it must not be used after replace() for that source.
const SyncLedger::NameMemo::Names& SyncLedger::NameMemo::names(SyncSourceID source) const
{
    static const Names none;
    const auto it = m_names.find(source);
    return it != m_names.end() ? *it->second : none;
}

// Expects names in key order, since the next marking walks them beside a sorted map. The vector is
// swapped as a whole and not edited in place, and an empty one drops the source.
void SyncLedger::NameMemo::replace(SyncSourceID source, Names names)
{
    if (names.empty())
        m_names.erase(source);
    else
        m_names[source] = std::make_shared<const Names>(std::move(names));
}

// The device source is recorded whatever the categories say. Anything else needs a category that
// is both included by the caller and already joined; a key without a category is refused.
bool SyncLedger::mayRecord(SyncSourceID source, const QString& key, const Inclusion& included) const
{
    if (source == SyncSourceID::device)
        return true;
    const auto category = syncCategory(source, key);
    return category && included(*category) && joined.contains(*category);
}

// Works in three passes: name and sort the listed items, merge them with the entries to mark
// saves, then scan the entries for deletions. Returns what this pass marked, not everything still
// pending.
std::map<QString, SyncLedger::Pending> SyncLedger::markLocalChanges(SyncSourceID source, const std::map<QString, QString>& digests, SyncDate now,
                                                                    const std::set<QString>& heldBack, const Inclusion& included)
{
    // Every pass marks every item of every source, most of them unchanged. Their names come
    // from the last marking; the listing, put in name order once, is then walked beside the
    // entries, so that no item takes a search of its own and a new entry goes in where the walk
    // stands.
    // Only the settings have a category per key; any other source is recorded or not as a whole.
    std::optional<bool> wholeSource;
    if (source != SyncSourceID::settings)
        wholeSource = mayRecord(source, QString(), included);
    const auto recordable = [&](const QString& key) { return wholeSource ? *wholeSource : mayRecord(source, key, included); };

    struct Listed {
        // The name's first 16 digits: names of one source differ only in their digits.
        quint64 lead = 0;
        QString name;
        const QString* key = nullptr;
        const QString* digest = nullptr;
    };
    // Skips the source's raw value and the one character after it, to reach the digits.
    const qsizetype digitsAt = qsizetype(rawValue(source).size()) + 1;
    const auto leadOf = [digitsAt](const QString& name) {
        quint64 lead = 0;
        for (qsizetype i = digitsAt; i < digitsAt + 16 && i < name.size(); ++i) {
            const char16_t c = name[i].unicode();
            // Takes lowercase hexadecimal, four bits a digit, so 16 digits fill the 64 bits
            // exactly. Digits "1f" give 1 << 4 | 15 = 31, and numeric order agrees with text
            // order.
            lead = lead << 4 | quint64(c <= u'9' ? c - u'0' : c - u'a' + 10);
        }
        return lead;
    };
    std::vector<Listed> listing;
    listing.reserve(digests.size());
    // The last marking's names, walked beside the digests: both are in key order.
    const NameMemo::Names& memo = names.names(source);
    auto remembered = memo.cbegin();
    NameMemo::Names named;
    named.reserve(digests.size());
    RecordNameBuffer buffer;
    for (const auto& [key, digest] : digests) {
        if (!recordable(key))
            continue;
        // Keys gone since the last marking are stepped over. A key found in the memo reuses its
        // name, and recordName runs just for new ones.
        while (remembered != memo.cend() && remembered->first < key)
            ++remembered;
        QString name = remembered != memo.cend() && remembered->first == key ? remembered->second : recordName(source, key, buffer).toString();
        named.emplace_back(key, name);
        const quint64 lead = leadOf(name);
        // The pointers refer into the digests map, which outlives the listing and is not changed
        // here.
        listing.push_back(Listed{lead, std::move(name), &key, &digest});
    }
    // The full name settles equal leads, so the order is the same as that of the entries map,
    // which the merge below relies on.
    std::sort(listing.begin(), listing.end(), [](const Listed& a, const Listed& b) { return a.lead != b.lead ? a.lead < b.lead : a.name < b.name; });

    // The entries the digests name, and those of them marked to save, in name order: any other
    // entry of the source is a deletion.
    enum Seen : unsigned char { listedNow = 1, savedNow = 2 };
    std::vector<std::pair<const Entry*, unsigned char>> seen;
    seen.reserve(listing.size());
    auto it = listing.empty() ? entries.end() : entries.lower_bound(listing.front().name);
    for (const Listed& item : listing) {
        while (it != entries.end() && it->first < item.name)
            ++it;
        const bool known = it != entries.end() && it->first == item.name;
        // An entry found under this name but holding another key is not counted as listed; the
        // deletion scan then looks up its own key in the digests.
        unsigned char how = known && it->second.key == *item.key ? listedNow : 0;
        // An arrival waiting for its store was never applied: what the store holds of an item
        // known before is still this computer's own, and an edit of it is weighed against the
        // arrival when it comes. Only an item sync never recorded waits with it unmarked.
        const bool changed = !(known && it->second.version == *item.digest);
        if (changed && (!heldBack.contains(item.name) || (known && it->second.version))) {
            if (!known) {
                // The iterator stands at the first entry after the new name, which makes it the
                // exact hint. Map nodes do not move, so the addresses collected in seen survive
                // later insertions.
                it = entries.emplace_hint(it, item.name,
                                          Entry{source, *item.key, std::nullopt, now, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
                how = listedNow;
            }
            Entry& entry = it->second;
            entry.version = *item.digest;
            entry.modifiedAt = now;
            entry.pending = Pending::save;
            how |= savedNow;
        }
        if (how)
            seen.emplace_back(&it->second, how);
    }

    std::map<QString, Pending> marked;
    std::vector<QString> gone;
    auto cursor = seen.cbegin();
    for (auto& [name, entry] : entries) {
        unsigned char how = 0;
        // Both sequences are in name order, so one cursor suffices and matching by address spares
        // a comparison of names.
        if (cursor != seen.cend() && cursor->first == &entry)
            how = (cursor++)->second;
        // An entry stored under another name than its key's (a state written otherwise) is
        // still listed when its key is.
        const bool deleted = entry.source == source && entry.version && !(how & listedNow) && !digests.contains(entry.key)
                             && mayRecord(source, entry.key, included) && !heldBack.contains(name);
        // With server state the deletion has to be sent, so the entry stays as its carrier.
        // Without it there is nothing to delete remotely, and the entry is simply dropped.
        if (deleted && entry.systemFields) {
            entry.version.reset();
            entry.modifiedAt = now;
            entry.pending = Pending::delete_;
            marked.emplace_hint(marked.end(), name, Pending::delete_);
            continue;
        }
        if (deleted)
            gone.push_back(name);
        if (how & savedNow)
            marked.emplace_hint(marked.end(), name, Pending::save);
    }
    // Erasing waits until the scan is over, because removing the current element would invalidate
    // the loop's iterator.
    for (const QString& name : gone)
        entries.erase(name);
    // Must come after the walk above, which reads the old names through a reference.
    names.replace(source, std::move(named));
    return marked;
}

// Returns true if a deletion now waits to be sent. An unknown entry, or one without server state,
// is left as it was and gives false.
bool SyncLedger::markDeleted(const QString& name, SyncDate now)
{
    auto it = entries.find(name);
    if (it == entries.end() || !it->second.systemFields)
        return false;
    it->second.version.reset();
    it->second.modifiedAt = now;
    it->second.pending = Pending::delete_;
    return true;
}

// A local edit still waiting to be saved outweighs the remote deletion. Its server state is
// cleared, since the record it described is gone, while the pending save remains. Otherwise the
// entry is removed and handed back as it stood.
SyncLedger::Deletion SyncLedger::resolveRemoteDeletion(const QString& name)
{
    auto it = entries.find(name);
    if (it == entries.end())
        return {Deletion::Kind::ignore, std::nullopt};
    if (it->second.pending == Pending::save) {
        it->second.systemFields.reset();
        it->second.changeTag.reset();
        return {Deletion::Kind::keepLocal, std::nullopt};
    }
    Entry removed = it->second;
    entries.erase(it);
    return {Deletion::Kind::apply, removed};
}

// Accepting does not touch the version: that is set by recordAppliedVersions once the store holds
// the item. Until then a new entry has none, which keeps markLocalChanges from reading its absence
// as a deletion.
SyncLedger::Merge SyncLedger::mergeRemote(const QString& name, const FetchedItem& item, const std::optional<QString>& changeTag,
                                          const std::optional<QByteArray>& systemFields)
{
    auto it = entries.find(name);
    Entry entry = it != entries.end() ? it->second
                                      : Entry{item.source, item.key, std::nullopt, item.modifiedAt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The same tag is skipped only when a version is present; an item that arrived but was not
    // applied goes through the merge again.
    if (changeTag && entry.changeTag == changeTag && !entry.pending && entry.version)
        return Merge::alreadyKnown;
    // Server state is taken even if the local edit wins, so the pending save goes out against the
    // record as it now is.
    entry.systemFields = systemFields;
    entry.changeTag = changeTag;
    Merge result = Merge::keepLocal;
    // A deletion here never outweighs an edit made elsewhere meanwhile: the edit is the user's
    // text, and it comes back rather than going from every computer.
    if (!entry.pending || entry.pending == Pending::delete_ || !(entry.modifiedAt > item.modifiedAt)) {
        entry.modifiedAt = item.modifiedAt;
        entry.pending.reset();
        entry.sentVersion.reset();
        result = Merge::accept;
    }
    entries[name] = entry;
    return result;
}

std::optional<SyncLedger::Entry> SyncLedger::prepareForSending(const QString& name)
{
    auto it = entries.find(name);
    if (it == entries.end() || !it->second.pending)
        return std::nullopt;
    // Remembers which content is on its way, so that recordSaved can tell whether it was edited in
    // the meantime.
    it->second.sentVersion = it->second.version;
    return it->second;
}

void SyncLedger::recordSaved(const QString& name, const QByteArray& systemFields, const std::optional<QString>& changeTag)
{
    auto it = entries.find(name);
    if (it == entries.end())
        return;
    Entry& entry = it->second;
    entry.systemFields = systemFields;
    entry.changeTag = changeTag;
    // If version "a" was sent and the item became "b" before the answer, the versions differ and
    // the save stays pending for "b". A deletion marked meanwhile stays pending too.
    if (entry.pending == Pending::save && entry.sentVersion == entry.version)
        entry.pending.reset();
    entry.sentVersion.reset();
}

void SyncLedger::recordDeletionSent(const QString& name)
{
    auto it = entries.find(name);
    // An item created again while its deletion was under way is pending as a save by now, and its
    // entry must survive.
    if (it != entries.end() && it->second.pending == Pending::delete_)
        entries.erase(it);
}

// Keeps the version and any pending change, so the entry can be sent again as one the server does
// not know.
void SyncLedger::forgetServerState(const QString& name)
{
    auto it = entries.find(name);
    if (it == entries.end())
        return;
    it->second.systemFields.reset();
    it->second.changeTag.reset();
    it->second.sentVersion.reset();
}

// Items already identical take the given digest, and items handed to the store take the digest it
// reports afterwards. Keys that were not applied, or whose names are held back, keep their old
// version.
void SyncLedger::recordAppliedVersions(SyncSourceID source, const std::map<QString, QString>& identical, const std::set<QString>& handed,
                                       const std::set<QString>& notApplied, const std::map<QString, QString>& digestsAfter,
                                       const std::set<QString>& heldBack)
{
    for (const auto& [key, digest] : identical) {
        const QString name = recordName(source, key);
        auto it = entries.find(name);
        if (it != entries.end() && !heldBack.contains(name))
            it->second.version = digest;
    }
    for (const QString& key : handed) {
        if (notApplied.contains(key))
            continue;
        const QString name = recordName(source, key);
        auto it = entries.find(name);
        if (it == entries.end() || heldBack.contains(name))
            continue;
        const auto after = digestsAfter.find(key);
        // A handed key missing from the store afterwards loses its version, so the next marking
        // does not report it as deleted here.
        it->second.version = after == digestsAfter.end() ? std::nullopt : std::optional<QString>(after->second);
    }
}

void SyncLedger::join(const std::set<SyncCategory>& categories)
{
    joined.insert(categories.begin(), categories.end());
}

void SyncLedger::forget(SyncCategory category)
{
    joined.erase(category);
    // Entries go without being marked as deletions, so leaving a category sends none. Those whose
    // key has no category do not compare equal and stay.
    std::erase_if(entries, [category](const auto& pair) { return syncCategory(pair.second.source, pair.second.key) == category; });
}

QJsonObject SyncLedger::toJson() const
{
    QJsonObject items;
    for (const auto& [name, entry] : entries) {
        QJsonObject o{{QStringLiteral("source"), syncSourceRawValue(entry.source)},
                      {QStringLiteral("key"), entry.key},
                      {QStringLiteral("modifiedAt"), entry.modifiedAt}};
        if (entry.version)
            o.insert(QStringLiteral("version"), *entry.version);
        // Raw bytes cannot stand in a JSON string, hence base64; fromJson reverses it.
        if (entry.systemFields)
            o.insert(QStringLiteral("systemFields"), QString::fromLatin1(entry.systemFields->toBase64()));
        if (entry.changeTag)
            o.insert(QStringLiteral("changeTag"), *entry.changeTag);
        if (entry.pending)
            o.insert(QStringLiteral("pending"), *entry.pending == Pending::save ? QStringLiteral("save") : QStringLiteral("delete"));
        if (entry.sentVersion)
            o.insert(QStringLiteral("sentVersion"), *entry.sentVersion);
        items.insert(name, o);
    }
    QJsonArray joinedArray;
    for (SyncCategory category : joined)
        joinedArray.append(syncCategoryRawValue(category));
    return QJsonObject{{QStringLiteral("entries"), items}, {QStringLiteral("joined"), joinedArray}};
}

// Fails as a whole only if either top-level member has the wrong type. An entry lacking a known
// source, a key or a numeric time is skipped, and unknown categories are ignored.
std::optional<SyncLedger> SyncLedger::fromJson(const QJsonObject& object)
{
    if (!object.value(QStringLiteral("entries")).isObject() || !object.value(QStringLiteral("joined")).isArray())
        return std::nullopt;
    SyncLedger ledger;
    const QJsonObject items = object.value(QStringLiteral("entries")).toObject();
    for (auto it = items.begin(); it != items.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const auto source = syncSourceFromRaw(o.value(QStringLiteral("source")).toString());
        if (!source || !o.value(QStringLiteral("key")).isString() || !o.value(QStringLiteral("modifiedAt")).isDouble())
            continue;
        Entry entry;
        entry.source = *source;
        entry.key = o.value(QStringLiteral("key")).toString();
        entry.modifiedAt = o.value(QStringLiteral("modifiedAt")).toDouble();
        if (o.value(QStringLiteral("version")).isString())
            entry.version = o.value(QStringLiteral("version")).toString();
        if (o.value(QStringLiteral("systemFields")).isString())
            entry.systemFields = QByteArray::fromBase64(o.value(QStringLiteral("systemFields")).toString().toLatin1());
        if (o.value(QStringLiteral("changeTag")).isString())
            entry.changeTag = o.value(QStringLiteral("changeTag")).toString();
        // A missing or unknown value leaves the entry with nothing pending.
        const QString pending = o.value(QStringLiteral("pending")).toString();
        if (pending == u"save")
            entry.pending = Pending::save;
        else if (pending == u"delete")
            entry.pending = Pending::delete_;
        if (o.value(QStringLiteral("sentVersion")).isString())
            entry.sentVersion = o.value(QStringLiteral("sentVersion")).toString();
        ledger.entries.emplace(it.key(), std::move(entry));
    }
    for (const QJsonValue& value : object.value(QStringLiteral("joined")).toArray())
        if (const auto category = syncCategoryFromRaw(value.toString()))
            ledger.joined.insert(*category);
    return ledger;
}

} // namespace kv
