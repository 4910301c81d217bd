#pragma once
// Renders the blocks of one reply into a text document: paragraphs, headings, lists, quotes,
// code boxes with syntax colours, tables, rules, formulas as inline objects, find highlights and
// citation markers. The view (ChatSelectableTextView) draws the boxes, bars and rules the
// document marks.

#include "ai/rendering/markdown/markdown_block.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/interface_metrics.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTextDocument>
#include <QTextFormat>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>
#include <vector>


namespace kv {

// One find match: the text piece of a message (its leaf path) and the match's number in it.
struct ChatFindOccurrence {
    QList<int> leaf;
    int index = 0;
    QUuid messageID;
    bool operator==(const ChatFindOccurrence&) const = default;
};

struct ChatTextHighlight {
    QString query;
    std::optional<ChatFindOccurrence> current;
    bool operator==(const ChatTextHighlight&) const = default;
};

struct ChatMarkdownSource {
    std::vector<MarkdownBlock> blocks;
    std::optional<ChatTextHighlight> highlight;
    QHash<QString, int> citations;
    QList<int> prefix;
    // The number of the first block among its segment's blocks (a long reply is shown in parts).
    int firstBlock = 0;
    std::optional<int> failedFrom;
    kit::InterfaceMetrics metrics;
    kit::Appearance appearance = kit::Appearance::light;
    bool operator==(const ChatMarkdownSource&) const = default;
};

struct ChatRenderedText {
    struct CodeBlock {
        double boxX = 0;  // left edge of the box
        int start = 0;               // document positions of the code text and its last line end
        int end = 0;
        QString code;
        std::optional<QString> language;
        bool operator==(const CodeBlock&) const = default;
    };
    std::vector<CodeBlock> codeBlocks;
    std::optional<std::pair<int, int>> current; // document positions of the current find match
    // Where the render began to rebuild the document (0 for a whole render). Other cursors on
    // the document stay where they were; those that were in the rebuilt part are at its start.
    int rebuiltFrom = 0;
};

// Properties the renderer puts on formats (keys of the text system's user range).
namespace ChatTextProperty {
inline constexpr int findCurrent = QTextFormat::UserProperty + 1;   // "KestrovaChatFindCurrent": bool
inline constexpr int mathSource = QTextFormat::UserProperty + 2;    // "KestrovaMathSource": the formula's source
inline constexpr int mathFormula = QTextFormat::UserProperty + 3;   // "KestrovaMathFormula": the MathFormula
inline constexpr int mathDisplay = QTextFormat::UserProperty + 4;   // bool
inline constexpr int mathBox = QTextFormat::UserProperty + 5;       // the typeset box (shared, read by the text system)
inline constexpr int quoteBars = QTextFormat::UserProperty + 10;    // block: x of the bars of its quotes (QList<double>)
inline constexpr int codeBoxX = QTextFormat::UserProperty + 11;     // block: x of the code box's left edge
inline constexpr int codeHeaderRoom = QTextFormat::UserProperty + 13; // first code block: the room above its line inside the box
inline constexpr int ruleX = QTextFormat::UserProperty + 12;        // block: x where the rule starts
inline constexpr int quotedCell = QTextFormat::UserProperty + 14;   // block: a table cell's, the table in a quote
inline constexpr int rowRuleColor = QTextFormat::UserProperty + 15; // table: colour of the lines between its rows
inline constexpr int layoutGap = QTextFormat::UserProperty + 16;    // block: empty, only there for the layout (not copied)
} // namespace ChatTextProperty

inline constexpr int kMathObjectType = QTextFormat::UserObject + 1;

// All case- and diacritic-insensitive, non-overlapping matches of `query` in `text`, as UTF-16
// ranges (start, length) in text order; none for an empty query.
std::vector<std::pair<qsizetype, qsizetype>> findRanges(QStringView text, QStringView query);

struct MathBox;
struct SyntaxToken;

// What one render can hand to the next while a reply streams: typeset formulas and code tokens,
// keyed by everything they depend on, so unchanged ones are not laid out or lexed again. Entries
// the last render did not use are dropped.
class ChatRenderCache {
public:
    // Where one top-level block began in the last render into a document: a render whose blocks
    // share a first part with the ones shown rebuilds the document from there on only.
    struct Mark {
        int position = 0;          // where the block's text begins
        bool pendingBlock = false; // it fills the empty block at `position` instead of adding one
        bool afterTable = false;   // that empty block follows a table
        size_t codeBlocks = 0;     // code boxes before it
        int lookups = 0;           // formulas and code blocks before it
        QTextBlockFormat blockFormat; // the block at `position` as it was then
        QTextCharFormat blockCharFormat;
        QTextCharFormat cursorFormat;
    };
    struct Shown {
        QPointer<QTextDocument> document;
        int characters = 0; // the document's length after the render: any other change voids this
        std::vector<Mark> marks;
        std::vector<ChatRenderedText::CodeBlock> codeBlocks;
    };

    ChatRenderCache();
    ~ChatRenderCache();
    std::shared_ptr<const MathBox> box(const QString& key);
    void storeBox(const QString& key, std::shared_ptr<const MathBox> box);
    std::shared_ptr<const std::vector<SyntaxToken>> tokens(const QString& key);
    void storeTokens(const QString& key, std::shared_ptr<const std::vector<SyntaxToken>> tokens);
    // Called after a render: what it did not use goes, unless it rebuilt only part of the
    // document (the rest still holds what it used before).
    void endRender(bool partial = false);
    int hits() const { return m_hits; }
    void countReused(int count) { m_hits += count; }
    std::optional<Shown>& shown() { return m_shown; }

private:
    QHash<QString, std::shared_ptr<const MathBox>> m_boxes;
    QHash<QString, std::shared_ptr<const MathBox>> m_previousBoxes;
    QHash<QString, std::shared_ptr<const std::vector<SyntaxToken>>> m_tokens;
    QHash<QString, std::shared_ptr<const std::vector<SyntaxToken>>> m_previousTokens;
    int m_hits = 0;
    std::optional<Shown> m_shown;
};

class ChatMarkdownRenderer {
public:
    explicit ChatMarkdownRenderer(const ChatMarkdownSource& source, ChatRenderCache* cache = nullptr);
    // Replaces the document's content (and installs the formula handler on it). With `shown`,
    // the source the document was last rendered from with the same cache, only the blocks from
    // the first that differs on are rebuilt; the result is the same. Cursors on the document are
    // left as ChatRenderedText::rebuiltFrom says.
    ChatRenderedText render(QTextDocument& document, const ChatMarkdownSource* shown = nullptr);

    // Fonts of the roles, at the source's scale.
    static QFont bodyFont(const kit::InterfaceMetrics& metrics);
    static QFont codeFont(const kit::InterfaceMetrics& metrics);

private:
    const ChatMarkdownSource& m_source;
    ChatRenderCache* m_cache = nullptr;
};

// Gives the document the layout that sets formulas on their baseline and draws them; once per
// document.
void installMathObjects(QTextDocument& document);

} // namespace kv
