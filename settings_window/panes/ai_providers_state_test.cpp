// The providers panel's decisions without widgets: what a save writes to the keyring and when it
// refuses, a keyring that fails at each write in turn, the key caches after a failing reload,
// the sidebar's one-line statuses and the ticks of the models tab.

#include "settings_window/panes/ai_providers_state.h"
#include "settings_window/panes/ai_request_header_rows.h"
#include "settings_window/panes/installed_agents_section.h"
#include "settings_window/settings_window_fixture.h"
#include "settings/kit/ui/settings_form.h"

#include <QLabel>
#include <QPushButton>

#include <QLineEdit>

#include "ai/codex/chatgpt_subscription_manager.h"
#include "core/executable_locator.h"
#include "core/keychain_secret_store.h"
#include "platform/linux/linux_process_channel.h"
#include "platform/scheduler.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include "platform/memory/memory_secret_store.h"
#include "platform/memory/memory_user_defaults.h"

#include <QFontInfo>
#include <QApplication>
#include "settings/link/ui/application_appearance.h"
#include "testing/screenshots.h"
#include <QLineEdit>

#include "palette/kit/design_tokens.h"
#include "ai/transcript/ui/chat_reply_segments.h"
#include "palette/kit/forms.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/ui/form_fields.h"

#include <QProgressBar>

#include <gtest/gtest.h>

#include <cmath>

namespace kv {
namespace {

// Fails the n-th write or removal (counted from 1), and every read of a chosen account.
class FailingSecretStore final : public SecretStore {
public:
    // Holds what was really stored. A failing write or removal returns before reaching it, so the
    // value from before the failure stays readable.
    MemorySecretStore inner;
    // The number of the change that fails. Since the first change is number 1, the default 0 never
    // matches and nothing fails.
    int failAtChange = 0;
    // Counts writes and removals together, the failing one included. Two keyring stores built on
    // one instance share this count, which is how a test can aim at "the second write of a save"
    // whichever store it goes to.
    int changes = 0;
    // The error a failing write reports. A failing removal reports a default error instead, so a
    // test that sets this field sees it only through writes.
    SecretStoreError failure;
    // The account whose reads fail, in the text form the keyring uses. Left empty, no read fails.
    QString failReadsOf;

