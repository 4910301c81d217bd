/*
 * Tests the settings window's side of extensions: preference edits, passwords in the keyring,
 * installs, imports, status facts and stored appearances. A fake main application records calls
 * and actions, and the test plays its part by running the recorded callbacks, so the order of
 * progress, error and answer is under the test's control. Files are written under a temporary
 * home, secrets are held in memory and time is a manual clock. Work that finishes on another
 * thread is awaited by running the event loop until a condition holds. Most tests prepare files or
 * secrets first, then reload, then question the library.
 */
#include "extensions/settings/extension_library.h"

#include "extensions/install/extension_install_test_support.h"
#include "extensions/management/extension_appearance_store.h"
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_secret_store.h"
#include "testing/held_keyring.h"
#include "testing/event_loop.h"
#include "testing/manual_clock.h"
#include "testing/temp_home.h"

#include <QJsonDocument>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace kv::extensions {
namespace {

using test_support::builtExtension;
using testing::waitUntil;
using namespace std::chrono_literals;

// The main application as the library sees it: calls wait for the test to answer them.
struct FakeMainApp final : ExtensionMainApp {
    // One request left open: the test sends events through `progress` and ends it through `done`,
    // whenever it chooses.
    struct Pending {
        ExtensionCall call;
        Progress progress;
        std::function<void(ExtensionCallResult)> done;
    };
    std::vector<Pending> calls;
    std::vector<SettingsAction> actions;
    // Tests write into this directly and the library sees it through status(); nothing here tells
    // `observers` of a change.
    MainAppStatus::Extensions current;
    ObserverList<> observers;

    std::function<void()> request(const ExtensionCall& call, Progress progress, std::function<void(ExtensionCallResult)> done) override
    {
        calls.push_back({call, std::move(progress), std::move(done)});
        // The function handed back does nothing, so a recorded call stays in `calls` and can still
        // be answered.
        return [] {};
    }
    void perform(const SettingsAction& action) override { actions.push_back(action); }
    MainAppStatus::Extensions status() const override { return current; }
    Subscription observeStatus(std::function<void()> changed) override { return observers.add(std::move(changed)); }
};

// Member order matters: the library is built from the members above it and, being last, is
// destroyed before them. The destructor's body runs earlier still, while every member is alive.
struct LibraryRig {
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemorySecretStore secrets;
    FakeMainApp mainApp;
    ExtensionLibrary library{mainApp,
                             {home.paths().home(), home.paths().applicationSupport(), home.path() + QStringLiteral("/tmp")},
                             secrets, scheduler};

    // A keyring read the library started (its passwords, read after each scan) may still run on
    // the shared pool as the test ends; it reads `secrets`, which goes with the rig.
    ~LibraryRig() { QThreadPool::globalInstance()->waitForDone(60'000); }

    QString installedFolder(const QString& name) { return library.extensionsFolder() + u'/' + name; }
    // Starts a scan and runs the event loop until its callback comes. A failed ASSERT leaves just
    // this helper, so the calling test goes on after a timeout with the failure recorded.
    void reloadNow()
    {
        bool done = false;
        library.reload([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
};

TEST(ExtensionLibraryTest, EditedPreferencesWinOverTheDataFileAndEveryEditReachesTheMainApp)
{
    // The library is constructed here, before the data file is written, and no reload follows. The
    // reads below therefore also show that stored values are found without a scan.
    LibraryRig rig;
    {
        // What the main application stored earlier, in the data file the library reads.
        ExtensionStorage stored(rig.home.paths().applicationSupport() + QStringLiteral("/extension-data"), rig.secrets, rig.scheduler);
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("kept")), "token", "clock", false).has_value());
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("old")), "city", "clock", false).has_value());
        // The values must be on disk before the library looks for them, and nothing in this test
        // advances the manual clock, so the write is forced here.
        stored.flush();
    }
    auto& library = rig.library;
    EXPECT_EQ(library.preferenceValue("clock", "token"), ExtensionPreferenceValue(QStringLiteral("kept")));
    EXPECT_EQ(library.preferenceValue("clock", "never"), std::nullopt);

