/*
 * Converts extension calls, progress events and results to JSON and back. A call or event becomes
 * an object whose single key names the case, with any payload under "_0" inside it; wrapped()
 * builds that form and soleCase() opens it. A result is a flat object instead. Readers check from
 * the outside inwards, stop at the first problem and return it as a sentence, so a caller gets
 * either a whole value or an error, never a partly filled one.
 */
#include "extensions/settings/extension_call.h"

#include <QJsonArray>

#include <array>
#include <utility>

namespace kv::extensions {
namespace {

using Kind = ExtensionCall::Kind;

// Used in both directions, so writing and reading can't disagree on a name. A kind without an
// entry here would be written under an empty key and could not be read back.
constexpr std::array<std::pair<const char*, Kind>, 8> kCallCases{{{"refresh", Kind::refresh},
                                                                  {"checkForUpdates", Kind::checkForUpdates},
                                                                  {"installFolder", Kind::installFolder},
                                                                  {"importFromRaycast", Kind::importFromRaycast},
                                                                  {"update", Kind::update},
                                                                  {"installListing", Kind::installListing},
                                                                  {"installGitHub", Kind::installGitHub},
                                                                  {"uninstall", Kind::uninstall}}};

// For a key that is absent. A value that is present but of the wrong kind, null included, gets
// corruptMessage() instead.
QString missingMessage()
{
    return QStringLiteral("The data couldn't be read because it is missing.");
}

QString corruptMessage()
{
    return QStringLiteral("The data couldn't be read because it isn't in the correct format.");
}

// For key "uninstall" and payload "notes" this gives {"uninstall":{"_0":"notes"}}.
QJsonObject wrapped(const QString& key, const QJsonValue& payload)
{
    return QJsonObject{{key, QJsonObject{{QStringLiteral("_0"), payload}}}};
}

// The one key of a case object and its value; the decoder's sentence otherwise.
std::expected<std::pair<QString, QJsonObject>, QString> soleCase(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(corruptMessage());
    const QJsonObject object = value.toObject();
    // Both {} and an object with two cases are refused, since neither says which single case is
    // meant.
    if (object.size() != 1)
        return std::unexpected(invalidKeyCountMessage());
    const QJsonValue inner = object.begin().value();
    if (!inner.isObject())
        return std::unexpected(corruptMessage());
    return std::pair{object.begin().key(), inner.toObject()};
}

// All or nothing: one item that is no string refuses the whole list. An empty array is a valid,
// empty list.
std::expected<QStringList, QString> strings(const QJsonValue& value)
{
    if (!value.isArray())
        return std::unexpected(value.isUndefined() ? missingMessage() : corruptMessage());
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString())
            return std::unexpected(corruptMessage());
        list << item.toString();
    }
    return list;
}

std::expected<QUrl, QString> url(const QJsonValue& value)
{
    if (!value.isString())
        return std::unexpected(value.isUndefined() ? missingMessage() : corruptMessage());
    const QUrl result(value.toString(), QUrl::StrictMode);
    if (!result.isValid() || result.isRelative())
        return std::unexpected(corruptMessage());
    return result;
}

} // namespace

// Defined outside the unnamed namespace because the header offers it to other code; soleCase()
// above uses it through that declaration.
QString invalidKeyCountMessage()
{
    return QStringLiteral("Invalid number of keys found, expected one.");
}

// Writes only the field that belongs to the kind; whatever the other fields hold is ignored.
QJsonObject ExtensionCall::toJson() const
{
    QString key;
    for (const auto& [name, caseKind] : kCallCases)
        if (caseKind == kind)
            key = QString::fromLatin1(name);
    QJsonArray list;
    switch (kind) {
    case Kind::refresh:
    case Kind::checkForUpdates:
        return QJsonObject{{key, QJsonObject()}};
    case Kind::installFolder:
        // Fully encoded, so that the strict parsing in url() takes it back: a space goes out as
        // %20. Only the first folder is written, and an empty string if there is none.
        return wrapped(key, folders.empty() ? QString() : folders.front().toString(QUrl::FullyEncoded));
    case Kind::importFromRaycast:
        for (const QUrl& folder : folders)
            list.append(folder.toString(QUrl::FullyEncoded));
        return wrapped(key, list);
    case Kind::update:
        return wrapped(key, QJsonArray::fromStringList(names));
    case Kind::installListing:
        return wrapped(key, listing ? listing->toJson() : QJsonObject());
    case Kind::installGitHub:
        return wrapped(key, source ? source->toJson() : QJsonObject());
    case Kind::uninstall:
        return wrapped(key, names.isEmpty() ? QString() : names.front());
    }
    // Reached only if kind holds a value outside the enumeration, as each case above returns.
    return {};
}

