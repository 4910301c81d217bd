/*
 * Runs the update flow against real sockets and files: a loopback server plays the release list
 * and the downloads, and a temporary home holds the installation. A test sets the server's
 * answers, brings the coordinator to "available" with offered(), calls install(), waits with
 * settles(), and then looks at the stage, the message and what is left on disk. The DownloadFile
 * tests leave out the coordinator and write to a full device, a missing folder and a pipe. Results
 * arrive through the event loop, so the tests wait with waitUntil instead of reading them straight
 * after the call.
 */
#include "updates/update_coordinator.h"
#include "updates/download_file.h"
#include "testing/file_size_limit.h"

#include "testing/event_loop.h"
#include "testing/loopback_http_server.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kv::updates {
namespace {

using namespace std::chrono_literals;

// A coordinator over a per-user installation in a temporary home and a loopback server.
struct CoordinatorFixture {
    // Members are destroyed in reverse order, so the coordinator goes before the store it points
    // to, and both go before the messages, server, scheduler and clock they use. Keep this order
    // when adding one; lib also needs home to exist first.
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    testing::LoopbackHttpServer server;
    std::vector<QString> messages;
    std::unique_ptr<UpdateCheckStore> store;
    std::unique_ptr<UpdateCoordinator> coordinator;
    QString lib = home.path() + QStringLiteral("/prefix/lib");

    // The identifier reaches only the store. services.installed is filled in either way, so
    // passing nullopt changes what the store knows and not where the program is installed.
    explicit CoordinatorFixture(std::optional<QString> identifier = QStringLiteral("com.lornquist.kestrova"), bool packaged = false,
                                std::chrono::milliseconds transferTimeout = 60s)
    {
        EXPECT_TRUE(server.listen());
        // This directory is the one entry nothingBesideTheInstallation() accepts in lib.
        QDir().mkpath(lib + QStringLiteral("/kestrova-1.0.0/bin"));
        // The address is built inside the lambda, at the time of a check, from whatever the
        // server's base is then.
        store = std::make_unique<UpdateCheckStore>(
            identifier, AppVersion::parse(u"1.0.0"), home.path() + QStringLiteral("/update-check.json"),
            releaseListFetch([this] { return QUrl(server.base().toString() + QStringLiteral("/releases")); }), scheduler, clock);
        UpdateCoordinator::Services services;
        services.store = store.get();
        services.installed = InstalledApp{QStringLiteral("com.lornquist.kestrova"), QStringLiteral("1.0.0"), {}, {},
                                          lib + QStringLiteral("/kestrova-1.0.0")};
        // Services not set here stay empty, feedAddress among them. The checks still work because
        // the store carries its own fetch.
        services.packageManaged = packaged;
        services.transferTimeout = transferTimeout;
        services.showMessage = [this](const QString& text, int) { messages.push_back(text); };
        coordinator = std::make_unique<UpdateCoordinator>(services);
    }

