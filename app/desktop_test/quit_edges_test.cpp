// Quitting the running program in the middle of work users start: an AI answer streaming, a sync
// pass, a file-index crawl, a backup being written, an import's question open and right after an
// import. Each round quits once by a signal (SIGTERM, then SIGHUP, then SIGINT in the rounds
// after) and once by "Quit Kestrova" (KESTROVA_QUIT_ROUNDS sets how many rounds; one by default): each quit ends by itself with status 0 and leaves no process
// of its own behind (testing/desktop/quit_rounds.h), and nothing is lost: the chat keeps the
// question, every snippet reaches the server in the end, no half-written backup or index is left,
// and what an import brought is kept.
#include "testing/desktop/desktop_fixture.h"
#include "testing/desktop/quit_rounds.h"
#include "platform/linux/keychain/qtkeychain_secret_store.h"
#include "sync/cloud_sync_account_store.h"
#include "testing/apache_webdav.h"
#include "testing/fake_provider.h"
#include "testing/held_fuse_mount.h"
#include "testing/secret_service.h"

#include <QDirIterator>

#include <csignal>

namespace kv::desktop_test {
namespace {

using QuitEdgesDesktopTest = QuitEdges<KestrovaCommandsDesktopTest>;

TEST_F(QuitEdgesDesktopTest, WhileAnAIAnswerStreams)
{
    // The keyring runs on a session bus of its own. Only the child is pointed at it, through
    // DBUS_SESSION_BUS_ADDRESS below, so nothing here touches the keyring of the user who runs the
    // test.
    testing::PrivateSecretService keyring;
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::FakeProvider provider;
    ASSERT_TRUE(provider.listen());
    // A long answer in small pieces: a few seconds of streaming.
    testing::FakeResponse answer;
    // The answer is queued once, before the loop, while each round asks a new question, so the one
    // entry has to serve them all.
    answer.repeat = true;
    // 400 pieces at 10 ms make about 4 seconds. Shortening this narrows the time in which a quit
    // can still meet a running answer.
    for (int i = 0; i < 400; ++i)
        answer.chunks.push_back({chatCompletionFragment(QStringLiteral("word%1 ").arg(i)), 10ms});
    answer.chunks.push_back({"data: [DONE]\n\n", 10ms});
    provider.enqueue(answer);
    seedLocalAIConnection("0F8FAD5B-D9CB-469F-A165-70867728950E", provider.url(QStringLiteral("/v1")));
    // The chats are read from the database file on disk after the program has ended, so only what
    // was really stored by then counts.
    const QString database = home.paths().applicationSupport() + QStringLiteral("/ai-chats.sqlite3");
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());

