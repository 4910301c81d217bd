/*
 * Carries quicklinks between the local store and the sync engine as keyed payloads and
 * fingerprints. The source keeps nothing but a reference to the store, so each call works from the
 * store's current list. Both writing paths decode the bytes, have the store validate the result
 * and only then write it. Keys returned by apply are those to try again; an arrival refused for
 * its content is dropped and not reported.
 */
#include "quicklinks/quicklink_sync_source.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QJsonObject>

namespace kv {

namespace {

// Yields nothing for broken JSON, for a top-level array and for an object fromJson refuses, such
// as one without a link. The given time becomes the creation date when the payload has none.
std::optional<Quicklink> decodePayload(const QByteArray& bytes, const QDateTime& now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return Quicklink::fromJson(document.object(), now);
}

// " Docs " and "docs" count as one name; spaces inside a name still make a difference.
bool sameName(const QString& a, const QString& b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

QString QuicklinkSyncSource::recordKey(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

Subscription QuicklinkSyncSource::observeChanges(std::function<void()> callback)
{
    // Both observers share one callable, so any state it carries is common to changes of the list
    // and of availability.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    Subscription list = m_store.quicklinks().observe([shared](const auto&) { (*shared)(); });
    Subscription available = m_store.isAvailable().observe([shared](const auto&) { (*shared)(); });
    // One handle stands for both registrations. The shared pointers keep the closure copyable
    // whether or not Subscription is.
    return Subscription([list = std::make_shared<Subscription>(std::move(list)),
                         available = std::make_shared<Subscription>(std::move(available))]() mutable {
        *list = Subscription();
        *available = Subscription();
    });
}

std::map<QString, QString> QuicklinkSyncSource::versions()
{
    if (!m_store.available())
        return {};
    std::map<QString, Quicklink> keyed;
    for (const auto& q : m_store.list())
        keyed.emplace(recordKey(q.id), q);
    return Quicklink::revisionFingerprints(keyed);
}

std::optional<QByteArray> QuicklinkSyncSource::payload(const QString& key)
{
    // Parsing the key makes its letter case irrelevant. Malformed text parses to the null UUID and
    // ends here.
    const QUuid id = QUuid::fromString(key);
    if (id.isNull())
        return std::nullopt;
    const auto quicklink = m_store.findQuicklink(id);
    if (!quicklink)
        return std::nullopt;
    return quicklink->payload();
}

std::set<QString> QuicklinkSyncSource::apply(const SyncChanges& changes)
{
    std::set<QString> retry;
    // Deletions go first, so a name freed in this batch no longer clashes with an arrival.
    for (const QString& key : changes.deletions) {
        const QUuid id = QUuid::fromString(key);
        // A quicklink that is already gone needs no second attempt.
        if (id.isNull() || !m_store.findQuicklink(id))
            continue;
        if (!m_store.remove(id))
            retry.insert(key);
    }
    for (const auto& [key, bytes] : changes.upserts) {
        const auto incoming = decodePayload(bytes, m_store.now());
        if (!incoming)
            continue;
        // Validate before anything is deleted: the clashing local quicklinks step aside only for
        // an arrival that will really be stored, and both happen in one transaction.
        std::vector<Quicklink> others;
        std::vector<QUuid> clashing;
        // The list is read again for each arrival: if one batch brings "Docs" and then "docs"
        // under different ids, the second finds the first here as a namesake.
        for (const auto& local : m_store.list()) {
            // The id is compared before the name, so an update never clashes with its own row.
            if (local.id == incoming->id)
                others.push_back(local);
            else if (sameName(local.name, incoming->name))
                clashing.push_back(local.id);
            else
                others.push_back(local);
        }
        auto valid = m_store.validated(*incoming, others);
        if (!valid) {
            // Only unavailable storage can give a different answer later; any other refusal would
            // repeat.
            if (valid.error() == QuicklinkError::storageUnavailable)
                retry.insert(key);
            continue;
        }
        if (clashing.empty()) {
            // An update keeps the first creation date in the row, as the store's upsert does.
            if (auto written = m_store.persist(*valid); !written)
                retry.insert(key);
            continue;
        }
        if (auto written = m_store.replaceNamesakes(*valid, clashing); !written)
            retry.insert(key);
    }
    return retry;
}

std::optional<SyncConflictCopy> QuicklinkSyncSource::keepConflictCopy(const QString& key, const QByteArray& bytes)
{
    (void)key;
    auto copy = decodePayload(bytes, m_store.now());
    if (!copy || !m_store.available())
        return std::nullopt;
    const QLocale locale;
    std::set<QString> taken;
    for (const auto& q : m_store.list())
        taken.insert(locale.toLower(q.name.trimmed()));
    const QString base = copy->name.trimmed() + QCoreApplication::translate("Quicklinks", " (Conflicted Copy)");
    QString name = base;
    // If "Docs (Conflicted Copy)" is taken, the next tries end in " 2", " 3" and so on.
    for (int n = 2; taken.contains(locale.toLower(name)); ++n)
        name = base + u' ' + QString::number(n);
    // A new id lets the copy stand beside the quicklink it came from instead of overwriting it.
    copy->id = QUuid::createUuid();
    copy->name = name;
    copy->pinnedAt.reset();
    auto valid = m_store.validated(*copy, m_store.list());
    if (!valid || !m_store.persist(*valid))
        return std::nullopt;
    return SyncConflictCopy{recordKey(valid->id), valid->name};
}

// Returns local keys, never incoming ones. A matching name or link is enough, but links are
// compared with regard to case.
std::set<QString> QuicklinkSyncSource::duplicates(const std::map<QString, QByteArray>& incoming,
                                                  const std::set<QString>& localKeys)
{
    std::vector<Quicklink> arriving;
    for (const auto& [key, bytes] : incoming)
        if (auto q = decodePayload(bytes, m_store.now()))
            arriving.push_back(std::move(*q));
    std::set<QString> result;
    for (const auto& local : m_store.list()) {
        const QString key = recordKey(local.id);
        if (!localKeys.contains(key))
            continue;
        for (const auto& other : arriving)
            if (sameName(local.name, other.name) || local.link.trimmed() == other.link.trimmed()) {
                result.insert(key);
                break;
            }
    }
    return result;
}

} // namespace kv