    std::expected<std::optional<QByteArray>, SecretStoreError> read(const QString& service, const QString& account) override
    {
        // The suffix limits the failure to the request headers. The key of the same account is
        // still readable, so a reload can get halfway through one connection before it stops.
        if (!failReadsOf.isEmpty() && account == failReadsOf && service.endsWith(QLatin1String("headers")))
            return std::unexpected(SecretStoreError{});
        return inner.read(service, account);
    }
    std::expected<void, SecretStoreError> write(const QString& service, const QString& account, const QByteArray& data) override
    {
        // The count goes up even when the change is about to fail, so exactly one change fails and
        // later ones go through again.
        if (++changes == failAtChange)
            return std::unexpected(failure);
        return inner.write(service, account, data);
    }
    std::expected<void, SecretStoreError> remove(const QString& service, const QString& account) override
    {
        if (++changes == failAtChange)
            return std::unexpected(SecretStoreError{});
        return inner.remove(service, account);
    }
};

// A providers state over in-memory settings and an in-memory keyring that can be told to fail. The
// order of the members matters: they are built from top to bottom, and the later ones are given
// the earlier ones, such as the state, which keeps a reference to the settings.
struct Rig {
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    FailingSecretStore secrets;
    // Keys and headers share one secret store and use the connection's id as the account for both.
    // Only the service name keeps the two apart.
    KeychainSecretStore keys{secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-api-keys"))};
    KeychainSecretStore headers{secrets, KeychainSecretStore::serviceName(QStringLiteral("ai-request-headers"))};
    // There is no agent manager and the Codex function is empty. The tests on this rig therefore
    // ask for subtitles and model lists of API routes only.
    AIProvidersState state{settings, nullptr, {}};

    // Puts a connection in place as if it had been saved earlier, without going through the save
    // under test. The key is written straight to the keyring and the caches are then reloaded,
    // because planSave is given no keyring and can know of a stored key only from the state.
    AIConnection stored(const QString& baseURL, bool withKey)
    {
        AIConnection connection = AIConnection::make(AIProviderKind::openAICompatible);
        connection.baseURL = baseURL;
        connection.models = {QStringLiteral("m1")};
        settings.saveConnection(connection);
        // This write passes through the failing store and counts as a change. Tests that count
        // from the start of a save must set the count back to 0 after calling this method.
        if (withKey)
            (void)keys.write(QStringLiteral("sk-old"), connection.id);
        reload();
        return connection;
    }
    // Refreshes the key caches in the panel's two steps: a static read of the keyring, then the
    // result applied to the state. The ids come from the settings, so a connection must be saved
    // there before its key can be noticed.
    void reload()
    {
        std::vector<QUuid> ids;
        for (const AIConnection& c : settings.connections())
            ids.push_back(c.id);
        state.applyKeyStatuses(AIProvidersState::readKeyStatusesFromKeyring(ids, keys, headers));
    }
    // The whole save as the panel runs it; the message, or none when stored.
    std::optional<QString> save(const AIConnection& connection, const QString& key, std::map<QString, QString> h, bool isNew)
    {
        auto decision = state.planSave(connection, key, h);
        // The QString alternative is a refusal. Returning here, before any keyring call, is what
        // lets the tests expect an unchanged keyring and an unchanged list.
        if (auto* message = std::get_if<QString>(&decision))
            return *message;
        // The keyring comes before the settings. If a write fails, finishSave is not reached, and
        // the settings never list a connection whose secrets were not stored.
        if (auto written = AIProvidersState::runSaveInKeyring(std::get<AIConnectionSavePlan>(decision), connection.id, keys, headers);
            !written)
            return AIProvidersState::saveFailureMessage(isNew, written.error());
        state.finishSave(connection);
        return std::nullopt;
    }
};

const QString remoteMessage = QStringLiteral("Enter an API key for this remote provider.");
const QString endpointMessage = QStringLiteral("Enter an API key for this endpoint \u2014 the saved key stays with the old one.");

// Runs the whole save for new and stored connections and checks four outcomes: the message, the
// key left in the keyring, the settings and the headers. The rule under test is that a saved key
// is never sent along to another remote endpoint without being typed again.
TEST(AIProvidersState, SaveDecisionsGuardAKeyToTheEndpointItWasSavedFor)
{
    struct Case {
        const char* name;
        const char* storedURL; // none: a new connection
        // Whether the connection has a key before the save. It is read only for a connection that
        // has a stored address.
        bool storedKey;
        const char* newURL;
        const char* typedKey;
        bool headers;
        // None means the save must succeed.
        std::optional<QString> message;
        // The key the keyring holds afterwards, none for no key at all. After a refusal it is the
        // old key, since nothing may be touched.
        std::optional<QString> keyAfter;
    };
    const std::vector<Case> cases = {
        {"new remote, key typed with spaces", nullptr, false, "https://api.example.com/v1", "  sk-new \n", false, {}, QStringLiteral("sk-new")},
        {"new remote, no key", nullptr, false, "https://api.example.com/v1", "", false, remoteMessage, {}},
        {"new remote, headers instead of a key", nullptr, false, "https://api.example.com/v1", "", true, {}, {}},
        {"new local, nothing", nullptr, false, "http://localhost:11434/v1", "", false, {}, {}},
        {"new, unparsable address", nullptr, false, "::not a url", "", false, remoteMessage, {}},
        {"stored key, only the name changes", "https://api.example.com/v1", true, "https://api.example.com/v1", "", false, {}, QStringLiteral("sk-old")},
        {"stored key, another remote host", "https://api.example.com/v1", true, "https://other.example.com/v1", "", false, endpointMessage, QStringLiteral("sk-old")},
        {"stored key, moved to a local host", "https://api.example.com/v1", true, "http://127.0.0.1:8080/v1", "", false, {}, {}},
        {"stored key, moved with headers", "https://api.example.com/v1", true, "https://other.example.com/v1", "", true, {}, {}},
        {"stored key, moved with a new key", "https://api.example.com/v1", true, "https://other.example.com/v1", "sk-2", false, {}, QStringLiteral("sk-2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the change count and the stored key of one case cannot reach
        // the next.
        Rig rig;
        AIConnection connection = AIConnection::make(AIProviderKind::openAICompatible);
        connection.models = {QStringLiteral("m1")};
        const bool isNew = c.storedURL == nullptr;
        if (!isNew)
            connection = rig.stored(QString::fromUtf8(c.storedURL), c.storedKey);
        // The name is changed in every case, so an accepted save can be told from one that left
        // the settings alone, even where the address stays the same.
        connection.name = QStringLiteral("Renamed");
        connection.baseURL = QString::fromUtf8(c.newURL);
        std::map<QString, QString> headers;
        if (c.headers)
            headers[QStringLiteral("X-Api-Token")] = QStringLiteral("t");
        const std::size_t before = rig.settings.connections().size();
        EXPECT_EQ(rig.save(connection, QString::fromUtf8(c.typedKey), headers, isNew), c.message);
        // A failed read and an absent key both become none here, so the comparison needs only one
        // expected value.
        EXPECT_EQ(rig.keys.read(connection.id).value_or(std::nullopt), c.keyAfter);
        if (c.message) {
            // Refused: nothing was written and the list is as it was.
            EXPECT_EQ(rig.settings.connections().size(), before);
            // The only change allowed is the one made while setting up. For a stored connection
            // with a key that is 1, the write of "sk-old"; for a new connection it is 0.
            EXPECT_EQ(rig.secrets.changes, 0 + (isNew ? 0 : int(c.storedKey)));
        } else {
            EXPECT_EQ(rig.settings.connection(connection.id)->name, QStringLiteral("Renamed"));
            EXPECT_EQ(rig.state.selection, AIProviderRoute::api(connection.id));
            // The stored headers equal what was passed, and an empty map must read back as empty.
            EXPECT_EQ(rig.headers.readDictionary(connection.id).value_or(std::map<QString, QString>{}), headers);
        }
    }
}

// A save is not a transaction: it stops at the failing write, does not undo the writes before it
// and leaves the settings as they were. Each case fails one particular write and checks what
// remains in the keyring and in the settings.
TEST(AIProvidersState, AKeyringFailingAtEachWriteStopsTheSaveThere)
{
    // An edit of a stored connection moved to a local host with headers and a new key runs
    // every write: the key, then the headers. (Moving with a typed key does not delete.)
    struct Case {
        // Counted from the start of the save: 1 is the key and 2 is the headers.
        int failAt;
        bool isNew;
        std::optional<QString> keyAfter;
    };
    const std::vector<Case> cases = {
        {1, true, {}},                         // the key write fails: nothing stored
        {2, true, QStringLiteral("sk-new")},   // the headers fail: the key written stays
        {1, false, QStringLiteral("sk-old")},  // an existing connection's key update fails
        {2, false, QStringLiteral("sk-new")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "fail at " << c.failAt << (c.isNew ? " new" : " existing"));
        Rig rig;
        AIConnection connection = AIConnection::make(AIProviderKind::openAI);
        connection.models = {QStringLiteral("gpt")};
        if (!c.isNew)
            connection = rig.stored(QStringLiteral("https://api.example.com/v1"), true);
        // Copied before the name is edited, so the comparison at the end would notice a changed
        // name as well as a changed key state. For a new connection the copy is not compared with
        // anything.
        const AIConnection before = c.isNew ? connection : *rig.settings.connection(connection.id);
        connection.name = QStringLiteral("Changed");
        // Setting up an existing connection has already written its key, which would otherwise
        // count as change 1 and shift the failure to the wrong write. The failure is also armed
        // only after that setup, or the setup itself would fail.
        rig.secrets.changes = 0;
        rig.secrets.failAtChange = c.failAt;
        const auto message = rig.save(connection, QStringLiteral("sk-new"), {{QStringLiteral("X-Team"), QStringLiteral("a")}}, c.isNew);
        // The error to report was left at its default, so the expected message is built from a
        // default error too.
        EXPECT_EQ(message, AIProvidersState::saveFailureMessage(c.isNew, SecretStoreError{}));
        EXPECT_EQ(rig.keys.read(connection.id).value_or(std::nullopt), c.keyAfter);
        // Holds in all four cases: with a failure at 1 the headers are never tried, and with a
        // failure at 2 their write is the one refused.
        EXPECT_TRUE(rig.headers.readDictionary(connection.id).value_or(std::map<QString, QString>{}).empty());
        if (c.isNew)
            EXPECT_FALSE(rig.settings.connection(connection.id));
        else
            EXPECT_EQ(rig.settings.connection(connection.id), before);
    }

    // The delete of the old key fails when the key moves to a keyless endpoint.
    Rig rig;
    // With nothing typed and a local address, the plan holds a single change, the removal of the
    // old key. That removal is therefore change 1.
    AIConnection moved = rig.stored(QStringLiteral("https://api.example.com/v1"), true);
    moved.baseURL = QStringLiteral("http://localhost:8080/v1");
    rig.secrets.changes = 0;
    rig.secrets.failAtChange = 1;
    EXPECT_EQ(rig.save(moved, {}, {}, false), AIProvidersState::saveFailureMessage(false, SecretStoreError{}));
    // The old address must survive together with the old key. If the settings took the new address
    // after a failed removal, "sk-old" would be paired with an endpoint it was not saved for.
    EXPECT_EQ(rig.settings.connection(moved.id)->baseURL, QStringLiteral("https://api.example.com/v1"));
    EXPECT_EQ(rig.keys.read(moved.id).value_or(std::nullopt), QStringLiteral("sk-old"));
}

// Checks the wording of a failed key write for three kinds of keyring error. The message has to
// open with what failed, contain the keyring's own sentence and end up telling the user to save
// again.
TEST(AIProvidersState, AKeyThatCannotBeStoredSaysWhyAndHowToGoOn)
{
    // No keyring in the session, a denied prompt, and a keyring whose new-keyring window was
    // closed: each save names the keyring's reason and the next step, not a bare "could not".
    const std::vector<SecretStoreError> failures = {
        SecretStoreError::unavailable(),
        {SecretStoreErrorKind::AccessDenied, QStringLiteral("Access to the keyring was denied.")},
        {SecretStoreErrorKind::Failed, QStringLiteral("The keyring could not complete the operation.")},
    };
    for (const SecretStoreError& failure : failures) {
        SCOPED_TRACE(failure.message.toStdString());
        Rig rig;
        AIConnection connection = AIConnection::make(AIProviderKind::openAI);
        connection.models = {QStringLiteral("gpt")};
        // A typed key makes the key write the first change of the save, so this hits the key and
        // not the headers.
        rig.secrets.failAtChange = 1;
        rig.secrets.failure = failure;
        const std::optional<QString> message = rig.save(connection, QStringLiteral("sk-new"), {}, true);
        // Stops the test here if the save went through, since the lines below dereference the
        // message.
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->startsWith(QStringLiteral("The key could not be saved to the keyring."))) << message->toStdString();
        EXPECT_TRUE(message->contains(failure.message)) << message->toStdString();
        EXPECT_TRUE(message->contains(QStringLiteral("Save again"))) << message->toStdString();
        EXPECT_FALSE(rig.settings.connection(connection.id));
    }
}

// One reload breaks off in the middle of five connections. What was read before the failure must
// be kept and the error flag set, and a later reload without a failure must clear the flag.
TEST(AIProvidersState, AReloadKeepsWhatItFoundBeforeTheKeyringFailed)
{
    Rig rig;
    std::vector<AIConnection> five;
    // All but the second connection get a key. The cache must then hold an explicit false for the
    // second, which is different from having no entry.
    for (int i = 0; i < 5; ++i)
        five.push_back(rig.stored(QStringLiteral("https://api.example.com/v1"), i != 1));
    (void)rig.headers.writeDictionary({{QStringLiteral("X"), QStringLiteral("y")}}, five[0].id);
    // The third connection's headers cannot be read, so the reload stops there and the fourth and
    // fifth are never asked about.
    rig.secrets.failReadsOf = KeychainSecretStore::accountText(five[2].id);
    rig.reload();
    EXPECT_TRUE(rig.state.keyError);
    // Every call of stored() reloads, so the cache held five entries before this. Finding three
    // shows that the new answers replace the cache and are not merged into it.
    EXPECT_EQ(rig.state.keyStatuses.size(), 3u); // the third's key was read, its headers were not
    // The index operator of std::map adds a missing entry, which is why the size is checked before
    // these lookups.
    EXPECT_TRUE(rig.state.keyStatuses[five[0].id]);
    EXPECT_FALSE(rig.state.keyStatuses[five[1].id]);
    EXPECT_EQ(rig.state.connectionsWithHeaders, std::set<QUuid>{five[0].id});
    // A stale cache reads "Key missing" for a remote connection it has no entry for.
    EXPECT_EQ(rig.state.routeSubtitle(AIProviderRoute::api(five[4].id)), QStringLiteral("Key missing"));
    rig.secrets.failReadsOf.clear();
    rig.reload();
    EXPECT_FALSE(rig.state.keyError);
}

// Sets the key caches by hand and compares the two texts made from them: the key state on the
// connection's page and the one-line status in the sidebar. No keyring takes part.
TEST(AIProvidersState, KeyStateAndSubtitlesOfAConnection)
{
    struct Case {
        const char* name;
        const char* url;
        bool key;
        bool headers;
        bool enabled;
        const char* keyText;
        const char* subtitle;
    };
    // The subtitle is decided in steps. A connection turned off reads "Off" even when its key is
    // missing, then comes "Key missing", and only then the number of models, with the provider's
    // title in front when the connection has a name of its own. Headers stand in for a key, so the
    // key text is "Not set" and not "Missing". Local hosts are recognised in capitals and as a
    // bracketed IPv6 address, while an empty address still needs a key.
    const std::vector<Case> cases = {
        {"", "https://api.example.com/v1", true, false, true, "Stored in keyring", "3 models"},
        {"Work", "https://api.example.com/v1", true, false, true, "Stored in keyring", "Anthropic Claude \u00b7 3 models"},
        {"", "http://LOCALHOST:1234/v1", false, false, true, "None needed locally", "3 models"},
        {"", "http://[::1]:1234/v1", false, false, true, "None needed locally", "3 models"},
        {"", "https://api.example.com/v1", false, true, true, "Not set", "3 models"},
        {"", "https://api.example.com/v1", false, false, true, "Missing", "Key missing"},
        {"", "", false, false, true, "Missing", "Key missing"},
        {"", "https://api.example.com/v1", false, false, false, "Missing", "Off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Rig rig;
        AIConnection connection = AIConnection::make(AIProviderKind::anthropic);
        connection.name = QString::fromUtf8(c.name);
        connection.baseURL = QString::fromUtf8(c.url);
        connection.models = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        rig.settings.saveConnection(connection);
        rig.settings.setEnabled(c.enabled, AIModelSource::api(connection.id));
        // An explicit false is stored for connections without a key, as a completed reload would
        // do.
        rig.state.keyStatuses[connection.id] = c.key;
        if (c.headers)
            rig.state.connectionsWithHeaders.insert(connection.id);
        EXPECT_EQ(rig.state.apiKeyStateText(connection), QString::fromUtf8(c.keyText));
        EXPECT_EQ(rig.state.routeSubtitle(AIProviderRoute::api(connection.id)), QString::fromUtf8(c.subtitle));
    }
}

// Follows the selection through its life: the first page shown, a removal of some other
// connection, and a removal of the selected one. It also checks what a removal cleans up and what
// it leaves alone.
TEST(AIProvidersState, SelectionFollowsTheDefaultModelAndLeavesARemovedConnection)
{
    Rig rig;
    EXPECT_EQ(rig.state.initialRoute(), AIProviderRoute::installed(InstalledAIKind::codex));
    const AIConnection first = rig.stored(QStringLiteral("http://localhost:1/v1"), false);
    const AIConnection second = rig.stored(QStringLiteral("http://localhost:2/v1"), false);
    // With no default model the panel opens on Codex. Once a default is chosen, it opens on the
    // connection that model belongs to, here the second one.
    rig.settings.selectDefaultModel(AIModelSelection::api(second.id, QStringLiteral("m1")));
    EXPECT_EQ(rig.state.initialRoute(), AIProviderRoute::api(second.id));

    rig.state.select(AIProviderRoute::api(first.id));
    rig.state.modelQuery = QStringLiteral("m");
    rig.state.tab = AIProviderTab::advanced;
    // An API connection has no Advanced tab, so the page falls back to Overview. The wanted tab
    // itself is not overwritten, as the check after the removal shows.
    EXPECT_EQ(rig.state.effectiveTab(*rig.state.selection), AIProviderTab::overview);
    // Removing a connection that is not selected must disturb neither the selection nor the text
    // typed into the models filter.
    rig.state.finishRemoval(second.id);
    EXPECT_EQ(rig.state.selection, AIProviderRoute::api(first.id));
    EXPECT_EQ(rig.state.modelQuery, QStringLiteral("m"));
    // Gives the connection a saved choice of shown models, so the removal has something to clean
    // up. Without that cleanup the entry would stay behind for a connection that no longer exists.
    rig.settings.setShownModels({{AIModelSource::api(first.id).routeKey(), {}}});
    // The selected connection goes away, so the selection moves to Codex. That counts as a new
    // selection and empties the filter.
    rig.state.finishRemoval(first.id);
    EXPECT_EQ(rig.state.selection, AIProviderRoute::installed(InstalledAIKind::codex));
    EXPECT_TRUE(rig.state.modelQuery.isEmpty());
    EXPECT_EQ(rig.state.tab, AIProviderTab::advanced);
    EXPECT_TRUE(rig.settings.shownModels().empty());

    AIConnection blank = AIConnection::make(AIProviderKind::gemini);
    // A name made only of spaces counts as no name, and the title falls back to the provider's
    // own.
    blank.name = QStringLiteral("   ");
    EXPECT_EQ(AIProvidersState::removalTitle(blank), QStringLiteral("Remove \u201cGoogle Gemini\u201d?"));
}

// Covers the model list of one connection: which models are ticked, why the default model cannot
// be unticked, and how the filter matches.
TEST(AIProvidersState, TicksFilterAndTheLockedDefault)
{
    Rig rig;
    AIConnection connection = rig.stored(QStringLiteral("http://localhost:1/v1"), false);
    connection.models = {QStringLiteral("Alpha-Large"), QStringLiteral("beta"), QStringLiteral("gamma")};
    // Saving under the same id replaces the stored connection, so its list grows from one model to
    // three.
    rig.settings.saveConnection(connection);
    const AIProviderRoute route = AIProviderRoute::api(connection.id);
    const auto models = rig.state.routeModels(route);
    ASSERT_EQ(models.size(), 3u);
    // Nothing has been chosen yet, and a route without a choice shows all its models.
    EXPECT_EQ(rig.state.tickedCount(route, models), 3);

    rig.settings.selectDefaultModel(AIModelSelection::api(connection.id, QStringLiteral("gamma")));
    // Hiding all models spares the default. Of the three, only "gamma" stays ticked, and its item
    // is locked so that the default cannot vanish from the lists.
    rig.settings.hideAllModels(route.source());
    EXPECT_EQ(rig.state.tickedCount(route, models), 1);
    const auto items = rig.state.checklistItems(route, models);
    EXPECT_FALSE(items[0].isOn);
    EXPECT_TRUE(items[2].isLocked);

    // The query is trimmed and its case ignored, so "  alpha " finds "Alpha-Large".
    rig.state.modelQuery = QStringLiteral("  alpha ");
    const auto kept = rig.state.filteredModels(models);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, QStringLiteral("Alpha-Large"));
    rig.state.modelQuery = QStringLiteral(" zz ");
    EXPECT_TRUE(rig.state.filteredModels(models).empty());
}

// The Codex page and its Models tab read this process's own ChatGPT subscription, here the
// fake Codex agent on a real channel.
TEST(AIProvidersState, CodexShowsTheSubscriptionsSignInAndModels)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString codex = folder.filePath(QStringLiteral("codex"));
    QFile script(codex);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The wrapper makes the Python script look like an installed codex command. With exec the
    // shell is replaced by Python, so the process the launcher started is the agent itself, and
    // "$@" passes the arguments on unchanged.
    script.write("#!/bin/sh\nexec python3 " KV_FAKE_CODEX_SCRIPT " \"$@\"\n");
    // Closing writes out the buffered text. Linux also refuses to run a file that is still open
    // for writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QtScheduler scheduler;
    LinuxProcessChannelLauncher launcher{scheduler};
    // Builds a subscription that talks to the scripted agent. A null account leaves the variable
    // unset and gives the agent's usual signed-in answer; a JSON text sets the account reply,
    // which the signed-out half of the test uses.
    const auto subscription = [&](const char* account) {
        CodexAppServerClient::Context context;
        context.launcher = &launcher;
        context.scheduler = &scheduler;
        // Starts from the test's own environment so that the wrapper can still find python3 on the
        // path.
        context.environment = currentEnvironment();
        context.environment["FAKE_CODEX_LOG"] = folder.filePath(QStringLiteral("log"));
        if (account)
            context.environment["FAKE_CODEX_ACCOUNT"] = QString::fromLatin1(account);
        context.homeFolder = folder.path();
        // Answers at once with the wrapper's path, so no installed Codex is searched for or
        // started. The path is captured by value because this function outlives the call that
        // makes it.
        context.locate = [codex](InstalledAIKind, std::function<void(std::optional<QString>)> done) { done(codex); };
        return std::make_unique<ChatGPTSubscriptionManager>(folder.filePath(QStringLiteral("support")), context,
                                                            [] { return Duration(std::chrono::seconds(5)); });
    };
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    settings.setEnabledInstalledProviders({InstalledAIKind::codex});
    const AIProviderRoute route = AIProviderRoute::installed(InstalledAIKind::codex);

    EXPECT_EQ(codexSubscriptionView(nullptr).phase, CodexSubscriptionView::Phase::unavailable);

    auto signedIn = subscription(nullptr);
    // The view is built again from the subscription at each question. The state therefore follows
    // the sign-in without being told of changes.
    AIProvidersState state{settings, nullptr, [&] { return codexSubscriptionView(signedIn.get()); }};
    signedIn->start();
    // Asked right after the start, before the event loop has run, so no answer from the agent can
    // have been handled yet.
    EXPECT_EQ(state.routeSubtitle(route), QStringLiteral("Checking\u2026"));
    EXPECT_TRUE(state.routeModels(route).empty());
    // Waiting runs the event loop, which the process channel needs to deliver anything. Both
    // conditions are named because being connected does not by itself mean that the models have
    // arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedIn->isConnected() && !signedIn->models().empty(); }, 30000));
    const auto models = state.routeModels(route);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].id, QStringLiteral("gpt-fake"));
    EXPECT_EQ(state.routeSubtitle(route), QStringLiteral("ChatGPT Plus \u00b7 1 model"));
    // The Status section's account, usage and command rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state.codex().usage.empty(); }, 30000));
    const CodexSubscriptionView view = state.codex();
    EXPECT_EQ(view.email, QStringLiteral("user@example.com"));
    EXPECT_EQ(CodexSubscriptionView::planText(view.plan.value_or(QString())), QStringLiteral("ChatGPT Plus"));
    // The agent reports a quarter of the window as used, and the text gives the remainder.
    EXPECT_EQ(CodexSubscriptionView::leftText(view.usage[0].usedPercent), QStringLiteral("75% left"));
    EXPECT_TRUE(view.usage[0].resetsAt.has_value());
    EXPECT_EQ(view.executable, codex);
    {
        // The rows the Codex page shows of it.
        testing::SettingsWindowRig rig;
        // The rows read the subscription through this plain pointer. It stays valid because the
        // subscription is declared outside this block and stopped after it.
        rig.environment.chatGPT = signedIn.get();
        SettingsNavigationState navigation(SettingsTab::ai);
        SettingsForm form(navigation, SettingsTab::ai, rig.scheduler);
        std::unique_ptr<QWidget> rows(makeCodexStatusRows(form, rig.environment));
        QStringList texts;
        for (const QLabel* label : rows->findChildren<QLabel*>())
            texts << label->text();
        for (const QString& expected : {QStringLiteral("Ready"), QStringLiteral("Account"), QStringLiteral("ChatGPT Plus"),
                                        QStringLiteral("75% left"), QStringLiteral("Command")})
            EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " in " << texts.join(u'|').toStdString();
        // The time left depends on when the test runs, so only the start of the text is compared.
        EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.startsWith(QStringLiteral("Resets in ")); }));
        // The address is the kit's redacted text: masked (and read as hidden) until a click.
        auto* address = rows->findChild<kit::RedactedTextView*>(QStringLiteral("agentAccountAddress"));
        ASSERT_TRUE(address);
        EXPECT_EQ(address->shownText(), kit::RedactedText::maskedValue(QStringLiteral("user@example.com")));
        EXPECT_NE(address->shownText(), QStringLiteral("user@example.com"));
        EXPECT_EQ(address->toolTip(), QStringLiteral("Click to reveal the signed-in account"));
        // A click toggles the text, and the tooltip has to change with it, or it would offer to
        // reveal what is already shown.
        address->click();
        EXPECT_EQ(address->shownText(), QStringLiteral("user@example.com"));
        EXPECT_EQ(address->toolTip(), QStringLiteral("Click to hide the signed-in account"));
        // The address is the detail line under "Account"; the plan is the row's value.
        SettingsRow* accountRow = nullptr;
        for (SettingsRow* row : rows->findChildren<SettingsRow*>())
            if (row->titleLabel()->text() == QStringLiteral("Account"))
                accountRow = row;
        ASSERT_TRUE(accountRow);
        // Sharing a parent with the title shows that the address sits in the row's text column and
        // not in the value column on the right.
        EXPECT_EQ(address->parentWidget(), accountRow->titleLabel()->parentWidget()) << "beside the title, not the value";
        auto* plan = qobject_cast<QLabel*>(accountRow->trailing());
        ASSERT_TRUE(plan) << "the plan alone is the value";
        EXPECT_EQ(plan->text(), QStringLiteral("ChatGPT Plus"));
        // Layouts give their widgets final positions only once the window has a size and is shown.
        // The geometry checks below would otherwise read default rectangles.
        rows->resize(600, rows->sizeHint().height());
        rows->show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return address->isVisible(); }, 10000));
        // Both rectangles are mapped into the row, since positions relative to different parents
        // cannot be compared.
        const QRect title(accountRow->titleLabel()->mapTo(accountRow, QPoint()), accountRow->titleLabel()->size());
        const QRect line(address->mapTo(accountRow, QPoint()), address->size());
        // QRect::bottom() is the last row inside the rectangle. For a title at top 10 with height
        // 20 it is 29, so a line starting at 28 or lower passes, which allows a slight overlap of
        // the two boxes.
        EXPECT_GE(line.top(), title.bottom() - 1) << "under the title";
        EXPECT_LE(std::abs(line.left() - title.left()), 8) << "in line with it";
        EXPECT_LT(address->font().pointSizeF(), accountRow->titleLabel()->font().pointSizeF()) << "in the detail line's size";
    }
    // Stopped before the second subscription starts, because both are given the same support
    // folder.
    signedIn->stop();

    auto signedOut = subscription(R"({"account":null,"requiresOpenaiAuth":true})");
    AIProvidersState outState{settings, nullptr, [&] { return codexSubscriptionView(signedOut.get()); }};
    signedOut->start();
    // A signed-out subscription never becomes connected, so this waits for the phase itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return signedOut->phase().kind == ChatGPTSubscription::Phase::Kind::signedOut; }, 30000));
    EXPECT_EQ(outState.routeSubtitle(route), QStringLiteral("Sign in required"));
    EXPECT_TRUE(outState.routeModels(route).empty());
}

