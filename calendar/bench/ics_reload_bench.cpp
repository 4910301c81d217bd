// A reload of 5,000 events (one in five repeating weekly) from iCalendar files: the calendar
// source's read of the folder with every occurrence of the next seven days made into a meeting
// (what a reload does off the main thread), against `khal list` over the same files with an
// empty cache each run, so that it too reads every file. Prints the ratio; the aim is at most
// 0.5, and at most 50 ms for ours.

#include "calendar/calendar_store.h"
#include "calendar/ics_calendar_source.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>

namespace {

constexpr int kEvents = 5000;

bool writeFolder(const QString& folder, const QDateTime& base)
{
    QDir().mkpath(folder);
    const auto stamp = [](const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toUtf8(); };
    for (int i = 0; i < kEvents; ++i) {
        const QDateTime start = base.addSecs(qint64(i % (14 * 24 * 4)) * 15 * 60);
        QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nBEGIN:VEVENT\r\nUID:bench-" +
                          QByteArray::number(i) + "\r\nDTSTAMP:" + stamp(base) + "\r\nDTSTART:" + stamp(start) +
                          "\r\nDTEND:" + stamp(start.addSecs(1800)) + "\r\nSUMMARY:Meeting " + QByteArray::number(i) +
                          "\r\nLOCATION:https://meet.example.org/" + QByteArray::number(i) + "\r\n";
        if (i % 5 == 0)
            text += "RRULE:FREQ=WEEKLY;COUNT=20\r\n";
        text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
        QFile file(folder + QStringLiteral("/event-%1.ics").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/calendars");
    const QDateTime base = QDateTime::currentDateTime();
    const QDateTime dayStart(base.date(), QTime(0, 0));
    if (!writeFolder(folder, dayStart)) {
        kv::bench::reportFailure("reload of 5,000 events (peer: khal list)", "the files could not be written");
        return 1;
    }

    kv::IcsCalendarSource source(folder);
    kv::bench::Samples samples;
    std::size_t occurrences = 0;
    for (int run = 0; run < 7; ++run) {
        kv::bench::Stopwatch watch;
        kv::CalendarSnapshot snapshot = source.fetch(dayStart, dayStart.addDays(7), {});
        const double read = watch.wallMs();
        const kv::CalendarStore::Prepared prepared = kv::CalendarStore::prepare(std::move(snapshot));
        occurrences = prepared.events.size();
        samples.add("ours", watch.wallMs());
        samples.add("read", read);
    }
    std::printf("ours: %zu occurrences in the next 7 days, median %.1f ms (reading the files %.1f ms)\n", occurrences,
                samples.median("ours"), samples.median("read"));

    // khal: a configuration naming the folder, and a fresh cache for every run.
    const QString config = dir.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/khal"));
    {
        QFile file(config + QStringLiteral("/khal/config"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write("[calendars]\n[[work]]\npath = " + folder.toUtf8() +
                   "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                   "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n");
    }
    qputenv("XDG_CONFIG_HOME", config.toUtf8());
    bool khalRan = false;
    for (int run = 0; run < 3; ++run) {
        QTemporaryDir cache;
        qputenv("XDG_DATA_HOME", cache.path().toUtf8());
        std::string output;
        const kv::bench::ChildRun child = kv::bench::runChild({"khal", "list", "today", "7d"}, &output);
        if (!child.started || child.exitCode != 0) {
            std::printf("khal did not run (exit %d): %s\n", child.exitCode, output.substr(0, 400).c_str());
            break;
        }
        khalRan = true;
        samples.add("khal", child.wallMs);
    }
    const double ours = samples.median("ours");
    if (!khalRan) {
        kv::bench::reportRow("reload of 5,000 events (peer: khal list)", kv::bench::Figure{ours, "ms"}, std::nullopt, "≤ 50 ms",
                             ours <= 50);
        return 0;
    }
    const double peer = samples.median("khal");
    std::printf("khal list: median %.1f ms; ratio %.3f (target: at most 0.5)\n", peer, ours / peer);
    kv::bench::reportRow("reload of 5,000 events (peer: khal list)", kv::bench::Figure{ours, "ms"}, kv::bench::Figure{peer, "ms"},
                         "≤ 0.5× and ≤ 50 ms", ours <= 0.5 * peer && ours <= 50);
    return 0;
}
