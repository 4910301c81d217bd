// The clipboard history's two speed figures. Not run by CI.
//  - Search per keystroke over 100,000 rows: the store's results for each prefix of a few words
//    as they are typed, against the same full-text statement run by the sqlite3 shell on the
//    same file in the same session; p50 and p95 per keystroke and the ratio of our time to the
//    shell's for the queries that reach the database (3 characters and more).
//  - From a copy by another program (xclip) to the committed row, on a private X server: owner
//    change noticed through XFixes, the read on the worker connection, the row written; p50 and
//    p95 over forty copies against the p95 target of 50 ms, against CopyQ on the same X server
//    for the same copies; and the CPU both take while idle with capture on.

#include "clipboard/clipboard_manager.h"
#include "clipboard/clipboard_store.h"
#include "platform/clock.h"
#include "platform/linux/x11_session.h"
#include "platform/pasteboard.h"
#include "platform/scheduler.h"
#include "testing/bench_support.h"
#include "testing/event_loop.h"
#include "testing/x_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <unistd.h>

namespace kv {
namespace {

constexpr int kRows = 100000;
const QStringList kWords{"invoice", "meeting", "password", "kestrova", "https://example.com/path", "quarterly report",
                         "lorem ipsum dolor", "grocery list", "phone number", "address line"};

using bench::percentile;

void fill(const QString& folder)
{
    ClipboardStore store(folder, SystemClock::instance(), true);
    auto db = sql::Database::open(folder + QStringLiteral("/clipboard.sqlite3"), sql::Database::Mode::readWrite, 5000);
    db->exec(QStringLiteral("BEGIN"));
    auto insert = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at)\n"
                                             "VALUES(?,?,?,?,?,?,?)"));
    auto* random = QRandomGenerator::global();
    for (int i = 0; i < kRows; ++i) {
        QString text = kWords[random->bounded(int(kWords.size()))] + u' ' + QString::number(random->generate()) + u' '
                       + kWords[random->bounded(int(kWords.size()))];
        insert->bind(1, clipboardIdText(QUuid::createUuid()));
        insert->bind(2, QStringLiteral("text"));
        insert->bind(3, text);
        insert->bindNull(4);
        insert->bind(5, 1.7e9 + i);
        insert->bindNull(6);
        insert->bindNull(7);
        insert->step();
        insert->reset();
    }
    insert->finalize();
    db->exec(QStringLiteral("COMMIT"));
}

