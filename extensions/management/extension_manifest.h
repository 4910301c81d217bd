#pragma once
// What the manager reads of an installed extension: its "package.json" (identity, commands with
// their modes, intervals, arguments and preference schemas), the extension's folder, and the
// entry identifiers of its commands. The reader is lenient: a key of the wrong JSON type counts
// as absent and unusable commands, preferences and arguments are dropped one by one; only a
// manifest without a usable name or command is refused.

#include "extensions/runtime/boot_config.h"
#include "extensions/runtime/extension_runtime.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <expected>
#include <optional>
#include <vector>

namespace kv::extensions {

struct ExtensionCommandArgument {
    QString name;
    QString type = QStringLiteral("text");
    QString placeholder;
    bool required = false;
    friend bool operator==(const ExtensionCommandArgument&, const ExtensionCommandArgument&) = default;
};

// A preference as the manifest declares it; `schema` is what the storage resolves.
struct ExtensionPreferenceDeclaration {
    // One choice of a dropdown preference.
    struct Option {
        QString title;
        QString value;
        friend bool operator==(const Option&, const Option&) = default;
    };
    ExtensionPreferenceSchema schema;
    std::optional<QString> title;
    std::optional<QString> label;
    std::optional<QString> description = std::nullopt;
    std::optional<QString> placeholder = std::nullopt;
    std::vector<Option> options = {};
    // The name shown to the user: the title, else the label, else the name.
    QString displayName() const { return title ? *title : label ? *label : schema.name; }
};

struct ExtensionCommand {
    QString name;
    QString title;
    std::optional<QString> subtitle;
    QString description;
    ExtensionCommandMode mode = ExtensionCommandMode::View;
    std::optional<QString> intervalRaw;
    std::optional<double> interval; // seconds
    QStringList keywords;
    std::optional<QString> icon;
    bool disabledByDefault = false;
    std::vector<ExtensionPreferenceDeclaration> preferences;
    std::vector<ExtensionCommandArgument> arguments;

    static std::optional<ExtensionCommand> parse(const QJsonValue& value);
    // Every declared argument the map lacks is added with empty text.
    std::map<QString, QString> completeArguments(std::map<QString, QString> values) const;
};

struct ExtensionManifest {
    QString name;
    QString title;
    QString description;
    QString author;
    std::optional<QString> owner;
    std::optional<QString> icon;
    std::optional<QStringList> platforms;
    std::vector<ExtensionCommand> commands;
    std::vector<ExtensionPreferenceDeclaration> preferences;
    // The object read, so that two readings compare equal exactly when the files agree.
    QJsonObject raw;

    static std::optional<ExtensionManifest> parse(const QJsonObject& object);
    // Reads "package.json" of `folder`; the error is the sentence for the user.
    static std::expected<ExtensionManifest, QString> load(const QString& folder);
    // Linux runs what the store builds for macOS: an extension without a platform list, or one
    // that names macOS, is listed.
    bool supportsPlatform() const;
};

// A refresh interval text ("90s", "5m", "1h", "1d") in seconds, raised to `floor`; none when it
// does not read.
std::optional<double> parseRefreshInterval(const QString& text, double floor);

struct ExtensionCommandRef {
    QString extensionName;
    QString commandName;
    static std::optional<ExtensionCommandRef> fromEntryID(const QString& entryID);
    QString entryID() const { return QStringLiteral("extension:") + extensionName + u'/' + commandName; }
    friend bool operator==(const ExtensionCommandRef&, const ExtensionCommandRef&) = default;
    friend auto operator<=>(const ExtensionCommandRef&, const ExtensionCommandRef&) = default;
};

struct InstalledExtension {
    ExtensionManifest manifest;
    QString directory;
    std::optional<WallTime> installedAt;

    const ExtensionCommand* command(const QString& name) const;
    // The command's built script when the file exists.
    std::optional<QString> scriptPath(const QString& commandName) const;
    std::optional<QString> iconPath() const;
    // The path of a file the manifest names relative to the folder, when it exists and lies
    // inside the folder: a name the extension gives never reaches past it.
    std::optional<QString> fileInside(const QString& relative) const;
    QStringList commandEntryIDs() const;
    // The command's schema: the extension's preferences, then the command's own.
    std::vector<ExtensionPreferenceDeclaration> preferences(const ExtensionCommand& command) const;
    friend bool operator==(const InstalledExtension& a, const InstalledExtension& b)
    {
        return a.manifest.raw == b.manifest.raw && a.directory == b.directory && a.installedAt == b.installedAt;
    }
};

// The folder name of an extension's working folder: "/" becomes "-", "@" is dropped.
QString extensionSupportFolderName(const QString& extensionName);

// Gives the execute permission (where the matching read permission is) to scripts ("#!") and
// Mach-O programs among the extension's assets; hidden files and folders and links are left.
std::expected<void, QString> markAssetExecutables(const QString& extensionFolder);

// The installed extensions in `extensionsFolder`, sorted by title (case-insensitive). Hidden
// entries, plain files and folders without a usable manifest are left out. Never fails.
std::vector<InstalledExtension> scanInstalledExtensions(const QString& extensionsFolder);

} // namespace kv::extensions
