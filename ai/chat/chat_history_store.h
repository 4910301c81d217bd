#pragma once
// "ai-chats.sqlite3": every stored chat, written one conversation per transaction on one
// connection of the main thread (WAL, a busy time-out, 0600 in a 0700 folder), and the list of
// stored conversations kept in memory after the first reload. A save the database refuses is
// rolled back, reported once through `saveFailed`, and the conversation is written whole at its
// next save. The retention prune compacts the file on a connection of its own off the main
// thread. Main thread.

#include "ai/chat/chat_message.h"
#include "core/sqlite.h"

#include <QObject>
#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace kv {

// A conversation as sync carries it: no images and documents.
struct ChatSyncPayload {
    QUuid id;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::vector<ChatMessage> messages;
    std::optional<AIModelSelection> model;
    std::optional<ChatPresetStamp> preset;
    std::optional<QString> customTitle;
    std::optional<QString> generatedTitle;
    bool isPinned = false;
    bool operator==(const ChatSyncPayload&) const = default;

    // The session to store: exactly the payload's messages, each with the images and documents of
    // the first local message of the same id (attachments never travel).
    ChatSession makeSession(const std::optional<ChatSession>& local) const;
};

class ChatHistoryStore : public QObject {
    Q_OBJECT
public:
    // The schema script, run at every open.
    static const char* schemaScript();
    static constexpr int kBusyTimeoutMs = 3000;

    explicit ChatHistoryStore(QString databasePath, QObject* parent = nullptr);
    ~ChatHistoryStore() override;

    const QString& databasePath() const { return m_path; }
    const std::vector<ChatConversation>& conversations() const { return m_conversations; }
    bool isAvailable() const { return m_available; }
    bool isOpen() const { return bool(m_db); }
    // True once `reload` has read the list from the file, until `close`: before that an empty
    // list says nothing about what is stored.
    bool isLoaded() const { return m_loaded; }

    bool openIfNeeded();
    void close();

    // True when the conversation was committed (a session without messages is not written).
    bool save(const ChatSession& session);
    // True while the last save of the conversation failed and nothing has written or deleted it
    // since: what its chat holds exists nowhere else.
    bool isUnsaved(const QUuid& id) const { return m_rewriteWhole.contains(id); }
    std::optional<ChatSession> session(const QUuid& id);

    void reload();
    std::optional<ChatConversation> conversation(const QUuid& id) const;
    std::vector<ChatConversation> search(const QString& query) const;
    void rename(const QString& title, const QUuid& id);
    void setPinned(bool pinned, const QUuid& id);
    void setGeneratedTitle(const QString& title, const QUuid& id);
    void setModel(const AIModelSelection& model, const QUuid& id);
    // Deletes the unpinned conversations changed before the cut-off; the count deleted.
    int prune(const QDateTime& cutoff);
    bool remove(const QUuid& id);
    void deleteAllUnpinned();
    bool applySyncPayload(const ChatSyncPayload& payload);

Q_SIGNALS:
    void conversationsChanged();
    void availabilityChanged(bool available);
    // Once per run of failed saves; the next successful save re-arms it.
    void saveFailed();

private:
    enum class Detail { customTitle, generatedTitle, pinned, model };
    struct DetailValue {
        Detail detail;
        std::optional<QString> text;
        bool flag = false;
    };
    bool setDetail(const DetailValue& value, const QUuid& id);
    bool upsertConversation(const ChatSession& session);
    bool writeMessages(const ChatSession& session, bool whole);
    bool writeChildren(const ChatMessage& message, const QString& messageID);
    bool savePreset(const ChatSession& session);
    void replaceConversation(ChatConversation conversation);
    void publish(std::vector<ChatConversation> list);
    void setAvailable(bool available);
    void reportSaveFailure(const QUuid& id);
    void compactOffMain();

    QString m_path;
    sql::Database m_db;
    bool m_available = true;
    bool m_loaded = false;
    std::vector<ChatConversation> m_conversations;
    // Conversations whose last save failed: the next save writes every message again.
    std::set<QUuid> m_rewriteWhole;
    bool m_failureReported = false;
};

} // namespace kv