// A check under way shows the small circular indicator beside "Checking Codex…", not a bar.
TEST(AIProvidersState, ACheckUnderWayTurnsASmallCircularIndicator)
{
    testing::SettingsWindowRig rig;
    SettingsNavigationState navigation(SettingsTab::ai);
    SettingsForm form(navigation, SettingsTab::ai, rig.scheduler);
    CodexSubscriptionView starting;
    starting.phase = CodexSubscriptionView::Phase::starting;
    // The last argument supplies the view directly, so the rows can be shown in a chosen phase
    // with no subscription or process behind them.
    std::unique_ptr<QWidget> rows(makeCodexStatusRows(form, rig.environment, [starting] { return starting; }));
    auto* text = rows->findChild<QLabel*>(QStringLiteral("agentChecking"));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("Checking Codex\u2026"));
    auto* spinner = rows->findChild<ChatSpinner*>();
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->sizeHint(), QSize(16, 16));
    // Guards against a bar being shown in addition to the spinner.
    EXPECT_TRUE(rows->findChildren<QProgressBar*>().isEmpty());
}

// With AI and quick actions off no agent is looked for: a check not begun says so and how to go
// on, where it used to show "Checking Codex…" for good; AI turned on begins the check.
TEST(AIProvidersState, ACheckThatAIOffNeverBeginsSaysSo)
{
    testing::SettingsWindowRig rig;
    // Both settings are turned off before the rows are built, because either of them may call for
    // an agent check.
    rig.settings.aiEnabled.set(false);
    rig.settings.quickActionsEnabled.set(false);
    SettingsNavigationState navigation(SettingsTab::ai);
    SettingsForm form(navigation, SettingsTab::ai, rig.scheduler);
    std::vector<SettingsAction> asked;
    // Requested actions are only recorded. No check really runs, so the view stays idle for the
    // whole test.
    rig.environment.performActionWithPayload = [&](const SettingsAction& action) { asked.push_back(action); };
    CodexSubscriptionView idle;
    idle.phase = CodexSubscriptionView::Phase::idle;
    std::unique_ptr<QWidget> rows(makeCodexStatusRows(form, rig.environment, [&idle] { return idle; }));
    // Collects the labels anew at each call, since the rows may replace their labels when a
    // setting changes.
    const auto shown = [&] {
        QStringList texts;
        for (const QLabel* label : rows->findChildren<QLabel*>())
            texts << label->text();
        return texts;
    };
    EXPECT_FALSE(rows->findChild<QLabel*>(QStringLiteral("agentChecking")));
    EXPECT_TRUE(shown().contains(QStringLiteral("Not checked"))) << shown().join(u'|').toStdString();
    EXPECT_TRUE(shown().contains(QStringLiteral("AI is turned off, so Kestrova doesn't look for Codex. Turn on AI in Settings \u2192 AI to check it.")));
    // Merely opening the page with AI off must not ask for a check.
    EXPECT_TRUE(asked.empty());

    // The rows react to the setting while it is being set: the request is recorded before the next
    // line, with no event loop in between.
    rig.settings.aiEnabled.set(true);
    // Exactly one request, as a second would start the same check twice. The assertion also
    // protects the access to the first element.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind(), SettingsActionKind::refreshInstalledAI);
    // The supplied view is still idle here, so with AI on an idle phase is shown as a check under
    // way and not as "Not checked".
    ASSERT_TRUE(rows->findChild<QLabel*>(QStringLiteral("agentChecking")));
    EXPECT_EQ(rows->findChild<QLabel*>(QStringLiteral("agentChecking"))->text(), QStringLiteral("Checking Codex\u2026"));
}

