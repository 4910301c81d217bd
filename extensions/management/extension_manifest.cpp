/*
 * Turns an extension's package.json into the structs the manager works with, and walks the
 * extensions folder to collect the ones worth listing. The small JSON helpers at the top decide
 * what counts as absent, and the command, preference, argument and manifest parsers are built on
 * them. The scan first repairs execute bits among the assets, then loads the manifest, checks its
 * platforms and sorts by title. Names read here later become file names, folder names and entry
 * identifiers, so the parsers refuse the ones that could not serve as a path component.
 */
#include "extensions/management/extension_manifest.h"

#include "platform/fd_io.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace kv::extensions {

namespace {

// A missing key yields an undefined value, which is no string either, so absent and wrongly typed
// read the same. An empty string is a value and is kept.
std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// The fallback replaces a missing or non-text value, not an empty one: "title": "" stays empty.
QString text(const QJsonObject& object, const char* key, const QString& fallback = {})
{
    return optionalText(object, key).value_or(fallback);
}

// Only the JSON literal true counts; "true" and 1 both read as false.
bool flag(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isBool() && value.toBool();
}

// All or nothing: ["up", 1] gives no list rather than ["up"]. An empty array gives an empty list,
// which supportsPlatform() tells apart from none.
std::optional<QStringList> textList(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list << element.toString();
    }
    return list;
}

// Looks at the whole name only, so a caller has to deal with "/" itself: ExtensionCommand::parse
// refuses it, ExtensionManifest::parse replaces it first.
bool usableName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u"..";
}

std::optional<ExtensionPreferenceValue> preferenceDefault(const QJsonValue& value)
{
    if (value.isString())
        return ExtensionPreferenceValue(value.toString());
    if (value.isBool())
        return ExtensionPreferenceValue(value.toBool());
    if (value.isDouble())
        return ExtensionPreferenceValue(value.toDouble());
    // A per-platform default: the macOS entry is the one built for the store.
    if (value.isObject() && value.toObject().contains(QLatin1StringView("macOS")))
        return preferenceDefault(value.toObject().value(QLatin1StringView("macOS")));
    return std::nullopt;
}

// Only a missing name drops the preference. Every other bad field falls back on its own, so one
// mistake in the manifest doesn't hide the setting.
std::optional<ExtensionPreferenceDeclaration> parsePreference(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = optionalText(object, "name");
    if (!name)
        return std::nullopt;
    using Kind = ExtensionPreferenceSchema::Kind;
    static const std::pair<const char*, Kind> kinds[] = {
        {"textfield", Kind::Textfield}, {"password", Kind::Password},   {"checkbox", Kind::Checkbox}, {"dropdown", Kind::Dropdown},
        {"appPicker", Kind::AppPicker}, {"file", Kind::File},           {"directory", Kind::Directory},
    };
    ExtensionPreferenceDeclaration declaration;
    declaration.schema.name = *name;
    const QString type = text(object, "type", QStringLiteral("textfield"));
    // The comparison is exact. A type outside the table, such as "slider", matches nothing and
    // leaves the kind the schema starts with.
    for (const auto& [raw, kind] : kinds)
        if (type == QLatin1StringView(raw))
            declaration.schema.kind = kind;
    declaration.schema.required = flag(object, "required");
    declaration.schema.defaultValue = preferenceDefault(object.value(QLatin1StringView("default")));
    declaration.title = optionalText(object, "title");
    declaration.label = optionalText(object, "label");
    declaration.description = optionalText(object, "description");
    declaration.placeholder = optionalText(object, "placeholder");
    // The choices count only when every element is an object; one without a text value is left out.
    const QJsonValue data = object.value(QLatin1StringView("data"));
    const QJsonArray choices = data.toArray();
    if (data.isArray() && std::ranges::all_of(choices, [](const QJsonValue& choice) { return choice.isObject(); })) {
        for (const QJsonValue& choice : choices) {
            const auto choiceValue = optionalText(choice.toObject(), "value");
            // A choice without a title shows its value: {"value":"v1"} becomes the pair "v1",
            // "v1".
            if (choiceValue)
                declaration.options.push_back({optionalText(choice.toObject(), "title").value_or(*choiceValue), *choiceValue});
        }
    }
    return declaration;
}

