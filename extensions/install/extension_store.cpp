/*
 * Turns store and GitHub responses into typed values and builds the URLs to request them; no
 * request is sent here. A store response is parsed, each entry is type-checked by
 * decodeStoreEntry, and ExtensionListing::fromEntry then picks the fields and drops entries that
 * can't be offered. Listings also have their own JSON form, written by toJson and read back by
 * fromJson under stricter rules. On the GitHub side, parse turns typed text into a source, from
 * which the tree and raw file URLs are built. Malformed responses come back as ExtensionStoreError
 * values, while an empty optional means that there is nothing usable.
 */
#include "extensions/install/extension_store.h"

#include "core/localized_text.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <charconv>
#include <cmath>

namespace kv::extensions {

// The English text is itself the lookup key within the "ExtensionInstall" context, so rewording a
// string detaches its existing translations. Without a translation, the English text is returned.
QString installText(const char* text)
{
    return QCoreApplication::translate("ExtensionInstall", text);
}

namespace {

// Requires an absolute URL. "example/x.zip" is valid to QUrl as a relative reference, but it has
// no scheme and is refused here.
std::optional<QUrl> parsedURL(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

// A present key whose value is null counts as absent; a present value of another type fails.
bool optionalOfType(const QJsonObject& object, const char* key, QJsonValue::Type type)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isUndefined() || value.isNull() || value.type() == type;
}

// Gives the same empty result for a missing key, a null and a value of another type. Callers that
// must tell these apart check the type first.
std::optional<QString> presentText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

// JSON numbers may carry fractions, so 3.0 passes and 3.5 doesn't. The bound is the largest double
// below 2^63, so a value that passes fits std::int64_t.
bool isInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) <= 9.2233720368547748e18;
}

} // namespace

ExtensionStoreError ExtensionStoreError::decodingFailed()
{
    return failed(installText("The data couldn't be read because it isn't in the correct format."));
}

// For rejected and failed the payload is the whole message, for the download and build kinds it
// follows a fixed prefix, and the other kinds ignore it. The last return serves a value outside
// the enumerators.
QString ExtensionStoreError::message() const
{
    switch (kind) {
    case Kind::rejected: return payload;
    case Kind::downloadFailed: return installText("Download failed: ") + payload;
    case Kind::buildFailed: return installText("The extension didn't build: ") + payload;
    case Kind::malformedResponse: return installText("The server answered with something this version doesn't understand.");
    case Kind::noPackageManager:
        return installText("No package manager was found. Install pnpm, npm, Yarn or Bun, or add the folder it lives in to Custom search paths.");
    case Kind::noNode:
        return installText("Node wasn't found. Install Node.js, add the folder it lives in to Custom search paths, or install this extension "
                  "from the Raycast Store instead.");
    case Kind::notAnExtension: return installText("That download didn't contain a Raycast extension.");
    case Kind::failed: return payload;
    case Kind::cancelled: return installText("The install was cancelled.");
    }
    return payload;
}

// Optional fields are left out when unset, which fromJson reads as absent. Counts are stored as
// doubles, exact up to 2^53. The keys here must stay in step with those in fromJson.
QJsonObject ExtensionListing::toJson() const
{
    QJsonObject object{{"id", id},
                       {"name", name},
                       {"title", title},
                       {"summary", summary},
                       {"author", author},
                       {"commandCount", double(commandCount)},
                       {"downloadURL", downloadURL.toString(QUrl::FullyEncoded)}};
    if (lightIconURL)
        object.insert("lightIconURL", lightIconURL->toString(QUrl::FullyEncoded));
    if (darkIconURL)
        object.insert("darkIconURL", darkIconURL->toString(QUrl::FullyEncoded));
    if (downloadCount)
        object.insert("downloadCount", double(*downloadCount));
    if (commitSHA)
        object.insert("commitSHA", *commitSHA);
    return object;
}

