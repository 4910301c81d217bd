#pragma once
// The installed applications as the freedesktop rules see them: desktop entries found by their
// desktop-file IDs, the applications that open a MIME type (the defaults of the mimeapps.list
// files first, then their added associations, then every entry that names the type, less the
// removed associations; then the same for each type it inherits from), and the one default
// application, as `xdg-mime query default` picks it. Reads files only; safe off the main thread.

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kv::extensions {

struct DesktopApplicationFolders {
    QStringList applications; // the "applications" folders of the data folders, most important first
    QStringList configs;      // the configuration folders, most important first
    QStringList desktops;     // XDG_CURRENT_DESKTOP's names, lowercased

    static DesktopApplicationFolders fromEnvironment();
};

class DesktopApplications {
public:
    explicit DesktopApplications(DesktopApplicationFolders folders) : m_folders(std::move(folders)) {}

    // The desktop file of an ID ("org.gnome.Foo" or "org.gnome.Foo.desktop"); none for an ID
    // that is not installed, is hidden, or would reach outside the applications folders.
    std::optional<QString> desktopFileOfID(const QString& id) const;
    // "kde-foo.desktop" for "<folder>/kde/foo.desktop".
    QString desktopIDOfFile(const QString& path) const;
    // Desktop files, the default first; none for an empty (unknown) type.
    QStringList applicationsFor(const QString& mime) const;
    // Every application a user sees in menus, once.
    QStringList allApplications() const;
    std::optional<QString> defaultApplication(const QString& mime) const;

    // "name", "localizedName", "path" (the desktop file) and "bundleId" (its ID without
    // ".desktop"), as scripts read applications.
    static QJsonObject record(const QString& desktopFile, const QString& id);
    QJsonObject record(const QString& desktopFile) const { return record(desktopFile, desktopIDOfFile(desktopFile)); }
    // The entry's localized Name, else its ID.
    static QString displayName(const QString& desktopFile, const QString& id);
    // The MIME type of a file path, or "x-scheme-handler/<scheme>" of a URL.
    static QString mimeTypeOfTarget(const QString& target);

private:
    struct Lists {
        QStringList defaults;
        QStringList added;
        QStringList removed;
    };
    QStringList listFiles() const;
    Lists associations(const QString& mime) const;

    DesktopApplicationFolders m_folders;
};

} // namespace kv::extensions