// toArray() of anything but an array is empty, so a "preferences" of the wrong type reads as no
// preferences. The declared order is kept.
std::vector<ExtensionPreferenceDeclaration> parsePreferences(const QJsonObject& object)
{
    std::vector<ExtensionPreferenceDeclaration> list;
    for (const QJsonValue& element : object.value(QLatin1StringView("preferences")).toArray())
        if (auto preference = parsePreference(element))
            list.push_back(std::move(*preference));
    return list;
}

// The type text is passed on unchecked. Without a placeholder the argument's name stands in, so
// the field still says what it wants.
std::optional<ExtensionCommandArgument> parseArgument(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = optionalText(object, "name");
    if (!name)
        return std::nullopt;
    return ExtensionCommandArgument{*name, text(object, "type", QStringLiteral("text")), text(object, "placeholder", *name),
                                    flag(object, "required")};
}

bool isHiddenPath(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// Judges by the first bytes, not by the file name. A file that can't be opened is no program, so
// the caller passes over it without an error.
bool looksLikeProgram(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::array<unsigned char, 4> head{};
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    const std::streamsize got = in.gcount();
    // Two bytes are enough for a script, so this test comes before the one that demands four.
    if (got >= 2 && head[0] == '#' && head[1] == '!')
        return true;
    // A shorter read leaves zeros at the end of `head`, which must not be compared as if they came
    // from the file.
    if (got != 4)
        return false;
    static constexpr std::array<std::array<unsigned char, 4>, 8> magics{{
        {0xCA, 0xFE, 0xBA, 0xBE}, {0xBE, 0xBA, 0xFE, 0xCA}, {0xCA, 0xFE, 0xBA, 0xBF}, {0xBF, 0xBA, 0xFE, 0xCA},
        {0xCE, 0xFA, 0xED, 0xFE}, {0xCF, 0xFA, 0xED, 0xFE}, {0xFE, 0xED, 0xFA, 0xCE}, {0xFE, 0xED, 0xFA, 0xCF},
    }};
    return std::ranges::find(magics, head) != magics.end();
}

} // namespace

// Trims and lowercases the text, takes the last character as the unit and reads the rest as one
// number. " 1.5M " becomes "1.5m", then 1.5 * 60 = 90 seconds. Lowercasing also lets the prefix
// test below look for "0x" alone.
std::optional<double> parseRefreshInterval(const QString& raw, double floor)
{
    const QString text = raw.trimmed().toLower();
    // A number and a unit need at least two characters. This also keeps back() away from an empty
    // string.
    if (text.size() < 2)
        return std::nullopt;
    double unit = 0;
    switch (text.back().unicode()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    // The number must be the whole text before the unit: "1 m" is no interval. Hexadecimal
    // floating notation ("0x1.8p1m") reads as well.
    const QByteArray bytes = QStringView(text).chopped(1).toLatin1();
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    bool negative = false;
    // std::from_chars takes no leading "+" and, in hex format, no "0x", so the sign and then the
    // prefix are consumed by hand.
    if (begin != end && (*begin == '+' || *begin == '-'))
        negative = *begin++ == '-';
    auto format = std::chars_format::general;
    // The prefix needs something after it. For "0xm" the number text is just "0x", which is read
    // in general format, stops at the "x" and is refused below.
    if (end - begin > 2 && begin[0] == '0' && begin[1] == 'x') {
        begin += 2;
        format = std::chars_format::hex;
    }
    // from_chars would accept a minus of its own, so a second sign, as in "--1m", has to be caught
    // before the call.
    if (begin == end || *begin == '+' || *begin == '-')
        return std::nullopt;
    double number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number, format);
    // Stopping early is a failure too: "1.5.2h" reads 1.5 and leaves ".2".
    if (error != std::errc() || stop != end)
        return std::nullopt;
    if (negative)
        number = -number;
    // from_chars reads "inf" and "nan" as numbers, so "infm" gets this far. NaN is not <= 0, hence
    // the separate finite test.
    if (!std::isfinite(number) || number <= 0)
        return std::nullopt;
    // A finite number can still overflow once scaled: 1e308 days is infinite in seconds.
    const double seconds = number * unit;
    if (!std::isfinite(seconds))
        return std::nullopt;
    return std::max(seconds, floor);
}