    int notified = 0;
    auto watch = library.observeEdits([&] { ++notified; });
    // An edit to nothing has to be remembered as an edit. If clearing merely dropped the entry,
    // the next read would fall back to the file and give "old" again.
    library.setPreference("clock", "city", std::nullopt); // cleared: none, though the file holds "old"
    EXPECT_EQ(library.preferenceValue("clock", "city"), std::nullopt);
    library.setPreference("clock", "units", ExtensionPreferenceValue(QStringLiteral("a")));
    // The second edit of the same key also changes its type, from text to bool. Reads give the
    // latest value, while both edits are passed on.
    library.setPreference("clock", "units", ExtensionPreferenceValue(true));
    EXPECT_EQ(library.preferenceValue("clock", "units"), ExtensionPreferenceValue(true));
    EXPECT_EQ(notified, 3);

    // Edits are sent one by one and not merged: the clearing of city and the two edits of units
    // make three actions, in the order they were made.
    ASSERT_EQ(rig.mainApp.actions.size(), 3u);
    // A cleared preference is sent without a "_2" entry, which is how the receiver can tell
    // clearing from setting an empty text.
    EXPECT_FALSE(rig.mainApp.actions[0].value("_2").has_value());
    EXPECT_EQ(decodePreferenceValue(*rig.mainApp.actions[1].value("_2")), ExtensionPreferenceValue(QStringLiteral("a")));
    EXPECT_EQ(decodePreferenceValue(*rig.mainApp.actions[2].value("_2")), ExtensionPreferenceValue(true));
    EXPECT_EQ(rig.mainApp.actions[2].text("key"), QStringLiteral("units"));
}

