// Export and restore of a 100 MB home (clipboard database with images, notes, snippets)
// against `tar czf` and `tar xzf` of the same folder, each timed in the same run; peak memory
// of the export and the unpack; and 10,000 clipboard rows restored into an empty history.
// Aims: time ratios at most 1.5, peak memory growth at most 64 MiB, the rows within 2 s.

#include "core/sqlite.h"
#include "backup/archive/backup_archive.h"
#include "backup/backup_applier.h"
#include "backup/backup_composer.h"
#include "clipboard/clipboard_store.h"
#include "platform/clock.h"
#include "testing/bench_support.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Peak resident memory since the last reset, in KiB.
long peakKiB()
{
    // The line reads like “VmHWM:    51200 kB”: what follows the six characters of the label is
    // trimmed, and the part before the next space, 51200, is the figure. Gives -1 when the file or
    // the line is missing.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Resident memory at this moment, in KiB, parsed as in peakKiB. Taken just before a measured step,
// it is the baseline subtracted from the peak.
long currentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

// Writing 5 to this file makes Linux set the peak back to the current resident size. Without it,
// the peak of an earlier step would be counted for a later one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Wall time in milliseconds, starting the process included; -1 means waiting without a time limit.
double timeProcess(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e6;
}

// Random bytes hardly compress, much like real image files, so the packers can't gain from them.
// The fixed seed gives the same content in every run.
void writeRandom(const QString& path, qint64 size, quint32 seed)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QRandomGenerator random(seed);
    QByteArray chunk(1 << 16, '\0');
    // The last chunk is cut to fit: for 100000 bytes, 65536 are written and then 34464. The
    // division by 4 is there because fillRange counts 32-bit values, not bytes.
    for (qint64 written = 0; written < size; written += chunk.size()) {
        random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        file.write(chunk.constData(), std::min<qint64>(chunk.size(), size - written));
    }
}

// A clipboard history of `texts` text rows and `images` image rows of `imageSize` bytes each.
void makeHistory(const QString& folder, int texts, int images, qint64 imageSize)
{
    // The store is opened and closed again just for the database it leaves behind; the inserts
    // below need its items table.
    kv::SystemClock clock;
    { kv::ClipboardStore store(folder, clock, true); }
    auto db = kv::sql::Database::open(folder + QStringLiteral("/clipboard.sqlite3"), kv::sql::Database::Mode::readWrite, 5000);
    // One transaction for all rows; otherwise SQLite would commit each insert by itself, which is
    // far slower.
    db->exec(QStringLiteral("BEGIN"));
    auto insert = db->prepare(QStringLiteral("INSERT INTO items(id, kind, text, image_path, created_at, source_app, pinned_at) VALUES(?,?,?,?,?,?,?)"));
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 0; i < texts + images; ++i) {
        // The first `images` rows are the images, and the rest are text. A row fills either the
        // text or the path and leaves the other null.
        const bool image = i < images;
        QString path;
        if (image) {
            path = folder + QStringLiteral("/images/") + QString::number(i) + QStringLiteral(".png");
            writeRandom(path, imageSize, quint32(i));
        }
        insert->bind(1, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        insert->bind(2, image ? QStringLiteral("image") : QStringLiteral("text"));
        insert->bind(3, image ? std::optional<QString>() : std::optional<QString>(QStringLiteral("clipboard text number %1 with a few words").arg(i)));
        insert->bind(4, image ? std::optional<QString>(path) : std::optional<QString>());
        // One second apart, so every row has its own time and row 0 is the newest.
        insert->bind(5, now - i);
        insert->bind(6, std::optional<QString>());
        insert->bind(7, std::optional<double>());
        insert->step();
        // A stepped statement has to be reset before it can be bound and run for the next row.
        insert->reset();
    }
    insert->finalize();
    db->exec(QStringLiteral("COMMIT"));
}

} // namespace

