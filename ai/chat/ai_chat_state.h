#pragma once
// One open chat on one surface: its session, whether a reply streams, a one-line notice, the
// staged attachments, the composer's draft and the tool scope; and the reply machinery that
// reads a provider's stream into the newest message. Streamed text reaches the session at most
// every 40 ms on the monotonic clock (the first fragment after a quiet spell at once), so a fast
// stream costs the views about 25 updates a second. A reply is known by its generation: a
// stopped reply never touches the session again. Setters notify only on a real change.
// Whatever the provider does, a reply ends: one that brings nothing for the idle limit, runs
// past the overall limit (time a tool runs counts for neither) or grows past what one reply may
// hold is stopped with a sentence, keeping what arrived. Main thread.

#include "ai/chat/chat_message.h"
#include "ai/chat/chat_preset_store.h"
#include "ai/providers/ai_provider.h"
#include "platform/clock.h"
#include "platform/scheduler.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class ChatHistoryStore;

struct ChatAttachment {
    QUuid id;
    // Exactly one of the two; the bytes are implicitly shared, so copies of a session are cheap.
    std::optional<AIImage> image;
    std::optional<AIDocument> document;
    QString name;
    QByteArray preview;
    bool operator==(const ChatAttachment&) const = default;
    qint64 payloadSize() const { return image ? image->data.size() : document ? document->data.size() : 0; }
};

enum class ChatAttachmentRefusal { unsupported, count, size, textTooLong, undecodable, unreadable, imagesUnsupported,
                                   documentsUnsupported };
QString chatAttachmentRefusalMessage(ChatAttachmentRefusal refusal, const QString& extension = {});

// The bounds of one reply. Defaults for the program; tests shorten them.
struct ChatReplyLimits {
    Duration idle = std::chrono::seconds(90);
    Duration overall = std::chrono::minutes(10);
    // Answer and reasoning text together.
    qsizetype maxCharacters = kMaxMessageCharacters;
};

class AIChatState : public QObject {
    Q_OBJECT
public:
    static constexpr Duration kFlushInterval = std::chrono::milliseconds(40);

    AIChatState(ChatHistoryStore& history, const Clock& clock, Scheduler& scheduler, QObject* parent = nullptr);
    ~AIChatState() override;

    const ChatSession& session() const { return m_session; }
    bool isStreaming() const { return m_isStreaming; }
    bool isThinking() const { return m_isThinking; }
    const std::optional<QString>& notice() const { return m_notice; }
    const std::vector<ChatAttachment>& pendingAttachments() const { return m_pendingAttachments; }
    const QString& draft() const { return m_draft; }
    const ChatToolScope& toolScope() const { return m_toolScope; }
    qint64 stagingGeneration() const { return m_stagingGeneration; }
    qint64 replyGeneration() const { return m_replyGeneration; }
    ChatHistoryStore& history() const { return m_history; }
    const ChatReplyLimits& replyLimits() const { return m_limits; }
    void setReplyLimits(ChatReplyLimits limits) { m_limits = limits; }

    void replaceSession(ChatSession session);
    void setNotice(std::optional<QString> notice);
    void setDraft(QString draft);
    void setToolScope(ChatToolScope scope);
    void setModel(const AIModelSelection& model);
    // Only an empty, idle chat takes a preset (none clears the stamp, the model and the scope).
    bool applyPreset(const std::optional<ChatPreset>& preset);
    void refreshPreset(const QUuid& presetID, const std::optional<ChatPreset>& preset);
    void newChat();
    bool loadConversation(const QUuid& id);
    // Writes the chat again when its last save failed: before the chat is left, or the program quits.
    void saveIfUnsaved();
    std::optional<ChatAttachmentRefusal> addAttachment(ChatAttachment attachment);
    void removeAttachment(const QUuid& id);
    bool removeLastAttachment();
    // Drops every staged attachment and those still being read.
    void clearAttachments();
    std::optional<QString> lastReplyText() const;
    std::optional<AIUsage> lastUsage() const;

    // The user's turn: false (nothing changes) for an empty turn or while a reply streams.
    bool submit(const QString& text, std::shared_ptr<AIProvider> provider, const std::optional<AIModelSelection>& model,
                bool webSearch, const std::optional<QString>& instructions, qint64 historyBudget,
                const std::optional<QString>& addressedServer);
    void beginReply(std::shared_ptr<AIProvider> provider, bool webSearch, const std::optional<QString>& instructions,
                    qint64 historyBudget);
    void stopReply();
    void applyEvent(const AIStreamEvent& event);
    void finishReply(ChatMessage::State state, const QString& text);
    void flushPending();

    std::function<void(AIChatState&)> onReplyFinished;

    // The sentences a reply ends with when it outran a limit.
    static QString timedOutMessage();

Q_SIGNALS:
    void sessionChanged();
    void streamingChanged(bool streaming);
    void thinkingChanged(bool thinking);
    void noticeChanged();
    void attachmentsChanged();
    void draftChanged();
    void toolScopeChanged();
    // The user (or the program) stopped a streaming reply: every request of the chat ends.
    void replyStopped();

private:
    QDateTime now() const;
    void setStreaming(bool value);
    void setThinking(bool value);
    void setAttachments(std::vector<ChatAttachment> list);
    bool newestIsAssistant() const { return !m_session.messages.empty() && m_session.messages.back().role == ChatMessage::Role::assistant; }
    void writeBack(ChatMessage message);
    void scheduleFlush();
    void discardPending();
    void applyReasoning(ChatMessage& message, const QString& text);
    void closeReasoning(ChatMessage& message);
    // Restarts the idle watch, or holds it while a tool runs.
    void watchIdle();
    void endForLimit(const QString& sentence);
    void armOverall();
    // Takes what of a fragment still fits in the reply; false when the reply is now full.
    bool admit(QString& fragment);

    ChatHistoryStore& m_history;
    const Clock& m_clock;
    Scheduler& m_scheduler;
    ChatSession m_session;
    bool m_isStreaming = false;
    bool m_isThinking = false;
    std::optional<QString> m_notice;
    std::vector<ChatAttachment> m_pendingAttachments;
    QString m_draft;
    ChatToolScope m_toolScope;
    qint64 m_stagingGeneration = 0;
    std::shared_ptr<AIEventStream> m_replyStream;
    qint64 m_replyGeneration = 0;
    QString m_pendingText;
    QString m_pendingReasoning;
    std::optional<MonotonicTime> m_reasoningStartedAt;
    ScheduledTask m_flushTask;
    MonotonicTime m_lastFlush;
    ChatReplyLimits m_limits;
    ScheduledTask m_idleTask;
    ScheduledTask m_overallTask;
    qsizetype m_replyCharacters = 0;
    MonotonicTime m_lastEventAt;
    MonotonicTime m_overallDeadline;
    // When the running tool started; the reply's clocks stand still meanwhile.
    std::optional<MonotonicTime> m_toolStartedAt;
};

} // namespace kv
