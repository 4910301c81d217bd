#pragma once
// The streamed request bodies of the three HTTP dialects: Responses, Chat Completions and
// Anthropic Messages. Pure functions; any thread.

#include "ai/providers/ai_connection.h"
#include "ai/providers/ai_request.h"

#include <QJsonObject>

namespace kv {

QJsonObject responsesBody(const AIRequest& request, const AIHTTPConfiguration& configuration);
QJsonObject chatCompletionsBody(const AIRequest& request, const AIHTTPConfiguration& configuration);
QJsonObject anthropicBody(const AIRequest& request, const AIHTTPConfiguration& configuration);
// The body of the configuration's dialect.
QJsonObject requestBody(const AIRequest& request, const AIHTTPConfiguration& configuration);

} // namespace kv