// Builds the home, times export, unpack and clipboard restore one after another, and reports them.
// Each step uses what the one before it left: the archive, then the unpacked folder. Returns 0
// when all three worked; a missed aim shows in the report but does not change the exit code.
int main()
{
    using namespace kv;
    QTemporaryDir work;
    const QString home = work.filePath(QStringLiteral("home"));
    const QString clipboard = home + QStringLiteral("/clipboard");
    const QString notes = home + QStringLiteral("/Notes");
    const QString snippets = home + QStringLiteral("/Snippets");
    QDir().mkpath(clipboard + QStringLiteral("/images"));
    QDir().mkpath(notes);
    QDir().mkpath(snippets);
    // 88 images of 1 MiB make about 92 MB. The 200 notes of 1000 lines add nearly 11 MB, which
    // brings the home to a little over 100 MB with the database.
    makeHistory(clipboard, 10000, 88, 1 << 20);
    for (int i = 0; i < 200; ++i) {
        QFile note(notes + QStringLiteral("/Note %1.md").arg(i));
        note.open(QIODevice::WriteOnly);
        for (int line = 0; line < 1000; ++line)
            note.write(QByteArray("A line of a note that goes on for a while, number ") + QByteArray::number(line) + "\n");
        QFile snippet(snippets + QStringLiteral("/s%1.md").arg(i));
        snippet.open(QIODevice::WriteOnly);
        snippet.write("---\nname: \"Snippet\"\n---\nBody\n");
    }
    // The size is measured, not assumed, because the labels of the report state it.
    qint64 homeSize = 0;
    QDirIterator files(home, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        homeSize += QFileInfo(files.next()).size();

    BackupComposer::Plan plan;
    plan.categories = {BackupCategory::clipboard, BackupCategory::notes, BackupCategory::snippets};
    plan.appVersion = QStringLiteral("bench");
    plan.clipboardDatabase = clipboard + QStringLiteral("/clipboard.sqlite3");
    plan.notesDirectory = notes;
    plan.snippetsDirectory = snippets;

    const QString archive = work.filePath(QStringLiteral("home.kestrova"));
    // The baseline is read before the peak is reset, and both come before the staging folder is
    // made, so all the export allocates counts as growth.
    const long before = currentKiB();
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    BackupStaging staging = *BackupStaging::make(work.filePath(QStringLiteral("cache")));
    const auto composed = BackupComposer::compose(plan, BackupBundle(staging.root()));
    // Packing is tried only when composing worked, so `packed` stands for the whole export.
    const bool packed = composed && BackupArchive::pack(staging.root(), archive).has_value();
    // Removing the staging folder is part of an export, so it happens before the clock is read.
    staging.discard();
    const double exportMs = double(timer.nsecsElapsed()) / 1e6;
    // Covers this process alone; tar runs as a child, and its memory is not in the figure.
    const long exportPeak = peakKiB() - before;
    // Changing into the home and packing “.” stores relative paths, so the same archive can be
    // unpacked into another folder below.
    const double tarExportMs = timeProcess(QStringLiteral("tar"), {QStringLiteral("czf"), work.filePath(QStringLiteral("home.tgz")),
                                                                   QStringLiteral("-C"), home, QStringLiteral(".")});

    // Keeps the peak of the export out of the unpack figure.
    resetPeak();
    const long beforeUnpack = currentKiB();
    timer.restart();
    const QString restored = work.filePath(QStringLiteral("restored"));
    const bool unpacked = BackupArchive::unpack(archive, restored).has_value();
    const double unpackMs = double(timer.nsecsElapsed()) / 1e6;
    const long unpackPeak = peakKiB() - beforeUnpack;
    // tar does not create the folder given with -C, so it has to exist first.
    QDir().mkpath(work.filePath(QStringLiteral("untar")));
    const double tarRestoreMs = timeProcess(QStringLiteral("tar"), {QStringLiteral("xzf"), work.filePath(QStringLiteral("home.tgz")),
                                                                    QStringLiteral("-C"), work.filePath(QStringLiteral("untar"))});

    // The 10,000 rows (and 88 images) into an empty history.
    const QString target = work.filePath(QStringLiteral("target"));
    QDir().mkpath(target + QStringLiteral("/images"));
    {
        // Creates the empty database, and the block closes the store before the restore opens the
        // same file.
        SystemClock clock;
        ClipboardStore store(target, clock, true);
    }
    // Restarted here so that setting up the empty history is not part of the measured time.
    timer.restart();
    const auto added = BackupApplier::restoreClipboard(BackupBundle(restored), target + QStringLiteral("/clipboard.sqlite3"),
                                                       target + QStringLiteral("/images"));
    const double rowsMs = double(timer.nsecsElapsed()) / 1e6;

    std::printf("home %.1f MB, backup file %.1f MB, tar.gz %.1f MB\n", double(homeSize) / 1e6, double(QFileInfo(archive).size()) / 1e6,
                double(QFileInfo(work.filePath(QStringLiteral("home.tgz"))).size()) / 1e6);
    std::printf("export %s: %.0f ms, tar czf %.0f ms, ratio %.2f (aim <= 1.5); peak memory growth %.1f MiB (aim <= 64)\n",
                packed ? "ok" : "FAILED", exportMs, tarExportMs, exportMs / tarExportMs, double(exportPeak) / 1024);
    std::printf("unpack %s: %.0f ms, tar xzf %.0f ms, ratio %.2f (aim <= 1.5); peak memory growth %.1f MiB (aim <= 64)\n",
                unpacked ? "ok" : "FAILED", unpackMs, tarRestoreMs, unpackMs / tarRestoreMs, double(unpackPeak) / 1024);
    std::printf("clipboard restore: %d entries in %.0f ms (aim <= 2000)\n", added.value_or(-1), rowsMs);

    using kv::bench::Figure;
    // Adding 0.5 before the cast rounds to the nearest megabyte: 103.6 becomes 104.
    const std::string homeLabel = " (" + std::to_string(int(double(homeSize) / 1e6 + 0.5)) + " MB home)";
    if (packed)
        kv::bench::reportRow("backup: export" + homeLabel + " (peer: tar czf)", Figure{exportMs, "ms"}, Figure{tarExportMs, "ms"},
                             "≤ 1.5×", exportMs <= 1.5 * tarExportMs);
    else
        kv::bench::reportFailure("backup: export" + homeLabel, "the export failed");
    if (unpacked)
        kv::bench::reportRow("backup: unpack" + homeLabel + " (peer: tar xzf)", Figure{unpackMs, "ms"}, Figure{tarRestoreMs, "ms"},
                             "≤ 1.5×", unpackMs <= 1.5 * tarRestoreMs);
    else
        kv::bench::reportFailure("backup: unpack" + homeLabel, "the unpack failed");
    // The larger of the two growths has to meet the aim. The figures are in KiB, so 64 MiB is 64 *
    // 1024.
    kv::bench::reportRow("backup: peak memory growth, export and unpack", Figure{double(std::max(exportPeak, unpackPeak)) / 1024, "MiB"},
                         std::nullopt, "≤ 64 MiB", std::max(exportPeak, unpackPeak) <= 64 * 1024);
    if (added)
        kv::bench::reportRow("backup: clipboard restore, " + std::to_string(*added) + " entries", Figure{rowsMs, "ms"}, std::nullopt,
                             "≤ 2000 ms", rowsMs <= 2000);
    else
        kv::bench::reportFailure("backup: clipboard restore", "the restore failed");
    return packed && unpacked && added ? 0 : 1;
}
