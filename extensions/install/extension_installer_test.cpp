/*
 * Drives real installs against HTTP servers on the loopback address, and checks what ends up on
 * disk, which error sentence comes back and whether the work folder is gone. The tests fill the
 * fixture's table of answers, build an installer whose folders lie in a temporary directory, and
 * run its blocking calls off the test's thread. Repository installs add shell scripts that stand
 * in for node, npm and the build tool and leave notes the tests read afterwards. Later tests call
 * the rules, the tool search and the command runner directly. Answers and stub tools must be in
 * place before the install that uses them starts.
 */
#include "extensions/install/extension_installer.h"
#include "extensions/install/extension_install_test_support.h"
#include "testing/loopback_http_server.h"
#include "testing/resident_memory.h"
#include "testing/zip_writer.h"
#include "platform/async.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace kv::extensions {
namespace {

using namespace test_support;
using testing::ZipEntry;
using K = ExtensionStoreError::Kind;

// Shared ground for the installer tests: one temporary directory holds the work folders, the stub
// tools and the installed extensions, and one loopback server plays the store, the repository API
// and the raw file host. Helpers read the fixture's fields at the time of the call, so a test
// changes a field first and builds its installer after.
class ExtensionInstallerTest : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, so bodies can rely on
    // the unpacker and on a listening store.
    void SetUp() override
    {
        // Archives go through the real unpacker, not a stub, so a machine without it skips these
        // tests rather than failing them.
        if (!QFileInfo(QString::fromLatin1(ExtensionInstaller::kUnpacker)).isExecutable())
            GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
        ASSERT_TRUE(store.listen());
        QDir().mkpath(temp());
        QDir().mkpath(tools());
    }
    QString temp() const { return dir.path() + QStringLiteral("/tmp"); }
    QString tools() const { return dir.path() + QStringLiteral("/tools"); }
    QString extensionsRoot() const { return dir.path() + QStringLiteral("/support/extensions"); }
    // Built afresh on each call, because the store's address is known only once it listens and
    // apiBase may change in between. Raw files get their own path prefix, /raw/, which keeps them
    // apart from API answers on the same server.
    ExtensionStoreEndpoints endpoints() const
    {
        ExtensionStoreEndpoints endpoints;
        endpoints.storeBase = QUrl(store.base().toString());
        endpoints.github.apiBase = apiBase.isEmpty() ? store.base().toString() : apiBase;
        endpoints.github.rawBase = store.base().toString() + QStringLiteral("/raw/");
        return endpoints;
    }
    // Every argument has a default, so a test names just what it varies: the cancellation, the
    // time-out or the download limits.
    ExtensionInstaller installer(CancellationToken cancel = {}, Duration timeout = ExtensionStoreClient::kTimeout,
                                 ExtensionDownloadLimits limits = ExtensionDownloadLimits()) const
    {
        ExtensionInstaller::Setup setup;
        setup.additionalSearchPaths = {tools()};
        // With no standard folders, tools installed on the machine are not found; only the stubs
        // in tools() count, which is what lets a test expect a missing node or npm.
        setup.standardSearchPaths = {};
        setup.temporaryFolder = temp();
        setup.extensionsRoot = extensionsRoot();
        return ExtensionInstaller(ExtensionStoreClient(endpoints(), cancel, timeout, limits), setup);
    }
    // Id, name and title are all "tools", the name the stub manifest also carries, so installs
    // land in one known folder.
    ExtensionListing listing(const QString& path) const
    {
        ExtensionListing listing;
        listing.id = listing.name = listing.title = QStringLiteral("tools");
        listing.downloadURL = path.contains(u':') ? QUrl(path) : QUrl(store.base().toString() + path);
        return listing;
    }
    // Serves the bytes as /a.zip and runs the store's path through the installer: install() makes
    // the work folder and calls the operation, which downloads into it. Calling it again replaces
    // the answer, so one test can try several archives in turn.
    StoreResult<InstalledExtension> installArchive(const QByteArray& archive, std::vector<ExtensionInstallProgress>* progress = nullptr)
    {
        store.answers[QStringLiteral("/a.zip")] = {200, archive};
        const ExtensionInstaller installing = installer();
        return offThread([&] {
            // This callback goes to install() alone while download() gets an empty one, so the
            // recorded steps are those install() reports by itself.
            return installing.install(
                [&](const ExtensionInstallProgress& p) {
                    if (progress)
                        progress->push_back(p);
                },
                [&](const QString& work) { return installing.download(listing(QStringLiteral("/a.zip")), work, {}); });
        });
    }
    // Looks at hidden entries and files as well as folders, so a leftover of another kind with the
    // same prefix is caught too.
    bool leftWorkFolders() const { return !QDir(temp()).entryList({QStringLiteral("kestrova-install-*")}, QDir::AllEntries | QDir::Hidden).isEmpty(); }
    // The smallest extension that installs: a manifest with one command and that command's script.
    // The prefix must be empty or end in a slash. The manifest comes first, and a test that alters
    // entry 0 depends on that.
    static std::vector<ZipEntry> extensionEntries(const QString& prefix)
    {
        return {{prefix + QStringLiteral("package.json"), manifest(QStringLiteral("tools"), {QStringLiteral("run")})},
                {prefix + QStringLiteral("run.js"), "module.exports = {};"}};
    }
    // Writes an executable shell script into the one folder the installer searches. The owner's
    // execute bit matters, since the tool search passes over files that lack it.
    void writeTool(const QString& name, const QByteArray& script) const
    {
        writeFile(tools() + u'/' + name, "#!/bin/sh\n" + script);
        QFile::setPermissions(tools() + u'/' + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Declared before the server, so it is destroyed after it: members go in reverse order, and
    // the folder outlives the server.
    QTemporaryDir dir;
    testing::LoopbackHttpServer store;
    // The repository API's address; the store's own unless a test parts them.
    QString apiBase;
};

TEST_F(ExtensionInstallerTest, AStoreArchiveIsDownloadedUnpackedAndInstalled)
{
    std::vector<ExtensionInstallProgress> progress;
    auto entries = extensionEntries(QStringLiteral("tools/"));
    // An entry for the folder itself, as many zip tools write one; it has no content and must not
    // be mistaken for a file.
    entries.insert(entries.begin(), {QStringLiteral("tools/"), {}});
    // 0100644 is a regular file with no execute bit, yet the installed script is expected to be
    // executable below, so the bit has to come from the install and not from the archive.
    entries.push_back({QStringLiteral("tools/assets/run.sh"), "#!/bin/sh\n", 0100644});
    // 0120777 marks a symbolic link, and the entry's content is its target. From tools/assets,
    // "run.sh" resolves to the script next to it, so this link stays inside the extension and must
    // be accepted.
    entries.push_back({QStringLiteral("tools/assets/current"), "run.sh", 0120777});
    const auto installed = installArchive(testing::makeZip(entries), &progress);
    ASSERT_TRUE(installed.has_value()) << installed.error().message().toStdString();
    EXPECT_EQ(installed->directory, extensionsRoot() + QStringLiteral("/tools"));
    EXPECT_TRUE(QFileInfo(installed->directory + QStringLiteral("/assets/run.sh")).isExecutable());
    // One step only: the download was handed an empty callback, and a store archive needs no
    // dependencies and no build.
    EXPECT_EQ(progress, (std::vector<ExtensionInstallProgress>{{ExtensionInstallProgress::Kind::installing, {}}}));
    EXPECT_EQ(store.userAgents, std::vector<QString>{QStringLiteral("Kestrova")});
    EXPECT_FALSE(leftWorkFolders());
}

TEST_F(ExtensionInstallerTest, TheExtensionRootIsTheTopOrTheFirstFolderHoldingAManifest)
{
    // An empty prefix puts package.json at the top of the archive, the case with no enclosing
    // folder.
    EXPECT_TRUE(installArchive(testing::makeZip(extensionEntries(QString()))).has_value());
    // The archive lists b before a, so picking the first entry in archive order would give b; the
    // expected result shows the folders are taken by name.
    auto two = extensionEntries(QStringLiteral("b/"));
    for (auto entry : extensionEntries(QStringLiteral("a/")))
        two.push_back(entry);
    // Entry 0 is b/package.json. Giving it another name tells the two candidates apart by the
    // manifest that ends up installed.
    two[0].content = manifest(QStringLiteral("second"), {QStringLiteral("run")});
    const auto first = installArchive(testing::makeZip(two));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->manifest.name, QStringLiteral("tools")); // "a" comes first
    // A folder whose name starts with a dot is no candidate for the root, so a complete extension
    // inside it still counts as none.
    const auto hidden = installArchive(testing::makeZip(extensionEntries(QStringLiteral(".hidden/"))));
    ASSERT_FALSE(hidden.has_value());
    EXPECT_EQ(hidden.error().kind, K::notAnExtension);
    EXPECT_FALSE(leftWorkFolders());
}

TEST_F(ExtensionInstallerTest, ArchivesReachingOutsideTheirFolderAreRefused)
{
    // Each set is added to a complete, installable extension, so the refusal can come from the
    // added entries alone. The links are read from their own folder: "tools/link" climbs from
    // tools over the unpacking folder and the work folder, and "../../../x" names a file beside
    // the work folder. In the chain, b is "a/.." with a being tools itself, so b is the unpacking
    // folder, and c lies one level higher still.
    const std::vector<std::vector<ZipEntry>> archives = {
        {{QStringLiteral("../x"), "escaped"}},
        {{QStringLiteral("tools/../../x"), "escaped"}},
        {{dir.path() + QStringLiteral("/x"), "escaped"}},
        {{QStringLiteral("tools/link"), "../../../x", 0120777}},
        {{QStringLiteral("tools/absolute"), (dir.path() + QStringLiteral("/x")).toUtf8(), 0120777}},
        // A link leading out, then an entry written through it.
        {{QStringLiteral("tools/up"), "../../..", 0120777}, {QStringLiteral("tools/up/x"), "escaped"}},
        // Each link reads as staying inside, but "a" is the folder itself, so "a/.." is its parent.
        {{QStringLiteral("tools/a"), ".", 0120777}, {QStringLiteral("tools/b"), "a/..", 0120777}, {QStringLiteral("tools/c"), "b/..", 0120777}},
        {{QStringLiteral("tools/loop"), "loop", 0120777}},
        // Inside the archive, but beside the extension's folder: installed, it names whatever
        // lies beside the installed extension.
        {{QStringLiteral("tools/assets/beside"), "../../shared", 0120777}, {QStringLiteral("shared"), "x"}},
    };
    for (const auto& bad : archives) {
        auto entries = extensionEntries(QStringLiteral("tools/"));
        entries.insert(entries.end(), bad.begin(), bad.end());
        const auto result = installArchive(testing::makeZip(entries));
        ASSERT_FALSE(result.has_value()) << bad.front().name.toStdString();
        // The kind separates a refused archive from one that merely lacks a manifest, which gives
        // notAnExtension.
        EXPECT_EQ(result.error().kind, K::downloadFailed) << result.error().message().toStdString();
        // The sets with absolute paths name exactly this file, so it would exist if one had been
        // followed.
        EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/x")));
        EXPECT_FALSE(QFileInfo::exists(extensionsRoot() + QStringLiteral("/tools")));
        EXPECT_FALSE(leftWorkFolders());
    }
}

// Archive bombs: a few kilobytes that unpack to gigabytes (as one entry, or hidden in many), and
// more entries than any extension holds. Each is refused with its sentence before anything is
// unpacked, and nothing is left behind.
TEST_F(ExtensionInstallerTest, ArchivesUnpackingBeyondTheLimitsAreRefusedBeforeUnpacking)
{
    // Zero bytes deflate to almost nothing, which is how an archive of a few megabytes at most can
    // stand for gigabytes.
    const QByteArray mebibyte(1 << 20, '\0');
    std::vector<ZipEntry> spread;
    // The last number repeats the content, so each entry unpacks to 200 MiB. Three make 600 MiB:
    // each is under the limit of 512 MiB, and only a count that runs over the whole archive
    // catches them.
    for (int i = 0; i < 3; ++i)
        spread.push_back({QStringLiteral("tools/part%1.bin").arg(i), mebibyte, 0100644, true, 200});
    std::vector<ZipEntry> crowd;
    // The loop includes its upper bound and makes 20,001 empty entries; with the manifest and
    // script the archive holds 20,003. Being empty, they can break the entry limit but not the
    // byte limit.
    for (int i = 0; i <= ExtensionInstaller::kMaxEntries; ++i)
        crowd.push_back({QStringLiteral("tools/e%1").arg(i), {}});
    const struct {
        const char* what;
        std::vector<ZipEntry> extra;
        QString sentence;
    } cases[] = {
        {"3 GB in three entries",
         {{QStringLiteral("tools/a.bin"), mebibyte, 0100644, true, 1000}, {QStringLiteral("tools/b.bin"), mebibyte, 0100644, true, 1000},
          {QStringLiteral("tools/c.bin"), mebibyte, 0100644, true, 1000}},
         QStringLiteral("Download failed: the archive unpacks to more than 512 MB, more than any extension needs.")},
        {"600 MB in entries each under the limit", spread,
         QStringLiteral("Download failed: the archive unpacks to more than 512 MB, more than any extension needs.")},
        {"too many entries", crowd, QStringLiteral("Download failed: the archive holds more than 20,000 entries, more than any extension needs.")},
    };
    // The sentence writes its count with the default locale's separators, so "20,000" holds only
    // under a fixed locale; a German one would give "20.000". The system's locale is put back
    // after the loop.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const auto& c : cases) {
        auto entries = extensionEntries(QStringLiteral("tools/"));
        entries.insert(entries.end(), c.extra.begin(), c.extra.end());
        const QByteArray archive = testing::makeZip(entries);
        // Shows the archive itself is small, so the refusal has to do with what it unpacks to and
        // not with the size of the download.
        EXPECT_LT(archive.size(), 4 << 20) << c.what;
        const auto result = installArchive(archive);
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error().message(), c.sentence) << c.what;
        EXPECT_FALSE(QFileInfo::exists(extensionsRoot() + QStringLiteral("/tools"))) << c.what;
        EXPECT_FALSE(leftWorkFolders()) << c.what;
    }
    QLocale::setDefault(QLocale::system());

    // Under the limits, the same kind of archive installs: the count is of bytes, not of a guess.
    auto entries = extensionEntries(QStringLiteral("tools/"));
    // Eight repeats of one mebibyte unpack to 8 MiB, far under 512 MiB, though the data is as
    // compressible as in the refused archives. A check on the compression ratio would wrongly
    // refuse it.
    entries.push_back({QStringLiteral("tools/assets/data.bin"), mebibyte, 0100644, true, 8});
    const auto fine = installArchive(testing::makeZip(entries));
    ASSERT_TRUE(fine.has_value()) << fine.error().message().toStdString();
    // The size on disk, 8,388,608 bytes, shows the entry was written whole and not cut where the
    // counting pass ended.
    EXPECT_EQ(QFileInfo(extensionsRoot() + QStringLiteral("/tools/assets/data.bin")).size(), 8 << 20);
}

