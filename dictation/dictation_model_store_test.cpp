/*
 * Runs a DictationModelStore on a temporary folder against a test hub, covering what counts as
 * installed, downloading, cancelling, removing and the default cache path. Tests lay out model
 * folders first and then build the store, which reads the disk as it is constructed; later changes
 * made behind its back show up only after refreshInstalled(). Store tasks are awaited through
 * QCoro::waitFor, which keeps the event loop turning so results from the store's threads can reach
 * the main thread. The worker factory is default-constructed, so nothing here may go as far as
 * starting a transcription.
 */
#include "dictation/dictation_model_store.h"

#include "dictation/dictation_catalogue.h"
#include "dictation/dictation_test_hub.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace kv {
namespace {

using testing::HubFile;
using testing::TestHub;
using Kind = DictationModelDownloader::Error::Kind;

// A failed ASSERT_TRUE returns from this helper only: the failure is recorded, but the calling
// test goes on without the file.
void writeFile(const QString& path, const QByteArray& contents)
{
    // QFile::open creates the file but no missing parent folders, and model entries can lie
    // several levels deep.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// Lays out a model folder holding `entries`.
void installFiles(const QString& root, DictationModel model, const QStringList& entries)
{
    // One byte per file is enough, because the store decides on installation by whether the
    // entries exist and not by what they hold. Call this before makeStore(), or follow it with
    // refreshInstalled().
    for (const QString& entry : entries)
        writeFile(QDir(root).filePath(folderName(model) + "/" + entry), "x");
}

class DictationModelStoreTest : public ::testing::Test {
protected:
    // The hub lambda captures the fixture and the scheduler goes in by reference, so the store
    // must not outlive the test object. Holding it in a local of the test body ensures that.
    std::unique_ptr<DictationModelStore> makeStore()
    {
        return std::make_unique<DictationModelStore>(DictationIdleRelease::oneMinute, m_root, [this] { return hub.hub(); },
                                                     MakeDictationWorker(), scheduler);
    }

    template <typename T>
    T await(QCoro::Task<T> task)
    {
        return QCoro::waitFor(std::move(task));
    }

    // The declaration order matters: m_root is computed from m_dir, and the scheduler takes the
    // clock declared just above it.
    QTemporaryDir m_dir;
    QString m_root = QDir(m_dir.path()).filePath("Dictation");
    TestHub hub;
    kv::testing::ManualClock clock;
    kv::testing::ManualScheduler scheduler{clock};
};

TEST_F(DictationModelStoreTest, InstalledMeansEveryRequiredEntryExists)
{
    installFiles(m_root, DictationModel::redux, installedEntries(DictationModel::redux));
    // A single missing entry, here merges.txt, is enough to move a model from the installed set to
    // the incomplete one.
    QStringList noMerges = installedEntries(DictationModel::qwenSmall);
    noMerges.removeAll("merges.txt");
    installFiles(m_root, DictationModel::qwenSmall, noMerges);
    installFiles(m_root, DictationModel::qwenLarge, installedEntries(DictationModel::qwenLarge));
    // An empty folder counts as incomplete too, while a model with no folder at all is in neither
    // set.
    ASSERT_TRUE(QDir().mkpath(QDir(m_root).filePath("parakeet-ultra")));

    const auto store = makeStore();
    EXPECT_EQ(store->installedModels.value(), (std::set{DictationModel::redux, DictationModel::qwenLarge}));
    EXPECT_EQ(store->incompleteModels.value(), (std::set{DictationModel::ultra, DictationModel::qwenSmall}));
    EXPECT_TRUE(store->canRemove(DictationModel::ultra));
    EXPECT_TRUE(store->canRemove(DictationModel::redux));

    QDir(QDir(m_root).filePath("qwen-1.7b")).removeRecursively();
    // The first refresh finds qwenLarge gone and notifies; the second computes an equal set and
    // stays silent. The count of 1 also shows that subscribing by itself does not call the
    // observer.
    int changes = 0;
    const auto watch = store->installedModels.observe([&](const auto&) { ++changes; });
    store->refreshInstalled();
    store->refreshInstalled();
    EXPECT_EQ(store->installedModels.value(), std::set{DictationModel::redux});
    EXPECT_FALSE(store->canRemove(DictationModel::qwenLarge));
    EXPECT_EQ(changes, 1);
}

TEST_F(DictationModelStoreTest, DownloadsInstallAndReportProgress)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    const auto store = makeStore();
    std::vector<std::optional<DictationModel>> downloading;
    const auto watchDownloading = store->downloading.observe([&](const auto& value) { downloading.push_back(value); });
    std::vector<std::optional<DictationModelStore::Progress>> progress;
    const auto watchProgress = store->observeDownloadProgress([&](const auto& value) { progress.push_back(value); });

    ASSERT_TRUE(await(store->download(DictationModel::redux)).has_value());
    EXPECT_TRUE(store->installedModels->contains(DictationModel::redux));
    // Exactly two notifications are expected: the model when the download starts, and empty once
    // it has ended.
    EXPECT_EQ(downloading, (std::vector<std::optional<DictationModel>>{DictationModel::redux, std::nullopt}));
    EXPECT_EQ(store->downloadProgress(), std::nullopt);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.back(), std::nullopt);
    // The last report is the empty one that clears the progress, so the bound stops before it and
    // no empty optional is dereferenced. With four reports, i takes 1 and 2 and index 3 is left
    // out.
    for (std::size_t i = 1; i + 1 < progress.size(); ++i)
        EXPECT_GE(progress[i]->received, progress[i - 1]->received); // never goes down

