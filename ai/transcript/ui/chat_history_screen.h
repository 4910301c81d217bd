#pragma once
// The palette's chat history screen: the stored conversations matching the query under recency
// headers, the selected one's transcript beside them, and opening, deleting one and deleting
// all unpinned ones. The screen keeps nothing between draws: the query and the selection are the
// palette's, the conversations the history store's. The preview of a stored conversation is read
// on a connection of its own off the main thread. Main thread.

#include "ai/chat/chat_message.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "palette/core/palette_screen.h"

#include <functional>
#include <memory>

namespace kv {

class AIChatSurfacesState;
class PaletteState;
class Scheduler;
namespace kit {
class KitEnvironment;
}

// The last conversation the preview read, kept across draws so that a redraw of the palette
// does not read it again; a newer save of the conversation makes it stale.
struct ChatHistoryPreviewCache {
    QUuid id;
    QDateTime updatedAt;
    ChatSession session;
};

struct ChatHistoryScreenServices {
    AIChatSurfacesState* chats = nullptr;
    PaletteState* palette = nullptr;
    kit::KitEnvironment* kit = nullptr;
    Scheduler* scheduler = nullptr; // drives the list's thin scroll bar
    ChatTextWriter writeText;
    std::function<void()> openActions;
    // Hides the palette and opens the conversation in the chat window.
    std::function<void(const QUuid&)> openChatConversation;
    // Asks "Delete all chats?" and, when confirmed, deletes every unpinned conversation.
    std::function<void()> confirmDeleteAll;
    std::shared_ptr<ChatHistoryPreviewCache> previews = std::make_shared<ChatHistoryPreviewCache>();
    QString primaryActionTitle;
    // Whether reasoning blocks of the preview start open.
    bool expandsReasoning = false;
};

class ChatHistoryScreen final : public PaletteScreen {
public:
    explicit ChatHistoryScreen(ChatHistoryScreenServices services);

    std::int64_t rowCount() const override { return std::int64_t(m_rows.size()); }
    QString primaryActionTitle() const override { return m_services.primaryActionTitle; }
    std::optional<PopoverMenuContent> actionMenuModel(std::int64_t index) const override;
    void activate(std::int64_t index) override;
    bool rowCommand(const PaletteRowCommand& command, std::int64_t index) override;
    QWidget* content(QWidget* parent, std::int64_t selection, const ScrollIntent& scroll) override;

    const std::vector<ChatConversation>& rows() const { return m_rows; }
    std::optional<ChatConversation> conversationAt(std::int64_t index) const;

private:
    void open(const ChatConversation& conversation);
    void startDeleteAll();

    ChatHistoryScreenServices m_services;
    std::vector<ChatConversation> m_rows;
};

} // namespace kv
