#pragma once
// What the chat's model menus show: every model option in one list (the groups of the model
// menu one after the other), the model button's title and icon, and the title of an effort.
// Rebuilt from the current settings on every ask. Main thread.

#include "ai/providers/model_menu.h"

#include <optional>
#include <vector>

namespace kv {

std::vector<AIModelOption> chatModelOptions(const AISettingsStore& settings, const AIAgentOffers& agents);
// "Choose Model" without a selection; else the title of the first option of the same source
// and model (the effort is not compared), else the model id; 27 characters or more keep their
// first and last 13 around "…".
QString chatModelTitle(const std::optional<AIModelSelection>& selection, const std::vector<AIModelOption>& options);
AIMenuIcon chatModelIcon(const std::optional<AIModelSelection>& selection, const AISettingsStore& settings);
// "Extra high" for "xhigh", "Max" for "max"; other ids with their first letter upper-cased.
QString reasoningEffortTitle(const QString& effort);

} // namespace kv
