#pragma once
// The user's ordered favourite launcher entries and files ("favoriteApps" in user defaults).
// Entries are named by their item key, files by their file URL text. A key repeated in the
// stored list (an outside edit, sync or a backup) shows once. Main thread only.

#include "launcher/app_entry.h"
#include "platform/observable.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <set>
#include <variant>
#include <vector>

namespace kv {

class UserDefaults;

// A favourite file as the launcher lists it, resolved from its key without touching the disk.
struct FavoriteFile {
    QString id; // the path
    QString name;
    QString parentPath; // "~" for the home folder and below it
    QString parentName;
    bool isDirectory = false;
    // As LauncherFileResult's: set only for a name that is not UTF-8.
    QUrl url;
    friend bool operator==(const FavoriteFile&, const FavoriteFile&) = default;
};

class FavoritesStore {
public:
    using Item = std::variant<AppEntry, FavoriteFile>;

    explicit FavoritesStore(UserDefaults& defaults);

    const QStringList& keys() const { return m_keys.value(); }
    std::int64_t revision() const { return m_revision.value(); }
    // Direct assignment (sync, backup); callers save afterwards.
    void setKeys(QStringList keys) { m_keys.set(std::move(keys)); }
    void save();
    void reload();

    void toggle(const QString& key);
    void swap(const QString& first, const QString& second);
    void removeKeys(const std::set<QString>& keys);

    struct Partition {
        std::vector<AppEntry> favorites;
        std::vector<AppEntry> rest;
    };
    Partition partition(const std::vector<AppEntry>& entries) const;
    std::vector<Item> entries(const std::vector<AppEntry>& entries, const std::vector<FavoriteFile>& files) const;
    std::vector<FavoriteFile> favoriteFiles(const QString& homePath) const;

    static QString fileKey(const QString& path, bool isDirectory);
    static QString itemKey(const Item& item);
    bool isFavorite(const QString& path, bool isDirectory) const { return m_keys->contains(fileKey(path, isDirectory)); }

    [[nodiscard]] Subscription observeKeys(std::function<void(const QStringList&)> callback)
    {
        return m_keys.observe(std::move(callback));
    }
    [[nodiscard]] Subscription observeRevision(std::function<void(const std::int64_t&)> callback)
    {
        return m_revision.observe(std::move(callback));
    }

private:
    QStringList read() const;

    UserDefaults& m_defaults;
    Observable<QStringList> m_keys;
    Observable<std::int64_t> m_revision{0};
};

} // namespace kv