// One missing or mistyped required field rejects the whole listing, so a caller never gets one
// that is half filled. Optional fields may be absent or null, but a present value must be right.
std::optional<ExtensionListing> ExtensionListing::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    ExtensionListing listing;
    const auto id = presentText(object, "id");
    const auto name = presentText(object, "name");
    const auto title = presentText(object, "title");
    const auto summary = presentText(object, "summary");
    const auto author = presentText(object, "author");
    const auto download = presentText(object, "downloadURL");
    const QJsonValue count = object.value("commandCount");
    if (!id || !name || !title || !summary || !author || !download || !isInteger(count))
        return std::nullopt;
    const auto downloadURL = parsedURL(*download);
    if (!downloadURL)
        return std::nullopt;
    listing.id = *id;
    listing.name = *name;
    listing.title = *title;
    listing.summary = *summary;
    listing.author = *author;
    listing.commandCount = count.toInteger();
    listing.downloadURL = *downloadURL;
    // Each pair joins a key to the member it fills, so both icons follow the same rule: absent or
    // null leaves the member unset, and anything that isn't an absolute URL fails the listing.
    for (auto [key, field] : {std::pair{"lightIconURL", &listing.lightIconURL}, std::pair{"darkIconURL", &listing.darkIconURL}}) {
        const QJsonValue icon = object.value(QLatin1StringView(key));
        if (icon.isUndefined() || icon.isNull())
            continue;
        const auto url = icon.isString() ? parsedURL(icon.toString()) : std::nullopt;
        if (!url)
            return std::nullopt;
        *field = url;
    }
    const QJsonValue downloads = object.value("downloadCount");
    if (!downloads.isUndefined() && !downloads.isNull()) {
        if (!isInteger(downloads))
            return std::nullopt;
        listing.downloadCount = downloads.toInteger();
    }
    const QJsonValue commit = object.value("commitSHA");
    if (!commit.isUndefined() && !commit.isNull()) {
        if (!commit.isString())
            return std::nullopt;
        listing.commitSHA = commit.toString();
    }
    return listing;
}

// Expects an entry that passed decodeStoreEntry, because fields are read here without reporting
// wrong types. An empty result means that the entry isn't on offer, not that the response was bad.
std::optional<ExtensionListing> ExtensionListing::fromEntry(const QJsonObject& entry)
{
    // A missing or null status counts as active; only a different text excludes the entry.
    if (const auto status = presentText(entry, "status"); status && *status != u"active")
        return std::nullopt;
    const auto download = presentText(entry, "download_url");
    const auto downloadURL = download ? parsedURL(*download) : std::nullopt;
    if (!downloadURL)
        return std::nullopt;
    ExtensionListing listing;
    listing.id = entry.value("id").toString();
    listing.name = entry.value("name").toString();
    // The fallback applies when the title is absent or null. An empty title is present text and is
    // kept as it is.
    listing.title = presentText(entry, "title").value_or(listing.name);
    listing.summary = presentText(entry, "description").value_or(QString());
    const QJsonObject author = entry.value("author").toObject();
    // The author's name is preferred, then the handle, then an empty string.
    listing.author = presentText(author, "name").value_or(presentText(author, "handle").value_or(QString()));
    const QJsonObject icons = entry.value("icons").toObject();
    // Unlike in fromJson, an icon address that can't be parsed only leaves the icon unset and
    // doesn't cost the listing.
    if (const auto light = presentText(icons, "light"))
        listing.lightIconURL = parsedURL(*light);
    if (const auto dark = presentText(icons, "dark"))
        listing.darkIconURL = parsedURL(*dark);
    listing.commandCount = entry.value("commands").toArray().size();
    if (const QJsonValue count = entry.value("download_count"); isInteger(count))
        listing.downloadCount = count.toInteger();
    listing.commitSHA = presentText(entry, "commit_sha");
    listing.downloadURL = *downloadURL;
    return listing;
}

// Thousands are cut, not rounded: 1999 gives "1k" and 999999 gives "999k". Millions are rounded,
// with one decimal below ten: 1260000 gives "1.3M" and 12400000 gives "12M".
QString ExtensionListing::compactCount(std::int64_t n)
{
    if (n <= 999)
        return QString::number(n);
    if (n < 1'000'000)
        return QString::number(n / 1000) + u'k';
    const double q = double(n) / 1'000'000.0;
    char buffer[64];
    // std::to_chars ignores the locale, so the decimal mark is always a point. It writes no
    // terminator, so the length comes from the returned pointer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, q, std::chars_format::fixed, q < 10 ? 1 : 0);
    return QString::fromLatin1(buffer, result.ptr - buffer) + u'M';
}