void BM_SearchPerKeystroke(benchmark::State& state)
{
    QTemporaryDir dir;
    fill(dir.path());
    ClipboardStore store(dir.path(), SystemClock::instance(), true);
    store.setMaxAge(clipboardRetentionInterval(ClipboardRetention::forever));
    store.reload();
    const QStringList typed{QStringLiteral("quarterly"), QStringLiteral("kestrova"), QStringLiteral("example.com"),
                            QStringLiteral("grocery l"), QStringLiteral("4711")};
    std::vector<double> all, database;
    for (auto _ : state) {
        for (const QString& word : typed) {
            for (qsizetype n = 1; n <= word.size(); ++n) {
                const QString query = word.left(n);
                QElapsedTimer timer;
                timer.start();
                benchmark::DoNotOptimize(store.results(query, ClipboardFilter::all));
                const double ms = double(timer.nsecsElapsed()) / 1e6;
                all.push_back(ms);
                if (n >= 3)
                    database.push_back(ms);
            }
        }
    }
    // The peer: the shell runs the same entry-text statement for the same queries.
    QString script = QStringLiteral(".timer on\n");
    for (const QString& word : typed)
        for (qsizetype n = 3; n <= word.size(); ++n)
            script += QStringLiteral("SELECT count(*) FROM (SELECT i.id, i.kind, i.text, i.image_path, i.created_at, i.source_app, "
                                     "i.pinned_at FROM (SELECT rowid FROM items_fts WHERE items_fts MATCH '%1' ORDER BY rowid DESC "
                                     "LIMIT 200) f JOIN items i ON i.rowid = f.rowid ORDER BY f.rowid DESC);\n")
                          .arg(ClipboardStore::ftsPhrase(word.left(n)).replace(u'\'', QStringLiteral("''")));
    std::vector<double> shell;
    for (int round = 0; round < 3; ++round) {
        QProcess sqlite;
        sqlite.start(QStringLiteral("sqlite3"), {dir.path() + QStringLiteral("/clipboard.sqlite3")});
        sqlite.waitForStarted();
        sqlite.write(script.toUtf8());
        sqlite.closeWriteChannel();
        sqlite.waitForFinished(60000);
        static const QRegularExpression runTime(QStringLiteral("Run Time: real ([0-9.]+)"));
        auto it = runTime.globalMatch(QString::fromUtf8(sqlite.readAllStandardOutput() + sqlite.readAllStandardError()));
        while (it.hasNext())
            shell.push_back(it.next().captured(1).toDouble() * 1000);
    }
    state.counters["p50_ms"] = percentile(all, 0.5);
    state.counters["p95_ms"] = percentile(all, 0.95);
    if (!shell.empty() && !database.empty()) {
        state.counters["db_p50_ms"] = percentile(database, 0.5);
        state.counters["sqlite3_p50_ms"] = percentile(shell, 0.5);
        state.counters["ratio_p50"] = percentile(database, 0.5) / std::max(1e-3, percentile(shell, 0.5));
    }
    std::printf("per keystroke over %d rows: p50 %.2f ms, p95 %.2f ms; database queries p50 %.2f ms vs sqlite3 shell p50 %.2f ms\n",
                kRows, percentile(all, 0.5), percentile(all, 0.95), percentile(database, 0.5),
                shell.empty() ? -1.0 : percentile(shell, 0.5));
    if (!shell.empty() && !database.empty())
        bench::reportRow("clipboard search per keystroke, 100,000 rows, database query p50 (peer: the same statement in sqlite3)",
                         bench::Figure{percentile(database, 0.5), "ms"}, bench::Figure{percentile(shell, 0.5), "ms"});
}
BENCHMARK(BM_SearchPerKeystroke)->Iterations(3)->Unit(benchmark::kMillisecond);

using namespace std::chrono_literals;

// CopyQ, the peer, as a user runs it: its own server on the same X server, in a home of its
// own. A watcher client polls the newest entry of its history every 2 ms and prints the wall
// time at which a new one shows; that is when CopyQ holds the copy (in memory: it writes its
// history to disk later), so the peer's figure is a generous one.
class CopyQPeer {
public:
    explicit CopyQPeer(const QString& display)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("copyq"));
        if (program.isEmpty())
            return;
        m_program = program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral(".cache")));
        QDir(m_home.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_home.filePath(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_environment = environment;
        m_server.setProcessEnvironment(environment);
        m_server.start(program, {QStringLiteral("-s"), kSession});
        if (!m_server.waitForStarted())
            return;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            QProcess probe;
            probe.setProcessEnvironment(environment);
            probe.start(program, {QStringLiteral("-s"), kSession, QStringLiteral("eval"), QStringLiteral("1")});
            if (probe.waitForFinished(5000) && probe.exitCode() == 0) {
                m_ready = true;
                return;
            }
            QThread::msleep(200);
        }
    }

    ~CopyQPeer()
    {
        stopWatching();
        if (m_server.state() != QProcess::NotRunning) {
            QProcess exit;
            exit.setProcessEnvironment(m_environment);
            exit.start(m_program, {QStringLiteral("-s"), kSession, QStringLiteral("exit")});
            exit.waitForFinished(5000);
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }

    bool isReady() const { return m_ready; }
    qint64 pid() const { return m_server.processId(); }

    void startWatching()
    {
        m_watcher.setProcessEnvironment(m_environment);
        QObject::connect(&m_watcher, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_watcher.readAllStandardOutput();
            qsizetype end = 0;
            while ((end = m_buffer.indexOf('\x1e')) >= 0) {
                const QByteArray record = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                const qsizetype space = record.indexOf(' ');
                if (space > 0)
                    m_seen.emplace(QString::fromUtf8(record.mid(space + 1)), record.left(space).toLongLong());
            }
        });
        m_watcher.start(m_program, {QStringLiteral("-s"), kSession, QStringLiteral("eval"), QStringLiteral("--"),
                                    QStringLiteral("var last = str(read(0)); while (true) { var t = str(read(0)); "
                                                   "if (t != last) { last = t; print(Date.now() + ' ' + t + '\\x1e'); } sleep(2); }")});
        m_watcher.waitForStarted();
    }

    void stopWatching()
    {
        if (m_watcher.state() == QProcess::NotRunning)
            return;
        m_watcher.kill();
        m_watcher.waitForFinished(5000);
    }

    // The wall time (ms since 1970) at which CopyQ showed `text` as its newest entry.
    std::optional<qint64> seenAt(const QString& text) const
    {
        const auto it = m_seen.find(text);
        return it == m_seen.end() ? std::nullopt : std::optional(it->second);
    }

