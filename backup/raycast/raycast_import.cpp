/*
 * Maps the decrypted export JSON to the settings, shortcuts, favourites, aliases, clipboard items,
 * snippets and quicklinks that can be imported. `RaycastImport::parse` reads settings and commands
 * itself and hands the other sections to the parsers further down; paths of applications go
 * through the caller's resolver. Only text that is not a JSON object is an error, while a section
 * of the wrong shape comes out empty and a single unusable entry is skipped. `Result::filtered`
 * then copies the parts the user chose, using the same options that
 * `RaycastImportSelection::categories` lists.
 */
#include "backup/raycast/raycast_import.h"

#include "hotkeys/hot_key_binding.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>

namespace kv {

// The identifier is the file name without its last suffix: "org.example.Editor.desktop" gives
// "org.example.Editor", where `baseName` would stop at "org". The file must exist, and the suffix
// is matched in lower case only.
std::optional<QString> desktopEntryIdentifierForPath(const QString& path)
{
    const QFileInfo info(path);
    if (!path.endsWith(QLatin1String(".desktop")) || !info.isFile())
        return std::nullopt;
    return info.completeBaseName();
}

namespace {

QString trimmed(const QString& text)
{
    return text.trimmed();
}

std::optional<QDateTime> internetDate(const QString& text)
{
    // RFC 3339 with or without fractional seconds; a bare date is no date-time.
    if (text.size() < 20 || text[10] != u'T')
        return std::nullopt;
    // The shortest text let through has 20 characters: 19 for date and time and one for the "Z".
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    // A text without "Z" or an offset parses as local time. It is refused, since its meaning would
    // depend on the time zone of this machine. With an offset, 03:04:05+02:00 comes out as
    // 01:04:05 UTC.
    if (!date.isValid() || date.timeSpec() == Qt::LocalTime)
        return std::nullopt;
    return date.toUTC();
}

// Depth first: the member of that key of the first object that has one.
std::optional<QJsonValue> firstValue(const QString& key, const QJsonValue& value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        // An object's own member wins over one nested deeper, and it ends the search whatever its
        // type, null included. Callers must therefore check the type themselves.
        if (object.contains(key))
            return object.value(key);
        // Qt keeps the members of an object sorted by key, so "first" means key order here, not
        // the order in the text.
        for (auto it = object.begin(); it != object.end(); ++it)
            if (auto found = firstValue(key, it.value()))
                return found;
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            if (auto found = firstValue(key, element))
                return found;
    }
    return std::nullopt;
}

// Gives the resolved application of a command entry, or nullopt for other kinds of command and for
// applications the resolver does not know.
std::optional<QString> applicationOf(const QJsonObject& command, const ApplicationResolver& resolve)
{
    if (command.value(QStringLiteral("extensionId")).toString() != QLatin1String("e:r:applications"))
        return std::nullopt;
    const QJsonValue id = command.value(QStringLiteral("id"));
    if (!id.isString())
        return std::nullopt;
    const QString text = id.toString();
    const qsizetype at = text.indexOf(QStringLiteral("::=::"));
    if (at < 0)
        return std::nullopt;
    // The path follows the five characters of the separator: "x::=::/Applications/Editor.app"
    // gives "/Applications/Editor.app". The first separator counts, so a later one stays part of
    // the path.
    const QString path = text.mid(at + 5);
    if (path.isEmpty())
        return std::nullopt;
    return resolve(path);
}

std::vector<QJsonObject> commandEntries(const QJsonObject& root)
{
    std::vector<QJsonObject> entries;
    // `toObject` on a missing or mistyped value gives an empty object, so the chain needs no check
    // at each step and ends in a value that is no array.
    const QJsonValue commands = root.value(QStringLiteral("settings")).toObject().value(QStringLiteral("commands"));
    if (!commands.isArray())
        return entries;
    for (const QJsonValue& element : commands.toArray())
        if (element.isObject())
            entries.push_back(element.toObject());
    return entries;
}

// An empty list passes, a missing one does not. One element of another type rejects the whole
// list.
bool commandsAreObjects(const QJsonObject& root)
{
    const QJsonValue commands = root.value(QStringLiteral("settings")).toObject().value(QStringLiteral("commands"));
    if (!commands.isArray())
        return false;
    const QJsonArray array = commands.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
}

// Carries over only values of the expected type and range, under this program's own key names.
// Anything else is left out rather than given a default. Each key set here also needs a row in the
// table of `Result::filtered`, or it is dropped there.
std::optional<SettingsBackup::SettingsData> settingsOf(const QJsonObject& root)
{
    SettingsBackup::SettingsData data;
    const QJsonValue generalValue = root.value(QStringLiteral("settings")).toObject().value(QStringLiteral("general"));
    const bool hasGeneral = root.value(QStringLiteral("settings")).isObject() && generalValue.isObject();
    const QJsonObject general = generalValue.toObject();
    if (hasGeneral) {
        if (general.value(QStringLiteral("openAtLogin")).isBool())
            data[QStringLiteral("launchAtLogin")] = general.value(QStringLiteral("openAtLogin"));
        if (general.value(QStringLiteral("hyperKeyIncludeShift")).isBool())
            data[QStringLiteral("hyperKeyIncludesShift")] = general.value(QStringLiteral("hyperKeyIncludeShift"));
        static const std::map<QString, QString> hyperKeys{
            {QStringLiteral("caps_lock"), QStringLiteral("capsLock")},
            {QStringLiteral("right_control"), QStringLiteral("rightControl")},
            {QStringLiteral("right_shift"), QStringLiteral("rightShift")},
            {QStringLiteral("right_option"), QStringLiteral("rightOption")},
            {QStringLiteral("right_command"), QStringLiteral("rightCommand")},
        };
        // A key code outside the table sets nothing, so an unknown hyper key does not turn into
        // another one.
        const auto hyper = hyperKeys.find(general.value(QStringLiteral("hyperKeyCode")).toString());
        if (general.value(QStringLiteral("hyperKeyCode")).isString() && hyper != hyperKeys.end())
            data[QStringLiteral("hyperKey")] = hyper->second;
        if (general.value(QStringLiteral("showInMenuBar")).isBool())
            data[QStringLiteral("showInMenuBar")] = general.value(QStringLiteral("showInMenuBar"));
    }
    // The tone is searched for in the whole export, so it is found even when there are no general
    // settings. "default" is called "none" here, and a name outside the six below is ignored.
    if (const auto tone = firstValue(QStringLiteral("skinTone"), root); tone && tone->isString()) {
        const QString text = tone->toString() == QLatin1String("default") ? QStringLiteral("none") : tone->toString();
        static const QStringList tones{QStringLiteral("none"),   QStringLiteral("light"),      QStringLiteral("mediumLight"),
                                       QStringLiteral("medium"), QStringLiteral("mediumDark"), QStringLiteral("dark")};
        if (tones.contains(text))
            data[QStringLiteral("emojiSkinTone")] = text;
    }
    if (hasGeneral) {
        const QJsonValue timeout = general.value(QStringLiteral("popToRootTimeout"));
        if (timeout.isDouble()) {
            // Only an exact match is taken: 15 is kept, while 10 or 5.5 is dropped, not rounded to
            // a neighbour.
            const double seconds = timeout.toDouble();
            for (int allowed : {0, 5, 15, 30, 60, 90})
                if (seconds == allowed)
                    data[QStringLiteral("popToRootSeconds")] = allowed;
        }
        // Every string other than "compact" means the mode is off; a missing value leaves the
        // setting out.
        if (general.value(QStringLiteral("windowMode")).isString())
            data[QStringLiteral("compactMode")] = general.value(QStringLiteral("windowMode")).toString() == QLatin1String("compact");
    }
    // nullopt tells callers that there is nothing to import, as opposed to an empty set of
    // settings.
    if (data.empty())
        return std::nullopt;
    return data;
}

} // namespace

