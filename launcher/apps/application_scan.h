#pragma once
// Finding the installed applications: the desktop entries of the XDG data folders and of the
// folders the user adds, turned into launcher entries. The scan itself is a plain function that
// reads the file system on the calling thread; `ApplicationScanner` runs it off the main thread
// and applies the result to the catalogue.

#include "core/signposts.h"
#include "launcher/app_entry.h"
#include "launcher/apps/desktop_entry.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppIndex;

// A scope as typed: surrounding spaces and tabs and trailing "/" removed ("/" stays).
QString normalizedFolderPath(const QString& path);
// The list as stored: normalized, the home folder written "~", empties and repeats dropped.
QStringList abbreviatedPaths(const QStringList& paths, const QString& home);

// What one desktop entry file gave, kept between scans while the file's stamp is unchanged.
struct ScannedDesktopFile {
    qint64 modifiedNs = 0;
    qint64 size = 0;
    bool readable = false; // false: no "[Desktop Entry]" group or the file could not be read
    bool isApplication = false; // Type=Application
    bool hidden = false;
    bool noDisplay = false;
    QStringList onlyShowIn, notShowIn;
    QString tryExec;
    QString name;            // localized
    QString untranslatedName;
    // The names in the user's further languages, after `name`, each folded form once.
    QStringList otherNames;
    QStringList keywords;    // GenericName, Keywords, program name
    QString icon;
    QString startupWMClass;
    QString program;
    bool isSettingsPanel = false;
    std::vector<DesktopAction> actions; // Actions=, named in the user's language
    std::optional<WallTime> bornAt;
    // Where links lead, valid while the file is the same one.
    QString realPath;
    quint64 device = 0, inode = 0;
};

// How a window is tied to an application's desktop entry.
struct ApplicationIdentity {
    QString entryID;        // the resolved desktop file path, as the catalogue's entry id
    QString bundleID;       // desktop-file ID without ".desktop"
    QString startupWMClass; // StartupWMClass, when the entry has one
    QString program;        // the Exec program's file name
    QString icon;           // the Icon value
    std::vector<DesktopAction> actions; // what the entry offers besides starting
    friend bool operator==(const ApplicationIdentity&, const ApplicationIdentity&) = default;
};

// Keyed by file path; valid for one list of locale names. The readings are shared, so that a
// rescan copies none of them.
struct DesktopFileCache {
    QStringList locales;
    QHash<QString, std::shared_ptr<const ScannedDesktopFile>> files;
    // A digest of the kept files with their stamps: a scan that finds the same files unchanged
    // says so instead of building the same entries again.
    QByteArray fingerprint;
};

struct ApplicationScanInput {
    QString home;
    QString dataHome;         // $XDG_DATA_HOME
    QStringList dataDirs;     // $XDG_DATA_DIRS, in order
    QStringList userScopes;   // folders the user added, scanned after the XDG folders
    QStringList currentDesktops; // $XDG_CURRENT_DESKTOP split at ":"
    QStringList searchPath;   // $PATH split at ":"
    QStringList locales;      // desktopEntryLocales of the user's languages
    uid_t userID = 0;
    std::shared_ptr<const DesktopFileCache> previous;

    // This process's environment; the caller adds scopes and locales.
    static ApplicationScanInput fromEnvironment();
};

struct ApplicationScanResult {
    std::vector<AppEntry> entries; // applications in order, then the settings panels
    std::vector<ApplicationIdentity> identities; // of the entries, in their order
    std::shared_ptr<const DesktopFileCache> cache;
    // The same files, unchanged, as the scan that made `previous`: `entries` and `identities`
    // are left empty and that scan's answer stands.
    bool unchanged = false;
};

ApplicationScanResult scanApplications(const ApplicationScanInput& input);

// The launcher's "bundle identifier" of a desktop file: its ID without ".desktop".
// A file below `root` has the relative path with "/" as "-" as its desktop-file ID.
QString desktopFileID(const QString& root, const QString& filePath);

// Whether a desktop file of this ID lies in the folders the scan reads, whatever the scan made of
// it (not shown in this desktop, its program missing): an application the launcher does not
// list may still be installed.
bool isDesktopFileInstalled(const QString& bundleID, const ApplicationScanInput& where);

// Runs scans off the main thread, one at a time; a request made during a scan makes that scan
// run once more. The result goes to the catalogue's discovered list.
class ApplicationScanner : public QObject {
    Q_OBJECT
public:
    using InputSource = std::function<ApplicationScanInput()>;
    ApplicationScanner(AppIndex& index, InputSource input, QObject* parent = nullptr);

    void scan();
    bool isRefreshing() const { return m_refreshing; }
    const std::vector<ApplicationIdentity>& identities() const;
    // The same list, shared with those that keep it between scans (the running-apps monitor).
    std::shared_ptr<const std::vector<ApplicationIdentity>> sharedIdentities() const { return m_identities; }
    std::function<void()> onScan;

Q_SIGNALS:
    void scanFinished();

private:
    void startPass();
    AppIndex& m_index;
    InputSource m_input;
    std::shared_ptr<const DesktopFileCache> m_cache;
    std::shared_ptr<const std::vector<ApplicationIdentity>> m_identities;
    bool m_refreshing = false;
    bool m_refreshPending = false;
    SignpostInterval m_scanInterval; // from a request until its results are delivered
};

} // namespace kv
