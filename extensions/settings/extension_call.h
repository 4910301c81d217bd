#pragma once
// The extension calls the settings process sends the main application, the progress events it
// hears back and the one result every call ends with, in their JSON case form on the settings
// link. Decoding accepts exactly the shapes encoding writes.

#include "extensions/install/extension_installer.h"
#include "extensions/install/extension_store.h"
#include "settings/link/extension_github_install.h"

#include <QJsonObject>
#include <QStringList>
#include <QUrl>

#include <expected>
#include <optional>
#include <variant>
#include <vector>

namespace kv::extensions {

struct ExtensionCall {
    enum class Kind { refresh, checkForUpdates, installFolder, importFromRaycast, update, installListing, installGitHub, uninstall };
    Kind kind = Kind::refresh;
    std::vector<QUrl> folders;  // installFolder (one), importFromRaycast
    QStringList names;          // update; uninstall (one)
    std::optional<ExtensionListing> listing;
    std::optional<ExtensionGitHubSource> source;

    static ExtensionCall refresh() { return {Kind::refresh}; }
    static ExtensionCall checkForUpdates() { return {Kind::checkForUpdates}; }
    static ExtensionCall installFolder(const QUrl& folder) { return {Kind::installFolder, {folder}}; }
    static ExtensionCall importFromRaycast(std::vector<QUrl> folders) { return {Kind::importFromRaycast, std::move(folders)}; }
    static ExtensionCall update(QStringList names) { return {Kind::update, {}, std::move(names)}; }
    static ExtensionCall installListing(ExtensionListing listing) { return {Kind::installListing, {}, {}, std::move(listing)}; }
    static ExtensionCall installGitHub(ExtensionGitHubSource source) { return {Kind::installGitHub, {}, {}, {}, std::move(source)}; }
    static ExtensionCall uninstall(const QString& name) { return {Kind::uninstall, {}, {name}}; }

    QJsonObject toJson() const;
    // The error is the decoder's sentence.
    static std::expected<ExtensionCall, QString> fromJson(const QJsonValue& value);
    friend bool operator==(const ExtensionCall&, const ExtensionCall&) = default;
};

struct ExtensionCallEvent {
    std::variant<ExtensionInstallProgress, int> value; // installing, or the count imported so far

    const ExtensionInstallProgress* installing() const { return std::get_if<ExtensionInstallProgress>(&value); }
    std::optional<int> imported() const
    {
        const int* count = std::get_if<int>(&value);
        return count ? std::optional<int>(*count) : std::nullopt;
    }
    QJsonObject toJson() const;
    static std::expected<ExtensionCallEvent, QString> fromJson(const QJsonValue& value);
    friend bool operator==(const ExtensionCallEvent&, const ExtensionCallEvent&) = default;
};

struct ExtensionCallResult {
    QStringList failures;
    std::optional<QString> error;
    std::optional<QString> installedTitle;

    QJsonObject toJson() const;
    static std::expected<ExtensionCallResult, QString> fromJson(const QJsonValue& value);
    friend bool operator==(const ExtensionCallResult&, const ExtensionCallResult&) = default;
};

// The decoder's sentence for a case object without exactly one key.
QString invalidKeyCountMessage();

} // namespace kv::extensions
