/*
 * Runs the model downloader against a hub served from this process and checks what ends up on
 * disk, which error kind comes back and which requests were made. The fixture gives each test an
 * empty temporary root, and its run() puts the blocking download on a second thread while the test
 * thread keeps the hub answering. Tests arrange the hub's answers first, call run(), then look at
 * the model folder, the leftovers in the root and the recorded progress. Listing parsing, revision
 * parsing, URL building and folder import are called directly, without a transfer.
 */
#include "dictation/dictation_model_downloader.h"

#include "dictation/dictation_test_hub.h"
#include "platform/file_lock.h"
#include "testing/event_loop.h"
#include "testing/child_runner.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <thread>

namespace kv::DictationModelDownloader {
namespace {

using Kind = Error::Kind;
using testing::HubFile;
using testing::TestHub;

// Holds the state one test shares between its runs: the temporary folder, the hub and the progress
// reports. A test that calls run() more than once keeps the same root, so a lock or staging folder
// left by one run would show up in the next.
class DictationModelDownloaderTest : public ::testing::Test {
protected:
    // The fixture does not create this folder. The test for unset sources relies on that to show
    // that a refused download creates nothing, and tests that need the folder beforehand make it
    // themselves.
    QString root() const { return QDir(m_dir.path()).filePath("Dictation"); }
    QString destination(DictationModel model) const { return QDir(root()).filePath(folderName(model)); }

    // Runs a download on a thread of its own while this thread serves the hub.
    std::expected<void, Error> run(DictationModel model, const DictationHub& hub, const CancellationToken& cancel = {},
                                   const std::function<void()>& whileRunning = {})
    {
        // Empty until the worker has finished. The mutex guards both this and reports, because the
        // progress callback and the waiting thread would otherwise touch them at the same time.
        std::optional<std::expected<void, Error>> result;
        std::mutex mutex;
        std::thread worker([&] {
            auto outcome = download(model, destination(model), hub, cancel, [&](std::int64_t received, std::int64_t total) {
                std::lock_guard lock(mutex);
                reports.emplace_back(received, total);
            });
            std::lock_guard lock(mutex);
            result = std::move(outcome);
        });
        // Runs on the thread that serves the hub, so a callback that has to see a request arrive
        // must wait with waitUntil; a plain blocking wait would keep the hub from answering.
        if (whileRunning)
            whileRunning();
        // Waiting through the event loop lets the hub answer the worker's requests. Joining
        // straight away would block this thread while the worker waits for it.
        const bool done = kv::testing::waitUntil([&] {
            std::lock_guard lock(mutex);
            return result.has_value();
        }, std::chrono::seconds(60));
        // The join comes before the result is read without the lock: once the worker has ended,
        // nothing else writes to result or reports.
        worker.join();
        EXPECT_TRUE(done);
        return *result;
    }

    // What the model root holds besides the lock file and the models' folders.
    QStringList leftovers() const
    {
        // Hidden entries are listed because staging folders have names that begin with a dot. An
        // installed model's folder is listed too, so tests expect exactly that one name after a
        // success and an empty list after a failure.
        QStringList names = QDir(root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(".download-lock");
        return names;
    }

    QTemporaryDir m_dir;
    TestHub hub;
    // Pairs of received and total bytes, in the order they were reported. Runs append without
    // clearing, so a test that checks the first report of a later run clears this first.
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
};

// Follows one whole successful download: the kept files, the file that is listed but not wanted,
// the lock file's permissions and the run of progress reports.
TEST_F(DictationModelDownloaderTest, InstallsTheModelsFilesAndReportsProgress)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    ASSERT_TRUE(run(DictationModel::redux, hub.hub()).has_value());

    const QDir installed(destination(DictationModel::redux));
    // Hidden files are counted as well, so a marker or partial file left among the three model
    // files would fail this.
    EXPECT_EQ(installed.entryList(QDir::Files | QDir::Hidden).size(), 3);
    QFile config(installed.filePath("config.json"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), R"({"kind":"parakeet"})");
    EXPECT_FALSE(installed.exists("README.md"));
    // Looking at the disk alone could not tell a file that was skipped from one that was fetched
    // and then deleted; the hub's request count can.
    EXPECT_EQ(hub.server.count(hub.fileTarget(TestHub::repository(DictationModel::redux), TestHub::revision('a'), "README.md")), 0);
    EXPECT_EQ(leftovers(), QStringList{"parakeet-redux"});
    struct stat lockStat {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(root()).filePath(".download-lock")).constData(), &lockStat), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions, which must let
    // the owner read and write and give nobody else access.
    EXPECT_EQ(lockStat.st_mode & 0777, 0600u);

