#include "sync/markdown_folder_sync_source.h"

#include "sync/markdown_file_names.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>

namespace kv {

namespace {

SyncChanges travelling(const SyncChanges& changes)
{
    SyncChanges kept;
    for (const auto& [key, bytes] : changes.upserts)
        if (isSyncableMarkdownFileName(key))
            kept.upserts.emplace(key, bytes);
    for (const QString& key : changes.deletions)
        if (isSyncableMarkdownFileName(key))
            kept.deletions.insert(key);
    for (const auto& [key, version] : changes.heldVersions)
        if (isSyncableMarkdownFileName(key))
            kept.heldVersions.emplace(key, version);
    return kept;
}

} // namespace

QString MarkdownFolderSyncSource::version(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void MarkdownFolderSyncSource::refresh()
{
    // Sync is writing into the folder: the folder is read once it is done.
    if (m_ownWork > 0)
        return;
    const std::uint64_t generation = ++m_refreshes;
    std::weak_ptr<bool> alive = m_alive;
    readFiles([this, alive, generation](std::optional<std::map<QString, QByteArray>> files) {
        // A newer read is under way, or the store went away from ready: this one is outdated.
        if (alive.expired() || generation != m_refreshes)
            return;
        if (files == m_files)
            return;
        const bool seen = files && m_files && m_syncRead && changesReadBySync(*m_files, *files);
        m_files = std::move(files);
        if (!seen)
            m_changed.notify();
    });
}

bool MarkdownFolderSyncSource::changesReadBySync(const std::map<QString, QByteArray>& before, const std::map<QString, QByteArray>& after) const
{
    // A change sync's own reading of the disk has already found (the store reads its folder
    // some time after a file changes, sync at once) is no news: told now, after that reading,
    // it would date the next edit found here by this late word, before that edit was made.
    const auto readAs = [this](const QString& key) {
        const auto it = m_syncRead->find(key);
        return it == m_syncRead->end() ? std::optional<QString>() : std::optional<QString>(it->second);
    };
    for (const auto& [key, bytes] : after)
        if (const auto was = before.find(key); was == before.end() || was->second != bytes)
            if (readAs(key) != version(bytes))
                return false;
    for (const auto& [key, bytes] : before)
        if (!after.contains(key) && readAs(key))
            return false;
    return true;
}

Subscription MarkdownFolderSyncSource::observeChanges(std::function<void()> callback)
{
    return m_changed.add([callback = std::move(callback)] { callback(); });
}

std::map<QString, QString> MarkdownFolderSyncSource::versions()
{
    std::map<QString, QString> result;
    if (m_files)
        for (const auto& [name, bytes] : *m_files)
            result.emplace(name, version(bytes));
    return result;
}

std::optional<QByteArray> MarkdownFolderSyncSource::payload(const QString& key)
{
    if (!m_files || !isSyncableMarkdownFileName(key))
        return std::nullopt;
    const auto it = m_files->find(key);
    if (it == m_files->end())
        return std::nullopt;
    return it->second;
}

std::set<QString> MarkdownFolderSyncSource::apply(const SyncChanges& changes)
{
    if (!takesChanges())
        return travelling(changes).keys();
    applyChanges(changes, [](std::set<QString>) {});
    return {};
}

std::optional<WallTime> MarkdownFolderSyncSource::writtenAt(const QString& key) const
{
    const QString where = folder();
    if (where.isEmpty() || !isSyncableMarkdownFileName(key))
        return std::nullopt;
    const QFileInfo file(where + u'/' + key);
    if (file.isSymLink() || !file.isFile())
        return std::nullopt;
    QDateTime modified = file.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    // A copy that kept its file's modification time (a file manager's copy, a restore from a
    // backup) was put here when its inode changed, which no program can date back. An inode
    // changed moments after the text (the store making a new file private) leaves the text's time.
    constexpr qint64 kKeptTimeMSecs = 60'000;
    if (const QDateTime changed = file.metadataChangeTime(); changed.isValid() && modified.msecsTo(changed) > kKeptTimeMSecs)
        modified = changed;
    return WallTime(std::chrono::milliseconds(modified.toMSecsSinceEpoch()));
}

QCoro::Task<std::optional<std::map<QString, QString>>> MarkdownFolderSyncSource::digests()
{
    if (!takesChanges())
        co_return std::nullopt;
    auto answer = awaitSyncCallback<std::optional<std::map<QString, QString>>>([this](auto done) {
        readVersions([this, alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](std::optional<std::map<QString, QString>> read) {
            if (read && !alive.expired())
                m_syncRead = *read;
            done(std::move(read));
        });
    });
    co_return co_await answer;
}

QCoro::Task<std::optional<QByteArray>> MarkdownFolderSyncSource::payloadFor(QString key)
{
    auto answer = awaitSyncCallback<std::optional<QByteArray>>([this, key](auto done) { readPayload(key, std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<std::set<QString>> MarkdownFolderSyncSource::applyArrivals(SyncChanges changes)
{
    if (!takesChanges())
        co_return travelling(changes).keys();
    auto answer = awaitSyncCallback<std::set<QString>>([this, changes](auto done) { applyChanges(changes, std::move(done)); });
    co_return co_await answer;
}

QCoro::Task<bool> MarkdownFolderSyncSource::keepLocalCopyOf(QString key)
{
    auto answer = awaitSyncCallback<bool>([this, key](auto done) { setAside(key, std::move(done)); });
    co_return co_await answer;
}

void MarkdownFolderSyncSource::readVersions(std::function<void(std::optional<std::map<QString, QString>>)> done)
{
    readFiles([done = std::move(done)](std::optional<std::map<QString, QByteArray>> files) {
        if (!files)
            return done(std::nullopt);
        std::map<QString, QString> result;
        for (const auto& [name, bytes] : *files)
            result.emplace(name, version(bytes));
        done(std::move(result));
    });
}

void MarkdownFolderSyncSource::readPayload(const QString& key, std::function<void(std::optional<QByteArray>)> done)
{
    if (!isSyncableMarkdownFileName(key))
        return done(std::nullopt);
    readFile(key, std::move(done));
}

void MarkdownFolderSyncSource::applyChanges(const SyncChanges& changes, std::function<void(std::set<QString>)> done)
{
    SyncChanges kept = travelling(changes);
    if (kept.upserts.empty() && kept.deletions.empty())
        return done({});
    std::set<QString> keys = kept.keys();
    SyncChanges written = kept;
    beginOwnWork();
    writeChanges(std::move(kept), [this, alive = std::weak_ptr<bool>(m_alive), written = std::move(written), keys = std::move(keys),
                                   done = std::move(done)](std::optional<std::set<QString>> moved) {
        if (!alive.expired()) {
            if (moved)
                takeOwnWrites(written, *moved);
            endOwnWork();
        }
        done(moved ? std::move(*moved) : keys);
    });
}

void MarkdownFolderSyncSource::beginOwnWork()
{
    // What sync itself writes is no change made here. Reported as one by a read of the folder
    // that lands while the store writes (the files are on the disk before the store answers),
    // or once the store reads its folder again (moments later, or much later on a busy
    // computer, after sync has looked at the folder once more), it would date the next edit
    // found here by that report, before the edit was made, and an earlier edit elsewhere would
    // go over it. Reads under way are dropped, and none begins until the work is done.
    ++m_refreshes;
    ++m_ownWork;
}

void MarkdownFolderSyncSource::endOwnWork()
{
    if (--m_ownWork > 0)
        return;
    m_ownTakenBy.clear();
    // Whatever else changed meanwhile is told now.
    refresh();
}

void MarkdownFolderSyncSource::takeOwnWrites(const SyncChanges& written, const std::set<QString>& left)
{
    if (!m_files)
        return;
    for (const auto& [key, bytes] : written.upserts)
        if (!left.contains(key)) {
            (*m_files)[key] = bytes;
            m_ownTakenBy[key] = ++m_ownSerial;
        }
    for (const QString& key : written.deletions)
        if (!left.contains(key)) {
            m_files->erase(key);
            m_ownTakenBy[key] = ++m_ownSerial;
        }
}

void MarkdownFolderSyncSource::takeOwnFiles(std::set<QString> keys)
{
    // Each file read on its own: a listing of the whole folder fails while another file in it
    // moves, and would leave these to be reported.
    const std::uint64_t reading = ++m_ownSerial;
    for (const QString& key : keys) {
        m_ownTakenBy[key] = reading;
        beginOwnWork();
        readFile(key, [this, alive = std::weak_ptr<bool>(m_alive), key, reading](std::optional<QByteArray> bytes) {
            if (alive.expired())
                return;
            if (m_ownTakenBy[key] == reading && m_files) {
                if (bytes)
                    (*m_files)[key] = std::move(*bytes);
                else
                    m_files->erase(key);
            }
            endOwnWork();
        });
    }
}

void MarkdownFolderSyncSource::setAside(const QString& key, std::function<void(bool)> done)
{
    if (!isSyncableMarkdownFileName(key))
        return done(false);
    beginOwnWork();
    setAsideFile(key, [this, alive = std::weak_ptr<bool>(m_alive), key, done = std::move(done)](std::optional<QString> keptAs) {
        if (!alive.expired()) {
            if (keptAs)
                takeOwnFiles({key, *keptAs});
            endOwnWork();
        }
        done(keptAs.has_value());
    });
}

} // namespace kv
