#pragma once
// Picking one installed application by its identifier, and the name and icon of any application.

#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv::kit {

// What the picker needs of a launcher catalogue entry.
struct AppEntry {
    QString id;
    QString name;
    QString bundleID; // desktop-file ID without ".desktop"; empty when none
    bool isApplication = true;
    // The application's desktop file, whose icon menus show through the icon cache; empty when none.
    QString iconFile;
};

// The launcher catalogue and icons as the picker uses them (they live with the launcher).
class AppCatalog {
public:
    virtual ~AppCatalog() = default;
    virtual std::vector<AppEntry> apps() const = 0;
    // Ranked as the launcher ranks, at most `limit` results.
    virtual std::vector<AppEntry> search(const QString& query, int limit) const = 0;
    virtual QImage icon(const AppEntry& entry) const = 0;
    // An installed application the catalogue does not list: its file name and icon.
    virtual std::optional<std::pair<QString, QImage>> installedApplication(const QString& bundleID) const = 0;
    virtual QImage genericApplicationIcon() const = 0;
};

// Applications to offer for a query: ranked search results (or all apps in stored order for an
// empty query), applications only, with an identifier that is not excluded.
std::vector<AppEntry> appPickerResults(const AppCatalog& catalog, const QString& query, const QSet<QString>& excluded);

struct AppInfo {
    QString name;
    QImage icon;
};
AppInfo appPickerAppInfo(const QString& bundleID, const AppCatalog& catalog);

} // namespace kv::kit