    // The total covers the installed files alone: 300,000 bytes of weights, the 19 bytes of
    // {"kind":"parakeet"} and 9 more. Counting the README would make the last report miss it.
    const std::int64_t total = 300'000 + 19 + 9;
    ASSERT_FALSE(reports.empty());
    using Report = std::pair<std::int64_t, std::int64_t>;
    EXPECT_EQ(reports.front(), Report(0, total));
    EXPECT_EQ(reports.back(), Report(total, total));
    // Received bytes may repeat but must not fall, including where one file ends and the next
    // begins, and may not pass the total.
    for (std::size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].first, reports[i - 1].first);
        EXPECT_LE(reports[i].first, total);
    }
}

TEST_F(DictationModelDownloaderTest, QwenModelsAlsoFetchTheSharedTokenizer)
{
    // The model's own repository holds no tokenizer files. They come from a second repository at
    // its own revision, and both sets have to land in one folder.
    hub.serveModel(DictationModel::qwenSmall, {{"model.safetensors", "weights", true}, {"config.json", "{}"}});
    hub.serve("kestrova-test/tokenizer", TestHub::revision('b'), {{"vocab.json", "{}"}, {"merges.txt", "a b"}, {"tokenizer.json", "{}"}});
    ASSERT_TRUE(run(DictationModel::qwenSmall, hub.hub()).has_value());
    const QDir installed(destination(DictationModel::qwenSmall));
    for (const QString& entry : installedEntries(DictationModel::qwenSmall))
        EXPECT_TRUE(installed.exists(entry)) << entry.toStdString();
    // The tokenizer repository lists this file too, but it is not one of the model's entries, so
    // the filter has to apply to the second source as well.
    EXPECT_FALSE(installed.exists("tokenizer.json"));
}

// Each case spoils one thing and expects a particular kind. A wrong status, size or digest is a
// bad server response, a listing with unacceptable contents cannot be parsed, and a body that is
// no listing is undecodable.
TEST_F(DictationModelDownloaderTest, BadAnswersFailAndLeaveNothingBehind)
{
    const QString repo = TestHub::repository(DictationModel::redux);
    const QString rev = TestHub::revision('a');
    // arrange runs against a hub whose answers were just cleared, so a case that arranges nothing
    // gets a 404 for the listing itself.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Kind expected;
    };
    const std::vector<Case> cases = {
        {"listing 404", [&] {}, Kind::badServerResponse},
        {"file 404", [&] {
             hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
             hub.server.answers.erase(hub.fileTarget(repo, rev, "config.json"));
         }, Kind::badServerResponse},
        {"short body", [&] {
             auto files = TestHub::parakeetFiles();
             // The listing promises 100 bytes and the body ends sooner, so a transfer that
             // finishes normally still has to be measured against the listed size.
             files[3].listedSize = 100;
             hub.serveModel(DictationModel::redux, files);
         }, Kind::badServerResponse},
        {"long body", [&] {
             auto files = TestHub::parakeetFiles();
             // The opposite of the case above: more bytes arrive than the 1,000 listed.
             files[1].listedSize = 1000;
             hub.serveModel(DictationModel::redux, files);
         }, Kind::badServerResponse},
        {"bad digest", [&] {
             hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
             // The body keeps its length of 300,000 and differs in one byte, so the size check
             // passes and the digest has to catch it.
             QByteArray body(300'000, 'w');
             body[123] = 'x';
             hub.server.answers[hub.fileTarget(repo, rev, "model.safetensors")] = {200, body};
         }, Kind::badServerResponse},
        {"dot-dot", [&] {
             auto files = TestHub::parakeetFiles();
             // The path starts with a wanted entry's name, so matching on the beginning would keep
             // it. Under a folder /d it resolves to /escape: the first dot-dot undoes config.json
             // and the second leaves /d.
             files.push_back({"config.json/../../escape", "x"});
             hub.serveModel(DictationModel::redux, files);
         }, Kind::cannotParseResponse},
        {"empty component", [&] {
             auto files = TestHub::parakeetFiles();
             // Two slashes in a row leave an empty component between them, which is refused rather
             // than collapsed into one.
             files.push_back({"config.json//x", "x"});
             hub.serveModel(DictationModel::redux, files);
         }, Kind::cannotParseResponse},
        {"negative size", [&] {
             auto files = TestHub::parakeetFiles();
             files[3].listedSize = -1;
             hub.serveModel(DictationModel::redux, files);
         }, Kind::cannotParseResponse},
        {"missing entry", [&] {
             auto files = TestHub::parakeetFiles();
             // Without the last file one of the model's entries has no match in the listing, and
             // an incomplete model must not be installed.
             files.pop_back();
             hub.serveModel(DictationModel::redux, files);
         }, Kind::cannotParseResponse},
        {"not a listing", [&] { hub.server.answers[hub.listingTarget(repo, rev)] = {200, R"({"error":"no"})"}; }, Kind::undecodable},
    };
    for (const Case& c : cases) {
        // Answers from the previous case would otherwise stay in place and could hide the failure
        // this case is meant to cause.
        hub.server.answers.clear();
        c.arrange();
        const auto result = run(DictationModel::redux, hub.hub());
        ASSERT_FALSE(result.has_value()) << c.name;
        EXPECT_EQ(result.error().kind, c.expected) << c.name;
        // The lock file may stay and is left out of this list; a staging folder or a partly filled
        // model folder may not.
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(", ").toStdString();
    }
}

