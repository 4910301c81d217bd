#include "calendar/ics_calendar_source.h"

#include "calendar/calendar_visibility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

#include <map>
#include <memory>
#include <set>

namespace kv {
namespace {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString text(const char* value)
{
    return value ? QString::fromUtf8(value) : QString();
}

std::optional<QString> optionalText(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    return QString::fromUtf8(value);
}

QString tzidOf(icalproperty* property)
{
    if (!property)
        return {};
    icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    return parameter ? text(icalparameter_get_tzid(parameter)) : QString();
}

QTimeZone zoneFor(const QString& tzid)
{
    if (tzid.isEmpty())
        return QTimeZone::systemTimeZone();
    // Some writers prefix the zone with a path ("/freeassociation.sourceforge.net/Europe/Berlin").
    QString name = tzid;
    if (const qsizetype slash = name.indexOf(QLatin1String("/Tzfile/")); slash >= 0)
        name = name.mid(slash + 8);
    QTimeZone zone(name.toUtf8());
    if (zone.isValid())
        return zone;
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name.toUtf8());
    if (!iana.isEmpty())
        return QTimeZone(iana);
    for (qsizetype i = name.indexOf(u'/'); i >= 0; i = name.indexOf(u'/', i + 1)) {
        QTimeZone tail(name.mid(i + 1).toUtf8());
        if (tail.isValid())
            return tail;
    }
    return QTimeZone::systemTimeZone();
}

QDateTime icalDateTime(const icaltimetype& t, const QString& tzid)
{
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t))
        return {};
    const QDate date(t.year, t.month, t.day);
    if (t.is_date)
        return QDateTime(date, QTime(0, 0), QTimeZone::systemTimeZone());
    const QTime time(t.hour, t.minute, std::min(t.second, 59));
    if (icaltime_is_utc(t))
        return QDateTime(date, time, QTimeZone::utc());
    return QDateTime(date, time, zoneFor(tzid));
}

CalendarParticipant participant(icalproperty* property, const char* value, const std::vector<QString>& ownAddresses)
{
    CalendarParticipant p;
    p.url = text(value);
    if (const auto address = MeetingLink::emailAddress(p.url))
        p.isCurrentUser = std::ranges::any_of(ownAddresses, [&](const QString& own) { return own.compare(*address, Qt::CaseInsensitive) == 0; });
    if (icalparameter* status = icalproperty_get_first_parameter(property, ICAL_PARTSTAT_PARAMETER)) {
        using S = CalendarParticipant::Status;
        switch (icalparameter_get_partstat(status)) {
        case ICAL_PARTSTAT_NEEDSACTION: p.status = S::pending; break;
        case ICAL_PARTSTAT_ACCEPTED: p.status = S::accepted; break;
        case ICAL_PARTSTAT_DECLINED: p.status = S::declined; break;
        case ICAL_PARTSTAT_TENTATIVE: p.status = S::tentative; break;
        case ICAL_PARTSTAT_DELEGATED: p.status = S::delegated; break;
        case ICAL_PARTSTAT_COMPLETED: p.status = S::completed; break;
        case ICAL_PARTSTAT_INPROCESS: p.status = S::inProcess; break;
        default: p.status = S::unknown; break;
        }
        p.declined = p.status == S::declined;
    }
    if (icalparameter* cn = icalproperty_get_first_parameter(property, ICAL_CN_PARAMETER))
        p.name = optionalText(icalparameter_get_cn(cn));
    return p;
}

// What one VEVENT says, before it is placed in time.
struct EventTemplate {
    CalendarEventRecord record;
    QDateTime start;
    qint64 durationSeconds = 0;
    bool dateOnly = false;
    icaltimetype dtstart = icaltime_null_time();
    QString tzid;
};

