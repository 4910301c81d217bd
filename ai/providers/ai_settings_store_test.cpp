/*
 * Drives the settings store through an in-memory user defaults and a fake keyring, checking both
 * what the getters answer and what is written under each key. The fixture owns the shared state:
 * stores made in the same test work on the same defaults and the same environment map. A test
 * therefore seeds keys before it makes a store to exercise loading, or makes a second store to
 * play a later launch or another process. Stores made earlier keep what they loaded until they are
 * told to reload.
 */
#include "ai/providers/ai_settings_store.h"

#include "platform/memory/memory_user_defaults.h"

#include "ai/providers/ai_test_printers.h"

#include <gmock/gmock.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace kv {
namespace {

// The models go in exactly as given, without the trimming that saveConnection applies, so tests
// that load the result need names that are already tidy.
AIConnection connectionWith(QStringList models, AIProviderKind kind = AIProviderKind::openAI)
{
    AIConnection c = AIConnection::make(kind);
    c.models = std::move(models);
    return c;
}

// Takes loose JSON values instead of connections, so a test can mix readable elements with broken
// ones or with something that is no object at all.
QByteArray connectionsData(const std::vector<QJsonValue>& elements)
{
    QJsonArray array;
    for (const QJsonValue& e : elements)
        array.append(e);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

class AISettingsStoreTest : public ::testing::Test {
protected:
    // Each call loads afresh from the fixture's defaults. The callbacks capture the fixture and
    // not the flags' values, so flipping failEnvironment or onDevice also reaches stores that
    // already exist. A store keeps a reference to the defaults and must not outlive the fixture.
    std::unique_ptr<AISettingsStore> make()
    {
        InstalledAIEnvironmentStore env;
        env.values = [this](InstalledAIKind kind) -> std::expected<std::map<QString, QString>, QString> {
            if (failEnvironment)
                return std::unexpected(QStringLiteral("no keyring"));
            // Indexing creates an empty map for an agent that has nothing saved, so such a read
            // succeeds with no variables; only failEnvironment makes it fail.
            return environment[kind];
        };
        env.save = [this](const std::map<QString, QString>& values, InstalledAIKind kind) -> std::expected<void, QString> {
            if (failEnvironment)
                return std::unexpected(QStringLiteral("no keyring"));
            environment[kind] = values;
            return {};
        };
        return std::make_unique<AISettingsStore>(defaults, env, [this] { return onDevice; });
    }
    // Gives nullopt both for a missing key and for a value of another type.
    std::optional<QByteArray> data(const char* key) const
    {
        auto value = defaults.value(QLatin1String(key));
        return value && value->asData() ? std::optional<QByteArray>(*value->asData()) : std::nullopt;
    }

    MemoryUserDefaults defaults;
    std::map<InstalledAIKind, std::map<QString, QString>> environment;
    bool failEnvironment = false;
    bool onDevice = false;
};

TEST_F(AISettingsStoreTest, DefaultsAndUnknownRawValues)
{
    // Of these numbers only -1 is a value the settings know, for unlimited tool rounds. 14, 0 and
    // 2 match no case, so each of those settings falls back to its initial value.
    defaults.setValue("aiRetentionDays", DefaultsValue::integer(14));
    defaults.setValue("aiNewChatAfterMinutes", DefaultsValue::integer(0));
    defaults.setValue("aiOpensTo", DefaultsValue::integer(2));
    defaults.setValue("aiToolRounds", DefaultsValue::integer(-1));
    defaults.setValue("aiChoices", DefaultsValue::integer(0));
    auto store = make();
    EXPECT_EQ(store->retention(), AIRetention::forever);
    EXPECT_EQ(store->newChatAfter(), AINewChatAfter::fiveMinutes);
    EXPECT_EQ(store->opensTo(), AIOpensTo::recent);
    EXPECT_EQ(store->toolRounds(), AIToolRounds::unlimited);
    EXPECT_TRUE(store->choicesEnabled()); // a number is not a Boolean
    EXPECT_FALSE(store->defaultModel());
    EXPECT_FALSE(defaults.value("aiDefaultModel"));

    // Has to be set before the next store is made, because the default model is chosen while
    // loading. With no connections stored, the on-device model is the one left to pick.
    onDevice = true;
    EXPECT_EQ(make()->defaultModel(), AIModelSelection::appleIntelligence());
}

TEST_F(AISettingsStoreTest, AssignmentsWriteAlwaysAndNotifyOnlyOnChange)
{
    auto store = make();
    std::vector<AISettingsProperty> heard;
    // The callback refers to heard, which is declared before the subscription and so is destroyed
    // after it.
    auto subscription = store->observe([&](AISettingsProperty p) { heard.push_back(p); });
    store->setRetention(AIRetention::month);
    store->setRetention(AIRetention::month);
    EXPECT_EQ(defaults.value("aiRetentionDays")->asInteger(), 30);
    // Removing the key behind the store's back makes the repeated write visible: the store already
    // holds month, so 30 can only return if an equal assignment still writes.
    defaults.removeValue("aiRetentionDays");
    store->setRetention(AIRetention::month); // written again, heard once
    EXPECT_EQ(defaults.value("aiRetentionDays")->asInteger(), 30);
    EXPECT_EQ(heard, std::vector<AISettingsProperty>{AISettingsProperty::retention});
}

TEST_F(AISettingsStoreTest, OneUnreadableConnectionKeepsTheOthersAndTheDefault)
{
    const AIConnection good = connectionWith({"m1"});
    const QUuid lostID = QUuid::createUuid();
    // Without visionModels the element can't be read, yet it carries the id that the stored
    // default points to. Together with the bare 3 that makes two unreadable elements.
    QJsonObject broken = connectionWith({"m9"}).toJson();
    broken.insert("id", lostID.toString(QUuid::WithoutBraces).toUpper());
    broken.remove("visionModels");
    const QByteArray stored = connectionsData({good.toJson(), broken, QJsonValue(3)});
    defaults.setValue("aiConnections", DefaultsValue::data(stored));
    defaults.setValue("aiDefaultModel",
                      DefaultsValue::data(QJsonDocument(AIModelSelection::api(lostID, "m9").toJson()).toJson()));
    defaults.setValue("aiInstalledProviders", DefaultsValue::data(R"(["claude","future-agent","cursor"])"));

    auto store = make();
    EXPECT_EQ(store->connections(), std::vector<AIConnection>{good});
    EXPECT_EQ(store->loadIssues().unreadableConnections, 2);
    // The default survives although its connection isn't in the loaded list. With elements left
    // out, a missing connection doesn't prove that it was deleted, so the default isn't moved to
    // the good connection's m1.
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(lostID, "m9"));
    EXPECT_EQ(store->enabledInstalledProviders(), (std::set<InstalledAIKind>{InstalledAIKind::claude, InstalledAIKind::cursor}));
    EXPECT_EQ(store->loadIssues().unknownInstalledProviders, 1);
    // Loading wrote nothing over the stored lists.
    EXPECT_EQ(data("aiConnections"), stored);
    EXPECT_EQ(data("aiInstalledProviders"), QByteArray(R"(["claude","future-agent","cursor"])"));
}

TEST_F(AISettingsStoreTest, LoadRulesReplaceAnUnusableDefault)
{
    AIConnection first = connectionWith({"a", "b"});
    // The effort in the expected selections comes from here: falling back to model a also takes
    // its low effort.
    first.reasoningOptions = std::map<QString, AIReasoningOptions>{{"a", {{"default", "low"}, QStringLiteral("low")}}};
    defaults.setValue("aiConnections", DefaultsValue::data(connectionsData({first.toJson()})));
    defaults.setValue("aiDefaultModel", DefaultsValue::data(QJsonDocument(AIModelSelection::api(first.id, "gone").toJson()).toJson()));
    auto store = make();
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(first.id, "a", QStringLiteral("low")));
    // The replacement is stored as well as held in memory, so the next load starts from a usable
    // default.
    EXPECT_EQ(AIModelSelection::fromJson(QJsonDocument::fromJson(*data("aiDefaultModel")).object()), store->defaultModel());

