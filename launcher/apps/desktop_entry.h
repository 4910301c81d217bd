#pragma once
// Reading freedesktop desktop entries: the "[Desktop Entry]" group of a key file, localized
// keys, and the Exec line split into an argument vector. The argument vector is always run
// without a shell, so quoting characters, "$(…)", ";" and the like stay literal text.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>
#include <vector>

namespace kv {

class DesktopEntry {
public:
    // Nothing when the text has no "[Desktop Entry]" group (or no group of the name given, such
    // as "Desktop Action new-window").
    static std::optional<DesktopEntry> parse(QByteArrayView text, QByteArrayView group = "Desktop Entry");

    bool contains(const QString& key) const { return m_values.contains(key); }
    // The value with its escapes (\s, \n, \t, \r, \\) resolved.
    std::optional<QString> string(const QString& key) const;
    // `key[locale]` for the first candidate that has one ("de_DE", "de", …), else `key`.
    std::optional<QString> localeString(const QString& key, const QStringList& locales) const;
    // A ";"-separated list ("\;" is a literal semicolon); empty items are dropped.
    QStringList stringList(const QString& key) const;
    QStringList localeStringList(const QString& key, const QStringList& locales) const;
    // "true" (or the old "1"); anything else is false.
    bool boolean(const QString& key) const;
private:
    QHash<QString, QString> m_values; // raw values, keys as written ("Name[de]")
};

// An item of the entry's Actions= list with its "[Desktop Action …]" group: what the
// application offers besides starting (a new window, a private window).
struct DesktopAction {
    QString id;   // the name in Actions=
    QString name; // its Name in the user's language
    QString icon;
    friend bool operator==(const DesktopAction&, const DesktopAction&) = default;
};
// The actions of `entry` (read from `text`) that have a group with a name and an Exec line, or
// of an application the bus activates; in the order of Actions=, each once.
std::vector<DesktopAction> desktopActions(QByteArrayView text, const DesktopEntry& entry, const QStringList& locales);

// The bytes of the desktop file at `path`; none when it cannot be opened, is no regular file
// (a pipe, which would hold the reader until someone writes to it, or a device such as
// /dev/zero that a link points at, which never ends) or is larger than any desktop entry.
std::optional<QByteArray> readDesktopFile(const QString& path);
inline constexpr qint64 kMaximumDesktopFileBytes = qint64(1) << 20;

// The key-file locale forms to try for the user's languages, most preferred first:
// "de-DE" gives "de_DE", "de"; "sr-Latn-RS" gives "sr_RS@latin", "sr_RS", "sr@latin",
// "sr_Latn_RS", "sr_Latn", "sr"; "nb-NO" gives "nb_NO", "nb", "no".
QStringList desktopEntryLocales(const QStringList& languages);

// An installed application found by its desktop-file ID (no path components) in the
// applications folders: its name in the user's languages and its desktop file. Reads the disk,
// so never on the main thread where it can be helped; none when no readable entry has a name.
struct InstalledDesktopEntry {
    QString name;
    QString path;
    QString iconName;
};
std::optional<InstalledDesktopEntry> findInstalledDesktopEntry(const QString& desktopID, const QStringList& uiLanguages);

enum class ExecError { empty, unterminatedQuote, badEscape, invalidFieldCode };

// What the field codes of an Exec line stand for.
struct ExecFields {
    QStringList files;   // %f / %F
    QList<QUrl> urls;    // %u / %U
    QString icon;        // %i → "--icon" and the Icon value, when there is one
    QString name;        // %c
    QString desktopFile; // %k
};

// The Exec value (its string escapes already resolved) split into arguments by the
// desktop-entry quoting rules, with field codes expanded; the first item is the program.
std::expected<QStringList, ExecError> expandExec(const QString& exec, const ExecFields& fields = {});

} // namespace kv