// A password row reads what the keyring holds, but the keyring is asked with the scan, off the
// main thread: a locked keyring or a slow secret service never freezes the settings window.
TEST(ExtensionLibraryTest, PasswordPreferencesAreReadFromTheKeyringOffTheMainThreadWithoutHoldingTheList)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemorySecretStore inner;
    // The keyring starts out holding, so the first read blocks until release(). It wraps `inner`,
    // which the test can fill and switch off without going through the hold.
    testing::HeldKeyring keyring(inner);
    FakeMainApp mainApp;
    ExtensionLibrary library{mainApp, {home.paths().home(), home.paths().applicationSupport(), home.path() + QStringLiteral("/tmp")},
                             keyring, scheduler};
    // One password and one plain text field in the same extension, so the test can see that the
    // text is available while the password is still awaited.
    const QJsonObject withPassword{
        {"name", "clock"},
        {"preferences", QJsonArray{QJsonObject{{"name", "token"}, {"type", "password"}, {"title", "Token"}},
                                   QJsonObject{{"name", "city"}, {"type", "textfield"}, {"title", "City"}}}},
        {"commands", QJsonArray{QJsonObject{{"name", "run"}, {"title", "Run"}, {"mode", "no-view"}}}}};
    test_support::writeFile(library.extensionsFolder() + "/clock/package.json", QJsonDocument(withPassword).toJson());
    test_support::writeFile(library.extensionsFolder() + "/clock/run.js", "module.exports = {};\n");
    // This extension declares no password, so it must add nothing to the keyring's count of reads.
    builtExtension(library.extensionsFolder() + "/plain", "plain");
    {
        // Written through `inner` and not through `keyring`: preparing the password must neither
        // block on the hold nor count as a read. The last argument sends token to the secret store
        // and city to the data file.
        ExtensionStorage stored(home.paths().applicationSupport() + QStringLiteral("/extension-data"), inner, scheduler);
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("s3cr3t")), "token", "clock", true).has_value());
        ASSERT_TRUE(stored.setPreference(ExtensionPreferenceValue(QStringLiteral("Oslo")), "city", "clock", false).has_value());
        stored.flush();
    }

    // The keyring waits for its password: the list comes anyway, and after a moment the
    // password's read says it is waiting.
    std::vector<ExtensionLibrary::PasswordRead> seen;
    // Records the state at each signal, so that the whole sequence can be compared further down,
    // including states that pass quickly between two waits.
    QObject::connect(&library, &ExtensionLibrary::passwordReadChanged, &library, [&](const QString& extension) {
        EXPECT_EQ(extension, "clock");
        seen.push_back(library.passwordRead(extension));
    });
    bool done = false;
    library.reload([&] { done = true; });
    // The scan's callback comes although release() has not been called yet, which proves that the
    // list does not depend on the keyring.
    ASSERT_TRUE(waitUntil([&] { return done; }, 30s));
    ASSERT_EQ(library.installed().size(), 2u);
    EXPECT_EQ(library.preferenceValue("clock", "city"), ExtensionPreferenceValue(QStringLiteral("Oslo")));
    // While the read is out the value is simply absent; passwordRead() is what tells "not known
    // yet" from "none stored".
    EXPECT_EQ(library.preferenceValue("clock", "token"), std::nullopt);
    EXPECT_EQ(library.passwordRead("plain"), ExtensionLibrary::PasswordRead::notAsked);
    ASSERT_TRUE(waitUntil([&] { return library.passwordRead("clock") == ExtensionLibrary::PasswordRead::slow; }, 30s));
    keyring.release();
    ASSERT_TRUE(waitUntil([&] { return library.passwordRead("clock") == ExtensionLibrary::PasswordRead::read; }, 30s));
    EXPECT_EQ(keyring.asked.load(), 1); // only the extension that declares a password
    // Rescans while the keyring hangs wait for the read that is out, then ask once more; the
    // values read before stay meanwhile.
    keyring.hold();
    // The first of these reloads starts read number 2, which blocks. The scans after it find a
    // read already out and together lead to one more, number 3, instead of one each.
    for (int rescan = 0; rescan < 3; ++rescan) {
        done = false;
        library.reload([&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }, 30s));
    }
    // Waiting for the hold first makes the count below stable: read 2 has surely reached the
    // keyring and cannot have finished.
    ASSERT_TRUE(waitUntil([&] { return keyring.isHolding(); }, 30s));
    EXPECT_EQ(keyring.asked.load(), 2);
    EXPECT_EQ(library.preferenceValue("clock", "token"), ExtensionPreferenceValue(QStringLiteral("s3cr3t")));
    keyring.release();
    // Five signals are expected: reading, slow and read for the first read, then one read each for
    // reads 2 and 3. The repeated reads do not report reading or slow, since values are already
    // there to show.
    ASSERT_TRUE(waitUntil([&] { return keyring.asked.load() >= 3 && seen.size() >= 5; }, 30s));
    // The condition can't come true, so this just runs the event loop for 300 ms, giving a surplus
    // read time to show up in the count.
    waitUntil([] { return false; }, 300ms); // no further read may follow
    EXPECT_EQ(keyring.asked.load(), 3);
    EXPECT_EQ(library.passwordRead("clock"), ExtensionLibrary::PasswordRead::read);
    EXPECT_EQ(seen, (std::vector{ExtensionLibrary::PasswordRead::reading, ExtensionLibrary::PasswordRead::slow,
                                 ExtensionLibrary::PasswordRead::read, ExtensionLibrary::PasswordRead::read,
                                 ExtensionLibrary::PasswordRead::read}));
    EXPECT_EQ(library.preferenceValue("clock", "token"), ExtensionPreferenceValue(QStringLiteral("s3cr3t")));
    EXPECT_EQ(library.preferenceValue("plain", "token"), std::nullopt);
    // The typed value must win at once over the one read from the keyring, with no reload in
    // between.
    library.setPreference("clock", "token", ExtensionPreferenceValue(QStringLiteral("typed")));
    EXPECT_EQ(library.preferenceValue("clock", "token"), ExtensionPreferenceValue(QStringLiteral("typed")));
    // Covers each of the reads so far, the held ones included: one on the main thread would have
    // frozen the window for as long as the keyring hung.
    EXPECT_FALSE(keyring.askedOnMain.load());

    // A keyring that refuses a later read leaves the values read before; one that refuses the
    // first read says so.
    inner.setAvailable(false);
    done = false;
    library.reload([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done && keyring.asked.load() == 4; }, 30s));
    // The sixth signal shows that the refused read has been handled. Checking the state before it
    // came would prove nothing, as it was `read` already.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 6; }, 30s));
    EXPECT_EQ(library.passwordRead("clock"), ExtensionLibrary::PasswordRead::read);
    // A second library over the same folders has no earlier values to fall back on, so the same
    // refusal must now show as `failed`.
    ExtensionLibrary fresh{mainApp, {home.paths().home(), home.paths().applicationSupport(), home.path() + QStringLiteral("/tmp")},
                           keyring, scheduler};
    fresh.reload();
    ASSERT_TRUE(waitUntil([&] { return fresh.passwordRead("clock") == ExtensionLibrary::PasswordRead::failed; }, 30s));
    EXPECT_EQ(fresh.preferenceValue("clock", "token"), std::nullopt);
}

