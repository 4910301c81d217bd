// Cloud sync against peers in the same session, on a private Apache with mod_dav on 127.0.0.1:
// - the first upload of 10,000 clipboard text entries (a real history database, the real engine
//   and WebDAV client) against `rclone copy` of the very record files it sealed, to an empty
//   folder of the same server, with the same parallelism (the engine sends one record at a
//   time: one transfer, one checker);
// - reading the history's digests and marking the local changes of those 10,000 entries, with
//   nothing changed and with everything new, against a 50 ms budget, beside what
//   `openssl speed sha256` takes for as many 64-byte digests as the step computes;
// - an idle poll after the upload, as the server saw it: one request, answered 304.

#include "clipboard/clipboard_store.h"
#include "clipboard/clipboard_sync_source.h"
#include "platform/clock.h"
#include "platform/linux/webdav/webdav_cloud_database.h"
#include "platform/scheduler.h"
#include "sync/sync_engine.h"
#include "sync/sync_state_store.h"
#include "testing/apache_webdav.h"
#include "testing/bench_support.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace kv;

namespace {

// KV_SYNC_BENCH_ENTRIES makes a smaller history for trying the benchmark itself; the rows'
// labels and targets are for the full 10,000.
const int kEntries = qEnvironmentVariableIntValue("KV_SYNC_BENCH_ENTRIES") > 0 ? qEnvironmentVariableIntValue("KV_SYNC_BENCH_ENTRIES") : 10000;

QByteArray runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    tool.waitForFinished(-1);
    if (exitCode)
        *exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    return tool.readAll();
}

// Milliseconds openssl takes for `count` SHA-256 digests of 64 bytes, from its own speed test.
std::optional<double> opensslDigestMs(int count)
{
    const QByteArray out = runTool(QStringLiteral("openssl"), {QStringLiteral("speed"), QStringLiteral("-seconds"), QStringLiteral("2"),
                                                               QStringLiteral("-bytes"), QStringLiteral("64"), QStringLiteral("sha256")});
    // "sha256   12345.67k": thousands of bytes per second.
    const QRegularExpression row(QStringLiteral("^sha256\\s+([0-9.]+)k\\s*$"), QRegularExpression::MultilineOption);
    const auto match = row.match(QString::fromUtf8(out));
    if (!match.hasMatch())
        return std::nullopt;
    const double bytesPerSecond = match.captured(1).toDouble() * 1000;
    return bytesPerSecond > 0 ? std::optional<double>(count * 64.0 / bytesPerSecond * 1000) : std::nullopt;
}

