/*
 * Gives quicklinks their text ids, display order, JSON form, fingerprints and hash. toJson and
 * fromJson must agree key for key. payload serialises toJson and revisionFingerprints digests
 * payload, so any change to the keys or date format changes every fingerprint. Dates are written
 * through isoDateText, which drops fractions of a second, and read back through parseIsoDate.
 */
#include "quicklinks/quicklink.h"

#include "core/localized_text.h"
#include "quicklinks/quicklink_destination.h"

#include <QCollator>
#include <QCryptographicHash>
#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace kv {

// QUuid gives lower-case text, hence toUpper. sortsBefore compares ids in this form too.
QString quicklinkIDText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Lower case here, upper case in quicklinkIDText: the UUID parts of the two texts don't compare
// equal as they stand.
QString quicklinkEntryID(const QUuid& id)
{
    return QStringLiteral("quicklink:") + id.toString(QUuid::WithoutBraces).toLower();
}

// Only the order of the braces counts: "{}" is a template, "a}b{c" is not. Without a later "}" the
// search gives -1, which is never above open.
bool isQuicklinkTemplate(const QString& link)
{
    const qsizetype open = link.indexOf(u'{');
    return open >= 0 && link.indexOf(u'}', open + 1) > open;
}

QString Quicklink::idText() const
{
    return quicklinkIDText(id);
}

QString Quicklink::entryID() const
{
    return quicklinkEntryID(id);
}

QString Quicklink::symbolName(const QString& homeDirectory) const
{
    if (iconSymbol)
        return *iconSymbol;
    // Reached only without a chosen symbol; a link that can't be classified gets the plain link
    // symbol.
    const auto destination = QuicklinkDestination::classify(link, homeDirectory);
    if (!destination)
        return QStringLiteral("link");
    return destination->symbolName();
}

namespace {

// Ignores case, so "docs" and "Docs" compare as 0 and the caller has to settle the tie.
int compareNames(const QString& a, const QString& b)
{
    // One collator per thread: building one per comparison would dominate a sort.
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator.compare(a, b);
}

} // namespace

// A strict order, as std::sort requires. Comparing ids last makes it total for quicklinks with
// different ids.
bool Quicklink::sortsBefore(const Quicklink& a, const Quicklink& b)
{
    if (a.isPinned() != b.isPinned())
        return a.isPinned();
    if (a.isPinned()) {
        // Both are pinned here, since the first test returned when they differed, so both dates
        // hold a value.
        if (*a.pinnedAt != *b.pinnedAt)
            return *a.pinnedAt < *b.pinnedAt;
        return a.idText() < b.idText();
    }
    if (const int order = compareNames(a.name, b.name); order != 0)
        return order < 0;
    return a.idText() < b.idText();
}

void Quicklink::sort(std::vector<Quicklink>& list)
{
    std::sort(list.begin(), list.end(), &Quicklink::sortsBefore);
}

// Converts to UTC first because the Z is literal text: 03:04:05.900 at +02:00 becomes 01:04:05Z.
QString isoDateText(const QDateTime& date)
{
    return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Text without an offset is read as local time, then converted to UTC like the rest.
std::optional<QDateTime> parseIsoDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

QJsonObject Quicklink::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), idText());
    object.insert(QStringLiteral("name"), name);
    object.insert(QStringLiteral("link"), link);
    if (openWithBundleID)
        object.insert(QStringLiteral("openWithBundleID"), *openWithBundleID);
    if (iconSymbol)
        object.insert(QStringLiteral("iconSymbol"), *iconSymbol);
    object.insert(QStringLiteral("isEnabled"), isEnabled);
    object.insert(QStringLiteral("showsInRootSearch"), showsInRootSearch);
    if (pinnedAt)
        object.insert(QStringLiteral("pinnedAt"), isoDateText(*pinnedAt));
    object.insert(QStringLiteral("createdAt"), isoDateText(createdAt));
    return object;
}