    // On-device default while that route is off: the first connection with models.
    defaults.setValue("aiDefaultModel", DefaultsValue::data(QJsonDocument(AIModelSelection::appleIntelligence().toJson()).toJson()));
    defaults.setValue("aiDisabledRoutes", DefaultsValue::stringArray({"appleIntelligence"}));
    // The on-device model is made available so that the disabled route alone rules it out.
    onDevice = true;
    EXPECT_EQ(make()->defaultModel(), AIModelSelection::api(first.id, "a", QStringLiteral("low")));

    // An agent default stays at load even when that agent is off.
    const auto codex = AIModelSelection::agent(InstalledAIKind::codex, "gpt");
    defaults.setValue("aiDefaultModel", DefaultsValue::data(QJsonDocument(codex.toJson()).toJson()));
    EXPECT_EQ(make()->defaultModel(), codex);
}

TEST_F(AISettingsStoreTest, SavingRemovingAndSwitchingConnections)
{
    auto store = make();
    AIConnection c = AIConnection::make(AIProviderKind::openAI);
    c.models = {" m1 ", "m1", "", "m2"};
    c.visionModels = {" m1", "m2"};
    store->saveConnection(c);
    // Names are trimmed, then empty ones and repeats are dropped: " m1 ", "m1", "" and "m2" leave
    // m1 and m2.
    EXPECT_EQ(store->connections().front().models, QStringList({"m1", "m2"}));
    // Vision names are compared as given: " m1" with its space equals no kept model and drops out,
    // while m2 stays.
    EXPECT_EQ(store->connections().front().visionModels, QStringList({"m2"}));
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(c.id, "m1"));

    AIConnection other = connectionWith({"x"});
    store->saveConnection(other);
    store->setEnabled(false, AIModelSource::api(c.id));
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(other.id, "x"));
    store->selectDefaultModel(AIModelSelection::api(c.id, "m2"));
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(c.id, "m2")); // a switched-off connection is accepted
    // A model that the connection doesn't list leaves the default as it was.
    store->selectDefaultModel(AIModelSelection::api(c.id, "nope"));
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(c.id, "m2"));

    // Same id, so the save replaces the stored connection. The default's m2 is gone and moves to
    // m3 within that connection, even though it is switched off and another one is enabled.
    c.models = {"m3"};
    store->saveConnection(c);
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(c.id, "m3"));
    store->removeConnection(c.id);
    EXPECT_EQ(store->defaultModel(), AIModelSelection::api(other.id, "x"));
    store->removeConnection(other.id);
    EXPECT_FALSE(store->defaultModel());
    EXPECT_FALSE(defaults.value("aiDefaultModel"));
}