// A history of `kEntries` distinct texts of ordinary length, copied over the last hours.
void fillHistory(ClipboardStore& store, double now)
{
    std::vector<ClipboardItem> entries;
    entries.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        const QString text = QStringLiteral("Copied line %1: the quick brown fox jumps over the lazy dog, again and again.").arg(i);
        entries.push_back(ClipboardItem{QUuid::createUuid(), ClipboardItem::Kind::text, text, std::nullopt, now - kEntries + i,
                                        QStringLiteral("org.gnome.gedit"), std::nullopt});
    }
    const int inserted = store.importItems(std::move(entries));
    std::printf("history: %d entries\n", inserted);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char* upload = "first upload, 10,000 clipboard entries to Apache";
    testing::ApacheWebDAV apache;
    if (!apache.isRunning()) {
        bench::reportFailure(upload, apache.problem().toStdString());
        return 0;
    }
    SystemClock& clock = SystemClock::instance();
    QtScheduler scheduler;
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("clipboard"));
    ClipboardStore store(dir.filePath(QStringLiteral("clipboard")), clock, true);
    // The history dates its entries in Unix seconds.
    fillHistory(store, std::chrono::duration<double>(clock.now().time_since_epoch()).count());
    ClipboardSyncSource texts(ClipboardItem::Kind::text, store, [] { return true; });
    CloudSyncStateStore state(dir.filePath(QStringLiteral("CloudSync")), scheduler, nullptr);
    const WebDAVAccount account{apache.address(), QLatin1String(testing::ApacheWebDAV::kUser), QLatin1String(testing::ApacheWebDAV::kPassword)};
    CloudSyncEngine engine(std::make_shared<WebDAVCloudDatabase>(account), "correct horse battery staple", state, clock,
                           [](SyncCategory) { return true; });
    engine.addSource(texts);

    // --- Digests and marking: every pass does this; with nothing changed, and with everything new.
    // Three SHA-256 digests an entry: its key, its version and its record name.
    const std::optional<double> openssl = opensslDigestMs(3 * kEntries);
    // A ledger that has joined the category: marking everything new, then nothing changed.
    SyncLedger joined;
    joined.joined = {SyncCategory::clipboardText};
    SyncLedger known = joined;
    known.markLocalChanges(SyncSourceID::clipboardText, QCoro::waitFor(texts.digests()).value_or(std::map<QString, QString>{}), 0, {},
                           [](SyncCategory) { return true; });
    // CPU time of the whole process (the digests are read on a worker thread): the figure a
    // loaded machine does not inflate by preempting the benchmark; the wall time is logged.
    const auto markOnce = [&](bool fresh, double* digestsMs, double* wallMs) {
        SyncLedger ledger = fresh ? joined : known;
        QElapsedTimer t;
        t.start();
        const double cpuStart = bench::processCpuMs();
        const auto digests = QCoro::waitFor(texts.digests());
        *digestsMs = bench::processCpuMs() - cpuStart;
        // Handed over as the engine hands it, without a copy.
        const std::map<QString, QString> none;
        const auto marked = ledger.markLocalChanges(SyncSourceID::clipboardText, digests ? *digests : none,
                                                    toReferenceSeconds(clock.now()), {}, [](SyncCategory) { return true; });
        const double ms = bench::processCpuMs() - cpuStart;
        *wallMs = double(t.nsecsElapsed()) / 1e6;
        if (!digests || digests->size() != std::size_t(kEntries) || marked.size() != (fresh ? std::size_t(kEntries) : 0u))
            std::printf("unexpected: %zu digests, %zu marked\n", digests ? digests->size() : 0, marked.size());
        return ms;
    };
    for (const bool fresh : {false, true}) {
        bench::Samples samples;
        const int rounds = qEnvironmentVariableIntValue("KV_SYNC_BENCH_ROUNDS") > 0 ? qEnvironmentVariableIntValue("KV_SYNC_BENCH_ROUNDS") : 7;
        for (int round = 0; round < rounds; ++round) {
            double digestsMs = 0, wallMs = 0;
            samples.add("ours", markOnce(fresh, &digestsMs, &wallMs));
            samples.add("digests", digestsMs);
            samples.add("wall", wallMs);
        }
        const double ours = samples.median("ours");
        std::printf("%s: CPU %.1f ms, of which the digests %.1f ms; wall %.1f ms\n", fresh ? "all new" : "unchanged", ours,
                    samples.median("digests"), samples.median("wall"));
        const std::string what = std::string("digests + markLocalChanges, 10,000 entries, ") + (fresh ? "all new" : "unchanged") + ", CPU";
        bench::reportRow(what, bench::Figure{ours, "ms"}, openssl ? std::optional(bench::Figure{*openssl, "ms"}) : std::nullopt, "<= 50 ms",
                         ours <= 50);
    }
    if (qEnvironmentVariableIsSet("KV_SYNC_BENCH_MARK_ONLY"))
        return 0;

    // --- The first upload, then rclone copying the same sealed files to an empty folder.
    QElapsedTimer timer;
    timer.start();
    const CloudSyncEngine::Outcome first = QCoro::waitFor(engine.syncOnce());
    const double oursMs = double(timer.nsecsElapsed()) / 1e6;
    const QString records = apache.folder() + QStringLiteral("/Kestrova/records");
    const QStringList sent = QDir(records).entryList(QDir::Files);
    std::printf("first pass: %s, %lld records on the server, %.0f ms\n", first.status.toJson().keys().value(0).toUtf8().constData(),
                static_cast<long long>(sent.size()), oursMs);
    if (first.status.kind != CloudSyncStatus::Kind::upToDate || sent.size() < kEntries) {
        bench::reportFailure(upload, "the engine did not upload every entry");
        return 1;
    }
    std::optional<bench::Figure> peer;
    if (QStandardPaths::findExecutable(QStringLiteral("rclone")).isEmpty()) {
        bench::reportFailure(upload, "rclone is not installed (scripts/packages.d/sync.txt)");
    } else {
        // The sealed files as they are on the server, copied out of its folder.
        QTemporaryDir payloads;
        for (const QString& file : sent)
            QFile::copy(records + u'/' + file, payloads.filePath(file));
        const QString obscured = QString::fromUtf8(
            runTool(QStringLiteral("rclone"), {QStringLiteral("obscure"), QLatin1String(testing::ApacheWebDAV::kPassword)}).trimmed());
        qputenv("RCLONE_CONFIG", dir.filePath(QStringLiteral("rclone.conf")).toUtf8());
        int exitCode = -1;
        timer.restart();
        const QByteArray out = runTool(QStringLiteral("rclone"),
                                       {QStringLiteral("copy"), payloads.path(), QStringLiteral(":webdav:peer/records"),
                                        QStringLiteral("--webdav-url=") + apache.address().toString(),
                                        QStringLiteral("--webdav-user=") + QLatin1String(testing::ApacheWebDAV::kUser),
                                        QStringLiteral("--webdav-pass=") + obscured, QStringLiteral("--transfers=1"), QStringLiteral("--checkers=1")},
                                       &exitCode);
        const double peerMs = double(timer.nsecsElapsed()) / 1e6;
        const qsizetype copied = QDir(apache.folder() + QStringLiteral("/peer/records")).entryList(QDir::Files).size();
        std::printf("rclone copy: exit %d, %lld files, %.0f ms\n%s\n", exitCode, static_cast<long long>(copied), peerMs, out.right(2000).constData());
        if (exitCode != 0 || copied != sent.size())
            bench::reportFailure(upload, "rclone copy failed (see the log)");
        else
            peer = bench::Figure{peerMs, "ms"};
    }
    if (peer)
        bench::reportRow(upload, bench::Figure{oursMs, "ms"}, peer, "<= 1.5x", oursMs / peer->value <= 1.5);

    // --- An idle poll: the server's head has not moved since this computer's last pass.
    QCoro::waitFor(engine.syncOnce()); // takes in the head this computer bumped
    const qsizetype before = apache.accessLog().size();
    const CloudSyncEngine::Outcome idle = QCoro::waitFor(engine.syncOnce());
    const QStringList requests = apache.accessLog().mid(before);
    std::printf("idle poll: %s\n", qPrintable(requests.join(QStringLiteral("; "))));
    const bool one304 = requests.size() == 1 && requests.first().endsWith(QStringLiteral(" 304"))
                        && idle.status.kind == CloudSyncStatus::Kind::upToDate;
    bench::reportRow("idle poll, requests to the server", bench::Figure{double(requests.size()), "requests"},
                     std::nullopt, "one 304", one304);
    return 0;
}
