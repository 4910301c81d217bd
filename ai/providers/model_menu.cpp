/*
 * Builds the model menu from the settings and the agents' offers, and works out which effort goes
 * with a picked model. Options are first collected in one flat list, source by source, and then
 * cut into groups wherever the source changes. The effort functions look the selected model up
 * again in the same offers or connections, so they follow the current data and not what the menu
 * held when it was built. Nothing is kept between calls.
 */
#include "ai/providers/model_menu.h"

#include "core/localized_text.h"

namespace kv {

namespace {

AIMenuIcon modelIcon(const QString& model)
{
    if (auto brand = aiBrandForModel(model))
        return {AIMenuIcon::Kind::asset, aiBrandAssetName(*brand)};
    return {AIMenuIcon::Kind::symbol, QStringLiteral("sparkles")};
}

// An agent tied to one brand shows that brand whatever the model; only openCode takes its icon
// from the model.
AIMenuIcon agentIcon(InstalledAIKind kind, const QString& model)
{
    switch (kind) {
    case InstalledAIKind::codex: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::openAI)};
    case InstalledAIKind::claude: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::claude)};
    case InstalledAIKind::grok: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::grok)};
    case InstalledAIKind::cursor: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::cursor)};
    case InstalledAIKind::openCode: return modelIcon(model);
    }
    // Reached only by a value outside the listed kinds. Without a default label, compilers can
    // warn when a new kind is not handled above.
    return modelIcon(model);
}

// For openRouter and openAICompatible the provider does not tell whose model it is, so the icon
// depends on the model's identifier.
AIMenuIcon connectionIcon(const AIConnection& connection, const QString& model)
{
    switch (connection.provider) {
    case AIProviderKind::openAI: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::openAI)};
    case AIProviderKind::anthropic: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::claude)};
    case AIProviderKind::gemini: return {AIMenuIcon::Kind::asset, aiBrandAssetName(AIBrand::gemini)};
    case AIProviderKind::openRouter:
    case AIProviderKind::openAICompatible: return modelIcon(model);
    }
    return modelIcon(model);
}

// The pointer leads into `agents` and is valid only while that object lives unchanged. Null means
// either that the kind has no offers or that the identifier is not among them.
const AIAgentModel* agentModel(const AIAgentOffers& agents, InstalledAIKind kind, const QString& id)
{
    auto it = agents.models.find(kind);
    if (it == agents.models.end())
        return nullptr;
    for (const AIAgentModel& model : it->second) {
        if (model.id == id)
            return &model;
    }
    return nullptr;
}

// With efforts low, medium and high, Codex with default medium gets medium, and with a default
// that is not offered gets low, the first; it never prefers high by itself. Any other agent gets
// high here, or the first effort where high is missing.
std::optional<QString> resolvedAgentEffort(InstalledAIKind kind, const AIAgentModel& model)
{
    if (model.efforts.empty())
        return std::nullopt;
    auto offers = [&](const QString& id) {
        return std::any_of(model.efforts.begin(), model.efforts.end(), [&](const AIEffortChoice& e) { return e.id == id; });
    };
    if (kind == InstalledAIKind::codex) {
        if (model.defaultEffort && offers(*model.defaultEffort))
            return model.defaultEffort;
    } else if (offers(QStringLiteral("high"))) {
        return QStringLiteral("high");
    }
    return model.efforts.front().id;
}

} // namespace

// The current default model stays visible even when hidden in the settings, so the menu can still
// show it. The source must match too: the same identifier from another source stays hidden.
bool aiModelIsShown(const QString& model, const AIModelSource& source, const AISettingsStore& settings)
{
    if (settings.isModelShown(model, source))
        return true;
    const auto& current = settings.defaultModel();
    return current && current->source() == source && current->modelID() == model;
}

