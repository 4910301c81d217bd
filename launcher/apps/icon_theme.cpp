#include "launcher/apps/icon_theme.h"

#include "platform/fd_io.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <climits>
#include <optional>
#include <functional>
#include <cstring>

namespace kv {

namespace {

const char* const kIconExtensions[] = {".png", ".svg", ".xpm"};

QString iconThemeExistingFile(const QString& base)
{
    for (const char* extension : kIconExtensions) {
        const QString candidate = base + QLatin1String(extension);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

// The groups of a theme's index.theme, each a map of its keys to their values.
using IconThemeIndex = QHash<QString, QHash<QString, QString>>;

// Read as the program's other readers of theme files are: opened without blocking, and only a
// regular file of a bounded size, so a FIFO named index.theme never holds the icon loader and a
// huge one is not read. The largest themes' indexes are a few tens of kilobytes.
std::optional<IconThemeIndex> readIconThemeIndex(const QString& path)
{
    constexpr qint64 kMaxIconThemeIndexBytes = qint64(4) << 20;
    const std::optional<QByteArray> bytes = readRegularFile(path, kMaxIconThemeIndexBytes);
    if (!bytes)
        return std::nullopt;
    IconThemeIndex groups;
    QString group;
    // Saved by some editors with a byte order mark, which would hide the first group's name.
    const QByteArrayView text = bytes->startsWith("\xEF\xBB\xBF") ? QByteArrayView(*bytes).sliced(3) : QByteArrayView(*bytes);
    for (const QByteArray& raw : text.toByteArray().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            group = QString::fromUtf8(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (group.isEmpty() || equals <= 0)
            continue;
        QByteArray value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        groups[group].insert(QString::fromUtf8(line.left(equals).trimmed()), QString::fromUtf8(value));
    }
    return groups;
}

int iconThemeInt(const QHash<QString, QString>& group, const QString& key, int fallback)
{
    bool ok = false;
    const int value = group.value(key).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

QStringList iconThemeList(const QHash<QString, QString>& group, const QString& key)
{
    QStringList items = group.value(key).split(u',', Qt::SkipEmptyParts);
    for (QString& item : items)
        item = item.trimmed();
    items.removeAll(QString());
    return items;
}

} // namespace

IconThemeResolver::IconThemeResolver(QString themeName, QStringList baseFolders, QStringList pixmapFolders)
    : m_themeName(std::move(themeName)), m_baseFolders(std::move(baseFolders)), m_pixmapFolders(std::move(pixmapFolders))
{
}

IconThemeResolver IconThemeResolver::fromEnvironment(const QString& themeName)
{
    const QString home = qEnvironmentVariable("HOME");
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = home + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList bases{dataHome + QStringLiteral("/icons"), home + QStringLiteral("/.icons")};
    QStringList pixmaps;
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts)) {
        bases.append(dir + QStringLiteral("/icons"));
        pixmaps.append(dir + QStringLiteral("/pixmaps"));
    }
    // Qt names "hicolor" when the desktop gave it nothing better.
    const bool named = !themeName.isEmpty() && themeName != u"hicolor";
    return IconThemeResolver(named ? themeName : defaultThemeName(bases), bases, pixmaps);
}

const IconThemeResolver::Theme* IconThemeResolver::theme(const QString& name) const
{
    std::lock_guard lock(*m_mutex);
    if (const auto it = m_themes.constFind(name); it != m_themes.constEnd())
        return it->get();
    auto theme = std::make_shared<Theme>();
    QString index;
    for (const QString& base : m_baseFolders) {
        const QString root = base + u'/' + name;
        if (!QFileInfo(root).isDir())
            continue;
        theme->roots.append(root);
        if (index.isEmpty() && QFileInfo::exists(root + QStringLiteral("/index.theme")))
            index = root + QStringLiteral("/index.theme");
    }
    if (const auto read = index.isEmpty() ? std::nullopt : readIconThemeIndex(index)) {
        const QHash<QString, QString> about = read->value(QStringLiteral("Icon Theme"));
        theme->inherits = iconThemeList(about, QStringLiteral("Inherits"));
        QStringList directories = iconThemeList(about, QStringLiteral("Directories"));
        directories += iconThemeList(about, QStringLiteral("ScaledDirectories"));
        // Every look-up walks a theme's folders: the largest themes have a few hundred.
        constexpr qsizetype kMostIconThemeDirectories = 4096;
        if (directories.size() > kMostIconThemeDirectories) {
            qWarning("The icon theme %s lists %lld folders; only its first %lld are used", qUtf8Printable(index),
                     static_cast<long long>(directories.size()), static_cast<long long>(kMostIconThemeDirectories));
            directories.resize(kMostIconThemeDirectories);
        }
        for (const QString& directory : directories) {
            const QHash<QString, QString> group = read->value(directory);
            Directory d;
            d.path = directory;
            d.size = iconThemeInt(group, QStringLiteral("Size"), 0);
            d.scale = std::max(1, iconThemeInt(group, QStringLiteral("Scale"), 1));
            d.minSize = iconThemeInt(group, QStringLiteral("MinSize"), d.size);
            d.maxSize = iconThemeInt(group, QStringLiteral("MaxSize"), d.size);
            d.threshold = iconThemeInt(group, QStringLiteral("Threshold"), 2);
            const QString type = group.value(QStringLiteral("Type"));
            d.type = type == u"Fixed" ? Directory::Type::fixed
                     : type == u"Scalable" ? Directory::Type::scalable : Directory::Type::threshold;
            if (d.size > 0)
                theme->directories.push_back(d);
        }
    }
    const Theme* result = theme.get();
    m_themes.insert(name, std::move(theme));
    return result;
}

bool IconThemeResolver::directoryMatches(const Directory& d, int size, int scale)
{
    if (d.scale != scale)
        return false;
    switch (d.type) {
    case Directory::Type::fixed: return d.size == size;
    case Directory::Type::scalable: return d.minSize <= size && size <= d.maxSize;
    case Directory::Type::threshold: return d.size - d.threshold <= size && size <= d.size + d.threshold;
    }
    return false;
}

int IconThemeResolver::directoryDistance(const Directory& d, int size, int scale)
{
    const int wanted = size * scale;
    switch (d.type) {
    case Directory::Type::fixed: return std::abs(d.size * d.scale - wanted);
    case Directory::Type::scalable:
        if (wanted < d.minSize * d.scale)
            return d.minSize * d.scale - wanted;
        if (wanted > d.maxSize * d.scale)
            return wanted - d.maxSize * d.scale;
        return 0;
    case Directory::Type::threshold:
        if (wanted < (d.size - d.threshold) * d.scale)
            return (d.size - d.threshold) * d.scale - wanted;
        if (wanted > (d.size + d.threshold) * d.scale)
            return wanted - (d.size + d.threshold) * d.scale;
        return 0;
    }
    return INT_MAX;
}

std::optional<QString> IconThemeResolver::lookupInTheme(const QString& name, const QString& icon, int size, int scale) const
{
    const Theme* found = theme(name);
    for (const Directory& d : found->directories) {
        if (!directoryMatches(d, size, scale))
            continue;
        for (const QString& root : found->roots)
            if (const QString file = iconThemeExistingFile(root + u'/' + d.path + u'/' + icon); !file.isEmpty())
                return file;
    }
    std::optional<QString> closest;
    int best = INT_MAX;
    for (const Directory& d : found->directories) {
        const int distance = directoryDistance(d, size, scale);
        if (distance >= best)
            continue;
        for (const QString& root : found->roots)
            if (const QString file = iconThemeExistingFile(root + u'/' + d.path + u'/' + icon); !file.isEmpty()) {
                closest = file;
                best = distance;
                break;
            }
    }
    return closest;
}

QStringList IconThemeResolver::themeChain() const
{
    // Each theme, then what it inherits, depth first in the order it names them; "hicolor",
    // which every theme inherits in the end, comes last so that it never shadows a parent
    // named after it.
    QStringList chain;
    const std::function<void(const QString&, int)> visit = [&](const QString& name, int depth) {
        if (depth > 32 || chain.contains(name) || name == u"hicolor")
            return;
        chain.append(name);
        for (const QString& parent : theme(name)->inherits)
            visit(parent, depth + 1);
    };
    visit(m_themeName, 0);
    chain.append(QStringLiteral("hicolor"));
    return chain;
}

QString IconThemeResolver::defaultThemeName(const QStringList& baseFolders)
{
    // GTK programs on a desktop that names no theme draw Adwaita; so do we, where it is
    // installed, so that names only it has ("utilities-terminal") do not fall to a placeholder.
    for (const QString& base : baseFolders)
        if (QFileInfo::exists(base + QStringLiteral("/Adwaita/index.theme")))
            return QStringLiteral("Adwaita");
    return QStringLiteral("hicolor");
}

namespace {
QString foundKey(const QString& icon, int size, int scale)
{
    return icon + u'|' + QString::number(size) + u'|' + QString::number(scale);
}
} // namespace

std::optional<QString> IconThemeResolver::lookup(const QString& icon, int size, int scale) const
{
    if (icon.isEmpty())
        return std::nullopt;
    if (icon.startsWith(u'/'))
        return QFileInfo(icon).isFile() ? std::optional<QString>(icon) : std::nullopt;
    const QString key = foundKey(icon, size, scale);
    {
        std::lock_guard lock(m_found->mutex);
        if (!m_found->folderTimes) {
            // The times the memory starts from, read before the first walk so that a change
            // during it is noticed by the next revalidation.
            m_found->folderTimes = folderTimes();
        }
        if (const auto it = m_found->byKey.constFind(key); it != m_found->byKey.constEnd())
            return *it;
    }
    std::optional<QString> file = walk(icon, size, scale);
    std::lock_guard lock(m_found->mutex);
    m_found->byKey.insert(key, file);
    return file;
}

std::optional<std::optional<QString>> IconThemeResolver::remembered(const QString& icon, int size, int scale) const
{
    if (icon.isEmpty() || icon.startsWith(u'/'))
        return std::nullopt;
    std::lock_guard lock(m_found->mutex);
    if (const auto it = m_found->byKey.constFind(foundKey(icon, size, scale)); it != m_found->byKey.constEnd())
        return *it;
    return std::nullopt;
}

std::vector<qint64> IconThemeResolver::folderTimes() const
{
    std::vector<qint64> times;
    const auto add = [&times](const QString& folder) {
        const QFileInfo info(folder);
        times.push_back(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    };
    for (const QString& folder : m_baseFolders + m_pixmapFolders)
        add(folder);
    for (const QString& name : themeChain())
        for (const QString& root : theme(name)->roots)
            add(root);
    return times;
}

void IconThemeResolver::revalidate() const
{
    std::vector<qint64> now = folderTimes();
    std::lock_guard lock(m_found->mutex);
    if (m_found->folderTimes != now)
        m_found->byKey.clear();
    m_found->folderTimes = std::move(now);
}

std::optional<QString> IconThemeResolver::walk(const QString& icon, int size, int scale) const
{
    // A name is never a path: a "/" or ".." would leave the theme folders.
    if (icon.contains(u'/') || icon == u".." || icon.contains(QChar(0)))
        return std::nullopt;
    QString name = icon;
    for (const char* extension : kIconExtensions)
        if (name.endsWith(QLatin1String(extension)))
            name.chop(int(std::strlen(extension)));

    const QStringList chain = themeChain();
    for (const QString& themeName : chain)
        if (auto file = lookupInTheme(themeName, name, size, scale))
            return file;
    // Icons outside any theme: loose in an icons folder, then the pixmaps folders.
    for (const QString& folder : m_baseFolders + m_pixmapFolders)
        if (const QString file = iconThemeExistingFile(folder + u'/' + name); !file.isEmpty())
            return file;
    // A name no theme has falls back to the more generic names it is made of, as every desktop's
    // own lookup does: KDE's settings modules name icons only KDE's theme draws
    // ("preferences-system-windows-actions"), which under another desktop's theme would leave
    // their rows blank where "preferences-system-windows" is drawn.
    for (qsizetype dash = name.lastIndexOf(u'-'); dash > 0; dash = name.lastIndexOf(u'-', dash - 1)) {
        const QString generic = name.left(dash);
        for (const QString& themeName : chain)
            if (auto file = lookupInTheme(themeName, generic, size, scale))
                return file;
    }
    return std::nullopt;
}

} // namespace kv