// Name and title are the only required fields; everything else has a default or stays unset.
std::optional<ExtensionCommand> ExtensionCommand::parse(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto name = optionalText(object, "name");
    const auto title = optionalText(object, "title");
    // The name becomes a file name.
    if (!name || !title || !usableName(*name) || name->contains(u'/'))
        return std::nullopt;
    ExtensionCommand command;
    command.name = *name;
    command.title = *title;
    command.subtitle = optionalText(object, "subtitle");
    command.description = text(object, "description");
    const QJsonValue mode = object.value(QLatin1StringView("mode"));
    // Modes match exactly, case included. An absent or unknown one, such as "No-View", leaves the
    // command in View mode.
    if (mode == QJsonValue(QStringLiteral("no-view")))
        command.mode = ExtensionCommandMode::NoView;
    else if (mode == QJsonValue(QStringLiteral("menu-bar")))
        command.mode = ExtensionCommandMode::MenuBar;
    command.intervalRaw = optionalText(object, "interval");
    // The floor depends on the mode, so the mode has to be read before this. "5s" becomes 10 for a
    // menu-bar command, and "30s" becomes 60 for the others. The raw text stays even when no
    // interval comes out of it.
    if (command.intervalRaw)
        command.interval = parseRefreshInterval(*command.intervalRaw, command.mode == ExtensionCommandMode::MenuBar ? 10 : 60);
    command.keywords = textList(object, "keywords").value_or(QStringList{});
    command.icon = optionalText(object, "icon");
    command.disabledByDefault = flag(object, "disabledByDefault");
    command.preferences = parsePreferences(object);
    for (const QJsonValue& element : object.value(QLatin1StringView("arguments")).toArray())
        if (auto argument = parseArgument(element))
            command.arguments.push_back(std::move(*argument));
    return command;
}

// try_emplace leaves present values alone, and undeclared names stay in the map. With "query"
// declared, {other: 1} becomes {other: 1, query: ""}.
std::map<QString, QString> ExtensionCommand::completeArguments(std::map<QString, QString> values) const
{
    for (const auto& argument : arguments)
        values.try_emplace(argument.name, QString());
    return values;
}

std::optional<ExtensionManifest> ExtensionManifest::parse(const QJsonObject& object)
{
    const auto name = optionalText(object, "name");
    if (!name)
        return std::nullopt;
    // The name is tested in the forms it takes as a folder, not as written: "@.." passes with its
    // "@" but is ".." without it, and "@" alone becomes empty. Keep these replacements in step
    // with extensionSupportFolderName().
    QString folder = *name;
    folder.replace(u'/', u'-');
    QString support = folder;
    support.remove(u'@');
    if (!usableName(folder) || !usableName(support))
        return std::nullopt;
    ExtensionManifest manifest;
    manifest.name = *name;
    for (const QJsonValue& element : object.value(QLatin1StringView("commands")).toArray())
        if (auto command = ExtensionCommand::parse(element))
            manifest.commands.push_back(std::move(*command));
    // Checked after the unusable commands are dropped, so a manifest whose commands all fail is
    // refused like one without any.
    if (manifest.commands.empty())
        return std::nullopt;
    manifest.title = text(object, "title", *name);
    manifest.description = text(object, "description");
    manifest.author = text(object, "author");
    manifest.owner = optionalText(object, "owner");
    manifest.icon = optionalText(object, "icon");
    // Stays optional, because supportsPlatform() treats no list and an empty list in opposite
    // ways.
    manifest.platforms = textList(object, "platforms");
    manifest.preferences = parsePreferences(object);
    // InstalledExtension's equality compares this object, so a change in a key that isn't parsed
    // still shows up as a difference.
    manifest.raw = object;
    return manifest;
}