// Covers the checks made on a source before any network traffic: missing values give sourceNotSet,
// unacceptable ones sourceInvalid.
TEST_F(DictationModelDownloaderTest, SourcesMustBeSetAndSafe)
{
    DictationHub none;
    EXPECT_EQ(run(DictationModel::redux, none).error().kind, Kind::sourceNotSet);
    EXPECT_FALSE(QFileInfo::exists(root())) << "nothing is created without a source";

    struct Case {
        std::function<void(DictationHub&)> change;
        Kind expected;
    };
    // Each change spoils one field of a source that is otherwise usable, so the expected kind can
    // come from that field alone.
    const Case cases[] = {
        {[](DictationHub& h) { h.models[DictationModel::redux].revision.clear(); }, Kind::sourceNotSet},
        {[](DictationHub& h) { h.baseAddress = QUrl("http://models.example.org"); }, Kind::sourceInvalid},
        {[](DictationHub& h) { h.baseAddress = QUrl("ftp://127.0.0.1/"); }, Kind::sourceInvalid},
        {[](DictationHub& h) { h.models[DictationModel::redux].revision = "main"; }, Kind::sourceInvalid},
        {[](DictationHub& h) { h.models[DictationModel::redux].repository = "owner/../x"; }, Kind::sourceInvalid},
        {[](DictationHub& h) { h.models[DictationModel::redux].repository = "just-a-name"; }, Kind::sourceInvalid},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one change from carrying over into the next.
        DictationHub changed = hub.hub();
        c.change(changed);
        EXPECT_EQ(run(DictationModel::redux, changed).error().kind, c.expected);
    }
    // The Qwen models need the tokenizer's source too.
    DictationHub noTokenizer = hub.hub();
    // The model's own source is still set here, so the refusal comes from the tokenizer's source,
    // which models outside the Qwen family do not need.
    noTokenizer.tokenizer = {};
    EXPECT_EQ(run(DictationModel::qwenLarge, noTokenizer).error().kind, Kind::sourceNotSet);
    // The hub has counted requests since the test began, so this covers every run above: each was
    // refused before anything was sent.
    EXPECT_EQ(hub.server.requests.size(), 0u);

    // Any host will do over https, while plain http is accepted for the loopback names and
    // addresses.
    EXPECT_TRUE(isAllowedAddress(QUrl("https://hub.example.org/")));
    EXPECT_TRUE(isAllowedAddress(QUrl("http://[::1]:8080/")));
    EXPECT_TRUE(isAllowedAddress(QUrl("http://localhost/")));
    // The host begins with a loopback address but is an ordinary domain name, so the check has to
    // compare the whole host and not its beginning.
    EXPECT_FALSE(isAllowedAddress(QUrl("http://127.0.0.1.example.org/")));
}

