#pragma once
// The scrolling transcript of one conversation: a row per message (the user's text in a tinted
// bubble on the trailing side, a reply as rendered Markdown per text segment), the token line,
// and the following of the tail while a reply streams. A row is rebuilt only when its message
// or its highlight changed, so a streaming reply leaves the rows above it alone.
//
// Only the rows in and near the view are built: every other row is an empty placeholder as tall
// as the row was when last built at this width and content, or as its text is estimated to be,
// so a chat of a thousand messages builds and lays out a screenful. Main thread.

#include "ai/chat/chat_message.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"
#include "ai/transcript/chat_find.h"
#include "ai/transcript/chat_references.h"
#include "ai/transcript/transcript_follow.h"

#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace kv {

class QtScheduler;

enum class ChatSurface { palette, window };

class ChatCopyButton;
class ChatSpinner;
class ChatDocumentChip;
class ChatImageThumbnail;
class ChatSourcesView;
class ChatSuggestionChips;

class ChatMessageRow : public QWidget {
    Q_OBJECT
public:
    ChatMessageRow(QWidget* parent, ChatSurface surface, ChatTextWriter writer, kit::KitEnvironment& environment);

    // True when the row changed. `offersChoices`: the reply's suggested replies may be picked
    // here (shown once the reply is complete).
    bool setMessage(const ChatMessage& message, std::optional<ChatTextHighlight> highlight, std::optional<QString> status,
                    bool offersRegenerate, bool offersChoices = false);
    const ChatMessage& message() const { return m_message; }
    // Whether the row's widgets exist; a row out of view is an empty placeholder.
    bool isBuilt() const { return m_built; }
    // Builds the row (or brings it up to date) for `live`, else drops its widgets and keeps
    // its place with the height it had, or an estimate when its content or width changed.
    void setLive(bool live, int width);
    // The height the row takes at `width`: measured when built with this content and width,
    // else estimated from its text.
    int placeholderHeight(int width) const;
    // Remembers the built row's height for its content and width.
    void measure();
    // The rendered text views of the reply's segments (none for a user message); a long segment
    // has a view per part rendered so far.
    std::vector<ChatMarkdownText*> texts() const;
    // Every part of the reply's text is rendered.
    bool isSettled() const;
    // The views of the reply's segments in order (text, reasoning, search, tool run).
    std::vector<QWidget*> segmentViews() const
    {
        std::vector<QWidget*> views;
        for (const Segment& segment : m_segments)
            views.push_back(segment.widget);
        return views;
    }
    // Whether reasoning blocks start open.
    void setExpandsReasoning(bool expands);
    QLabel* userText() const { return m_userText; }
    // The bubble: a question's tinted text, or a reply's segments with their paddings.
    QWidget* bubble() const { return m_bubble; }
    ChatSuggestionChips* suggestions() const { return m_suggestions; }
    ChatSourcesView* sources() const { return m_sources; }
    // A question's attachments, in order.
    std::vector<ChatImageThumbnail*> thumbnails() const;
    std::vector<ChatDocumentChip*> documentChips() const;
    ChatCopyButton* copyButton() const { return m_copy; }
    QToolButton* regenerateButton() const { return m_regenerate; }
    // The spinner and status of a reply that has produced nothing yet, and the footer.
    QWidget* placeholder() const { return m_placeholder; }
    QWidget* footer() const { return m_footer; }
    int rebuildCount() const { return m_rebuilds; }

    // Copies the message's text; the button confirms only a write that took.
    bool copy();

Q_SIGNALS:
    void regenerateRequested();
    void choiceChosen(const QString& choice);
    void currentMatchMoved(QWidget* view, QRectF rect);
    void copyFailed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The bubble and footer's column in the row, the part that takes the hover.
    QRect columnRect() const;
    void followPointer(const QPointF& position);
    void setHovered(bool hovered);
    // Fades the footer in, or hides it at once.
    void showFooter(bool shown);
    void rebuild();
    void release();
    bool showsPlaceholder() const;
    void updateSegment(size_t k, const ChatSegment& segment, int count);
    // A text segment as shown, without the reply's suggested replies.
    QString displayText(size_t k, const QString& text);
    int estimatedHeight(int width) const;
    void updateSuggestions();
    void updateReferences();
    void showUserText();
    void applyShades();
    // The row's paddings, spacings and sizes at the interface size now.
    void applySizes();

