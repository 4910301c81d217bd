#pragma once
// The chat history list as rows: recency headers ("Today", "Yesterday", "This Week", "This
// Month", "Earlier") over the conversations in the order given, and the texts the history
// screen shows when it has no rows. Plain code, no widgets.

#include "ai/chat/chat_message.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <vector>

namespace kv {

struct ChatHistoryListRow {
    QString header;                  // set for a header row
    std::int64_t conversation = -1;  // index into the results, for a conversation row
    QString identity;                // "header-" + title, or the conversation's UUID text
    bool isFirst = false;            // a header whose identity is the first row's
    bool isHeader() const { return conversation < 0; }
    bool operator==(const ChatHistoryListRow&) const = default;
};

// One walk over `results` without sorting: a header opens every run of one recency bucket, so a
// list out of date order repeats a bucket's header. `firstDayOfWeek` as Qt numbers weekdays.
std::vector<ChatHistoryListRow> chatHistoryListRows(const std::vector<ChatConversation>& results, const QDate& today,
                                                    int firstDayOfWeek);

// What the screen says without rows: the store is unavailable, holds nothing, or nothing matches.
QString chatHistoryEmptyText(bool storeAvailable, bool anyStored);

// The list column's width: 290 points, scaled.
int chatHistoryListWidth(double scale);

} // namespace kv
