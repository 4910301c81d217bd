/*
 * Drives the install service through whole installs, updates, imports and sync rounds, with a
 * loopback HTTP server standing in for the store and a temporary folder for the user's data. The
 * fixture enables the manager before it builds the service on top of it, and a test calls
 * scanned() when it needs the first scan behind it. publish() places an entry and its archive on
 * the server, and publishing the same name again with another commit is what makes an update
 * appear. Results arrive through callbacks, so the tests turn the event loop with waitUntil until
 * a captured flag or optional is set.
 */
#include "extensions/install/extension_install_service.h"
#include "extensions/install/extension_install_test_support.h"
#include "extensions/install/extension_sync_source.h"
#include "extensions/management/extension_test_fakes.h"
#include "extensions/runtime/extension_storage.h"
#include "launcher/alias_store.h"
#include "launcher/app_index.h"
#include "launcher/launcher_ranking_store.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "sync/testing/memory_sync_computer.h"
#include "testing/loopback_http_server.h"
#include "testing/manual_clock.h"
#include "testing/zip_writer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv::extensions {
namespace {

using namespace test_support;
using kv::testing::waitUntil;

// The manager and its store side over a temporary application-support folder, the store
// settings pointing at a fixture store.
class ExtensionInstallServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Store installs run this tool to list and unpack archives, so without it the tests are
        // skipped instead of failing. The skip returns before the manager exists, which is why
        // TearDown checks for null.
        if (!QFileInfo(QString::fromLatin1(ExtensionInstaller::kUnpacker)).isExecutable())
            GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
        ASSERT_TRUE(store.listen());
        // Written before the service is built from these same defaults, so its lookups go to the
        // loopback server.
        defaults.setValue(QString::fromLatin1(ExtensionStoreEndpoints::storeBaseKey), DefaultsValue::string(store.base().toString()));
        QDir().mkpath(dir.path() + QStringLiteral("/tmp"));
        manager = std::make_unique<ExtensionManager>(
            ExtensionManagerEnvironment{dir.path(), clipboard, secrets, scheduler, clock, nullptr, {}, [] { return false; }});
        manager->start(&index, nullptr);
        bool enabled = false;
        // Enabling answers through a callback. The service is built only once the manager has
        // confirmed it, so the tests begin from a settled state.
        manager->setEnabled(true, [&] { enabled = true; });
        ASSERT_TRUE(waitUntil([&] { return enabled; }));
        service = std::make_unique<ExtensionInstallService>(
            ExtensionInstallService::Environment{*manager, defaults, dir.path(), dir.path(), dir.path() + QStringLiteral("/tmp")});
    }
    // Runs after a skipped SetUp too, when there is no manager to end. The wait keeps the local
    // flag alive for the callback and lets the session finish while the fixture's members still
    // exist.
    void TearDown() override
    {
        if (!manager)
            return;
        bool ended = false;
        manager->endSession([&] { ended = true; });
        waitUntil([&] { return ended; });
    }
    // A store entry and its archive for `name` at `commit`.
    void publish(const QString& name, const QString& commit, const QString& handle = QStringLiteral("me"))
    {
        // Starts from the shared manifest with one command and adds what a store extension needs
        // here: its author's handle and three declared preferences. Two are plain and one is a
        // password, so the sync test can tell what travels from what stays.
        QJsonObject object = QJsonDocument::fromJson(manifest(name, {QStringLiteral("run")})).object();
        object.insert("author", handle);
        object.insert("preferences", QJsonArray{QJsonObject{{"name", "text"}, {"type", "textfield"}},
                                                QJsonObject{{"name", "on"}, {"type", "checkbox"}},
                                                QJsonObject{{"name", "secret"}, {"type", "password"}}});
        // The archive's path holds the name but not the commit, so a second publish replaces the
        // first archive.
        store.answers[QStringLiteral("/a/") + name + QStringLiteral(".zip")] = {
            200, kv::testing::makeZip({{QStringLiteral("package.json"), QJsonDocument(object).toJson()}, {QStringLiteral("run.js"), "x"}})};
        const QJsonObject entry{{"id", name},
                                {"name", name},
                                {"commit_sha", commit},
                                {"download_url", store.base().toString() + QStringLiteral("/a/") + name + QStringLiteral(".zip")}};
        // The entry is replaced in the same way: after publishing "tools" at c1 and then at c2,
        // the server knows only c2, while an installed copy still has c1 on record.
        store.answers[QStringLiteral("/api/v1/extensions/") + handle + u'/' + name] = {200, QJsonDocument(entry).toJson()};
    }
    // Turns the callback into a plain return value by spinning the event loop for up to 30
    // seconds. The outer optional tells "no answer yet" from an answer that is an error; if the
    // time runs out, the caller gets a "no answer" error and the test is marked failed.
    StoreResult<InstalledExtension> fromStore(const QString& name)
    {
        std::optional<StoreResult<InstalledExtension>> result;
        service->installFromStore(QStringLiteral("me"), name, [&](StoreResult<InstalledExtension> r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
        return result.value_or(std::unexpected(ExtensionStoreError::failed(QStringLiteral("no answer"))));
    }
    // Starts the service and waits for its first scan. A failed ASSERT in a helper leaves only the
    // helper, so the calling test would still run on.
    void scanned()
    {
        service->start();
        ASSERT_TRUE(waitUntil([&] { return service->hasScanned(); }));
    }

    // Members are built in declaration order and destroyed in reverse. The folder comes first
    // because the ranking store's path is made from it, and because it must outlast whatever still
    // uses files in it.
    QTemporaryDir dir;
    kv::testing::LoopbackHttpServer store;
    RecordingClipboard clipboard;
    MemorySecretStore secrets;
    QtScheduler scheduler;
    // Stands still until a test advances it, so time limits such as the hour between install
    // attempts can be crossed without waiting.
    kv::testing::ManualClock clock;
    MemoryUserDefaults defaults;
    LauncherRankingStore ranking{dir.path() + QStringLiteral("/ranking.json"), clock};
    AliasStore aliases{defaults};
    // Needs the ranking and alias stores above it, which in turn need the clock and the defaults;
    // reordering these lines would hand out members that are not built yet.
    AppIndex index{ranking, aliases};
    std::unique_ptr<ExtensionManager> manager;
    // Declared after the manager so that it is destroyed first, since it was built on *manager.
    std::unique_ptr<ExtensionInstallService> service;
};

// Follows one extension through its life: installed at c1, offered and updated to c2, then
// replaced by a local folder of the same name. The recorded commit is checked after each store
// step, because it is what the update check has to compare with the entry.
TEST_F(ExtensionInstallServiceTest, StoreInstallsAreRecordedCheckedAndUpdated)
{
    scanned();
    publish(QStringLiteral("tools"), QStringLiteral("c1"));
    ASSERT_TRUE(fromStore(QStringLiteral("tools")).has_value());
    ASSERT_TRUE(manager->installedExtension(QStringLiteral("tools")));
    EXPECT_EQ(service->versionStore().entries().at(QStringLiteral("tools")).commitSHA, QStringLiteral("c1"));
    // Nothing was published under this name, so the server's 404 has to come through as the error
    // text.
    EXPECT_EQ(fromStore(QStringLiteral("missing")).error().message(), QStringLiteral("Download failed: HTTP 404"));

    publish(QStringLiteral("tools"), QStringLiteral("c2"));
    bool checked = false;
    service->checkForUpdates([&] { checked = true; });
    ASSERT_TRUE(waitUntil([&] { return checked; }, std::chrono::seconds(30)));
    ASSERT_TRUE(service->pendingUpdates().contains(QStringLiteral("tools")));
    std::optional<QStringList> failures;
    // The callback's list names what failed, so an empty list means the update went through. The
    // optional tells that empty list from no answer at all.
    service->update({QStringLiteral("tools")}, [&](QStringList f) { failures = f; });
    ASSERT_TRUE(waitUntil([&] { return failures.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(failures->isEmpty());
    EXPECT_TRUE(service->pendingUpdates().empty());
    EXPECT_EQ(service->versionStore().entries().at(QStringLiteral("tools")).commitSHA, QStringLiteral("c2"));

    // Reinstalled from a folder, it no longer counts as from the store.
    const QString folder = builtExtension(dir.path() + QStringLiteral("/local"), QStringLiteral("tools"));
    // Two layers again: the optional says that the callback ran, the result inside says whether
    // the install worked. Both are asserted.
    std::optional<StoreResult<InstalledExtension>> local;
    service->installFromFolder(folder, [&](StoreResult<InstalledExtension> r) { local = r; });
    ASSERT_TRUE(waitUntil([&] { return local.has_value(); }));
    ASSERT_TRUE(local->has_value());
    EXPECT_TRUE(service->storeInstalledExtensions().empty());
    // The installs, the update and the failed lookup must all have left the temporary folder as
    // they found it.
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/tmp")).isEmpty());
}

TEST_F(ExtensionInstallServiceTest, AFailedUpdateIsNamedByItsTitleAndStaysOnOffer)
{
    scanned();
    publish(QStringLiteral("tools"), QStringLiteral("c1"));
    ASSERT_TRUE(fromStore(QStringLiteral("tools")).has_value());
    // The new version's entry has a title; its archive is gone.
    publish(QStringLiteral("tools"), QStringLiteral("c2"));
    const QString entryPath = QStringLiteral("/api/v1/extensions/me/tools");
    QJsonObject entry = QJsonDocument::fromJson(store.answers[entryPath].body).object();
    entry.insert("title", "Handy Tools");
    // Only the entry is rewritten with the title. It still names c2, so the check below finds an
    // update.
    store.answers[entryPath] = {200, QJsonDocument(entry).toJson()};
    // With the entry at 200 and the archive at 404, checking succeeds and downloading fails, which
    // puts the failure inside the update itself.
    store.answers[QStringLiteral("/a/tools.zip")] = {404, {}};
    bool checked = false;
    service->checkForUpdates([&] { checked = true; });
    ASSERT_TRUE(waitUntil([&] { return checked; }, std::chrono::seconds(30)));
    ASSERT_TRUE(service->pendingUpdates().contains(QStringLiteral("tools")));

    std::optional<QStringList> failures;
    service->update({QStringLiteral("tools"), QStringLiteral("nothing-pending")}, [&](QStringList f) { failures = f; });
    // Looked at before the event loop turns again, so the set must be filled by the time update()
    // returns. It holds the names as asked for, also one with no update pending.
    EXPECT_EQ(service->updating(), (std::set<QString>{"tools", "nothing-pending"}));
    ASSERT_TRUE(waitUntil([&] { return failures.has_value(); }, std::chrono::seconds(30)));
    // The failed update appears by its title and not its id, and the name that had nothing pending
    // is not reported as a failure.
    EXPECT_EQ(*failures, QStringList{QStringLiteral("Handy Tools")});
    EXPECT_TRUE(service->pendingUpdates().contains(QStringLiteral("tools")));
    EXPECT_TRUE(service->updating().empty());
    // The record must stay at c1. Were c2 written before the archive arrived, the next check would
    // see no difference and the update would vanish from the offer.
    EXPECT_EQ(service->versionStore().entries().at(QStringLiteral("tools")).commitSHA, QStringLiteral("c1"));
}

// Exercises handleCall, where a call is an object whose key names the action and whose "_0" member
// holds the argument. Progress goes to the event callback, and one result object ends the call.
TEST_F(ExtensionInstallServiceTest, TheSettingsProcessesCallsAnswerInTheirResultForm)
{
    scanned();
    publish(QStringLiteral("tools"), QStringLiteral("c1"));
    ExtensionListing listing;
    listing.id = listing.name = listing.title = QStringLiteral("tools");
    // The listing carries a download address but no commit, which is the case checked at the end
    // of this install.
    listing.downloadURL = QUrl(store.base().toString() + QStringLiteral("/a/tools.zip"));
    std::vector<QJsonValue> events;
    std::optional<QJsonObject> result;
    service->handleCall(QJsonObject{{"installListing", QJsonObject{{"_0", listing.toJson()}}}},
                        [&](const QJsonValue& event) { events.push_back(event); }, [&](QJsonObject r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    EXPECT_EQ(result->value("installedTitle").toString(), QStringLiteral("tools"));
    // The service wraps a step in its own "installing" event; the object under "_0" has the form
    // ExtensionInstallProgress::toJson writes. The outer "installing" is therefore not the step of
    // the same name.
    const QJsonValue downloading = QJsonObject{{"installing", QJsonObject{{"_0", QJsonObject{{"downloading", QJsonObject{}}}}}}};
    // An assertion and not an expectation, because front() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), downloading);
    // Installed without a commit: the entry exists and has none.
    EXPECT_EQ(service->versionStore().entries().at(QStringLiteral("tools")).commitSHA, std::nullopt);

    // Cleared so that the next has_value() can only come from the next call.
    result.reset();
    service->handleCall(QJsonObject{{"installGitHub", QJsonObject{{"_0", QJsonObject{{"owner", "me"}}}}}}, {}, [&](QJsonObject r) { result = r; });
    // Checked without turning the event loop: a source with an owner alone is refused before
    // handleCall returns.
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->contains("error"));
    EXPECT_FALSE(ExtensionInstallService::isKnownCall(QJsonObject{{"list", QJsonObject{}}}));
    // Members that name nothing the service does are ignored; two things asked at once are not.
    EXPECT_TRUE(ExtensionInstallService::isKnownCall(QJsonObject{{"refresh", QJsonObject{}}, {"note", 1}}));
    // Two known actions in one object leave it open which was meant, so the call is not
    // recognised, whereas the unknown "note" above does no harm.
    EXPECT_FALSE(ExtensionInstallService::isKnownCall(QJsonObject{{"refresh", QJsonObject{}}, {"checkForUpdates", QJsonObject{}}}));
    result.reset();
    service->handleCall(QJsonObject{{"uninstall", QJsonObject{{"_0", "missing"}}}, {"note", 1}}, {}, [&](QJsonObject r) { result = r; });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->contains("error")) << "nothing to remove is what was asked";
}

// An import names every build it could not bring over, also one that went away after the
// settings window listed it, so the settings window never counts it as imported.
TEST_F(ExtensionInstallServiceTest, AnImportNamesABuildThatIsGoneAsFailed)
{
    scanned();
    const QString builds = dir.path() + QStringLiteral("/.config/raycast/extensions");
    // Only alpha is written to disk. The path for bravo is handed over without a folder behind it,
    // like a build deleted after it was listed.
    const QString alpha = builtExtension(builds + QStringLiteral("/alpha"), QStringLiteral("alpha"));
    const QString gone = builds + QStringLiteral("/bravo");
    std::vector<QJsonValue> events;
    std::optional<QJsonObject> result;
    service->handleCall(QJsonObject{{"importFromRaycast", QJsonObject{{"_0", QJsonArray{QUrl::fromLocalFile(alpha).toString(),
                                                                                        QUrl::fromLocalFile(gone).toString()}}}}},
                        [&](const QJsonValue& event) { events.push_back(event); }, [&](QJsonObject r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, std::chrono::seconds(30)));
    // The failure is named by the last part of the folder's path, as there is no manifest to take
    // a name from. Alpha must be installed all the same.
    EXPECT_EQ(result->value("failures").toArray(), QJsonArray{QStringLiteral("bravo")});
    EXPECT_NE(manager->installedExtension(QStringLiteral("alpha")), nullptr);
}

// Checks both directions of the sync source: what payload() and versions() tell of an installed
// extension, and what apply() does with a payload that arrives. apply() returns the names it could
// not settle, so before the first scan it hands back the change to x and the deletion of y.
TEST_F(ExtensionInstallServiceTest, SyncPayloadsCarryTheHandleAndPlainPreferencesWithSortedKeys)
{
    ExtensionSyncSource source(*manager, *service, clock);
    EXPECT_FALSE(source.isReady()); // nothing answered before the first scan
    EXPECT_EQ(source.apply({{{QStringLiteral("x"), "{}"}}, {QStringLiteral("y")}}), (std::set<QString>{"x", "y"}));
    scanned();
    publish(QStringLiteral("tools"), QStringLiteral("c1"));
    ASSERT_TRUE(fromStore(QStringLiteral("tools")).has_value());
    ExtensionStorage& storage = manager->storage();
    ASSERT_TRUE(storage.setPreference(ExtensionPreferenceValue(QStringLiteral("hi")), QStringLiteral("text"), QStringLiteral("tools"), false));
    ASSERT_TRUE(storage.setPreference(ExtensionPreferenceValue(true), QStringLiteral("on"), QStringLiteral("tools"), false));
    ASSERT_TRUE(storage.setPreference(ExtensionPreferenceValue(QStringLiteral("pw")), QStringLiteral("secret"), QStringLiteral("tools"), false));
    // The bytes are compared exactly, so key order counts: "on" comes before "text" although
    // "text" was set first. The password preference is stored but must not appear.
    const QByteArray expected = R"({"handle":"me","preferences":{"on":{"bool":{"_0":true}},"text":{"string":{"_0":"hi"}}}})";
    EXPECT_EQ(source.payload(QStringLiteral("tools")), expected);
    const auto versions = source.versions();
    ASSERT_EQ(versions.size(), 1u);
    // The version is a fingerprint of the payload's bytes. Without a fixed key order, unchanged
    // preferences could look like a change.
    EXPECT_EQ(versions.at(QStringLiteral("tools")), ExtensionSyncSource::fingerprint(expected));
    EXPECT_EQ(versions.at(QStringLiteral("tools")).size(), 64);

    // A value that cannot travel stays out; the extension does not.
    ASSERT_TRUE(storage.setPreference(ExtensionPreferenceValue(std::numeric_limits<double>::infinity()), QStringLiteral("text"),
                                      QStringLiteral("tools"), false));
    EXPECT_EQ(source.payload(QStringLiteral("tools")), QByteArray(R"({"handle":"me","preferences":{"on":{"bool":{"_0":true}}}})"));

    // What arrives is written: a changed value, a removed one; other names are ignored.
    source.apply({{{QStringLiteral("tools"), R"({"handle":"me","preferences":{"text":{"string":{"_0":"there"}},"secret":{"string":{"_0":"no"}}}})"}}, {}});
    // The payload brought a new "text", no "on" and a "secret". So "text" becomes "there", "on" is
    // removed because it is absent, and the password keeps its local value "pw".
    const auto stored = storage.storedPreferences(QStringLiteral("tools"));
    EXPECT_EQ(stored.at(QStringLiteral("text")), StoredValue{QStringLiteral("there")});
    EXPECT_FALSE(stored.contains(QStringLiteral("on")));
    EXPECT_EQ(stored.at(QStringLiteral("secret")), StoredValue{QStringLiteral("pw")});

    // The engine carries it to the cloud.
    auto cloud = std::make_shared<MemoryCloud>();
    kv::testing::MemorySyncComputer computer(cloud, clock);
    computer.engine.addSource(source);
    EXPECT_EQ(computer.sync().status.kind, CloudSyncStatus::Kind::upToDate);
    EXPECT_EQ(cloud->saves(), 1);
}

TEST_F(ExtensionInstallServiceTest, ArrivingExtensionsInstallOnceAnHourAndDeletionsUninstallStoreOnes)
{
    scanned();
    ExtensionSyncSource source(*manager, *service, clock);
    const QByteArray payload = R"({"handle":"me","preferences":{}})";
    // Not in the store: one attempt, handed back, no second attempt within the hour.
    EXPECT_EQ(source.apply({{{QStringLiteral("tools"), payload}}, {}}), std::set<QString>{"tools"});
    // Waits for the request itself, since apply() only starts the install and returns the name at
    // once.
    ASSERT_TRUE(waitUntil([&] { return store.count(QStringLiteral("/api/v1/extensions/me/tools")) == 1; }));
    // The predicate stays false, so this just turns the event loop for 200 ms and lets the failed
    // answer be dealt with before the next attempt.
    waitUntil([&] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(source.apply({{{QStringLiteral("tools"), payload}}, {}}), std::set<QString>{"tools"});
    publish(QStringLiteral("tools"), QStringLiteral("c1"));
    waitUntil([&] { return false; }, std::chrono::milliseconds(200));
    // The extension is in the store by now, yet the count is still 1: the second apply() fell
    // within the hour and sent no request.
    EXPECT_EQ(store.count(QStringLiteral("/api/v1/extensions/me/tools")), 1);
    // 61 minutes lie just beyond the hour, so the next apply() may ask the store again.
    clock.advanceBy(std::chrono::minutes(61));
    source.apply({{{QStringLiteral("tools"), payload}}, {}});
    ASSERT_TRUE(waitUntil([&] { return manager->installedExtension(QStringLiteral("tools")) != nullptr; }, std::chrono::seconds(30)));
    EXPECT_TRUE(source.versions().contains(QStringLiteral("tools")));

    // A deletion uninstalls a store extension but leaves one installed from a folder.
    const QString folder = builtExtension(dir.path() + QStringLiteral("/local"), QStringLiteral("mine"));
    bool done = false;
    service->installFromFolder(folder, [&](auto) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // Both deletions go in one call, so the two extensions differ only in where they were
    // installed from.
    source.apply({{}, {QStringLiteral("tools"), QStringLiteral("mine")}});
    ASSERT_TRUE(waitUntil([&] { return manager->installedExtension(QStringLiteral("tools")) == nullptr; }, std::chrono::seconds(10)));
    EXPECT_TRUE(manager->installedExtension(QStringLiteral("mine")));
    EXPECT_FALSE(service->versionStore().entries().contains(QStringLiteral("tools")));
}

} // namespace
} // namespace kv::extensions

namespace kv::extensions {
namespace {

// With extensions off, a started service must not claim a scan; otherwise sync could take an
// unread list for an empty one. Once they are on again, scanWhenEnabled() brings the scan that
// makes the source ready.
TEST_F(ExtensionInstallServiceTest, TheListCountsAsKnownOnlyOnceReadWithExtensionsOn)
{
    bool done = false;
    manager->setEnabled(false, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    service->start();
    // Gives a scan 200 ms in which it could wrongly finish, as there is no event to wait for when
    // nothing should happen.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(service->hasScanned());
    ExtensionSyncSource source(*manager, *service, clock);
    EXPECT_FALSE(source.isReady());
    done = false;
    manager->setEnabled(true, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    service->scanWhenEnabled();
    ASSERT_TRUE(waitUntil([&] { return service->hasScanned(); }));
    EXPECT_TRUE(source.isReady());
}

} // namespace
} // namespace kv::extensions
