#pragma once
// A quicklink: a named link template (web address, network location, another application's
// link, file path) with placeholders in braces. Plain value; the store is the only writer.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <map>
#include <optional>
#include <vector>

namespace kv {

struct Quicklink {
    QUuid id;
    QString name;
    QString link;
    std::optional<QString> openWithBundleID;
    std::optional<QString> iconSymbol;
    bool isEnabled = true;
    bool showsInRootSearch = true;
    std::optional<QDateTime> pinnedAt;
    QDateTime createdAt;

    friend bool operator==(const Quicklink&, const Quicklink&) = default;

    bool isPinned() const { return pinnedAt.has_value(); }
    // The upper-case UUID text kept in the database, in files and in deep links.
    QString idText() const;
    // "quicklink:" and the lower-case UUID text.
    QString entryID() const;
    // The chosen symbol, else one for the kind of destination the link names.
    QString symbolName(const QString& homeDirectory) const;

    // Display order: pinned first (earliest pin first), then by name; identifiers settle ties.
    static bool sortsBefore(const Quicklink& a, const Quicklink& b);
    static void sort(std::vector<Quicklink>& list);

    // JSON: the nine keys; optional ones only when present. `wholeSeconds` writes dates as
    // ISO 8601 UTC text with whole seconds (files, sync); the reader takes ISO 8601 text.
    QJsonObject toJson() const;
    // Fails when "name" or "link" is not text; other keys missing (or null) take defaults.
    static std::optional<Quicklink> fromJson(const QJsonObject& object, const QDateTime& now);
    // Compact JSON with sorted keys: the sync payload, and what fingerprints digest.
    QByteArray payload() const;

    // Key -> SHA-256 (lower-case hex) of each quicklink's payload.
    static std::map<QString, QString> revisionFingerprints(const std::map<QString, Quicklink>& quicklinks);
};

size_t qHash(const Quicklink& quicklink, size_t seed = 0);

// ISO 8601 internet date-time in UTC, whole seconds ("2026-01-02T03:04:05Z").
QString isoDateText(const QDateTime& date);
std::optional<QDateTime> parseIsoDate(const QString& text);

enum class QuicklinkError { emptyName, emptyLink, duplicateName, unresolvableLink, invalidCharacter, storageUnavailable };
QString quicklinkErrorMessage(QuicklinkError error);

// A link with a "{" followed later by a "}": placeholders make it a template.
bool isQuicklinkTemplate(const QString& link);

// Upper-case text of an id, as stored.
QString quicklinkIDText(const QUuid& id);
QString quicklinkEntryID(const QUuid& id);

} // namespace kv
