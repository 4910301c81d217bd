// The connection editor's suggestions (ranks, ties in list order, exclusions with case, the
// limit) and the merge of discovered limits and efforts onto the connection.

#include "ai/window/pickers/ai_model_search.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using AIModelDiscovery::Model;
using AIModelDiscovery::matchingModels;

// Without a name the id stands in for it, so such a model matches by name exactly when it matches
// by id.
Model model(const QString& id, const QString& name = {})
{
    return Model{.id = id, .name = name.isEmpty() ? id : name};
}

QStringList ids(const std::vector<Model>& models)
{
    QStringList out;
    for (const Model& m : models)
        out << m.id;
    return out;
}

TEST(AIModelSearch, RanksMatchesAndKeepsListOrderWithinARank)
{
    // For "gpt-4o" the third model is the exact id, the second an id prefix, and the first and
    // fourth only contain the text. Those two tie, so "openai/gpt-4o" stays ahead of
    // "chatgpt-4o-latest" as in this list. Only the last model has a name that differs from its
    // id.
    const std::vector<Model> models{model("openai/gpt-4o"), model("gpt-4o-mini"), model("gpt-4o"),
                                    model("chatgpt-4o-latest"), model("claude-sonnet-4-5", "Claude Sonnet 4.5")};
    const struct {
        QString query;
        std::set<QString> excluded;
        // A limit of 12 exceeds the five models, so only the rows with 2, 0 and -1 exercise it: 2
        // cuts four matches to the best two, while 0 and -1 give an empty result.
        int limit;
        QStringList expected;
    } cases[] = {
        {"gpt-4o", {}, 12, {"gpt-4o", "gpt-4o-mini", "openai/gpt-4o", "chatgpt-4o-latest"}},
        {"  GPT-4O \n", {}, 12, {"gpt-4o", "gpt-4o-mini", "openai/gpt-4o", "chatgpt-4o-latest"}},
        {"gpt-4o", {"gpt-4o"}, 12, {"gpt-4o-mini", "openai/gpt-4o", "chatgpt-4o-latest"}},
        // Exclusion compares identifiers with case.
        {"gpt-4o", {"GPT-4o"}, 2, {"gpt-4o", "gpt-4o-mini"}},
        {"sonnet", {}, 12, {"claude-sonnet-4-5"}},
        {"Claude Sonnet 4.5", {}, 12, {"claude-sonnet-4-5"}},
        {"4.5", {}, 12, {"claude-sonnet-4-5"}},
        {"   ", {}, 12, {}},
        {"gpt", {}, 0, {}},
        {"gpt", {}, -1, {}},
        {"nothing", {}, 12, {}},
    };
    // The query is printed on failure, since the rows have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(ids(matchingModels(models, c.query, c.excluded, c.limit)), c.expected) << c.query.toStdString();
}

TEST(AIModelSearch, NameOnlyMatchesRankBelowIdMatchesAndTheLimitKeepsTheBest)
{
    // 30 name-only matches first in the list, then 3 id prefixes: the prefixes lead.
    std::vector<Model> models;
    // The ids "m0" to "m29" do not contain "fast", so these models can match through their names
    // alone.
    for (int i = 0; i < 30; ++i)
        models.push_back(model(QStringLiteral("m%1").arg(i), QStringLiteral("Fast %1").arg(i)));
    // The name "X" keeps these three from matching by anything but their ids.
    for (int i = 0; i < 3; ++i)
        models.push_back(model(QStringLiteral("fast-%1").arg(i), QStringLiteral("X")));
    const auto found = matchingModels(models, "fast", {}, 12);
    // Fatal on a wrong size, because the checks below index up to 11.
    ASSERT_EQ(found.size(), 12u);
    EXPECT_EQ(found[0].id, "fast-0");
    EXPECT_EQ(found[2].id, "fast-2");
    // Name prefixes (rank 3) next, in list order.
    EXPECT_EQ(found[3].id, "m0");
    // Of 33 matches, 12 are kept: three id prefixes fill 0 to 2 and nine name prefixes fill 3 to
    // 11, which makes the last one "m8".
    EXPECT_EQ(found[11].id, "m8");
}