    std::vector<Round> bySignal, byCommand;
    // Even rounds quit by a signal and odd rounds by the command, and round / 2 numbers the pair.
    // With rounds() at 3, rounds 0, 2 and 4 ask quitSignal for 0, 1 and 2; with the default of 1
    // the loop runs twice and only the first signal is used.
    for (int round = 0; round < rounds() * 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        QProcess kestrova;
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
        ASSERT_TRUE(openLink(environment, QStringLiteral("kestrova://command/ai-chat-window")));
        std::optional<quintptr> window;
        // The chat window is known only by its title: a managed window of this process whose title
        // is neither empty nor "Kestrova". The search is polled because the window opens some time
        // after the link was handed over.
        ASSERT_TRUE(testing::waitUntil([&] {
            for (quintptr id : managedWindowsOf(kestrova))
                if (!titleOf(id).isEmpty() && titleOf(id) != QStringLiteral("Kestrova"))
                    window = id;
            return window.has_value();
        }, 30s)) << "no chat window\n" << m_output.toStdString();
        // xdotool types into whichever window has the focus, so the chat window must be active
        // before the question is typed. The call is retried until it succeeds, as a window just
        // mapped may not be ready to be activated.
        ASSERT_TRUE(testing::waitUntil([&] { return xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(*window)}); }));
        ASSERT_TRUE(screenSettles());
        // The database is kept from round to round, so the question carries the round number;
        // otherwise an older round's row could pass for this one's.
        const QString question = QStringLiteral("question of round %1").arg(round);
        // The provider's count runs on through all rounds, so each round compares with its own
        // starting value. If 150 pieces were sent before, this round waits for more than 170. It
        // is read before typing, so no piece of the new answer is missed.
        const std::size_t chunksBefore = provider.chunksSent().size();
        ASSERT_TRUE(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), question}));
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        // Streaming: some pieces sent, most still to come.
        ASSERT_TRUE(testing::waitUntil([&] { return provider.chunksSent().size() > chunksBefore + 20; }, 30s))
            << "no answer streaming\n" << m_output.toStdString();
        (signal ? bySignal : byCommand).push_back(quit(kestrova, signal, quitSignal(round / 2)));
        // The chat keeps the question, and its answer as far as it came.
        const QStringList messages = storedMessages(database);
        // This compares whole entries, not parts of them: the row must read exactly "user complete
        // question of round 0" for round 0, so a question stored in another state or cut short
        // does not match.
        EXPECT_TRUE(messages.contains(QStringLiteral("user complete ") + question)) << messages.join(u'\n').toStdString();
        // The row right after the question is taken as its answer. With the question missing, the
        // index is -1 and the else branch adds a second failure; with the question as the last
        // row, there is no answer to show.
        const qsizetype at = messages.indexOf(QStringLiteral("user complete ") + question);
        if (at >= 0 && at + 1 < messages.size())
            std::printf("round %d answer kept as: %s\n", round, qPrintable(messages[at + 1].left(60)));
        else
            ADD_FAILURE() << "no answer row after the question\n" << messages.join(u'\n').toStdString();
        // A failed EXPECT ends the rounds but still lets the reports below print what was
        // measured. A failed ASSERT in the test's body returns at once and skips them.
        if (HasFailure())
            break;
    }
    report("AI answer streaming, SIGTERM, SIGHUP, SIGINT", bySignal);
    report("AI answer streaming, Quit Kestrova", byCommand);
}


// A sync pass uploading a few hundred snippets to a private WebDAV server at each quit; a last
// start sends what the quits cut short, and every snippet of every round arrives: no record is
// taken for sent that was not.
TEST_F(QuitEdgesDesktopTest, DuringASyncPass)
{
    // Seeded from this process, whose keyring library keeps the session bus it first reached:
    // the service every test of this process that writes to the keyring shares.
    testing::PrivateSecretService& keyring = testing::PrivateSecretService::forThisProcess();
    if (!keyring.isRunning())
        GTEST_SKIP() << keyring.problem().toStdString();
    testing::ApacheWebDAV apache;
    if (!apache.isRunning())
        GTEST_SKIP() << apache.problem().toStdString();
    {
        // The block seeds the account and the settings, then destroys the store, scheduler and
        // defaults before any program starts. The child finds the account because it is given the
        // same bus address below.
        QtKeychainSecretStore store(60s);
        CloudSyncAccountStore accounts(store);
        auto written = accounts.write(CloudSyncAccount{apache.address().toString(), QLatin1String(testing::ApacheWebDAV::kUser),
                                                       QLatin1String(testing::ApacheWebDAV::kPassword), QStringLiteral("correct horse")});
        ASSERT_TRUE(written) << written.error().toStdString();
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("iCloudSyncEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("snippetsEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("syncPollInterval"), DefaultsValue::integer(1));
        // The settings reach the program only through the file, so they must be flushed before the
        // first start; a failed write ends the test here rather than as an unexplained timeout
        // later.
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcessEnvironment environment = childEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring.busAddress());
    // Counts upload requests for records over the life of the server, not per round, so callers
    // subtract or compare with an earlier value.
    const auto puts = [&] {
        int count = 0;
        for (const QString& line : apache.accessLog())
            count += line.startsWith(QStringLiteral("PUT ")) && line.contains(QStringLiteral("/Kestrova/records/")) ? 1 : 0;
        return count;
    };
    // Counts the files lying in the server's folder, not requests: a record uploaded again under
    // the same name counts once here but twice in puts(). This is the figure that shows whether
    // anything was lost.
    const auto records = [&] { return QDir(apache.folder() + QStringLiteral("/Kestrova/records")).entryList(QDir::Files).size(); };
    constexpr int kSnippets = 300;
    // The lambda must return void, because ASSERT leaves it with a plain return. That return
    // leaves only the lambda, not the test around it.
    const auto start = [&](QProcess& kestrova) {
        kestrova.setProcessEnvironment(environment);
        kestrova.setProcessChannelMode(QProcess::MergedChannels);
        kestrova.start(QStringLiteral(KESTROVA_BINARY));
        ASSERT_TRUE(kestrova.waitForStarted(5000));
        ASSERT_TRUE(waitForReady(kestrova)) << m_output.toStdString();
    };

    std::vector<Round> bySignal, byCommand;
    // A running total that is never reset, since the snippets of earlier rounds stay in place and
    // their records stay on the server. One pair of rounds makes 600.
    int written = 0;
    for (int round = 0; round < rounds() * 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        // The round number in the file name makes every round add 300 new files, such as r1-7.md,
        // instead of rewriting old ones. They are written before the start, so the pass has work
        // waiting.
        for (int i = 0; i < kSnippets; ++i)
            home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Snippets/r%1-%2.md").arg(round).arg(i),
                           QStringLiteral("---\nname: \"Round %1 number %2\"\n---\nText %2 of round %1\n").arg(round).arg(i).toUtf8());
        written += kSnippets;
        const int putsBefore = puts();
        QProcess kestrova;
        start(kestrova);
        // The first upload of this round ends the wait, so the quit comes as early in the pass as
        // the polling can notice. The child's output is drained meanwhile, to be shown if the wait
        // fails.
        ASSERT_TRUE(testing::waitUntil([&] { m_output += kestrova.readAll(); return puts() > putsBefore; }, 90s))
            << "no sync pass under way\n" << m_output.toStdString();
        (signal ? bySignal : byCommand).push_back(quit(kestrova, signal, quitSignal(round / 2)));
        // These figures are only printed. How far a pass gets before the quit depends on the
        // machine, so nothing is checked until the last start.
        std::printf("round %d: %d records sent before the quit ended, %lld on the server of %d written\n", round, puts() - putsBefore,
                    static_cast<long long>(records()), written);
        if (HasFailure())
            break;
    }
    report("sync pass, SIGTERM, SIGHUP, SIGINT", bySignal);
    report("sync pass, Quit Kestrova", byCommand);
    // What the quits cut short goes with the next passes.
    QProcess last;
    start(last);
    // "At least" and not "exactly", so records other than the snippets' do not fail the check. A
    // snippet wrongly marked as sent would never be uploaded again, and the count would stay below
    // the total until the time runs out.
    EXPECT_TRUE(testing::waitUntil([&] { m_output += last.readAll(); return records() >= written; }, 180s))
        << records() << " records on the server of " << written << " snippets written\n" << m_output.toStdString();
    stop(last);
}

