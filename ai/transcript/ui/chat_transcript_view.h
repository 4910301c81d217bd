#pragma once
// The scrolling transcript of one conversation: a row per message (the user's text in a tinted
// bubble on the trailing side, a reply as rendered Markdown per text segment), the token line,
// and the following of the tail while a reply streams. A row is rebuilt only when its message
// or its highlight changed, so a streaming reply leaves the rows above it alone. Main thread.

#include "ai/chat/chat_message.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/transcript/chat_find.h"
#include "ai/transcript/transcript_follow.h"

#include <QScrollArea>

#include <functional>
#include <map>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kv {

enum class ChatSurface { palette, window };

class ChatMessageRow : public QWidget {
    Q_OBJECT
public:
    ChatMessageRow(QWidget* parent, ChatTextWriter writer, kit::KitEnvironment* environment);

    // True when the row changed.
    bool setMessage(const ChatMessage& message, std::optional<ChatTextHighlight> highlight, std::optional<QString> status,
                    bool offersRegenerate);
    const ChatMessage& message() const { return m_message; }
    // The rendered text views of the reply's segments (none for a user message).
    const std::vector<ChatMarkdownText*>& texts() const { return m_texts; }
    QLabel* userText() const { return m_userText; }
    QToolButton* copyButton() const { return m_copy; }
    int rebuildCount() const { return m_rebuilds; }

    // Copies the message's text; the button confirms only a write that took.
    bool copy();

Q_SIGNALS:
    void regenerateRequested();
    void currentMatchMoved(QWidget* view, QRectF rect);
    void copyFailed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    ChatTextWriter m_writer;
    kit::KitEnvironment* m_environment = nullptr;
    ChatMessage m_message;
    std::optional<ChatTextHighlight> m_highlight;
    std::optional<QString> m_status;
    bool m_offersRegenerate = false;
    bool m_built = false;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_userText = nullptr;
    QLabel* m_statusLabel = nullptr;
    std::vector<ChatMarkdownText*> m_texts;
    QToolButton* m_copy = nullptr;
    QToolButton* m_regenerate = nullptr;
    int m_rebuilds = 0;
};

class ChatTranscriptView : public QScrollArea {
    Q_OBJECT
public:
    ChatTranscriptView(ChatSurface surface, ChatTextWriter writer, kit::KitEnvironment* environment = nullptr,
                       QWidget* parent = nullptr);

    void setMessages(const std::vector<ChatMessage>& messages, std::optional<QString> status,
                     std::optional<AIUsage> usage, std::optional<ChatFindHighlight> find, bool offersRegenerate);
    bool followsTail() const { return m_follow.followsTail(); }
    void resumeFollowing();
    const std::vector<ChatMessageRow*>& rows() const { return m_rows; }
    QLabel* tokenLine() const { return m_tokens; }
    QToolButton* jumpButton() const { return m_jump; }

Q_SIGNALS:
    void regenerateRequested();
    void copyFailed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scrolled();
    void scrollToTail();
    void placeJumpButton();
    void scrollToMatch(QWidget* view, const QRectF& rect);

    ChatSurface m_surface;
    ChatTextWriter m_writer;
    kit::KitEnvironment* m_environment = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<ChatMessageRow*> m_rows;
    QLabel* m_tokens = nullptr;
    QToolButton* m_jump = nullptr;
    TranscriptFollow m_follow;
    std::optional<ChatFindOccurrence> m_lastCurrent;
    bool m_tailQueued = false;
};

} // namespace kv