std::expected<ExtensionManifest, QString> ExtensionManifest::load(const QString& folder)
{
    // A manifest is a few kilobytes; a huge file is not one. A pipe or a device under the name
    // (the folder is the user's pick) is never opened: one nobody writes to would hold the scan
    // for good, and /dev/zero would fill the memory.
    constexpr qint64 manifestByteLimit = 8 * 1024 * 1024;
    const QString path = folder + QStringLiteral("/package.json");
    const std::optional<QByteArray> bytes = readRegularFile(path, manifestByteLimit);
    if (!bytes) {
        // The read gives no reason for failing, so the path is looked at again to choose the
        // sentence. This asks for file information only and doesn't open the path. A missing file
        // matches neither test and ends at "Couldn't read".
        if (const QFileInfo info(path); info.isFile() && info.size() > manifestByteLimit)
            return std::unexpected(QCoreApplication::translate("Extensions", "%1 is larger than %2, too large for an extension manifest.")
                                       .arg(QStringLiteral("package.json"), QLocale().formattedDataSize(manifestByteLimit)));
        if (const QFileInfo info(path); info.exists() && !info.isFile())
            return std::unexpected(QCoreApplication::translate("Extensions", "%1 isn't a regular file.").arg(QStringLiteral("package.json")));
        return std::unexpected(QCoreApplication::translate("Extensions", "Couldn't read %1.").arg(QStringLiteral("package.json")));
    }
    // Malformed JSON gives a null document, so broken text, a top-level array and a refused
    // manifest all end in the same last message.
    const QJsonDocument document = QJsonDocument::fromJson(*bytes);
    if (document.isObject())
        if (auto manifest = parse(document.object()))
            return *manifest;
    return std::unexpected(QCoreApplication::translate("Extensions", "%1 doesn't contain a Raycast extension manifest.").arg(QFileInfo(folder).fileName()));
}

// An empty list supports nothing, since any_of over no elements is false. Names compare without
// case, so "MACOS" counts.
bool ExtensionManifest::supportsPlatform() const
{
    if (!platforms)
        return true;
    return std::ranges::any_of(*platforms, [](const QString& p) {
        return p.compare(u"macOS", Qt::CaseInsensitive) == 0 || p.compare(u"linux", Qt::CaseInsensitive) == 0;
    });
}

std::optional<ExtensionCommandRef> ExtensionCommandRef::fromEntryID(const QString& entryID)
{
    static const QString prefix = QStringLiteral("extension:");
    if (!entryID.startsWith(prefix))
        return std::nullopt;
    const QString rest = entryID.mid(prefix.size());
    // The last slash splits the identifier, since extension names may hold slashes and command
    // names may not. "extension:@a/b/search" gives "@a/b" and "search".
    const qsizetype slash = rest.lastIndexOf(u'/');
    if (slash < 0)
        return std::nullopt;
    return ExtensionCommandRef{rest.left(slash), rest.mid(slash + 1)};
}