// The file index crawling a tree of a few hundred thousand files at each quit: the crawler ends
// with the program, and the index folder holds no half-written snapshot afterwards.
TEST_F(QuitEdgesDesktopTest, DuringAFileSearchCrawl)
{
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("fileSearchEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    QProcess make;
    // Makes 200 folders of 1000 empty files each, 200,000 in all, inside the test's home. The tree
    // is built once and crawled again in every round.
    make.start(QStringLiteral("python3"), {QStringLiteral("-c"), QStringLiteral(
        "import os,sys\nroot=sys.argv[1]\nfor d in range(200):\n p=os.path.join(root,'d%03d'%d)\n os.makedirs(p)\n"
        " for f in range(1000): open(os.path.join(p,'file%04d.txt'%f),'w').close()\n"), home.path() + QStringLiteral("/tree")});
    // Ten minutes are allowed, far above the 30 seconds QProcess waits by default, since a slow
    // disk needs long for this many files. A script that finished with an error also stops the
    // test.
    ASSERT_TRUE(make.waitForFinished(600000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    const QString index = home.paths().applicationSupport() + QStringLiteral("/FileIndex");
    // Looks for the crawler among the descendants of the program, so one started by another
    // program is not counted. The name in /proc ends with a newline, hence the trimming; a process
    // that is gone before its file is opened is passed over.
    const auto crawler = [](const QProcess& kestrova) {
        for (qint64 id : descendantsOf(kestrova.processId())) {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(id));
            if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "treescan")
                return true;
        }
        return false;
    };
    std::vector<Round> bySignal, byCommand;
    for (int round = 0; round < rounds() * 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        // An index left by the round before could spare the program the crawl, so the folder is
        // emptied first. This must happen before the start, while no program is using it.
        QDir(index).removeRecursively();
        QProcess kestrova;
        startKestrova(kestrova);
        ASSERT_TRUE(testing::waitUntil([&] { m_output += kestrova.readAll(); return crawler(kestrova); }, 60s))
            << "no crawl under way\n" << m_output.toStdString();
        (signal ? bySignal : byCommand).push_back(quit(kestrova, signal, quitSignal(round / 2)));
        // Hidden files are listed too, so a temporary file with a leading dot is also caught. An
        // empty or missing folder passes, as the quit may come before any index is finished.
        const QStringList left = QDir(index).entryList(QDir::Files | QDir::Hidden);
        std::printf("round %d: the index folder holds %s\n", round, qPrintable(left.join(u',')));
        for (const QString& name : left)
            EXPECT_TRUE(name == QStringLiteral("index.bin")) << "left in the index folder: " << name.toStdString();
        if (HasFailure())
            break;
    }
    report("file search crawl, SIGTERM, SIGHUP, SIGINT", bySignal);
    report("file search crawl, Quit Kestrova", byCommand);
}

// A scope on a share whose server stopped answering (a stale sshfs) among the scopes: the build
// ends, leaving the share out and naming it, and the quit does not wait on the held look.
TEST_F(QuitEdgesDesktopTest, WithAFileSearchScopeThatDoesNotAnswer)
{
    // The share lies inside the home folder, so it is below the "~" scope as well as being a scope
    // itself. The folder must exist before something can be mounted on it.
    const QString share = home.path() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(share));
    kv::testing::HeldFuseMount mount(share);
    if (!mount.isMounted())
        GTEST_SKIP() << "FUSE cannot be mounted here";
    ASSERT_TRUE(QDir().mkpath(home.path() + QStringLiteral("/docs")));
    {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        defaults.setValue(QStringLiteral("fileSearchEnabled"), DefaultsValue::boolean(true));
        defaults.setValue(QStringLiteral("fileSearchScopes"),
                          DefaultsValue::array({DefaultsValue::string(QStringLiteral("~")), DefaultsValue::string(share)}));
        ASSERT_TRUE(defaults.flush().has_value());
    }
    const QString index = home.paths().applicationSupport() + QStringLiteral("/FileIndex");
    std::vector<Round> bySignal, byCommand;
    for (int round = 0; round < rounds() * 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        QDir(index).removeRecursively();
        QProcess kestrova;
        startKestrova(kestrova);
        QByteArray told;
        // Here the quit comes after the build has ended, not during it. The build counts as ended
        // when index.bin exists and the refusal file beside it says "notAnswering"; both are from
        // this round, because the folder was removed before the start.
        const bool built = testing::waitUntil([&] {
            m_output += kestrova.readAll();
            QFile refused(index + QStringLiteral("/index-refused.json"));
            if (QFile::exists(index + QStringLiteral("/index.bin")) && refused.open(QIODevice::ReadOnly))
                told = refused.readAll();
            return told.contains("notAnswering");
        }, 120s);
        if (!built)
            mount.release(); // lets the held program go
        EXPECT_TRUE(built) << "the build never ended\n" << m_output.toStdString();
        EXPECT_TRUE(told.contains(QFile::encodeName(share))) << told.toStdString();
        (signal ? bySignal : byCommand).push_back(quit(kestrova, signal, quitSignal(round / 2)));
        if (HasFailure())
            break;
    }
    // The rounds prove something only if the share stayed unanswering through all of them. A round
    // whose build never ended releases the mount, and this check then covers that too.
    EXPECT_TRUE(mount.isHeld());
    report("a scope that does not answer, SIGTERM, SIGHUP, SIGINT", bySignal);
    report("a scope that does not answer, Quit Kestrova", byCommand);
}

