/*
 * Turns links into a command to launch or a store listing, and writes links that lead back to a
 * command. The path gives the names and the query fills in the launch details; both are split
 * while still percent-encoded and decoded piece by piece, so an encoded separator stays inside its
 * piece. The writer encodes to suit that reading. Names from a link are compared with installed
 * ones without regard to case.
 */
#include "extensions/management/extension_deep_link.h"

#include "extensions/runtime/extension_host_bridge.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <vector>

namespace kv::extensions {

namespace {

// Whole numbers become plain digits, so 3.0 gives "3", while 2.5 stays "2.5". The 1e15 bound is
// tested before the cast: it keeps the value inside qint64 and where a double holds whole numbers
// exactly.
QString argumentNumberText(double value)
{
    if (std::isfinite(value) && std::abs(value) < 1e15 && value == std::trunc(value))
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

struct LinkQueryItem {
    QString name;
    QString value;
    bool hasValue = false; // "?fallbackText" has none, "?fallbackText=" an empty one
};

// The query's items in order, each piece split and decoded on its own; empty pieces ("&&") are
// no items.
std::vector<LinkQueryItem> linkQueryItems(const QUrl& url)
{
    std::vector<LinkQueryItem> items;
    const auto decoded = [](QStringView text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
    const QString query = url.query(QUrl::FullyEncoded);
    for (QStringView piece : QStringView(query).split(u'&', Qt::SkipEmptyParts)) {
        // Only the first "=" divides: "a=b=c" has the value "b=c". Since decoding comes last,
        // "a=1%262" gives "1&2" and not two items.
        const qsizetype equals = piece.indexOf(u'=');
        if (equals < 0)
            items.push_back({decoded(piece), QString(), false});
        else
            items.push_back({decoded(piece.left(equals)), decoded(piece.mid(equals + 1)), true});
    }
    return items;
}

} // namespace

bool ExtensionDeepLink::isExtensionScheme(const QString& scheme)
{
    return isOwnLinkScheme(scheme);
}

std::optional<ExtensionDeepLink::Route> ExtensionDeepLink::parse(const QUrl& url)
{
    if (url.scheme().isEmpty() || !isExtensionScheme(url.scheme()))
        return std::nullopt;
    QStringList segments;
    const QString host = url.host(QUrl::FullyEncoded);
    if (!host.isEmpty())
        segments << host;
    for (const QString& part : url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts))
        segments << part;
    for (QString& segment : segments) {
        const QByteArray bytes = QByteArray::fromPercentEncoding(segment.toUtf8());
        // Bytes that are not valid UTF-8, such as "%FF", fail this round trip, and the segment
        // keeps its encoded form instead of gaining replacement characters.
        if (const QString decoded = QString::fromUtf8(bytes); decoded.toUtf8() == bytes)
            segment = decoded;
    }
    if (segments.size() < 3 || segments.front().toLower() != u"extensions")
        return std::nullopt;
    const QStringList rest = segments.mid(1);
    const std::vector<LinkQueryItem> items = linkQueryItems(url);
    ExtensionDeepLink link;
    if (rest.size() == 2) {
        // Tested only when exactly two names follow "extensions". The item's name may be in any
        // case, its value must be "webstore" exactly.
        for (const LinkQueryItem& item : items)
            if (item.name.toLower() == u"source" && item.value == u"webstore")
                return Route(StoreInstall{rest[0], rest[1]});
        link.extensionName = rest[0];
        link.commandName = rest[1];
    } else {
        // Everything before the last two names is the owner: "extensions/a/b/c/d" gives owner
        // "a/b", extension "c", command "d".
        link.ownerOrAuthor = rest.mid(0, rest.size() - 2).join(u'/');
        link.extensionName = rest[rest.size() - 2];
        link.commandName = rest.back();
    }
    if (link.extensionName.isEmpty() || link.commandName.isEmpty())
        return std::nullopt;
    // Items apply in order, so a later duplicate with a value replaces an earlier one. Unknown
    // names are passed over.
    for (const LinkQueryItem& item : items) {
        const QString name = item.name.toLower();
        const QString& value = item.value;
        const bool hasValue = item.hasValue;
        if (name == u"arguments") {
            if (hasValue)
                link.arguments = parseArguments(value);
        } else if (name == u"fallbacktext") {
            link.fallbackText = hasValue ? std::optional(value) : std::nullopt;
        } else if (name == u"launchtype" || name == u"launch_type") {
            link.launchType = value.toLower() == u"background" ? ExtensionLaunchType::Background : ExtensionLaunchType::UserInitiated;
        } else if (name == u"context" || name == u"launchcontext") {
            if (hasValue)
                link.launchContext = parseLaunchContext(value);
        }
    }
    return Route(std::move(link));
}

// Flattens a JSON object to text values: {"n":3,"on":true,"x":[1]} gives n="3" and on="true".
// Nested arrays and objects are left out, null becomes an empty text, and malformed JSON gives an
// empty map.
std::map<QString, QString> ExtensionDeepLink::parseArguments(const QString& json)
{
    std::map<QString, QString> values;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isString())
            values[it.key()] = value.toString();
        else if (value.isBool())
            values[it.key()] = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else if (value.isDouble())
            values[it.key()] = argumentNumberText(value.toDouble());
        else if (value.isNull())
            values[it.key()] = QString();
    }
    return values;
}

