#pragma once
// A version of Kestrova: 1.4.0, or 1.4.0-beta.2 for a pre-release, which comes before its
// release. Stored in JSON as its text.

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>

namespace kv {

struct AppVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;
    std::optional<std::int64_t> beta;

    // Nothing when `text` is not a version (surrounding white space and a lower-case "v" in
    // front are allowed).
    static std::optional<AppVersion> parse(QStringView text);
    // The version this program was built as.
    static std::optional<AppVersion> current();
    // What this build was made from, as the About pane shows it beside the version: the source
    // tree's commit ("3f2a9c1d", "+" when it had changes) or, for a tree without its history,
    // the build's date ("2027-01-01").
    static QString buildIdentifier();

    QString description() const;

    QJsonValue toJson() const { return QJsonValue(description()); }
    // The error is the sentence "Not a version: <text>".
    static std::expected<AppVersion, QString> fromJson(const QJsonValue& value);

    bool operator==(const AppVersion&) const = default;
    std::strong_ordering operator<=>(const AppVersion& other) const;
};

std::size_t qHash(const AppVersion& version, std::size_t seed = 0);

} // namespace kv