TEST(AIModelMerge, StoresLimitsAndEffortsOnlyForListedModelsWithoutReplacingStoredOptions)
{
    AIConnection openAI = AIConnection::make(AIProviderKind::openAI);
    // "b" is left out on purpose: it arrives with a limit and an effort, and neither may be
    // stored.
    openAI.models = {"a", "kept", "plain", "dup"};
    // "kept" already has options, so the discovered "high" must not replace "low", although its
    // output limit is still taken.
    openAI.reasoningOptions = std::map<QString, AIReasoningOptions>{{"kept", {{"low"}, std::nullopt}}};
    Model a = model("a");
    a.maxOutputTokens = 8192;
    a.reasoningOptions = AIReasoningOptions{{"high", "low", "turbo"}, QStringLiteral("high")};
    Model b = model("b");
    b.maxOutputTokens = 4096;
    b.reasoningOptions = AIReasoningOptions{{"low"}, std::nullopt};
    Model kept = model("kept");
    kept.maxOutputTokens = 1000;
    kept.reasoningOptions = AIReasoningOptions{{"high"}, std::nullopt};
    Model plain = model("plain");
    // An empty effort list counts as nothing discovered, so "plain" must end up with no entry at
    // all.
    plain.reasoningOptions = AIReasoningOptions{{}, std::nullopt};
    // The two "dup" entries show opposite outcomes: the later limit, 2, overwrites 1, while the
    // first efforts, "medium", stay because the second entry finds options already stored.
    Model dupFirst = model("dup");
    dupFirst.maxOutputTokens = 1;
    dupFirst.reasoningOptions = AIReasoningOptions{{"medium"}, std::nullopt};
    Model dupLater = model("dup");
    dupLater.maxOutputTokens = 2;
    dupLater.reasoningOptions = AIReasoningOptions{{"high"}, std::nullopt};
    mergeDiscoveredModels(openAI, {a, b, kept, plain, dupFirst, dupLater});

    ASSERT_TRUE(openAI.outputLimits);
    // Comparing the whole map also proves that "b" and "plain" got no limit.
    EXPECT_EQ(*openAI.outputLimits, (std::map<QString, qint64>{{"a", 8192}, {"kept", 1000}, {"dup", 2}}));
    // The expected options are built with the same setter the merge uses, so the comparison holds
    // whatever else that setter records for an effort list.
    AIConnection expected = AIConnection::make(AIProviderKind::openAI);
    expected.setReasoningEfforts({"low", "high"}, "a");
    expected.setReasoningEfforts({"medium"}, "dup");
    (*expected.reasoningOptions)["kept"] = AIReasoningOptions{{"low"}, std::nullopt};
    EXPECT_EQ(*openAI.reasoningOptions, *expected.reasoningOptions);
    // The standard order, not discovery's, and "turbo" dropped.
    EXPECT_TRUE(openAI.reasoningOptions->at("a").efforts.indexOf("low") < openAI.reasoningOptions->at("a").efforts.indexOf("high"));
    EXPECT_FALSE(openAI.reasoningOptions->at("a").efforts.contains("turbo"));
    EXPECT_FALSE(openAI.reasoningOptions->contains("plain"));
}

TEST(AIModelMerge, AKindWithoutStandardLevelsStoresOptionsAsDiscovered)
{
    AIConnection router = AIConnection::make(AIProviderKind::openRouter);
    router.models = {"r"};
    Model r = model("r");
    // "turbo" before "low" is kept as it came, together with the second member: with no standard
    // levels the options are copied whole.
    r.reasoningOptions = AIReasoningOptions{{"turbo", "low"}, QStringLiteral("turbo")};
    mergeDiscoveredModels(router, {r});
    ASSERT_TRUE(router.reasoningOptions);
    EXPECT_EQ(router.reasoningOptions->at("r"), *r.reasoningOptions);
    // No limit was reported, so the optional map must stay unset rather than become an empty map.
    EXPECT_FALSE(router.outputLimits);
}

} // namespace
} // namespace kv