std::optional<EventTemplate> readTemplate(icalcomponent* event, const QString& calendarID, const std::vector<QString>& ownAddresses)
{
    icalproperty* dtstartProperty = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
    if (!dtstartProperty)
        return std::nullopt;
    EventTemplate t;
    t.dtstart = icalproperty_get_dtstart(dtstartProperty);
    t.tzid = tzidOf(dtstartProperty);
    t.start = icalDateTime(t.dtstart, t.tzid);
    if (!t.start.isValid())
        return std::nullopt;
    t.dateOnly = t.dtstart.is_date;
    if (icalproperty* dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const icaltimetype endTime = icalproperty_get_dtend(dtend);
        const QDateTime end = icalDateTime(endTime, tzidOf(dtend));
        if (!end.isValid())
            return std::nullopt;
        t.durationSeconds = t.dateOnly ? t.start.date().daysTo(end.date()) * 86400 : t.start.secsTo(end);
    } else if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        t.durationSeconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
    } else {
        t.durationSeconds = t.dateOnly ? 86400 : 0;
    }
    if (t.durationSeconds < 0)
        return std::nullopt;

    CalendarEventRecord& r = t.record;
    r.eventIdentifier = text(icalcomponent_get_uid(event));
    r.calendarItemIdentifier = r.eventIdentifier;
    r.title = optionalText(icalcomponent_get_summary(event));
    r.isAllDay = t.dateOnly;
    r.cancelled = icalcomponent_get_status(event) == ICAL_STATUS_CANCELLED;
    r.calendarID = calendarID;
    if (icalproperty* url = icalcomponent_get_first_property(event, ICAL_URL_PROPERTY))
        r.url = optionalText(icalproperty_get_url(url));
    r.location = optionalText(icalcomponent_get_location(event));
    r.notes = optionalText(icalcomponent_get_description(event));
    for (icalproperty* a = icalcomponent_get_first_property(event, ICAL_ATTENDEE_PROPERTY); a;
         a = icalcomponent_get_next_property(event, ICAL_ATTENDEE_PROPERTY))
        r.attendees.push_back(participant(a, icalproperty_get_attendee(a), ownAddresses));
    if (icalproperty* organizer = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY))
        r.organizer = participant(organizer, icalproperty_get_organizer(organizer), ownAddresses);
    return t;
}

CalendarEventRecord occurrence(const EventTemplate& t, const QDateTime& start)
{
    CalendarEventRecord r = t.record;
    r.start = start;
    r.end = t.dateOnly ? start.addDays(t.durationSeconds / 86400) : start.addSecs(t.durationSeconds);
    return r;
}

bool overlaps(const CalendarEventRecord& r, const QDateTime& start, const QDateTime& end)
{
    // A zero-length event at the window's start still belongs to it.
    return r.start < end && (r.end > start || (r.end == r.start && r.start >= start));
}

struct Expansion {
    const EventTemplate& t;
    icalcomponent* event;
    const QDateTime& windowStart;
    const QDateTime& windowEnd;
    const std::set<qint64>& moved; // starts (ms) replaced by an override

    void run(std::vector<CalendarEventRecord>& into) const
    {
        std::set<qint64> excluded = moved;
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
            const QDateTime when = icalDateTime(icalproperty_get_exdate(p), tzidOf(p));
            if (when.isValid())
                excluded.insert(t.dateOnly ? QDateTime(when.date(), QTime(0, 0), t.start.timeZone()).toMSecsSinceEpoch()
                                           : when.toMSecsSinceEpoch());
        }
        std::set<qint64> seen;
        const auto add = [&](const QDateTime& start) {
            const qint64 key = start.toMSecsSinceEpoch();
            if (excluded.contains(key) || !seen.insert(key).second)
                return;
            CalendarEventRecord r = occurrence(t, start);
            if (overlaps(r, windowStart, windowEnd))
                into.push_back(std::move(r));
        };

        icalproperty* rruleProperty = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
        if (!rruleProperty) {
            add(t.start);
        } else {
            const icalrecurrencetype rule = icalproperty_get_rrule(rruleProperty);
            icaltimetype first = t.dtstart;
            first.zone = nullptr; // walk in the event's own wall time; the zone is applied per occurrence
            icalrecur_iterator* it = icalrecur_iterator_new(rule, first);
            if (it) {
                for (int n = 0; n < IcsCalendarSource::kMaxOccurrencesPerEvent; ++n) {
                    const icaltimetype next = icalrecur_iterator_next(it);
                    if (icaltime_is_null_time(next))
                        break;
                    icaltimetype placed = next;
                    if (icaltime_is_utc(t.dtstart))
                        placed.zone = icaltimezone_get_utc_timezone();
                    const QDateTime start = icalDateTime(placed, t.tzid);
                    if (!start.isValid() || start >= windowEnd)
                        break;
                    add(start);
                }
                icalrecur_iterator_free(it);
            }
        }
        for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
            const icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            const icaltimetype when = icaltime_is_null_time(rdate.time) ? rdate.period.start : rdate.time;
            const QDateTime start = icalDateTime(when, tzidOf(p));
            if (start.isValid())
                add(start);
        }
    }
};