namespace RaycastImport {

// Reads `kind.shortcut` of a hotkey value. A missing step on the way leaves `key` empty, which
// then fails the type check, so an entry without a hotkey gives nullopt like a malformed one.
std::optional<QJsonObject> hotKeyBinding(const QJsonValue& value)
{
    const QJsonObject shortcut = value.toObject().value(QStringLiteral("kind")).toObject().value(QStringLiteral("shortcut")).toObject();
    const QJsonObject key = shortcut.value(QStringLiteral("key")).toObject();
    const QJsonValue code = key.value(QStringLiteral("code"));
    // JSON numbers arrive as doubles, so the code must be whole and within 0 to 65535 before it is
    // cast to int: 36 passes, 36.5 and 70000 do not.
    if (key.value(QStringLiteral("type")).toString() != QLatin1String("LayoutIndependent") || !code.isDouble()
        || code.toDouble() != std::trunc(code.toDouble()) || code.toDouble() < 0 || code.toDouble() > 0xffff)
        return std::nullopt;
    // Each name sets one bit, so Meta with Shift gives 0x100 | 0x200 = 0x300 and a repeated name
    // changes nothing. An unknown name is skipped and the rest of the combination is kept.
    std::uint32_t modifiers = 0;
    for (const QJsonValue& m : shortcut.value(QStringLiteral("modifiers")).toArray()) {
        const QString name = m.toObject().value(QStringLiteral("modifier")).toString();
        if (name == QLatin1String("Meta"))
            modifiers |= 0x100;
        else if (name == QLatin1String("Shift"))
            modifiers |= 0x200;
        else if (name == QLatin1String("Alt"))
            modifiers |= 0x800;
        else if (name == QLatin1String("Ctrl"))
            modifiers |= 0x1000;
    }
    return HotKeyBinding::combo(KeyShortcut{static_cast<int>(code.toDouble()), modifiers}).toJson();
}

// `now` is in seconds since the epoch and stands in for dates that are missing or unreadable in
// clipboard entries and quicklinks.
std::expected<Result, RaycastImportError> parse(const QByteArray& json, const ApplicationResolver& resolve, double now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(RaycastImportError::corrupt);
    const QJsonObject root = document.object();
    Result result;
    result.backup.settings = settingsOf(root);

    // Shortcuts.
    SettingsBackup::HotkeyBackup hotkeys;
    SettingsBackup::BindingMap commands, apps;
    const QJsonValue general = root.value(QStringLiteral("settings")).toObject().value(QStringLiteral("general"));
    // Without a usable hotkey `togglePalette` stays unset, which the check after the loop relies
    // on.
    if (general.isObject())
        hotkeys.togglePalette = hotKeyBinding(general.toObject().value(QStringLiteral("globalHotkey")));
    // A commands list holding anything but objects is no list of commands at all.
    const std::vector<QJsonObject> entries = commandsAreObjects(root) ? commandEntries(root) : std::vector<QJsonObject>();
    for (const QJsonObject& entry : entries) {
        const auto binding = hotKeyBinding(entry.value(QStringLiteral("macosHotkey")));
        if (!binding)
            continue;
        // Two built-in extensions map to fixed commands, and any other entry has to be an
        // application the resolver knows. The remaining ones are dropped. When two entries lead to
        // the same target, the later binding replaces the earlier.
        const QString extension = entry.value(QStringLiteral("extensionId")).toString();
        if (extension == QLatin1String("e:r:clipboard-history"))
            commands[QStringLiteral("command:clipboard-history")] = *binding;
        else if (extension == QLatin1String("e:r:emoji-picker"))
            commands[QStringLiteral("command:search-emoji")] = *binding;
        else if (const auto app = applicationOf(entry, resolve))
            apps[*app] = *binding;
    }
    // The backup gets a hotkeys part only if at least one binding was found, and within it only
    // the maps that hold something.
    if (hotkeys.togglePalette || !commands.empty() || !apps.empty()) {
        if (!commands.empty())
            hotkeys.commands = commands;
        if (!apps.empty())
            hotkeys.apps = apps;
        result.backup.hotkeys = hotkeys;
    }

    // Favourites and aliases of applications.
    if (commandsAreObjects(root)) {
        std::vector<std::pair<double, QString>> favorites;
        std::map<QString, QString> aliases;
        // A second pass over the entries, since the loop above skips those without a hotkey and an
        // application can be a favourite or have an alias without one.
        for (const QJsonObject& entry : entries) {
            const QJsonValue order = entry.value(QStringLiteral("favoriteOrder"));
            const auto app = applicationOf(entry, resolve);
            // The order number only ranks the favourites and is not kept. It must be whole, and
            // gaps between numbers do not matter.
            if (order.isDouble() && order.toDouble() == std::trunc(order.toDouble()) && app)
                favorites.emplace_back(order.toDouble(), *app);
            const QJsonValue alias = entry.value(QStringLiteral("alias"));
            if (alias.isString() && !trimmed(alias.toString()).isEmpty() && app)
                aliases[*app] = trimmed(alias.toString());
        }
        // Stable, so that equal numbers keep the order of the export: A with 2, B with 0 and C
        // with 2 give B, A, C.
        std::stable_sort(favorites.begin(), favorites.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!favorites.empty()) {
            QStringList keys;
            for (const auto& [order, app] : favorites)
                keys << app;
            result.backup.favoriteApps = keys;
        }
        if (!aliases.empty())
            result.backup.launcherAliases = aliases;
    }

    const auto clipboard = RaycastClipboardParser::parse(root.value(QStringLiteral("clipboardHistory")), now);
    result.clipboard = clipboard.items;
    result.missingImages = clipboard.missingImages;
    // The list sits one level down, in a member of the same name. Any other shape is passed on as
    // null, for which the parser returns no snippets.
    const QJsonValue snippets = root.value(QStringLiteral("snippets"));
    result.snippets = RaycastSnippetParser::parse(snippets.isObject() ? snippets.toObject().value(QStringLiteral("snippets")) : QJsonValue());
    result.quicklinks = RaycastQuicklinkParser::parse(root.value(QStringLiteral("quicklinks")), resolve,
                                                      QDateTime::fromSecsSinceEpoch(static_cast<qint64>(now), Qt::UTC));
    return result;
}

// Works on a copy and leaves this result untouched, so it can be called again with another choice.
Result Result::filtered(RaycastImportOptions options) const
{
    using O = RaycastImportOptions;
    Result out;
    if (backup.settings) {
        SettingsBackup::SettingsData data;
        // Ties each settings key to the option that carries it. Both hyper key settings go with
        // the shortcuts. A key without a row here never reaches the filtered result.
        const std::pair<std::int64_t, const char*> fields[] = {
            {O::shortcuts, "hyperKeyIncludesShift"}, {O::shortcuts, "hyperKey"},       {O::emojiSkinTone, "emojiSkinTone"},
            {O::launchAtLogin, "launchAtLogin"},     {O::menuBarIcon, "showInMenuBar"}, {O::popToRoot, "popToRootSeconds"},
            {O::compactMode, "compactMode"},
        };
        for (const auto& [option, key] : fields)
            if (options.contains(option))
                if (const auto it = backup.settings->find(QLatin1String(key)); it != backup.settings->end())
                    data.insert(*it);
        // If none of the chosen options matched a setting, the part stays unset instead of
        // becoming an empty map.
        if (!data.empty())
            out.backup.settings = data;
    }
    if (options.contains(O::shortcuts))
        out.backup.hotkeys = backup.hotkeys;
    if (options.contains(O::favorites))
        out.backup.favoriteApps = backup.favoriteApps;
    if (options.contains(O::aliases))
        out.backup.launcherAliases = backup.launcherAliases;
    // The count of missing images goes with the history, so it stays at its initial value when the
    // history is not chosen.
    if (options.contains(O::clipboardHistory)) {
        out.clipboard = clipboard;
        out.missingImages = missingImages;
    }
    if (options.contains(O::snippets))
        out.snippets = snippets;
    if (options.contains(O::quicklinks))
        out.quicklinks = quicklinks;
    return out;
}

} // namespace RaycastImport

