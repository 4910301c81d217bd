#pragma once
// The two chat surfaces, Quick AI in the palette and the AI Chat window, and the replies still
// running after their chat left the window. Every change of which chat a surface shows goes
// through here, so a running reply is kept alive and no chat shows on two surfaces; chats that
// sync brings in or takes away reach the open chats here too, so an open chat never writes an
// older version over them. Main thread.

#include "ai/chat/ai_chat_state.h"
#include "ai/chat/chat_history_store.h"
#include "settings/values/ai_settings_types.h"

#include <QObject>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kv {

class AIChatSurfacesState : public QObject {
    Q_OBJECT
public:
    AIChatSurfacesState(ChatHistoryStore& history, const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    ~AIChatSurfacesState() override;

    ChatHistoryStore& history() const { return m_history; }
    AIChatState& quickAI() const { return *m_quickAI; }
    AIChatState& window() const { return *m_window; }
    std::size_t answeringElsewhereCount() const { return m_answeringElsewhere.size(); }

    // Quick AI, the window, then the replies answering elsewhere.
    std::vector<AIChatState*> liveStates() const;
    std::set<QUuid> answeringConversationIDs() const;
    void setReplyFinishedHandler(std::function<void(AIChatState&)> handler);
    // Agents that keep a conversation of their own (Codex's thread) drop it when its chat is
    // deleted, so nothing of a deleted chat is carried into a later one.
    void setConversationForgetter(std::function<void(const QUuid&)> forget);
    // The bounds of every reply, of the chats open now and of those made later.
    void setReplyLimits(const ChatReplyLimits& limits);

    void newChat();
    bool openConversationInWindow(const QUuid& id);
    bool openConversation(const QUuid& id);
    bool continueInWindow(const QString& text);
    void prepareWindow(AIOpensTo opensTo, AINewChatAfter newChatAfter, const QDateTime& now);
    void deleteConversation(const QUuid& id);
    void deleteAllConversations();
    void resetAll();

    // A conversation received through sync: stored, and taken by the idle open chats showing it.
    bool applySyncPayload(const ChatSyncPayload& payload);

Q_SIGNALS:
    void surfacesChanged();

private:
    std::unique_ptr<AIChatState> makeState();
    void replaceWindowState(std::unique_ptr<AIChatState> state);
    void dropEndedElsewhere();

    ChatHistoryStore& m_history;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::unique_ptr<AIChatState> m_quickAI;
    std::unique_ptr<AIChatState> m_window;
    std::map<QUuid, std::unique_ptr<AIChatState>> m_answeringElsewhere;
    std::function<void(AIChatState&)> m_onReplyFinished;
    std::function<void(const QUuid&)> m_forgetConversation;
    ChatReplyLimits m_limits;
};

} // namespace kv
