// The desktop's calendars through a real Evolution Data Server: its sources service and calendar
// factory run on a private session bus in a temporary home that holds a local calendar with its
// events and a mail identity.

#include "calendar/calendar_store.h"
#include "calendar/desktop_calendar_source.h"

#include "platform/process.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

namespace kv {
namespace {

constexpr const char* kRegistry = "/usr/libexec/evolution-source-registry";
constexpr const char* kFactory = "/usr/libexec/evolution-calendar-factory";
// The built-in birthdays calendar reads the address books.
constexpr const char* kBooks = "/usr/libexec/evolution-addressbook-factory";

QByteArray stamp(const QDateTime& when)
{
    return when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

// A private EDS: `problem()` says why it could not start.
class PrivateEds {
public:
    explicit PrivateEds(const testing::TemporaryHome& home)
    {
        m_previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (::access(kRegistry, X_OK) != 0 || ::access(kFactory, X_OK) != 0 || ::access(kBooks, X_OK) != 0) {
            m_problem = QStringLiteral("evolution-data-server is not installed");
            return;
        }
        ProcessSpec spec;
        spec.executable = "/usr/bin/dbus-run-session";
        (void)home; // the services inherit its HOME and XDG folders
        // The services need the system's settings schemas; the bus itself keeps the temporary
        // data folders, so it starts no service of the machine's on its own.
        spec.arguments = {"--", "/bin/sh", "-c",
                          std::string("export GSETTINGS_BACKEND=memory GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas;") +
                          // The sources service first: the factories would have the bus start one.
                          " wait_for() { i=0; while [ $i -lt 400 ] && ! dbus-send --session --print-reply"
                          "   --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner"
                          "   string:org.gnome.evolution.dataserver.$1 2>/dev/null | grep -q 'boolean true';"
                          "   do sleep 0.05; i=$((i+1)); done; };"
                          " " + kRegistry + " >/dev/null 2>&1 & wait_for Sources5;"
                          " " + kFactory + " >/dev/null 2>&1 & wait_for Calendar8;"
                          " " + kBooks + " >/dev/null 2>&1 & wait_for AddressBook10;"
                          " echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 600"};
        spec.standardOutput = ProcessSpec::Stream::pipe;
        spec.standardError = ProcessSpec::Stream::null;
        auto child = ChildProcess::spawn(spec);
        if (!child) {
            m_problem = QStringLiteral("dbus-run-session could not start");
            return;
        }
        m_session = std::move(*child);
        std::string line;
        for (int lines = 0; lines < 20; ++lines) {
            line.clear();
            char c;
            while (::read(m_session->standardOutputFd(), &c, 1) == 1 && c != '\n')
                line += c;
            if (line.empty() || line.rfind("unix:", 0) == 0)
                break;
        }
        if (line.rfind("unix:", 0) != 0) {
            m_problem = QStringLiteral("the private session bus did not come up");
            return;
        }
        ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
    }
    ~PrivateEds()
    {
        if (m_session)
            m_session->stop(std::chrono::seconds(3));
        if (m_previousAddress.isEmpty())
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_previousAddress.constData(), 1);
    }
    const QString& problem() const { return m_problem; }

private:
    std::unique_ptr<ChildProcess> m_session;
    QByteArray m_previousAddress;
    QString m_problem;
};

// Writes the calendars of both kinds into the current home: a local EDS calendar with its events,
// a mail identity, and a file of the program's own folder whose attendee is the user by that
// identity. Times are whole hours of the week from today in UTC.
struct CalendarFixture {
    explicit CalendarFixture(const testing::TemporaryHome& home)
    {
        const QDate today = QDateTime::currentDateTimeUtc().date();
        windowStart = QDateTime(today, QTime(0, 0), QTimeZone::utc());
        windowEnd = windowStart.addDays(7);
        home.writeFile(QStringLiteral(".config/evolution/sources/kestrova-team.source"),
                       "[Data Source]\nDisplayName=Team\nEnabled=true\nParent=local-stub\n\n"
                       "[Calendar]\nBackendName=local\nColor=#3465a4\n");
        home.writeFile(QStringLiteral(".config/evolution/sources/kestrova-me.source"),
                       "[Data Source]\nDisplayName=me@example.com\nEnabled=true\n\n"
                       "[Mail Identity]\nAddress=me@example.com\n");
        // A daily stand-up with one day left out and one moved, a meeting the user declined and
        // a cancelled one.
        home.writeFile(QStringLiteral(".local/share/evolution/calendar/kestrova-team/calendar.ics"),
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:" + stamp(at(0, 0)) + "\r\nDTSTART:" + stamp(at(0, 9)) +
                           "\r\nDTEND:" + stamp(at(0, 9).addSecs(900)) + "\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE:" + stamp(at(2, 9)) +
                           "\r\nSUMMARY:Stand-up\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:standup\r\nDTSTAMP:" + stamp(at(0, 0)) + "\r\nRECURRENCE-ID:" + stamp(at(1, 9)) +
                           "\r\nDTSTART:" + stamp(at(1, 11)) + "\r\nDTEND:" + stamp(at(1, 11).addSecs(900)) +
                           "\r\nSUMMARY:Stand-up (moved)\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:review\r\nDTSTAMP:" + stamp(at(0, 0)) + "\r\nDTSTART:" + stamp(at(0, 14)) +
                           "\r\nDTEND:" + stamp(at(0, 15)) + "\r\nSUMMARY:Review\r\nLOCATION:https://meet.google.com/abc-defg-hij\r\n"
                           "ORGANIZER:mailto:boss@example.com\r\nATTENDEE;PARTSTAT=DECLINED:mailto:me@example.com\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nUID:dropped\r\nDTSTAMP:" + stamp(at(0, 0)) + "\r\nDTSTART:" + stamp(at(0, 16)) +
                           "\r\nDTEND:" + stamp(at(0, 17)) + "\r\nSUMMARY:Dropped\r\nSTATUS:CANCELLED\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
        home.writeFile(QStringLiteral("calendars/Files.ics"),
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:file-1\r\nDTSTART:" + stamp(at(0, 12)) +
                           "\r\nDTEND:" + stamp(at(0, 13)) + "\r\nSUMMARY:Lunch\r\n"
                           "ATTENDEE;PARTSTAT=DECLINED:mailto:ME@example.com\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        folder = home.path() + QStringLiteral("/calendars");
    }
    QDateTime at(int day, int hour) const { return windowStart.addDays(day).addSecs(hour * 3600); }

    QDateTime windowStart;
    QDateTime windowEnd;
    QString folder;
};

const MeetingEvent* find(const std::vector<MeetingEvent>& events, const QString& title)
{
    const auto found = std::ranges::find(events, title, &MeetingEvent::title);
    return found == events.end() ? nullptr : &*found;
}

// One EDS for the suite: its client libraries keep per-process state bound to the first bus.
class DesktopCalendarSourceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The temporary home's data folders hold no settings schemas; EDS's libraries read some.
        qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas");
        qputenv("GSETTINGS_BACKEND", "memory");
        home = new testing::TemporaryHome;
        fixture = new CalendarFixture(*home);
        eds = new PrivateEds(*home);
    }
    static void TearDownTestSuite()
    {
        delete eds;
        delete fixture;
        delete home;
    }
    void SetUp() override
    {
        ASSERT_TRUE(eds->problem().isEmpty()) << eds->problem().toStdString();
    }

