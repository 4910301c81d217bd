/*
 * Turns the JSON list of published releases into the one release to offer for a channel and
 * machine, and puts update failures into words for the user. latestRelease reads the whole list
 * first and chooses second, calling archiveAsset for each candidate and keeping the highest
 * version. The result can be stored with toJson, read back with fromJson, and passed to newer to
 * drop it once the given version has caught up. Bad input gives an empty optional, with no error
 * reported. Nothing here keeps state between calls except one compiled pattern.
 */
#include "updates/release_model.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cmath>
#include <sys/utsname.h>

namespace kv::updates {

namespace {

QString updateText(const char* english) { return QCoreApplication::translate("Updates", english); }


// A JSON number that is a whole 64-bit count.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value)
{
    // Text that looks like a number, such as "12", is refused: there is no conversion.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Below 2^53 (about 9.007e15) a double holds every whole number exactly, so inside these
    // bounds the cast loses nothing and cannot overflow. 12.5 and NaN fail the floor comparison;
    // an infinity fails the range.
    if (number != std::floor(number) || number < -9.0e15 || number > 9.0e15)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// A full date, "T", a full time and a zone, with no fraction of a second; Qt's own ISO reading
// also takes a bare date or a time without a zone (which it reads as local time).
std::optional<double> internetDateTime(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:?[0-9]{2})$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape. A month of 13 passes it and is caught by isValid.
    const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    // The result counts seconds from kReferenceDateEpoch, not from 1970, and is negative for
    // earlier dates.
    return double(date.toSecsSinceEpoch()) - kReferenceDateEpoch;
}

} // namespace

ReleaseChannel releaseChannel(const std::optional<QString>& bundleIdentifier)
{
    if (bundleIdentifier == QStringLiteral("com.lornquist.kestrova"))
        return ReleaseChannel::stable;
    if (bundleIdentifier == QStringLiteral("com.lornquist.kestrova.beta"))
        return ReleaseChannel::beta;
    // A missing identifier equals neither string, so it lands here with the unknown ones, and
    // latestRelease offers this channel nothing.
    return ReleaseChannel::development;
}

QJsonObject AvailableRelease::toJson() const
{
    // JSON numbers are doubles, so the size is converted here and checked by wholeNumber on the
    // way back in. The keys must stay the same as those fromJson reads.
    QJsonObject object{{QStringLiteral("version"), version.description()},
                       {QStringLiteral("tag"), tag},
                       {QStringLiteral("assetURL"), assetURL.toString(QUrl::FullyEncoded)},
                       {QStringLiteral("assetSize"), double(assetSize)}};
    // Absent optionals are left out of the object instead of being written as null.
    if (signatureURL)
        object.insert(QStringLiteral("signatureURL"), signatureURL->toString(QUrl::FullyEncoded));
    if (publishedAt)
        object.insert(QStringLiteral("publishedAt"), *publishedAt);
    return object;
}

std::optional<AvailableRelease> AvailableRelease::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QStringLiteral("version"));
    const QJsonValue tag = object.value(QStringLiteral("tag"));
    const QJsonValue asset = object.value(QStringLiteral("assetURL"));
    const auto size = wholeNumber(object.value(QStringLiteral("assetSize")));
    // These four fields are required, and one missing or of the wrong type rejects the whole
    // value. The two optional fields below are just left empty in that case.
    if (!version.isString() || !tag.isString() || !asset.isString() || !size)
        return std::nullopt;
    const auto parsed = AppVersion::parse(version.toString());
    if (!parsed)
        return std::nullopt;
    AvailableRelease release{*parsed, tag.toString(), QUrl(asset.toString()), *size, std::nullopt, std::nullopt};
    if (const QJsonValue signature = object.value(QStringLiteral("signatureURL")); signature.isString())
        release.signatureURL = QUrl(signature.toString());
    if (const QJsonValue published = object.value(QStringLiteral("publishedAt")); published.isDouble())
        release.publishedAt = published.toDouble();
    return release;
}

std::optional<AvailableRelease> AvailableRelease::newer(const std::optional<AvailableRelease>& release,
                                                        const AppVersion& version)
{
    // Strictly greater: a release equal to the given version is not newer and gives nothing.
    if (release && release->version > version)
        return release;
    return std::nullopt;
}

QString ReleaseFeed::machine()
{
    struct utsname name {};
    if (::uname(&name) != 0)
        return QStringLiteral("x86_64");
    return QString::fromLatin1(name.machine);
}

std::optional<ReleaseFeed::Asset> ReleaseFeed::archiveAsset(const std::vector<Asset>& assets, const QString& machine)
{
    // The dash after the machine makes the match exact: "-Linux-arm-" is not found in a name
    // holding "-Linux-arm64-". The ".tar.gz" ending keeps out the ".sig" files beside the
    // archives. The first match in the list wins.
    const QString marker = QStringLiteral("-Linux-") + machine + u'-';
    for (const Asset& asset : assets)
        if (asset.name.endsWith(QStringLiteral(".tar.gz")) && asset.name.contains(marker))
            return asset;
    return std::nullopt;
}

