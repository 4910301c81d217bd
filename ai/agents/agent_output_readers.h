#pragma once
// What an installed agent offers, read from what its own commands print: Grok's and Cursor's
// model lists, Claude's models and account from its answer to the initialize request,
// OpenCode's models from its server's listing, and whether a text shows a signed-in user.
// Pure; never fail (malformed input gives an empty list or nothing); any thread.

#include "ai/agents/installed_ai.h"

#include <QString>

#include <optional>
#include <vector>

namespace kv {

// Removes colour and cursor escapes (ESC "[" digits and semicolons, one letter).
QString strippingTerminalEscapes(const QString& text);
// True unless the text says "not authenticated" or "not signed in".
bool outputShowsSignedIn(const QString& text);

std::vector<InstalledAIModel> grokModels(const QString& output);
std::vector<InstalledAIModel> cursorModels(const QString& output);
std::vector<InstalledAIModel> claudeModels(const QString& output);
// The name shown for a Claude model entry, always starting with "Claude".
QString claudeModelName(const QJsonObject& entry, const QString& value);
std::optional<InstalledAIAccount> claudeAccount(const QString& output);
std::vector<InstalledAIModel> openCodeModels(const QString& json);

} // namespace kv
