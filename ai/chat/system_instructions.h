#pragma once
// The instructions sent with every chat reply, and the split of an answer into the text to show
// and the suggested replies it ends with. Pure functions; any thread.

#include "ai/providers/ai_model_selection.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kv {

QString builtInAssistantText();
QString suggestedRepliesInstruction();

std::optional<QString> systemInstructions(const std::optional<QString>& systemPrompt, bool enabled, bool suggestedReplies,
                                          const std::optional<AIModelSelection>& model);

struct ExtractedChoices {
    QString text;
    QStringList choices;
    bool operator==(const ExtractedChoices&) const = default;
};

ExtractedChoices extractChoices(const QString& answer);

} // namespace kv