namespace store_response {

std::optional<QUrl> searchURL(const QUrl& base, const QString& query, int page)
{
    // The base must come without a trailing slash, as the path brings its own. Encoding the query
    // keeps its characters from adding parameters: "a&b" is sent as "a%26b".
    const QString text = base.toString(QUrl::FullyEncoded) + QStringLiteral("/frontend_api/extensions/search?q=")
                         + QString::fromLatin1(QUrl::toPercentEncoding(query)) + QStringLiteral("&page=")
                         + QString::number(page) + QStringLiteral("&platform=macOS");
    return parsedURL(text);
}

std::optional<QUrl> lookupURL(const QUrl& base, const QString& author, const QString& name)
{
    if (author.isEmpty() || name.isEmpty())
        return std::nullopt;
    // These characters stay as they are in the path. '?', '#' and '%' aren't listed and do get
    // encoded, so a name can't begin a query or a fragment.
    static const QByteArray pathCharacters = "/!$&'()*+,;=:@";
    return parsedURL(base.toString(QUrl::FullyEncoded) + QStringLiteral("/api/v1/extensions/")
                     + QString::fromLatin1(QUrl::toPercentEncoding(author, pathCharacters)) + u'/'
                     + QString::fromLatin1(QUrl::toPercentEncoding(name, pathCharacters)));
}

// Checks types only and returns the entry unchanged. Just id and name are required; the other
// known keys may be absent or null, but a wrong type fails the entry. fromEntry relies on this
// having run.
StoreResult<QJsonObject> decodeStoreEntry(const QJsonValue& value)
{
    const auto bad = std::unexpected(ExtensionStoreError::decodingFailed());
    if (!value.isObject())
        return bad;
    const QJsonObject entry = value.toObject();
    if (!entry.value("id").isString() || !entry.value("name").isString())
        return bad;
    using T = QJsonValue::Type;
    for (const char* key : {"title", "description", "status", "download_url", "commit_sha"})
        if (!optionalOfType(entry, key, T::String))
            return bad;
    if (!optionalOfType(entry, "author", T::Object) || !optionalOfType(entry, "icons", T::Object)
        || !optionalOfType(entry, "commands", T::Array))
        return bad;
    const QJsonValue count = entry.value("download_count");
    if (!count.isUndefined() && !count.isNull() && !isInteger(count))
        return bad;
    // If author or icons is absent, toObject() yields an empty object whose keys are all
    // undefined, so the check passes without a separate case.
    for (const auto& [object, keys] : {std::pair{"author", std::pair{"name", "handle"}}, std::pair{"icons", std::pair{"light", "dark"}}}) {
        const QJsonObject nested = entry.value(QLatin1StringView(object)).toObject();
        if (!optionalOfType(nested, keys.first, T::String) || !optionalOfType(nested, keys.second, T::String))
            return bad;
    }
    for (const QJsonValue& command : entry.value("commands").toArray())
        if (!command.isObject() || !optionalOfType(command.toObject(), "name", T::String))
            return bad;
    return entry;
}

// A malformed entry fails the whole page, while a well-formed one that fromEntry declines is
// skipped. The result can therefore be shorter than the data array, or empty, without an error.
StoreResult<std::vector<ExtensionListing>> listings(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject() || !document.object().value("data").isArray())
        return std::unexpected(ExtensionStoreError::decodingFailed());
    std::vector<ExtensionListing> result;
    for (const QJsonValue& element : document.object().value("data").toArray()) {
        auto entry = decodeStoreEntry(element);
        if (!entry)
            return std::unexpected(entry.error());
        if (auto listing = ExtensionListing::fromEntry(*entry))
            result.push_back(std::move(*listing));
    }
    return result;
}

// Has three outcomes: an error for a malformed response, a success holding no listing when the
// entry is inactive or lacks a usable download URL, and a success with the listing.
StoreResult<std::optional<ExtensionListing>> lookupListing(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(ExtensionStoreError::decodingFailed());
    auto entry = decodeStoreEntry(document.object());
    if (!entry || !document.isObject())
        return std::unexpected(ExtensionStoreError::decodingFailed());
    return ExtensionListing::fromEntry(*entry);
}

} // namespace store_response

