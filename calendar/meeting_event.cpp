/*
 * Finds the join link in an event's texts and builds the id, name and symbol that go with a
 * meeting. detect() drives the search: candidateURLs() cuts addresses out of each text, matching()
 * tells the service from the host, and acceptsPath() turns down pages of that service that do not
 * look like a meeting. The numeric value of Provider indexes the name and host tables, so the enum
 * and these tables must keep the same order.
 */
#include "calendar/meeting_event.h"

#include <QCoreApplication>

#include <charconv>

namespace kv {
namespace {

using P = MeetingLink::Provider;

// Indexed by the enum value, and meetingProviderFromRaw() casts the index back, so a name in the
// wrong place breaks both directions.
constexpr std::array<const char*, 12> kProviderNames{"zoom",  "googleMeet", "teams", "webex",     "jitsi", "whereby",
                                                     "chime", "gotoMeeting", "blueJeans", "skype", "telemost", "generic"};
// One entry shorter than the names above: generic has no row, which works only while it is the
// last enumerator.
constexpr std::array<const char*, 11> kDisplayNames{"Zoom",   "Google Meet",  "Microsoft Teams", "Webex",
                                                    "Jitsi",  "Whereby",      "Amazon Chime",    "GoTo Meeting",
                                                    "BlueJeans", "Skype",     "Yandex Telemost"};

// Characters that end an address in running text. A semicolon is not among them, so two addresses
// joined by one stay a single candidate. The hex codes are the double angle quotation marks and
// the no-break space.
bool isStopCharacter(QChar c)
{
    switch (c.unicode()) {
    case u' ': case u'\t': case u'\n': case u'\r': case u'"': case u'\'': case u'<': case u'>':
    case 0x00AB: case 0x00BB: case 0x00A0: return true;
    default: return false;
    }
}

// Dropped only from the end of an address; a dot in the host or the question mark before a query
// stays.
bool isTrailingPunctuation(QChar c)
{
    switch (c.unicode()) {
    case u'.': case u',': case u';': case u':': case u')': case u']': case u'}': case u'!': case u'?': return true;
    default: return false;
    }
}

} // namespace

QString providerRawValue(P provider)
{
    return QString::fromLatin1(kProviderNames[static_cast<std::size_t>(provider)]);
}

std::optional<P> meetingProviderFromRaw(const QString& raw)
{
    // The comparison is exact, including case: "googleMeet" is found, "Zoom" is not.
    for (std::size_t i = 0; i < kProviderNames.size(); ++i)
        if (raw == QLatin1String(kProviderNames[i]))
            return static_cast<P>(i);
    return std::nullopt;
}

QString displayName(P provider)
{
    // Has to come before the table lookup, which has no entry for generic.
    if (provider == P::generic)
        return QCoreApplication::translate("Calendar", "Meeting Link");
    return QString::fromLatin1(kDisplayNames[static_cast<std::size_t>(provider)]);
}

const std::vector<QString>& providerHosts(P provider)
{
    // Built once and kept, so the returned reference stays valid. The last row is empty, which is
    // why matching() can loop over all providers and still never return generic.
    static const std::array<std::vector<QString>, 12> hosts{{
        {QStringLiteral("zoom.us"), QStringLiteral("zoom.com"), QStringLiteral("zoomgov.com")},
        {QStringLiteral("meet.google.com")},
        {QStringLiteral("teams.microsoft.com"), QStringLiteral("gov.teams.microsoft.us"), QStringLiteral("teams.live.com")},
        {QStringLiteral("webex.com"), QStringLiteral("webex.com.cn")},
        {QStringLiteral("meet.jit.si"), QStringLiteral("8x8.vc")},
        {QStringLiteral("whereby.com")},
        {QStringLiteral("chime.aws")},
        {QStringLiteral("gotomeeting.com"), QStringLiteral("gotomeet.me"), QStringLiteral("app.goto.com")},
        {QStringLiteral("bluejeans.com")},
        {QStringLiteral("join.skype.com")},
        {QStringLiteral("telemost.yandex.ru"), QStringLiteral("telemost.yandex.com"), QStringLiteral("telemost.360.yandex.ru")},
        {},
    }};
    return hosts[static_cast<std::size_t>(provider)];
}

std::vector<QUrl> MeetingLink::candidateURLs(const QString& text)
{
    std::vector<QUrl> urls;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype found = text.indexOf(QLatin1String("http"), position, Qt::CaseInsensitive);
        if (found < 0)
            break;
        qsizetype stop = found;
        while (stop < text.size() && !isStopCharacter(text.at(stop)))
            ++stop;
        qsizetype end = stop;
        while (end > found && isTrailingPunctuation(text.at(end - 1)))
            --end;
        const QString candidate = text.mid(found, end - found);
        const QString lower = candidate.toLower();
        // The search hits any "http", so words such as "httpd" are dropped here.
        if (lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"))) {
            const QUrl url(candidate, QUrl::StrictMode);
            if (url.isValid())
                urls.push_back(url);
        }
        // Goes on from the stop character, so an address inside another one's query is not listed
        // separately.
        position = std::max(stop, found + 1);
    }
    return urls;
}

