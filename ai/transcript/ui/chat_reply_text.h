#pragma once
// One text segment of a reply in the transcript. A long one is shown in parts, each a text view
// of its own over a run of its blocks: the part a user sees first (the end, where a transcript
// opens, or the one holding the current find match) is rendered at once, the others keep their place with an
// estimated height and are rendered afterwards, one part per turn of the event loop, so neither
// opening nor scrolling a long reply holds the main thread for more than a frame. Main thread.

#include "ai/rendering/markdown/markdown_block.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"

#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace kv {

class ChatReplyText : public QWidget {
    Q_OBJECT
public:
    // Blocks of about this many characters make one part; a segment under two parts' worth is
    // one view.
    static constexpr qsizetype kPartCharacters = 2500;

    ChatReplyText(QWidget* parent, kit::KitEnvironment& environment, ChatTextWriter writer);

    // The segment's display text (`streaming` while it may grow), its find highlight and its leaf
    // path. The first call renders what is seen at once; later ones render on the next frame.
    // `failedFrom`: the block of this segment where a failed reply broke off; `citations`: the
    // numbers of the reply's sources by citation key.
    void setContent(const QString& text, bool streaming, std::optional<ChatTextHighlight> highlight, QList<int> path,
                    std::optional<int> failedFrom = std::nullopt, QHash<QString, int> citations = {});

    // The views of the parts rendered so far, in order.
    std::vector<ChatMarkdownText*> views() const;
    int partCount() const { return int(m_parts.size()); }
    // Every part is rendered and nothing waits.
    bool isSettled() const;

Q_SIGNALS:
    void copyFailed();
    void currentMatchMoved(QWidget* view, QRectF rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Part {
        size_t first = 0;
        size_t count = 0;
        qsizetype weight = 0;
        QWidget* placeholder = nullptr;
        ChatMarkdownText* view = nullptr;
    };

    void build(size_t index, bool now);
    void feed(Part& part, bool now);
    int estimate(const Part& part) const;
    // The width a part's view will be shown at, as far as it can be told before a layout.
    int expectedWidth() const;
    void queueSlice();
    void slice();
    std::optional<size_t> partOfCurrentMatch() const;

    QPointer<kit::KitEnvironment> m_environment;
    ChatTextWriter m_writer;
    QVBoxLayout* m_layout = nullptr;
    std::vector<MarkdownBlock> m_blocks;
    std::optional<ChatTextHighlight> m_highlight;
    QList<int> m_path;
    std::optional<int> m_failedFrom;
    QHash<QString, int> m_citations;
    std::vector<Part> m_parts;
    QTimer m_slice;
    bool m_shown = false;
    bool m_painted = false;
};

} // namespace kv
