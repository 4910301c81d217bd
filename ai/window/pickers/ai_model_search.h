#pragma once
// What the connection editor makes of a provider's model list: the suggestions for the text typed
// in the model field (best match first), and the merge that copies the output limits and
// reasoning options discovery reported onto the connection being edited. Pure value work.

#include "ai/providers/model_discovery.h"

#include <set>
#include <vector>

namespace kv {

namespace AIModelDiscovery {

// At most `limit` models whose id or name contains the trimmed query, none of `excluded`, by
// rank (exact id, exact name, id prefix, name prefix, id contains, name contains), ties in list
// order. Identifiers are excluded with case.
std::vector<Model> matchingModels(const std::vector<Model>& models, const QString& query,
                                  const std::set<QString>& excluded, int limit);

} // namespace AIModelDiscovery

// Only the models the connection lists: their output limits (a later duplicate wins) and, when
// the connection has none for them yet, their reasoning options (the standard levels of the
// connection's kind, else exactly as discovered).
void mergeDiscoveredModels(AIConnection& connection, const std::vector<AIModelDiscovery::Model>& models);

} // namespace kv