// The work folder is the program's own: created private, with a private parent when missing.
TEST_F(ExtensionInstallerTest, WorkFoldersArePrivate)
{
    // Must be a copy: setup() returns a reference into the temporary installer, which is gone at
    // the end of this statement.
    ExtensionInstaller::Setup setup = installer().setup();
    // Neither this folder nor its parent "cache" exists yet, so the install has to create both
    // before it can make a work folder.
    setup.temporaryFolder = dir.path() + QStringLiteral("/cache/com.lornquist.kestrova");
    const ExtensionInstaller installing(ExtensionStoreClient(endpoints()), setup);
    QFileDevice::Permissions seen;
    // The permissions are read inside the operation, since the work folder exists only while it
    // runs. Failing on purpose then ends the install before anything is put into the catalogue.
    const auto result = installing.install({}, [&](const QString& work) -> StoreResult<QString> {
        seen = QFileInfo(work).permissions();
        return std::unexpected(ExtensionStoreError::failed(QStringLiteral("stop")));
    });
    ASSERT_FALSE(result.has_value());
    // Every bit for group and others, the octal mask 077; a folder with mode 0700 shares none of
    // them.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Also proves the operation ran: flags left empty would pass the next check but have no owner
    // bit.
    EXPECT_TRUE(seen & QFileDevice::ExeOwner);
    EXPECT_FALSE(seen & others);
    EXPECT_FALSE(QFileInfo(setup.temporaryFolder).permissions() & others);
}

