/*
 * Keeps one entry among GNOME's custom shortcuts, with gsettings run as a child for each value
 * read or written. GNOME stores such a shortcut in two places: a list of entry paths, and the
 * name, command and binding under each path. Writing and reading therefore both fetch the list
 * first and parse it, then go through the three fields at the fixed path. Text passes through
 * quoted() on its way out and unquoted() on its way back, so the two must stay inverses for
 * ordinary names and commands.
 */
#include "platform/linux/gnome_custom_shortcut.h"

#include "platform/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace kv {

namespace {

const char* const kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
const char* const kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

// The context string is part of the lookup key for translations: changed here alone, these
// sentences would fall back to the source text.
QString text(const char* sentence)
{
    return QCoreApplication::translate("kv::GnomeCustomShortcut", sentence);
}

// `ok` needs both a successful exit and no time-out. When it is false, `error` holds stderr or the
// reason the child could not be run, and may be empty.
struct Run {
    bool ok = false;
    QString output;
    QString error;
};

Run gsettings(const QStringList& arguments)
{
    ProcessSpec spec;
    spec.executable = "gsettings";
    for (const QString& argument : arguments)
        spec.arguments.push_back(argument.toStdString());
    CaptureLimits limits;
    limits.timeLimit = std::chrono::seconds(15);
    limits.outputCap = 1 << 20;
    auto run = runCaptured(std::move(spec), limits);
    // A child that could not be run takes the same form as one that failed, so callers test only
    // `ok`.
    if (!run)
        return {false, {}, QString::fromStdString(run.error().message())};
    // Trimming drops the newline gsettings prints last; unquoted() compares the first and last
    // characters and would refuse the text with it.
    return {run->status.succeeded() && !run->timedOut, QString::fromUtf8(run->output).trimmed(),
            QString::fromUtf8(run->errorOutput).trimmed()};
}

QString entrySchema()
{
    // The entry schema has no path of its own, as many entries share it, so gsettings must be
    // given "schema:path".
    return QString::fromLatin1(kEntrySchema) + QLatin1Char(':') + gnomeCustomShortcutPath();
}

// A GVariant string as gsettings prints it: 'text', with \' and \\ escaped.
QString quoted(const QString& value)
{
    // Backslashes are doubled before quotes are escaped. In the other order the backslash put
    // before a quote would be doubled too, and the quote would end the string early. With this
    // order it's becomes 'it\'s'.
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// gsettings prints a string in double quotes when it holds a single quote ("'/opt/my apps/x' toggle").
std::optional<QString> unquoted(const QString& printed)
{
    // The size is tested first: front() and back() need a character to look at, and a lone quote
    // would otherwise match itself as both ends.
    if (printed.size() < 2 || printed.front() != printed.back() ||
        (printed.front() != QLatin1Char('\'') && printed.front() != QLatin1Char('"')))
        return std::nullopt;
    QString value;
    for (qsizetype i = 1; i + 1 < printed.size(); ++i) {
        // Drops the backslash and keeps the character after it, so 'a\'b' gives a'b. The bound
        // keeps the closing quote from being taken as an escaped character.
        if (printed.at(i) == QLatin1Char('\\') && i + 2 < printed.size())
            ++i;
        value += printed.at(i);
    }
    return value;
}

} // namespace

QString gnomeCustomShortcutPath()
{
    // GSettings wants a path that starts and ends with a slash. The same text is searched for in
    // the list, so with another value an entry stored earlier would no longer be found and a
    // second would be added.
    return QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/kestrova/");
}

std::optional<QStringList> parseGnomeKeybindingList(const QString& printed)
{
    const QString list = printed.trimmed();
    if (list == QLatin1String("@as []") || list == QLatin1String("[]"))
        return QStringList();
    // Nothing, rather than an empty list, for text without brackets: setGnomeCustomShortcut()
    // writes back what it gets here plus its own path, and would wipe the user's entries.
    if (!list.startsWith(QLatin1Char('[')) || !list.endsWith(QLatin1Char(']')))
        return std::nullopt;
    // Paths hold no quotes or commas: split on the separators between quoted items.
    QStringList paths;
    static const QRegularExpression item(QStringLiteral("'([^']*)'"));
    for (const QRegularExpressionMatch& match : item.globalMatch(list))
        paths << match.captured(1);
    return paths;
}

QString gnomeKeybindingListText(const QStringList& paths)
{
    // An empty array shows no element type, so GVariant text has to state it: "as" is an array of
    // strings.
    if (paths.isEmpty())
        return QStringLiteral("@as []");
    QStringList items;
    for (const QString& path : paths)
        items << quoted(path);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

std::optional<QString> gnomeAcceleratorFor(const QString& chord)
{
    const QStringList parts = chord.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    QString accelerator;
    // Every part but the last has to be a known modifier, whatever its case. "Ctrl+Alt+K" adds
    // <Control>, then <Alt>, and leaves K as the key.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString modifier = parts.at(i).trimmed().toLower();
        if (modifier == QLatin1String("ctrl") || modifier == QLatin1String("control"))
            accelerator += QStringLiteral("<Control>");
        else if (modifier == QLatin1String("alt"))
            accelerator += QStringLiteral("<Alt>");
        else if (modifier == QLatin1String("shift"))
            accelerator += QStringLiteral("<Shift>");
        else if (modifier == QLatin1String("super"))
            accelerator += QStringLiteral("<Super>");
        else
            return std::nullopt;
    }
    const QString key = parts.constLast().trimmed();
    // An angle bracket in the key would be read as the start or end of a modifier.
    if (key.isEmpty() || key.contains(QLatin1Char('<')) || key.contains(QLatin1Char('>')))
        return std::nullopt;
    // A single letter goes in lower case and Space becomes "space", while other names such as F5
    // keep their case, since key names are case-sensitive.
    return accelerator + (key.size() == 1 ? key.toLower() : key.toLower() == QLatin1String("space") ? QStringLiteral("space") : key);
}

bool gnomeCustomShortcutsAvailable()
{
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return false;
    QStringList folders;
    // These folders hold schemas directly; those of XDG_DATA_DIRS get "/glib-2.0/schemas" added
    // below.
    if (const QString own = qEnvironmentVariable("GSETTINGS_SCHEMA_DIR"); !own.isEmpty())
        folders << own.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Unset and empty both mean the default pair of folders, as the XDG base directory rules have
    // it.
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& folder : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << folder + QStringLiteral("/glib-2.0/schemas");
    for (const QString& folder : folders)
        if (QFileInfo::exists(QDir(folder).filePath(QString::fromLatin1(kListSchema) + QStringLiteral(".gschema.xml"))))
            return true;
    return false;
}

std::expected<void, QString> setGnomeCustomShortcut(const GnomeCustomShortcut& shortcut)
{
    // Only the first line of what gsettings wrote goes into the sentence, with a general phrase
    // when it wrote nothing.
    const auto failed = [](const Run& run) {
        return std::unexpected(text("GNOME's keyboard settings could not be changed (%1). Add the shortcut in Settings → Keyboard instead.")
                                   .arg(run.error.isEmpty() ? text("gsettings failed") : run.error.section(QLatin1Char('\n'), 0, 0)));
    };
    const Run list = gsettings({QStringLiteral("get"), QString::fromLatin1(kListSchema), QStringLiteral("custom-keybindings")});
    if (!list.ok)
        return failed(list);
    std::optional<QStringList> paths = parseGnomeKeybindingList(list.output);
    // A Run made up for the occasion, so this failure is worded like the others. Nothing has been
    // written yet at this point.
    if (!paths)
        return failed({false, {}, text("its list of custom shortcuts could not be read")});
    // The entry's fields first: GNOME picks up a listed entry at once, and one listed before its
    // command is set would run nothing.
    for (const auto& [key, value] : {std::pair{QStringLiteral("name"), shortcut.name}, std::pair{QStringLiteral("command"), shortcut.command},
                                     std::pair{QStringLiteral("binding"), shortcut.binding}}) {
        // gsettings parses the value as GVariant text, so it is quoted even where it looks plain.
        // A failure here leaves the fields before it changed; calling again writes all three anew.
        const Run set = gsettings({QStringLiteral("set"), entrySchema(), key, quoted(value)});
        if (!set.ok)
            return failed(set);
    }
    // The list is written only when the path is missing, and the path goes last, so the user's
    // entries keep their order and a repeated call adds no duplicate.
    if (!paths->contains(gnomeCustomShortcutPath())) {
        paths->append(gnomeCustomShortcutPath());
        const Run set = gsettings({QStringLiteral("set"), QString::fromLatin1(kListSchema), QStringLiteral("custom-keybindings"),
                                   gnomeKeybindingListText(*paths)});
        if (!set.ok)
            return failed(set);
    }
    return {};
}

std::optional<GnomeCustomShortcut> readGnomeCustomShortcut()
{
    const Run list = gsettings({QStringLiteral("get"), QString::fromLatin1(kListSchema), QStringLiteral("custom-keybindings")});
    const std::optional<QStringList> paths = list.ok ? parseGnomeKeybindingList(list.output) : std::nullopt;
    // The list decides whether the entry exists: gsettings answers for an unlisted path too, with
    // defaults or values left there.
    if (!paths || !paths->contains(gnomeCustomShortcutPath()))
        return std::nullopt;
    GnomeCustomShortcut shortcut;
    // Each key is paired with the address of the member it fills. One unreadable field gives
    // nothing at all, so a caller never sees a half-filled shortcut.
    for (auto [key, field] : {std::pair{QStringLiteral("name"), &shortcut.name}, std::pair{QStringLiteral("command"), &shortcut.command},
                              std::pair{QStringLiteral("binding"), &shortcut.binding}}) {
        const Run get = gsettings({QStringLiteral("get"), entrySchema(), key});
        const std::optional<QString> value = get.ok ? unquoted(get.output) : std::nullopt;
        if (!value)
            return std::nullopt;
        *field = *value;
    }
    return shortcut;
}

} // namespace kv
