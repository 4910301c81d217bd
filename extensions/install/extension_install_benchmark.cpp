// A 5 MB store archive from a loopback store to installed (download, entry check, unpack,
// validation, catalogue copy) against the same archive through curl -s -o, bsdtar -xf and
// cp -r, alternated in one run. Not run by CI.

#include "extensions/install/extension_installer.h"
#include "testing/bench_support.h"
#include "testing/loopback_http_server.h"
#include "testing/zip_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

using namespace kv;
using namespace kv::extensions;

// The first two entries make the archive a small extension with one command and its script. The
// random files after them supply the bulk, and the 200 KB script is not counted towards it.
QByteArray fiveMegabyteArchive()
{
    // A fixed seed gives the same contents on each start, so figures from separate runs describe
    // the same archive.
    QRandomGenerator random(7);
    std::vector<testing::ZipEntry> entries{
        {QStringLiteral("tools/package.json"), R"({"name":"tools","title":"Tools","commands":[{"name":"run","title":"Run"}]})"},
        {QStringLiteral("tools/run.js"), QByteArray(200 * 1024, 'x')}};
    qsizetype total = 0;
    // The loop stops at the first total of at least 5,242,880 bytes. At 12,288 bytes a file that
    // takes 427 files, spread twenty to a package from pkg0 to pkg21.
    for (int i = 0; total < 5 * 1024 * 1024; ++i) {
        QByteArray bytes(12 * 1024, Qt::Uninitialized);
        // The count is in 32-bit words: 12,288 / 4 = 3,072. A size that is no multiple of four
        // would leave its last bytes uninitialized.
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
        total += bytes.size();
        entries.push_back({QStringLiteral("tools/node_modules/pkg%1/lib/file%2.js").arg(i / 20).arg(i), bytes});
    }
    return testing::makeZip(entries);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    // A machine without the tools reports the gap and still exits with 0, while a step that fails
    // during the runs exits with 1.
    if (curl.isEmpty() || !QFileInfo(QString::fromLatin1(ExtensionInstaller::kUnpacker)).isExecutable()) {
        bench::reportFailure("store archive to installed (5 MB)", "curl or bsdtar is missing");
        return 0;
    }
    // The store answers on a thread of its own, so the peer's blocking children do not stall it.
    QString base;
    QSemaphore ready;
    const QByteArray archive = fiveMegabyteArchive();
    // The closure borrows base, ready and archive from main by reference, so each later return
    // first quits this thread and waits for it.
    std::unique_ptr<QThread> server(QThread::create([&] {
        testing::LoopbackHttpServer store;
        store.listen();
        store.answers[QStringLiteral("/tools.zip")] = {200, archive};
        base = store.base().toString();
        ready.release();
        QEventLoop loop;
        QObject::connect(QThread::currentThread(), &QThread::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }));
    server->start();
    // base is written before the release, so it can be read from here on.
    ready.acquire();

    QTemporaryDir dir;
    ExtensionStoreEndpoints endpoints;
    endpoints.storeBase = QUrl(base);
    ExtensionListing listing;
    listing.name = QStringLiteral("tools");
    listing.downloadURL = QUrl(base + QStringLiteral("/tools.zip"));
    std::vector<double> ours;
    std::vector<double> peer;
    constexpr int kRuns = 15;
    for (int run = 0; run < kRuns; ++run) {
        // A new root for each run keeps every install a first one, with no earlier copy to
        // replace.
        const QString root = dir.path() + QStringLiteral("/ours%1").arg(run);
        ExtensionInstaller::Setup setup;
        setup.temporaryFolder = dir.path();
        setup.extensionsRoot = root;
        const ExtensionInstaller installer(ExtensionStoreClient(endpoints), setup);
        bench::Stopwatch watch;
        const auto installed =
            installer.install({}, [&](const QString& work) { return installer.download(listing, work, {}); });
        const double ms = watch.wallMs();
        if (!installed) {
            bench::reportFailure("store archive to installed (5 MB)", installed.error().message().toStdString());
            server->quit();
            server->wait();
            return 1;
        }
        ours.push_back(ms);

        const std::string work = (dir.path() + QStringLiteral("/peer%1").arg(run)).toStdString();
        // The folders are made outside the timing, since only the children's own wall times are
        // added up.
        QDir().mkpath(QString::fromStdString(work + "/expanded"));
        QDir().mkpath(QString::fromStdString(work + "/root"));
        double total = 0;
        // Each command reads what the one before it wrote, so they run in this order, and children
        // of 20, 30 and 10 ms count as 60 ms.
        for (const std::vector<std::string>& argv :
             {std::vector<std::string>{curl.toStdString(), "-s", "-o", work + "/extension.zip", listing.downloadURL.toString().toStdString()},
              std::vector<std::string>{"/usr/bin/bsdtar", "-xf", work + "/extension.zip", "-C", work + "/expanded"},
              std::vector<std::string>{"/bin/cp", "-r", work + "/expanded/tools", work + "/root/tools"}}) {
            const bench::ChildRun child = bench::runChild(argv);
            if (child.exitCode != 0) {
                bench::reportFailure("store archive to installed (5 MB)", "the peer's " + argv.front() + " failed");
                server->quit();
                server->wait();
                return 1;
            }
            total += child.wallMs;
        }
        peer.push_back(total);
        QDir(root).removeRecursively();
        QDir(QString::fromStdString(work)).removeRecursively();
    }
    server->quit();
    server->wait();
    // Medians keep one slow run from deciding the result. With 25 ms against 20 ms the ratio is
    // 1.25 and within the limit; 27 ms against 20 ms gives 1.35 and is not.
    const double ratio = bench::median(ours) / bench::median(peer);
    std::printf("archive %.1f MB, %d runs: ours median %.1f ms, peer median %.1f ms\n", double(archive.size()) / (1024 * 1024), kRuns,
                bench::median(ours), bench::median(peer));
    bench::reportRow("store archive to installed (5 MB), median", bench::Figure{bench::median(ours), "ms"},
                     bench::Figure{bench::median(peer), "ms"}, "<= 1.3x", ratio <= 1.3);
    return 0;
}