TEST_F(ExtensionInstallerTest, StoreFailuresReadAsTheirSentences)
{
    // A JSON body with a message is shown word for word, without the "Download failed" prefix; the
    // plain body below it falls back to the HTTP status.
    store.answers[QStringLiteral("/message.zip")] = {500, R"({"message":"Try later"})"};
    store.answers[QStringLiteral("/plain.zip")] = {500, "oops"};
    store.answers[QStringLiteral("/broken.zip")] = {200, "not an archive"};
    store.stalls.insert(QStringLiteral("/stall.zip"));
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("/missing.zip"), QStringLiteral("Download failed: HTTP 404")},
        {QStringLiteral("file:///etc/hostname"), QStringLiteral("Download failed: only web addresses can be downloaded: file:///etc/hostname")},
        {QStringLiteral("/message.zip"), QStringLiteral("Try later")},
        {QStringLiteral("/plain.zip"), QStringLiteral("Download failed: HTTP 500")},
        {QStringLiteral("/stall.zip"), QStringLiteral("The request timed out.")},
    };
    // Has to be set before installer() is called, which reads it through endpoints().
    apiBase = QStringLiteral("http://api.invalid"); // a 404 of the store is no missing repository
    // Half a second keeps the stalled request short; the other answers come from the loopback
    // address well within it.
    const ExtensionInstaller installing = installer({}, std::chrono::milliseconds(500));
    for (const auto& [path, sentence] : cases) {
        const auto result = offThread([&] {
            return installing.install({}, [&](const QString& work) { return installing.download(listing(path), work, {}); });
        });
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().message(), sentence);
    }
    // Kept out of the table because only the start of the sentence is fixed. The answer is a
    // proper HTTP 200, so the failure comes from reading the archive and not from fetching it.
    const auto broken = offThread([&] {
        return installing.install({}, [&](const QString& work) { return installing.download(listing(QStringLiteral("/broken.zip")), work, {}); });
    });
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message().startsWith(QStringLiteral("Download failed: "))) << broken.error().message().toStdString();
    EXPECT_FALSE(leftWorkFolders());
}

TEST_F(ExtensionInstallerTest, CancellingStopsTheDownloadAndLeavesNothing)
{
    store.stalls.insert(QStringLiteral("/stall.zip"));
    CancellationSource cancel;
    // The token goes in at construction and stays with the client, so cancelling the source later
    // reaches a download already under way.
    const ExtensionInstaller installing = installer(cancel.token());
    // Started without waiting for the result, so that this thread is free to watch the store and
    // cancel.
    auto future = futureOffMain([&] {
        return installing.install({}, [&](const QString& work) { return installing.download(listing(QStringLiteral("/stall.zip")), work, {}); });
    });
    // Waits until the request has reached the store; cancelling earlier could stop the install
    // before it had a download to interrupt.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return store.count(QStringLiteral("/stall.zip")) == 1; }, std::chrono::seconds(20)));
    // Shows a work folder does exist at this point, which gives the check for leftovers at the end
    // its meaning.
    EXPECT_TRUE(QDir(temp()).entryList({QStringLiteral("kestrova-install-*")}, QDir::Dirs).size() == 1);
    cancel.cancel();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(20)));
    ASSERT_FALSE(future.result().has_value());
    EXPECT_EQ(future.result().error().kind, K::cancelled);
    EXPECT_FALSE(leftWorkFolders());
}

