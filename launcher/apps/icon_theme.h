#pragma once
// Finding an application's icon file in the freedesktop icon themes: the chosen theme, the
// themes it inherits, then "hicolor", then the plain pixmaps folder. Thread-safe: a resolver
// reads each theme's index.theme once and may be asked from the decoding threads at once.

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kv {

class IconThemeResolver {
public:
    // `baseFolders`: where themes live, most important first ($XDG_DATA_HOME/icons, ~/.icons,
    // each $XDG_DATA_DIRS/icons); `pixmapFolders`: the last resort ("/usr/share/pixmaps").
    IconThemeResolver(QString themeName, QStringList baseFolders, QStringList pixmapFolders);
    // The folders of this process's environment; an empty name or "hicolor" (what Qt says
    // when the desktop named nothing) gives defaultThemeName.
    static IconThemeResolver fromEnvironment(const QString& themeName);
    // The theme used when the desktop names none: Adwaita where one of `baseFolders` has it,
    // else "hicolor".
    static QString defaultThemeName(const QStringList& baseFolders);
    // The themes looked in, in order: this theme, what it inherits depth first, "hicolor".
    QStringList themeChain() const;

    const QString& themeName() const { return m_themeName; }
    // The file that best fits `size` × `scale` pixels: an absolute Icon value is used as it is
    // when it exists; a name is looked up without any extension it was given by mistake.
    std::optional<QString> lookup(const QString& icon, int size, int scale = 1) const;
    // What an earlier lookup of a name found (a file, or nothing), without touching the disk;
    // none when the name was not looked up yet or is an absolute path.
    std::optional<std::optional<QString>> remembered(const QString& icon, int size, int scale = 1) const;
    // Reads the modification times of the icon folders (each base and pixmaps folder and each
    // theme root looked in) and forgets what lookups found when one changed: installing an icon
    // writes into a theme root, where the theme's icon cache is rewritten. Off the main thread.
    void revalidate() const;

private:
    struct Directory {
        QString path;
        int size = 0, scale = 1, minSize = 0, maxSize = 0, threshold = 2;
        enum class Type { fixed, scalable, threshold } type = Type::threshold;
    };
    struct Theme {
        QStringList inherits;
        std::vector<Directory> directories;
        QStringList roots; // the theme's folder in each base folder that has it
    };
    const Theme* theme(const QString& name) const;
    std::optional<QString> lookupInTheme(const QString& name, const QString& icon, int size, int scale) const;
    static bool directoryMatches(const Directory& d, int size, int scale);
    static int directoryDistance(const Directory& d, int size, int scale);

    QString m_themeName;
    QStringList m_baseFolders;
    QStringList m_pixmapFolders;
    std::vector<qint64> folderTimes() const;
    std::optional<QString> walk(const QString& icon, int size, int scale) const;

    std::unique_ptr<std::mutex> m_mutex = std::make_unique<std::mutex>();
    mutable QHash<QString, std::shared_ptr<Theme>> m_themes;
    struct Found {
        std::mutex mutex;
        QHash<QString, std::optional<QString>> byKey; // name, size and scale → file or none
        std::optional<std::vector<qint64>> folderTimes;
    };
    std::unique_ptr<Found> m_found = std::make_unique<Found>();
};

} // namespace kv