    // Installed: no network at all.
    const std::size_t requests = hub.server.requests.size();
    // Downloading an installed model succeeds at once, and the unchanged request count shows that
    // the server was not contacted.
    ASSERT_TRUE(await(store->download(DictationModel::redux)).has_value());
    EXPECT_EQ(hub.server.requests.size(), requests);
    EXPECT_GT(await(store->installedSize(DictationModel::redux)).value_or(0), 300'000);
    EXPECT_EQ(await(store->installedSize(DictationModel::ultra)), std::nullopt);
}

TEST_F(DictationModelStoreTest, OneDownloadAtATimeAndCancelling)
{
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    // Stalling this one file keeps the download in flight for as long as the checks below need it.
    const QString stalled = hub.fileTarget(TestHub::repository(DictationModel::redux), TestHub::revision('a'), "config.json");
    hub.server.stalls.insert(stalled);
    installFiles(m_root, DictationModel::ultra, installedEntries(DictationModel::ultra));
    const auto store = makeStore();

    std::optional<std::expected<void, DictationModelStore::Error>> first;
    // The lambda is a named local because its coroutine reaches the captures through the closure
    // object, which must outlive the suspended task. A temporary closure would leave `first` and
    // `store` dangling after the first suspension.
    auto running = [&]() -> QCoro::Task<void> { first = co_await store->download(DictationModel::redux); };
    auto task = running();
    // Seeing the stalled request arrive proves that the download is really under way; the 30
    // seconds are only an upper limit.
    ASSERT_TRUE(kv::testing::waitUntil([&] { return hub.server.count(stalled) > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(store->downloading.value(), DictationModel::redux);
    ASSERT_TRUE(store->downloadProgress().has_value());

    // The refusal is about the store and not the model: qwenSmall is turned away although redux is
    // the one downloading.
    const auto second = await(store->download(DictationModel::qwenSmall));
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(std::get<DictationWire::Failure>(second.error()), DictationWire::Failure::busy);
    EXPECT_FALSE(await(store->remove(DictationModel::redux)).has_value()) << "the downloading model is not removed";
    EXPECT_TRUE(await(store->remove(DictationModel::ultra)).has_value()) << "another model is";
    EXPECT_FALSE(store->installedModels->contains(DictationModel::ultra));

    // Cancelling only asks for the end. The outcome reaches `first` through the event loop, hence
    // the wait before it is read.
    store->cancelDownload();
    ASSERT_TRUE(kv::testing::waitUntil([&] { return first.has_value(); }, std::chrono::seconds(30)));
    ASSERT_FALSE(first->has_value());
    EXPECT_EQ(std::get<DictationModelDownloader::Error>(first->error()).kind, Kind::cancelled);
    EXPECT_EQ(store->downloading.value(), std::nullopt);
    EXPECT_EQ(store->downloadProgress(), std::nullopt);
    EXPECT_FALSE(store->installedModels->contains(DictationModel::redux));
}

TEST_F(DictationModelStoreTest, AnIncompleteFolderCanBeRemovedAndTheModelDownloadedAgain)
{
    // A folder from an older layout, holding files this build does not load.
    writeFile(QDir(m_root).filePath("parakeet-redux/Encoder.mlmodelc/weights/weight.bin"), "old");
    hub.serveModel(DictationModel::redux, TestHub::parakeetFiles());
    const auto store = makeStore();
    EXPECT_TRUE(store->canRemove(DictationModel::redux));

    // The leftover folder blocks the download with fileExists and is itself left in place, so
    // removal is still offered afterwards.
    const auto blocked = await(store->download(DictationModel::redux));
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(std::get<DictationModelDownloader::Error>(blocked.error()).kind, Kind::fileExists);
    EXPECT_TRUE(store->canRemove(DictationModel::redux));

    // Removal takes the whole folder, including files that are not among the model's entries,
    // which clears the way for the next download.
    ASSERT_TRUE(await(store->remove(DictationModel::redux)).has_value());
    EXPECT_FALSE(QFileInfo::exists(store->folder(DictationModel::redux)));
    EXPECT_FALSE(store->canRemove(DictationModel::redux));
    ASSERT_TRUE(await(store->download(DictationModel::redux)).has_value());
    EXPECT_TRUE(store->installedModels->contains(DictationModel::redux));
}

TEST_F(DictationModelStoreTest, RemovalRules)
{
    installFiles(m_root, DictationModel::redux, installedEntries(DictationModel::redux));
    const auto store = makeStore();
    // Setting the public observable directly stands in for a running transcription, so no worker
    // is needed.
    store->transcribing.set(true);
    const auto refused = await(store->remove(DictationModel::redux));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(std::get<DictationWire::Failure>(refused.error()), DictationWire::Failure::busy);
    EXPECT_TRUE(store->installedModels->contains(DictationModel::redux));
    store->transcribing.set(false);

    // qwenLarge was never laid out, and removing it still succeeds, so callers need not check for
    // a folder first.
    EXPECT_TRUE(await(store->remove(DictationModel::qwenLarge)).has_value()) << "no folder counts as removed";
    EXPECT_TRUE(await(store->remove(DictationModel::redux)).has_value());
    EXPECT_TRUE(store->installedModels->empty());
    EXPECT_EQ(store->removing.value(), std::nullopt);
}

TEST_F(DictationModelStoreTest, WithoutASourceDownloadSaysSo)
{
    // A default-constructed hub has no source. The download must then fail with its own error kind
    // and leave `downloading` empty.
    DictationModelStore store(DictationIdleRelease::never, m_root, [] { return DictationHub{}; }, MakeDictationWorker(), scheduler);
    const auto result = QCoro::waitFor(store.download(DictationModel::ultra));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(std::get<DictationModelDownloader::Error>(result.error()).kind, Kind::sourceNotSet);
    EXPECT_EQ(DictationModelStore::description(result.error()), "No download source is set for this dictation model.");
    EXPECT_EQ(store.downloading.value(), std::nullopt);
}

TEST(DictationModelStoreRoot, LivesInTheUsersCaches)
{
    const kv::testing::TemporaryHome home;
    EXPECT_EQ(DictationModelStore::defaultRoot(home.paths()), home.paths().caches() + "/Dictation");
    // The comparison above uses caches() on both sides and would pass for any cache folder; this
    // one pins the last two path components literally.
    EXPECT_TRUE(DictationModelStore::defaultRoot(home.paths()).endsWith("com.lornquist.kestrova/Dictation"));
}

} // namespace
} // namespace kv