// Covers the three outcomes of a lookup: an extension, a success holding nothing, and an error. A
// caller has to test the result first and the optional inside it second.
TEST_F(ExtensionInstallerTest, LookupAndSearchGoThroughTheStore)
{
    store.answers[QStringLiteral("/api/v1/extensions/me/tools")] = {200, R"({"id":"1","name":"tools","download_url":"https://s/t.zip","commit_sha":"c1"})"};
    // A deprecated extension is a valid answer that counts as not found: the call succeeds and the
    // optional is empty.
    store.answers[QStringLiteral("/api/v1/extensions/me/gone")] = {200, R"({"id":"2","name":"gone","download_url":"https://s/g.zip","status":"deprecated"})"};
    // Valid JSON without the name and download address the other answers carry, so it fails in
    // decoding and not in transport.
    store.answers[QStringLiteral("/api/v1/extensions/me/bad")] = {200, R"({"id":"2"})"};
    const ExtensionStoreClient client(endpoints());
    const auto found = offThread([&] { return client.lookup(QStringLiteral("me"), QStringLiteral("tools")); });
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->commitSHA, QStringLiteral("c1"));
    const auto gone = offThread([&] { return client.lookup(QStringLiteral("me"), QStringLiteral("gone")); });
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->has_value());
    const auto bad = offThread([&] { return client.lookup(QStringLiteral("me"), QStringLiteral("bad")); });
    EXPECT_EQ(bad.error(), ExtensionStoreError::decodingFailed());
    EXPECT_EQ(offThread([&] { return client.lookup(QString(), QStringLiteral("x")); }).error().kind, K::malformedResponse);
    // The store is keyed by the path with its query, so this answer is given only if the client
    // writes the space as %20 and sends page and platform in this order; another spelling would go
    // unanswered and fail.
    store.answers[QStringLiteral("/frontend_api/extensions/search?q=a%20b&page=1&platform=macOS")] = {200, R"({"data":[]})"};
    EXPECT_TRUE(offThread([&] { return client.search(QStringLiteral("a b")); }).has_value());
}

// A server that promises more than it sends and then hangs up, as a dropped connection does.
TEST_F(ExtensionInstallerTest, ABodyCutShortIsAFailedDownloadNotAFile)
{
    // A bare TCP server, because the test needs a reply whose header and body disagree.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
        // One signal may stand for several waiting connections, hence the loop until none is left.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // The header promises 1000 bytes and the body is the 14 of "module.exports"; the
                // status alone would pass for success.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nmodule.exports");
                // Closes only after the queued bytes are written, so the client does get the
                // header and the 14 bytes before the connection ends.
                socket->disconnectFromHost();
            });
        }
    });
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/run.js").arg(server.serverPort()));
    const ExtensionStoreClient client(endpoints());
    const auto body = offThread([&] { return client.fetch(url); });
    EXPECT_FALSE(body.has_value()) << "the first 14 of 1000 bytes were taken for the whole file";
}

// The resident memory of this process, from the kernel's own count.
// A store whose archive never ends: its body is refused once past the archive's limit, with a
// sentence, while the memory of the process stays far below what it was sent.
TEST_F(ExtensionInstallerTest, AnEndlessArchiveIsRefusedPastItsLimitWithFlatMemory)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // 64 KiB per write. The lambdas hold it by reference, so it has to stay alive as long as the
    // sockets are fed.
    const QByteArray piece(1 << 16, 'x');
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, &piece] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            // Tops the socket's queue up to about 256 KiB, four pieces, and stops. write() only
            // queues, so without that bound the loop would never return and the server's own
            // buffer would fill the memory being measured.
            const auto feed = [socket, &piece] {
                while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * piece.size())
                    socket->write(piece);
            };
            // Each time bytes leave the queue it is topped up again, which makes the body endless
            // without blocking this thread.
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, feed] {
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                // No Content-Length: the client cannot refuse on the announced size and has to
                // count the bytes as they arrive.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n\r\n");
                feed();
            });
        }
    });
    ExtensionDownloadLimits limits;
    limits.archiveBytes = qint64(64) << 20;
    const ExtensionInstaller installing = installer({}, ExtensionStoreClient::kTimeout, limits);
    // Server and client share this process, so the growth over this starting value is measured,
    // not the absolute size.
    const qint64 before = testing::residentBytesOfThisProcess();
    ASSERT_GT(before, 0);
    qint64 peak = before;
    auto future = futureOffMain([&] {
        return installing.install({}, [&](const QString& work) {
            return installing.download(listing(QStringLiteral("http://127.0.0.1:%1/endless.zip").arg(server.serverPort())), work, {});
        });
    });
    // The memory is sampled at each poll while the download runs; a reading taken at the end alone
    // would miss a buffer already freed.
    ASSERT_TRUE(kv::testing::waitUntil(
        [&] {
            peak = std::max(peak, testing::residentBytesOfThisProcess());
            return future.isFinished();
        },
        std::chrono::seconds(120)));
    const auto installed = future.result();
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().message(), QStringLiteral("Download failed: the download is larger than 64 MB, more than any extension needs."));
    // With a limit of 64 MiB the growth has to stay under 32 MiB. A client that collected the body
    // in memory up to the limit would pass that mark.
    EXPECT_LT(peak - before, limits.archiveBytes / 2) << "the body was held in memory";
    EXPECT_FALSE(leftWorkFolders());
}

// An answer that says at once it is larger than its kind allows is refused before its body.
TEST_F(ExtensionInstallerTest, AnAnswerAnnouncedLargerThanItsLimitIsRefused)
{
    // Two mebibytes of spaces against a limit of one. The spaces are no JSON, so a client that
    // read them all would fail with a decoding error instead.
    store.answers[QStringLiteral("/api/v1/extensions/me/huge")] = {200, QByteArray(2 << 20, ' ')};
    ExtensionDownloadLimits limits;
    // JSON answers have a limit of their own, separate from the one for archives.
    limits.answerBytes = 1 << 20;
    const ExtensionStoreClient client(endpoints(), {}, ExtensionStoreClient::kTimeout, limits);
    const auto found = offThread([&] { return client.lookup(QStringLiteral("me"), QStringLiteral("huge")); });
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().kind, K::downloadFailed);
    EXPECT_TRUE(found.error().message().contains(QStringLiteral("larger than 1 MB"))) << found.error().message().toStdString();
}