// Checks the shape first, then the case name, then the payload, so an unknown name is reported
// even when its payload is bad as well.
std::expected<ExtensionCall, QString> ExtensionCall::fromJson(const QJsonValue& value)
{
    const auto sole = soleCase(value);
    if (!sole)
        return std::unexpected(sole.error());
    // The two names refer into sole, which therefore has to stay alive to the end of the function.
    const auto& [key, inner] = *sole;
    std::optional<Kind> kind;
    for (const auto& [name, caseKind] : kCallCases)
        if (key == QLatin1StringView(name))
            kind = caseKind;
    if (!kind)
        return std::unexpected(QStringLiteral("Cannot initialize ExtensionCall from invalid String value ") + key);
    ExtensionCall call{*kind};
    // These two carry no payload and must return before the check for "_0", which would refuse
    // them.
    if (*kind == Kind::refresh || *kind == Kind::checkForUpdates)
        return call;
    const QJsonValue payload = inner.value(QStringLiteral("_0"));
    if (payload.isUndefined())
        return std::unexpected(missingMessage());
    switch (*kind) {
    case Kind::installFolder: {
        const auto folder = url(payload);
        if (!folder)
            return std::unexpected(folder.error());
        call.folders = {*folder};
        break;
    }
    case Kind::importFromRaycast: {
        const auto texts = strings(payload);
        if (!texts)
            return std::unexpected(texts.error());
        // One bad address refuses the whole import; the folders gathered so far are dropped with
        // call.
        for (const QString& text : *texts) {
            const auto folder = url(text);
            if (!folder)
                return std::unexpected(folder.error());
            call.folders.push_back(*folder);
        }
        break;
    }
    case Kind::update: {
        const auto texts = strings(payload);
        if (!texts)
            return std::unexpected(texts.error());
        call.names = *texts;
        break;
    }
    case Kind::installListing:
        call.listing = ExtensionListing::fromJson(payload);
        if (!call.listing)
            return std::unexpected(corruptMessage());
        break;
    case Kind::installGitHub:
        call.source = ExtensionGitHubSource::fromJson(payload);
        if (!call.source)
            return std::unexpected(corruptMessage());
        break;
    case Kind::uninstall:
        // An absent payload was already refused above, so what fails here is present but of the
        // wrong kind.
        if (!payload.isString())
            return std::unexpected(corruptMessage());
        call.names = {payload.toString()};
        break;
    // Only the two kinds without a payload would come here, and they have already returned.
    default:
        break;
    }
    return call;
}

QJsonObject ExtensionCallEvent::toJson() const
{
    if (const auto* progress = installing())
        return wrapped(QStringLiteral("installing"), progress->toJson());
    // The variant has two alternatives, so when it isn't progress the count is there and can be
    // dereferenced.
    return wrapped(QStringLiteral("imported"), *imported());
}

std::expected<ExtensionCallEvent, QString> ExtensionCallEvent::fromJson(const QJsonValue& value)
{
    const auto sole = soleCase(value);
    if (!sole)
        return std::unexpected(sole.error());
    const auto& [key, inner] = *sole;
    const QJsonValue payload = inner.value(QStringLiteral("_0"));
    // The name is checked before the payload, so an unknown event is reported as such even without
    // "_0".
    if (key != u"installing" && key != u"imported")
        return std::unexpected(QStringLiteral("Cannot initialize ExtensionCallEvent from invalid String value ") + key);
    if (payload.isUndefined())
        return std::unexpected(missingMessage());
    if (key == u"imported") {
        const double count = payload.toDouble(-1);
        // The range is tested before the conversion to qint64, which is undefined for doubles that
        // don't fit. The upper bound also keeps the count within int. The last test refuses
        // fractions: 2.5 becomes 2, which differs from 2.5.
        if (!payload.isDouble() || count < 0 || count > 1e9 || count != double(qint64(count)))
            return std::unexpected(corruptMessage());
        return ExtensionCallEvent{int(count)};
    }
    const auto progress = ExtensionInstallProgress::fromJson(payload);
    if (!progress)
        return std::unexpected(progress.error());
    return ExtensionCallEvent{*progress};
}

// "failures" is written even when empty, because reading requires it. The other two keys appear
// only when set.
QJsonObject ExtensionCallResult::toJson() const
{
    QJsonObject object{{QStringLiteral("failures"), QJsonArray::fromStringList(failures)}};
    if (error)
        object.insert(QStringLiteral("error"), *error);
    if (installedTitle)
        object.insert(QStringLiteral("installedTitle"), *installedTitle);
    return object;
}

std::expected<ExtensionCallResult, QString> ExtensionCallResult::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(corruptMessage());
    const QJsonObject object = value.toObject();
    const auto failures = strings(object.value(QStringLiteral("failures")));
    if (!failures)
        return std::unexpected(failures.error());
    ExtensionCallResult result{*failures, {}, {}};
    // The pairs hold pointers into result, so although key and field are copies, the assignment
    // below fills result itself.
    for (auto [key, field] : {std::pair{QStringLiteral("error"), &result.error}, std::pair{QStringLiteral("installedTitle"), &result.installedTitle}}) {
        const QJsonValue text = object.value(key);
        // An absent key and an explicit null both leave the field unset; any other value that
        // isn't a string refuses the whole result.
        if (text.isUndefined() || text.isNull())
            continue;
        if (!text.isString())
            return std::unexpected(corruptMessage());
        *field = text.toString();
    }
    return result;
}

} // namespace kv::extensions
