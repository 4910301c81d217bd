/*
 * Turns one raw calendar record into a value that can be compared and shown as it stands. read()
 * picks a name, an answer and the organiser flag for each participant, then passes the location
 * and notes on unchanged to the constructor. The constructor does the cleaning and ordering, so
 * values built directly follow the same rules as those from read(). Text that ends up empty
 * becomes an absent value, not an empty string.
 */
#include "calendar/meeting_details.h"

#include <QRegularExpression>

#include <algorithm>

namespace kv {
namespace {

std::optional<QString> nonEmpty(QString text)
{
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

MeetingDetails::MeetingDetails(QString meetingID, const std::optional<QString>& location, const std::optional<QString>& notes,
                               std::vector<Attendee> attendees)
    : m_meetingID(std::move(meetingID)), m_attendees(std::move(attendees))
{
    if (location)
        m_location = nonEmpty(location->trimmed());
    if (notes)
        m_notes = plainTextFromNotes(*notes);
    // Equality compares attendees in order. The stable form keeps the given order within both
    // groups: with Bo and Di as organisers, Ann, Bo, Cy, Di becomes Bo, Di, Ann, Cy.
    std::ranges::stable_partition(m_attendees, &Attendee::isOrganizer);
}

std::optional<QString> plainTextFromNotes(const QString& notes)
{
    // The \b after the name keeps "<bold>" from passing as "<b>".
    static const QRegularExpression knownTag(QStringLiteral(R"(<\/?(?:a|b|i|u|p|br|div|span|strong|em|ul|ol|li)\b[^>]*>)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!notes.contains(knownTag))
        return nonEmpty(notes.trimmed());
    static const QRegularExpression lineBreak(QStringLiteral(R"((?:<br\s*\/?>|<\/(?:p|div|li)>))"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression listItem(QStringLiteral(R"(<li\b[^>]*>)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression anyTag(QStringLiteral(R"(<[^>]+>)"));
    static const QRegularExpression blankLines(QStringLiteral(R"(\n{3,})"));
    QString text = notes;
    // Only "<br>" and closing block tags break a line, so "<p>One</p><p>Two</p>" gets one break
    // between the words and one at the end, which the final trim removes.
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(listItem, QStringLiteral("\u2022 "));
    // Must follow the two steps above, whose tags it would delete, and precede the entities, so
    // that "&lt;b&gt;" survives as the text "<b>".
    text.replace(anyTag, QString());
    // "&amp;" last, so an escaped entity stays the entity's text.
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(blankLines, QStringLiteral("\n\n"));
    return nonEmpty(text.trimmed());
}

MeetingDetails::Attendee::Response MeetingDetails::response(CalendarParticipant::Status status)
{
    using S = CalendarParticipant::Status;
    switch (status) {
    case S::accepted: return Attendee::Response::accepted;
    case S::declined: return Attendee::Response::declined;
    case S::tentative: return Attendee::Response::tentative;
    // Delegated, inProcess and unknown end here, along with pending.
    default: return Attendee::Response::pending;
    }
}

MeetingDetails MeetingDetails::read(const QString& meetingID, const CalendarEventRecord& record)
{
    const std::optional<QString> organizerURL = record.organizer ? std::optional(record.organizer->url) : std::nullopt;
    std::vector<Attendee> attendees;
    for (const CalendarParticipant& p : record.attendees) {
        Attendee a;
        if (p.name && !p.name->isEmpty())
            a.name = *p.name;
        else if (const auto address = MeetingLink::emailAddress(p.url))
            a.name = *address;
        else
            continue;
        a.response = response(p.status);
        // Compares the exact URL text; without an organiser in the record nobody is flagged.
        a.isOrganizer = organizerURL && *organizerURL == p.url;
        attendees.push_back(std::move(a));
    }
    return MeetingDetails(meetingID, record.location, record.notes, std::move(attendees));
}

} // namespace kv