    static inline testing::TemporaryHome* home = nullptr;
    static inline CalendarFixture* fixture = nullptr;
    static inline PrivateEds* eds = nullptr;
};

TEST_F(DesktopCalendarSourceTest, ReadsTheDesktopsCalendarsBesideTheFiles)
{
    const CalendarFixture& f = *fixture;
    DesktopCalendarSource source(f.folder, DesktopCalendars::create());
    const CalendarStore::Prepared prepared = CalendarStore::prepare(source.fetch(f.windowStart, f.windowEnd, {}));

    const auto team = std::ranges::find(prepared.calendars, QStringLiteral("kestrova-team"), &MeetingCalendar::id);
    ASSERT_NE(team, prepared.calendars.end());
    EXPECT_EQ(team->title, QStringLiteral("Team"));
    EXPECT_FALSE(team->accountName.isEmpty());
    EXPECT_NE(std::ranges::find(prepared.calendars, QStringLiteral("Files.ics"), &MeetingCalendar::id), prepared.calendars.end());

    std::vector<QDateTime> standups;
    for (const MeetingEvent& e : prepared.events)
        if (e.title.startsWith(QStringLiteral("Stand-up"))) {
            standups.push_back(e.start.toUTC());
            EXPECT_EQ(e.calendarID, QStringLiteral("kestrova-team"));
            ASSERT_TRUE(e.calendarColor);
            EXPECT_NEAR(e.calendarColor->blue, 0xa4 / 255.0, 1e-9);
        }
    std::ranges::sort(standups);
    EXPECT_EQ(standups, (std::vector<QDateTime>{f.at(0, 9), f.at(1, 11), f.at(3, 9), f.at(4, 9)}))
        << "moved and left-out occurrences follow their exceptions";

    const MeetingEvent* review = find(prepared.events, QStringLiteral("Review"));
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->isDeclined) << "the desktop lists me@example.com as the user's";
    ASSERT_TRUE(review->link);
    EXPECT_EQ(review->link->provider, MeetingLink::Provider::googleMeet);
    EXPECT_EQ(review->link->account, QStringLiteral("me@example.com"));
    EXPECT_FALSE(find(prepared.events, QStringLiteral("Dropped")));
    const MeetingEvent* lunch = find(prepared.events, QStringLiteral("Lunch"));
    ASSERT_TRUE(lunch);
    EXPECT_TRUE(lunch->isDeclined) << "the desktop's addresses hold for the files too";
    EXPECT_EQ(source.eventLocation(QStringLiteral("kestrova-team")), std::nullopt);
    EXPECT_TRUE(source.eventLocation(QStringLiteral("Files.ics")));