TEST_F(DictationModelDownloaderTest, ASecondDownloadFailsAtOnceWhileTheLockIsHeld)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    // The lock file lies inside the root, which no download has created yet at this point.
    ASSERT_TRUE(QDir().mkpath(root()));
    {
        // The lock is held by the same process that then downloads, so it has to conflict between
        // two holders in one process. Record locks that belong to a process as a whole would not.
        auto held = FileLock::tryLock(QDir(root()).filePath(".download-lock"));
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(run(DictationModel::redux, hub.hub()).error().kind, Kind::busy);
        EXPECT_TRUE(hub.server.requests.empty());
    }
    // The scope above has ended and released the lock. The lock file may still be there: what
    // counts is whether it is held, not whether it exists.
    EXPECT_TRUE(run(DictationModel::redux, hub.hub()).has_value());
}

TEST_F(DictationModelDownloaderTest, CancellingMidTransferCleansUpAndReleasesTheLock)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    const QString stalled = hub.fileTarget(TestHub::repository(DictationModel::redux), TestHub::revision('a'), "config.json");
    // The stalled file keeps the download waiting in the middle of the transfer, so the
    // cancellation cannot lose a race against a download that finishes quickly.
    hub.server.stalls.insert(stalled);
    CancellationSource cancel;
    const auto result = run(DictationModel::redux, hub.hub(), cancel.token(), [&] {
        // Cancelling only after the hub has seen the request makes this a cancellation during a
        // transfer and not one before the start.
        ASSERT_TRUE(kv::testing::waitUntil([&] { return hub.server.count(stalled) > 0; }, std::chrono::seconds(30)));
        cancel.cancel();
    });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::cancelled);
    EXPECT_TRUE(leftovers().isEmpty());
    // Taking the lock here succeeds only if the cancelled download has let go of it.
    EXPECT_TRUE(FileLock::tryLock(QDir(root()).filePath(".download-lock")).has_value());
}

// A connection over which nothing arrives any more fails the download and says so, rather than
// showing a download that never ends.
TEST_F(DictationModelDownloaderTest, ATransferThatStallsFailsAndCleansUp)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    hub.server.stalls.insert(hub.fileTarget(TestHub::repository(DictationModel::redux), TestHub::revision('a'), "config.json"));
    DictationHub stalling = hub.hub();
    // Short enough for the test not to wait for the usual timeout. The failure must be reported as
    // a network error, distinct from a cancellation by the user.
    stalling.stallTimeout = std::chrono::milliseconds(300);
    const auto result = run(DictationModel::redux, stalling);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::network);
    EXPECT_TRUE(result.error().description().contains("nothing arrived")) << result.error().description().toStdString();
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(FileLock::tryLock(QDir(root()).filePath(".download-lock")).has_value());
}

TEST_F(DictationModelDownloaderTest, SweepsStaleStagingFoldersOnly)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    // Staging folders are named with a dot and a UUID. toString gives lower case, so the
    // upper-case name checks that matching ignores case, and the folder inside it that removal is
    // recursive.
    const QString stale = "." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // This name matches the staging pattern as well, but belongs to a symbolic link. The sweep
    // must neither delete the link nor follow it into the folder it points to.
    const QString linked = "." + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDir rootDir(root());
    ASSERT_TRUE(QDir().mkpath(rootDir.filePath(stale + "/partial")));
    // Hidden, but without a UUID for a name, so it is not the downloader's to remove.
    ASSERT_TRUE(QDir().mkpath(rootDir.filePath(".cache-notes")));
    ASSERT_TRUE(QDir().mkpath(QDir(m_dir.path()).filePath("elsewhere")));
    ASSERT_TRUE(QFile::link(QDir(m_dir.path()).filePath("elsewhere"), rootDir.filePath(linked)));

    ASSERT_TRUE(run(DictationModel::redux, hub.hub()).has_value());
    EXPECT_FALSE(QFileInfo::exists(rootDir.filePath(stale)));
    EXPECT_TRUE(QFileInfo::exists(rootDir.filePath(".cache-notes")));
    EXPECT_TRUE(QFileInfo(rootDir.filePath(linked)).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(QDir(m_dir.path()).filePath("elsewhere")));
}

TEST_F(DictationModelDownloaderTest, AnExistingModelFolderIsNeverReplaced)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    // Even an empty folder counts as existing. The download has to fail without filling it, and
    // the staging folder has to be gone afterwards.
    ASSERT_TRUE(QDir().mkpath(destination(DictationModel::redux)));
    const auto result = run(DictationModel::redux, hub.hub());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, Kind::fileExists);
    EXPECT_EQ(leftovers(), QStringList{"parakeet-redux"});
    EXPECT_TRUE(QDir(destination(DictationModel::redux)).isEmpty());
}