    // A release of `announced` bytes whose archive the server answers with `served` bytes.
    void serve(std::int64_t announced, int served, bool signature = true)
    {
        // `announced` goes into the list as the archive's size, while `served` is the length of
        // the body really sent. serve(1000, 10) therefore promises 1000 bytes and delivers ten.
        // The machine name is part of the asset names so that the release suits the computer the
        // test runs on.
        const QString base = server.base().toString();
        QByteArray list = R"([{"tag_name":"v1.0.1","prerelease":false,"draft":false,"assets":[{"name":"K-Linux-)"
            + ReleaseFeed::machine().toUtf8() + R"(-.tar.gz","size":)" + QByteArray::number(announced)
            + R"(,"browser_download_url":")" + base.toUtf8() + R"(/k.tar.gz"})";
        // Without a signature only the list entry is left out; the server would still answer for
        // the .sig path. A failure in that case thus comes from the list and not from a 404.
        if (signature)
            list += R"(,{"name":"K-Linux-)" + ReleaseFeed::machine().toUtf8() + R"(-.tar.gz.sig","size":90,"browser_download_url":")"
                + base.toUtf8() + R"(/k.tar.gz.sig"})";
        list += "]}]";
        server.answers[QStringLiteral("/releases")] = {200, list};
        server.answers[QStringLiteral("/k.tar.gz")] = {200, QByteArray(served, 'x')};
        server.answers[QStringLiteral("/k.tar.gz.sig")] = {200, QByteArray(88, 'A')};
    }
    // Runs a check and waits for its release. False means ten seconds went by without the stage
    // reaching "available".
    bool offered()
    {
        coordinator->checkForUpdates();
        return testing::waitUntil([&] { return coordinator->stage().kind == UpdateStage::Kind::available; }, 10s);
    }
    // True as soon as the stage is anything but "installing", so also when an install never began.
    // Callers have to check which stage it ended in.
    bool settles()
    {
        return testing::waitUntil([&] { return coordinator->stage().kind != UpdateStage::Kind::installing; }, 10s);
    }
    bool nothingBesideTheInstallation() const
    {
        // Hidden entries count, because staging directories start with a dot and would otherwise
        // go unnoticed. The comparison is with the whole list, so a missing installation fails it
        // as well.
        return QDir(lib).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("kestrova-1.0.0")};
    }
};

// Each row pairs what the list promises with what the server sends and names the kind of failure
// expected. Wrong sizes and a signature that cannot be fetched are download failures; an absent or
// wrong signature is an identity mismatch.
TEST(UpdateCoordinator, DownloadsThatDoNotMatchTheReleaseFailBeforeAnythingIsUnpacked)
{
    using K = UpdateFailure::Kind;
    struct Case {
        const char* what;
        std::int64_t announced;
        int served;
        bool signature;
        K kind;
        // Only the last row overrides this; the others get their signature answered with 200.
        int signatureStatus = 200;
    } cases[] = {
        {"larger than announced", 1000, 5000, true, K::downloadFailed},
        {"smaller than announced", 1000, 10, true, K::downloadFailed},
        {"no signature", 1000, 1000, false, K::identityMismatch},
        {"a signature that is not the key's", 1000, 1000, true, K::identityMismatch},
        // A signature the server failed to send says nothing about the archive.
        {"a signature the server fails to send", 1000, 1000, true, K::downloadFailed, 503},
    };
    for (const Case& c : cases) {
        // A new fixture for each row, so no stage, staged file or server answer carries over.
        CoordinatorFixture f;
        f.serve(c.announced, c.served, c.signature);
        // Has to come after serve(), which sets this answer back to 200.
        f.server.answers[QStringLiteral("/k.tar.gz.sig")].status = c.signatureStatus;
        ASSERT_TRUE(f.offered()) << c.what;
        f.coordinator->install();
        ASSERT_TRUE(f.settles()) << c.what;
        ASSERT_EQ(f.coordinator->stage().kind, UpdateStage::Kind::failed) << c.what;
        EXPECT_EQ(f.coordinator->stage().failure.kind, c.kind) << c.what;
        if (c.signatureStatus != 200) {
            EXPECT_EQ(f.coordinator->stage().failure.errorDescription(),
                      QStringLiteral("The download did not finish. The signature could not be fetched: the server answered 503."));
        }
        // The stage may change before the staging directory is gone, so the clean-up is waited for
        // rather than checked at once.
        EXPECT_TRUE(testing::waitUntil([&] { return f.nothingBesideTheInstallation(); })) << c.what;
    }
}

