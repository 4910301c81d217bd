/*
 * Runs a table of starting defaults and agent states through reconcileDefaultModel, using an
 * AISettingsStore on top of in-memory user defaults. Each case builds a new Fixture, sets the
 * enabled agents and the default, starts counting change notifications, and reconciles once. It
 * then compares the resulting default with the expected one, checks the count, and for changed
 * defaults loads a second store from the same user defaults.
 */
#include "settings_window/panes/ai_default_model.h"

#include "ai/providers/ai_settings_store.h"
#include "platform/memory/memory_user_defaults.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <map>
#include <set>

namespace kv {
namespace {

using CodexPhase = ChatGPTSubscription::Phase::Kind;
using AgentPhase = InstalledAIStatus::Phase;

// Builds a subscription model whose name equals its id and whose efforts have empty details.
// Leaving out the last two arguments gives a model with no default effort that is not marked as
// default.
ChatGPTSubscription::Model codexModel(QString id, QStringList efforts, std::optional<QString> defaultEffort = {},
                                      bool isDefault = false)
{
    ChatGPTSubscription::Model model;
    model.id = id;
    model.name = id;
    for (const QString& e : efforts)
        model.efforts.push_back({e, {}});
    model.defaultEffort = std::move(defaultEffort);
    model.isDefault = isDefault;
    return model;
}

// Builds a status from a phase and pairs of model id and effort ids. The order of the pairs is
// kept, which matters because some cases expect the first model to be chosen.
InstalledAIStatus agentStatus(AgentPhase phase, std::vector<std::pair<QString, QStringList>> models = {})
{
    InstalledAIStatus status;
    status.phase = std::move(phase);
    for (auto& [id, efforts] : models) {
        InstalledAIModel model;
        model.id = id;
        model.name = id;
        for (const QString& e : efforts)
            model.efforts.push_back({e, {}});
        status.models.push_back(std::move(model));
    }
    return status;
}

// Compares selections as compact JSON, so a failed expectation prints both sides readably. An
// absent selection becomes the text "none".
std::string describe(const std::optional<AIModelSelection>& selection)
{
    return selection ? QJsonDocument(selection->toJson()).toJson(QJsonDocument::Compact).toStdString() : "none";
}

// Three connections: the first has no models, the second's route is off, the third is the one a
// fallback lands on (its reasoning options name a default effort it does not offer).
struct Fixture {
    // Declared before the store, so it is destroyed after it; the store is constructed on top of
    // this object.
    MemoryUserDefaults defaults;
    bool onDevice = false;
    std::unique_ptr<AISettingsStore> store;
    AIConnection empty = AIConnection::make(AIProviderKind::openAI);
    AIConnection switchedOff = AIConnection::make(AIProviderKind::anthropic);
    AIConnection usable = AIConnection::make(AIProviderKind::openAI);