TEST_F(AISettingsStoreTest, ShownModels)
{
    auto store = make();
    const AIModelSource route = AIModelSource::agent(InstalledAIKind::claude);
    // A route without an entry shows all its models, so hiding the first one needs the full list
    // to write down the rest: a, b, c without b gives a, c.
    store->setModelShown("b", false, route, {"a", "b", "c"});
    EXPECT_EQ(store->shownModels().at("claude"), QStringList({"a", "c"}));
    // Once everything is shown again the entry is removed, not stored as a full list.
    store->setModelShown("b", true, route, {"a", "b", "c"});
    EXPECT_FALSE(store->shownModels().contains("claude"));
    store->setDefaultModel(AIModelSelection::agent(InstalledAIKind::claude, "b"));
    // Hiding everything spares the default model, so b remains.
    store->hideAllModels(route);
    EXPECT_EQ(store->shownModels().at("claude"), QStringList({"b"}));
    EXPECT_FALSE(store->isModelShown("a", route));

    // One value of the wrong type discards the whole dictionary, including the valid entry for x.
    defaults.setValue("aiShownModels", DefaultsValue::dictionary({{"x", DefaultsValue::stringArray({"a"})}, {"y", DefaultsValue::integer(1)}}));
    EXPECT_TRUE(make()->shownModels().empty());
}