std::vector<AIModelOptionGroup> aiModelOptionGroups(const AISettingsStore& settings, const AIAgentOffers& agents)
{
    std::vector<AIModelOption> options;
    const AIModelSource onDevice{AIModelSource::Case::appleIntelligence, {}};
    if (settings.isAppleIntelligenceAvailable() && settings.isEnabled(onDevice))
        options.push_back({AIModelSelection::appleIntelligence(), tr("Local Model"), tr("On this computer"),
                           {AIMenuIcon::Kind::symbol, QStringLiteral("apple.intelligence")}});
    for (InstalledAIKind kind : allInstalledAIKinds) {
        // A source that is switched off is skipped before aiModelIsShown is asked, so even the
        // current default model disappears with it. The same holds for connections below.
        if (!settings.enabledInstalledProviders().contains(kind))
            continue;
        auto it = agents.models.find(kind);
        if (it == agents.models.end())
            continue;
        for (const AIAgentModel& model : it->second) {
            if (!aiModelIsShown(model.id, AIModelSource::agent(kind), settings))
                continue;
            options.push_back({AIModelSelection::agent(kind, model.id), model.name, installedAIKindName(kind),
                               agentIcon(kind, model.id)});
        }
    }
    for (const AIConnection& connection : settings.connections()) {
        const AIModelSource source = AIModelSource::api(connection.id);
        if (settings.disabledRoutes().contains(source.routeKey()))
            continue;
        for (const QString& model : connection.models) {
            if (!aiModelIsShown(model, source, settings))
                continue;
            options.push_back({AIModelSelection::api(connection.id, model), model, connection.title(),
                               connectionIcon(connection, model)});
        }
    }
    std::vector<AIModelOptionGroup> groups;
    // Compares with the last group only, which works because the loops above add each source's
    // options in one run; reordering them in between could split a source into several groups.
    // Options from A, A, B give two groups, and a source with no shown model gets none.
    for (AIModelOption& option : options) {
        const AIModelSource source = option.selection.source();
        if (groups.empty() || !(groups.back().source == source))
            groups.push_back({source, option.sourceTitle, {}});
        // The move comes last because the group's title is read from the option before it.
        groups.back().options.push_back(std::move(option));
    }
    return groups;
}

// The effort that comes in is not kept: picking a Claude model that offers low and high gives
// high, even if the selection said low. A model that is not found is still returned, but without
// an effort.
AIModelSelection aiValidatedSelection(const AIModelSelection& selection, const AISettingsStore& settings,
                                      const AIAgentOffers& agents)
{
    if (selection.kind == AIModelSelection::Case::appleIntelligence)
        return selection;
    std::optional<QString> effort;
    if (auto kind = selection.agentKind()) {
        if (const AIAgentModel* model = agentModel(agents, *kind, selection.model))
            effort = resolvedAgentEffort(*kind, *model);
    } else if (auto connection = settings.connection(selection.connection)) {
        if (auto options = connection->effectiveReasoningOptions(selection.model); options && !options->efforts.isEmpty())
            effort = options->resolvedEffort(std::nullopt);
    }
    return selection.withEffort(effort);
}

// An empty list covers several cases alike: no selection, the on-device model, an unknown model or
// connection, and a model without efforts.
std::vector<AIEffortChoice> aiEffortChoices(const std::optional<AIModelSelection>& selection,
                                            const AISettingsStore& settings, const AIAgentOffers& agents)
{
    if (!selection || selection->kind == AIModelSelection::Case::appleIntelligence)
        return {};
    if (auto kind = selection->agentKind()) {
        const AIAgentModel* model = agentModel(agents, *kind, selection->model);
        return model ? model->efforts : std::vector<AIEffortChoice>{};
    }
    std::vector<AIEffortChoice> choices;
    if (auto connection = settings.connection(selection->connection)) {
        if (auto options = connection->effectiveReasoningOptions(selection->model)) {
            for (const QString& effort : options->efforts)
                choices.push_back({effort, std::nullopt});
        }
    }
    return choices;
}

// Effort is left out on purpose: one model at low and at high counts as the same, while one
// identifier from two sources does not.
bool aiSameModel(const AIModelSelection& a, const AIModelSelection& b)
{
    return a.source() == b.source() && a.modelID() == b.modelID();
}

} // namespace kv
