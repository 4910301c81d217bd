#pragma once
// Installing an extension from a source repository, as the settings process asks the main
// application for it: which source, and the error its answer may carry.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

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

// An extension call that failed; its description is the main application's sentence.
struct ExtensionCallError {
    std::optional<QString> errorDescription;
    friend bool operator==(const ExtensionCallError&, const ExtensionCallError&) = default;
};

} // namespace kv