TEST_F(AISettingsStoreTest, AgentOverridesEnvironmentAndRevisions)
{
    auto store = make();
    store->setCommandPath(" /opt/claude \n", InstalledAIKind::claude);
    EXPECT_EQ(store->installedOverride(InstalledAIKind::claude).commandPath, QStringLiteral("/opt/claude"));
    EXPECT_EQ(store->launchRevisions().at(InstalledAIKind::claude), 1);
    // Trims to the path already held, so nothing changes and the launch revision stays at 1.
    store->setCommandPath("/opt/claude\n", InstalledAIKind::claude);
    EXPECT_EQ(store->launchRevisions().at(InstalledAIKind::claude), 1);

    // Names need ASCII letters, digits or underscores and no leading digit, which drops 1X, X-Y,
    // the empty name and É. The first _X1 wins over the later one, and Z is kept with its empty
    // value.
    ASSERT_TRUE(store->setEnvironment({{"_X1", "a"}, {"1X", "b"}, {"X-Y", "c"}, {"", "d"}, {"Z", ""}, {"_X1", "e"}, {"É", "f"}},
                                      InstalledAIKind::claude));
    EXPECT_EQ(store->installedOverride(InstalledAIKind::claude).environmentNames, QStringList({"_X1", "Z"}));
    EXPECT_EQ(environment[InstalledAIKind::claude], (std::map<QString, QString>{{"_X1", "a"}, {"Z", ""}}));
    EXPECT_EQ(store->launchRevisions().at(InstalledAIKind::claude), 2);
    // Equal to what the keyring holds, so the revision isn't raised.
    ASSERT_TRUE(store->setEnvironment({{"_X1", "a"}, {"Z", ""}}, InstalledAIKind::claude));
    EXPECT_EQ(store->launchRevisions().at(InstalledAIKind::claude), 2);

    // Put into the keyring without a matching name in the override; a launch passes on only the
    // variables that the override names.
    environment[InstalledAIKind::claude]["STALE"] = "s";
    auto [path, env] = store->launchEnvironment(InstalledAIKind::claude);
    EXPECT_EQ(path, QStringLiteral("/opt/claude"));
    EXPECT_FALSE(env.contains("STALE"));
    failEnvironment = true;
    // An unreadable keyring leaves a launch without variables, whereas setEnvironment reports the
    // failure to its caller.
    EXPECT_TRUE(store->launchEnvironment(InstalledAIKind::claude).second.empty());
    EXPECT_FALSE(store->setEnvironment({}, InstalledAIKind::claude));
    failEnvironment = false;

    // Another process changed the override: reload raises its revision.
    auto peer = make();
    peer->setCommandPath("", InstalledAIKind::claude);
    store->reload();
    EXPECT_EQ(store->launchRevisions().at(InstalledAIKind::claude), 3);
    EXPECT_EQ(store->installedOverride(InstalledAIKind::claude).commandPath, QString());

    // An unknown agent's entry is skipped and codex still loads.
    defaults.setValue("aiInstalledOverrides", DefaultsValue::data(R"({"codex":{"commandPath":"/c","environmentNames":[]},"nobody":{"commandPath":"x","environmentNames":[]}})"));
    EXPECT_EQ(make()->installedOverrides().size(), 1u);
}

TEST_F(AISettingsStoreTest, ReloadTellsOnlyWhatChanged)
{
    auto store = make();
    // Both stores load before the peer writes; otherwise store would already hold the new values
    // and reload would have nothing to tell.
    auto peer = make();
    std::vector<AISettingsProperty> heard;
    auto subscription = store->observe([&](AISettingsProperty p) { heard.push_back(p); });
    peer->setWebSearchEnabled(true);
    peer->setSystemPrompt("Be kind.");
    store->reload();
    EXPECT_EQ(heard, (std::vector<AISettingsProperty>{AISettingsProperty::webSearchEnabled, AISettingsProperty::systemPrompt}));
    EXPECT_TRUE(store->webSearchEnabled());
}

} // namespace
} // namespace kv