namespace RaycastImportSelection {

// One row for each option that `Result::filtered` tests, so a new option has to be added in both
// places.
std::vector<Category> categories()
{
    using O = RaycastImportOptions;
    using T = IconTint;
    // Titles are translated on each call, so they follow the language set at that time.
    auto tr = [](const char* text) { return QCoreApplication::translate("Backup", text); };
    return {
        {O::shortcuts, "keyboard", T::graphite, tr("Shortcuts")},
        {O::favorites, "star.fill", T::gray, tr("Favorites")},
        {O::aliases, "character.cursor.ibeam", T::graphite, tr("Aliases")},
        {O::emojiSkinTone, "face.smiling.inverse", T::orange, tr("Emoji skin tone")},
        {O::launchAtLogin, "power", T::gray, tr("Launch at login")},
        {O::menuBarIcon, "menubar.rectangle", T::gray, tr("Tray icon")},
        {O::clipboardHistory, "list.clipboard.fill", T::indigo, tr("Clipboard history")},
        {O::snippets, "curlybraces", T::brown, tr("Snippets")},
        {O::quicklinks, "link", T::blue, tr("Quicklinks")},
        {O::popToRoot, "arrow.uturn.backward", T::gray, tr("Pop to root")},
        {O::compactMode, "macwindow", T::gray, tr("Compact mode")},
    };
}

} // namespace RaycastImportSelection

