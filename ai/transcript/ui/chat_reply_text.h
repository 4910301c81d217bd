#pragma once
// One text segment of a reply in the transcript. A long one is shown in parts, each a text view
// of its own over a run of its blocks: the part a user sees first (the end, where a transcript
// opens, or the one holding the current find match) is rendered at once, the others keep their place with an
// estimated height and are rendered afterwards, one part per turn of the event loop, so neither
// opening nor scrolling a long reply holds the main thread for more than a frame. While a reply
// streams, only its last parts are read and rendered again: what a piece costs does not grow
// with the reply. Main thread.

#include "ai/rendering/markdown/markdown_block.h"
#include "ai/rendering/ui/chat_selectable_text_view.h"

#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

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

    // The blocks the text reads as, and the parts' first blocks and their counts.
    const std::vector<MarkdownBlock>& blocks() const { return m_blocks; }
    std::vector<std::pair<size_t, size_t>> partRanges() const
    {
        std::vector<std::pair<size_t, size_t>> ranges;
        for (const Part& part : m_parts)
            ranges.emplace_back(part.first, part.count);
        return ranges;
    }
    // The views of the parts rendered so far, in order.
    std::vector<ChatMarkdownText*> views() const;
    int partCount() const { return int(m_parts.size()); }
    // Every part is rendered and nothing waits.
    bool isSettled() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

Q_SIGNALS:
    void copyFailed();
    void currentMatchMoved(QWidget* view, QRectF rect);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Part {
        size_t first = 0;
        size_t count = 0;
        qsizetype weight = 0;
        QWidget* placeholder = nullptr;
        ChatMarkdownText* view = nullptr;
    };

    // Reads the text into blocks: from the start of one of the last parts when the text only
    // grew since the last read, else whole. Returns the first block that may differ.
    size_t read(const QString& text, bool streaming);
    // Each part at its own height, one under the other. Parts are placed, not laid out: a
    // column given less height than its parts need (for a moment, while a reply grows) would
    // squeeze every part of it, and each would lay its text out again.
    void place();
    int partHeight(const Part& part, int width) const;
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
    int m_spacing = 0;
    std::vector<MarkdownBlock> m_blocks;
    // Per block: where it begins in m_text, and its weight.
    std::vector<qsizetype> m_starts;
    std::vector<qsizetype> m_weights;
    QString m_text;
    bool m_streaming = false;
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