// The bytes of every file under `folder`, by path relative to it.
std::vector<HubFile> filesOf(const QString& folder)
{
    // The third field is set for the weights, as in the hand-written file lists above. Hidden
    // files are skipped by the iterator, and the order is whatever the file system gives.
    std::vector<HubFile> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const QString relative = QDir(folder).relativeFilePath(path);
        files.push_back({relative, file.readAll(), relative.endsWith(QLatin1String(".safetensors"))});
    }
    return files;
}

// The public source: a published Qwen3-ASR folder (the tiny model, laid out as published) on
// a loopback mirror of the hub, at the commit its default branch names; every file checked
// against the digest listed for it, then converted into the model folder the worker loads.
TEST_F(DictationModelDownloaderTest, APublishedCheckpointIsPinnedVerifiedAndConverted)
{
    QTemporaryDir work;
    const QString tiny = work.filePath("tiny"), reference = work.filePath("reference"), published = work.filePath("published");
    const auto made = kv::testing::runChild({"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_qwen.py", tiny.toStdString(),
                                             reference.toStdString(), "1.0", "English"}, std::chrono::seconds(120));
    // The first script needs numpy, which may not be installed, so its failure skips the test. The
    // packing step below runs after that has worked, so its failure counts as a real one.
    if (!made.status.succeeded())
        GTEST_SKIP() << "python3-numpy is needed to make the tiny model: " << made.output;
    const auto packed = kv::testing::runChild({"/usr/bin/python3", KV_VOXSCRIBE_TESTDATA "/tiny_qwen_published.py", "pack",
                                               tiny.toStdString(), published.toStdString()}, std::chrono::seconds(120));
    ASSERT_TRUE(packed.status.succeeded()) << packed.output;

    DictationHub source = publicDictationHub();
    // Only the address is replaced. Repository names and layout stay those of the public source,
    // so the test covers the values that real downloads use.
    source.baseAddress = hub.server.base();
    EXPECT_EQ(source.models.at(DictationModel::qwenSmall).repository, "Qwen/Qwen3-ASR-0.6B");
    EXPECT_TRUE(source.models.at(DictationModel::qwenSmall).revision.isEmpty()) << "no revision could be pinned here";
    const QString repository = source.models.at(DictationModel::qwenSmall).repository;
    const QString commit = TestHub::revision('c');
    // With no pinned revision the downloader first asks which commit the main branch names, then
    // uses that commit for the listing and the files.
    hub.server.answers["/api/models/" + repository + "/revision/main"] = {200, R"({"sha":")" + commit.toUtf8() + R"("})"};
    std::vector<HubFile> files = filesOf(published);
    files.push_back({"README.md", "# not part of the model"});
    hub.serve(repository, commit, files);
    // Files outside large-file storage are listed with their git object id.
    {
        auto& listing = hub.server.answers[hub.listingTarget(repository, commit)];
        // The array is a copy of the listing's body, so the changed entries have to be written
        // back once the loop is done.
        QJsonArray entries = QJsonDocument::fromJson(listing.body).array();
        for (QJsonValueRef entry : entries) {
            QJsonObject object = entry.toObject();
            if (object.contains("lfs"))
                continue;
            const auto body = hub.server.answers[hub.fileTarget(repository, commit, object.value("path").toString())].body;
            // A git object id is the SHA-1 of a header and the contents: for the two bytes {} that
            // is "blob 2", a zero byte, then {}. The zero is appended as a char because a string
            // literal would end at it and add nothing.
            object.insert("oid", QString::fromLatin1(QCryptographicHash::hash("blob " + QByteArray::number(body.size()) + '\0' + body,
                                                                             QCryptographicHash::Sha1).toHex()));
            // toObject returned a copy; assigning through the reference puts the changed object
            // back into the array.
            entry = object;
        }
        listing.body = QJsonDocument(entries).toJson(QJsonDocument::Compact);
    }

    // One byte of the configuration changed on the way: its listed digest refuses it.
    const QString config = hub.fileTarget(repository, commit, "config.json");
    const QByteArray good = hub.server.answers[config].body;
    QByteArray bad = good;
    // Swaps the byte for a different blank, so it is sure to change while the length stays the
    // same and the size check cannot be what refuses it.
    bad[bad.size() - 2] = bad[bad.size() - 2] == ' ' ? '\t' : ' ';
    hub.server.answers[config].body = bad;
    EXPECT_EQ(run(DictationModel::qwenSmall, source).error().kind, Kind::badServerResponse);
    EXPECT_TRUE(leftovers().isEmpty());
    hub.server.answers[config].body = good;

    // The refused run reported progress too, and the checks on the first and last report are meant
    // for the second run alone.
    reports.clear();
    const auto installed = run(DictationModel::qwenSmall, source);
    ASSERT_TRUE(installed.has_value()) << installed.error().description().toStdString();
    for (const QString& entry : installedEntries(DictationModel::qwenSmall))
        EXPECT_TRUE(QFileInfo::exists(QDir(destination(DictationModel::qwenSmall)).filePath(entry))) << entry.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(destination(DictationModel::qwenSmall)).filePath("README.md")));
    EXPECT_FALSE(QFileInfo::exists(QDir(destination(DictationModel::qwenSmall)).filePath("checkpoint")));
    EXPECT_EQ(leftovers(), QStringList{folderName(DictationModel::qwenSmall)}) << "nothing but the model's folder";
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().first, 0);
    EXPECT_EQ(reports.back().first, reports.back().second);
    // Without this, a lone report of 0 out of 0 would satisfy the two checks above.
    EXPECT_GT(reports.back().second, 0);

    // Without the converter the download says what is missing.
    source.converter = work.filePath("no-converter.py");
    std::filesystem::remove_all(destination(DictationModel::qwenLarge).toStdString());
    hub.server.answers["/api/models/Qwen/Qwen3-ASR-1.7B/revision/main"] = {200, R"({"sha":")" + commit.toUtf8() + R"("})"};
    // The small model's files serve for the large one as well. That is enough, since this run has
    // to fail at the conversion.
    hub.serve("Qwen/Qwen3-ASR-1.7B", commit, filesOf(published));
    const auto unconverted = run(DictationModel::qwenLarge, source);
    ASSERT_FALSE(unconverted.has_value());
    EXPECT_EQ(unconverted.error().description(),
              "The downloaded model couldn't be converted: The checkpoint converter (convert_speech_model.py) is not installed.");
    EXPECT_FALSE(QFileInfo::exists(destination(DictationModel::qwenLarge)));
}