namespace RaycastQuicklinkParser {

// Renames `{query}` placeholders to `{argument}` and keeps what follows the name: "find/{Query
// default=x}" becomes "find/{argument default=x}". Other placeholders and the text around them are
// copied unchanged.
QString translatePlaceholders(const QString& link)
{
    QString out;
    qsizetype position = 0;
    while (true) {
        const qsizetype open = link.indexOf(u'{', position);
        if (open < 0) {
            out += link.mid(position);
            break;
        }
        // The nearest closing brace ends the placeholder; nested braces are not paired.
        const qsizetype close = link.indexOf(u'}', open + 1);
        // An opening brace without a closing one is plain text, so the rest is copied as it
        // stands, including what precedes the brace.
        if (close < 0) {
            out += link.mid(position);
            break;
        }
        out += link.mid(position, open - position);
        const QString inner = link.mid(open + 1, close - open - 1);
        const QString trimmedInner = inner.trimmed();
        qsizetype nameEnd = 0;
        // The name ends at a space, "=" or "|", so "query|x" counts as a query while "queryString"
        // does not.
        while (nameEnd < trimmedInner.size() && !trimmedInner[nameEnd].isSpace() && trimmedInner[nameEnd] != u'='
               && trimmedInner[nameEnd] != u'|')
            ++nameEnd;
        // The name is compared in lower case and without outer spaces, so "{ QUERY }" becomes
        // "{argument}". A placeholder that is not a query is put back from `inner`, with its
        // spaces.
        if (trimmedInner.left(nameEnd).toLower() == QLatin1String("query"))
            out += QStringLiteral("{argument") + trimmedInner.mid(nameEnd) + u'}';
        else
            out += u'{' + inner + u'}';
        position = close + 1;
    }
    return out;
}

// Accepts either an object holding the list and a table of applications, or the bare list. One
// element that is not an object discards the list or table it is in, but not the other.
std::vector<Quicklink> parse(const QJsonValue& value, const ApplicationResolver& resolve, const QDateTime& now)
{
    std::vector<Quicklink> result;
    QJsonArray list;
    std::map<QString, QString> platforms;
    auto allObjects = [](const QJsonArray& array) {
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
    };
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        const QJsonValue items = object.value(QStringLiteral("quicklinks"));
        if (items.isArray() && allObjects(items.toArray()))
            list = items.toArray();
        const QJsonValue table = object.value(QStringLiteral("openWithPlatforms"));
        if (table.isArray() && allObjects(table.toArray()))
            for (const QJsonValue& entry : table.toArray()) {
                const QJsonValue id = entry.toObject().value(QStringLiteral("id"));
                const QJsonValue macos = entry.toObject().value(QStringLiteral("macos"));
                // Maps an application's id to its path for the lookup below. Rows with an empty
                // side are left out, and a repeated id keeps its last path.
                if (id.isString() && macos.isString() && !id.toString().isEmpty() && !macos.toString().isEmpty())
                    platforms[id.toString()] = macos.toString();
            }
    } else if (value.isArray() && allObjects(value.toArray())) {
        list = value.toArray();
    } else {
        return result;
    }
    for (const QJsonValue& element : list) {
        const QJsonObject item = element.toObject();
        const QJsonValue nameValue = item.value(QStringLiteral("name"));
        const QJsonValue linkValue = item.value(QStringLiteral("link"));
        if (!nameValue.isString() || trimmed(nameValue.toString()).isEmpty() || !linkValue.isString()
            || trimmed(linkValue.toString()).isEmpty())
            continue;
        const QString link = translatePlaceholders(trimmed(linkValue.toString()));
        if (link.isEmpty())
            continue;
        Quicklink quicklink;
        // The id is new on each run, so parsing the same export twice gives quicklinks with
        // different ids.
        quicklink.id = QUuid::createUuid();
        quicklink.name = trimmed(nameValue.toString());
        quicklink.link = link;
        std::optional<QString> openWith;
        // The first key with a non-blank string wins, so a blank `openWith` still falls back to
        // `applicationId`.
        for (const char* key : {"openWith", "applicationId"}) {
            const QJsonValue v = item.value(QLatin1String(key));
            if (v.isString() && !trimmed(v.toString()).isEmpty()) {
                openWith = trimmed(v.toString());
                break;
            }
        }
        if (openWith) {
            // A leading slash marks a path, which is resolved directly. Anything else is taken as
            // an id and needs a row in the table. If neither leads to an application the quicklink
            // is still imported, with that field left unset.
            if (openWith->startsWith(u'/'))
                quicklink.openWithBundleID = resolve(*openWith);
            else if (const auto it = platforms.find(*openWith); it != platforms.end())
                quicklink.openWithBundleID = resolve(it->second);
        }
        const QJsonValue created = item.value(QStringLiteral("createdAt"));
        quicklink.createdAt = (created.isString() ? internetDate(created.toString()) : std::nullopt).value_or(now);
        result.push_back(std::move(quicklink));
    }
    return result;
}

} // namespace RaycastQuicklinkParser

