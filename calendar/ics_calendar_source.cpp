#include "calendar/ics_calendar_source.h"

#include "calendar/calendar_visibility.h"
#include "platform/async.h"
#include "platform/fd_io.h"
#include "platform/whole_save_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUuid>

#include <libical/ical.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

// Reading is the hot path of every reload (thousands of files, each read whole): the files are
// scanned in place, line by line without copying, and only the properties the meeting features
// use are kept. libical does what is hard to get right: recurrence rules and durations.

namespace kv {
namespace {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

QString icsText(const char* s)
{
    return QCoreApplication::translate("Calendar", s);
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool same(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

QString utf8(std::string_view s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::optional<QString> optionalUtf8(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    return utf8(s);
}

// A TEXT value with its escapes (\n, \, \; \\) resolved.
QString text(std::string_view s)
{
    if (s.find('\\') == std::string_view::npos)
        return utf8(s);
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out.push_back(s[i]);
            continue;
        }
        const char next = s[++i];
        out.push_back(next == 'n' || next == 'N' ? '\n' : next);
    }
    return QString::fromStdString(out);
}

std::optional<QString> optionalText(std::string_view s)
{
    if (s.empty())
        return std::nullopt;
    return text(s);
}

// The file with folded lines joined: the file itself when nothing is folded, else `scratch`.
std::string_view unfolded(std::string_view in, std::string& scratch)
{
    if (in.find("\n ") == std::string_view::npos && in.find("\n\t") == std::string_view::npos)
        return in;
    scratch.clear();
    scratch.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        const auto foldAt = [&](std::size_t at) { return at < in.size() && (in[at] == ' ' || in[at] == '\t'); };
        if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n' && foldAt(i + 2)) {
            i += 2;
            continue;
        }
        if (c == '\n' && foldAt(i + 1)) {
            i += 1;
            continue;
        }
        scratch.push_back(c);
    }
    return scratch;
}

struct ContentLine {
    std::string_view name;
    std::string_view params; // after the first ';', without it
    std::string_view value;
};

bool splitLine(std::string_view line, ContentLine& out)
{
    std::size_t i = 0;
    while (i < line.size() && line[i] != ';' && line[i] != ':')
        ++i;
    if (i == line.size())
        return false;
    out.name = line.substr(0, i);
    out.params = {};
    if (line[i] == ':') {
        out.value = line.substr(i + 1);
        return true;
    }
    bool quoted = false;
    std::size_t j = i + 1;
    for (; j < line.size(); ++j) {
        if (line[j] == '"')
            quoted = !quoted;
        else if (line[j] == ':' && !quoted)
            break;
    }
    if (j == line.size())
        return false;
    out.params = line.substr(i + 1, j - i - 1);
    out.value = line.substr(j + 1);
    return true;
}

// The value of one parameter, unquoted; empty when absent.
std::string_view param(std::string_view params, std::string_view key)
{
    std::size_t pos = 0;
    while (pos < params.size()) {
        std::size_t end = pos;
        bool quoted = false;
        for (; end < params.size(); ++end) {
            if (params[end] == '"')
                quoted = !quoted;
            else if (params[end] == ';' && !quoted)
                break;
        }
        const std::string_view segment = params.substr(pos, end - pos);
        const std::size_t eq = segment.find('=');
        if (eq != std::string_view::npos && same(segment.substr(0, eq), key)) {
            std::string_view value = segment.substr(eq + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        pos = end + 1;
    }
    return {};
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

// Zones by TZID for one read: making a zone reads the system's rules.
class Zones {
public:
    const QTimeZone& system() const { return m_system; }
    const QTimeZone& get(std::string_view tzid)
    {
        if (tzid.empty())
            return m_system;
        const auto found = m_named.find(tzid);
        if (found != m_named.end())
            return found->second;
        return m_named.emplace(std::string(tzid), zoneFor(utf8(tzid))).first->second;
    }

private:
    QTimeZone m_system = QTimeZone::systemTimeZone();
    std::map<std::string, QTimeZone, std::less<>> m_named;
};

// A DATE ("20261218") or DATE-TIME ("20261218T093000", "…Z") value.
struct Stamp {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool isDate = false;
    bool utc = false;
};

std::optional<Stamp> parseStamp(std::string_view v)
{
    const auto number = [&](std::size_t at, std::size_t length, int& into) {
        if (at + length > v.size())
            return false;
        int n = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (v[i] < '0' || v[i] > '9')
                return false;
            n = n * 10 + (v[i] - '0');
        }
        into = n;
        return true;
    };
    Stamp s;
    if (!number(0, 4, s.year) || !number(4, 2, s.month) || !number(6, 2, s.day))
        return std::nullopt;
    if (v.size() == 8) {
        s.isDate = true;
        return s;
    }
    if (v.size() < 15 || (v[8] != 'T' && v[8] != 't') || !number(9, 2, s.hour) || !number(11, 2, s.minute) || !number(13, 2, s.second))
        return std::nullopt;
    if (v.size() == 16 && (v[15] == 'Z' || v[15] == 'z'))
        s.utc = true;
    else if (v.size() != 15)
        return std::nullopt;
    return s;
}

struct TimeValue {
    std::string_view value;
    std::string_view tzid;
};

icaltimetype icalTime(const Stamp& s)
{
    icaltimetype t = icaltime_null_time();
    t.year = s.year;
    t.month = s.month;
    t.day = s.day;
    t.hour = s.hour;
    t.minute = s.minute;
    t.second = s.second;
    t.is_date = s.isDate ? 1 : 0;
    if (s.utc)
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

QDateTime dateTime(const Stamp& s, std::string_view tzid, Zones& zones)
{
    const QDate date(s.year, s.month, s.day);
    if (!date.isValid())
        return {};
    // A day whose midnight the clocks skip begins at the first moment that exists.
    if (s.isDate)
        return date.startOfDay(zones.system());
    const QTime time(s.hour, s.minute, std::min(s.second, 59));
    if (!time.isValid())
        return {};
    if (s.utc)
        return QDateTime(date, time, QTimeZone::utc());
    return QDateTime(date, time, zones.get(tzid));
}

QDateTime dateTime(const TimeValue& v, Zones& zones)
{
    const auto stamp = parseStamp(v.value);
    return stamp ? dateTime(*stamp, v.tzid, zones) : QDateTime();
}

// One VEVENT as written, its texts still in the file's buffer.
struct RawEvent {
    std::string_view uid, summary, location, description, url, status, rrule, duration;
    std::optional<TimeValue> dtstart, dtend, recurrenceID;
    std::vector<TimeValue> exdates, rdates;
    std::vector<ContentLine> attendees;
    std::optional<ContentLine> organizer;
};

// Adds every value of a comma-separated list (EXDATE, RDATE; a PERIOD keeps its start).
void addTimes(const ContentLine& line, std::vector<TimeValue>& into)
{
    const std::string_view tzid = param(line.params, "TZID");
    std::string_view rest = line.value;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view one = rest.substr(0, comma);
        if (const std::size_t slash = one.find('/'); slash != std::string_view::npos)
            one = one.substr(0, slash);
        if (!one.empty())
            into.push_back({one, tzid});
        if (comma == std::string_view::npos)
            break;
        rest = rest.substr(comma + 1);
    }
}

void take(std::string_view& field, std::string_view value)
{
    if (field.empty())
        field = value;
}

void takeTime(std::optional<TimeValue>& field, const ContentLine& line)
{
    if (!field)
        field = TimeValue{line.value, param(line.params, "TZID")};
}

void readProperty(const ContentLine& line, RawEvent& e)
{
    const std::string_view n = line.name;
    if (same(n, "UID"))
        take(e.uid, line.value);
    else if (same(n, "SUMMARY"))
        take(e.summary, line.value);
    else if (same(n, "LOCATION"))
        take(e.location, line.value);
    else if (same(n, "DESCRIPTION"))
        take(e.description, line.value);
    else if (same(n, "URL"))
        take(e.url, line.value);
    else if (same(n, "STATUS"))
        take(e.status, line.value);
    else if (same(n, "RRULE"))
        take(e.rrule, line.value);
    else if (same(n, "DURATION"))
        take(e.duration, line.value);
    else if (same(n, "DTSTART"))
        takeTime(e.dtstart, line);
    else if (same(n, "DTEND"))
        takeTime(e.dtend, line);
    else if (same(n, "RECURRENCE-ID"))
        takeTime(e.recurrenceID, line);
    else if (same(n, "EXDATE"))
        addTimes(line, e.exdates);
    else if (same(n, "RDATE"))
        addTimes(line, e.rdates);
    else if (same(n, "ATTENDEE"))
        e.attendees.push_back(line);
    else if (same(n, "ORGANIZER") && !e.organizer)
        e.organizer = line;
}

CalendarParticipant participant(const ContentLine& line, const std::vector<QString>& ownAddresses)
{
    CalendarParticipant p;
    p.url = utf8(line.value);
    if (const auto address = MeetingLink::emailAddress(p.url))
        p.isCurrentUser = std::ranges::any_of(ownAddresses, [&](const QString& own) { return own.compare(*address, Qt::CaseInsensitive) == 0; });
    if (const std::string_view status = param(line.params, "PARTSTAT"); !status.empty()) {
        using S = CalendarParticipant::Status;
        if (same(status, "NEEDS-ACTION"))
            p.status = S::pending;
        else if (same(status, "ACCEPTED"))
            p.status = S::accepted;
        else if (same(status, "DECLINED"))
            p.status = S::declined;
        else if (same(status, "TENTATIVE"))
            p.status = S::tentative;
        else if (same(status, "DELEGATED"))
            p.status = S::delegated;
        else if (same(status, "COMPLETED"))
            p.status = S::completed;
        else if (same(status, "IN-PROCESS"))
            p.status = S::inProcess;
        p.declined = p.status == S::declined;
    }
    p.name = optionalUtf8(param(line.params, "CN"));
    return p;
}

// What one VEVENT says, before it is placed in time.
struct EventTemplate {
    CalendarEventRecord record;
    QDateTime start;
    qint64 durationSeconds = 0;
    bool dateOnly = false;
    Stamp dtstart;
    std::string_view tzid;
};

std::optional<EventTemplate> readTemplate(const RawEvent& e, const QString& calendarID, const std::vector<QString>& ownAddresses,
                                          Zones& zones)
{
    if (!e.dtstart)
        return std::nullopt;
    const auto stamp = parseStamp(e.dtstart->value);
    if (!stamp)
        return std::nullopt;
    EventTemplate t;
    t.dtstart = *stamp;
    t.tzid = e.dtstart->tzid;
    t.start = dateTime(*stamp, t.tzid, zones);
    if (!t.start.isValid())
        return std::nullopt;
    t.dateOnly = stamp->isDate;
    if (e.dtend) {
        const QDateTime end = dateTime(*e.dtend, zones);
        if (!end.isValid())
            return std::nullopt;
        t.durationSeconds = t.dateOnly ? t.start.date().daysTo(end.date()) * 86400 : t.start.secsTo(end);
    } else if (!e.duration.empty()) {
        const icaldurationtype duration = icaldurationtype_from_string(std::string(e.duration).c_str());
        t.durationSeconds = icaldurationtype_is_bad_duration(duration) ? 0 : icaldurationtype_as_int(duration);
    } else {
        t.durationSeconds = t.dateOnly ? 86400 : 0;
    }
    if (t.durationSeconds < 0)
        return std::nullopt;

    CalendarEventRecord& r = t.record;
    r.eventIdentifier = utf8(e.uid);
    r.calendarItemIdentifier = r.eventIdentifier;
    r.title = optionalText(e.summary);
    r.isAllDay = t.dateOnly;
    r.cancelled = same(e.status, "CANCELLED");
    r.calendarID = calendarID;
    r.url = optionalUtf8(e.url);
    r.location = optionalText(e.location);
    r.notes = optionalText(e.description);
    r.attendees.reserve(e.attendees.size());
    for (const ContentLine& a : e.attendees)
        r.attendees.push_back(participant(a, ownAddresses));
    if (e.organizer)
        r.organizer = participant(*e.organizer, ownAddresses);
    return t;
}

QDateTime occurrenceEnd(const EventTemplate& t, const QDateTime& start)
{
    // An all-day event ends at the start of a later day, not at the hour its own day began.
    return t.dateOnly ? start.date().addDays(t.durationSeconds / 86400).startOfDay(start.timeZone()) : start.addSecs(t.durationSeconds);
}

CalendarEventRecord occurrence(const EventTemplate& t, const QDateTime& start, const QDateTime& end)
{
    CalendarEventRecord r = t.record;
    r.start = start;
    r.end = end;
    return r;
}

CalendarEventRecord occurrence(const EventTemplate& t, const QDateTime& start)
{
    return occurrence(t, start, occurrenceEnd(t, start));
}

// Whether [start, end) meets [from, to); a zero-length event at `from` still belongs to it.
bool meets(const QDateTime& start, const QDateTime& end, const QDateTime& from, const QDateTime& to)
{
    return start < to && (end > from || (end == start && start >= from));
}

bool overlaps(const CalendarEventRecord& r, const QDateTime& start, const QDateTime& end)
{
    return meets(r.start, r.end, start, end);
}

bool hasByParts(const icalrecurrencetype& rule)
{
    const short* const lists[] = {rule.by_second, rule.by_minute,   rule.by_hour,  rule.by_day,    rule.by_month_day,
                                  rule.by_year_day, rule.by_week_no, rule.by_month, rule.by_set_pos};
    return std::ranges::any_of(lists, [](const short* list) { return list[0] != ICAL_RECURRENCE_ARRAY_MAX; });
}

// A wall time as seconds on a zone-free scale, and back.
qint64 wallSeconds(const Stamp& s)
{
    return QDateTime(QDate(s.year, s.month, s.day), QTime(s.hour, s.minute, std::min(s.second, 59)), QTimeZone::utc()).toSecsSinceEpoch();
}

Stamp wallStamp(qint64 seconds, bool utc)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const QDate d = at.date();
    const QTime c = at.time();
    return Stamp{d.year(), d.month(), d.day(), c.hour(), c.minute(), c.second(), false, utc};
}

// The occurrences one event shows in the window, at most `limit`: the ones not yet over at
// `present` first (what a schedule lists), then those earlier in the window.
class Picker {
public:
    Picker(const EventTemplate& t, const QDateTime& windowStart, const QDateTime& windowEnd, const QDateTime& present, int limit,
           std::set<qint64> excluded)
        : m_t(t), m_windowStart(windowStart), m_windowEnd(windowEnd), m_present(present), m_limit(std::max(0, limit)),
          m_excluded(std::move(excluded))
    {
    }

    const QDateTime& windowEnd() const { return m_windowEnd; }

    // False when the walk may stop: an occurrence not yet over found no room, so none after it would.
    bool add(const QDateTime& start)
    {
        const qint64 key = start.toMSecsSinceEpoch();
        if (m_excluded.contains(key) || m_seen.contains(key))
            return true;
        const QDateTime end = occurrenceEnd(m_t, start);
        if (!meets(start, end, m_windowStart, m_windowEnd))
            return true;
        if (meets(start, end, m_present, m_windowEnd)) {
            if (int(m_active.size()) == m_limit) {
                m_cut = true;
                return false;
            }
            m_active.push_back(occurrence(m_t, start, end));
        } else {
            if (int(m_ended.size()) == m_limit) {
                m_cut = true;
                return true;
            }
            m_ended.push_back(occurrence(m_t, start, end));
        }
        m_seen.insert(key);
        return true;
    }
    bool isFull() const { return int(m_active.size()) == m_limit; }
    void markCut() { m_cut = true; }

    // Appends what is shown, earliest first; true when some of the window's occurrences are left out.
    bool finish(std::vector<CalendarEventRecord>& into)
    {
        const std::size_t room = std::size_t(m_limit) - m_active.size();
        if (m_ended.size() > room) {
            m_cut = true;
            m_ended.erase(m_ended.begin(), m_ended.end() - std::ptrdiff_t(room));
        }
        // What the list holds changes only when the present passes the end of the first
        // occurrence it shows as not yet over: until then the same walk picks the same ones.
        if (m_cut) {
            m_changesAt = m_present;
            for (const CalendarEventRecord& r : m_active) {
                const QDateTime turn = r.end > r.start ? r.end : r.start.addMSecs(1);
                if (m_changesAt == m_present || turn < m_changesAt)
                    m_changesAt = turn;
            }
        }
        const std::size_t from = into.size();
        into.insert(into.end(), std::make_move_iterator(m_ended.begin()), std::make_move_iterator(m_ended.end()));
        into.insert(into.end(), std::make_move_iterator(m_active.begin()), std::make_move_iterator(m_active.end()));
        std::stable_sort(into.begin() + std::ptrdiff_t(from), into.end(),
                         [](const CalendarEventRecord& a, const CalendarEventRecord& b) { return a.start < b.start; });
        return m_cut;
    }
    // When the shown occurrences would differ for a later present; none: never.
    const std::optional<QDateTime>& changesAt() const { return m_changesAt; }

private:
    const EventTemplate& m_t;
    const QDateTime& m_windowStart;
    const QDateTime& m_windowEnd;
    const QDateTime& m_present;
    int m_limit;
    std::set<qint64> m_excluded;
    std::set<qint64> m_seen;
    std::vector<CalendarEventRecord> m_active, m_ended;
    bool m_cut = false;
    std::optional<QDateTime> m_changesAt;
};

// The occurrences of one event that meet the window, found by walking its rule.
struct Expansion {
    const EventTemplate& t;
    const RawEvent& event;
    const QDateTime& windowStart;
    const QDateTime& windowEnd;
    const QDateTime& present; // within the window
    const std::set<qint64>& moved; // starts (ms) replaced by an override
    Zones& zones;

    // Whether the walk can start just before the window rather than at DTSTART.
    static bool startsNearWindow(const icalrecurrencetype& rule)
    {
        return (rule.count == 0 && rule.interval <= 1) || isSteady(rule);
    }
    // A rule of seconds, minutes or hours with no BY parts: its occurrences are DTSTART plus
    // whole steps of wall time, so any of them is found by arithmetic, whatever its interval or count.
    static bool isSteady(const icalrecurrencetype& rule)
    {
        return (rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE || rule.freq == ICAL_HOURLY_RECURRENCE)
               && !hasByParts(rule);
    }

    // At most `limit` occurrences (see `Picker`), in at most `steps` steps of the rule (less what
    // it took); true when more would have followed (the limit or the steps ran out inside the
    // window). `changesAt`: the earliest moment at which a later present would list others.
    bool run(int limit, int& steps, std::vector<CalendarEventRecord>& into, std::optional<QDateTime>* changesAt = nullptr) const
    {
        std::set<qint64> excluded = moved;
        for (const TimeValue& v : event.exdates) {
            const QDateTime when = dateTime(v, zones);
            if (when.isValid())
                excluded.insert(t.dateOnly ? when.date().startOfDay(t.start.timeZone()).toMSecsSinceEpoch()
                                           : when.toMSecsSinceEpoch());
        }
        Picker picker(t, windowStart, windowEnd, present, limit, std::move(excluded));
        int allowed = std::min(steps, IcsCalendarSource::kMaxRecurrenceSteps);
        const int before = allowed;

        if (event.rrule.empty()) {
            picker.add(t.start);
        } else {
            const icalrecurrencetype rule = icalrecurrencetype_from_string(std::string(event.rrule).c_str());
            if (rule.freq != ICAL_NO_RECURRENCE) {
                if (isSteady(rule) && !t.dateOnly)
                    walkSteady(rule, picker, allowed);
                else
                    walkRule(rule, picker, allowed);
            }
        }
        steps -= before - allowed;
        for (const TimeValue& v : event.rdates) {
            const QDateTime start = dateTime(v, zones);
            if (start.isValid() && !picker.add(start))
                break;
        }
        const bool cut = picker.finish(into);
        if (changesAt)
            *changesAt = picker.changesAt();
        return cut;
    }

private:
    // Walks from where `next` begins until the rule ends, leaves the window, reaches `stopAt`
    // or the picker is full; a walk the steps cut short marks the picker cut.
    template <typename Next>
    void walk(Next next, const std::optional<QDateTime>& stopAt, Picker& picker, int& allowed) const
    {
        while (allowed > 0) {
            --allowed;
            const std::optional<QDateTime> start = next();
            if (!start || !start->isValid() || *start >= windowEnd || (stopAt && *start >= *stopAt))
                return;
            if (!picker.add(*start))
                return;
        }
        picker.markCut();
    }

    QDateTime placed(const Stamp& wall) const
    {
        Stamp s = wall;
        s.utc = t.dtstart.utc;
        return dateTime(s, t.tzid, zones);
    }

    // A steady rule: occurrence k starts at DTSTART plus k steps of wall time.
    void walkSteady(const icalrecurrencetype& rule, Picker& picker, int& allowed) const
    {
        const qint64 unit = rule.freq == ICAL_SECONDLY_RECURRENCE ? 1 : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60 : 3600;
        const qint64 step = unit * std::max<qint64>(1, rule.interval);
        const qint64 first = wallSeconds(t.dtstart);
        const qint64 count = rule.count > 0 ? rule.count : std::numeric_limits<qint64>::max();
        std::optional<QDateTime> untilAt;
        std::optional<qint64> untilWall;
        std::optional<QDate> untilDate;
        if (!icaltime_is_null_time(rule.until)) {
            const icaltimetype u = rule.until;
            if (u.is_date)
                untilDate = QDate(u.year, u.month, u.day);
            else if (u.zone == icaltimezone_get_utc_timezone())
                untilAt = QDateTime(QDate(u.year, u.month, u.day), QTime(u.hour, u.minute, std::min(u.second, 59)), QTimeZone::utc());
            else
                untilWall = wallSeconds(Stamp{u.year, u.month, u.day, u.hour, u.minute, u.second, false, false});
        }
        const auto startOf = [&](qint64 k) -> std::optional<QDateTime> {
            if (k >= count || k > (std::numeric_limits<qint64>::max() - first) / step)
                return std::nullopt;
            const qint64 wall = first + k * step;
            const Stamp s = wallStamp(wall, t.dtstart.utc);
            if ((untilWall && wall > *untilWall) || (untilDate && QDate(s.year, s.month, s.day) > *untilDate))
                return std::nullopt;
            QDateTime start = placed(s);
            if (untilAt && start > *untilAt)
                return std::nullopt;
            return start;
        };
        // The first occurrence still going on at `at`, found among the steps around where its
        // wall time says, a change of the clocks (an hour) to either side.
        const auto firstMeeting = [&](const QDateTime& at) -> qint64 {
            const QDateTime local = at.toTimeZone(t.start.timeZone());
            const qint64 target = wallSeconds(Stamp{local.date().year(), local.date().month(), local.date().day(), local.time().hour(),
                                                    local.time().minute(), local.time().second(), false, false});
            const qint64 slack = 7200 / step + 2;
            const qint64 guess = (target - t.durationSeconds - first) / step;
            qint64 lo = std::max<qint64>(0, guess - slack);
            qint64 hi = std::max<qint64>(lo, guess + slack);
            const auto going = [&](qint64 k) {
                const auto start = startOf(k);
                return !start || meets(*start, occurrenceEnd(t, *start), at, windowEnd);
            };
            while (lo < hi && allowed > 0) {
                --allowed;
                const qint64 mid = lo + (hi - lo) / 2;
                if (going(mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return lo;
        };
        const qint64 fromPresent = present > windowStart ? firstMeeting(present) : 0;
        qint64 k = present > windowStart ? fromPresent : firstMeeting(windowStart);
        walk([&] { return startOf(k++); }, std::nullopt, picker, allowed);
        if (present > windowStart && !picker.isFull()) {
            // Then the window's earlier part, up to where the first walk began.
            k = firstMeeting(windowStart);
            walk([&]() -> std::optional<QDateTime> {
                if (k >= fromPresent)
                    return std::nullopt;
                return startOf(k++);
            }, std::nullopt, picker, allowed);
        }
    }

    // Any other rule, through libical, in the event's own wall time (the zone is applied per
    // occurrence). A rule without a count needs no walk through the time before the window: it
    // starts a little before it, or before the present and then once more before the window for
    // what the first walk did not reach. Rules that skip periods (INTERVAL) keep the walk from
    // DTSTART, so their phase stays that of DTSTART.
    void walkRule(const icalrecurrencetype& rule, Picker& picker, int& allowed) const
    {
        Stamp wall = t.dtstart;
        wall.utc = false;
        const auto next = [&](icalrecur_iterator* it) {
            return [this, it]() -> std::optional<QDateTime> {
                const icaltimetype n = icalrecur_iterator_next(it);
                if (icaltime_is_null_time(n))
                    return std::nullopt;
                return placed(Stamp{n.year, n.month, n.day, n.hour, n.minute, n.second, bool(n.is_date), false});
            };
        };
        struct IteratorFree {
            void operator()(icalrecur_iterator* it) const { icalrecur_iterator_free(it); }
        };
        using Iterator = std::unique_ptr<icalrecur_iterator, IteratorFree>;
        Iterator first(icalrecur_iterator_new(rule, icalTime(wall)));
        if (!first)
            return;
        if (!startsNearWindow(rule)) {
            walk(next(first.get()), std::nullopt, picker, allowed);
            return;
        }
        const std::optional<QDateTime> began = startNear(first.get(), rule, present);
        walk(next(first.get()), std::nullopt, picker, allowed);
        if (!began || present <= windowStart || picker.isFull())
            return;
        Iterator second(icalrecur_iterator_new(rule, icalTime(wall)));
        if (!second)
            return;
        startNear(second.get(), rule, windowStart);
        walk(next(second.get()), began, picker, allowed);
    }

    // Moves the walk to a little before `at` (the event's length, and a margin for a change of
    // the clocks), in the event's wall time: a rule of days or longer on a whole day, one of
    // hours, minutes or seconds at its own unit, keeping DTSTART's smaller units. The start it
    // took, or none when the walk stays at DTSTART.
    std::optional<QDateTime> startNear(icalrecur_iterator* it, const icalrecurrencetype& rule, const QDateTime& at) const
    {
        const bool subDaily = rule.freq == ICAL_HOURLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE
                              || rule.freq == ICAL_SECONDLY_RECURRENCE;
        // A margin of a few dozen of the rule's steps: a change of the clocks is an hour, and no
        // rule of seconds is a meeting.
        const qint64 margin = rule.freq == ICAL_SECONDLY_RECURRENCE ? 60 : rule.freq == ICAL_MINUTELY_RECURRENCE ? 7200 : 86400;
        const QDateTime from = at.toTimeZone(t.start.timeZone()).addSecs(-t.durationSeconds - margin);
        if (from <= t.start)
            return std::nullopt;
        Stamp s = t.dtstart;
        const QDate d = from.date();
        s.year = d.year();
        s.month = d.month();
        s.day = d.day();
        if (!s.isDate) {
            const QTime clock = from.time();
            s.hour = subDaily ? clock.hour() : 0;
            s.minute = rule.freq == ICAL_MINUTELY_RECURRENCE || rule.freq == ICAL_SECONDLY_RECURRENCE ? clock.minute()
                       : subDaily                                                                    ? s.minute
                                                                                                     : 0;
            s.second = rule.freq == ICAL_SECONDLY_RECURRENCE ? clock.second() : subDaily ? s.second : 0;
        }
        s.utc = false;
        if (!icalrecur_iterator_set_start(it, icalTime(s)))
            return std::nullopt;
        const QDateTime began = s.isDate ? QDate(s.year, s.month, s.day).startOfDay(t.start.timeZone()) : placed(s);
        return began.isValid() ? std::optional(began) : std::nullopt;
    }
};

// Per-thread buffers of the folder's read, kept between reads.
struct ReadBuffers {
    std::string unfolded;
    std::vector<RawEvent> events;
};

ReadBuffers& readBuffers()
{
    static thread_local ReadBuffers buffers;
    return buffers;
}

// What every file of one read shares: the zones, and the account name of the folder's calendars.
struct ReadContext {
    Zones zones;
    QString account = icsText("On This Computer");
};

// Reads one file's text into `into`; `changesAt` becomes the earliest moment at which a later
// present would list other occurrences (none: the list stands until the file changes).
void readCalendarText(std::string_view data, const QString& calendarID, const QString& fallbackTitle, const QDateTime& start,
                      const QDateTime& end, const QDateTime& present, const std::vector<QString>& ownAddresses, bool withEvents,
                      ReadContext& context, CalendarSnapshot& into, std::optional<QDateTime>& changesAt)
{
    changesAt.reset();
    const auto note = [&](const std::optional<QDateTime>& at) {
        if (at && (!changesAt || *at < *changesAt))
            changesAt = at;
    };
    ReadBuffers& buffers = readBuffers();
    const std::string_view in = unfolded(data, buffers.unfolded);
    std::vector<RawEvent>& events = buffers.events;
    events.clear();

    CalendarSnapshot::Calendar calendar{{calendarID, fallbackTitle, context.account}, std::nullopt};
    bool sawCalendar = false;
    int depth = 0;           // components open inside a VCALENDAR
    bool inCalendar = false;
    RawEvent* event = nullptr; // the VEVENT at depth 1, while open
    bool tooManyEvents = false;
    ContentLine line;
    std::size_t pos = 0;
    while (pos < in.size()) {
        std::size_t eol = in.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = in.size();
        std::string_view raw = in.substr(pos, eol - pos);
        pos = eol + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (raw.empty() || !splitLine(raw, line))
            continue;
        if (same(line.name, "BEGIN")) {
            if (!inCalendar) {
                if (same(line.value, "VCALENDAR")) {
                    inCalendar = true;
                    sawCalendar = true;
                    depth = 0;
                }
                continue;
            }
            ++depth;
            if (depth == 1 && same(line.value, "VEVENT") && withEvents) {
                if (events.size() < std::size_t(IcsCalendarSource::kMaxEventsPerFile))
                    event = &events.emplace_back();
                else
                    tooManyEvents = true;
            }
            continue;
        }
        if (same(line.name, "END")) {
            if (!inCalendar)
                continue;
            if (depth == 0) {
                inCalendar = false;
                continue;
            }
            if (depth == 1)
                event = nullptr;
            --depth;
            continue;
        }
        if (!inCalendar)
            continue;
        if (depth == 0) {
            if (same(line.name, "X-WR-CALNAME")) {
                if (const QString title = text(line.value).trimmed(); !title.isEmpty())
                    calendar.calendar.title = title;
            } else if (same(line.name, "COLOR") || same(line.name, "X-APPLE-CALENDAR-COLOR")) {
                calendar.color = parseCalendarColor(utf8(line.value));
            }
        } else if (depth == 1 && event) {
            readProperty(line, *event);
        }
    }
    if (!sawCalendar) {
        into.problems.push_back(icsText("“%1” is not an iCalendar file.").arg(fallbackTitle));
        return;
    }
    into.calendars.push_back(calendar);
    if (tooManyEvents)
        into.problems.push_back(icsText("“%1” holds more than %L2 events; only the first %L2 are read.")
                                    .arg(fallbackTitle)
                                    .arg(IcsCalendarSource::kMaxEventsPerFile));
    if (events.empty())
        return;

    Zones& zones = context.zones;
    // Occurrences that an override (RECURRENCE-ID) replaces, by event.
    std::map<std::string_view, std::set<qint64>> moved;
    for (const RawEvent& e : events) {
        if (!e.recurrenceID)
            continue;
        const QDateTime when = dateTime(*e.recurrenceID, zones);
        if (when.isValid())
            moved[e.uid].insert(when.toMSecsSinceEpoch());
    }
    // The file's share of the window: the events that happen once (and moved occurrences) first,
    // then each repeating one gets at most an even part of what is left, so that one repeating
    // without end leaves room for all the others.
    int budget = IcsCalendarSource::kMaxOccurrencesPerFile;
    bool cut = false;
    bool skipped = false;
    std::vector<std::pair<const RawEvent*, EventTemplate>> repeating;
    for (const RawEvent& e : events) {
        auto t = readTemplate(e, calendarID, ownAddresses, zones);
        if (!t) {
            skipped = true;
            continue;
        }
        if (!e.rrule.empty() && !e.recurrenceID) {
            repeating.emplace_back(&e, std::move(*t));
            continue;
        }
        if (budget == 0) {
            cut = true;
            continue;
        }
        if (e.recurrenceID) {
            CalendarEventRecord r = occurrence(*t, t->start);
            if (overlaps(r, start, end)) {
                into.events.push_back(std::move(r));
                --budget;
            }
            continue;
        }
        static const std::set<qint64> none;
        const auto found = moved.find(e.uid);
        const std::size_t before = into.events.size();
        int steps = 1; // no rule: the one start, and its RDATEs
        std::optional<QDateTime> changes;
        cut = Expansion{*t, e, start, end, present, found == moved.end() ? none : found->second, zones}.run(budget, steps, into.events, &changes)
              || cut;
        note(changes);
        budget -= int(into.events.size() - before);
    }
    // Rules that start near the window cost a few steps each; the ones walked from DTSTART go
    // last, each with an even part of the steps left.
    std::ranges::stable_partition(repeating, [](const auto& entry) {
        return Expansion::startsNearWindow(icalrecurrencetype_from_string(std::string(entry.first->rrule).c_str()));
    });
    int steps = IcsCalendarSource::kMaxRecurrenceStepsPerFile;
    for (std::size_t i = 0; i < repeating.size(); ++i) {
        const auto& [e, t] = repeating[i];
        const int left = int(repeating.size() - i);
        const int share = std::min<int>(IcsCalendarSource::kMaxOccurrencesPerEvent, budget / left);
        int allowed = steps / left;
        const int before = allowed;
        static const std::set<qint64> none;
        const auto found = moved.find(e->uid);
        const std::size_t count = into.events.size();
        std::optional<QDateTime> changes;
        cut = Expansion{t, *e, start, end, present, found == moved.end() ? none : found->second, zones}.run(share, allowed, into.events,
                                                                                                     &changes)
              || cut;
        note(changes);
        budget -= int(into.events.size() - count);
        steps -= before - allowed;
    }
    if (skipped)
        into.problems.push_back(icsText("An event in “%1” has no usable time and was skipped.").arg(fallbackTitle));
    if (cut)
        into.problems.push_back(icsText("“%1” has more events in this period than Kestrova lists; events that repeat very often show "
                                        "only their first occurrences.")
                                    .arg(fallbackTitle));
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

namespace {

// The present a read lists for, within its window.
QDateTime presentWithin(const QDateTime& present, const QDateTime& windowStart, const QDateTime& windowEnd)
{
    if (!present.isValid() || present < windowStart)
        return windowStart;
    return std::min(present.toUTC(), windowEnd);
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

struct IcsCalendarSource::FileRead {
    // The file as its status was when it was read.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    // What the read was asked.
    QDateTime windowStart, windowEnd, present;
    std::vector<QString> ownAddresses;
    bool shown = true;
    // What the file gave: its calendar, its occurrences and the sentences about it; and when a
    // later present would list other occurrences of it (none: never).
    CalendarSnapshot snapshot;
    std::optional<QDateTime> changesAt;

    bool answers(const struct stat& info, const QDateTime& start, const QDateTime& end, const QDateTime& now,
                 const std::vector<QString>& own, bool isShown) const
    {
        return info.st_dev == device && info.st_ino == inode && info.st_size == size && sameTime(info.st_mtim, modified)
               && sameTime(info.st_ctim, changed) && start == windowStart && end == windowEnd && own == ownAddresses
               && isShown == shown && now >= present && (!changesAt || now < *changesAt);
    }
};

void IcsCalendarSource::readCalendar(const QByteArray& data, const QString& calendarID, const QString& fallbackTitle,
                                     const QDateTime& start, const QDateTime& end, const std::vector<QString>& ownAddresses,
                                     CalendarSnapshot& into, const QDateTime& present)
{
    ReadContext context;
    const QDateTime windowStart = start.toUTC();
    const QDateTime windowEnd = end.toUTC();
    std::optional<QDateTime> changesAt;
    readCalendarText(std::string_view(data.constData(), std::size_t(data.size())), calendarID, fallbackTitle, windowStart, windowEnd,
                     presentWithin(present, windowStart, windowEnd), ownAddresses, true, context, into, changesAt);
}

CalendarSnapshot IcsCalendarSource::fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore)
{
    return read(start, end, hiddenByStore, m_ownAddresses);
}

CalendarSnapshot IcsCalendarSource::fetch(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore,
                                          const QDateTime& present)
{
    return read(start, end, hiddenByStore, m_ownAddresses, present);
}

CalendarSnapshot IcsCalendarSource::read(const QDateTime& start, const QDateTime& end, const std::vector<QString>& hiddenByStore,
                                         const std::vector<QString>& ownAddresses, const QDateTime& present) const
{
    // The settings window's choice joins the store's own.
    std::vector<QString> hidden = readHiddenCalendars(m_folder);
    hidden.insert(hidden.end(), hiddenByStore.begin(), hiddenByStore.end());
    CalendarSnapshot snapshot;

    // The folder's ".ics" files (any letter case) by name, through the system calls themselves:
    // a folder of thousands of files makes the per-file cost of the Qt file classes the largest
    // part of a reload.
    const QByteArray folder = QFile::encodeName(m_folder);
    struct Name {
        std::string name;
        bool regular; // known from the listing: no status call needed
    };
    std::vector<Name> names;
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        if (DIR* dir = ::fdopendir(::dup(dirFd))) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name(entry->d_name);
                if (name.size() > 4 && same(name.substr(name.size() - 4), ".ics") && name.front() != '.' &&
                    (entry->d_type == DT_REG || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN))
                    names.push_back({std::string(name), entry->d_type == DT_REG});
            }
            ::closedir(dir);
        }
    }
    std::ranges::sort(names, {}, &Name::name);

    // Every occurrence is compared with the window: in UTC that costs no zone look-up (a window in
    // local time asks the C library, which checks the zone file, at every comparison).
    const QDateTime windowStart = start.toUTC();
    const QDateTime windowEnd = end.toUTC();
    const QDateTime now = presentWithin(present, windowStart, windowEnd);
    // What the last read kept of each file; a file whose status and question are unchanged is
    // not read again.
    std::vector<std::shared_ptr<const FileRead>> kept(names.size());
    std::vector<std::shared_ptr<const FileRead>> fresh(names.size());
    {
        std::scoped_lock lock(m_keptMutex);
        for (std::size_t i = 0; i < names.size(); ++i)
            if (const auto found = m_kept.find(names[i].name); found != m_kept.end())
                kept[i] = found->second;
    }
    timespec wallNow{};
    ::clock_gettime(CLOCK_REALTIME, &wallNow);
    // Opening and reading thousands of small files is mostly the kernel's time: runs of files are
    // read side by side, each into its own snapshot, joined in name order afterwards.
    struct Run {
        std::size_t from = 0, to = 0;
    };
    constexpr std::size_t kFilesPerRun = 250;
    std::vector<Run> runs;
    for (std::size_t from = 0; from < names.size(); from += kFilesPerRun)
        runs.push_back({from, std::min(names.size(), from + kFilesPerRun)});
    const auto readRun = [&](Run& run) {
        ReadContext context;
        std::string data;
        for (std::size_t i = run.from; i < run.to; ++i) {
            const Name& entry = names[i];
            const QString id = QFile::decodeName(QByteArray::fromStdString(entry.name));
            const QString title = id.left(id.size() - 4);
            const bool shown = std::ranges::find(hidden, id) == hidden.end();
            auto result = std::make_shared<FileRead>();
            CalendarSnapshot& out = result->snapshot;
            struct stat info {};
            if (kept[i] && ::fstatat(dirFd, entry.name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)
                && kept[i]->answers(info, windowStart, windowEnd, now, ownAddresses, shown)) {
                fresh[i] = kept[i];
                continue;
            }
            // Non-blocking: a pipe named like a calendar must not stall the read.
            const int fd = ::openat(dirFd, entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) {
                out.problems.push_back(icsText("“%1” could not be read.").arg(title));
                fresh[i] = std::move(result);
                continue;
            }
            if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
                ::close(fd);
                continue;
            }
            // Read to the end, at most one byte past the cap.
            if (data.size() < 64 * 1024)
                data.resize(64 * 1024);
            std::size_t got = 0;
            bool failed = false;
            for (;;) {
                if (got == data.size()) {
                    if (data.size() > std::size_t(kMaxFileBytes))
                        break;
                    data.resize(std::min(data.size() * 2, std::size_t(kMaxFileBytes) + 1));
                }
                const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    failed = true;
                    break;
                }
                if (n == 0)
                    break;
                got += std::size_t(n);
            }
            ::close(fd);
            if (failed) {
                out.problems.push_back(icsText("“%1” could not be read.").arg(title));
                fresh[i] = std::move(result);
                continue;
            }
            if (got > std::size_t(kMaxFileBytes)) {
                out.problems.push_back(icsText("“%1” is larger than %L2 MB and was not read.").arg(title).arg(kMaxFileBytes >> 20));
            } else {
                readCalendarText(std::string_view(data.data(), got), id, title, windowStart, windowEnd, now, ownAddresses, shown, context,
                                 out, result->changesAt);
                ++m_filesRead;
            }
            // A file changed within the last moments may change again without its status telling
            // (the clock the file system stamps with is coarse): it is read again next time.
            if (info.st_mtim.tv_sec + 2 >= wallNow.tv_sec || info.st_ctim.tv_sec + 2 >= wallNow.tv_sec)
                result->changesAt = now;
            result->device = info.st_dev;
            result->inode = info.st_ino;
            result->size = info.st_size;
            result->modified = info.st_mtim;
            result->changed = info.st_ctim;
            result->windowStart = windowStart;
            result->windowEnd = windowEnd;
            result->present = now;
            result->ownAddresses = ownAddresses;
            result->shown = shown;
            fresh[i] = std::move(result);
        }
    };
    if (runs.size() == 1)
        readRun(runs.front());
    else if (!runs.empty())
        forEachInParallel(runs, readRun);
    if (dirFd >= 0)
        ::close(dirFd);

    snapshot.calendars.reserve(names.size());
    std::map<std::string, std::shared_ptr<const FileRead>> keep;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::shared_ptr<const FileRead>& one = fresh[i];
        if (!one)
            continue;
        const CalendarSnapshot& part = one->snapshot;
        snapshot.calendars.insert(snapshot.calendars.end(), part.calendars.begin(), part.calendars.end());
        snapshot.events.insert(snapshot.events.end(), part.events.begin(), part.events.end());
        snapshot.problems.insert(snapshot.problems.end(), part.problems.begin(), part.problems.end());
        // Only what was read whole is kept: a file that could not be read is tried again.
        if (one->windowStart.isValid())
            keep.emplace(names[i].name, one);
    }
    std::scoped_lock lock(m_keptMutex);
    m_kept = std::move(keep);
    return snapshot;
}

std::expected<void, QString> IcsCalendarSource::createEvent(const QString& title, const QDateTime& start, const QDateTime& end)
{
    if (!QDir().mkpath(m_folder))
        return std::unexpected(icsText("The calendar folder could not be created."));
    QFile::setPermissions(m_folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString path = QDir(m_folder).filePath(QStringLiteral("Kestrova.ics"));
    QByteArray existing;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        // Never a pipe's writer awaited, nor a device read, in the user's calendar folder, and
        // no more read than the bound, also from a file that grows while it is read.
        auto read = readRegularFile(path, kMaxFileBytes);
        if (!read)
            return std::unexpected(icsText("“Kestrova.ics” could not be read."));
        existing = std::move(*read);
    }
    const QByteArray block = newEventText(title, start, end);
    if (block.isEmpty())
        return std::unexpected(icsText("The event could not be saved."));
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
    WholeSaveFile save(path);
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
