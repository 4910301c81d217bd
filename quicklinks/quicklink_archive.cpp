/*
 * Turns quicklinks into an indented JSON document and back, and picks from a read list what a
 * library can take. An import calls decode first, then hands its list and the stored quicklinks to
 * prepareImport, which only computes a result and writes nothing. The functions share no state.
 */
#include "quicklinks/quicklink_archive.h"

#include "core/localized_text.h"
#include "platform/numbers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <set>

namespace kv::QuicklinkArchive {

QString archiveErrorMessage(ArchiveError error)
{
    switch (error) {
    case ArchiveError::unreadable: return tr("This file isn't a Kestrova quicklinks export.");
    case ArchiveError::empty: return tr("This file contains no quicklinks.");
    }
    return {};
}

QString tooLargeMessage()
{
    return tr("This file is larger than %1, more than any quicklinks export, so it wasn't opened.")
        .arg(QLocale().formattedDataSize(kImportFileLimit));
}

// An empty list still gives a well-formed document, which decode then reports as empty.
QByteArray encode(const std::vector<Quicklink>& quicklinks)
{
    QJsonArray array;
    for (const auto& q : quicklinks)
        array.append(q.toJson());
    QJsonObject document;
    document.insert(QStringLiteral("version"), 1);
    document.insert(QStringLiteral("quicklinks"), array);
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

namespace {

// An empty array gives an empty list, not nullopt; decode needs that difference to tell empty from
// unreadable.
std::optional<Decoded> readArray(const QJsonArray& array, const QDateTime& now)
{
    Decoded result;
    result.quicklinks.reserve(std::size_t(array.size()));
    for (const QJsonValue& element : array) {
        auto quicklink = element.isObject() ? Quicklink::fromJson(element.toObject(), now) : std::nullopt;
        if (!quicklink)
            return std::nullopt;
        result.quicklinks.push_back(std::move(*quicklink));
    }
    return result;
}

} // namespace

// A bare array needs no version; an object needs an integer one. Elements without createdAt get
// now.
std::expected<Decoded, ArchiveError> decode(const QByteArray& bytes, const QDateTime& now)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(ArchiveError::unreadable);
    std::optional<Decoded> list;
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue version = object.value(QStringLiteral("version"));
        const QJsonValue quicklinks = object.value(QStringLiteral("quicklinks"));
        // Any integer is a version; a number past the integers reads as no version at all.
        const bool integral = version.isDouble() && checkedInt64(version.toDouble()).has_value();
        if (integral && quicklinks.isArray())
            list = readArray(quicklinks.toArray(), now);
    } else if (document.isArray()) {
        list = readArray(document.array(), now);
    }
    if (!list)
        return std::unexpected(ArchiveError::unreadable);
    if (list->quicklinks.empty())
        return std::unexpected(ArchiveError::empty);
    return std::move(*list);
}

// Names are compared trimmed and in lower case, links only trimmed, so "Docs" matches " docs " but
// links differing in case are distinct.
Prepared prepareImport(const std::vector<Quicklink>& read, const std::vector<Quicklink>& stored)
{
    const QLocale locale;
    const auto nameKey = [&](const Quicklink& q) { return locale.toLower(q.name.trimmed()); };
    std::set<QString> names;
    std::set<QString> links;
    for (const auto& q : stored) {
        names.insert(nameKey(q));
        links.insert(q.link.trimmed());
    }
    Prepared prepared;
    // Both sets grow as elements are examined, so repeats within the list are dropped as well as
    // repeats of stored ones.
    for (const auto& q : read) {
        const QString name = q.name.trimmed();
        const QString link = q.link.trimmed();
        // Evaluation stops at the first hit. Blank elements claim nothing, but one skipped for its
        // link has already claimed its name, which blocks a later element of that name.
        if (name.isEmpty() || link.isEmpty() || !names.insert(nameKey(q)).second || !links.insert(link).second) {
            ++prepared.skipped;
            continue;
        }
        Quicklink accepted = q;
        // A new id keeps the entry apart from a stored quicklink with the id it was read with.
        accepted.id = QUuid::createUuid();
        accepted.name = name;
        accepted.link = link;
        prepared.quicklinks.push_back(std::move(accepted));
    }
    return prepared;
}

QString suggestedFileName(const QDate& today)
{
    return QStringLiteral("Kestrova-Quicklinks-") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".json");
}

} // namespace kv::QuicklinkArchive