// Unlike the arguments, nested values are kept here, as RenderValue. Anything but a JSON object
// gives an empty map.
std::map<QString, RenderValue> ExtensionDeepLink::parseLaunchContext(const QString& json)
{
    std::map<QString, RenderValue> context;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject())
        return context;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        context[it.key()] = RenderValue::fromJson(it.value());
    return context;
}

std::optional<QString> ExtensionDeepLink::encodeArguments(const std::map<QString, QString>& arguments)
{
    QJsonObject object;
    for (const auto& [key, value] : arguments)
        object.insert(key, value);
    // Qt's compact writer sorts keys and leaves "/" alone.
    const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // Encoding the whole JSON keeps "&", "=" and "#" in a value from ending the query item:
    // {"q":"a&b"} becomes "%7B%22q%22%3A%22a%26b%22%7D".
    return QString::fromLatin1(json.toPercentEncoding());
}

std::optional<QUrl> ExtensionDeepLink::link(const QString& scheme, const QString& entryID, const std::map<QString, QString>& arguments)
{
    const auto ref = ExtensionCommandRef::fromEntryID(entryID);
    if (!ref)
        return std::nullopt;
    // The "/" in an extension name stays bare, so "acme/notes" becomes two segments that parse()
    // reads as owner and extension. In a command name it is encoded, which keeps the command one
    // segment.
    QString text = scheme + QStringLiteral("://extensions/")
        + QString::fromLatin1(QUrl::toPercentEncoding(ref->extensionName, "/@")) + u'/'
        + QString::fromLatin1(QUrl::toPercentEncoding(ref->commandName));
    if (!arguments.empty())
        if (const auto encoded = encodeArguments(arguments))
            text += QStringLiteral("?arguments=") + *encoded;
    QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

// Lower-case names, the most specific first: the one with the owner, then the bare one.
QStringList ExtensionDeepLink::candidateNames() const
{
    if (ownerOrAuthor && !ownerOrAuthor->isEmpty())
        return {(*ownerOrAuthor + u'/' + extensionName).toLower(), extensionName.toLower()};
    return {extensionName.toLower()};
}

bool ExtensionDeepLink::matches(const QString& installedName) const
{
    const QString name = installedName.toLower();
    if (candidateNames().contains(name))
        return true;
    // The last part of an installed name is enough, whatever its owner: "notes" in a link matches
    // an installed "acme/notes".
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    return !pieces.isEmpty() && pieces.back() == extensionName.toLower();
}

} // namespace kv::extensions
