#include "snippets/snippet_sync_source.h"

#include "sync/markdown_file_names.h"

#include <QCryptographicHash>

namespace kv {

namespace {

SyncChanges acceptableChanges(const SyncChanges& changes)
{
    SyncChanges kept;
    for (const auto& [key, bytes] : changes.upserts)
        if (isSyncableMarkdownFileName(key))
            kept.upserts.emplace(key, bytes);
    for (const QString& key : changes.deletions)
        if (isSyncableMarkdownFileName(key))
            kept.deletions.insert(key);
    return kept;
}

std::set<QString> allKeys(const SyncChanges& changes)
{
    std::set<QString> keys = changes.deletions;
    for (const auto& [key, bytes] : changes.upserts)
        keys.insert(key);
    return keys;
}

} // namespace

SnippetSyncSource::SnippetSyncSource(SnippetsStore& store) : m_store(store)
{
    m_storeSubscriptions.push_back(m_store.snippets.observe([this](const auto&) { refresh(); }));
    m_storeSubscriptions.push_back(m_store.issues.observe([this](const auto&) { refresh(); }));
    m_storeSubscriptions.push_back(m_store.state.observe([this](const auto&) { refresh(); }));
    refresh();
}

QString SnippetSyncSource::version(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void SnippetSyncSource::refresh()
{
    const std::uint64_t generation = ++m_refreshes;
    std::weak_ptr<bool> alive = m_alive;
    m_store.readAllFiles([this, alive, generation](std::optional<std::map<QString, QByteArray>> files) {
        // A newer read is under way, or the store went away from ready: this one is outdated.
        if (alive.expired() || generation != m_refreshes)
            return;
        if (files == m_files)
            return;
        m_files = std::move(files);
        m_changed.notify();
    });
}

Subscription SnippetSyncSource::observeChanges(std::function<void()> callback)
{
    return m_changed.add([callback = std::move(callback)] { callback(); });
}

std::map<QString, QString> SnippetSyncSource::versions()
{
    std::map<QString, QString> result;
    if (m_files)
        for (const auto& [name, bytes] : *m_files)
            result.emplace(name, version(bytes));
    return result;
}

std::optional<QByteArray> SnippetSyncSource::payload(const QString& key)
{
    if (!m_files || !isSyncableMarkdownFileName(key))
        return std::nullopt;
    const auto it = m_files->find(key);
    if (it == m_files->end())
        return std::nullopt;
    return it->second;
}

std::set<QString> SnippetSyncSource::apply(const SyncChanges& changes)
{
    const SyncChanges kept = acceptableChanges(changes);
    if (!*m_store.isStarted)
        return allKeys(kept);
    applyChanges(kept, [](std::set<QString>) {});
    return {};
}

QCoro::Task<std::optional<std::map<QString, QString>>> SnippetSyncSource::digests()
{
    if (!*m_store.isStarted)
        co_return std::nullopt;
    auto answer = awaitSyncCallback<std::optional<std::map<QString, QString>>>([this](auto done) { readVersions(std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<std::optional<QByteArray>> SnippetSyncSource::payloadFor(QString key)
{
    auto answer = awaitSyncCallback<std::optional<QByteArray>>([this, key](auto done) { readPayload(key, std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<std::set<QString>> SnippetSyncSource::applyArrivals(SyncChanges changes)
{
    if (!*m_store.isStarted)
        co_return allKeys(acceptableChanges(changes));
    auto answer = awaitSyncCallback<std::set<QString>>([this, changes](auto done) { applyChanges(changes, std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<bool> SnippetSyncSource::keepLocalCopyOf(QString key)
{
    auto answer = awaitSyncCallback<bool>([this, key](auto done) { setAside(key, std::move(done)); });
    co_return co_await answer;
}

std::optional<QString> SnippetSyncSource::arrivedVersion(const QString& key, const QByteArray& payload)
{
    if (!isSyncableMarkdownFileName(key))
        return std::nullopt;
    return version(payload);
}

void SnippetSyncSource::readVersions(std::function<void(std::optional<std::map<QString, QString>>)> done)
{
    m_store.readAllFiles([done = std::move(done)](std::optional<std::map<QString, QByteArray>> files) {
        if (!files)
            return done(std::nullopt);
        std::map<QString, QString> result;
        for (const auto& [name, bytes] : *files)
            result.emplace(name, version(bytes));
        done(std::move(result));
    });
}

void SnippetSyncSource::readPayload(const QString& key, std::function<void(std::optional<QByteArray>)> done)
{
    if (!isSyncableMarkdownFileName(key))
        return done(std::nullopt);
    m_store.readFile(key, std::move(done));
}

void SnippetSyncSource::applyChanges(const SyncChanges& changes, std::function<void(std::set<QString>)> done)
{
    SyncChanges kept = acceptableChanges(changes);
    if (kept.upserts.empty() && kept.deletions.empty())
        return done({});
    std::set<QString> keys = allKeys(kept);
    m_store.applyFileChanges(std::move(kept.upserts), std::move(kept.deletions),
                             [keys = std::move(keys), done = std::move(done)](bool applied) {
                                 done(applied ? std::set<QString>{} : keys);
                             });
}

void SnippetSyncSource::setAside(const QString& key, std::function<void(bool)> done)
{
    if (!isSyncableMarkdownFileName(key))
        return done(false);
    m_store.setAsideFile(key, std::move(done));
}

} // namespace kv
