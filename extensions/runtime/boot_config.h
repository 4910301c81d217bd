#pragma once
// The two documents the host hands the runtime script: the machine facts given at boot, in the
// shape of Node's operating-system module, and the launch context of one command run.

#include "extensions/runtime/extension_runtime.h"
#include "extensions/runtime/render_tree.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace kv::extensions {

struct ExtensionBootConfig {
    QString arch = QStringLiteral("x64");
    QString release;
    QString hostname;
    // Left empty by `current`: the runtime looks it up as it boots, on its own thread, since the
    // password database may be served over the network (`withAccountName`).
    QString username;
    QString shell;
    QString homeDirectory;
    QString temporaryDirectory;
    QString workingDirectory;
    double totalMemory = 0;
    std::uint32_t userID = 0, groupID = 0, effectiveUserID = 0, effectiveGroupID = 0;
    std::vector<std::uint32_t> groupIDs;
    std::map<QString, QString> environmentVariables;

    static ExtensionBootConfig current(const QString& workingDirectory);
    // This one with the account's name filled in when it has none. Blocking.
    ExtensionBootConfig withAccountName() const;
    QString json() const;
};

// A preference value as commands receive it. An application is the text naming it.
struct ExtensionApplicationValue {
    QString path;
    // What the command is told of the application, filled in by whoever launches it from the
    // desktop entry at `path`; empty for a path that is no application. Not part of the value.
    QString displayName;
    std::optional<QString> applicationID;
    friend bool operator==(const ExtensionApplicationValue& a, const ExtensionApplicationValue& b) { return a.path == b.path; }
};
using ExtensionPreferenceValue = std::variant<QString, bool, double, ExtensionApplicationValue>;

enum class ExtensionLaunchType { UserInitiated, Background };

struct ExtensionLaunchContext {
    QString extensionName;
    QString extensionTitle;
    QString commandName;
    ExtensionCommandMode commandMode = ExtensionCommandMode::View;
    QString assetsPath;
    QString supportPath;
    std::map<QString, ExtensionPreferenceValue> preferences;
    std::map<QString, std::map<QString, QString>> caches;
    std::map<QString, QString> formValues;
    std::map<QString, QString> arguments;
    std::optional<QString> fallbackText;
    ExtensionLaunchType launchType = ExtensionLaunchType::UserInitiated;
    bool isDarkAppearance = false;
    std::map<QString, RenderValue> launchContext;

    QString json() const;
};

} // namespace kv::extensions