// The same quit rounds on top of the notes fixture, for the two backup tests.
class QuitEdgesBackupTest : public QuitEdges<KestrovaNotesTest> {};

TEST_F(QuitEdgesBackupTest, WhileABackupIsWritten)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed";
    // Notes enough that the export takes a while: copied into the staging folder, then packed.
    const QByteArray body = QByteArray(40 * 1024, 'n');
    // 1500 notes of 40 KiB each come to about 60 MB. With far fewer, the export could finish
    // before the quit reaches it.
    for (int i = 0; i < 1500; ++i)
        home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/Note %1.md").arg(i), "Note " + QByteArray::number(i) + "\n" + body);
    const QString folder = home.path() + QStringLiteral("/Backups");
    QDir().mkpath(folder);
    const QString staging = home.path() + QStringLiteral("/.cache/com.lornquist.kestrova/backup-staging");
    // Hidden files are included, so the archive's partial file shows up here even under a name
    // with a leading dot.
    const auto inFolder = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    // A staging folder that does not exist counts as unused, the same as one without subfolders.
    const auto stagingUsed = [&] { return !QDir(staging).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(); };

    std::vector<Round> bySignal, byCommand;
    for (int round = 0; round < rounds() * 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        // Each round writes an archive of its own, so one finished earlier cannot be taken for
        // this round's.
        const QString archive = folder + QStringLiteral("/round-%1.kestrova").arg(round);
        QProcess kestrova;
        startKestrova(kestrova);
        runFromPalette(kestrova, QStringLiteral("Export Backup"));
        ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Export Backup"))) << visibleTitles(kestrova).join(u',').toStdString() << m_output.toStdString();
        testing::spinFor(500ms);
        // Selects what the name field already holds, so the typed path replaces it instead of
        // being added to it.
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        typeText(archive);
        testing::spinFor(300ms);
        // Taken before Return starts the export, so any later difference in the listing means that
        // the export has begun to write.
        const QStringList before = inFolder();
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // Under way: the staging folder filled or the archive's partial file written.
        ASSERT_TRUE(testing::waitUntil([&] { return stagingUsed() || inFolder() != before; }, 30s)) << "no export under way\n" << m_output.toStdString();
        // Read before the quit, as the export may already have finished by then. It only goes into
        // the printed line, which tells whether the quit really met work under way.
        const bool done = QFileInfo::exists(archive);
        (signal ? bySignal : byCommand).push_back(quit(kestrova, signal, quitSignal(round / 2)));
        QStringList partial;
        for (const QString& name : inFolder())
            if (name.endsWith(QStringLiteral(".partial")))
                partial << name;
        std::printf("round %d: %s before the quit; after it the archive %s, partial files %lld, staging %s\n", round,
                    done ? "written" : "under way", QFileInfo::exists(archive) ? "exists" : "is not there",
                    static_cast<long long>(partial.size()), stagingUsed() ? "left" : "empty");
        EXPECT_TRUE(partial.isEmpty()) << "a half-written backup was left: " << partial.join(u',').toStdString();
        // The export gave up at the quit rather than holding it to its bound and being cut there.
        EXPECT_FALSE(m_output.contains("ending without it")) << m_output.toStdString();
        // The check above searches all output gathered so far, so one round's message would fail
        // the next round too if it were kept.
        m_output.clear();
        // Leftovers are removed after being reported, so the next round counts only its own.
        for (const QString& name : partial)
            QFile::remove(folder + u'/' + name);
        // Unlike the loops above, this one goes on after a failed EXPECT: it stops only if there
        // are failures and none of them is nonfatal. The clearing above keeps the rounds that
        // follow independent.
        if (HasFailure() && !HasNonfatalFailure())
            break;
    }
    report("backup being written, SIGTERM, SIGHUP, SIGINT", bySignal);
    report("backup being written, Quit Kestrova", byCommand);
}