// A failed check shows "Check failed" after the kit's warning triangle, both orange, with the
// failure's own sentence beneath and "Try Again".
TEST(AIProvidersState, AFailedCheckShowsTheWarningSymbolBesideItsTitle)
{
    testing::SettingsWindowRig rig;
    SettingsNavigationState navigation(SettingsTab::ai);
    SettingsForm form(navigation, SettingsTab::ai, rig.scheduler);
    CodexSubscriptionView failed;
    failed.phase = CodexSubscriptionView::Phase::failed;
    failed.message = QStringLiteral("The Codex server stopped.");
    std::unique_ptr<QWidget> rows(makeCodexStatusRows(form, rig.environment, [failed] { return failed; }));
    QStringList texts;
    for (const QLabel* label : rows->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Check failed"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("The Codex server stopped.")));
    // No label may contain the warning sign as a character. The symbol has to be a widget of its
    // own, which the lines below look up by name.
    EXPECT_FALSE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains(QChar(0x26a0)); }));
    // Drawn beside the title, not a picture of its own.
    auto* symbol = rows->findChild<QWidget*>(QStringLiteral("agentCheckFailedSymbol"));
    ASSERT_TRUE(symbol);
    EXPECT_FALSE(qobject_cast<QLabel*>(symbol));
    // The title is in the system orange of the appearance shown, and of the other after a switch.
    QLabel* title = nullptr;
    for (QLabel* label : rows->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Check failed"))
            title = label;
    ASSERT_TRUE(title);
    // Light comes first and dark second on the same widgets, so the second round shows that a
    // title already on screen takes the new orange.
    for (const bool dark : {false, true}) {
        QPalette look = rows->palette();
        // Only the window colour is changed; the appearance is expected to follow from how light
        // that colour is.
        look.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf5, 0xf5, 0xf5));
        rows->setPalette(look);
        // Makes sure the style has been applied to the label before its palette is read.
        title->ensurePolished();
        EXPECT_EQ(title->palette().color(QPalette::WindowText),
                  kit::DesignTokens::systemOrange().resolve(dark ? kit::Appearance::dark : kit::Appearance::light))
            << (dark ? "dark" : "light");
    }
}

