// The quicklink store's two speed figures against the sqlite3 shell on the same file in the
// same session (the shell's own statement time, from ".timer on", so its start-up is not
// counted): reloading 1,000 quicklinks, and replacing the library with 500 in one transaction.
// Both must stay within 1.5 times the shell and inside one frame (16.7 ms). Not run by CI.

#include "quicklinks/quicklink_store.h"

#include "testing/bench_support.h"
#include "testing/sqlite_shell_timer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace kv {
namespace {

// Sorts its own copy, so the caller's samples keep their order. Needs at least one sample: the 15
// rounds used here give the element at index 7, and an even count would give the upper of the two
// middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<Quicklink> makeLibrary(int count)
{
    std::vector<Quicklink> list;
    for (int i = 0; i < count; ++i) {
        Quicklink q;
        q.id = QUuid::createUuid();
        q.name = QStringLiteral("Quicklink %1").arg(i);
        q.link = QStringLiteral("https://example.com/search/%1?q={argument}").arg(i);
        q.createdAt = QDateTime::currentDateTimeUtc();
        // Pins one quicklink in ten, 100 of 1,000, at distinct times, so a reload has pinned rows
        // to sort by date as well as unpinned ones to sort by name.
        if (i % 10 == 0)
            q.pinnedAt = q.createdAt.addSecs(i);
        list.push_back(q);
    }
    return list;
}


} // namespace
} // namespace kv

int main(int argc, char** argv)
{
    using namespace kv;
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    QuicklinkStore store({folder.path(), QStringLiteral("/home/bench"), {}});
    if (!store.available()) {
        std::fprintf(stderr, "the store did not open\n");
        return 1;
    }
    store.replaceAll(makeLibrary(1000), true);
    const QString database = store.databasePath();
    constexpr int kRounds = 15;

    std::vector<double> ours, peer;
    for (int round = 0; round < kRounds; ++round) {
        // A new store each round, opened before the timer starts: the figure covers the reload
        // alone, on a connection that has not read the list in an earlier round.
        QuicklinkStore fresh({folder.path(), QStringLiteral("/home/bench"), {}});
        QElapsedTimer timer;
        timer.start();
        fresh.reload();
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The two sides take turns within a round, so a change in the machine's load tends to fall
        // on both.
        peer.push_back(bench::sqliteShellMilliseconds(
            database, QStringLiteral("SELECT id, name, link, open_with, icon, is_enabled, in_root_search, pinned_at, created_at "
                                     "FROM quicklinks ORDER BY pinned_at IS NULL, pinned_at, name COLLATE NOCASE;")));
    }
    const double reloadOurs = median(ours), reloadPeer = median(peer);
    std::printf("reload of 1,000: ours %.2f ms, sqlite3 shell %.2f ms, ratio %.2f (target <= 1.5 and < 16.7 ms)\n", reloadOurs,
                reloadPeer, reloadOurs / std::max(reloadPeer, 0.001));

    ours.clear();
    peer.clear();
    // The same 500 quicklinks serve every round. In the first, our side still has the 1,000 seeded
    // rows to delete, later 500; the median keeps that one heavier round from setting the figure.
    const auto incoming = makeLibrary(500);
    QString script = QStringLiteral("BEGIN IMMEDIATE;\nDELETE FROM quicklinks;\n");
    // The generated names and links hold no quotes, so they can stand in SQL text as they are. The
    // three-string arg fills %1 to %3 in one pass and leaves %4 for the date in seconds:
    // 1700000000123 ms becomes 1700000000.123.
    for (const Quicklink& q : incoming)
        script += QStringLiteral("INSERT INTO quicklinks (id, name, link, open_with, icon, is_enabled, in_root_search, pinned_at, "
                                 "created_at) VALUES ('%1', '%2', '%3', NULL, NULL, 1, 1, NULL, %4) ON CONFLICT(id) DO UPDATE "
                                 "SET name = excluded.name;\n")
                      .arg(q.idText(), q.name, q.link)
                      .arg(double(q.createdAt.toMSecsSinceEpoch()) / 1000.0, 0, 'f', 3);
    script += QStringLiteral("COMMIT;\n");
    for (int round = 0; round < kRounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        store.replaceAll(incoming, true);
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
        peer.push_back(bench::sqliteShellMilliseconds(database, script));
    }
    const double replaceOurs = median(ours), replacePeer = median(peer);
    std::printf("replaceAll of 500: ours %.2f ms, sqlite3 shell %.2f ms, ratio %.2f (target <= 1.5 and < 16.7 ms)\n", replaceOurs,
                replacePeer, replaceOurs / std::max(replacePeer, 0.001));

    using kv::bench::Figure;
    // Both limits must hold: 4 ms against the shell's 3 passes (4 <= 4.5), while 18 ms against 15
    // fails on the frame despite a ratio of 1.2.
    kv::bench::reportRow("quicklinks: reload of 1,000, median (peer: the same query in the sqlite3 shell)", Figure{reloadOurs, "ms"},
                         Figure{reloadPeer, "ms"}, "≤ 1.5× and < 16.7 ms", reloadOurs <= 1.5 * reloadPeer && reloadOurs < 16.7);
    kv::bench::reportRow("quicklinks: replace all with 500, median (peer: the same statements in the sqlite3 shell)",
                         Figure{replaceOurs, "ms"}, Figure{replacePeer, "ms"}, "≤ 1.5× and < 16.7 ms",
                         replaceOurs <= 1.5 * replacePeer && replaceOurs < 16.7);
    return 0;
}
