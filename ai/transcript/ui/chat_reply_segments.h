#pragma once
// The parts of a reply besides its formatted text: the model's reasoning behind a header that
// opens and closes it, the tool calls of one run (the running call alone, then a summary that
// opens into one line per call) and one web search. Each is a row of the reply's column; its
// clicks change only its own state. Main thread.

#include "ai/chat/chat_message.h"
#include "ai/rendering/markdown/chat_markdown_renderer.h"
#include "palette/kit/kit_environment.h"

#include <QAbstractButton>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace kv {

// The platform's indeterminate progress indicator, drawn as turning spokes while shown.
class ChatSpinner : public QWidget {
    Q_OBJECT
public:
    ChatSpinner(int side, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    void setSide(int side);
    int side() const { return m_side; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_phase = 0;
    QColor m_color;
    QTimer m_timer;
};

// A symbol drawn in a square, turned about its centre.
class ChatSymbolMark : public QWidget {
    Q_OBJECT
public:
    ChatSymbolMark(int side, QWidget* parent = nullptr);
    void setSymbol(const QString& name, const QColor& color);
    void setSide(int side);
    int side() const { return m_side; }
    void setRotation(double degrees);
    const QString& symbol() const { return m_name; }
    double rotation() const { return m_rotation; }
    QSize sizeHint() const override { return {m_side, m_side}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    QString m_name;
    QColor m_color;
    double m_rotation = 0;
};

// A plain button (no bezel, no pressed look) whose whole area takes the click.
class ChatPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChatPlainButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void childEvent(QChildEvent* event) override;
};

// The reasoning text: plain, selectable, as tall as it needs, the find occurrences coloured.
class ChatReasoningText : public QTextEdit {
    Q_OBJECT
public:
    explicit ChatReasoningText(QWidget* parent = nullptr);
    // Shows `text` with the occurrences of the highlight for the leaf path.
    void setContent(const QString& text, const std::optional<ChatTextHighlight>& highlight, const QList<int>& path,
                    kit::Appearance appearance);
    // The current occurrence's place in the view, once laid out; none when it is not in this text.
    std::optional<QRectF> currentMatchRect() const;
    bool holdsCurrentMatch() const { return m_current.has_value(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

private:
    QString m_text;
    std::optional<ChatTextHighlight> m_highlight;
    QList<int> m_path;
    kit::Appearance m_appearance = kit::Appearance::light;
    std::optional<std::pair<int, int>> m_current;
};

class ChatReasoningBlock : public QWidget {
    Q_OBJECT
public:
    ChatReasoningBlock(QWidget* parent, kit::KitEnvironment& environment);

    void setBlock(const ChatReasoning& block, bool isThinking, bool expandsByDefault,
                  std::optional<ChatTextHighlight> highlight, QList<int> path);
    bool isOpen() const;
    QString title() const;
    ChatPlainButton* header() const { return m_header; }
    ChatReasoningText* textView() const { return m_text; }
    ChatSymbolMark* chevron() const { return m_chevron; }

    // The header's title for a block: "Thinking…", "Thought for Ns" or "Thoughts".
    static QString titleFor(const ChatReasoning& block, bool isThinking);

Q_SIGNALS:
    void currentMatchMoved(QWidget* view, QRectF rect);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void toggle();
    void refresh(bool animated);
    // The shades of the appearance and the sizes of the interface size now.
    void applyColors();
    void applySizes();
    bool matchesHighlight() const;

    QPointer<kit::KitEnvironment> m_environment;
    ChatReasoning m_block;
    bool m_isThinking = false;
    bool m_expandsByDefault = false;
    std::optional<ChatTextHighlight> m_highlight;
    QList<int> m_path;
    std::optional<bool> m_expanded;
    QVBoxLayout* m_layout = nullptr;
    ChatPlainButton* m_header = nullptr;
    ChatSpinner* m_spinner = nullptr;
    ChatSymbolMark* m_brain = nullptr;
    QLabel* m_title = nullptr;
    ChatSymbolMark* m_chevron = nullptr;
    ChatReasoningText* m_text = nullptr;
    QVariantAnimation* m_turn = nullptr;
    bool m_shownOpen = false;
};

class ChatToolRow : public QWidget {
    Q_OBJECT
public:
    ChatToolRow(QWidget* parent, kit::KitEnvironment& environment);
    void setUse(const ChatToolUse& use);
    const ChatToolUse& use() const { return m_use; }
    QString text() const;
    // The state mark: a spinner while running, else a symbol.
    bool showsSpinner() const;
    QString symbol() const;
    // The shades of the appearance now.
    void applyColors();
    // The fonts and sizes of the interface size now.
    void applySizes();

private:
    QPointer<kit::KitEnvironment> m_environment;
    ChatToolUse m_use;
    ChatSpinner* m_spinner = nullptr;
    ChatSymbolMark* m_mark = nullptr;
    QLabel* m_label = nullptr;
    bool m_hasUse = false;
};

class ChatToolRun : public QWidget {
    Q_OBJECT
public:
    ChatToolRun(QWidget* parent, kit::KitEnvironment& environment);
    void setUses(std::vector<ChatToolUse> uses);
    bool isExpanded() const { return m_isExpanded; }
    ChatPlainButton* summary() const { return m_summary; }
    QString summaryText() const;
    // The rows shown now (the running call's, the single call's, or the opened list's).
    std::vector<ChatToolRow*> visibleRows() const;

private:
    void toggle();
    void refresh(bool animated = false);
    void applyColors();
    void applySizes();

    QPointer<kit::KitEnvironment> m_environment;
    std::vector<ChatToolUse> m_uses;
    bool m_isExpanded = false;
    QVBoxLayout* m_layout = nullptr;
    ChatToolRow* m_single = nullptr;
    ChatPlainButton* m_summary = nullptr;
    ChatSymbolMark* m_summaryMark = nullptr;
    QLabel* m_summaryLabel = nullptr;
    ChatSymbolMark* m_chevron = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    std::vector<ChatToolRow*> m_rows;
    QVariantAnimation* m_turn = nullptr;
    bool m_hasShown = false;
};

class ChatSearchRow : public QWidget {
    Q_OBJECT
public:
    ChatSearchRow(QWidget* parent, kit::KitEnvironment& environment);
    void setSearch(const ChatSearch& search);
    QString text() const;
    QString queryText() const;
    bool showsSpinner() const;

private:
    void applyColors();
    void applySizes();
    QPointer<kit::KitEnvironment> m_environment;
    ChatSearch m_search;
    ChatSpinner* m_spinner = nullptr;
    ChatSymbolMark* m_globe = nullptr;
    QLabel* m_label = nullptr;
    QLabel* m_query = nullptr;
    bool m_hasSearch = false;
};

} // namespace kv