// Returns a whole quicklink or nothing. Empty name or link text passes here; prepareImport skips
// it later.
std::optional<Quicklink> Quicklink::fromJson(const QJsonObject& object, const QDateTime& now)
{
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue link = object.value(QStringLiteral("link"));
    if (!name.isString() || !link.isString())
        return std::nullopt;
    Quicklink quicklink;
    quicklink.name = name.toString();
    quicklink.link = link.toString();

    // A key of the wrong type fails the quicklink, as a strict decoder would; null is missing.
    const auto present = [&](const char* key) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        return !(value.isUndefined() || value.isNull());
    };
    // A missing id gets a new one. One that is present must parse, and the null UUID fails like
    // malformed text.
    if (present("id")) {
        const QJsonValue value = object.value(QStringLiteral("id"));
        const QUuid id = value.isString() ? QUuid::fromString(value.toString()) : QUuid();
        if (id.isNull())
            return std::nullopt;
        quicklink.id = id;
    } else {
        quicklink.id = QUuid::createUuid();
    }
    // Each pair points into quicklink, so the loop fills the members directly; a missing key
    // leaves the member empty.
    for (auto [key, field] : {std::pair{"openWithBundleID", &quicklink.openWithBundleID},
                              std::pair{"iconSymbol", &quicklink.iconSymbol}}) {
        if (!present(key))
            continue;
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    // A missing key keeps the member's default, which is true for both.
    for (auto [key, field] : {std::pair{"isEnabled", &quicklink.isEnabled},
                              std::pair{"showsInRootSearch", &quicklink.showsInRootSearch}}) {
        if (!present(key))
            continue;
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isBool())
            return std::nullopt;
        *field = value.toBool();
    }
    // The outer optional says whether the value was acceptable, the inner one whether there was a
    // date. A pinnedAt of 5 gives an empty outer; no pinnedAt gives an outer holding an empty
    // inner.
    const auto date = [&](const char* key) -> std::optional<std::optional<QDateTime>> {
        if (!present(key))
            return std::optional<QDateTime>();
        const QJsonValue value = object.value(QLatin1StringView(key));
        if (!value.isString())
            return std::nullopt;
        const auto parsed = parseIsoDate(value.toString());
        if (!parsed)
            return std::nullopt;
        return std::optional<QDateTime>(*parsed);
    };
    const auto pinned = date("pinnedAt");
    const auto created = date("createdAt");
    if (!pinned || !created)
        return std::nullopt;
    quicklink.pinnedAt = *pinned;
    quicklink.createdAt = created->value_or(now);
    return quicklink;
}

// Two quicklinks that differ only in fractions of a second have the same payload, and so the same
// fingerprint.
QByteArray Quicklink::payload() const
{
    // QJsonObject keeps its keys sorted, so the compact form is the sorted-key form.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::map<QString, QString> Quicklink::revisionFingerprints(const std::map<QString, Quicklink>& quicklinks)
{
    std::map<QString, QString> result;
    for (const auto& [key, quicklink] : quicklinks)
        result.emplace(key, QString::fromLatin1(QCryptographicHash::hash(quicklink.payload(), QCryptographicHash::Sha256).toHex()));
    return result;
}

// Covers the fields operator== compares. Dates go in as milliseconds since the epoch, so equal
// instants in different time zones hash alike.
size_t qHash(const Quicklink& q, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, q.id);
    seed = combine(seed, q.name);
    seed = combine(seed, q.link);
    for (const auto* field : {&q.openWithBundleID, &q.iconSymbol}) {
        // Mixing in presence keeps a missing text apart from an empty one.
        seed = combine(seed, field->has_value());
        if (*field)
            seed = combine(seed, **field);
    }
    seed = combine(seed, q.isEnabled);
    seed = combine(seed, q.showsInRootSearch);
    seed = combine(seed, q.pinnedAt.has_value());
    if (q.pinnedAt)
        seed = combine(seed, q.pinnedAt->toMSecsSinceEpoch());
    return combine(seed, q.createdAt.toMSecsSinceEpoch());
}

QString quicklinkErrorMessage(QuicklinkError error)
{
    switch (error) {
    case QuicklinkError::emptyName: return tr("Enter a name for the quicklink.");
    case QuicklinkError::emptyLink: return tr("Enter a link to open.");
    case QuicklinkError::duplicateName: return tr("A quicklink with this name already exists.");
    case QuicklinkError::unresolvableLink: return tr("This doesn't look like a URL, file path, or deeplink.");
    case QuicklinkError::invalidCharacter: return tr("Names and links cannot contain null characters.");
    case QuicklinkError::storageUnavailable:
        return tr("The quicklinks database could not be opened, so changes can't be saved.");
    }
    return {};
}

} // namespace kv