    // A hidden calendar stays listed without its events.
    const CalendarStore::Prepared hidden = CalendarStore::prepare(source.fetch(f.windowStart, f.windowEnd, {QStringLiteral("kestrova-team")}));
    EXPECT_NE(std::ranges::find(hidden.calendars, QStringLiteral("kestrova-team"), &MeetingCalendar::id), hidden.calendars.end());
    EXPECT_FALSE(find(hidden.events, QStringLiteral("Review")));
    EXPECT_TRUE(find(hidden.events, QStringLiteral("Lunch")));
}

// New events go to the desktop's calendar for new events, and the store follows the desktop's
// changes by itself: an event another program adds shows after the store's own reload.
TEST_F(DesktopCalendarSourceTest, NewEventsGoToTheDesktopAndTheStoreFollowsItsChanges)
{
    const QString folder = fixture->folder;
    auto source = std::make_shared<DesktopCalendarSource>(folder, DesktopCalendars::create());
    testing::ManualClock clock(WallTime{} + std::chrono::seconds(QDateTime::currentSecsSinceEpoch()));
    testing::ManualScheduler scheduler(clock);
    CalendarStore store(source, clock, scheduler);
    store.setSpan(MeetingSpan::nextSevenDays);
    store.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return store.reloadCount() == 1; }, std::chrono::seconds(30)));
    ASSERT_TRUE(find(store.events(), QStringLiteral("Review")));

    std::optional<std::optional<QString>> created;
    const QDateTime base = QDateTime::currentDateTime();
    store.createEvent(QStringLiteral("  Planning  "), 60, 30, base, [&](std::optional<QString> failure) { created = failure; });
    ASSERT_TRUE(testing::waitUntil([&] { return created.has_value(); }, std::chrono::seconds(30)));
    ASSERT_EQ(*created, std::nullopt) << created->value_or(QString()).toStdString();
    ASSERT_TRUE(testing::waitUntil([&] { return find(store.events(), QStringLiteral("Planning")) != nullptr; }, std::chrono::seconds(30)));
    const MeetingEvent* planning = find(store.events(), QStringLiteral("Planning"));
    EXPECT_NE(planning->calendarID, QStringLiteral("kestrova-team")) << "the default calendar is the desktop's own";
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/Kestrova.ics")));

    // Another program adds an event: the store's watch reloads without being asked.
    auto other = DesktopCalendars::create();
    const QDateTime start = base.addSecs(7200);
    ASSERT_TRUE(other->createEvent(IcsCalendarSource::newEventText(QStringLiteral("Retro"), start, start.addSecs(1800))));
    EXPECT_TRUE(testing::waitUntil([&] {
        scheduler.advance(std::chrono::milliseconds(300));
        return find(store.events(), QStringLiteral("Retro")) != nullptr;
    }, std::chrono::seconds(30)));
}

// Without the desktop's service the files are the calendar, and new events go to "Kestrova.ics".
TEST(DesktopCalendarSourceWithoutServiceTest, TheFilesAreTheCalendar)
{
    testing::TemporaryHome home;
    const CalendarFixture f(home);
    // A bus that knows no services at all (a standard session bus can start the machine's EDS).
    home.writeFile(QStringLiteral("bus.conf"),
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + home.path() + QStringLiteral("/bus.conf"),
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    ASSERT_TRUE(bus.waitForStarted(5000) && bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_TRUE(address.startsWith("unix:"));
    const QByteArray previous = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    {
        DesktopCalendarSource source(f.folder, DesktopCalendars::create());
        const CalendarStore::Prepared prepared = CalendarStore::prepare(source.fetch(f.windowStart, f.windowEnd, {}));
        ASSERT_EQ(prepared.calendars.size(), 1u);
        EXPECT_EQ(prepared.calendars.front().id, QStringLiteral("Files.ics"));
        const MeetingEvent* lunch = find(prepared.events, QStringLiteral("Lunch"));
        ASSERT_TRUE(lunch);
        EXPECT_FALSE(lunch->isDeclined) << "with files alone nobody is the user";
        EXPECT_TRUE(source.createEvent(QStringLiteral("Planning"), f.at(0, 1), f.at(0, 2)));
        EXPECT_TRUE(QFile::exists(f.folder + QStringLiteral("/Kestrova.ics")));
    }
    if (previous.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", previous);
    bus.terminate();
    bus.waitForFinished(3000);
}

} // namespace
} // namespace kv