// The peak of this process's resident memory so far, in bytes; -1 where it is not told.
qint64 dictationTestResidentPeak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// A converter that prints hundreds of megabytes (its libraries' warnings and progress) before it
// fails costs no memory for them: what it prints is let go, the end of what it says kept, and its
// last line still tells why it failed.
TEST_F(DictationModelDownloaderTest, AConverterThatPrintsMuchCostsNoMemoryAndStillSaysWhy)
{
    QTemporaryDir work;
    const QString script = work.filePath("chatty-converter.sh");
    {
        // The inner scope closes the file, so the whole script is on disk before the shell reads
        // it.
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Writes 200,000,000 bytes to each stream, the second as one line without a break. The
        // bare echo ends that line, so the message after it stands as a last line of its own.
        file.write("head -c 200000000 /dev/zero\n"
                   "head -c 200000000 /dev/zero | tr '\\0' 'w' >&2\n"
                   "echo >&2\n"
                   "echo 'convert_speech_model: missing module torch (apt install python3-torch)' >&2\n"
                   "exit 1\n");
    }
    DictationHub source = hub.hub();
    DictationHub::Source& redux = source.models.at(DictationModel::redux);
    // The checkpoint layout is what sends this download through the converter; its one entry is
    // the file served below.
    redux.layout = DictationHub::Source::Layout::parakeetCheckpoint;
    redux.entries = {"model.nemo"};
    source.converter = script;
    // The interpreter is replaced by the shell, so the script runs without Python.
    source.python = QStringLiteral("/bin/sh");
    hub.serveModel(DictationModel::redux, {{"model.nemo", "checkpoint", true}});
    // Read after the hub has been set up, so the difference covers the download and the
    // conversion. The peak never falls, which makes a brief rise visible afterwards.
    const qint64 before = dictationTestResidentPeak();
    const auto failed = run(DictationModel::redux, source);
    const qint64 after = dictationTestResidentPeak();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, Kind::conversion);
    EXPECT_TRUE(failed.error().description().contains("missing module torch (apt install python3-torch)"))
        << failed.error().description().toStdString();
    // The limit is 104,857,600 bytes, so keeping either of the two 200,000,000-byte streams would
    // exceed it. The comparison is left out where the peak could not be read.
    if (before > 0 && after > 0)
        EXPECT_LT(after - before, qint64(100) << 20) << "what the converter printed was held";
    EXPECT_FALSE(QFileInfo::exists(destination(DictationModel::redux)));
}