QString icsText(const char* s)
{
    return QCoreApplication::translate("Calendar", s);
}

} // namespace

std::optional<MeetingEvent::CalendarColor> parseCalendarColor(const QString& value)
{
    const QString hex = value.trimmed();
    if (!hex.startsWith(u'#') || (hex.size() != 7 && hex.size() != 9))
        return std::nullopt;
    bool ok = false;
    const uint rgb = hex.mid(1, 6).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return MeetingEvent::CalendarColor{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0};
}

IcsCalendarSource::IcsCalendarSource(QString folder, std::vector<QString> ownAddresses)
    : m_folder(std::move(folder)), m_ownAddresses(std::move(ownAddresses))
{
}

void IcsCalendarSource::readCalendar(const QByteArray& data, const QString& calendarID, const QString& fallbackTitle,
                                     const QDateTime& start, const QDateTime& end, const std::vector<QString>& ownAddresses,
                                     CalendarSnapshot& into)
{
    icalerror_set_errors_are_fatal(0);
    Component root(icalparser_parse_string(data.constData()));
    if (!root || (icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT && icalcomponent_isa(root.get()) != ICAL_XROOT_COMPONENT)) {
        into.problems.push_back(icsText("“%1” is not an iCalendar file.").arg(fallbackTitle));
        return;
    }
    std::vector<icalcomponent*> calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT)
        calendars.push_back(root.get());
    else
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);

    CalendarSnapshot::Calendar calendar{{calendarID, fallbackTitle, icsText("On This Computer")}, std::nullopt};
    std::vector<icalcomponent*> events;
    for (icalcomponent* vcalendar : calendars) {
        for (icalproperty* p = icalcomponent_get_first_property(vcalendar, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(vcalendar, ICAL_ANY_PROPERTY)) {
            const QString name = text(icalproperty_get_property_name(p)).toUpper();
            const QString value = text(icalproperty_get_value_as_string(p));
            if (name == QLatin1String("X-WR-CALNAME") && !value.trimmed().isEmpty())
                calendar.calendar.title = value.trimmed();
            else if (name == QLatin1String("COLOR") || name == QLatin1String("X-APPLE-CALENDAR-COLOR"))
                calendar.color = parseCalendarColor(value);
        }
        for (icalcomponent* e = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT); e;
             e = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT))
            events.push_back(e);
    }
    into.calendars.push_back(calendar);

    // Occurrences that an override (RECURRENCE-ID) replaces, by event.
    std::map<QString, std::set<qint64>> moved;
    for (icalcomponent* e : events) {
        icalproperty* rid = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY);
        if (!rid)
            continue;
        const QDateTime when = icalDateTime(icalproperty_get_recurrenceid(rid), tzidOf(rid));
        if (when.isValid())
            moved[text(icalcomponent_get_uid(e))].insert(when.toMSecsSinceEpoch());
    }
    static const std::set<qint64> none;
    for (icalcomponent* e : events) {
        const auto t = readTemplate(e, calendarID, ownAddresses);
        if (!t) {
            into.problems.push_back(icsText("An event in “%1” has no usable time and was skipped.").arg(fallbackTitle));
            continue;
        }
        const bool isOverride = icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY) != nullptr;
        if (isOverride) {
            CalendarEventRecord r = occurrence(*t, t->start);
            if (overlaps(r, start, end))
                into.events.push_back(std::move(r));
            continue;
        }
        const auto found = moved.find(t->record.eventIdentifier);
        Expansion{*t, e, start, end, found == moved.end() ? none : found->second}.run(into.events);
    }
}

CalendarSnapshot IcsCalendarSource::fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore)
{
    return read(start, end, hiddenByStore, m_ownAddresses);
}

