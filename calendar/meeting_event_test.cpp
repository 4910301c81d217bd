#include "calendar/meeting_event.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace kv {
namespace {

using P = MeetingLink::Provider;

std::optional<P> providerOf(std::vector<std::optional<QString>> fields)
{
    const auto link = MeetingLink::detect(fields, std::nullopt);
    return link ? std::optional(link->provider) : std::nullopt;
}

TEST(MeetingLinkTest, DetectionTable)
{
    struct Case {
        std::vector<std::optional<QString>> fields;
        std::optional<P> provider;
        QString url;
    };
    const std::vector<Case> cases{
        // A help page of a named service is skipped altogether; the later generic page wins.
        {{QStringLiteral("Room 4"), QStringLiteral("Help: https://zoom.us/ then https://example.org/agenda")},
         P::generic, QStringLiteral("https://example.org/agenda")},
        // A named provider later in the text wins over an earlier generic link.
        {{QStringLiteral("Docs https://docs.example.com/x and join https://acme.zoom.us/j/123456?pwd=abc")},
         P::zoom, QStringLiteral("https://acme.zoom.us/j/123456?pwd=abc")},
        // Across fields too: a named link in the notes beats a generic URL field.
        {{QStringLiteral("https://example.com/page"), std::nullopt, QStringLiteral("https://meet.google.com/abc-defg-hij")},
         P::googleMeet, QStringLiteral("https://meet.google.com/abc-defg-hij")},
        {{QStringLiteral("https://meet.google.com/abc/def")}, std::nullopt, {}},
        {{QStringLiteral("https://meet.google.com/tel")}, std::nullopt, {}},
        {{QStringLiteral("Join: https://teams.microsoft.com/l/meetup-join/19%3ameeting_x/0")}, P::teams,
         QStringLiteral("https://teams.microsoft.com/l/meetup-join/19%3Ameeting_x/0")},
        {{QStringLiteral("https://teams.live.com/meet/9384")}, P::teams, QStringLiteral("https://teams.live.com/meet/9384")},
        // Angle brackets, a trailing comma, a closing parenthesis and a full stop come off.
        {{QStringLiteral("see <https://whereby.com/room>, ok")}, P::whereby, QStringLiteral("https://whereby.com/room")},
        {{QStringLiteral("(at https://meet.jit.si/Standup).")}, P::jitsi, QStringLiteral("https://meet.jit.si/Standup")},
        {{QStringLiteral("HTTPS://ACME.WEBEX.COM/meet/bob")}, P::webex, QStringLiteral("https://acme.webex.com/meet/bob")},
        // A host that only ends with the same letters is not the service.
        {{QStringLiteral("https://notzoom.us/j/1")}, P::generic, QStringLiteral("https://notzoom.us/j/1")},
        {{QStringLiteral("https://telemost.yandex.ru/j/12345")}, P::telemost, QStringLiteral("https://telemost.yandex.ru/j/12345")},
        {{QStringLiteral("https://telemost.yandex.ru/j")}, std::nullopt, {}},
        {{QStringLiteral("no links here, httpd is a word")}, std::nullopt, {}},
        {{std::nullopt, std::nullopt}, std::nullopt, {}},
        {{QStringLiteral("<a href=\"https://zoom.us/my/alice\">Join</a>")}, P::zoom, QStringLiteral("https://zoom.us/my/alice")},
    };
    for (const Case& c : cases) {
        const auto link = MeetingLink::detect(c.fields, QStringLiteral("me@example.com"));
        SCOPED_TRACE(c.fields.empty() || !c.fields.back() ? "none" : c.fields.back()->toStdString());
        ASSERT_EQ(link.has_value(), c.provider.has_value());
        if (!link)
            continue;
        EXPECT_EQ(link->provider, *c.provider);
        EXPECT_EQ(link->url.toString(QUrl::FullyEncoded), c.url);
        EXPECT_EQ(link->account, QStringLiteral("me@example.com"));
    }
}

TEST(MeetingLinkTest, CandidatesKeepTheirOrderAndProvidersTheirNames)
{
    const auto urls = MeetingLink::candidateURLs(QStringLiteral("Link:https://a.example/x;https://b.example/y?q=1]. And https://c.example/z"));
    // A semicolon does not end a link; the closing bracket and full stop do come off.
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].toString(), QStringLiteral("https://a.example/x;https://b.example/y?q=1"));
    EXPECT_EQ(urls[1].toString(), QStringLiteral("https://c.example/z"));
    EXPECT_EQ(providerOf({QStringLiteral("https://app.goto.com/meeting/123")}), P::gotoMeeting);
    EXPECT_EQ(meetingProviderFromRaw(QStringLiteral("Zoom")), std::nullopt);
    EXPECT_EQ(meetingProviderFromRaw(QStringLiteral("googleMeet")), P::googleMeet);
    EXPECT_EQ(displayName(P::teams), QStringLiteral("Microsoft Teams"));
    EXPECT_EQ(displayName(P::generic), QStringLiteral("Meeting Link"));
}

TEST(MeetingLinkTest, EmailAddressOfParticipants)
{
    EXPECT_EQ(MeetingLink::emailAddress(QStringLiteral("MAILTO:Ann%40example.com")), QStringLiteral("Ann@example.com"));
    EXPECT_EQ(MeetingLink::emailAddress(QStringLiteral("mailto:room-4")), std::nullopt);
    EXPECT_EQ(MeetingLink::emailAddress(QStringLiteral("https://x@example.com")), std::nullopt);
}

TEST(MeetingEventTest, IdentityOfOccurrences)
{
    const QDateTime whole(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc());
    EXPECT_EQ(meetingEventID(QStringLiteral("uid-1"), whole), QStringLiteral("uid-1|60.0"));
    const QDateTime fraction = whole.addMSecs(500);
    EXPECT_EQ(meetingEventID(QStringLiteral("uid-1"), fraction), QStringLiteral("uid-1|60.5"));
    const QDateTime before(QDate(2000, 12, 31), QTime(23, 59), QTimeZone::utc());
    EXPECT_EQ(meetingEventID(QStringLiteral("x"), before), QStringLiteral("x|-60.0"));
    const QDateTime modern(QDate(2026, 12, 17), QTime(10, 0), QTimeZone::utc());
    EXPECT_EQ(meetingEventID(QStringLiteral("x"), modern), QStringLiteral("x|819194400.0"));
    // A round number of seconds still reads as a plain decimal, not in exponent form.
    const QDateTime round = QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).addSecs(800000000);
    EXPECT_EQ(meetingEventID(QStringLiteral("x"), round), QStringLiteral("x|800000000.0"));
}

} // namespace
} // namespace kv