// The value's wire form holds exactly one of its four case names; other keys are not part of it.
// The main application went away before it took the edits: the password values typed go into
// the keyring from here (the other values are the main application's to keep), beside what the
// keyring held; a cleared password leaves it; a keyring that refuses names the extension and
// gives its reason.
TEST(ExtensionLibraryTest, PasswordsEditedHereAreKeptInTheKeyringWhenTheMainAppDidNotTakeThem)
{
    LibraryRig rig;
    // The passwords are declared at both levels, token by the extension and pin by its command, so
    // both places must be searched to know which edits are secrets.
    const QJsonObject manifest{
        {"name", "clock"},
        {"title", "World Clock"},
        {"preferences", QJsonArray{QJsonObject{{"name", "token"}, {"type", "password"}, {"title", "Token"}},
                                   QJsonObject{{"name", "city"}, {"type", "textfield"}, {"title", "City"}}}},
        {"commands", QJsonArray{QJsonObject{{"name", "run"}, {"title", "Run"}, {"mode", "no-view"},
                                            {"preferences", QJsonArray{QJsonObject{{"name", "pin"}, {"type", "password"}, {"title", "Pin"}}}}}}}};
    test_support::writeFile(rig.library.extensionsFolder() + "/clock/package.json", QJsonDocument(manifest).toJson());
    test_support::writeFile(rig.library.extensionsFolder() + "/clock/run.js", "module.exports = {};\n");
    // "old" is not declared in the manifest. It stands for whatever else the keyring holds and
    // must survive when the edited passwords are written beside it.
    ASSERT_TRUE(ExtensionStorage::writePasswordPreference(rig.secrets, "clock", "old", QStringLiteral("kept")).has_value());
    ASSERT_TRUE(ExtensionStorage::writePasswordPreference(rig.secrets, "clock", "pin", QStringLiteral("1234")).has_value());
    // The scan has to come before the edits are kept, as the manifest is what says that token and
    // pin are passwords and gives the title reported below.
    rig.reloadNow();
    // Edited twice on purpose: the last text is the one that must end up in the keyring.
    rig.library.setPreference("clock", "token", ExtensionPreferenceValue(QStringLiteral("s3")));
    rig.library.setPreference("clock", "token", ExtensionPreferenceValue(QStringLiteral("s3cr3t")));
    rig.library.setPreference("clock", "pin", std::nullopt);
    rig.library.setPreference("clock", "city", ExtensionPreferenceValue(QStringLiteral("Oslo")));

    // The answer lists what could not be kept, so an empty list means that each password edit went
    // in.
    EXPECT_TRUE(rig.library.keepEditedPasswords().empty());
    const TextMap held = ExtensionStorage::readPasswordPreferences(rig.secrets, "clock");
    // Traced by name: old was untouched, token has its second text, pin was cleared and is gone,
    // and city is absent because a text field has no place in the keyring.
    EXPECT_EQ(held, (TextMap{{"old", "kept"}, {"token", "s3cr3t"}}));

    rig.secrets.setAvailable(false);
    const auto unkept = rig.library.keepEditedPasswords();
    // One entry for each edited password, not for each extension: token and the cleared pin. The
    // earlier successful call did not use the edits up, so they are tried again here.
    ASSERT_EQ(unkept.size(), 2u);
    EXPECT_EQ(unkept[0].extensionTitle, QStringLiteral("World Clock"));
    EXPECT_EQ(unkept[0].reason, SecretStoreError::unavailable().message);
}