namespace github {

namespace {

// Works on whole code points, so a letter outside the basic plane isn't judged as two surrogates.
// Letters and digits of any script pass. Empty text passes too, which parse avoids by skipping
// empty pieces.
bool allOf(const QString& text, bool allowRepositoryMarks)
{
    for (const char32_t c : text.toUcs4()) {
        const bool ok = QChar::isLetterOrNumber(c) || QChar::isMark(c) || c == U'-'
                        || (allowRepositoryMarks && (c == U'_' || c == U'.'));
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

std::optional<ExtensionGitHubSource> parse(const QString& typed, const QString& webHost)
{
    QString text = typed.trimmed();
    if (const qsizetype cut = text.indexOf(QRegularExpression(QStringLiteral("[?#]"))); cut >= 0)
        text.truncate(cut);
    for (const QString& prefix : {QStringLiteral("https://"), QStringLiteral("http://"), QStringLiteral("git@") + webHost + u':',
                                  QStringLiteral("www.") + webHost + u'/', webHost + u'/'})
        if (text.startsWith(prefix))
            text.remove(0, prefix.size());
    if (text.endsWith(QStringLiteral(".git")))
        text.chop(4);
    const QStringList pieces = text.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || !allOf(pieces[0], false) || !allOf(pieces[1], true))
        return std::nullopt;
    // The path comes before the reference in this aggregate. "HEAD" stands for the default branch,
    // and summary() compares against that same text.
    if (pieces.size() == 2)
        return ExtensionGitHubSource{pieces[0], pieces[1], QString(), QStringLiteral("HEAD")};
    // Refuses "o/r/tree" with no reference after it, and any page other than a tree, such as
    // "o/r/blob/main/x".
    if (pieces.size() == 3 || pieces[2] != u"tree")
        return std::nullopt;
    // The reference is exactly one piece, and all that follows it is the path, which is empty when
    // nothing follows.
    return ExtensionGitHubSource{pieces[0], pieces[1], pieces.mid(4).join(u'/'), pieces[3]};
}

// Empty parts are skipped, so a source without a path reads "o/r at main". Passing both values to
// one arg() call fills the placeholders in a single pass, so a "%2" inside the place isn't
// replaced.
QString summary(const ExtensionGitHubSource& source)
{
    QStringList parts;
    for (const QString& part : {source.owner, source.repository, source.path})
        if (!part.isEmpty())
            parts << part;
    const QString place = parts.join(u'/');
    if (source.ref == u"HEAD")
        return place + installText(" on its default branch");
    // Keyed, so a translation may put the reference before the place.
    return kv::localized("github-source-at-ref", QStringLiteral("%1 at %2")).arg(place, source.ref);
}

// The reference may also be a tree hash, such as one from childTree, which allows walking down one
// directory at a time. Without the recursive flag, the query is left off and only direct children
// are requested.
std::optional<QUrl> treeURL(const ExtensionGitHubSource& source, const GitHubEndpoints& endpoints, const QString& reference,
                            bool recursive)
{
    QUrl url(endpoints.apiBase + QStringLiteral("/repos/") + source.owner + u'/' + source.repository + QStringLiteral("/git/trees/")
             + reference);
    if (!url.isValid())
        return std::nullopt;
    if (recursive)
        url.setQuery(QStringLiteral("recursive=1"));
    return url;
}

// The raw base must end in a slash, unlike the API base, because the joined path starts with the
// owner.
std::optional<QUrl> rawURL(const ExtensionGitHubSource& source, const GitHubEndpoints& endpoints, const QString& filePath)
{
    QStringList parts;
    // Dropping empty parts avoids a double slash when the source has no path.
    for (const QString& part : {source.owner, source.repository, source.ref, source.path, filePath})
        if (!part.isEmpty())
            parts << part;
    // Encoding happens after joining, so the separators survive while a space or '#' in a file
    // name is escaped before the strict parse.
    const QByteArray encoded = QUrl::toPercentEncoding(parts.join(u'/'), "/!$&'()*+,;=:@");
    QUrl url(endpoints.rawBase + QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// Tries the tree form first, then an error object whose "message" becomes a rejected error, and
// finally reports a malformed response. The order means that a usable tree wins even if a message
// is present.
StoreResult<GitHubTree> decodeTree(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonObject object = document.object();
    const auto asTree = [&]() -> std::optional<GitHubTree> {
        if (!document.isObject() || !object.value("tree").isArray())
            return std::nullopt;
        // An absent or null flag reads as false. The value is passed on, so the caller can tell an
        // incomplete list from a full one.
        const QJsonValue truncated = object.value("truncated");
        if (!truncated.isUndefined() && !truncated.isNull() && !truncated.isBool())
            return std::nullopt;
        GitHubTree tree;
        tree.truncated = truncated.toBool(false);
        for (const QJsonValue& element : object.value("tree").toArray()) {
            const QJsonObject entry = element.toObject();
            const QJsonValue mode = entry.value("mode");
            // One bad entry discards the whole tree, so a partial list is never mistaken for a
            // complete one. Only the mode may be missing.
            if (!element.isObject() || !entry.value("path").isString() || !entry.value("type").isString()
                || !entry.value("sha").isString() || (!mode.isUndefined() && !mode.isNull() && !mode.isString()))
                return std::nullopt;
            tree.entries.push_back({entry.value("path").toString(), entry.value("type").toString(), entry.value("sha").toString(),
                                    mode.isString() ? std::optional(mode.toString()) : std::nullopt});
        }
        return tree;
    };
    if (auto tree = asTree())
        return *tree;
    if (document.isObject() && object.value("message").isString())
        return std::unexpected(ExtensionStoreError::rejected(object.value("message").toString()));
    return std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::malformedResponse));
}

// Compares the full entry path, so a bare directory name matches only at the level that was
// listed. The type check skips a file of the same name.
std::optional<QString> childTree(const std::vector<GitHubTreeEntry>& entries, const QString& name)
{
    for (const auto& entry : entries)
        if (entry.path == name && entry.type == u"tree")
            return entry.sha;
    return std::nullopt;
}

} // namespace github

} // namespace kv::extensions
