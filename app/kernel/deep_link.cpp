/*
 * Translates between the program's URLs and typed DeepLink values, in both directions. Reading
 * goes from scheme to query to decoded host and path; the host then picks the kind of link, and a
 * host with no rule of its own becomes the first half of an entry identifier. A failure at one
 * step gives nullopt for the whole link, so callers get a complete value or none. The building
 * functions go the other way and end in a strict QUrl check. Window sizes pass through the window
 * engine's type, so both share one set of limits.
 */
#include "app/kernel/deep_link.h"

#include "hotkeys/built_in_catalogue.h"
#include "platform/numbers.h"

#include <array>
#include <cctype>

namespace kv {

namespace {

std::optional<DeepLinkInput> deepLinkInputOfUrl(const QUrl& url)
{
    // A query that does not decode (a broken escape) makes the whole link unreadable: running
    // the item without the input it asked for would be a guess.
    auto items = decodeQueryItems(url.query(QUrl::FullyEncoded));
    if (!items)
        return std::nullopt;
    return DeepLinkInput::fromQueryItems(*items);
}

std::optional<QString> deepLinkDecoded(const QString& encoded)
{
    return strictPercentDecode(encoded);
}

// Slugs whose command does something beyond opening a screen.
constexpr std::array kConsentCommands{
    "fix-grammar", "rewrite", "translate", "summarize", "paste-sequentially", "open-camera",
    "open-in-browser", "run-shell-command", "join-next-meeting", "copy-meeting-link", "open-in-calendar",
    "capture-window-layout", "switch-to-previous-room", "tidy-current-room", "quit",
};

} // namespace

std::optional<AdHocWindowSize> AdHocWindowSize::fromDeepLinkArguments(const DeepLinkInput::Fields& arguments)
{
    // The window engine's own reading, so a link accepts exactly what a stored size may hold.
    // An empty offset is a field left blank, which means no offset rather than a bad one.
    DeepLinkInput::Fields given = arguments;
    // Just the two offsets are dropped when blank; an empty width, height or anchor stays in and
    // is left to the parser.
    for (const char* offset : {"x", "y"})
        if (const auto it = given.find(QLatin1String(offset)); it != given.end() && it->second.isEmpty())
            given.erase(it);
    const auto parsed = CustomWindowSize::fromArguments(given);
    if (!parsed)
        return std::nullopt;
    return fromCustomSize(*parsed);
}

AdHocWindowSize AdHocWindowSize::fromCustomSize(const CustomWindowSize& custom)
{
    const auto length = [](const CustomWindowSize::Dimension& d) {
        return Length{int(d.value), d.unit == CustomWindowSize::Dimension::Unit::percent ? Unit::percent : Unit::points};
    };
    AdHocWindowSize size;
    size.width = length(custom.width);
    size.height = length(custom.height);
    const std::string_view anchor = rawValue(custom.anchor);
    size.anchor = QString::fromLatin1(anchor.data(), qsizetype(anchor.size()));
    size.x = int(custom.offset.x);
    size.y = int(custom.offset.y);
    return size;
}

CustomWindowSize AdHocWindowSize::customSize() const
{
    const auto dimension = [](const Length& l) {
        return CustomWindowSize::Dimension{l.value, l.unit == Unit::percent ? CustomWindowSize::Dimension::Unit::percent
                                                                            : CustomWindowSize::Dimension::Unit::points};
    };
    CustomWindowSize size;
    size.width = dimension(width);
    size.height = dimension(height);
    // An anchor text the engine does not know falls back to center, since this conversion has no
    // way to fail.
    size.anchor = fromRawValue<WindowLayoutAnchor>(anchor.toStdString()).value_or(WindowLayoutAnchor::center);
    size.offset = {x, y};
    return size;
}

// The URL's scheme is lower-cased but the argument is not, so callers must pass a lower-case
// scheme.
bool DeepLink::hasScheme(const QUrl& url, const QString& scheme)
{
    return !url.scheme().isEmpty() && url.scheme().toLower() == scheme;
}

// parse calls this after percent-decoding, so "a%2Fb" arrives as "a/b" and is refused.
bool DeepLink::isAcceptableNoteName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (QChar c : name) {
        // Control characters would let a link name a note that no list can show or type.
        if (c == u'/' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<HotKeyAction> DeepLink::actionForEntryID(const QString& entryID)
{
    return HotKeyAction::fromEntryID(entryID);
}

std::optional<QString> DeepLink::entryIDForAction(const HotKeyAction& action)
{
    return action.entryID();
}

QUrl DeepLink::urlFromText(const QString& text)
{
    // A tolerant reading would turn a broken escape such as "%ZZ" into the text "%ZZ" and pass
    // it on; other characters a link should have escaped (spaces, braces) are still accepted.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        // The bounds test refuses an escape cut off at the end, such as "%4"; the test below 128
        // keeps the character within the range std::isxdigit is defined for.
        const auto isHex = [&](qsizetype at) { return at < text.size() && text[at].unicode() < 128 && std::isxdigit(text[at].unicode()); };
        if (!isHex(i + 1) || !isHex(i + 2))
            return QUrl();
    }
    return QUrl(text, QUrl::TolerantMode);
}

std::optional<DeepLink> DeepLink::parse(const QUrl& url, const QString& scheme)
{
    if (!url.isValid() || !hasScheme(url, scheme))
        return std::nullopt;
    // The query is read before the host is looked at, so a broken query refuses even a note or
    // chat link that has no use for input.
    auto input = deepLinkInputOfUrl(url);
    if (!input)
        return std::nullopt;
    // Both parts are taken still encoded so that escapes are decoded once, by the strict decoder:
    // a path with "%2541" becomes "%41", not "A".
    auto host = deepLinkDecoded(url.host(QUrl::FullyEncoded));
    auto rawPath = deepLinkDecoded(url.path(QUrl::FullyEncoded));
    if (!host || !rawPath)
        return std::nullopt;
    const QString hostName = host->toLower();
    const QString path = rawPath->isEmpty() ? QString() : rawPath->mid(1);

    if (hostName == u"settings") {
        if (path.isEmpty() || path.contains(u'/'))
            return std::nullopt;
        return DeepLink{Settings{path.toLower()}};
    }
    if (hostName == u"note") {
        if (!isAcceptableNoteName(path))
            return std::nullopt;
        return DeepLink{Note{path}};
    }
    if (hostName == u"chat") {
        auto id = parseHyphenatedUuid(path);
        if (!id)
            return std::nullopt;
        return DeepLink{Chat{*id}};
    }
    if (hostName == u"meeting") {
        if (path.isEmpty() || path.contains(QChar(0)) || path.size() > 4096)
            return std::nullopt;
        return DeepLink{Meeting{path}};
    }
    // Refused here as in DeepLinkCoordinator::handles; without this line "extensions" would be
    // tried as an entry kind below.
    if (hostName == u"extensions")
        return std::nullopt;
    // Hosts that stand alone, without a path. "search" followed by a path is not the launcher and
    // goes on to the entry lookup.
    if (path.isEmpty()) {
        if (hostName.isEmpty() || hostName == u"search")
            return DeepLink{Launcher{input->fallbackText}};
        if (hostName == u"window-size") {
            if (!input->arguments || !input->arguments->isNamed())
                return std::nullopt;
            auto size = AdHocWindowSize::fromDeepLinkArguments(std::get<DeepLinkInput::Fields>(input->arguments->value));
            if (!size)
                return std::nullopt;
            return DeepLink{WindowSize{*size}};
        }
        return std::nullopt;
    }
    auto action = actionForEntryID(hostName + u':' + path);
    if (!action)
        return std::nullopt;
    return DeepLink{Entry{*action, *input}};
}

std::optional<QUrl> DeepLink::url(const QString& entryID, const QString& scheme, const DeepLinkInput& input)
{
    // Reads the identifier first, so no link is built for one that does not name an action.
    auto action = actionForEntryID(entryID);
    if (!action)
        return std::nullopt;
    const qsizetype colon = entryID.indexOf(u':');
    // Splits at the first colon, "command:define" becoming "command/define"; later colons stay in
    // the path part.
    QString text = scheme + QStringLiteral("://") + entryID.left(colon) + u'/' + percentEncodedLinkPath(entryID.mid(colon + 1));
    if (const QString query = input.queryText(); !query.isEmpty())
        text += u'?' + query;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> DeepLink::urlForNote(const QString& name, const QString& scheme)
{
    QUrl url(scheme + QStringLiteral("://note/") + percentEncodedLinkPath(name),
             QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> DeepLink::urlForChat(const QUuid& chat, const QString& scheme)
{
    QUrl url(scheme + QStringLiteral("://chat/") + lowerUuidText(chat), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool DeepLink::requiresConsent(const HotKeyAction& action)
{
    switch (action.kind()) {
    case HotKeyAction::Kind::command:
        // Command payloads carry the "command:" prefix that the slug table leaves out. A new
        // command that acts must be added to the table, or it runs from outside links without a
        // question.
        for (const char* slug : kConsentCommands)
            if (action.payload() == QStringLiteral("command:") + QLatin1String(slug))
                return true;
        return false;
    case HotKeyAction::Kind::settingsPane:
    case HotKeyAction::Kind::togglePalette:
        return false;
    // Kinds not named above ask, so a kind added later asks until it is listed here.
    default:
        return true;
    }
}

} // namespace kv