TEST(DictationModelDownloaderListing, WildcardEntriesKeepShardsAndMustMatchOnce)
{
    const QByteArray listing = R"([{"path":"config.json","type":"file","size":2},
        {"path":"model-00001-of-00002.safetensors","type":"file","size":4,"lfs":{"oid":"ab"}},
        {"path":"model.safetensors.index.json","type":"file","size":3},
        {"path":"README.md","type":"file","size":1}])";
    // The pattern matches the shard and its index, which with config.json makes three; the README
    // matches nothing and is dropped.
    const auto kept = parseListing(listing, {"config.json", "model*.safetensors*"});
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 3u);
    // A pattern without any match is an error just like a missing plain name, even though
    // config.json was found.
    EXPECT_EQ(parseListing(listing, {"config.json", "weights*.bin"}).error().kind, Kind::cannotParseResponse);
    EXPECT_EQ(parseRevision(R"({"sha":"0123456789abcdef0123456789abcdef01234567"})"), QString("0123456789abcdef0123456789abcdef01234567"));
    // A branch name is refused because it can move to another commit; a full 40-digit id is
    // required.
    EXPECT_EQ(parseRevision(R"({"sha":"main"})").error().kind, Kind::cannotParseResponse);
    EXPECT_EQ(parseRevision("[]").error().kind, Kind::undecodable);
}

// A folder made by the converter is imported as the chosen model; one that lacks an entry is
// refused with what it lacks, and an installed model is never replaced.
TEST_F(DictationModelDownloaderTest, ImportingAFolderCopiesTheModelsEntriesOnly)
{
    QTemporaryDir made;
    // Creates parent folders as needed, so a path such as notes/private.txt works. The file is
    // closed when the lambda returns, before the import reads it.
    const auto write = [&](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(made.filePath(path)).absolutePath());
        QFile file(made.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write("model.safetensors", QByteArray(1000, 'w'));
    write("config.json", "{}");
    // The vocabulary has not been written yet, so the message must name that one entry and nothing
    // may be installed.
    const auto refused = importFolder(DictationModel::redux, made.path(), root());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().description(), "The folder lacks parakeet_vocab.json. A folder made by tools/convert_speech_model.py holds them.");
    EXPECT_FALSE(QFileInfo::exists(destination(DictationModel::redux)));

    write("parakeet_vocab.json", R"({"0":"a"})");
    // Lies in a subfolder and is not an entry of the model; the exact list below shows that it is
    // not copied.
    write("notes/private.txt", "not the model's");
    ASSERT_TRUE(importFolder(DictationModel::redux, made.path(), root()).has_value());
    const QDir installed(destination(DictationModel::redux));
    EXPECT_EQ(installed.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"config.json", "model.safetensors", "parakeet_vocab.json"}));
    EXPECT_TRUE(QFileInfo::exists(made.filePath("model.safetensors"))) << "the source stays";
    EXPECT_TRUE(leftovers().contains(folderName(DictationModel::redux)));
    EXPECT_EQ(leftovers().size(), 1);
    // The folder is complete this time, so the refusal comes from the model installed a moment
    // ago.
    EXPECT_EQ(importFolder(DictationModel::redux, made.path(), root()).error().kind, Kind::fileExists);
}

TEST(DictationModelDownloaderUrls, PathsAreAppendedToTheBase)
{
    // The base has a path and no slash at its end. Ordinary relative URL resolution would replace
    // "mirror", so this checks that the path is appended.
    const QUrl base("https://hub.example.org/mirror");
    EXPECT_EQ(listingUrl(base, "o/n", QString(40, 'c')).toString(),
              "https://hub.example.org/mirror/api/models/o/n/tree/" + QString(40, 'c') + "?recursive=true");
    // This base does end in a slash, which must not be doubled. Full encoding is asked for because
    // the default form would show %20 as a space.
    EXPECT_EQ(fileUrl(QUrl("https://hub.example.org/"), "o/n", "r", "dir/a b.json").toString(QUrl::FullyEncoded),
              "https://hub.example.org/o/n/resolve/r/dir/a%20b.json");
}

} // namespace
} // namespace kv::DictationModelDownloader
