#pragma once
// One occurrence of a calendar event as the meeting features see it, and the join link found in
// its texts. Plain values, no Qt event loop needed.

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <vector>

namespace kv {

struct MeetingLink {
    enum class Provider { zoom, googleMeet, teams, webex, jitsi, whereby, chime, gotoMeeting, blueJeans, skype, telemost, generic };
    static constexpr std::array allProviders{Provider::zoom,    Provider::googleMeet, Provider::teams,       Provider::webex,
                                             Provider::jitsi,   Provider::whereby,    Provider::chime,       Provider::gotoMeeting,
                                             Provider::blueJeans, Provider::skype,    Provider::telemost,    Provider::generic};

    Provider provider = Provider::generic;
    QUrl url;
    std::optional<QString> account;

    friend bool operator==(const MeetingLink&, const MeetingLink&) = default;

    // The first link of a named service in the fields (in order, then in text order), else the
    // first other web link; absent fields are skipped. The account is carried over unchanged.
    static std::optional<MeetingLink> detect(const std::vector<std::optional<QString>>& fields, const std::optional<QString>& account);
    // The http(s) addresses written in a text, in order, cut at stop characters and without
    // trailing punctuation.
    static std::vector<QUrl> candidateURLs(const QString& text);
    // The named service of a lower-cased host (exact or a sub-domain), never `generic`.
    static std::optional<Provider> matching(const QString& host);
    // Whether a named service's path has its meeting form.
    static bool acceptsPath(Provider provider, const QString& encodedPath);
    // The address of a "mailto:" participant URL when it holds an at sign.
    static std::optional<QString> emailAddress(const QString& participantURL);
};

QString providerRawValue(MeetingLink::Provider provider);
std::optional<MeetingLink::Provider> meetingProviderFromRaw(const QString& raw);
QString displayName(MeetingLink::Provider provider);
// The meeting service's hosts, lower case; the first is the one application links use.
const std::vector<QString>& providerHosts(MeetingLink::Provider provider);

struct MeetingEvent {
    struct CalendarColor {
        double red = 0, green = 0, blue = 0;
        friend bool operator==(const CalendarColor&, const CalendarColor&) = default;
    };

    QString id;
    QString title;
    QDateTime start;
    QDateTime end;
    bool isAllDay = false;
    bool isDeclined = false;
    QString calendarID;
    QString calendarName;
    std::optional<CalendarColor> calendarColor;
    QString calendarItemID;
    std::optional<MeetingLink> link;

    friend bool operator==(const MeetingEvent& a, const MeetingEvent& b)
    {
        return a.id == b.id && a.title == b.title && a.start == b.start && a.end == b.end && a.isAllDay == b.isAllDay &&
               a.isDeclined == b.isDeclined && a.calendarID == b.calendarID && a.calendarName == b.calendarName &&
               a.calendarColor == b.calendarColor && a.calendarItemID == b.calendarItemID && a.link == b.link;
    }
};

// The id of one occurrence: the event's identifier, "|", and its start as seconds since
// 2001-01-01 UTC in the shortest form that reads back exactly, always with a fraction.
QString meetingEventID(const QString& identifier, const QDateTime& start);
// The symbol of a meeting: "calendar" without link, "link" for a plain web link, else "video.fill".
QString meetingSymbolName(const MeetingEvent& meeting);

} // namespace kv