// A store that cannot be reached says so in a sentence with what to do, not in the toolkit's words alone.
TEST_F(ExtensionInstallerTest, AStoreThatCannotBeReachedSaysSoAndWhatToDo)
{
    // Listening and closing again yields a port that was free a moment ago, so the connection is
    // refused at once instead of waiting for a time-out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    ExtensionStoreEndpoints unreachable = endpoints();
    unreachable.storeBase = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    const ExtensionStoreClient client(unreachable, {}, ExtensionStoreClient::kTimeout);
    const auto found = offThread([&] { return client.lookup(QStringLiteral("me"), QStringLiteral("tools")); });
    ASSERT_FALSE(found.has_value());
    EXPECT_TRUE(found.error().message().startsWith(QStringLiteral("The extension store couldn't be reached (")))
        << found.error().message().toStdString();
    EXPECT_TRUE(found.error().message().endsWith(QStringLiteral("Check the internet connection, then try again.")));

    // An install from a repository names GitHub, the one it could not reach.
    unreachable.github.apiBase = unreachable.storeBase.toString();
    // A second client, built after the API's address was changed. Store and API now share one dead
    // address, and the failure must still name GitHub for a repository request.
    const ExtensionStoreClient repositories(unreachable, {}, ExtensionStoreClient::kTimeout);
    const auto tree = offThread([&] { return repositories.fetch(QUrl(unreachable.github.apiBase + QStringLiteral("/repos/me/tools"))); });
    ASSERT_FALSE(tree.has_value());
    EXPECT_TRUE(tree.error().message().startsWith(QStringLiteral("GitHub couldn't be reached ("))) << tree.error().message().toStdString();
}

// Adds a repository served by the fixture's store and stub tools that build it. The stubs run as
// real processes in the work folder, so what they saw is known only from the notes they write
// elsewhere.
class RepositoryInstallTest : public ExtensionInstallerTest {
protected:
    // Owner, repository, folder and branch, in the order the served paths use them: me/repo, then
    // main, then extensions/tools.
    ExtensionGitHubSource source{QStringLiteral("me"), QStringLiteral("repo"), QStringLiteral("extensions/tools"), QStringLiteral("main")};
    // Serves the tree as it is walked: the branch leads to "extensions" (t1), that to "tools"
    // (t2), and only t2 is asked for recursively. The listing mixes files to fetch with names to
    // leave out: node_modules, a metadata folder and a path climbing out.
    void serveRepository(bool withCargo)
    {
        store.answers[QStringLiteral("/repos/me/repo/git/trees/main")] = {200, R"({"tree":[{"path":"extensions","type":"tree","sha":"t1"}]})"};
        store.answers[QStringLiteral("/repos/me/repo/git/trees/t1")] = {200, R"({"tree":[{"path":"tools","type":"tree","sha":"t2"}]})"};
        // Left without its closing brackets so that the Cargo manifest can be added as one more
        // entry before they follow.
        QByteArray listing = R"({"tree":[
            {"path":"package.json","type":"blob","sha":"1"},
            {"path":"src","type":"tree","sha":"2"},
            {"path":"src/run.ts","type":"blob","sha":"3"},
            {"path":"bin/tool","type":"blob","sha":"4","mode":"100755"},
            {"path":"node_modules/dep/index.js","type":"blob","sha":"5"},
            {"path":"docs/metadata/shot.png","type":"blob","sha":"6"},
            {"path":"metadata.md","type":"blob","sha":"7"},
            {"path":"../escape","type":"blob","sha":"8"})";
        if (withCargo)
            listing += R"(,{"path":"native/Cargo.toml","type":"blob","sha":"9"})";
        listing += "]}";
        store.answers[QStringLiteral("/repos/me/repo/git/trees/t2?recursive=1")] = {200, listing};
        const QString raw = QStringLiteral("/raw/me/repo/main/extensions/tools/");
        store.answers[raw + QStringLiteral("package.json")] = {200, manifest(QStringLiteral("tools"), {QStringLiteral("run")})};
        // Files that must be left out are served as well. Were they answered with 404, a client
        // that wrongly asked for them would fail for another reason; this way the request counts
        // and the files on disk tell.
        for (const char* file : {"src/run.ts", "bin/tool", "metadata.md", "native/Cargo.toml", "../escape", "node_modules/dep/index.js",
                                 "docs/metadata/shot.png"})
            store.answers[raw + QString::fromLatin1(file)] = {200, "content"};
    }
    // npm installs a "ray" that builds into -o, or none: then "npm run build" builds in place.
    void writeTools(bool withRay)
    {
        writeTool(QStringLiteral("node"), "exit 0\n");
        // Notes its arguments first, because the loop then shifts them away while looking for the
        // value after -o. Programs are called by full path, since the PATH the installer passes
        // holds only the stub folder. NOTES is replaced by the real notes folder.
        const QByteArray ray = R"(#!/bin/sh
echo "$@" > "NOTES/ray-arguments"
while [ $# -gt 0 ]; do [ "$1" = -o ] && out="$2"; shift; done
/bin/mkdir -p "$out" && /bin/cp package.json "$out/" && echo built > "$out/run.js"
)";
        // Calls are appended, so the note shows their number and order; the environment is
        // overwritten and shows the last call.
        QByteArray npm = "echo \"$@\" >> \"NOTES/npm-calls\"\necho \"PATH=$PATH CI=$CI NO_COLOR=$NO_COLOR\" > \"NOTES/npm-env\"\n";
        npm += "if [ \"$1\" = install ]; then /bin/mkdir -p node_modules/.bin; ";
        // The build tool's script is passed to printf inside single quotes, so it must not contain
        // a single quote itself. Without this step the install leaves an empty .bin folder and no
        // tool to find.
        if (withRay)
            npm += "printf '%s' '" + QByteArray(ray).replace("NOTES", notes().toUtf8()) + "' > node_modules/.bin/ray; /bin/chmod +x node_modules/.bin/ray; ";
        // "run build" writes run.js into the current folder, the source itself, which is what
        // building in place means here.
        npm += "fi\nif [ \"$1\" = run ]; then echo built > run.js; fi\n";
        writeTool(QStringLiteral("npm"), npm.replace("NOTES", notes().toUtf8()));
    }
    // Runs the whole path from download to catalogue. The callback writes into the caller's vector
    // from the worker, so the vector may be read only after this returns.
    StoreResult<InstalledExtension> installRepository(std::vector<ExtensionInstallProgress>* progress = nullptr)
    {
        const ExtensionInstaller installing = installer();
        return offThread([&] {
            return installing.installRepository(source, [&](const ExtensionInstallProgress& p) {
                if (progress)
                    progress->push_back(p);
            });
        });
    }
    // The stubs' notes, kept outside the work folder, which goes with the install.
    QString notes() const
    {
        QDir().mkpath(dir.path() + QStringLiteral("/notes"));
        return dir.path() + QStringLiteral("/notes");
    }
    // A missing note reads as an empty string, so a tool that never ran shows up as a failed
    // comparison. Trimming drops the newline echo adds.
    QString note(const QString& name) const
    {
        QFile file(notes() + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }
};