CalendarSnapshot IcsCalendarSource::read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore,
                                         const std::vector<QString>& ownAddresses) const
{
    // The settings window's choice joins the store's own.
    std::vector<QString> hidden = readHiddenCalendars(m_folder);
    hidden.insert(hidden.end(), hiddenByStore.begin(), hiddenByStore.end());
    CalendarSnapshot snapshot;
    const QDir dir(m_folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& info : files) {
        const QString id = info.fileName();
        const QString title = info.completeBaseName();
        if (info.size() > kMaxFileBytes) {
            snapshot.problems.push_back(icsText("“%1” is too large to read.").arg(title));
            continue;
        }
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            snapshot.problems.push_back(icsText("“%1” could not be read.").arg(title));
            continue;
        }
        // Asking for the cap would allocate the cap for every file; the size was checked above,
        // and a file that grows meanwhile is still cut at the cap.
        const QByteArray data = file.read(std::min(file.size() + 1, kMaxFileBytes));
        CalendarSnapshot one;
        readCalendar(data, id, title, start, end, ownAddresses, one);
        snapshot.calendars.insert(snapshot.calendars.end(), one.calendars.begin(), one.calendars.end());
        snapshot.problems.insert(snapshot.problems.end(), one.problems.begin(), one.problems.end());
        if (std::ranges::find(hidden, id) == hidden.end())
            snapshot.events.insert(snapshot.events.end(), std::make_move_iterator(one.events.begin()),
                                   std::make_move_iterator(one.events.end()));
    }
    return snapshot;
}

std::expected<void, QString> IcsCalendarSource::createEvent(const QString& title, const QDateTime& start, const QDateTime& end)
{
    if (!QDir().mkpath(m_folder))
        return std::unexpected(icsText("The calendar folder could not be created."));
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(m_folder).filePath(QStringLiteral("Kestrova.ics"));
    QByteArray existing;
    if (QFile file(path); file.exists()) {
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
            return std::unexpected(icsText("“Kestrova.ics” could not be read."));
        existing = file.readAll();
    }
    const QByteArray block = newEventText(title, start, end);
    QByteArray out;
    const qsizetype close = existing.lastIndexOf("END:VCALENDAR");
    if (close >= 0) {
        out = existing.left(close) + block + existing.mid(close);
    } else if (existing.trimmed().isEmpty()) {
        out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Lornquist//Kestrova//EN\r\nX-WR-CALNAME:Kestrova\r\n" + block +
              "END:VCALENDAR\r\n";
    } else {
        return std::unexpected(icsText("“Kestrova.ics” is not an iCalendar file."));
    }
    QSaveFile save(path);
    if (!save.open(QIODevice::WriteOnly) || save.write(out) != out.size() || !save.commit())
        return std::unexpected(icsText("The event could not be saved."));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return {};
}

QByteArray IcsCalendarSource::newEventText(const QString& title, const QDateTime& start, const QDateTime& end)
{
    icalerror_set_errors_are_fatal(0);
    Component event(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    const QByteArray uid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8();
    const QByteArray summary = title.toUtf8();
    const auto utc = [](const QDateTime& when) {
        return icaltime_from_timet_with_zone(when.toSecsSinceEpoch(), 0, icaltimezone_get_utc_timezone());
    };
    icalcomponent_add_property(event.get(), icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(event.get(), icalproperty_new_dtstamp(utc(QDateTime::currentDateTimeUtc())));
    icalcomponent_add_property(event.get(), icalproperty_new_dtstart(utc(start)));
    icalcomponent_add_property(event.get(), icalproperty_new_dtend(utc(end)));
    icalcomponent_add_property(event.get(), icalproperty_new_summary(summary.constData()));
    return QByteArray(icalcomponent_as_ical_string(event.get()));
}

std::optional<QString> IcsCalendarSource::eventLocation(const QString& calendarID) const
{
    if (calendarID.isEmpty() || calendarID.contains(u'/') || calendarID == QLatin1String("..") || calendarID.contains(QChar(0)))
        return std::nullopt;
    const QString path = QDir(m_folder).filePath(calendarID);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

} // namespace kv
