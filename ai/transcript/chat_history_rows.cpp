/*
 * Turns conversations into a flat list of header and conversation rows in one pass, and supplies
 * the history screen's empty texts and list width. Rows refer to conversations by index, so they
 * hold only for the `results` they were built from.
 */
#include "ai/transcript/chat_history_rows.h"

#include "clipboard/clipboard_item.h"
#include "palette/kit/interface_metrics.h"

#include <QCoreApplication>

namespace kv {

std::vector<ChatHistoryListRow> chatHistoryListRows(const std::vector<ChatConversation>& results, const QDate& today,
                                                    int firstDayOfWeek)
{
    std::vector<ChatHistoryListRow> rows;
    // Room for one header per recency bucket; repeated headers just make the vector grow.
    rows.reserve(results.size() + 5);
    std::optional<DateSection> previous;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const DateSection bucket = dateSection(results[i].updatedAt.toLocalTime().date(), today, firstDayOfWeek);
        // An empty `previous` differs from any bucket, so the first conversation gets a header and
        // rows.front() is one.
        if (bucket != previous) {
            const QString title = dateSectionTitle(bucket);
            ChatHistoryListRow header;
            header.header = title;
            header.identity = QStringLiteral("header-") + title;
            rows.push_back(std::move(header));
        }
        ChatHistoryListRow row;
        row.conversation = std::int64_t(i);
        row.identity = results[i].id.toString(QUuid::WithoutBraces);
        rows.push_back(std::move(row));
        previous = bucket;
    }
    if (!rows.empty())
        for (ChatHistoryListRow& row : rows)
            row.isFirst = row.isHeader() && row.identity == rows.front().identity;
    return rows;
}

QString chatHistoryEmptyText(bool storeAvailable, bool anyStored)
{
    // Checked first, so an unavailable store is reported whatever `anyStored` says.
    if (!storeAvailable)
        return QCoreApplication::translate("ChatHistory", "Chat history is unavailable");
    if (!anyStored)
        return QCoreApplication::translate("ChatHistory", "No chats yet");
    return QCoreApplication::translate("ChatHistory", "No matching chats");
}

int chatHistoryListWidth(double scale)
{
    return int(kit::InterfaceMetrics{scale}.scaled(290));
}

} // namespace kv