TEST_F(RepositoryInstallTest, DownloadsTheFolderBuildsWithTheExtensionsToolAndInstalls)
{
    serveRepository(false);
    writeTools(true);
    std::vector<ExtensionInstallProgress> progress;
    const auto installed = installRepository(&progress);
    ASSERT_TRUE(installed.has_value()) << installed.error().message().toStdString();
    EXPECT_TRUE(QFileInfo::exists(installed->directory + QStringLiteral("/run.js")));
    using P = ExtensionInstallProgress::Kind;
    // All four steps in order and each once; only the dependency step carries the manager's title.
    EXPECT_EQ(progress, (std::vector<ExtensionInstallProgress>{{P::downloading, {}}, {P::installingDependencies, QStringLiteral("npm")},
                                                               {P::building, {}}, {P::installing, {}}}));
    EXPECT_EQ(progress[1].title(), QStringLiteral("Installing dependencies with npm…"));
    // Calls are appended to this note, so equality also proves npm ran once and "run build" was
    // not called beside the build tool.
    EXPECT_EQ(note(QStringLiteral("npm-calls")), QStringLiteral("install --ignore-scripts --no-audit --no-fund"));
    // The stub folder appears twice: first as the folder of the node that was found, then as the
    // additional search path. The standard folders are empty here and add nothing.
    EXPECT_EQ(note(QStringLiteral("npm-env")), QStringLiteral("PATH=%1:%1 CI=1 NO_COLOR=1").arg(tools()));
    EXPECT_TRUE(note(QStringLiteral("ray-arguments")).startsWith(QStringLiteral("build -e dist -o ")));
    EXPECT_TRUE(note(QStringLiteral("ray-arguments")).endsWith(QStringLiteral("/build --non-interactive")));
    // Skipped names and pieces leading out were never asked for.
    EXPECT_EQ(store.count(QStringLiteral("/raw/me/repo/main/extensions/tools/node_modules/dep/index.js")), 0);
    EXPECT_EQ(store.count(QStringLiteral("/raw/me/repo/main/extensions/tools/docs/metadata/shot.png")), 0);
    // Names are matched as whole path pieces: the folder docs/metadata is left out, while the file
    // metadata.md is fetched.
    EXPECT_EQ(store.count(QStringLiteral("/raw/me/repo/main/extensions/tools/metadata.md")), 1);
    EXPECT_FALSE(leftWorkFolders());
}

TEST_F(RepositoryInstallTest, DownloadedFilesKeepTheirExecutableModeAndNothingLeavesTheFolder)
{
    serveRepository(false);
    // The parent folder "download" does not exist yet, so "../escape" would show up there as a
    // file the client had put beside the destination.
    const QString destination = dir.path() + QStringLiteral("/download/source");
    const ExtensionStoreClient client(endpoints());
    const auto done = offThread([&] { return client.downloadFolder(source, destination); });
    ASSERT_TRUE(done.has_value()) << done.error().message().toStdString();
    // The listing gives bin/tool the mode 100755 and src/run.ts none, and only the first comes out
    // executable.
    EXPECT_TRUE(QFileInfo(destination + QStringLiteral("/bin/tool")).isExecutable());
    EXPECT_FALSE(QFileInfo(destination + QStringLiteral("/src/run.ts")).isExecutable());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/download/escape")));
    EXPECT_FALSE(QFileInfo::exists(destination + QStringLiteral("/node_modules")));

    // "extensions" exists but has no "none" in it, so the walk fails at its second step, and the
    // sentence names folder and branch.
    const ExtensionGitHubSource missing{QStringLiteral("me"), QStringLiteral("repo"), QStringLiteral("extensions/none"), QStringLiteral("main")};
    EXPECT_EQ(offThread([&] { return client.downloadFolder(missing, destination); }).error().message(),
              QStringLiteral("me/repo has no extensions/none folder at main."));
    // The API marks a listing it cut short. Building from part of a folder could fail in confusing
    // ways or leave files out, so it is refused even though the request succeeded.
    store.answers[QStringLiteral("/repos/me/repo/git/trees/t2?recursive=1")] = {200, R"({"tree":[],"truncated":true})"};
    EXPECT_EQ(offThread([&] { return client.downloadFolder(source, destination); }).error().message(),
              QStringLiteral("Download failed: me/repo/extensions/tools at main is too large to download."));
    // Replaces the first step of the walk, so it comes last: after it, no lookup on this branch
    // can succeed.
    store.answers[QStringLiteral("/repos/me/repo/git/trees/main")] = {404, R"({"message":"Not Found"})"};
    EXPECT_EQ(offThread([&] { return client.downloadFolder(source, destination); }).error().message(),
              QStringLiteral("That repository or branch wasn't found. A private repository can't be read."));
}

TEST_F(RepositoryInstallTest, ACargoManifestBuildsForDevelopment)
{
    // The Cargo manifest sits in native/, below the source's top, so the search has to go into
    // subfolders.
    serveRepository(true);
    writeTools(true);
    ASSERT_TRUE(installRepository().has_value());
    EXPECT_TRUE(note(QStringLiteral("ray-arguments")).startsWith(QStringLiteral("build -e dev -o ")));
}

TEST_F(RepositoryInstallTest, WithoutTheBuildToolTheManagerBuildsInPlace)
{
    serveRepository(false);
    writeTools(false);
    const auto installed = installRepository();
    ASSERT_TRUE(installed.has_value()) << installed.error().message().toStdString();
    EXPECT_TRUE(QFileInfo::exists(installed->directory + QStringLiteral("/run.js")));
    // Building in place leaves the dependencies next to the result, so they have to be kept out of
    // what is installed.
    EXPECT_FALSE(QFileInfo::exists(installed->directory + QStringLiteral("/node_modules")));
    EXPECT_EQ(note(QStringLiteral("npm-calls")), QStringLiteral("install --ignore-scripts --no-audit --no-fund\nrun build"));
    EXPECT_FALSE(leftWorkFolders());
}