std::optional<P> MeetingLink::matching(const QString& host)
{
    for (const P provider : allProviders) {
        for (const QString& candidate : providerHosts(provider)) {
            // The size check keeps the index below from going negative, and the dot marks a real
            // sub-domain. In "acme.zoom.us" (12 characters, candidate 7) position 4 is a dot, so
            // it matches; in "notzoom.us" position 2 is "t", so it does not.
            if (host == candidate || (host.endsWith(candidate) && host.size() > candidate.size() &&
                                      host.at(host.size() - candidate.size() - 1) == u'.'))
                return provider;
        }
    }
    return std::nullopt;
}

bool MeetingLink::acceptsPath(P provider, const QString& encodedPath)
{
    // Empty parts are skipped, so "/j/123/" gives "j" and "123". The path is still encoded, so an
    // escaped slash does not split a piece.
    QStringList pieces = encodedPath.split(u'/', Qt::SkipEmptyParts);
    for (QString& piece : pieces)
        piece = piece.toLower();
    const auto has = [&](std::initializer_list<const char*> names) {
        for (const char* name : names)
            if (pieces.contains(QLatin1String(name)))
                return true;
        return false;
    };
    switch (provider) {
    case P::zoom: return has({"j", "w", "s", "my"});
    // Exactly one piece: "/abc-defg-hij" passes, "/abc/def" and "/tel" do not.
    case P::googleMeet: return pieces.size() == 1 && pieces.front() != QLatin1String("tel");
    case P::teams: return has({"meetup-join", "meet"});
    // The "j" must come first and be followed by something, so "/j" alone fails.
    case P::telemost: return pieces.size() >= 2 && pieces.front() == QLatin1String("j");
    case P::generic: return true;
    // The remaining services need only a path that is not empty, which rules out their bare home
    // page.
    default: return !pieces.isEmpty();
    }
}

std::optional<MeetingLink> MeetingLink::detect(const std::vector<std::optional<QString>>& fields, const std::optional<QString>& account)
{
    // Holds the first link to an unrecognised host. It is returned only after every field has been
    // searched without finding an accepted link of a named service.
    std::optional<MeetingLink> generic;
    for (const auto& field : fields) {
        if (!field)
            continue;
        for (const QUrl& url : candidateURLs(*field)) {
            const QString scheme = url.scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
                continue;
            // The encoded form gives international names in ASCII, the same form as the host
            // table.
            const QString host = url.host(QUrl::FullyEncoded).toLower();
            if (host.isEmpty())
                continue;
            const auto provider = matching(host);
            if (!provider) {
                if (!generic)
                    generic = MeetingLink{P::generic, url, account};
                continue;
            }
            // A refused page of a named service is dropped and does not become the generic link
            // either.
            if (!acceptsPath(*provider, url.path(QUrl::FullyEncoded)))
                continue;
            return MeetingLink{*provider, url, account};
        }
    }
    return generic;
}

std::optional<QString> MeetingLink::emailAddress(const QString& participantURL)
{
    if (!participantURL.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return std::nullopt;
    // Seven is the length of "mailto:".
    const QString rest = participantURL.mid(7);
    QString decoded = QUrl::fromPercentEncoding(rest.toUtf8());
    // Escapes that are not valid UTF-8 decode to the replacement character; the text is then kept
    // as written.
    if (decoded.contains(QChar::ReplacementCharacter))
        decoded = rest;
    // Checked after decoding, so "Ann%40example.com" counts as an address.
    if (!decoded.contains(u'@'))
        return std::nullopt;
    return decoded;
}

QString meetingEventID(const QString& identifier, const QDateTime& start)
{
    constexpr qint64 kReferenceDate = 978307200; // 2001-01-01 00:00:00 UTC in Unix seconds
    // One minute past the reference date gives 60, one minute before it gives -60; milliseconds
    // become the fraction, as in 60.5.
    const double seconds = double(start.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDate);
    std::array<char, 64> buffer{};
    // Fixed notation: the plain shortest form would write round instants such as 800000000 s as
    // "8e+08", which changes the id an occurrence had before.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds, std::chars_format::fixed);
    QString number = QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
    // The shortest form of a whole number has no point, so "60" becomes "60.0". The letters occur
    // only in "nan" and "inf", which get no suffix.
    if (!number.contains(u'.') && !number.contains(u'n') && !number.contains(u'i'))
        number += QStringLiteral(".0");
    return identifier + u'|' + number;
}

QString meetingSymbolName(const MeetingEvent& meeting)
{
    // Comes first because the line below reads through the link.
    if (!meeting.link)
        return QStringLiteral("calendar");
    return meeting.link->provider == P::generic ? QStringLiteral("link") : QStringLiteral("video.fill");
}

} // namespace kv
