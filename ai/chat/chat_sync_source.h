#pragma once
// The stored chats as a sync source: one item per conversation (key: its id in lower case,
// version: a digest of its list row), sent as compact JSON without images and documents, and
// received conversations and deletions applied through the chat surfaces, so that an open chat
// takes the received version. Nothing is offered or applied while AI is off, and a chat whose
// reply still streams is not sent. Main thread.

#include "ai/chat/ai_chat_surfaces.h"
#include "sync/sync_source.h"

#include <QJsonObject>

namespace kv {

QJsonObject chatSyncPayloadJson(const ChatSyncPayload& payload);
std::optional<ChatSyncPayload> chatSyncPayloadFromJson(const QByteArray& bytes);
ChatSyncPayload chatSyncPayloadOf(const ChatSession& session, const ChatConversation& conversation);
// The version of a conversation: SHA-256 of its list row's changing fields.
QString chatSyncVersion(const ChatConversation& conversation);

class ChatSyncSource final : public SyncSource {
public:
    // `observeActive`, when given, calls back when `isActive`'s answer may have changed (the AI
    // switch), which changes what the source offers: a change to tell at once, not at the next pass.
    ChatSyncSource(AIChatSurfacesState& chats, std::function<bool()> isActive,
                   std::function<Subscription(std::function<void()>)> observeActive = {});

    SyncSourceID id() const override { return SyncSourceID::chats; }
    // With AI off, or before the list was read from the file (at start, and after AI was
    // switched off and on), the chats cannot be listed: an empty list would read as every
    // synced chat deleted here.
    bool isReady() const override;
    [[nodiscard]] Subscription observeChanges(std::function<void()> callback) override;
    std::map<QString, QString> versions() override;
    std::optional<QByteArray> payload(const QString& key) override;
    // The keys whose payload decoded but could not be stored; every key while AI is off.
    std::set<QString> apply(const SyncChanges& changes) override;
    // The losing side of a chat continued here and on another computer at once becomes a chat
    // of its own, titled with " (Conflicted Copy)".
    bool keepsConflictCopies() const override { return true; }
    std::optional<SyncConflictCopy> keepConflictCopy(const QString& key, const QByteArray& bytes) override;

private:
    AIChatSurfacesState& m_chats;
    std::function<bool()> m_isActive;
    std::function<Subscription(std::function<void()>)> m_observeActive;
};

} // namespace kv
