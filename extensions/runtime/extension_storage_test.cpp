#include "extensions/runtime/extension_storage.h"

#include "platform/async.h"
#include "platform/memory/memory_secret_store.h"
#include "platform/termination_signals.h"
#include "testing/event_loop.h"
#include "testing/held_keyring.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThreadPool>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace kv::extensions {
namespace {

class ExtensionStorageTest : public ::testing::Test {
protected:
    std::unique_ptr<ExtensionStorage> make()
    {
        return std::make_unique<ExtensionStorage>(dir.filePath("extension-data"), secrets, scheduler);
    }
    QJsonObject file(const QString& extension)
    {
        QFile f(QDir(dir.filePath("extension-data")).filePath(ExtensionStorage::fileName(extension)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    void writeFile(const QString& name, const QByteArray& content)
    {
        QDir().mkpath(dir.filePath("extension-data"));
        QFile f(QDir(dir.filePath("extension-data")).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    QTemporaryDir dir;
    MemorySecretStore secrets;
    QtScheduler scheduler;
};

TEST_F(ExtensionStorageTest, ValuesRoundTripThroughTheFileFormat)
{
    {
        auto storage = make();
        storage->setValue({QStringLiteral("x")}, "s", "ext");
        storage->setValue({1.5}, "n", "ext");
        storage->setValue({true}, "b", "ext");
        storage->setCacheValue(QStringLiteral("v"), QStringLiteral("k"), "ns", "ext");
        storage->setCacheValue(std::nullopt, std::nullopt, "emptied", "ext");
        storage->storeFormValues({{"a", "1"}}, "cmd", "ext");
        storage->storeFormValues({{"b", "2"}}, "cmd", "ext");
        storage->setAccessoryValue("red", "color", "ext");
        // The write is delayed until the quarter second passes.
        EXPECT_FALSE(QFile::exists(QDir(dir.filePath("extension-data")).filePath("ext.json")));
        ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(QDir(dir.filePath("extension-data")).filePath("ext.json")); }, 2s));
    }
    const QJsonObject json = file("ext");
    EXPECT_EQ(json[QStringLiteral("localStorage")][QStringLiteral("n")][QStringLiteral("number")][QStringLiteral("_0")].toDouble(), 1.5);
    EXPECT_EQ(json[QStringLiteral("localStorage")][QStringLiteral("s")][QStringLiteral("string")][QStringLiteral("_0")].toString(), "x");
    EXPECT_TRUE(json[QStringLiteral("caches")][QStringLiteral("emptied")].isObject());
    EXPECT_FALSE(json.contains("oauthTokens"));
    auto storage = make();
    EXPECT_EQ(storage->value("b", "ext"), StoredValue{true});
    EXPECT_EQ(storage->formValues("cmd", "ext"), (TextMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(storage->caches("ext")[QStringLiteral("ns")][QStringLiteral("k")], "v");
    EXPECT_EQ(storage->accessoryValue("color", "ext"), QStringLiteral("red"));
    storage->removeAllValues("ext");
    EXPECT_TRUE(storage->allValues("ext").empty());
    EXPECT_EQ(storage->accessoryValue("color", "ext"), QStringLiteral("red"));
}

TEST_F(ExtensionStorageTest, ScopedNamesNoLongerShareAFileButOldFilesAreStillRead)
{
    EXPECT_EQ(ExtensionStorage::fileName("team-tools"), "team-tools.json");
    EXPECT_NE(ExtensionStorage::fileName("@team/tools"), ExtensionStorage::fileName("team-tools"));
    EXPECT_EQ(ExtensionStorage::legacyFileName("@team/tools"), "team-tools.json");
    EXPECT_FALSE(ExtensionStorage::fileName("../x").contains(u'/'));
    EXPECT_NE(ExtensionStorage::fileName(".."), "...json");

    writeFile("team-tools.json", R"({"localStorage":{"k":{"string":{"_0":"old"}}}})");
    auto storage = make();
    EXPECT_EQ(storage->value("k", "@team/tools"), StoredValue{QStringLiteral("old")});
    storage->setValue({QStringLiteral("scoped")}, "k", "@team/tools");
    storage->setValue({QStringLiteral("plain")}, "k", "team-tools");
    storage->flush();
    EXPECT_EQ(file("@team/tools")[QStringLiteral("localStorage")][QStringLiteral("k")][QStringLiteral("string")][QStringLiteral("_0")].toString(), "scoped");
    EXPECT_EQ(file("team-tools")[QStringLiteral("localStorage")][QStringLiteral("k")][QStringLiteral("string")][QStringLiteral("_0")].toString(), "plain");
}

TEST_F(ExtensionStorageTest, AnUnreadableFileIsKeptAside)
{
    writeFile("ext.json", R"({"localStorage":{"k":{"string":{"_0":5}}}})");
    auto storage = make();
    EXPECT_TRUE(storage->allValues("ext").empty());
    EXPECT_TRUE(QFile::exists(QDir(dir.filePath("extension-data")).filePath("ext.json.unreadable")));
}

TEST_F(ExtensionStorageTest, AFifoInPlaceOfTheFileNeitherHoldsTheReaderNorTakesTheNextWrite)
{
    // Opening a FIFO for reading waits for a writer that never comes: the extension's first
    // look at its storage used to hang the program.
    const QString folder = dir.filePath("extension-data");
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath("ext.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    auto storage = make();
    EXPECT_TRUE(storage->allValues("ext").empty());
    EXPECT_TRUE(QFileInfo(path + ".unreadable").exists());
    storage->setValue({QStringLiteral("x")}, "k", "ext");
    storage->flush();
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(file("ext")[QStringLiteral("localStorage")][QStringLiteral("k")][QStringLiteral("string")][QStringLiteral("_0")].toString(), "x");
}

TEST_F(ExtensionStorageTest, TokensAndPasswordsLiveInTheKeychain)
{
    auto storage = make();
    ASSERT_TRUE(storage->setOAuthToken(QStringLiteral("tok"), "github", "ext"));
    ASSERT_TRUE(storage->setPreference(ExtensionPreferenceValue(QStringLiteral("hunter2")), "apiKey", "ext", true));
    ASSERT_TRUE(storage->setPreference(ExtensionPreferenceValue(true), "flag", "ext", false));
    storage->flush();
    const QString json = QString::fromUtf8(QJsonDocument(file("ext")).toJson());
    EXPECT_FALSE(json.contains("tok"));
    EXPECT_FALSE(json.contains("hunter2"));
    EXPECT_EQ(storage->oauthToken("github", "ext"), QStringLiteral("tok"));
    EXPECT_EQ(storage->preferenceValue("apiKey", "ext"), ExtensionPreferenceValue(QStringLiteral("hunter2")));
    EXPECT_EQ(secrets.items().size(), 2u);

    std::vector<ExtensionPreferenceSchema> schemas = {
        {"apiKey", ExtensionPreferenceSchema::Kind::Password, true, std::nullopt},
        {"missing", ExtensionPreferenceSchema::Kind::Textfield, true, std::nullopt},
        {"box", ExtensionPreferenceSchema::Kind::Checkbox, true, std::nullopt},
        {"empty", ExtensionPreferenceSchema::Kind::Textfield, true, ExtensionPreferenceValue(QString())},
    };
    auto missing = storage->missingRequiredPreferences(schemas, "ext");
    ASSERT_EQ(missing.size(), 2u);
    EXPECT_EQ(missing[0].name, "missing");
    EXPECT_EQ(missing[1].name, "empty");
    auto values = storage->preferenceValues(schemas, "ext");
    EXPECT_EQ(values[QStringLiteral("box")], ExtensionPreferenceValue(false));

    storage->removeExtension("ext");
    EXPECT_TRUE(testing::waitUntil([&] { return secrets.items().empty(); }));
}

// Removing an extension while its passwords are still being read or written leaves none of them
// held: a launch after it (the extension installed again) finds no password, as the keyring holds
// none, where the answer that came after the removal kept the old ones.
TEST_F(ExtensionStorageTest, AnExtensionRemovedWhileItsPasswordsAreOnTheirWayKeepsNoneHeld)
{
    const ExtensionPreferenceSchema schema{"apiKey", ExtensionPreferenceSchema::Kind::Password, true, std::nullopt};
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "a write on its way" : "a read on its way");
        ASSERT_TRUE(make()->setPreference(ExtensionPreferenceValue(QStringLiteral("hunter2")), "apiKey", "ext", true));
        auto storage = make();
        if (writing)
            storage->setPreferenceInTurn(ExtensionPreferenceValue(QStringLiteral("hunter3")), "apiKey", "ext", true, nullptr);
        else
            EXPECT_FALSE(storage->readSecretPreferences("ext", nullptr));
        storage->removeExtension("ext");
        bool settled = false;
        storage->oauthTokenInTurn("github", "ext", [&](std::optional<QString>) { settled = true; });
        ASSERT_TRUE(testing::waitUntil([&] { return settled; }));
        EXPECT_TRUE(secrets.items().empty());
        EXPECT_FALSE(storage->holdsSecretPreferences("ext"));
        EXPECT_EQ(storage->missingRequiredPreferences({schema}, "ext").size(), 1u) << "a removed extension's password was still held";
    }
}

// Whoever owns the keyring may destroy it the moment the storage is gone (a settings window
// closed, a test's end): a keyring call still waiting then must not be left calling into it, and
// a password queued behind it is written before the storage has gone.
TEST_F(ExtensionStorageTest, AStorageThatGoesWhileTheKeyringWaitsLeavesNoCallIntoABorrowedKeyring)
{
    auto held = std::make_unique<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::everyCall);
    auto storage = std::make_unique<ExtensionStorage>(dir.filePath("extension-data"), *held, scheduler);
    storage->readPasswordPreferencesInTurn("ext", [](std::expected<TextMap, QString>) {});
    storage->setPreferenceInTurn(ExtensionPreferenceValue(QStringLiteral("queued")), "token", "ext", true, nullptr);
    ASSERT_TRUE(testing::waitUntil([&] { return held->isHolding(); }, 20s));

    // The keyring answers a while after the storage has begun to go, as a slow one does.
    std::atomic<bool> storageGoing{false};
    std::thread lateAnswer([&] {
        while (!storageGoing)
            std::this_thread::yield();
        std::this_thread::sleep_for(300ms);
        held->release();
    });
    storageGoing = true;
    storage.reset();
    EXPECT_FALSE(held->isHolding()) << "the storage went while its keyring call still waited in the keyring";
    lateAnswer.join();
    QThreadPool::globalInstance()->waitForDone();
    const int askedAsItWent = held->asked.load();
    EXPECT_GE(askedAsItWent, 2) << "the password queued behind the waiting read was dropped";
    EXPECT_EQ(ExtensionStorage::readPasswordPreferences(secrets, "ext"), (TextMap{{"token", "queued"}}));
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(held->asked.load(), askedAsItWent) << "a call into the keyring started after the storage had gone";
}

// The program's own keyring is owned by a shared pointer: a storage that goes (as the quit tears
// the features down) does not wait for a keyring that does not answer, and the call left waiting
// keeps the keyring alive until it ends.
TEST_F(ExtensionStorageTest, AStorageThatGoesWhileTheKeyringWaitsLeavesASharedKeyringAliveUntilTheCallEnds)
{
    auto held = std::make_shared<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::everyCall);
    const std::weak_ptr<testing::HeldKeyring> keyring = held;
    auto storage = std::make_unique<ExtensionStorage>(dir.filePath("extension-data"), *held, scheduler);
    storage->readPasswordPreferencesInTurn("ext", [](std::expected<TextMap, QString>) {});
    ASSERT_TRUE(testing::waitUntil([&] { return held->isHolding(); }, 20s));
    storage.reset();
    EXPECT_TRUE(held->isHolding()) << "the storage waited for the keyring as it went";
    held.reset();
    ASSERT_FALSE(keyring.expired()) << "the keyring went while a call into it still waited";
    keyring.lock()->release();
    EXPECT_TRUE(testing::waitUntil([&] { return keyring.expired(); }, 20s));
}

// The program quits while a launch's read waits on the keyring (its unlock prompt up) and the
// user's password edit, or a sign-in token, is queued behind it: the quit does not wait for the
// read, and the changes still get their turn once it has ended, in the order they were made.
TEST_F(ExtensionStorageTest, ChangesQueuedBehindAWaitingReadAreWrittenAfterTheStorageHasGone)
{
    auto held = std::make_shared<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::nextRead);
    auto storage = std::make_unique<ExtensionStorage>(dir.filePath("extension-data"), *held, scheduler);
    held->holdNextRead();
    storage->readSecretPreferences("ext", [] {});
    ASSERT_TRUE(testing::waitUntil([&] { return held->isHolding(); }, 20s));
    storage->setPreferenceInTurn(ExtensionPreferenceValue(QStringLiteral("first")), "apiKey", "ext", true, nullptr);
    storage->setPreferenceInTurn(ExtensionPreferenceValue(QStringLiteral("edited")), "apiKey", "ext", true, nullptr);
    storage->setOAuthTokenInTurn(QStringLiteral("signed-in"), "token", "ext", nullptr);
    storage->readPasswordPreferencesInTurn("ext", [](std::expected<TextMap, QString>) {});
    storage.reset();
    EXPECT_TRUE(held->isHolding()) << "the storage waited for the keyring as it went";
    held->release();
    held.reset();
    EXPECT_TRUE(testing::waitUntil([&] {
        return ExtensionStorage::readPasswordPreferences(secrets, "ext") == TextMap{{"apiKey", "edited"}} &&
               KeychainSecretStore(secrets, ExtensionStorage::tokenService()).readDictionary("ext") == TextMap{{"token", "signed-in"}};
    }, 20s)) << "a change queued behind the waiting read was dropped as the storage went";
}

// A keyring that does not answer within the quit's bound: the change that never got its turn is
// named in the journal, so the user can learn what to type again. The quit's span holds for good,
// so it runs in a process of its own.
TEST_F(ExtensionStorageTest, AChangeTheQuitsBoundLeftUnsavedIsNamedInTheJournal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto quitWhileTheKeyringWaits = [this] {
        auto held = std::make_shared<testing::HeldKeyring>(secrets, testing::HeldKeyring::Holds::nextRead);
        auto storage = std::make_unique<ExtensionStorage>(dir.filePath("extension-data"), *held, scheduler);
        held->holdNextRead();
        storage->readSecretPreferences("ext", [] {});
        if (!testing::waitUntil([&] { return held->isHolding(); }, 20s))
            ::_exit(2);
        storage->setPreferenceInTurn(ExtensionPreferenceValue(QStringLiteral("typed")), "apiKey", "ext", true, nullptr);
        quitIsUnderWay(30s, 5);
        storage.reset();
        held.reset();
        (void)waitForBackgroundWork(quitWaitDeadline(2s));
        // The note is written as the bound runs out; the thread that writes it ends with it.
        (void)waitForOwnThreads(QDeadlineTimer(20s));
        endQuitNow(0);
    };
    EXPECT_EXIT(quitWhileTheKeyringWaits(), ::testing::ExitedWithCode(0),
                "Not saved in the keyring: the password .*apiKey.* of the extension .*ext");
}

TEST_F(ExtensionStorageTest, KeychainFailuresAreReportedAndOldTokensAreNotLost)
{
    writeFile("ext.json", R"({"oauthTokens":{"old":"t0"}})");
    secrets.setAvailable(false);
    auto storage = make();
    std::vector<QString> reported;
    storage->setFailureHandler([&](const QString& extension, const QString&) { reported.push_back(extension); });
    auto set = storage->setOAuthToken(QStringLiteral("t1"), "new", "ext");
    ASSERT_FALSE(set);
    EXPECT_THAT(set.error().toStdString(), ::testing::HasSubstr("No secret service"));
    EXPECT_FALSE(storage->setPreference(ExtensionPreferenceValue(QStringLiteral("pw")), "apiKey", "ext", true));
    EXPECT_EQ(storage->oauthToken("old", "ext"), QStringLiteral("t0"));
    storage->setValue({1.0}, "k", "ext");
    storage->flush();
    EXPECT_EQ(file("ext")[QStringLiteral("oauthTokens")][QStringLiteral("old")].toString(), "t0");
    // The move to the keyring is tried off the main thread, and its failure reported.
    EXPECT_TRUE(testing::waitUntil([&] { return reported.size() >= 3u; }));
    EXPECT_EQ(file("ext")[QStringLiteral("oauthTokens")][QStringLiteral("old")].toString(), "t0");

    // Once the keychain answers, the old token moves out of the file.
    secrets.setAvailable(true);
    storage->setValue({2.0}, "k", "ext");
    storage->flush();
    EXPECT_TRUE(testing::waitUntil([&] { return !file("ext").contains("oauthTokens"); }));
    EXPECT_EQ(storage->oauthToken("old", "ext"), QStringLiteral("t0"));
}

TEST_F(ExtensionStorageTest, AFolderRemovedWhileRunningIsMadeAgainAtTheNextWrite)
{
    auto storage = make();
    storage->setValue({QStringLiteral("first")}, "k", "ext");
    storage->flush();
    ASSERT_TRUE(QDir(dir.filePath("extension-data")).removeRecursively());
    storage->setValue({QStringLiteral("second")}, "k", "ext");
    storage->flush();
    EXPECT_EQ(file("ext")[QStringLiteral("localStorage")][QStringLiteral("k")][QStringLiteral("string")][QStringLiteral("_0")].toString(), "second");
}

} // namespace
} // namespace kv::extensions