    ChatSurface m_surface;
    ChatTextWriter m_writer;
    kit::KitEnvironment* m_environment = nullptr;
    ChatMessage m_message;
    std::optional<ChatTextHighlight> m_highlight;
    std::optional<QString> m_status;
    bool m_offersRegenerate = false;
    bool m_offersChoices = false;
    bool m_built = false;
    bool m_live = false;
    int m_width = 0;
    // Grows with every change of what the row shows; the measured height is that of one content.
    int m_generation = 0;
    struct Measured {
        int generation = -1;
        int width = -1;
        int height = 0;
    } m_measured;
    mutable Measured m_estimated;
    QVBoxLayout* m_layout = nullptr;
    QLabel* m_userText = nullptr;
    QWidget* m_bubble = nullptr;
    QVBoxLayout* m_content = nullptr;
    // A question's rows of images and documents, and its line with the room before the box.
    QHBoxLayout* m_imagesLayout = nullptr;
    QHBoxLayout* m_documentsLayout = nullptr;
    QHBoxLayout* m_userLine = nullptr;
    // The interface scale the row's lengths were last set for.
    double m_builtScale = 1.0;
    ChatSuggestionChips* m_suggestions = nullptr;
    ChatSourcesView* m_sources = nullptr;
    // A question's tinted box: its attachments and its text.
    QWidget* m_userBox = nullptr;
    // The sources of a finished reply and the numbers its citations carry.
    std::vector<ChatReference> m_references;
    QHash<QString, int> m_citations;
    QWidget* m_placeholder = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_time = nullptr;
    ChatSpinner* m_spinner = nullptr;
    QWidget* m_footer = nullptr;
    QGraphicsOpacityEffect* m_footerOpacity = nullptr;
    struct Segment {
        ChatSegment::Kind kind;
        QWidget* widget;
    };
    std::vector<Segment> m_segments;
    // Per segment, its last text when that held no suggested replies (nor the word that opens
    // them): a streaming reply's text only grows, and only what it gained is looked through.
    std::vector<QString> m_withoutChoices;
    bool m_expandsReasoning = false;
    ChatCopyButton* m_copy = nullptr;
    QToolButton* m_regenerate = nullptr;
    int m_rebuilds = 0;
    bool m_hovered = false;
    // The keyboard focus is on one of the row's widgets.
    bool m_focusInside = false;
    bool m_footerShown = false;
};

class ChatTranscriptView : public QScrollArea {
    Q_OBJECT
public:
    ChatTranscriptView(ChatSurface surface, ChatTextWriter writer, kit::KitEnvironment& environment,
                       QWidget* parent = nullptr);
    ~ChatTranscriptView() override;

    void setMessages(const std::vector<ChatMessage>& messages, std::optional<QString> status,
                     std::optional<AIUsage> usage, std::optional<ChatFindHighlight> find, bool offersRegenerate,
                     bool offersChoices = false);
    bool followsTail() const { return m_follow.followsTail(); }
    // Whether reasoning blocks start open (the user's setting).
    void setExpandsReasoning(bool expands);
    void resumeFollowing();
    const std::vector<ChatMessageRow*>& rows() const { return m_rows; }
    // How many rows have their widgets now.
    int builtRowCount() const;
    QLabel* tokenLine() const { return m_tokens; }
    // The list's last element, "ai-transcript-tail": following keeps its bottom at the view's
    // bottom edge, the column's bottom padding just out of view below it.
    QWidget* tailMarker() const { return m_tail; }
    QAbstractButton* jumpButton() const { return m_jump; }
    // The width the column's content takes (the rows' width).
    int columnWidth() const { return rowWidth(); }

Q_SIGNALS:
    void regenerateRequested();
    void choiceChosen(const QString& choice);
    void copyFailed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Builds the rows in and near the view and lets the others go; keeps the first row in view
    // where it was when rows above it change their height.
    void updateLiveRows();
    void queueLiveRows();
    int rowWidth() const;
    void applyEnvironment();
    void centreColumn();
    void scrolled();
    // Brings the tail marker to the view's bottom edge (from then on every follow keeps it there).
    void scrollToTail();
    // Scrolls, after this update, to where a following list stands (see tailPosition).
    void keepTail();
    // Where a following list stands: the bottom of the content while the list is as it opened,
    // the tail marker's bottom at the view's bottom edge once it has followed its tail.
    int tailPosition() const;
    void placeJumpButton();
    void scrollToMatch(QWidget* view, const QRectF& rect);

    ChatSurface m_surface;
    ChatTextWriter m_writer;
    kit::KitEnvironment* m_environment = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_layout = nullptr;
    std::vector<ChatMessageRow*> m_rows;
    QLabel* m_tokens = nullptr;
    QWidget* m_tail = nullptr;
    std::optional<AIUsage> m_usage;
    QAbstractButton* m_jump = nullptr;
    QGraphicsOpacityEffect* m_jumpOpacity = nullptr;
    // Drives the palette's thin scroll bar.
    std::unique_ptr<QtScheduler> m_scheduler;
    QWidget* m_thinScrollbar = nullptr;
    bool m_jumpShown = false;
    TranscriptFollow m_follow;
    std::optional<ChatFindOccurrence> m_lastCurrent;
    bool m_expandsReasoning = false;
    bool m_tailQueued = false;
    // The list has brought its tail marker to the bottom edge since it opened at its content's end.
    bool m_followedMarker = false;
    bool m_liveQueued = false;
    bool m_updatingLive = false;
    // The first row in view and how far below the view's top it was.
    QPointer<ChatMessageRow> m_anchor;
    int m_anchorOffset = 0;
    // The scroll position the anchor was taken at.
    int m_anchorTop = 0;
};

} // namespace kv