// Checks the two text helpers of the Codex view without a state or a subscription, including both
// spellings of the API key plan.
TEST(AIProvidersState, CodexPlanAndUsageTexts)
{
    EXPECT_EQ(CodexSubscriptionView::planText(QStringLiteral("api_key")), QStringLiteral("Codex API key"));
    EXPECT_EQ(CodexSubscriptionView::planText(QStringLiteral("apiKey")), QStringLiteral("Codex API key"));
    EXPECT_EQ(CodexSubscriptionView::planText(QStringLiteral("plus")),
              QStringLiteral("ChatGPT ") + ChatGPTSubscription::planTitle(QStringLiteral("plus")));
    // 12.5 used leaves 87.5, which rounds away from zero to 88. 100.4 leaves -0.4, which must read
    // "0%" and not "-0%". 130 is not limited and gives -30. A share that is not a number gives no
    // text at all.
    const std::vector<std::pair<double, std::optional<QString>>> cases = {
        {12.5, QStringLiteral("88% left")}, {100.4, QStringLiteral("0% left")}, {130, QStringLiteral("-30% left")},
        {0, QStringLiteral("100% left")}, {std::nan(""), std::nullopt}};
    for (const auto& [used, left] : cases)
        EXPECT_EQ(CodexSubscriptionView::leftText(used), left) << used;
}