// With duplicate names the first one wins. The pointer leads into `manifest.commands`, so it is
// good only while this object lives and that list is unchanged.
const ExtensionCommand* InstalledExtension::command(const QString& name) const
{
    for (const auto& command : manifest.commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

std::optional<QString> InstalledExtension::scriptPath(const QString& commandName) const
{
    const QString path = directory + u'/' + commandName + QStringLiteral(".js");
    return QFileInfo(path).isFile() ? std::optional(path) : std::nullopt;
}

std::optional<QString> InstalledExtension::fileInside(const QString& relative) const
{
    // File system calls take the path as a C string, which would end at the null character, so the
    // path checked and the path opened would differ.
    if (relative.contains(QChar(0)))
        return std::nullopt;
    const QString path = directory + u'/' + relative;
    // Read as the file system will: "a/../../x" is the folder's parent's x.
    if (!QDir::cleanPath(path).startsWith(QDir::cleanPath(directory) + u'/'))
        return std::nullopt;
    // The path is returned as joined, not cleaned: "assets/../top.png" keeps its "..".
    return QFileInfo::exists(path) ? std::optional(path) : std::nullopt;
}

std::optional<QString> InstalledExtension::iconPath() const
{
    if (!manifest.icon)
        return std::nullopt;
    // The order matters: when both exist, the file under "assets" wins over the one in the
    // extension's folder.
    for (const QString& relative : {QStringLiteral("assets/") + *manifest.icon, *manifest.icon})
        if (auto path = fileInside(relative))
            return path;
    return std::nullopt;
}

QStringList InstalledExtension::commandEntryIDs() const
{
    QStringList ids;
    for (const auto& command : manifest.commands)
        ids << ExtensionCommandRef{manifest.name, command.name}.entryID();
    return ids;
}

// Returns a fresh list and doesn't merge: a name declared by both the extension and the command
// appears twice, the extension's first.
std::vector<ExtensionPreferenceDeclaration> InstalledExtension::preferences(const ExtensionCommand& command) const
{
    auto list = manifest.preferences;
    list.insert(list.end(), command.preferences.begin(), command.preferences.end());
    return list;
}

QString extensionSupportFolderName(const QString& extensionName)
{
    QString name = extensionName;
    // The removals come before the test for reserved names because they can produce one: "@.."
    // turns into "..", which then becomes "_..".
    name.replace(u'/', u'-');
    name.remove(u'@');
    name.remove(QChar(0));
    // Manifests with such names are refused; a name from anywhere else still stays inside.
    if (name.isEmpty() || name == u"." || name == u"..")
        name.prepend(u'_');
    return name;
}

// Having no assets folder is success. An error stops the walk, and files changed before it keep
// their new permissions.
std::expected<void, QString> markAssetExecutables(const QString& extensionFolder)
{
    const std::filesystem::path assets = std::filesystem::path(extensionFolder.toStdString()) / "assets";
    std::error_code error;
    if (!std::filesystem::is_directory(assets, error))
        return {};
    // An "assets" that is a link to somewhere else would hand the user's own scripts the execute
    // bit; only what lies inside the extension's folder is looked at.
    const std::filesystem::path folder = std::filesystem::canonical(assets.parent_path(), error);
    // The second call would overwrite `error`, so it runs only when the first succeeded; one test
    // then covers both.
    const std::filesystem::path target = error ? std::filesystem::path() : std::filesystem::canonical(assets, error);
    if (error)
        return {};
    // Both paths are canonical, so links are resolved and a leading ".." means the assets really
    // lie elsewhere.
    const std::filesystem::path inside = target.lexically_relative(folder);
    if (inside.empty() || *inside.begin() == "..")
        return {};
    std::filesystem::recursive_directory_iterator it(assets, std::filesystem::directory_options::none, error);
    if (error)
        return std::unexpected(QString::fromStdString(error.message()));
    for (; it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            return std::unexpected(QString::fromStdString(error.message()));
        // The skip must also cancel the pending descent, otherwise the contents of a hidden folder
        // would still be visited.
        if (isHiddenPath(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        // symlink_status describes the link itself, so a link to a script is no regular file and
        // is passed over in the next test.
        const std::filesystem::file_status status = it->symlink_status(error);
        if (error)
            return std::unexpected(QString::fromStdString(error.message()));
        if (!std::filesystem::is_regular_file(status) || (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none)
            continue;
        if (!looksLikeProgram(it->path()))
            continue;
        // Shifting right by two puts each read bit on the execute bit of the same class. 0644
        // gives 0151, masked to 0111, so the result is 0755; 0600 becomes 0700, still closed to
        // group and others.
        const auto p = static_cast<unsigned>(status.permissions());
        const auto next = static_cast<std::filesystem::perms>(p | ((p >> 2) & 0111u));
        std::filesystem::permissions(it->path(), next, std::filesystem::perm_options::replace, error);
        if (error)
            return std::unexpected(QString::fromStdString(error.message()));
    }
    return {};
}

std::vector<InstalledExtension> scanInstalledExtensions(const QString& extensionsFolder)
{
    std::vector<InstalledExtension> list;
    // QDir::Hidden isn't asked for, so dot folders stay out. A missing folder gives an empty list.
    const QFileInfoList entries = QDir(extensionsFolder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // Copies that lost the execute bit of programs among the assets get it back.
        (void)markAssetExecutables(entry.absoluteFilePath());
        auto manifest = ExtensionManifest::load(entry.absoluteFilePath());
        if (!manifest || !manifest->supportsPlatform())
            continue;
        // Not every file system records a birth time; the metadata change time stands in, and with
        // neither the field stays empty.
        std::optional<WallTime> installed;
        if (const QDateTime born = entry.birthTime(); born.isValid())
            installed = WallTime(std::chrono::milliseconds(born.toMSecsSinceEpoch()));
        else if (const QDateTime changed = entry.metadataChangeTime(); changed.isValid())
            installed = WallTime(std::chrono::milliseconds(changed.toMSecsSinceEpoch()));
        list.push_back({std::move(*manifest), entry.absoluteFilePath(), installed});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so extensions with equal titles keep the folder name order of the
    // directory listing.
    std::ranges::stable_sort(list, [&](const auto& a, const auto& b) { return collator.compare(a.manifest.title, b.manifest.title) < 0; });
    return list;
}

} // namespace kv::extensions
