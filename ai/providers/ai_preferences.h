#pragma once
// Raw values, titles and cut-offs of the AI chat preferences (how long chats are kept, what the
// chat opens to, when a new chat starts, how many tool rounds a reply may run).

#include "settings/values/ai_settings_types.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kv {

int aiRetentionRawValue(AIRetention value);
std::optional<AIRetention> aiRetentionFromRawValue(qint64 raw);
QString aiRetentionTitle(AIRetention value);
// The moment before which chats are deleted; nothing for forever.
std::optional<QDateTime> aiRetentionCutoff(AIRetention value, const QDateTime& now);

int aiOpensToRawValue(AIOpensTo value);
QString aiOpensToTitle(AIOpensTo value);

int aiNewChatAfterRawValue(AINewChatAfter value);
std::optional<AINewChatAfter> aiNewChatAfterFromRawValue(qint64 raw);
QString aiNewChatAfterTitle(AINewChatAfter value);

int aiToolRoundsRawValue(AIToolRounds value);
std::optional<AIToolRounds> aiToolRoundsFromRawValue(qint64 raw);
QString aiToolRoundsTitle(AIToolRounds value);
// The round limit; nothing for unlimited.
std::optional<int> aiToolRoundsLimit(AIToolRounds value);

} // namespace kv