// Codex's line names the plan by the subscription's own plan titles.
TEST(AIProvidersState, CodexsStatusLineNamesThePlanByItsTitle)
{
    MemoryUserDefaults defaults;
    AISettingsStore settings{defaults, {}, [] { return false; }};
    CodexSubscriptionView view;
    view.phase = CodexSubscriptionView::Phase::connected;
    view.models = 2;
    // The view is captured by reference, so each case can change it and ask the same state again.
    AIProvidersState state{settings, nullptr, [&] { return view; }};
    // The status line has its own short wording: an API key reads "API key" here and "Codex API
    // key" in the account row. A connection without an account still counts as ready.
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {QStringLiteral("pro"), QStringLiteral("ChatGPT Pro 20x \u00b7 2 models")},
        {QStringLiteral("prolite"), QStringLiteral("ChatGPT Pro 5x \u00b7 2 models")},
        {QStringLiteral("edu_plus"), QStringLiteral("ChatGPT Edu \u00b7 2 models")},
        {QStringLiteral("api_key"), QStringLiteral("API key \u00b7 2 models")},
        {std::nullopt, QStringLiteral("Ready \u00b7 2 models")},
    };
    for (const auto& [plan, line] : cases) {
        view.hasAccount = plan.has_value();
        view.plan = plan;
        EXPECT_EQ(state.codexStatusLine(), line) << plan.value_or(QStringLiteral("none")).toStdString();
    }
}