TEST(ExtensionLibraryTest, APreferenceValueHoldsExactlyOneCase)
{
    const auto json = [](const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); };
    // A whole number in JSON decodes to the same value as 3.0, and an unknown key beside a known
    // one is ignored. Two known keys, no known key, or a known key with the wrong type inside each
    // give no value.
    const struct {
        const char* wire;
        std::optional<ExtensionPreferenceValue> value;
    } cases[] = {
        {R"({"number":{"_0":2.5}})", ExtensionPreferenceValue(2.5)},
        {R"({"number":{"_0":3},"note":"ignored"})", ExtensionPreferenceValue(3.0)},
        {R"({"application":{"_0":"/usr/share/applications/x.desktop"}})",
         ExtensionPreferenceValue(ExtensionApplicationValue{QStringLiteral("/usr/share/applications/x.desktop")})},
        {R"({"string":{"_0":"a"},"bool":{"_0":true}})", std::nullopt},
        {R"({"other":{"_0":"a"}})", std::nullopt},
        {R"({"bool":{"_0":"yes"}})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodePreferenceValue(json(c.wire)), c.value) << c.wire;
}

TEST(ExtensionLibraryTest, PreferenceLoadTextAndFlag)
{
    // Text counts as true when it is exactly "true", with case mattering: "True" does not. A
    // number counts as true when it isn't zero, so 2.5 does, and negative zero reads as plain "0".
    // An application's path counts as true.
    const struct {
        ExtensionPreferenceValue value;
        QString text;
        bool flag;
    } cases[] = {
        {QStringLiteral("true"), "true", true},
        {QStringLiteral("True"), "True", false},
        {0.0, "0", false},
        {-0.0, "0", false},
        {1.0, "1", true},
        {3.0, "3", true},
        {2.5, "2.5", true},
        {false, "false", false},
        {ExtensionApplicationValue{"/usr/share/applications/notes.desktop"}, "/usr/share/applications/notes.desktop", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(preferenceValueText(c.value), c.text);
        EXPECT_EQ(preferenceValueFlag(c.value), c.flag);
    }
    // Kept out of the table, as only the flag matters here: NaN does not compare equal to zero, so
    // it counts as true.
    EXPECT_TRUE(preferenceValueFlag(std::nan("")));
}

TEST(ExtensionLibraryTest, InstallFromRepositoryReloadsBeforeItAnswers)
{
    LibraryRig rig;
    std::vector<ExtensionInstallProgress> stages;
    std::optional<std::expected<QString, ExtensionCallError>> answer;
    // Filled inside the answer's callback, because the list as it stands at that very moment is
    // what is tested. Read after the wait, it could include a reload that came too late.
    std::size_t installedAtAnswer = 0;
    rig.library.installGitHub(
        {"o", "r", "", "HEAD"}, [&](const ExtensionInstallProgress& stage) { stages.push_back(stage); },
        [&](auto result) {
            answer = result;
            installedAtAnswer = rig.library.installed().size();
        });
    ASSERT_EQ(rig.mainApp.calls.size(), 1u);
    auto& call = rig.mainApp.calls[0];
    call.progress(ExtensionCallEvent{ExtensionInstallProgress{ExtensionInstallProgress::Kind::building, {}}});
    // Repository installs and imports share one event type. The count must be dropped here,
    // leaving the single building stage in `stages`.
    call.progress(ExtensionCallEvent{4}); // an import count means nothing here
    EXPECT_EQ(stages.size(), 1u);
    // The build failed after installing something the list must show.
    builtExtension(rig.installedFolder("half"), "half");
    // The error wins over a title that came with it.
    call.done({{}, QString("npm failed"), QString("Half")});
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::unexpected(ExtensionCallError{QString("npm failed")}));
    // The folder was written after the call began and before it ended, so a count of 1 is possible
    // only if a scan ran between done() and the answer. Failed calls need that scan too.
    EXPECT_EQ(installedAtAnswer, 1u);

    answer.reset();
    // The progress function is left empty, as for a caller that doesn't care about stages.
    rig.library.installGitHub({"o", "r", "", "HEAD"}, {}, [&](auto result) { answer = result; });
    rig.mainApp.calls[1].done({});
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // No error and no title is still a success, answered with an empty title.
    EXPECT_EQ(*answer, QString());
}

TEST(ExtensionLibraryTest, ImportPassesCountsOnAndAWholeFailureIsNotNoFailures)
{
    LibraryRig rig;
    std::vector<int> counts;
    std::optional<ExtensionBatchOutcome> outcome;
    InstalledExtension a;
    a.directory = "/builds/a";
    rig.library.importFromRaycast({a}, [&](int n) { counts.push_back(n); }, [&](ExtensionBatchOutcome o) { outcome = o; });
    auto& call = rig.mainApp.calls[0];
    // The call carries file URLs of the build folders, taken from each extension's directory, and
    // not the extensions themselves.
    EXPECT_EQ(call.call, ExtensionCall::importFromRaycast({QUrl::fromLocalFile("/builds/a")}));
    // The counterpart of the repository test: here the install stage must be dropped and the count
    // of 1 passed on.
    call.progress(ExtensionCallEvent{ExtensionInstallProgress{}});
    call.progress(ExtensionCallEvent{1});
    call.done({{}, QString("Lost the connection to Kestrova."), {}});
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(counts, std::vector<int>{1});
    // An empty list of failures does not mean success by itself. Callers have to look at `error`
    // first, since a call that failed as a whole names no extension.
    EXPECT_TRUE(outcome->failures.isEmpty());
    EXPECT_EQ(outcome->error, QString("Lost the connection to Kestrova."));
}

TEST(ExtensionLibraryTest, CandidatesAreMarkedByManifestNameAndStatusFactsHaveDefaults)
{
    LibraryRig rig;
    const QString builds = rig.home.paths().home() + QStringLiteral("/.config/raycast/extensions");
    builtExtension(builds + "/one", "one");
    // Built with commands a and b, while the installed copy further down has the command "other",
    // so the two share nothing but the manifest's name.
    builtExtension(builds + "/two", "two", {"a", "b"});
    std::vector<RaycastImportCandidate> found;
    rig.library.importCandidates([&](auto list) { found = list; });
    ASSERT_TRUE(waitUntil([&] { return found.size() == 2; }));
    EXPECT_FALSE(found[0].isInstalled || found[1].isInstalled);

    builtExtension(rig.installedFolder("two"), "two", {"other"}); // same name, different build
    rig.reloadNow();
    found.clear();
    rig.library.importCandidates([&](auto list) { found = list; });
    ASSERT_TRUE(waitUntil([&] { return found.size() == 2; }));
    // The check goes by name and not by position, so it doesn't depend on the order in which the
    // folders are listed.
    for (const auto& candidate : found)
        EXPECT_EQ(candidate.isInstalled, candidate.installed.manifest.name == u"two");

    // With no facts in the main application's status, a command gets default metadata instead of
    // an error.
    const ExtensionCommandMetadata none = rig.library.commandMetadata("two", "a");
    EXPECT_EQ(none, ExtensionCommandMetadata{});
    ExtensionCommandMetadata on;
    on.menuBarEnabled = true;
    // Commands are keyed by extension and command name together, as in "extension:two/a", whereas
    // appearances are keyed by the extension's name alone. No observer is told of the change, so
    // the reads below must take the current status.
    rig.mainApp.current.commands["extension:two/a"] = on.json();
    rig.mainApp.current.appearances["two"] = QJsonObject{{"symbol", "bolt.fill"}};
    EXPECT_TRUE(rig.library.isMenuBarEnabled("two", "a"));
    EXPECT_EQ(rig.library.appearance("two"), QString("bolt.fill"));
    EXPECT_EQ(rig.library.appearance("one"), std::nullopt);
}

} // namespace
} // namespace kv::extensions