// Adds one tool at a time, so each attempt gets one step further than the one before: no package
// manager, then no node, then a manager that fails.
TEST_F(RepositoryInstallTest, MissingToolsAreNamed)
{
    serveRepository(false);
    std::vector<ExtensionInstallProgress> progress;
    auto result = installRepository(&progress);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, K::noPackageManager);
    writeTool(QStringLiteral("npm"), "exit 0\n");
    result = installRepository(&progress);
    EXPECT_EQ(result.error().kind, K::noNode);
    // One download step per attempt and nothing more: the tools are looked for after the download,
    // but before the dependency step is reported.
    EXPECT_EQ(progress, (std::vector<ExtensionInstallProgress>(2, {ExtensionInstallProgress::Kind::downloading, {}})));
    writeTool(QStringLiteral("node"), "exit 0\n");
    // Writes to both output streams, with a blank line between, and fails with status 3. The
    // sentence joins both streams in order and drops the blank line: "first", then "it broke".
    writeTool(QStringLiteral("npm"), "echo first; echo; echo 'it broke' >&2; exit 3\n");
    result = installRepository();
    EXPECT_EQ(result.error().message(), QStringLiteral("The extension didn't build: first\nit broke"));
    EXPECT_FALSE(leftWorkFolders());
}

TEST(ExtensionInstallerRulesTest, BuildEnvironmentAndExcerpts)
{
    QTemporaryDir dir;
    writeFile(dir.path() + QStringLiteral("/node_modules/x/Cargo.toml"), "");
    writeFile(dir.path() + QStringLiteral("/.hidden/Cargo.toml"), "");
    // Both manifests so far lie in folders the search leaves out, so the answer stays "dist" until
    // one appears in native/.
    EXPECT_EQ(ExtensionInstaller::buildEnvironment(dir.path()), QStringLiteral("dist"));
    writeFile(dir.path() + QStringLiteral("/native/Cargo.toml"), "");
    EXPECT_EQ(ExtensionInstaller::buildEnvironment(dir.path()), QStringLiteral("dev"));
    // The excerpt drops blank lines and keeps the last six, since a tool tends to name its error
    // at the end: of ten lines, 5 to 10 remain. Output of nothing but blanks becomes "no output",
    // so the sentence never ends empty.
    EXPECT_EQ(outputExcerpt(QStringLiteral("a\n\n\nb\n")), QStringLiteral("a\nb"));
    EXPECT_EQ(outputExcerpt(QStringLiteral("  \n ")), QStringLiteral("no output"));
    EXPECT_EQ(outputExcerpt(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10")), QStringLiteral("5\n6\n7\n8\n9\n10"));
}

TEST(ExtensionInstallerRulesTest, ProgressJson)
{
    using P = ExtensionInstallProgress;
    const P dependencies{P::Kind::installingDependencies, QStringLiteral("Yarn")};
    // The JSON is an object with exactly one key, the kind, whose value holds what belongs to it;
    // only the dependency step has a manager to hold.
    EXPECT_EQ(dependencies.toJson(), (QJsonObject{{"installingDependencies", QJsonObject{{"manager", "Yarn"}}}}));
    EXPECT_EQ(P::fromJson(dependencies.toJson()), dependencies);
    EXPECT_EQ(P::fromJson(QJsonObject{{"building", QJsonObject{}}}), (P{P::Kind::building, {}}));
    // With two keys the kind would be ambiguous, so decoding fails instead of taking one of them.
    EXPECT_EQ(P::fromJson(QJsonObject{{"building", QJsonObject{}}, {"installing", QJsonObject{}}}).error(),
              QStringLiteral("Invalid number of keys found, expected one."));
    EXPECT_EQ((P{P::Kind::downloading, {}}).title(), QStringLiteral("Downloading…"));
}

TEST(ExtensionToolsTest, ToolsAreFoundInCustomPathsFirstAndAutomaticPrefersPnpm)
{
    QTemporaryDir dir;
    // Writes the stub first and sets its mode after, since the mode without owner write would keep
    // the file from being written again.
    const auto tool = [&](const QString& folder, const QString& name, bool executable = true) {
        writeFile(dir.path() + u'/' + folder + u'/' + name, "#!/bin/sh\n");
        if (executable)
            QFile::setPermissions(dir.path() + u'/' + folder + u'/' + name, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        else
            QFile::setPermissions(dir.path() + u'/' + folder + u'/' + name, QFileDevice::ReadOwner);
    };
    tool(QStringLiteral("first"), QStringLiteral("npm"));
    tool(QStringLiteral("last"), QStringLiteral("pnpm"));
    tool(QStringLiteral("custom"), QStringLiteral("node"));
    tool(QStringLiteral("first"), QStringLiteral("node"));
    tool(QStringLiteral("custom"), QStringLiteral("yarn"), false);
    const QStringList folders{dir.path() + QStringLiteral("/custom"), dir.path() + QStringLiteral("/first"), dir.path() + QStringLiteral("/last")};
    const auto automatic = package_manager::resolve(ExtensionPackageManager::automatic, folders);
    ASSERT_TRUE(automatic);
    // npm lies in an earlier folder than pnpm, yet pnpm wins: the order of managers outweighs the
    // order of folders.
    EXPECT_EQ(automatic->manager, ExtensionPackageManager::pnpm);
    EXPECT_FALSE(package_manager::resolve(ExtensionPackageManager::yarn, folders)); // not executable, and nothing else tried
    // Both "custom" and "first" hold a node, and the earlier folder decides.
    EXPECT_EQ(package_manager::findNode(folders), dir.path() + QStringLiteral("/custom/node"));
    EXPECT_EQ(package_manager::title(ExtensionPackageManager::bun), QStringLiteral("Bun"));
    const QStringList standard = package_manager::searchPaths(QStringLiteral("/home/u"));
    EXPECT_EQ(standard.mid(0, 4), (QStringList{"/usr/local/bin", "/usr/bin", "/bin", "/home/u/.local/bin"}));
    // The fourth value is the node that was found, the fifth the user's own folders, the sixth the
    // standard ones.
    CommandRun run{QStringLiteral("x"), {}, {}, QStringLiteral("/opt/node/bin/node"), {QStringLiteral("/mine")}, standard};
    // Node's own folder leads, so a tool that starts "node" by name gets the one that was chosen,
    // before the user's folders and the standard ones.
    EXPECT_TRUE(commandSearchPath(run).startsWith(QStringLiteral("/opt/node/bin:/mine:/usr/local/bin:")));
}

} // namespace
} // namespace kv::extensions

namespace kv::extensions {
namespace {

// Opt-in (KESTROVA_TEST_REAL_NPM=1, needs the npm registry): a repository install whose
// dependencies the real npm installs from the registry and whose "npm run build" builds it.
TEST_F(RepositoryInstallTest, RealNpmInstallsFromTheRegistryAndBuilds)
{
    // True for an unset and for an empty variable alike, so any other value, even 0, turns the
    // test on.
    if (qEnvironmentVariableIsEmpty("KESTROVA_TEST_REAL_NPM"))
        GTEST_SKIP() << "set KESTROVA_TEST_REAL_NPM=1 to build with the real npm against the registry";
    QJsonObject package = QJsonDocument::fromJson(manifest(QStringLiteral("tools"), {QStringLiteral("run")})).object();
    package.insert("scripts", QJsonObject{{"build", "node build.js"}});
    package.insert("dependencies", QJsonObject{{"is-number", "7.0.0"}});
    // The source below has an empty folder, so there is nothing to walk: the top of HEAD is asked
    // for recursively in one request.
    store.answers[QStringLiteral("/repos/me/repo/git/trees/HEAD?recursive=1")] = {200, R"({"tree":[{"path":"package.json","type":"blob","sha":"1"},{"path":"build.js","type":"blob","sha":"2"}]})"};
    store.answers[QStringLiteral("/raw/me/repo/HEAD/package.json")] = {200, QJsonDocument(package).toJson()};
    // The build script needs the dependency to run at all, and is-number says true for 5, so
    // run.js can hold "module.exports = true;" only if the package really was installed.
    store.answers[QStringLiteral("/raw/me/repo/HEAD/build.js")] = {200, "const n = require('is-number'); require('fs').writeFileSync('run.js', 'module.exports = ' + n(5) + ';');\n"};
    // Made by hand rather than through installer(), whose empty standard folders would hide the
    // machine's real node and npm.
    ExtensionInstaller::Setup setup;
    setup.standardSearchPaths = package_manager::searchPaths(QDir::homePath());
    // Named outright because the automatic choice would take pnpm where it is installed.
    setup.packageManager = ExtensionPackageManager::npm;
    setup.temporaryFolder = temp();
    setup.extensionsRoot = extensionsRoot();
    const ExtensionInstaller installing(ExtensionStoreClient(endpoints()), setup);
    const ExtensionGitHubSource top{QStringLiteral("me"), QStringLiteral("repo"), QString(), QStringLiteral("HEAD")};
    const auto installed = offThread([&] { return installing.installRepository(top, {}); });
    ASSERT_TRUE(installed.has_value()) << installed.error().message().toStdString();
    EXPECT_EQ(readAllText(installed->directory + QStringLiteral("/run.js")), QStringLiteral("module.exports = true;"));
    EXPECT_FALSE(leftWorkFolders());
}

} // namespace
} // namespace kv::extensions

namespace kv::extensions {
namespace {

TEST(ExtensionToolsTest, TheRunnerKeepsTheOutputTailAndEndsOnTimeOutOrCancellation)
{
    // Writes 100,000 times "a" and then "end", 100,003 characters in all. The last 65,536 are
    // kept, so the text still ends in "aend" and is marked as truncated. The search folders are
    // needed for head and tr.
    CommandRun run{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 100000 /dev/zero | tr '\\000' a; echo -n end")},
                   QDir::tempPath(), std::nullopt, {}, {QStringLiteral("/usr/bin"), QStringLiteral("/bin")}};
    const auto noisy = runInstallCommand(run, {});
    ASSERT_TRUE(noisy.has_value());
    EXPECT_EQ(noisy->status, 0);
    EXPECT_EQ(noisy->output.size(), 65536);
    EXPECT_TRUE(noisy->output.endsWith(QStringLiteral("aend")));
    EXPECT_TRUE(noisy->truncated);

    // With exec the shell becomes the sleep, so the signal at the time limit hits the sleeping
    // process itself and no child is left behind.
    run.arguments = {QStringLiteral("-c"), QStringLiteral("exec sleep 30")};
    run.timeLimit = std::chrono::milliseconds(300);
    const auto slow = runInstallCommand(run, {});
    // Running out of time is a result, not an error: the call succeeds with status -1, and the
    // output says why.
    ASSERT_TRUE(slow.has_value());
    EXPECT_EQ(slow->status, -1);
    EXPECT_EQ(slow->output, QStringLiteral("timed out after 5 minutes"));
    // A tool that answers the time-out's SIGTERM by exiting with 0 has not finished its work.
    run.arguments = {QStringLiteral("-c"), QStringLiteral("trap 'exit 0' TERM; while :; do sleep 0.05; done")};
    // Still under the limit of 300 ms. A shell runs its trap once the current command ends, which
    // the short sleeps make at most 0.05 seconds later.
    const auto caught = runInstallCommand(run, {});
    ASSERT_TRUE(caught.has_value());
    // The process left with 0, but the time-out overrules its exit status; otherwise a
    // half-finished build would count as done.
    EXPECT_EQ(caught->status, -1);
    EXPECT_EQ(caught->output, QStringLiteral("timed out after 5 minutes"));

    // Puts the normal limit back, so that the cancellation ends the still looping command and not
    // the time-out.
    run.timeLimit = CommandRun::kTimeLimit;
    CancellationSource cancel;
    auto future = futureOffMain([&] { return runInstallCommand(run, cancel.token()); });
    // The condition is never true, so this simply waits 200 ms and gives the command time to start
    // before it is cancelled.
    kv::testing::waitUntil([] { return false; }, std::chrono::milliseconds(200));
    cancel.cancel();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(20)));
    // Unlike a time-out, a cancellation comes back as an error, so callers can tell that the user
    // stopped it.
    EXPECT_EQ(future.result().error().kind, K::cancelled);

    // Changed only after the future has finished, because the worker reads this same object by
    // reference.
    run.executable = QStringLiteral("/nonexistent/tool");
    const auto missing = runInstallCommand(run, {});
    ASSERT_FALSE(missing.has_value());
    // A program that cannot be started is an error as well, and the sentence gives just the last
    // part of its path.
    EXPECT_TRUE(missing.error().message().startsWith(QStringLiteral("Couldn't start tool: "))) << missing.error().message().toStdString();
}

} // namespace
} // namespace kv::extensions
