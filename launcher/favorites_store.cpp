/*
 * Keeps the favourites as one ordered list of item keys, mirrored in the user defaults, and
 * resolves the keys to entries or files on request. Edits replace m_keys and then call save(),
 * which raises the revision and writes the list; reload() goes the other way and does not write.
 * Resolved favourites follow key order, with a repeated key taken once. Keys that match nothing
 * are skipped but stay in the list, so a favourite can reappear with its item.
 */
#include "launcher/favorites_store.h"

#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QUrl>

namespace kv {
namespace {
const QString kFavoritesKey = QStringLiteral("favoriteApps");
} // namespace

FavoritesStore::FavoritesStore(UserDefaults& defaults) : m_defaults(defaults), m_keys(read()) {}

QStringList FavoritesStore::read() const { return m_defaults.stringArrayValue(kFavoritesKey).value_or(QStringList{}); }

// Writes whatever m_keys holds, so callers must set the new list first.
void FavoritesStore::save()
{
    m_revision.set(m_revision.value() + 1);
    m_defaults.setValue(kFavoritesKey, DefaultsValue::stringArray(m_keys.value()));
}

// An unchanged list leaves the revision alone, so a reload that finds this store's own last write
// has no effect.
void FavoritesStore::reload()
{
    QStringList stored = read();
    if (stored == m_keys.value())
        return;
    m_keys.set(std::move(stored));
    m_revision.set(m_revision.value() + 1);
}

void FavoritesStore::toggle(const QString& key)
{
    QStringList next = m_keys.value();
    // A key repeated by sync or a restored backup shows as one favourite, so removing it takes
    // every copy; leaving one would keep it pinned after "Remove from Favorites".
    if (next.removeAll(key) == 0)
        next.append(key);
    m_keys.set(std::move(next));
    save();
}

// The two keys need not be neighbours: A, x, B becomes B, x, A, so a key between them that
// currently shows nothing keeps its place.
void FavoritesStore::swap(const QString& first, const QString& second)
{
    const qsizetype a = m_keys->indexOf(first);
    const qsizetype b = m_keys->indexOf(second);
    if (a < 0 || b < 0 || a == b)
        return;
    QStringList next = m_keys.value();
    next.swapItemsAt(a, b);
    m_keys.set(std::move(next));
    save();
}

void FavoritesStore::removeKeys(const std::set<QString>& keys)
{
    if (keys.empty())
        return;
    QStringList next;
    for (const QString& key : m_keys.value()) {
        if (keys.count(key) == 0)
            next.append(key);
    }
    if (next == m_keys.value())
        return;
    m_keys.set(std::move(next));
    save();
}

FavoritesStore::Partition FavoritesStore::partition(const std::vector<AppEntry>& entries) const
{
    if (m_keys->isEmpty())
        return {{}, entries};
    // Holds pointers into the caller's vector, which stays unchanged during the call. The first
    // entry with a given key wins.
    QHash<QString, const AppEntry*> byKey;
    for (const AppEntry& entry : entries) {
        if (!byKey.contains(entry.itemKey()))
            byKey.insert(entry.itemKey(), &entry);
    }
    Partition result;
    QSet<QString> used;
    const QSet<QString> favouriteKeys(m_keys->begin(), m_keys->end());
    for (const QString& key : m_keys.value()) {
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd() || used.contains(key))
            continue;
        used.insert(key);
        result.favorites.push_back(**it);
    }
    for (const AppEntry& entry : entries) {
        // Tests the key and not the entry, so a second entry with a favourite's key lands in
        // neither list.
        if (!favouriteKeys.contains(entry.itemKey()))
            result.rest.push_back(entry);
    }
    return result;
}

// A file carries a URL only when its path text cannot reproduce the stored name; that URL is then
// the key. Otherwise the key is rebuilt from the path and the folder flag.
QString FavoritesStore::itemKey(const Item& item)
{
    if (const auto* entry = std::get_if<AppEntry>(&item))
        return entry->itemKey();
    const auto& file = std::get<FavoriteFile>(item);
    return file.url.isEmpty() ? fileKey(file.id, file.isDirectory) : file.url.toString(QUrl::FullyEncoded);
}

std::vector<FavoritesStore::Item> FavoritesStore::entries(const std::vector<AppEntry>& entries,
                                                          const std::vector<FavoriteFile>& files) const
{
    if (m_keys->isEmpty())
        return {};
    QHash<QString, Item> byKey;
    for (const AppEntry& entry : entries) {
        if (!byKey.contains(entry.itemKey()))
            byKey.insert(entry.itemKey(), entry);
    }
    // Entries went in first, so an entry wins over a file with the same key.
    for (const FavoriteFile& file : files) {
        const QString key = itemKey(file);
        if (!byKey.contains(key))
            byKey.insert(key, file);
    }
    std::vector<Item> result;
    QSet<QString> used;
    for (const QString& key : m_keys.value()) {
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd() || used.contains(key))
            continue;
        used.insert(key);
        result.push_back(*it);
    }
    return result;
}

QString FavoritesStore::fileKey(const QString& path, bool isDirectory)
{
    QString p = path;
    if (isDirectory && !p.endsWith(QLatin1Char('/')))
        p.append(QLatin1Char('/'));
    return QUrl::fromLocalFile(p).toString(QUrl::FullyEncoded);
}

std::vector<FavoriteFile> FavoritesStore::favoriteFiles(const QString& homePath) const
{
    std::vector<FavoriteFile> files;
    QSet<QString> seen;
    const QString home = QDir::cleanPath(homePath);
    for (const QString& key : m_keys.value()) {
        if (!key.startsWith(QLatin1String("file:///")) || seen.contains(key))
            continue;
        const QUrl url(key, QUrl::StrictMode);
        if (!url.isValid() || url.hasQuery() || url.hasFragment())
            continue;
        seen.insert(key);
        FavoriteFile file;
        file.isDirectory = key.endsWith(QLatin1Char('/'));
        QString path = url.path(QUrl::FullyDecoded);
        // Compares the bytes of the decoded path with those in the URL. A name with a byte that is
        // not valid text, such as %FF, does not survive the round trip.
        if (QFile::encodeName(path) != QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()))
            file.url = url; // the text would name another file
        // The root folder keeps its only slash.
        if (file.isDirectory && path.size() > 1)
            path.chop(1);
        file.id = path;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        file.name = path.mid(slash + 1);
        QString parent = slash <= 0 ? QStringLiteral("/") : path.left(slash);
        file.parentName = parent == QLatin1String("/") ? QString() : parent.mid(parent.lastIndexOf(QLatin1Char('/')) + 1);
        // For "/home/ada/Docs/a.txt" and the home "/home/ada" the parent is shown as "~/Docs". The
        // slash in the prefix test keeps "/home/adam" from turning into "~m".
        if (parent == home)
            parent = QStringLiteral("~");
        else if (parent.startsWith(home + QLatin1Char('/')))
            parent = QLatin1Char('~') + parent.mid(home.size());
        file.parentPath = parent;
        files.push_back(std::move(file));
    }
    return files;
}

} // namespace kv
