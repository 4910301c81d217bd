#include "notes/note_sync_source.h"

#include "sync/markdown_file_names.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QStringDecoder>

namespace kv {

namespace {

std::map<QString, QByteArray> encoded(const std::map<NoteID, QString>& sources)
{
    std::map<QString, QByteArray> bytes;
    for (const auto& [id, text] : sources)
        bytes.emplace(id.rawValue, text.toUtf8());
    return bytes;
}

} // namespace

NoteSyncSource::NoteSyncSource(NotesStore& store) : m_store(store)
{
    m_storeSubscriptions.push_back(m_store.summaries.observe([this](const auto&) { refresh(); }));
    m_storeSubscriptions.push_back(m_store.notesDirectory.observe([this](const auto&) { refresh(); }));
    refresh();
}

QString NoteSyncSource::version(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void NoteSyncSource::refresh()
{
    const std::uint64_t generation = ++m_refreshes;
    std::weak_ptr<bool> alive = m_alive;
    m_store.readAllSources([this, alive, generation](std::optional<std::map<NoteID, QString>> sources) {
        if (alive.expired() || generation != m_refreshes)
            return;
        std::optional<std::map<QString, QByteArray>> bytes;
        if (sources)
            bytes = encoded(*sources);
        if (bytes == m_sources)
            return;
        m_sources = std::move(bytes);
        m_changed.notify();
    });
}

Subscription NoteSyncSource::observeChanges(std::function<void()> callback)
{
    return m_changed.add([callback = std::move(callback)] { callback(); });
}

std::map<QString, QString> NoteSyncSource::versions()
{
    std::map<QString, QString> result;
    if (m_sources)
        for (const auto& [key, bytes] : *m_sources)
            result.emplace(key, version(bytes));
    return result;
}

std::optional<QByteArray> NoteSyncSource::payload(const QString& key)
{
    if (!m_sources || !isSyncableMarkdownFileName(key))
        return std::nullopt;
    const auto it = m_sources->find(key);
    return it == m_sources->end() ? std::nullopt : std::optional<QByteArray>(it->second);
}

std::set<QString> NoteSyncSource::apply(const SyncChanges& changes)
{
    applyChanges(changes, [](std::set<QString>) {});
    return {};
}

QCoro::Task<std::optional<std::map<QString, QString>>> NoteSyncSource::digests()
{
    auto answer = awaitSyncCallback<std::optional<std::map<QString, QString>>>([this](auto done) { readVersions(std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<std::optional<QByteArray>> NoteSyncSource::payloadFor(QString key)
{
    auto answer = awaitSyncCallback<std::optional<QByteArray>>([this, key](auto done) { readPayload(key, std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<std::set<QString>> NoteSyncSource::applyArrivals(SyncChanges changes)
{
    auto answer = awaitSyncCallback<std::set<QString>>([this, changes](auto done) { applyChanges(changes, std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<bool> NoteSyncSource::keepLocalCopyOf(QString key)
{
    auto answer = awaitSyncCallback<bool>([this, key](auto done) { preserveLocalCopy(key, std::move(done)); });
    co_return co_await answer;
}

std::optional<QString> NoteSyncSource::arrivedVersion(const QString& key, const QByteArray& payload)
{
    if (!isSyncableMarkdownFileName(key))
        return std::nullopt;
    if (const auto& active = m_store.activeID.value(); active && active->rawValue == key && (m_store.isDirty.value() || m_store.isSaving()))
        return std::nullopt;
    if (QFileInfo(*m_store.notesDirectory + u'/' + key).isSymLink())
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(payload);
    if (decoder.hasError())
        return std::nullopt;
    return version(text.toUtf8());
}

void NoteSyncSource::readVersions(std::function<void(std::optional<std::map<QString, QString>>)> done)
{
    m_store.readAllSources([done = std::move(done)](std::optional<std::map<NoteID, QString>> sources) {
        if (!sources)
            return done(std::nullopt);
        std::map<QString, QString> result;
        for (const auto& [key, bytes] : encoded(*sources))
            result.emplace(key, version(bytes));
        done(std::move(result));
    });
}

void NoteSyncSource::readPayload(const QString& key, std::function<void(std::optional<QByteArray>)> done)
{
    if (!isSyncableMarkdownFileName(key))
        return done(std::nullopt);
    m_store.readSource(NoteID{key}, [done = std::move(done)](std::optional<QString> text) {
        done(text ? std::optional<QByteArray>(text->toUtf8()) : std::nullopt);
    });
}

void NoteSyncSource::applyChanges(const SyncChanges& changes, std::function<void(std::set<QString>)> done)
{
    std::map<NoteID, QString> upserts;
    for (const auto& [key, bytes] : changes.upserts) {
        if (!isSyncableMarkdownFileName(key))
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            upserts.erase(NoteID{key}); // never written
        else
            upserts[NoteID{key}] = std::move(text);
    }
    std::set<NoteID> deletions;
    for (const QString& key : changes.deletions)
        if (isSyncableMarkdownFileName(key))
            deletions.insert(NoteID{key});
    if (upserts.empty() && deletions.empty())
        return done({});
    std::set<QString> everything = changes.deletions;
    for (const auto& [key, bytes] : changes.upserts)
        everything.insert(key);
    m_store.applyIncoming(std::move(upserts), std::move(deletions), [everything = std::move(everything), done = std::move(done)](bool applied) {
        done(applied ? std::set<QString>{} : everything);
    });
}

void NoteSyncSource::preserveLocalCopy(const QString& key, std::function<void(bool)> done)
{
    if (!isSyncableMarkdownFileName(key))
        return done(false);
    m_store.keepLocalCopy(NoteID{key}, std::move(done));
}

} // namespace kv
