// The clipboard history's two speed figures. Not run by CI.
//  - Search per keystroke over 100,000 rows: the store's results for each prefix of a few words
//    as they are typed, against the same full-text statement run by the sqlite3 shell on the
//    same file in the same session; p50 and p95 per keystroke and the ratio of our time to the
//    shell's for the queries that reach the database (3 characters and more).
//  - From a copy by another program (xclip) to the committed row, on a private X server: owner
//    change noticed through XFixes, the read on the worker connection, the row written; p50 and
//    p95 over forty copies against the p95 target of 50 ms. The peer named for it (CopyQ) is a
//    clipboard manager of its own and is not run here.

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
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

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
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < 40; ++i) {
            const QByteArray text = "benchmark copy " + QByteArray::number(i) + ' ' + QByteArray::number(std::rand());
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
            xclip.waitForStarted();
            QElapsedTimer timer;
            timer.start();
            xclip.write(text);
            xclip.closeWriteChannel();
            testing::waitUntil([&] { return !store.items().empty() && store.items().front().text == QString::fromUtf8(text); }, 5s);
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
            xclip.waitForFinished();
        }
    }
    const double p50 = percentile(latencies, 0.5);
    const double p95 = percentile(latencies, 0.95);
    state.counters["p50_ms"] = p50;
    state.counters["p95_ms"] = p95;
    std::printf("copy by xclip to committed row: p50 %.1f ms, p95 %.1f ms (target p95 <= 50 ms)\n", p50, p95);
    bench::reportRow("clipboard: copy by xclip → committed row, p95", bench::Figure{p95, "ms"}, std::nullopt, "≤ 50 ms", p95 <= 50);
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