private:
    static inline const QString kSession = QStringLiteral("kvbench");
    QTemporaryDir m_home;
    QString m_program;
    QProcessEnvironment m_environment;
    QProcess m_server;
    QProcess m_watcher;
    QByteArray m_buffer;
    std::map<QString, qint64> m_seen;
    bool m_ready = false;
};

// User and system CPU time of a process, from /proc (in clock ticks of 10 ms).
double processCpuMsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// The same for a process and all its descendants (CopyQ watches the clipboard from a child
// process of its server).
double treeCpuMsOf(qint64 pid)
{
    double total = processCpuMsOf(pid);
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 child = entry.toLongLong(&number);
        if (!number || child == pid)
            continue;
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            total += treeCpuMsOf(child);
    }
    return total;
}

void BM_CopyToCommittedRow(benchmark::State& state)
{
    testing::XServer server;
    if (!server.isRunning()) {
        state.SkipWithError("no X server");
        return;
    }
    auto session = X11Session::open();
    if (!session) {
        state.SkipWithError("no X11 session");
        return;
    }
    std::unique_ptr<Pasteboard> board = Pasteboard::x11(**session);
    QTemporaryDir dir;
    QtScheduler scheduler;
    ClipboardStore store(dir.path(), SystemClock::instance(), true);
    ClipboardManager manager(store, *board, scheduler, {});
    manager.start();
    CopyQPeer copyq(server.display());
    if (!copyq.isReady())
        std::printf("CopyQ did not start: no peer figures\n");

    // Idle: both capture, nobody copies. Our whole process (its X connections and threads
    // included) against CopyQ's server.
    const int idleSeconds = qEnvironmentVariableIntValue("KV_BENCH_CLIPBOARD_IDLE_SECONDS") > 0
                                ? qEnvironmentVariableIntValue("KV_BENCH_CLIPBOARD_IDLE_SECONDS")
                                : 30;
    testing::spinFor(1000ms);
    // Both read from /proc alike (10 ms ticks); ours also from getrusage, finer.
    // (The peer is read outside our window: walking /proc costs CPU of its own.)
    const qint64 self = QCoreApplication::applicationPid();
    const double peerBefore = copyq.isReady() ? treeCpuMsOf(copyq.pid()) : 0;
    const double oursBefore = processCpuMsOf(self);
    const double oursFineBefore = bench::processCpuMs();
    {
        QEventLoop idle;
        QTimer::singleShot(std::chrono::seconds(idleSeconds), &idle, &QEventLoop::quit);
        idle.exec();
    }
    const double oursIdle = processCpuMsOf(self) - oursBefore;
    const double oursIdleFine = bench::processCpuMs() - oursFineBefore;
    const double peerIdle = copyq.isReady() ? treeCpuMsOf(copyq.pid()) - peerBefore : 0;

    // Each copy is timed for both at once: to our committed row, and to CopyQ's newest entry.
    // The XFixes announcement is timed too, to tell the X server's and xclip's share from ours.
    if (copyq.isReady())
        copyq.startWatching();
    testing::spinFor(500ms);
    QElapsedTimer sinceCopy;
    std::optional<double> announcedAt;
    Subscription announced = board->observeChanges([&] {
        if (!announcedAt)
            announcedAt = double(sinceCopy.nsecsElapsed()) / 1e6;
    });
    std::vector<double> latencies, afterAnnouncement, announcements, peer;
    int peerMissed = 0;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            const QByteArray text = "benchmark copy " + QByteArray::number(i) + ' ' + QByteArray::number(std::rand());
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
            xclip.waitForStarted();
            announcedAt.reset();
            const qint64 wallStart = QDateTime::currentMSecsSinceEpoch();
            sinceCopy.start();
            xclip.write(text);
            xclip.closeWriteChannel();
            const QString expected = QString::fromUtf8(text);
            testing::waitUntil([&] { return !store.items().empty() && store.items().front().text == expected; }, 5s);
            const double ours = double(sinceCopy.nsecsElapsed()) / 1e6;
            latencies.push_back(ours);
            if (announcedAt) {
                announcements.push_back(*announcedAt);
                afterAnnouncement.push_back(ours - *announcedAt);
            }
            if (copyq.isReady()) {
                testing::waitUntil([&] { return copyq.seenAt(expected).has_value(); }, 5s);
                if (const auto seen = copyq.seenAt(expected))
                    peer.push_back(double(*seen - wallStart));
                else
                    ++peerMissed;
            }
            testing::spinFor(100ms); // both settle before the next copy
            xclip.waitForFinished();
        }
    }
    copyq.stopWatching();
    const double p50 = percentile(latencies, 0.5);
    const double p95 = percentile(latencies, 0.95);
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    std::printf("copy by xclip to committed row: p50 %.1f ms, p95 %.1f ms (target p95 <= 50 ms)\n", p50, p95);
    std::printf("  announcement (XFixes) after the copy: p50 %.1f ms, p95 %.1f ms; announcement to committed row: p50 %.1f ms, "
                "p95 %.1f ms\n",
                percentile(announcements, 0.5), percentile(announcements, 0.95), percentile(afterAnnouncement, 0.5),
                percentile(afterAnnouncement, 0.95));
    if (!peer.empty())
        std::printf("CopyQ, newest entry: p50 %.1f ms, p95 %.1f ms (%d copies not seen)\n", percentile(peer, 0.5),
                    percentile(peer, 0.95), peerMissed);
    std::printf("idle %d s with capture on: ours %.0f ms CPU (getrusage: %.2f ms), CopyQ server and its children %.0f ms CPU\n",
                idleSeconds, oursIdle, oursIdleFine, peerIdle);
    const std::optional<bench::Figure> peerP95 =
        peer.empty() ? std::nullopt : std::optional(bench::Figure{percentile(peer, 0.95), "ms"});
    const bool met = p95 <= 50 && (!peerP95 || p95 <= peerP95->value);
    bench::reportRow("clipboard: copy by xclip → committed row, p95 (peer: CopyQ holds the entry)", bench::Figure{p95, "ms"},
                     peerP95, "≤ 1.0× and ≤ 50 ms", met);
    if (copyq.isReady())
        bench::reportRow("clipboard: idle CPU with capture on, " + std::to_string(idleSeconds) + " s (peer: CopyQ server)",
                         bench::Figure{oursIdle, "ms"}, bench::Figure{peerIdle, "ms"}, "≤ 1.0×", oursIdle <= peerIdle);
    else
        bench::reportFailure("clipboard: idle CPU with capture on", "CopyQ did not start");
}
BENCHMARK(BM_CopyToCommittedRow)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kv::bench::runBenchmarks(argc, argv);
    return 0;
}
