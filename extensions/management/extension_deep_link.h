/*
 * Declares a parsed link as a plain value that can be compared, with static functions to read and
 * write links and members that test installed names against one.
 */
#pragma once
// Links that open an extension command or the store page of an extension:
// "<scheme>://extensions/[owner/]extension/command?arguments=…&fallbackText=…&launchType=…&context=…",
// for the program's own schemes and Raycast's.

#include "extensions/management/extension_manifest.h"
#include "extensions/runtime/boot_config.h"
#include "extensions/runtime/render_tree.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <map>
#include <optional>
#include <variant>

namespace kv::extensions {

struct ExtensionDeepLink {
    struct StoreInstall {
        QString handle;
        QString name;
        friend bool operator==(const StoreInstall&, const StoreInstall&) = default;
    };
    using Route = std::variant<ExtensionDeepLink, StoreInstall>;

    // Unset when the link names just an extension and a command.
    std::optional<QString> ownerOrAuthor;
    QString extensionName;
    QString commandName;
    std::map<QString, QString> arguments;
    // Unset is not the same as empty: "fallbackText=" sets an empty text, "fallbackText" alone
    // leaves it unset.
    std::optional<QString> fallbackText;
    ExtensionLaunchType launchType = ExtensionLaunchType::UserInitiated;
    std::map<QString, RenderValue> launchContext;

    friend bool operator==(const ExtensionDeepLink&, const ExtensionDeepLink&) = default;

    // One of the five schemes, in any case.
    static bool isExtensionScheme(const QString& scheme);
    // Gives nullopt for a foreign scheme, a first segment other than "extensions", or fewer than
    // two names after it.
    static std::optional<Route> parse(const QUrl& url);
    // Gives nullopt when the entry ID names no extension command or the finished text is no valid
    // URL.
    static std::optional<QUrl> link(const QString& scheme, const QString& entryID, const std::map<QString, QString>& arguments);
    static std::map<QString, QString> parseArguments(const QString& json);
    static std::map<QString, RenderValue> parseLaunchContext(const QString& json);
    static std::optional<QString> encodeArguments(const std::map<QString, QString>& arguments);

    QStringList candidateNames() const;
    bool matches(const QString& installedName) const;
};

} // namespace kv::extensions
