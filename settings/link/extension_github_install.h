#pragma once
// Installing an extension from a source repository, as the settings process asks the main
// application for it: the request, its reading on the main application's side, and the
// settings-side operation that sends it and turns the answer into a title or an error.

#include "settings/link/main_app_link.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

namespace kv {

// Which repository, folder and revision to install from.
struct ExtensionGitHubSource {
    QString owner;
    QString repository;
    QString path;
    QString ref;

    QJsonObject toJson() const;
    // Reads a source as the main application receives it; none unless all four are texts.
    static std::optional<ExtensionGitHubSource> fromJson(const QJsonValue& value);
    friend bool operator==(const ExtensionGitHubSource&, const ExtensionGitHubSource&) = default;
};

// The extension call that asks for the install, in its case form.
QJsonObject installGitHubCall(const ExtensionGitHubSource& source);
// The source of an extension call when it is a repository install.
std::optional<ExtensionGitHubSource> installGitHubSource(const QJsonObject& extensionCall);

// An extension call that failed; its description is the main application's sentence.
struct ExtensionCallError {
    std::optional<QString> errorDescription;
    friend bool operator==(const ExtensionCallError&, const ExtensionCallError&) = default;
};

// Sends the install, waits for the answer, lets `reload` refresh the installed list (it calls
// its argument when done) whatever the outcome, then answers with the installed title (empty
// when the main application named none) or the error. Returns the call's identifier.
QUuid installGitHub(MainAppLink& link, const ExtensionGitHubSource& source, MainAppLink::ProgressHandler onProgress,
                    std::function<void(std::function<void()> reloaded)> reload,
                    std::function<void(std::expected<QString, ExtensionCallError>)> done);

} // namespace kv
