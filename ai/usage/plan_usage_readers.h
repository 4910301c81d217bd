#pragma once
// How the agents' answers become plan usage: Claude's answer to the usage control request
// (read from its whole output) and the Codex app server's rate-limit result. Pure functions;
// they never fail, they only choose between usage, unavailable and failed.

#include "ai/usage/plan_usage.h"
#include "core/json_value.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv::PlanUsageReaders {

// The id the usage request carries and its answer echoes.
inline constexpr char claudeUsageRequestID[] = "kestrova-usage";

// True once a complete line (ended by "\n") mentions the request id: the read can stop.
bool claudeUsageAnswered(const QString& output);
// The reading from everything Claude printed.
PlanUsageReading claudeReading(const QString& output);
// The reading from Claude's usage object.
PlanUsageReading claudeUsage(const JSONValue& usage);

// "2025-10-10T18:00:00Z" or with a +hhmm offset; fractional seconds and an offset with a colon
// are accepted too.
std::optional<WallTime> parseResetTime(const QString& text);

// The display title of a ChatGPT plan id; the Codex client owns that table.
using ChatGPTPlanTitle = std::function<QString(const QString& planType)>;

// The usage in a Codex rate-limit result, or nothing when it holds no window.
std::optional<PlanUsage> codexRateLimits(const JSONValue& result, const ChatGPTPlanTitle& planTitle);
std::vector<PlanUsage::Window> codexWindows(const QString& limitID, const JSONValue& snapshot);
// The first usable reset credit; with `creditID`, only that one.
std::optional<PlanUsage::ResetCredit> codexResetCredit(const JSONValue& result,
                                                       const std::optional<QString>& creditID = std::nullopt);

} // namespace kv::PlanUsageReaders