namespace kv::extensions {
namespace {

// Builds a declaration with just the two fields that decide where an edit goes, its name and its
// kind.
ExtensionPreferenceDeclaration declared(const QString& name, ExtensionPreferenceSchema::Kind kind)
{
    ExtensionPreferenceDeclaration declaration;
    declaration.schema.name = name;
    declaration.schema.kind = kind;
    return declaration;
}

// The edit's answer, once it has come.
std::expected<void, QString> appliedEdit(ExtensionStorage& storage, const InstalledExtension* installed, const QString& extension,
                                         const QString& key, const std::optional<QJsonValue>& value)
{
    std::optional<std::expected<void, QString>> answer;
    applyPreferenceEdit(storage, installed, extension, key, value, [&](std::expected<void, QString> stored) { answer = stored; });
    // The answer may come later through the event loop. If it does not come in time, an error is
    // returned, so the optional is not read while empty.
    if (!waitUntil([&] { return answer.has_value(); }))
        return std::unexpected(QStringLiteral("no answer"));
    return *answer;
}

TEST(ExtensionLibraryTest, AnEditedPasswordGoesToTheKeyringByItsDeclaredKind)
{
    testing::TemporaryHome home;
    testing::ManualClock clock;
    testing::ManualScheduler scheduler{clock};
    MemorySecretStore secrets;
    const QString data = home.path() + "/extension-data";
    // token is declared by the extension and city by one of its commands; edits to both must be
    // accepted, so the lookup has to cover both levels.
    InstalledExtension clock_;
    clock_.manifest.name = "clock";
    clock_.manifest.preferences.push_back(declared("token", ExtensionPreferenceSchema::Kind::Password));
    ExtensionCommand command{"show", "Show"};
    command.preferences.push_back(declared("city", ExtensionPreferenceSchema::Kind::Textfield));
    clock_.manifest.commands.push_back(command);

    ExtensionStorage storage(data, secrets, scheduler);
    // The message carries no kind: a password arrives as a plain string like any text.
    const auto secret = encodePreferenceValue(QStringLiteral("s3cr3t-value"));
    ASSERT_TRUE(appliedEdit(storage, &clock_, "clock", "token", secret).has_value());
    ASSERT_TRUE(appliedEdit(storage, &clock_, "clock", "city", encodePreferenceValue(QStringLiteral("Oslo"))).has_value());
    // An edit is refused when no declaration can be found for it, either because the name is not
    // in the manifest or, as in the next check, because there is no installed extension to ask.
    // Without a kind, a secret could not be told from plain text.
    EXPECT_FALSE(appliedEdit(storage, &clock_, "clock", "undeclared", secret).has_value());
    EXPECT_FALSE(appliedEdit(storage, nullptr, "gone", "token", secret).has_value());
    EXPECT_FALSE(appliedEdit(storage, &clock_, "clock", "city", QJsonValue(QJsonObject{{"bogus", 1}})).has_value());
    // Both keys are valid by themselves, and it is having two that is refused, with this exact
    // message.
    const QJsonObject two{{"string", QJsonObject{{"_0", "a"}}}, {"bool", QJsonObject{{"_0", true}}}};
    EXPECT_EQ(appliedEdit(storage, &clock_, "clock", "city", QJsonValue(two)).error(),
              QStringLiteral("Invalid number of keys found, expected one."));
    // Forces pending values out to disk, so the search through the files below sees what was
    // really stored.
    storage.flush();

    QString files;
    for (const QFileInfo& file : QDir(data).entryInfoList(QDir::Files))
        files += test_support::readAllText(file.filePath());
    EXPECT_TRUE(files.contains("Oslo"));
    // The same secret was also sent under an undeclared name and for an extension that isn't
    // installed, so this shows that refused edits leave no trace in the files either.
    EXPECT_FALSE(files.contains("s3cr3t-value"));
    ExtensionStorage reread(data, secrets, scheduler);
    // A new storage has no values in memory, and the files were just shown not to contain the
    // secret, so it can only come from `secrets`.
    EXPECT_EQ(reread.preferenceValue("token", "clock"), ExtensionPreferenceValue(QStringLiteral("s3cr3t-value")));

    // Clearing the password removes it from the keyring as well.
    ASSERT_TRUE(appliedEdit(storage, &clock_, "clock", "token", std::nullopt).has_value());
    ExtensionStorage cleared(data, secrets, scheduler);
    EXPECT_EQ(cleared.preferenceValue("token", "clock"), std::nullopt);
}

} // namespace
} // namespace kv::extensions