std::optional<AvailableRelease> ReleaseFeed::latestRelease(const QByteArray& bytes, ReleaseChannel channel,
                                                           const QString& machine)
{
    // Checked before parsing, so an oversized answer costs no parsing work.
    if (bytes.size() > kMaxFeedBytes)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    // Every entry must be readable, or the whole list is not used.
    struct Entry {
        QString tag;
        bool prerelease = false, draft = false;
        std::optional<QString> publishedAt;
        std::vector<Asset> assets;
    };
    std::vector<Entry> entries;
    for (const QJsonValue& value : document.array()) {
        if (!value.isObject())
            return std::nullopt;
        const QJsonObject object = value.toObject();
        const QJsonValue tag = object.value(QStringLiteral("tag_name"));
        const QJsonValue prerelease = object.value(QStringLiteral("prerelease"));
        const QJsonValue draft = object.value(QStringLiteral("draft"));
        const QJsonValue assets = object.value(QStringLiteral("assets"));
        const QJsonValue published = object.value(QStringLiteral("published_at"));
        // The date may be absent or null. Drafts are checked like any other entry, since they are
        // skipped only in the second loop.
        if (!tag.isString() || !prerelease.isBool() || !draft.isBool() || !assets.isArray()
            || !(published.isUndefined() || published.isNull() || published.isString()))
            return std::nullopt;
        Entry entry{tag.toString(), prerelease.toBool(), draft.toBool(), std::nullopt, {}};
        if (published.isString())
            entry.publishedAt = published.toString();
        for (const QJsonValue& item : assets.toArray()) {
            const QJsonObject asset = item.toObject();
            const QJsonValue name = asset.value(QStringLiteral("name"));
            const auto size = wholeNumber(asset.value(QStringLiteral("size")));
            const QJsonValue url = asset.value(QStringLiteral("browser_download_url"));
            if (!item.isObject() || !name.isString() || !size || !url.isString())
                return std::nullopt;
            entry.assets.push_back({name.toString(), *size, QUrl(url.toString())});
        }
        entries.push_back(std::move(entry));
    }
    std::optional<AvailableRelease> best;
    for (const Entry& entry : entries) {
        if (entry.draft || channel == ReleaseChannel::development)
            continue;
        // Each channel sees only its own kind: beta is never offered a full release, nor stable a
        // prerelease.
        if (entry.prerelease != (channel == ReleaseChannel::beta))
            continue;
        // A strict "v" and three numbers, as the version text allows.
        const auto version = AppVersion::parse(entry.tag);
        // From here on an unsuitable entry is only skipped. The tag's beta part and the prerelease
        // flag must agree, so a beta tag not flagged as a prerelease is passed over.
        if (!version || version->beta.has_value() != entry.prerelease)
            continue;
        const auto archive = archiveAsset(entry.assets, machine);
        // Without an archive for this machine the entry is passed over, so an older release that
        // has one can still be chosen.
        if (!archive)
            continue;
        AvailableRelease release{*version, entry.tag, archive->url, archive->size, std::nullopt, std::nullopt};
        // The signature belongs to the chosen archive by its full name: "a.tar.gz" pairs with
        // "a.tar.gz.sig".
        for (const Asset& asset : entry.assets)
            if (asset.name == archive->name + QStringLiteral(".sig")) {
                release.signatureURL = asset.url;
                break;
            }
        // A date that internetDateTime refuses leaves publishedAt empty and does not drop the
        // release.
        if (entry.publishedAt)
            release.publishedAt = internetDateTime(*entry.publishedAt);
        // Compares versions, not list positions or dates. On equal versions the earlier entry
        // stays.
        if (!best || release.version > best->version)
            best = std::move(release);
    }
    return best;
}

QString UpdateFailure::errorDescription() const
{
    switch (kind) {
    case Kind::downloadFailed: return updateText("The download did not finish. ") + detail;
    case Kind::extractFailed: return updateText("The downloaded archive could not be expanded. ") + detail;
    // Here detail holds the expected version, not a sentence. Passing both values to one arg call
    // fills them in a single pass, so a "%2" inside found would not be replaced.
    case Kind::versionMismatch: return updateText("The downloaded app is version %1, not %2.").arg(found, detail);
    case Kind::replaceFailed: return updateText("Kestrova could not be replaced. ") + detail;
    case Kind::noAppInArchive: return updateText("The downloaded archive does not contain Kestrova.");
    case Kind::quarantined: return updateText("The downloaded app could not be cleared for use.");
    case Kind::bundleMismatch: return updateText("The downloaded app is not this build of Kestrova.");
    case Kind::identityMismatch:
        return updateText("The downloaded app is not signed by the key this copy trusts.");
    }
    // Reached only if kind holds a value outside the enumeration. With no default label, compilers
    // can warn when a new kind is not handled.
    return {};
}

std::optional<QString> UpdateFailure::recoverySuggestion() const
{
    // A new kind needs a case here as well as in errorDescription.
    switch (kind) {
    case Kind::downloadFailed:
    case Kind::extractFailed:
    case Kind::noAppInArchive: return std::nullopt;
    case Kind::replaceFailed:
        return updateText("Nothing was installed. This usually means the installation folder is not writable by your account.");
    case Kind::quarantined: return updateText("Nothing was installed.");
    case Kind::versionMismatch:
    case Kind::bundleMismatch:
    case Kind::identityMismatch:
        return updateText("Nothing was installed. Download the release from GitHub instead, so you can check it yourself.");
    }
    return std::nullopt;
}

QString UpdateFailure::message() const
{
    const auto suggestion = recoverySuggestion();
    // Without a suggestion the description stands alone, with no trailing space added.
    return suggestion ? errorDescription() + u' ' + *suggestion : errorDescription();
}

} // namespace kv::updates
