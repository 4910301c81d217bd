#pragma once
// Every folder the program reads or writes comes from one Paths value, built from HOME and the
// XDG variables at start. Tests build one over a temporary home (testing/temp_home.h).

#include <QString>

#include <expected>

namespace kv {

inline constexpr char kBundleIdentifier[] = "com.lornquist.kestrova";

class Paths {
public:
    // Reads HOME and XDG_* from the process environment now.
    static Paths fromEnvironment();
    // The XDG defaults below `home`, ignoring the environment's XDG variables.
    static Paths forHome(const QString& home);

    const QString& home() const { return m_home; }
    const QString& configHome() const { return m_configHome; }
    const QString& dataHome() const { return m_dataHome; }
    const QString& cacheHome() const { return m_cacheHome; }
    const QString& stateHome() const { return m_stateHome; }
    // May be empty when the session has no runtime folder.
    const QString& runtimeDir() const { return m_runtimeDir; }

    // Where stores keep their files: $XDG_DATA_HOME/com.lornquist.kestrova.
    QString applicationSupport() const;
    // Caches and downloaded data: $XDG_CACHE_HOME/com.lornquist.kestrova.
    QString caches() const;
    // ~/.config/autostart
    QString autostartFolder() const;
    // ~/.local/share/applications
    QString userApplicationsFolder() const;

private:
    QString m_home, m_configHome, m_dataHome, m_cacheHome, m_stateHome, m_runtimeDir;
};

// Creates `path` and missing parents; new folders are private (0700). An existing folder is
// fine. The error is a sentence for the user.
std::expected<void, QString> ensurePrivateDirectory(const QString& path);

// `path` as ensurePrivateDirectory makes it, and narrowed to its owner when it existed with more
// rights: for the program's own folders, which an older version may have made open to others.
std::expected<void, QString> ensureOwnPrivateDirectory(const QString& path);

// Takes the group's and others' rights from `path` and everything below it (the owner's stay, so
// programs stay executable); links are left as they are and not followed.
void restrictToOwner(const QString& path);

// Qt keeps its own settings (the file dialogs' history of visited folders) in "QtProject.conf"
// under the user's config folder, readable by everyone. This sends them to the program's private
// config folder instead, into a file made 0600 before Qt first writes it (Qt keeps an existing
// file's mode). Call once per process, before the first file dialog.
void keepToolkitSettingsPrivate(const Paths& paths);

// `base`/`component`, created on first use as ensurePrivateDirectory does.
std::expected<QString, QString> userDirectory(const QString& base, const QString& component);

} // namespace kv