// A backup holding a custom command, imported at each round: the quit comes either while the
// question before executable commands is open (nothing is imported), or right after the import
// (what it brought is kept).
TEST_F(QuitEdgesBackupTest, WithTheImportsQuestionOpenAndRightAfterTheImport)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is needed";
    const QString archive = home.path() + QStringLiteral("/Backups/import.kestrova");
    QDir().mkpath(QFileInfo(archive).path());
    // Replaces the stored list with either the one command or an empty list, written straight to
    // the settings file. It is called only between runs of the program, which reads the result at
    // its next start.
    const auto setCommands = [&](bool one) {
        QtScheduler scheduler;
        FileUserDefaults defaults(FileUserDefaults::pathForDomain(home.paths(), QStringLiteral("com.lornquist.kestrova")), scheduler);
        CustomCommand greet;
        greet.id = QUuid::fromString(QStringLiteral("11111111-2222-3333-4444-555555555555"));
        greet.name = QStringLiteral("Greet Import");
        greet.command = QStringLiteral("echo imported");
        defaults.setValue(QStringLiteral("customCommands"), DefaultsValue::data(encodeCustomCommands(one ? std::vector{greet} : std::vector<CustomCommand>{})));
        defaults.setValue(QStringLiteral("customCommandsEnabled"), DefaultsValue::boolean(true));
        ASSERT_TRUE(defaults.flush().has_value());
    };
    // Reads the settings file afresh at each call, so it shows what outlived the process. A
    // missing value, or one that is not data, counts as no commands.
    const auto commandsKept = [&] {
        const auto commands = mainDefault(home.paths(), QStringLiteral("customCommands"));
        return commands && commands->asData() ? decodeCustomCommands(*commands->asData()).commands.size() : std::size_t(0);
    };
    // What the archive is to hold: one command and one note. The rounds below take both away again
    // and look for their return.
    setCommands(true);
    home.writeFile(QStringLiteral(".local/share/com.lornquist.kestrova/Notes/Trip.md"), "Trip\n- passport");
    {
        QProcess kestrova;
        startKestrova(kestrova);
        runFromPalette(kestrova, QStringLiteral("Export Backup"));
        ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Export Backup"))) << m_output.toStdString();
        testing::spinFor(500ms);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        typeText(archive);
        testing::spinFor(300ms);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // A file that does not exist has size 0, so this waits both for the archive to appear and
        // for its first bytes.
        ASSERT_TRUE(testing::waitUntil([&] { return QFileInfo(archive).size() > 0; }, 30s)) << m_output.toStdString();
        testing::spinFor(1500ms);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        stop(kestrova);
    }

    std::vector<Round> rounds_[2][2]; // [after the import][by SIGTERM]
    // Four rounds cover each pairing once: 0 is a signal with the question open, 1 the command
    // with the question open, 2 a signal after the import, 3 the command after the import.
    for (int round = 0; round < rounds() * 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool signal = round % 2 == 0;
        const bool afterImport = round % 4 >= 2;
        // Clears the command and the note before the start, so whatever is found after the quit
        // can only have come from the import.
        setCommands(false);
        QFile::remove(noteFile(QStringLiteral("Trip.md")));
        QProcess kestrova;
        startKestrova(kestrova);
        runFromPalette(kestrova, QStringLiteral("Import Backup"));
        ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Import Backup"))) << m_output.toStdString();
        testing::spinFor(500ms);
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
        typeText(archive);
        testing::spinFor(300ms);
        xdotool({QStringLiteral("key"), QStringLiteral("Return")});
        // Both cases get as far as this question. They part here: one quits with it unanswered,
        // the other answers it first.
        ASSERT_TRUE(windowShows(kestrova, QStringLiteral("Import executable commands?"))) << visibleTitles(kestrova).join(u',').toStdString();
        if (afterImport) {
            testing::spinFor(500ms);
            xdotool({QStringLiteral("key"), QStringLiteral("Return")});
            // The note's return is the sign that the import has done its work, and the quit
            // follows at once. Nothing is waited for on the command's side, so the check after the
            // quit tells whether it was stored in time.
            ASSERT_TRUE(testing::waitUntil([&] { return noteBytes(QStringLiteral("Trip.md")) == "Trip\n- passport"; }, 30s)) << m_output.toStdString();
        }
        rounds_[afterImport][signal].push_back(quit(kestrova, signal));
        std::printf("round %d (%s, %s): custom commands kept %zu, note %s\n", round, afterImport ? "after the import" : "question open",
                    signal ? "SIGTERM" : "Quit Kestrova", commandsKept(), QFileInfo::exists(noteFile(QStringLiteral("Trip.md"))) ? "there" : "not there");
        if (afterImport) {
            EXPECT_EQ(commandsKept(), 1u) << "the imported command was lost at the quit";
            EXPECT_EQ(noteBytes(QStringLiteral("Trip.md")), "Trip\n- passport");
        } else {
            // The question stands before the commands, so a quit without an answer must count as a
            // refusal and leave the list empty.
            EXPECT_EQ(commandsKept(), 0u) << "imported without an answer";
        }
        if (HasFailure())
            break;
    }
    // The first index is the moment and the second the way of quitting, with false as 0 and true
    // as 1: [0][1] is the question open and a signal.
    report("the import's question open, SIGTERM", rounds_[0][1]);
    report("the import's question open, Quit Kestrova", rounds_[0][0]);
    report("right after an import, SIGTERM", rounds_[1][1]);
    report("right after an import, Quit Kestrova", rounds_[1][0]);
}

} // namespace
} // namespace kv::desktop_test
