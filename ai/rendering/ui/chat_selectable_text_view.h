#pragma once
// The read-only, selectable view of one rendered piece of chat Markdown: it renders its source
// only when the source changed, draws the boxes of code blocks, quote bars and rules, lays a
// header with the language and a copy button over every code box, and copies formulas as their
// source text.

#include "ai/rendering/markdown/chat_markdown_renderer.h"
#include "palette/kit/kit_environment.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <optional>
#include <type_traits>

class QLabel;
class QToolButton;

namespace kv {

class Pasteboard;

// Writes text to the desktop's clipboard; false when the clipboard could not be taken. A copy of
// rendered text may carry its formatting as HTML beside the plain text; a writer made from a
// plain function keeps the plain text only.
class ChatTextWriter {
public:
    using Plain = std::function<bool(const QString& text)>;
    using Rich = std::function<bool(const QString& text, const QString& html)>;

    ChatTextWriter() = default;
    template <class F>
        requires(std::is_invocable_r_v<bool, F, const QString&> && !std::is_same_v<std::decay_t<F>, ChatTextWriter>)
    ChatTextWriter(F plain) : m_plain(std::move(plain))
    {
    }
    static ChatTextWriter rich(Rich rich)
    {
        ChatTextWriter writer;
        writer.m_rich = std::move(rich);
        return writer;
    }

    explicit operator bool() const { return m_plain || m_rich; }
    bool operator()(const QString& text) const { return m_rich ? m_rich(text, QString()) : m_plain(text); }
    // `html` may be empty: then only the text goes.
    bool operator()(const QString& text, const QString& html) const { return m_rich ? m_rich(text, html) : m_plain(text); }

private:
    Plain m_plain;
    Rich m_rich;
};
// The writer over the program's pasteboard (which must outlive the views that use it).
ChatTextWriter pasteboardTextWriter(Pasteboard& pasteboard);

class ChatCodeHeader : public QWidget {
    Q_OBJECT

public:
    ChatCodeHeader(QWidget* parent, ChatTextWriter writer);

    void setBlock(const QString& code, const std::optional<QString>& language, const QFont& labelFont, kit::Appearance appearance);
    QString code() const { return m_code; }
    QString labelText() const;
    QToolButton* button() const { return m_button; }
    bool showsCopied() const { return m_copied; }

    void copyCode();

Q_SIGNALS:
    void copyFailed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showIdle();
    void showCopied();
    void refreshIcon();
    void fitLabel();

    ChatTextWriter m_writer;
    QLabel* m_label = nullptr;
    QToolButton* m_button = nullptr;
    QString m_code;
    QString m_language;
    QTimer m_reset;
    bool m_copied = false;
    kit::Appearance m_appearance = kit::Appearance::light;
};

class ChatSelectableTextView : public QTextEdit {
    Q_OBJECT

public:
    explicit ChatSelectableTextView(QWidget* parent = nullptr);

    // Renders the source unless it equals the one shown.
    void update(const ChatMarkdownSource& source);
    const std::optional<ChatMarkdownSource>& source() const { return m_source; }
    const ChatRenderedText& rendered() const { return m_rendered; }
    int renderCount() const { return m_renderCount; }
    // Formulas and code blocks a render took from the one before.
    int reusedCount() const { return m_cache.hits(); }

    // The size the text needs for a width (an open width when none); the last answer is kept.
    QSizeF measure(std::optional<double> width);

    const std::vector<QRectF>& codeBoxes() const { return m_codeBoxes; }
    const std::vector<ChatCodeHeader*>& headers() const { return m_headers; }
    // Where the current find match lies, in the view's coordinates.
    std::optional<QRectF> currentMatchRect() const { return m_reportedMatch; }

    // The plain text of the selection with every formula as its source.
    QString selectedPlainText() const;
    // The selection as HTML, formatted as shown, every formula as its source; empty without one.
    QString selectedHtml() const;
    // The whole text as a screen reader reads it, every formula as its source, with the document
    // position each of its characters stands for (never decreasing).
    struct SpokenText {
        QString text;
        std::vector<int> positions;
    };
    SpokenText spokenText() const;
    // Copies the selection through the writer; false when nothing was written.
    bool copySelection();
    void setTextWriter(ChatTextWriter writer);
    // What a click on a link does (opening it on the desktop when not set).
    void setLinkOpener(std::function<void(const QUrl&)> opener);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

Q_SIGNALS:
    void currentMatchChanged(std::optional<QRectF> rect);
    void copyFailed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void refreshDecorations();
    void paintDecorations(QPainter& painter, const QRectF& area);
    QString plainText(int from, int to, std::vector<int>* positions = nullptr) const;

    std::optional<ChatMarkdownSource> m_source;
    ChatRenderedText m_rendered;
    ChatRenderCache m_cache;
    std::vector<QRectF> m_codeBoxes;
    std::vector<ChatCodeHeader*> m_headers;
    std::optional<QRectF> m_reportedMatch;
    struct Measured {
        std::optional<double> width;
        QSizeF size;
    };
    std::vector<Measured> m_measured;
    ChatTextWriter m_writer;
    std::function<void(const QUrl&)> m_linkOpener;
    QString m_pressedLink;
    int m_renderCount = 0;
    // Painted once at least: until then its own layout may follow any width a layout asks.
    bool m_painted = false;
};

// One piece of chat Markdown as the transcript, the AI screen and action results show it: the
// parsed blocks and the environment become a source for the text view, rendered at most once
// per frame while a reply streams.
class ChatMarkdownText : public QWidget {
    Q_OBJECT

public:
    // Follows the appearance and interface size of `environment` (the program's shared one when
    // none is given): a change renders again.
    ChatMarkdownText(QWidget* parent, kit::KitEnvironment& environment);

    void setBlocks(std::vector<MarkdownBlock> blocks, std::optional<int> failedFrom = std::nullopt);
    // Parses a reply's text; `streaming` while it may still grow.
    void setMarkdown(const QString& text, bool streaming);
    void setMetrics(const kit::InterfaceMetrics& metrics);
    void setAppearance(kit::Appearance appearance);
    void setHighlight(std::optional<ChatTextHighlight> highlight);
    void setCitations(QHash<QString, int> citations);
    void setPath(QList<int> path);
    void setFirstBlock(int first);
    void setTextWriter(ChatTextWriter writer);

    ChatSelectableTextView* textView() const { return m_view; }
    // Whether a change waits for its render.
    bool hasPendingRender() const { return m_frame.isActive(); }
    // The source the next render shows.
    const ChatMarkdownSource& pendingSource() const { return m_pending; }
    // Renders a waiting change now (tests and snapshots).
    void flush();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_view->heightForWidth(width); }

private:
    void schedule();

    void followEnvironment();

    ChatSelectableTextView* m_view = nullptr;
    QPointer<kit::KitEnvironment> m_environment;
    ChatMarkdownSource m_pending;
    QTimer m_frame;
    QElapsedTimer m_sinceRender;
};

} // namespace kv