    // The store's on-device check reads onDevice through the captured this pointer, so a Fixture
    // has to stay at the address where it was built.
    Fixture(bool withConnections, bool appleIntelligence)
    {
        onDevice = appleIntelligence;
        InstalledAIEnvironmentStore env;
        // Both environment callbacks succeed without doing anything: reading yields an empty map
        // and saving discards its input.
        env.values = [](InstalledAIKind) -> std::expected<std::map<QString, QString>, QString> { return {}; };
        env.save = [](const std::map<QString, QString>&, InstalledAIKind) -> std::expected<void, QString> { return {}; };
        store = std::make_unique<AISettingsStore>(defaults, env, [this] { return onDevice; });
        // This connection does have a model, so the disabled route set below is the only thing
        // that should make a fallback pass over it.
        switchedOff.models = {QStringLiteral("claude-off")};
        usable.models = {QStringLiteral("gpt-fallback"), QStringLiteral("gpt-other")};
        // The default effort "max" is missing from the offered low and medium, so a fallback to
        // gpt-fallback is expected to settle on "low", the first one offered.
        usable.reasoningOptions = std::map<QString, AIReasoningOptions>{
            {QStringLiteral("gpt-fallback"), AIReasoningOptions{{QStringLiteral("low"), QStringLiteral("medium")}, QStringLiteral("max")}}};
        if (withConnections) {
            store->setConnections({empty, switchedOff, usable});
            store->setDisabledRoutes({AIModelSource::api(switchedOff.id).routeKey()});
        }
    }
};

TEST(AIDefaultModelTest, ReconcilesTheDefaultWithTheAgentsState)
{
    const auto codex = [](QString model, std::optional<QString> effort = {}) {
        return AIModelSelection::agent(InstalledAIKind::codex, model, effort);
    };
    const auto claude = [](QString model, std::optional<QString> effort = {}) {
        return AIModelSelection::agent(InstalledAIKind::claude, model, effort);
    };
    // The marked default comes second, so a case can tell choosing the marked model from choosing
    // the first. Both models offer "low", which also shows that a replacement takes its own
    // default: gpt-4 with low becomes gpt-5-codex with medium.
    const std::vector<ChatGPTSubscription::Model> subscriptionModels {
        codexModel(QStringLiteral("gpt-5"), {QStringLiteral("low"), QStringLiteral("medium")}, QStringLiteral("medium")),
        codexModel(QStringLiteral("gpt-5-codex"), {QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")},
                   QStringLiteral("medium"), true)};
    const std::set<InstalledAIKind> allOn {InstalledAIKind::codex, InstalledAIKind::claude, InstalledAIKind::grok,
                                           InstalledAIKind::openCode, InstalledAIKind::cursor};
    // The first model offers "high" and the second does not. For sonnet, an effort of "max" is
    // therefore expected to become "high", while the case that lists opus alone ends at "low".
    const auto claudeReady = agentStatus(AgentPhase::ready(),
                                         {{QStringLiteral("sonnet"), {QStringLiteral("low"), QStringLiteral("high")}},
                                          {QStringLiteral("opus"), {QStringLiteral("low"), QStringLiteral("medium")}}});

    // The expected outcome of a case. The value same means the initial selection stays and no
    // change is announced; every other value also requires exactly one announcement.
    enum class Expect { same, fallbackConnection, appleIntelligence, none, exact };
    // The rows below fill these fields by position, so reordering or inserting a field means
    // updating every row.
    struct Case {
        const char* name;
        AIModelSelection initial;
        std::set<InstalledAIKind> enabled;
        CodexPhase codexPhase = CodexPhase::connected;
        std::vector<ChatGPTSubscription::Model> codexModels;
        std::map<InstalledAIKind, InstalledAIStatus> statuses;
        bool connections = true;
        bool appleIntelligence = false;
        Expect expect = Expect::same;
        // Read only when expect is Expect::exact.
        std::optional<AIModelSelection> exact = {};
    };
    // The first three rows fix the fallback order: the on-device model, then a usable connection,
    // then no default. Take the first: nothing is enabled, so Codex is passed as unusable with an
    // empty list, and the on-device model wins although a connection exists. The rows for failed
    // and starting also pass an empty list, but not as unusable, so gpt-5 with low stays. The last
    // two rows hold defaults that belong to no agent; they stay even though the api id matches no
    // connection and the on-device model is reported as not available.
    const std::vector<Case> cases {
        {"codex off, on-device model available", codex("gpt-5", "low"), {}, CodexPhase::connected, subscriptionModels, {}, true, true, Expect::appleIntelligence},
        {"codex off, first usable connection", codex("gpt-5", "low"), {}, CodexPhase::connected, subscriptionModels, {}, true, false, Expect::fallbackConnection},
        {"codex off, nothing to fall back on", codex("gpt-5", "low"), {}, CodexPhase::connected, subscriptionModels, {}, false, false, Expect::none},
        {"codex failed keeps it", codex("gpt-5", "low"), allOn, CodexPhase::failed, {}, {}, true, false, Expect::same},
        {"codex starting keeps it", codex("gpt-5", "low"), allOn, CodexPhase::starting, {}, {}, true, false, Expect::same},
        {"codex signed out", codex("gpt-5", "low"), allOn, CodexPhase::signedOut, subscriptionModels, {}, true, false, Expect::fallbackConnection},
        {"codex unavailable", codex("gpt-5", "low"), allOn, CodexPhase::unavailable, {}, {}, true, false, Expect::fallbackConnection},
        {"codex model vanished: the marked default with its effort", codex("gpt-4", "low"), allOn, CodexPhase::connected, subscriptionModels, {}, true, false, Expect::exact, codex("gpt-5-codex", "medium")},
        {"codex model vanished: default effort not offered", codex("gpt-4"), allOn, CodexPhase::connected,
         {codexModel(QStringLiteral("a"), {QStringLiteral("low")}), codexModel(QStringLiteral("b"), {QStringLiteral("minimal"), QStringLiteral("low")}, QStringLiteral("xhigh"), true)},
         {}, true, false, Expect::exact, codex("b", "minimal")},
        {"codex model vanished: none marked takes the first", codex("gpt-4"), allOn, CodexPhase::connected,
         {codexModel(QStringLiteral("a"), {}), codexModel(QStringLiteral("b"), {QStringLiteral("low")})}, {}, true, false, Expect::exact, codex("a")},
        {"codex effort not offered resolves to the model's default", codex("gpt-5", "xhigh"), allOn, CodexPhase::connected, subscriptionModels, {}, true, false, Expect::exact, codex("gpt-5", "medium")},
        {"codex effort offered stays", codex("gpt-5", "low"), allOn, CodexPhase::connected, subscriptionModels, {}, true, false, Expect::same},
        {"claude checking keeps it", claude("sonnet", "high"), allOn, CodexPhase::connected, {}, {{InstalledAIKind::claude, agentStatus(AgentPhase::checking())}}, true, false, Expect::same},
        {"claude failed keeps it", claude("sonnet", "high"), allOn, CodexPhase::connected, {}, {{InstalledAIKind::claude, agentStatus(AgentPhase::failed(QStringLiteral("x")))}}, true, false, Expect::same},
        {"claude without a status keeps it", claude("sonnet", "high"), allOn, CodexPhase::connected, {}, {}, true, false, Expect::same},
        {"claude sign-in required", claude("sonnet", "high"), allOn, CodexPhase::connected, {}, {{InstalledAIKind::claude, agentStatus(AgentPhase::signInRequired())}}, true, false, Expect::fallbackConnection},
        {"claude not installed", claude("sonnet", "high"), allOn, CodexPhase::connected, {}, {{InstalledAIKind::claude, agentStatus(AgentPhase::notInstalled())}}, true, true, Expect::appleIntelligence},
        {"claude turned off while ready", claude("sonnet", "high"), {InstalledAIKind::codex}, CodexPhase::connected, {}, {{InstalledAIKind::claude, claudeReady}}, true, false, Expect::fallbackConnection},
        {"claude max on a low/high model becomes high", claude("sonnet", "max"), allOn, CodexPhase::connected, {}, {{InstalledAIKind::claude, claudeReady}}, true, false, Expect::exact, claude("sonnet", "high")},
        {"claude model vanished: the first model, high when offered", claude("haiku", "low"), allOn, CodexPhase::connected, {}, {{InstalledAIKind::claude, claudeReady}}, true, false, Expect::exact, claude("sonnet", "high")},
        {"claude model vanished: first effort without high", claude("haiku"), allOn, CodexPhase::connected, {},
         {{InstalledAIKind::claude, agentStatus(AgentPhase::ready(), {{QStringLiteral("opus"), {QStringLiteral("low"), QStringLiteral("medium")}}})}}, true, false, Expect::exact, claude("opus", "low")},
        {"another agent's trouble leaves a grok default", AIModelSelection::agent(InstalledAIKind::grok, QStringLiteral("grok-4")), allOn, CodexPhase::signedOut, {},
         {{InstalledAIKind::claude, agentStatus(AgentPhase::notInstalled())}}, true, false, Expect::same},
        {"an api default is never changed", AIModelSelection::api(QUuid::createUuid(), QStringLiteral("m")), {}, CodexPhase::unavailable, {},
         {{InstalledAIKind::claude, agentStatus(AgentPhase::notInstalled())}}, true, true, Expect::same},
        {"the on-device default is never changed", AIModelSelection::appleIntelligence(), {}, CodexPhase::signedOut, {}, {}, true, false, Expect::same},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps stored settings from leaking into the next one.
        Fixture f(c.connections, c.appleIntelligence);
        f.store->setEnabledInstalledProviders(c.enabled);
        f.store->setDefaultModel(c.initial);
        AIDefaultModelInputs inputs;
        inputs.codexPhase = c.codexPhase;
        inputs.codexModels = c.codexModels;
        // A kind without an entry reads as a default-constructed status, which the case "claude
        // without a status keeps it" relies on.
        inputs.status = [&c](InstalledAIKind kind) {
            const auto found = c.statuses.find(kind);
            return found == c.statuses.end() ? InstalledAIStatus{} : found->second;
        };
        int defaultChanges = 0;
        // Observing starts after the enabled agents and the initial default are set, so the setup
        // is not counted. The counter is captured by reference and declared first, so it outlives
        // the subscription.
        const Subscription watch = f.store->observe([&](AISettingsProperty p) {
            if (p == AISettingsProperty::defaultModel)
                ++defaultChanges;
        });
        reconcileDefaultModel(inputs, *f.store);

        // Starts empty, and Expect::none leaves it that way, so that case compares "none" with
        // "none".
        std::optional<AIModelSelection> expected;
        switch (c.expect) {
        case Expect::same: expected = c.initial; break;
        case Expect::fallbackConnection:
            // The usable connection's first model, with the effort that replaces its unoffered
            // default.
            expected = AIModelSelection::api(f.usable.id, QStringLiteral("gpt-fallback"), QStringLiteral("low"));
            break;
        case Expect::appleIntelligence: expected = AIModelSelection::appleIntelligence(); break;
        case Expect::none: break;
        case Expect::exact: expected = c.exact; break;
        }
        EXPECT_EQ(describe(f.store->defaultModel()), describe(expected));
        // One run calls the store once for Codex and once for each of the four other agents, yet
        // the default may change only once. After a disabled Codex moves the default to a
        // connection, for instance, the later agent calls must leave that new selection alone.
        EXPECT_EQ(defaultChanges, c.expect == Expect::same ? 0 : 1);
        if (c.expect != Expect::same) {
            // The change is stored: a store loaded from the same defaults reads it.
            InstalledAIEnvironmentStore env;
            // The first store is still alive here, so the new default must already have reached
            // the user defaults when reconcileDefaultModel returned, not at the store's
            // destruction. The on-device answer is the same as in the fixture, so both stores load
            // under equal conditions.
            AISettingsStore reloaded(f.defaults, env, [&c] { return c.appleIntelligence; });
            EXPECT_EQ(describe(reloaded.defaultModel()), describe(expected));
        }
    }
}

} // namespace
} // namespace kv
