#pragma once
// What the details screen shows of one meeting: where, its description as readable text, and who
// is invited with their answers. Values are normalised when made (trimmed location, calendar
// notes turned from HTML into text, organisers first), so any two can be compared as a whole and
// the store publishes new details only when something really changed.

#include "calendar/calendar_source.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv {

struct MeetingDetails {
    struct Attendee {
        enum class Response { accepted, tentative, declined, pending };

        QString name;
        Response response = Response::pending;
        bool isOrganizer = false;

        friend bool operator==(const Attendee&, const Attendee&) = default;
    };

    MeetingDetails() = default;
    MeetingDetails(QString meetingID, const std::optional<QString>& location, const std::optional<QString>& notes,
                   std::vector<Attendee> attendees);

    const QString& meetingID() const { return m_meetingID; }
    const std::optional<QString>& location() const { return m_location; }
    const std::optional<QString>& notes() const { return m_notes; }
    const std::vector<Attendee>& attendees() const { return m_attendees; }

    friend bool operator==(const MeetingDetails&, const MeetingDetails&) = default;

    // The details of one source record, for the meeting with `meetingID`. A participant with
    // neither a name nor a "mailto:" address is left out; the organiser shows only when they are
    // also an attendee.
    static MeetingDetails read(const QString& meetingID, const CalendarEventRecord& record);
    static Attendee::Response response(CalendarParticipant::Status status);

private:
    QString m_meetingID;
    std::optional<QString> m_location;
    std::optional<QString> m_notes;
    std::vector<Attendee> m_attendees;
};

// Calendar notes as plain text: notes with HTML tags lose them (line breaks and list items kept
// as lines, common entities decoded); notes without tags are only trimmed. None when nothing is
// left.
std::optional<QString> plainTextFromNotes(const QString& notes);

} // namespace kv

template <>
struct std::hash<kv::MeetingDetails::Attendee> {
    std::size_t operator()(const kv::MeetingDetails::Attendee& a) const noexcept
    {
        return qHash(a.name) ^ (std::size_t(a.response) << 1) ^ (std::size_t(a.isOrganizer) << 4);
    }
};