TEST(UpdateCoordinator, ADownloadThatCannotBeSavedSaysSoAndStopsThere)
{
    CoordinatorFixture f;
    // 4 << 20 is 4 MiB, announced and served alike, so the sizes agree and only saving can fail.
    f.serve(4 << 20, 4 << 20);
    ASSERT_TRUE(f.offered());
    {
        // The limit is 256 KiB, a sixteenth of the archive. It has to last until the stage
        // settles, because the bytes are written after install() has returned, and it ends with
        // the block.
        const testing::FileSizeLimit limit(256 << 10);
        f.coordinator->install();
        ASSERT_TRUE(f.settles());
    }
    ASSERT_EQ(f.coordinator->stage().kind, UpdateStage::Kind::failed);
    const UpdateFailure failure = f.coordinator->stage().failure;
    EXPECT_EQ(failure.kind, UpdateFailure::Kind::downloadFailed);
    const QString message = failure.message();
    // The folder named lies in or under lib, beside the installation, and the reason is the
    // system's own text for EFBIG.
    EXPECT_TRUE(message.contains(QStringLiteral("could not be saved in ") + f.lib)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Try Again"))) << message.toStdString();
    EXPECT_EQ(f.server.count(QStringLiteral("/k.tar.gz.sig")), 0); // nothing was checked or unpacked
    EXPECT_TRUE(testing::waitUntil([&] { return f.nothingBesideTheInstallation(); }));
}

// Runs a DownloadFile to its end: the failures it told as they happened and its verdict.
struct DownloadOutcome {
    std::vector<QString> told;
    // Two levels: the outer optional is empty until finish() has answered; the inner one is empty
    // when the file was saved and holds the sentence when it was not.
    std::optional<std::optional<QString>> verdict;
};

// Writes the chunks, then runs the event loop until the verdict is in. If it never comes, the
// outcome returns with an empty verdict, which is why callers test both levels before reading the
// text.
DownloadOutcome writeWhole(const QString& path, const std::vector<QByteArray>& chunks)
{
    QObject context;
    DownloadOutcome outcome;
    DownloadFile file(path, &context, [&](const QString& text) { outcome.told.push_back(text); });
    for (const QByteArray& chunk : chunks)
        file.write(chunk);
    file.finish([&](std::optional<QString> failure) { outcome.verdict = std::move(failure); });
    EXPECT_TRUE(testing::waitUntil([&] { return outcome.verdict.has_value(); }));
    return outcome;
}

TEST(DownloadFile, AFullDiskIsNamedWithWhereAndHowToGoOn)
{
    // /dev/full opens normally and refuses writes with ENOSPC. The second chunk is there to show
    // that a failure already told is not told again.
    const DownloadOutcome full = writeWhole(QStringLiteral("/dev/full"), {QByteArray(4096, 'x'), QByteArray(1, 'x')});
    const QString text = QStringLiteral("The update could not be saved in /dev: %1. Free some space on that disk, then "
                                        "choose Try Again.").arg(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    ASSERT_TRUE(full.verdict && *full.verdict);
    EXPECT_EQ(**full.verdict, text);
    EXPECT_EQ(full.told, std::vector<QString>{text}); // told once, at the first refused chunk

    testing::TemporaryHome home;
    // Here the folder itself does not exist, so the file cannot even be opened. Only the start of
    // the sentence is compared, up to where the system's reason begins.
    const DownloadOutcome missing = writeWhole(home.path() + QStringLiteral("/gone/update.tar.gz"), {QByteArray(1, 'x')});
    ASSERT_TRUE(missing.verdict && *missing.verdict);
    EXPECT_TRUE((*missing.verdict)->startsWith(QStringLiteral("The update could not be saved in ") + home.path()
                                               + QStringLiteral("/gone: ")));
    EXPECT_EQ(missing.told.size(), 1u);
}

TEST(DownloadFile, ADiskThatIsSlowToTakeTheBytesNeverHoldsUpTheMainThread)
{
    // A pipe nobody reads yet stands for the slow disk: opening it waits for a reader, and a
    // write waits once 64 KiB sit in it.
    testing::TemporaryHome home;
    const QString path = home.path() + QStringLiteral("/update.tar.gz");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Atomic because the main thread and the rescue thread both use them.
    std::atomic<bool> handedOver = false, rescued = false;
    // Should the main thread be held, the pipe is drained after a while so the test can end.
    std::thread rescue([&] {
        // 6000 rounds of 10 ms give the main thread about a minute before the rescue steps in.
        for (int i = 0; i < 6000 && !handedOver; ++i)
            std::this_thread::sleep_for(10ms);
        if (handedOver)
            return;
        rescued = true;
        // Opening the reading end releases a writer stuck in open(), and the loop below then
        // empties the pipe until the last writer has closed it.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        char sink[65536];
        while (fd >= 0 && ::read(fd, sink, sizeof sink) > 0) {}
        if (fd >= 0)
            ::close(fd);
    });
    QObject context;
    std::optional<std::optional<QString>> verdict;
    // 1 MiB a chunk, two chunks in all: 32 times what the pipe holds, so the writer cannot finish
    // before someone reads.
    const QByteArray chunk(1 << 20, 'k');
    // Starts as true so that the last check also fails if the preparation never runs.
    std::atomic<bool> preparedOnMain = true;
    const std::thread::id main = std::this_thread::get_id();
    {
        // Clearing an earlier run's staged copy is disk work too.
        DownloadFile file(path, &context, {}, [&] { preparedOnMain = std::this_thread::get_id() == main; });
        // Nobody reads the pipe yet, so a write() or finish() that waited for the disk would hang
        // here until the rescue.
        file.write(chunk);
        file.write(chunk);
        file.finish([&](std::optional<QString> failure) { verdict = std::move(failure); });
    }
    // Set after the block, so the destructor of DownloadFile is covered too: it must not wait for
    // the disk either. The bytes and the verdict still have to arrive once the object is gone.
    handedOver = true;
    rescue.join();
    EXPECT_FALSE(rescued) << "the main thread waited for the disk";
    // The rescue has already swallowed the bytes, so the checks below would have nothing to read.
    if (rescued)
        return;

    // O_NONBLOCK keeps this thread free: the open does not wait for a writer, and a read from an
    // empty pipe returns at once, so the event loop can go on to deliver the verdict.
    const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    QByteArray arrived;
    auto drain = [&] {
        char buffer[65536];
        // Ends on 0, when no writer has the pipe open, and on -1, when nothing is there at the
        // moment. Neither means that the file is complete.
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
            arrived.append(buffer, n);
    };
    // Every pass has to drain, since the writer only gets on when there is room in the pipe and
    // the verdict waits for the writer.
    EXPECT_TRUE(testing::waitUntil([&] {
        drain();
        return verdict.has_value();
    }));
    drain();
    ::close(reader);
    ASSERT_TRUE(verdict);
    // The inner optional is empty: the file was saved without a failure.
    EXPECT_FALSE(*verdict);
    EXPECT_EQ(arrived, chunk + chunk); // every byte, in order
    EXPECT_FALSE(preparedOnMain);
}

// Answers every connection with the head of a 1000-byte archive and then hangs up.
struct HangingUpServer {
    QTcpServer server;
    HangingUpServer()
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal can stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    // The header promises 1000 bytes and ten follow. disconnectFromHost() sends
                    // what is still buffered before closing, so the client gets those ten and then
                    // loses the connection.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(10, 'x'));
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

TEST(UpdateCoordinator, ATransferThatBreaksOffSaysSoRatherThanBlamingTheRelease)
{
    // The server stops sending: the download ends after the time-out, which the user did not ask for.
    CoordinatorFixture stalled(QStringLiteral("com.lornquist.kestrova"), false, 300ms);
    stalled.serve(1000, 1000);
    // Only the archive stalls; the release list is still answered, so the release can be offered.
    stalled.server.stalls.insert(QStringLiteral("/k.tar.gz"));
    ASSERT_TRUE(stalled.offered());
    stalled.coordinator->install();
    ASSERT_TRUE(stalled.settles());
    ASSERT_EQ(stalled.coordinator->stage().kind, UpdateStage::Kind::failed);
    EXPECT_EQ(stalled.coordinator->stage().failure.errorDescription().toStdString(),
              "The download did not finish. The server stopped sending.");

    // The connection drops halfway: its error, not a release smaller than it claims.
    CoordinatorFixture dropped;
    HangingUpServer hangingUp;
    dropped.serve(1000, 1000);
    auto& list = dropped.server.answers[QStringLiteral("/releases")].body;
    // The closing quote in the pattern matters: it matches the archive's address but not the one
    // ending in .sig, which stays with the fixture's server.
    list.replace(dropped.server.base().toString().toUtf8() + "/k.tar.gz\"",
                 QStringLiteral("http://127.0.0.1:%1/k.tar.gz\"").arg(hangingUp.server.serverPort()).toUtf8());
    ASSERT_TRUE(dropped.offered());
    dropped.coordinator->install();
    ASSERT_TRUE(dropped.settles());
    ASSERT_EQ(dropped.coordinator->stage().kind, UpdateStage::Kind::failed);
    const QString description = dropped.coordinator->stage().failure.errorDescription();
    // Ten of 1000 bytes arrived, the same count as in the "smaller than announced" row above. What
    // differs is that the connection broke before the promised length.
    EXPECT_FALSE(description.contains(QStringLiteral("smaller than announced"))) << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("closed"), Qt::CaseInsensitive)) << description.toStdString();
    EXPECT_TRUE(testing::waitUntil([&] { return dropped.nothingBesideTheInstallation(); }));
}

TEST(UpdateCoordinator, ACopyLeftStagedByARunThatDidNotQuitCleanlyGoesWithTheNextStaging)
{
    CoordinatorFixture f;
    // Staged for 1.0.1-beta.2, then the program was killed before it could swap it in.
    ASSERT_TRUE(QDir().mkpath(f.lib + QStringLiteral("/.kestrova-v1.0.1-beta.2.staging/expanded/kestrova-1.0.1-beta.2/bin")));
    // Ten bytes for an announced 1000 make the new run fail, so the old staged copy has to go even
    // when nothing new takes its place.
    f.serve(1000, 10);
    ASSERT_TRUE(f.offered());
    f.coordinator->install();
    ASSERT_TRUE(f.settles());
    EXPECT_TRUE(testing::waitUntil([&] { return f.nothingBesideTheInstallation(); }));
}

TEST(UpdateCoordinator, ACancelledDownloadOffersTheReleaseAgain)
{
    CoordinatorFixture f;
    f.serve(1000, 1000);
    ASSERT_TRUE(f.offered());
    f.coordinator->install();
    // install() sets the stage before it returns. The event loop has not run since, so no answer
    // can have come in before the cancel.
    ASSERT_EQ(f.coordinator->stage().kind, UpdateStage::Kind::installing);
    f.coordinator->dismiss(); // "Cancel" before the answer came
    ASSERT_TRUE(f.settles());
    EXPECT_EQ(f.coordinator->stage().kind, UpdateStage::Kind::available);
    // Keeps the event loop running so that a reply still under way could show its effect.
    testing::spinFor(300ms); // a late answer changes nothing
    EXPECT_EQ(f.coordinator->stage().kind, UpdateStage::Kind::available);
    EXPECT_TRUE(testing::waitUntil([&] { return f.nothingBesideTheInstallation(); }));
}

TEST(UpdateCoordinator, BuildsThatDoNotUpdateThemselvesSaySo)
{
    CoordinatorFixture local(std::nullopt);
    local.coordinator->checkForUpdates();
    // Read without waiting: the refusal is given within checkForUpdates() itself.
    EXPECT_EQ(local.messages, std::vector<QString>{QStringLiteral("This is a local build — rebuild it to move it forward.")});
    // The identifier is missing here too, so being installed by a package manager takes precedence
    // over the sentence for a local build.
    CoordinatorFixture packaged(std::nullopt, true);
    packaged.coordinator->checkForUpdates();
    EXPECT_EQ(packaged.messages, std::vector<QString>{QStringLiteral(
                                     "Kestrova was installed by the system’s package manager. Updates come from there.")});
    EXPECT_EQ(packaged.server.requests.size(), 0u);
    // Up to date, and a server that cannot be reached.
    CoordinatorFixture current;
    // A list that arrives but holds no release counts as up to date, not as a failure.
    current.server.answers[QStringLiteral("/releases")] = {200, "[]"};
    current.coordinator->checkForUpdates();
    EXPECT_TRUE(testing::waitUntil([&] { return current.messages.size() == 1; }, 10s));
    EXPECT_EQ(current.messages, std::vector<QString>{QStringLiteral("Kestrova is up to date")});
    current.server.answers[QStringLiteral("/releases")] = {500, "no"};
    // Asked again straight after the first check, and it still goes to the server: the answer is
    // the new failure and not the earlier result.
    current.coordinator->checkForUpdates();
    EXPECT_TRUE(testing::waitUntil([&] { return current.messages.size() == 2; }, 10s));
    EXPECT_EQ(current.messages.back(), QStringLiteral("Kestrova could not reach GitHub."));
}

// An installation whose release list has no address (app.json's "feed" empty, no
// "updateFeedURL"), or only a plain-HTTP one, says so and how to go on; it asks no server and
// never blames the network. Where the preference names the plain-HTTP address, the sentence
// names the preference: it goes over the installation's address, so installing again would not
// help.
TEST(UpdateCoordinator, AnInstallationWithoutAFeedAddressSaysHowToGiveItOne)
{
    const QString reinstall = QStringLiteral("This installation has no HTTPS address to check for updates. Install it again with "
                                             "KESTROVA_UPDATE_FEED set to the release list’s address.");
    const QString preference = QStringLiteral("The preference “updateFeedURL” names no HTTPS address to check for updates. Set it "
                                              "to the release list’s HTTPS address, or remove it to use this installation’s own.");
    // The last two rows share an address and differ only in `chosen`, so that flag alone decides
    // which sentence is shown.
    const struct {
        QUrl address;
        bool chosen;
        QString said;
    } cases[] = {
        {QUrl(), false, reinstall},
        {QUrl(QStringLiteral("http://example.com/releases")), false, reinstall},
        {QUrl(QStringLiteral("http://example.com/releases")), true, preference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toString().toStdString() + (c.chosen ? " (the preference)" : " (the installation's)"));
        CoordinatorFixture installed;
        // Services are handed over only at construction, so the fixture's coordinator is replaced
        // by one with a feed address. The store is kept.
        installed.coordinator = nullptr;
        UpdateCoordinator::Services services;
        services.store = installed.store.get();
        services.installed = InstalledApp{QStringLiteral("com.lornquist.kestrova"), QStringLiteral("1.0.0"), {}, {},
                                          installed.lib + QStringLiteral("/kestrova-1.0.0")};
        services.feedAddress = [address = c.address] { return address; };
        services.feedAddressChosen = [chosen = c.chosen] { return chosen; };
        services.showMessage = [&installed](const QString& text, int) { installed.messages.push_back(text); };
        installed.coordinator = std::make_unique<UpdateCoordinator>(services);
        installed.coordinator->checkForUpdates();
        EXPECT_EQ(installed.messages, std::vector<QString>{c.said});
        // The stage must not be left at "checking" when no check was started.
        EXPECT_EQ(installed.coordinator->stage().kind, UpdateStage::Kind::idle);
        // The store's own fetch still points at the running server, so zero requests shows that
        // the coordinator refused before the store fetched anything.
        EXPECT_EQ(installed.server.requests.size(), 0u);
    }
}

} // namespace
} // namespace kv::updates