// First the check that turns typed rows into a header map, then the widget itself: order, masking,
// removal, names, fonts and icons.
TEST(AIRequestHeaderRows, RowsBecomeTheHeaderMapOrTheFirstFault)
{
    kit::KitEnvironment kit;
    struct Case {
        std::vector<std::pair<QString, QString>> rows;
        // None means the rows are valid and the map below is expected; otherwise the map is not
        // looked at.
        std::optional<QString> fault;
        std::map<QString, QString> map;
    };
    // A row left wholly empty is skipped, but a value without a name is a fault. Names and values
    // are trimmed at the ends, so " a\tb " becomes "a\tb" with its inner tab kept. Names may not
    // hold spaces or letters outside ASCII, though the punctuation of the last case is allowed.
    // Duplicates are found regardless of case, and the message quotes the later spelling, "x-key".
    const std::vector<Case> cases = {
        {{{"", ""}, {"  X-Team ", " a\tb "}}, {}, {{"X-Team", "a\tb"}}},
        {{{"", "value"}}, QStringLiteral("\u201c\u201d is not a valid header name."), {}},
        {{{"X Team", "v"}}, QStringLiteral("\u201cX Team\u201d is not a valid header name."), {}},
        {{{"X-\u00e9", "v"}}, QStringLiteral("\u201cX-\u00e9\u201d is not a valid header name."), {}},
        {{{"X-Key", "1"}, {"x-key", "2"}}, QStringLiteral("The header \u201cx-key\u201d is listed more than once."), {}},
        {{{"X-Key", "a\nb"}}, QStringLiteral("The value of \u201cX-Key\u201d contains a line break or control character."), {}},
        {{{"!#$%&'*+-.^_`|~09Az", "ok"}}, {}, {{"!#$%&'*+-.^_`|~09Az", "ok"}}},
    };
    for (const Case& c : cases) {
        AIRequestHeaderRows rows({}, kit);
        for (const auto& [name, value] : c.rows) {
            // A new row goes to the end, so the last row is the one to fill in.
            rows.addHeader();
            rows.rows().back().name->setText(name);
            rows.rows().back().value->setText(value);
        }
        const auto result = rows.validatedHeaders();
        if (c.fault) {
            // An assertion, because reading the error of a successful result is not allowed.
            ASSERT_FALSE(result) << c.fault->toStdString();
            EXPECT_EQ(result.error().description(), *c.fault);
        } else {
            ASSERT_TRUE(result) << result.error().description().toStdString();
            EXPECT_EQ(*result, c.map);
        }
    }

    // Stored headers open sorted by name; removing one row leaves its twin.
    AIRequestHeaderRows rows({{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("A"), QStringLiteral("1")}}, kit);
    // A value is the kit's secret field: masked, its eye reveals it, and the input method is told
    // to learn nothing of it.
    auto* secure = qobject_cast<kit::RevealableSecureField*>(rows.rows()[0].value->parentWidget());
    ASSERT_TRUE(secure);
    EXPECT_EQ(rows.rows()[0].value->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(rows.rows()[0].value->inputMethodHints() & Qt::ImhSensitiveData);
    secure->setRevealed(true);
    EXPECT_EQ(rows.rows()[0].value->echoMode(), QLineEdit::Normal);
    // Revealing the value changes only how it is drawn. The hint must stay, or an input method
    // could learn the secret while it is visible.
    EXPECT_TRUE(rows.rows()[0].value->inputMethodHints() & Qt::ImhSensitiveData);
    EXPECT_EQ(rows.rows()[0].value->placeholderText(), QStringLiteral("Value"));
    ASSERT_EQ(rows.rows().size(), 2u);
    EXPECT_EQ(rows.rows()[0].name->text(), QStringLiteral("A"));
    rows.addHeader();
    rows.addHeader();
    ASSERT_EQ(rows.rows().size(), 4u);
    // The two rows just added are both empty and differ only by id. Removing by id must take this
    // one and leave the other, which then moves up to the same index.
    const QUuid third = rows.rows()[2].id;
    rows.removeHeader(third);
    ASSERT_EQ(rows.rows().size(), 3u);
    EXPECT_NE(rows.rows()[2].id, third);
    rows.rows()[0].name->setText(QStringLiteral("X-New"));
    // The accessible name follows the name field as it is edited, so a screen reader can tell
    // several value fields apart.
    EXPECT_EQ(rows.rows()[0].value->accessibleName(), QStringLiteral("Value of X-New"));
    // Names and values are in the monospaced face at the callout size, a step below the body.
    for (QLineEdit* field : {rows.rows()[0].name, rows.rows()[0].value}) {
        EXPECT_EQ(field->font().styleHint(), QFont::Monospace);
        // The expected size is 12/13 of the widget's own font, for example 12 points for a 13
        // point body. The tolerance allows for the rounding of the font actually used.
        EXPECT_NEAR(QFontInfo(field->font()).pointSizeF(), QFontInfo(rows.font()).pointSizeF() * 12 / 13, 0.3);
    }
    // Each row's remove button is the kit's minus-in-a-circle, named after the row.
    const auto removes = rows.findChildren<QPushButton*>(QStringLiteral("removeRequestHeader"));
    // The icon check below takes the first button, so the list must not be empty.
    ASSERT_FALSE(removes.isEmpty());
    for (QPushButton* remove : removes) {
        // With no text on the button, its accessible name is all that says which header it
        // removes.
        EXPECT_TRUE(remove->text().isEmpty());
        EXPECT_FALSE(remove->icon().isNull());
    }
    EXPECT_EQ(rows.rows()[0].widget->findChild<QPushButton*>(QStringLiteral("removeRequestHeader"))->accessibleName(),
              QStringLiteral("Remove X-New"));
    // The minus is drawn again in the new secondary colour when the desktop switches between
    // light and dark.
    const auto minusGrey = [&] {
        // The secondary colour may be translucent: the colour of the inked pixels is read.
        const QImage image = removes.first()->icon().pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
        // An icon with no ink gives -1, which the check for a value of at least 0 catches.
        // Otherwise a blank icon could pass as a change of colour.
        return testing::meanInkGrey(image).value_or(-1.0);
    };
    const QPalette start = QApplication::palette();
    const double before = minusGrey();
    // Switches to the opposite of the current look: a window lightness of 128 or more counts as
    // light and asks for the dark palette, and the other way round.
    QApplication::setPalette(ApplicationAppearance::paletteFor(start.color(QPalette::Window).lightness() >= 128, start));
    // No event loop runs here, so the posted palette events are delivered by hand, those of the
    // application first and those of the widgets after them. Without this the icon would be read
    // before it was drawn again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    const double after = minusGrey();
    // The palette belongs to the whole application, so it is put back for the tests that follow in
    // the same process.
    QApplication::setPalette(start);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
    EXPECT_GE(before, 0);
    // A difference of more than 40 grey levels is asked for, so slight differences in smoothing
    // cannot pass for a new colour.
    EXPECT_GT(std::abs(after - before), 40) << before << " then " << after;
}

} // namespace
} // namespace kv