namespace RaycastSnippetParser {

std::vector<Snippet> parse(const QJsonValue& value)
{
    std::vector<Snippet> result;
    if (!value.isArray())
        return result;
    const QJsonArray array = value.toArray();
    // One element that is not an object discards the list, whereas an object lacking a title or
    // text is skipped on its own below.
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return result;
    for (const QJsonValue& element : array) {
        const QJsonObject item = element.toObject();
        const QJsonValue title = item.value(QStringLiteral("title"));
        const QJsonValue text = item.value(QStringLiteral("text"));
        if (!title.isString() || trimmed(title.toString()).isEmpty() || !text.isString())
            continue;
        Snippet snippet;
        // The title is trimmed only for the blank check and stored as written, unlike the keyword.
        // An empty text is accepted.
        snippet.name = title.toString();
        snippet.text = text.toString();
        const QJsonValue keyword = item.value(QStringLiteral("keyword"));
        if (keyword.isString() && !trimmed(keyword.toString()).isEmpty())
            snippet.keyword = trimmed(keyword.toString());
        result.push_back(std::move(snippet));
    }
    return result;
}

} // namespace RaycastSnippetParser

namespace RaycastClipboardParser {

// Gives at most one item per clipboard entry, in the order of the export: its plain text if there
// is some, otherwise an image file that can be read from disk.
Parsed parse(const QJsonValue& value, double now)
{
    Parsed parsed;
    const QJsonValue entries = value.toObject().value(QStringLiteral("clipboardEntries"));
    if (!value.isObject() || !entries.isArray())
        return parsed;
    const QJsonArray array = entries.toArray();
    if (!std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); }))
        return parsed;
    for (const QJsonValue& element : array) {
        const QJsonObject entry = element.toObject();
        double date = now;
        const QJsonValue created = entry.value(QStringLiteral("createdAt"));
        // Milliseconds become fractional seconds, so 1500 ms is 1.5. An unreadable date leaves
        // `now` in place.
        if (created.isString())
            if (const auto parsedDate = internetDate(created.toString()))
                date = static_cast<double>(parsedDate->toMSecsSinceEpoch()) / 1000.0;
        ClipboardItem item;
        item.id = QUuid::createUuid();
        item.createdAt = date;
        // The export is read only for a pinned flag, not a time of pinning, so the creation date
        // stands in for it.
        if (entry.value(QStringLiteral("pinned")).isBool() && entry.value(QStringLiteral("pinned")).toBool())
            item.pinnedAt = date;
        // The representations of all parts go into one list, so the searches below take the first
        // match in the whole entry, whichever part holds it.
        std::vector<QJsonObject> representations;
        for (const QJsonValue& part : entry.value(QStringLiteral("items")).toArray())
            for (const QJsonValue& representation : part.toObject().value(QStringLiteral("representations")).toArray())
                if (representation.isObject())
                    representations.push_back(representation.toObject());
        const auto text = std::find_if(representations.begin(), representations.end(), [](const QJsonObject& r) {
            // A prefix match, so that "text/plain;charset=utf-8" counts as well.
            return r.value(QStringLiteral("mimeType")).toString().startsWith(QLatin1String("text/plain"));
        });
        if (text != representations.end()) {
            const QJsonValue content = text->value(QStringLiteral("content"));
            // An empty text does not settle the entry: control falls through to the image search.
            if (content.isString() && !content.toString().isEmpty()) {
                item.kind = ClipboardItem::Kind::text;
                item.text = content.toString();
                parsed.items.push_back(std::move(item));
                continue;
            }
        }
        const auto image = std::find_if(representations.begin(), representations.end(), [](const QJsonObject& r) {
            // Only an image given by reference qualifies. One with another content type is skipped
            // and not counted as missing.
            return r.value(QStringLiteral("mimeType")).toString().startsWith(QLatin1String("image/"))
                && r.value(QStringLiteral("contentType")).toString() == QLatin1String("url");
        });
        if (image == representations.end() || !image->value(QStringLiteral("content")).isString())
            continue;
        const QString path = image->value(QStringLiteral("content")).toString();
        const QFileInfo info(path);
        // The export is untrusted: only a regular file that reads as an image is taken (copied
        // into the store by the import), never another file the path happens to name.
        if (!info.exists()) {
            ++parsed.missingImages;
            continue;
        }
        // `isFile` follows a link to its target, so links need their own check. Files refused here
        // are counted together with those that do not exist.
        if (info.isSymLink() || !info.isFile() || !QImageReader(path).canRead()) {
            ++parsed.missingImages;
            continue;
        }
        item.kind = ClipboardItem::Kind::image;
        item.imagePath = path;
        parsed.items.push_back(std::move(item));
    }
    return parsed;
}

} // namespace RaycastClipboardParser

} // namespace kv
