/*
 * Turns a provider's model list into suggestions for typed text, and copies what discovery
 * reported about models into a connection. The two functions share no state. The search filters
 * first, then ranks and sorts positions, and copies models out last; the merge changes the
 * connection in place and skips every model the connection does not list.
 */
#include "ai/window/pickers/ai_model_search.h"

#include <QLocale>

#include <algorithm>

namespace kv {

namespace AIModelDiscovery {

std::vector<Model> matchingModels(const std::vector<Model>& models, const QString& query,
                                  const std::set<QString>& excluded, int limit)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty() || limit <= 0)
        return {};
    const QLocale locale;
    const QString folded = locale.toLower(trimmed);
    struct Kept {
        int rank;
        std::size_t position;
    };
    // Positions are kept instead of models, so only the results within the limit are copied.
    std::vector<Kept> kept;
    for (std::size_t i = 0; i < models.size(); ++i) {
        const Model& model = models[i];
        if (excluded.contains(model.id))
            continue;
        const bool inId = locale.toLower(model.id).contains(folded);
        if (!inId && !locale.toLower(model.name).contains(folded))
            continue;
        // Equal and prefix ranks fold case without the user's locale; containment follows it.
        const int rank = searchRank(model, trimmed);
        kept.push_back({rank <= 3 ? rank : (inId ? 4 : 5), i});
    }
    // Positions were added in ascending order, so a stable sort is what leaves equal ranks in list
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.rank < b.rank; });
    std::vector<Model> out;
    for (std::size_t i = 0; i < kept.size() && int(i) < limit; ++i)
        out.push_back(models[kept[i].position]);
    return out;
}

} // namespace AIModelDiscovery

void mergeDiscoveredModels(AIConnection& connection, const std::vector<AIModelDiscovery::Model>& models)
{
    for (const AIModelDiscovery::Model& model : models) {
        if (!connection.models.contains(model.id))
            continue;
        // A model without a reported limit leaves a stored one alone, and the map is created only
        // once there is a limit to hold.
        if (model.maxOutputTokens) {
            if (!connection.outputLimits)
                connection.outputLimits.emplace();
            (*connection.outputLimits)[model.id] = *model.maxOutputTokens;
        }
        // Options already stored were chosen or kept by the user; discovery never replaces them.
        if (connection.reasoningOptions && connection.reasoningOptions->contains(model.id))
            continue;
        if (!model.reasoningOptions || model.reasoningOptions->efforts.isEmpty())
            continue;
        // Only the effort names go through here, as a set, so their discovered order is lost.
        if (!connection.standardEfforts().isEmpty()) {
            const QStringList& efforts = model.reasoningOptions->efforts;
            connection.setReasoningEfforts(std::set<QString>(efforts.begin(), efforts.end()), model.id);
            continue;
        }
        if (!connection.reasoningOptions)
            connection.reasoningOptions.emplace();
        (*connection.reasoningOptions)[model.id] = *model.reasoningOptions;
    }
}

} // namespace kv
