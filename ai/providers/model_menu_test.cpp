/*
 * Checks how the model menu's groups, its effort choices and its validated selections follow from
 * saved connections, source switches and the models agents offer. The fixture builds its settings
 * on an in-memory store and flattens the groups into strings, so one comparison covers order,
 * titles and icons. Both tests keep changing the same settings or agents and asking again, so a
 * later expectation depends on the steps before it.
 */
#include "ai/providers/model_menu.h"

#include "ai/providers/ai_test_printers.h"
#include "platform/memory/memory_user_defaults.h"

#include <gmock/gmock.h>

namespace kv {
namespace {

class ModelMenuTest : public ::testing::Test {
protected:
    AIConnection add(AIProviderKind kind, QString name, QStringList models)
    {
        // The returned copy carries the id the connection was saved with; tests need that id to
        // address it in sources and selections.
        AIConnection c = AIConnection::make(kind);
        c.name = std::move(name);
        c.models = std::move(models);
        settings.saveConnection(c);
        return c;
    }
    QStringList titles()
    {
        QStringList out;
        for (const auto& group : aiModelOptionGroups(settings, agents)) {
            QStringList models;
            for (const auto& option : group.options)
                models << option.title + u'@' + option.menuIcon.name;
            out << group.title + u':' + models.join(u',');
        }
        return out;
    }

    // Members are initialised in the order declared, so the store and the flag must stay above the
    // settings built from them.
    MemoryUserDefaults defaults;
    bool onDevice = false;
    // Reads the flag at the time of the call, so a test can turn the on-device model on after
    // construction.
    AISettingsStore settings{defaults, {}, [this] { return onDevice; }};
    AIAgentOffers agents;
};

TEST_F(ModelMenuTest, GroupsFollowSourcesSwitchesAndShownModels)
{
    EXPECT_TRUE(titles().isEmpty());
    const AIConnection gemini = add(AIProviderKind::gemini, "", {"gemini-2.5"});
    const AIConnection local = add(AIProviderKind::openAICompatible, "  Home  ", {"qwen3", "mystery"});
    // An offer alone adds no group: Claude is missing from the next expectation and appears only
    // once its source is switched on.
    agents.models[InstalledAIKind::claude] = {AIAgentModel{"opus", "Opus", {{"low", {}}, {"high", {}}}, {}, false}};
    EXPECT_EQ(titles(), QStringList({"Google Gemini:gemini-2.5@AIBrandGemini", "Home:qwen3@AIBrandQwen,mystery@sparkles"}));

    settings.setEnabled(true, AIModelSource::agent(InstalledAIKind::claude));
    // The on-device model is now available but switched off, so the first group is still Claude.
    onDevice = true;
    settings.setEnabled(false, AIModelSource{AIModelSource::Case::appleIntelligence, {}});
    EXPECT_EQ(titles().first(), QStringLiteral("Claude:Opus@AIBrandClaude"));

    // Hiding every model of the default's connection keeps the default as its only option.
    settings.selectDefaultModel(AIModelSelection::api(local.id, "mystery"));
    settings.setModelShown("qwen3", false, AIModelSource::api(local.id), local.models);
    settings.setModelShown("mystery", false, AIModelSource::api(local.id), local.models);
    EXPECT_EQ(titles().last(), QStringLiteral("Home:mystery@sparkles"));
    settings.setEnabled(false, AIModelSource::api(gemini.id));
    EXPECT_FALSE(titles().join(u'|').contains(QStringLiteral("Gemini")));
}

TEST_F(ModelMenuTest, EffortsAndValidatedSelections)
{
    AIConnection c = add(AIProviderKind::openAI, "", {"m"});
    c.reasoningOptions = std::map<QString, AIReasoningOptions>{{"m", {{"low", "high"}, QStringLiteral("medium")}}};
    settings.saveConnection(c);
    EXPECT_EQ(aiValidatedSelection(AIModelSelection::api(c.id, "m", QStringLiteral("high")), settings, agents).effort,
              QStringLiteral("low"));
    EXPECT_EQ(aiEffortChoices(AIModelSelection::api(c.id, "m"), settings, agents).size(), 2u);
    // The on-device model has no effort levels to choose from.
    EXPECT_TRUE(aiEffortChoices(AIModelSelection::appleIntelligence(), settings, agents).empty());

    agents.models[InstalledAIKind::claude] = {AIAgentModel{"opus", "Opus", {{"low", {}}, {"high", {}}}, {}, false},
                                              AIAgentModel{"haiku", "Haiku", {}, {}, false}};
    EXPECT_EQ(aiValidatedSelection(AIModelSelection::agent(InstalledAIKind::claude, "opus", QStringLiteral("low")), settings, agents).effort,
              QStringLiteral("high"));
    // Haiku offers no efforts, so a stored one is dropped, not replaced.
    EXPECT_EQ(aiValidatedSelection(AIModelSelection::agent(InstalledAIKind::claude, "haiku", QStringLiteral("low")), settings, agents).effort,
              std::nullopt);
    // Effort does not count towards being the same model, but the connection does.
    EXPECT_TRUE(aiSameModel(AIModelSelection::api(c.id, "m", QStringLiteral("low")), AIModelSelection::api(c.id, "m")));
    EXPECT_FALSE(aiSameModel(AIModelSelection::api(c.id, "m"), AIModelSelection::api(QUuid::createUuid(), "m")));
}

} // namespace
} // namespace kv