namespace kv::extensions {
namespace {

TEST(ExtensionAppearanceStoreTest, OverridesRoundTripThroughTheDefaultsAndBadDataReadsAsNone)
{
    MemoryUserDefaults defaults;
    EXPECT_TRUE(ExtensionAppearanceStore(&defaults).overrides().empty());
    // Three ways to be unreadable: not JSON at all, JSON that is not an object, and an object
    // whose symbol is a number. Each must read as no overrides, not as an error.
    for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray(R"({"clock":{"symbol":3}})")}) {
        defaults.setValue(ExtensionAppearanceStore::kKey, DefaultsValue::data(bad));
        EXPECT_TRUE(ExtensionAppearanceStore(&defaults).overrides().empty()) << bad.toStdString();
    }

    ExtensionAppearanceStore store(&defaults);
    int told = 0;
    // The subscription must be kept in a variable, so that it lasts through the three calls to
    // set() below.
    auto watch = store.observe([&] { ++told; });
    store.set(ExtensionAppearance{"bolt.fill"}, "clock");
    store.set(ExtensionAppearance{"star"}, "notes");
    store.set(std::nullopt, "weather"); // nothing to remove: still saved and told
    EXPECT_EQ(told, 3);
    const auto stored = defaults.value(ExtensionAppearanceStore::kKey);
    ASSERT_TRUE(stored && stored->asData());
    // Compared as parsed JSON, so the test fixes the stored shape, a name leading to an object
    // with its symbol, and not the spacing or order of keys.
    EXPECT_EQ(QJsonDocument::fromJson(*stored->asData()).object(),
              (QJsonObject{{"clock", QJsonObject{{"symbol", "bolt.fill"}}}, {"notes", QJsonObject{{"symbol", "star"}}}}));

    ExtensionAppearanceStore reread(&defaults);
    EXPECT_EQ(reread.appearance("clock"), ExtensionAppearance{"bolt.fill"});
    // Removing through a second store shows that it loaded the saved entries first: had it started
    // empty, saving would have lost "notes" as well.
    reread.set(std::nullopt, "clock");
    EXPECT_EQ(ExtensionAppearanceStore(&defaults).appearance("clock"), std::nullopt);
    EXPECT_EQ(ExtensionAppearanceStore(&defaults).appearance("notes"), ExtensionAppearance{"star"});
}

} // namespace
} // namespace kv::extensions
