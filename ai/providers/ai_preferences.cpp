#include "ai/providers/ai_preferences.h"

#include "core/localized_text.h"

#include <QCoreApplication>

namespace kv {

int aiRetentionRawValue(AIRetention value)
{
    switch (value) {
    case AIRetention::week: return 7;
    case AIRetention::month: return 30;
    case AIRetention::threeMonths: return 90;
    case AIRetention::forever: return -1;
    }
    return -1;
}

std::optional<AIRetention> aiRetentionFromRawValue(qint64 raw)
{
    for (AIRetention v : {AIRetention::week, AIRetention::month, AIRetention::threeMonths, AIRetention::forever}) {
        if (aiRetentionRawValue(v) == raw)
            return v;
    }
    return std::nullopt;
}

QString aiRetentionTitle(AIRetention value)
{
    switch (value) {
    case AIRetention::week: return tr("7 Days");
    case AIRetention::month: return tr("30 Days");
    case AIRetention::threeMonths: return tr("3 Months");
    case AIRetention::forever: return tr("Forever");
    }
    return {};
}

std::optional<QDateTime> aiRetentionCutoff(AIRetention value, const QDateTime& now)
{
    if (value == AIRetention::forever)
        return std::nullopt;
    return now.addSecs(-qint64(aiRetentionRawValue(value)) * 86400);
}

int aiOpensToRawValue(AIOpensTo value)
{
    return value == AIOpensTo::newConversation ? 1 : 0;
}

QString aiOpensToTitle(AIOpensTo value)
{
    return value == AIOpensTo::newConversation ? tr("A New Conversation") : tr("Recent Conversation");
}

int aiNewChatAfterRawValue(AINewChatAfter value)
{
    switch (value) {
    case AINewChatAfter::twoMinutes: return 2;
    case AINewChatAfter::fiveMinutes: return 5;
    case AINewChatAfter::tenMinutes: return 10;
    case AINewChatAfter::thirtyMinutes: return 30;
    case AINewChatAfter::never: return -1;
    }
    return -1;
}

std::optional<AINewChatAfter> aiNewChatAfterFromRawValue(qint64 raw)
{
    for (AINewChatAfter v : {AINewChatAfter::twoMinutes, AINewChatAfter::fiveMinutes, AINewChatAfter::tenMinutes,
                             AINewChatAfter::thirtyMinutes, AINewChatAfter::never}) {
        if (aiNewChatAfterRawValue(v) == raw)
            return v;
    }
    return std::nullopt;
}

QString aiNewChatAfterTitle(AINewChatAfter value)
{
    if (value == AINewChatAfter::never)
        return tr("Never");
    // One sentence of the catalogue with its plural forms: languages that decline the word by the
    // number get 2, 5, 10 and 30 right.
    return QCoreApplication::translate("Kestrova", "%n Minutes", nullptr, aiNewChatAfterRawValue(value));
}

int aiToolRoundsRawValue(AIToolRounds value)
{
    switch (value) {
    case AIToolRounds::ten: return 10;
    case AIToolRounds::twentyFive: return 25;
    case AIToolRounds::fifty: return 50;
    case AIToolRounds::hundred: return 100;
    case AIToolRounds::unlimited: return -1;
    }
    return -1;
}

std::optional<AIToolRounds> aiToolRoundsFromRawValue(qint64 raw)
{
    for (AIToolRounds v : {AIToolRounds::ten, AIToolRounds::twentyFive, AIToolRounds::fifty, AIToolRounds::hundred,
                           AIToolRounds::unlimited}) {
        if (aiToolRoundsRawValue(v) == raw)
            return v;
    }
    return std::nullopt;
}

QString aiToolRoundsTitle(AIToolRounds value)
{
    if (value == AIToolRounds::unlimited)
        return tr("Unlimited");
    return QString::number(aiToolRoundsRawValue(value));
}

std::optional<int> aiToolRoundsLimit(AIToolRounds value)
{
    if (value == AIToolRounds::unlimited)
        return std::nullopt;
    return aiToolRoundsRawValue(value);
}

} // namespace kv