namespace kv {
namespace {

// Pixels of `label` drawn close to `ink`, on white.
int pixelsInkedIn(QLabel& label, const QColor& ink)
{
    // At its preferred size the label shows its text unclipped, whatever size the layout had given
    // it.
    label.resize(label.sizeHint());
    QImage shot(label.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::white);
    // Without the flag for the window background, the white fill stays behind the text and only
    // the ink adds colour.
    label.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    return testing::pixelsNear(shot, ink);
}

// This toolkit's style sheets know no placeholder role, so a secondary line asked for one came out
// in the text colour; drawn in its foreground role it takes the shade of the appearance of the moment.
TEST(AIRequestHeaderRows, TheSubtitleIsInTheSecondaryShadeOfTheCurrentPalette)
{
    kit::KitEnvironment kit;
    AIRequestHeaderRows rows({}, kit);
    QLabel* subtitle = nullptr;
    // The label is found by the start of its text, so the end of the sentence can change without
    // breaking the test.
    for (QLabel* label : rows.findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Sent with every request")))
            subtitle = label;
    ASSERT_TRUE(subtitle);
    const QPalette start = QApplication::palette();
    // Two different shades in turn: a colour fixed when the widget was built could match at most
    // one of them.
    for (const QColor& shade : {QColor(0xd0, 0x20, 0x20), QColor(0x20, 0xa0, 0x20)}) {
        QPalette palette = start;
        // The text colour is set to black, far from both shades, so a subtitle drawn in the wrong
        // role shows up in the count of black pixels.
        palette.setColor(QPalette::WindowText, Qt::black);
        palette.setColor(QPalette::PlaceholderText, shade);
        QApplication::setPalette(palette);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::ApplicationPaletteChange);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PaletteChange);
        // Smoothed edges blend the ink with the white, so only some pixels come near the pure
        // shade. More than ten is enough to show that the text uses it.
        EXPECT_GT(pixelsInkedIn(*subtitle, shade), 10) << shade.name().toStdString();
        EXPECT_LT(pixelsInkedIn(*subtitle, Qt::black), 3) << "the subtitle is not in the text colour";
    }
    // The checks in the loop do not end the test when they fail, so the original palette is put
    // back in that case too.
    QApplication::setPalette(start);
}

} // namespace
} // namespace kv
