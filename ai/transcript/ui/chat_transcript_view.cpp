#include "ai/transcript/ui/chat_transcript_view.h"

#include "ai/transcript/ui/chat_reply_segments.h"
#include "ai/transcript/ui/chat_copy_button.h"
#include "ai/transcript/ui/chat_reply_text.h"
#include "ai/transcript/ui/chat_sources_view.h"
#include "ai/transcript/ui/chat_suggestion_chips.h"

#include "ai/chat/system_instructions.h"
#include "ai/rendering/markdown/markdown_block.h"
#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"
#include "palette/kit/ui/scroll_masks.h"
#include "palette/kit/ui/thin_scrollbar.h"
#include "platform/scheduler.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace kv {

namespace {

QString trText(const char* text)
{
    return QCoreApplication::translate("ChatTranscript", text);
}


// The label wraps only where the text allows a break: inside a long run without one (a path, a
// hash, a URL) a zero-width space follows every character, so the run wraps in the bubble
// instead of widening the whole column past the view.
QString withBreakOpportunities(const QString& text)
{
    constexpr int kLongRun = 24;
    QString out;
    out.reserve(text.size());
    qsizetype runStart = 0;
    const auto flushRun = [&](qsizetype end) {
        const QString run = text.mid(runStart, end - runStart);
        if (run.size() <= kLongRun) {
            out += run;
            return;
        }
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
        qsizetype from = 0;
        for (qsizetype to = finder.toNextBoundary(); to > 0; to = finder.toNextBoundary()) {
            out += run.mid(from, to - from);
            if (to < run.size())
                out += QChar(0x200B);
            from = to;
        }
    };
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).isSpace()) {
            flushRun(i);
            out += text.at(i);
            runStart = i + 1;
        }
    flushRun(text.size());
    return out;
}

// The list's motions: the system's ease-out over 0.12 s.
qreal easeOutProgress(qreal progress)
{
    static const kit::TimingCurve curve = kit::easeOut(0.12);
    return curve.value(progress);
}

QEasingCurve listEaseOut()
{
    QEasingCurve curve;
    curve.setCustomType(&easeOutProgress);
    return curve;
}

// The round "Jump to Latest" button over the list's bottom: an arrow on frosted glass inside a
// thin ring, no bezel.
class ChatJumpButton : public QAbstractButton {
public:
    ChatJumpButton(kit::KitEnvironment& environment, QWidget* parent) : QAbstractButton(parent), m_environment(environment)
    {
        const int side = environment.metrics().scaledInt(30);
        setFixedSize(side, side);
        setCursor(Qt::ArrowCursor);
        setToolTip(trText("Jump to Latest"));
        setAccessibleName(trText("Jump to Latest"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect());
        QPainterPath path;
        path.addEllipse(circle);
        kit::paintGlass(painter, path, m_environment, kit::dynamicOverlayColor(0, 0));
        // The ring lies inside the circle.
        painter.setPen(QPen(m_environment.color(kit::dynamicOverlayColor(0.2, 0.18)), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const QFont callout = m_environment.font(kit::FontToken{kit::TextStyle::callout});
        const double side = QFontMetricsF(callout).height() * 0.8;
        const QRectF symbol(circle.center().x() - side / 2, circle.center().y() - side / 2, side, side);
        kit::drawSymbol(painter, QStringLiteral("arrow.down"), symbol, m_environment.color(kit::dynamicOverlayColor(0.6, 0.6)));
    }

private:
    kit::KitEnvironment& m_environment;
};

} // namespace


// --- one message ---

ChatMessageRow::ChatMessageRow(QWidget* parent, ChatSurface surface, ChatTextWriter writer, kit::KitEnvironment& environment)
    : QWidget(parent), m_surface(surface), m_writer(std::move(writer)), m_environment(&environment)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
    // The row's own lengths follow the interface size as the reply's text does, the shades the
    // appearance.
    kit::followEnvironment(this, environment, [this] {
        applySizes();
        applyShades();
    });
    // The footer's buttons take Tab: one that holds the keyboard is shown, as under the pointer.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool inside = now && isAncestorOf(now);
        if (inside == m_focusInside)
            return;
        m_focusInside = inside;
        showFooter(m_hovered || m_focusInside);
    });
}

// The footer's time, the waiting status and spinner and the regenerate arrow in the shades of the
// appearance now (the bubble's tint is painted with it).
void ChatMessageRow::applyShades()
{
    if (!m_built)
        return;
    const kit::KitEnvironment& env = *m_environment;
    const QColor secondary = env.color(kit::dynamicOverlayColor(0.40, 0.42));
    const QColor muted = env.color(kit::dynamicOverlayColor(0.6, 0.6));
    for (QLabel* label : {m_time, m_statusLabel}) {
        if (!label)
            continue;
        QPalette shade = label->palette();
        shade.setColor(QPalette::WindowText, secondary);
        label->setPalette(shade);
    }
    if (m_spinner)
        m_spinner->setColor(muted);
    if (m_regenerate)
        m_regenerate->setIcon(kit::symbolIcon(QStringLiteral("arrow.clockwise"), muted, env.metrics().scaledInt(12)));
}

void ChatMessageRow::applySizes()
{
    if (!m_built)
        return;
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    const bool user = m_message.role == ChatMessage::Role::user;
    const bool palette = m_surface == ChatSurface::palette;
    if (metrics.scale != m_builtScale) {
        // A row measured at the old size is measured again.
        m_builtScale = metrics.scale;
        ++m_generation;
    }
    // A question keeps 20 points clear on its leading side (its line below), a reply on its
    // trailing side in the palette; in the window a reply may take the column's whole width.
    m_layout->setContentsMargins(0, 0, !user && palette ? metrics.scaledInt(20) : 0, 0);
    // The bubble (or the waiting spinner) and the footer 2 points apart; the parts of a reply 10.
    m_layout->setSpacing(metrics.scaledInt(2));
    // A question's padding lies inside its tinted text; a reply's is the bubble's own.
    const int bubblePad = user ? 0 : metrics.scaledInt(palette ? 6 : 0);
    const int bubbleTop = user ? 0 : metrics.scaledInt(8);
    m_content->setContentsMargins(bubblePad, bubbleTop, bubblePad, bubbleTop);
    m_content->setSpacing(metrics.scaledInt(10));
    const int footerPad = metrics.scaledInt(user ? 8 : palette ? 6 : 0);
    m_footer->layout()->setContentsMargins(footerPad, 0, footerPad, 0);
    m_footer->layout()->setSpacing(metrics.scaledInt(6));
    m_regenerate->setFixedSize(metrics.scaledInt(16), metrics.scaledInt(16));
    m_regenerate->setIconSize(QSize(metrics.scaledInt(12), metrics.scaledInt(12)));
    m_time->setFont(env.font(kit::FontToken{kit::TextStyle::caption}));
    if (m_userBox) {
        // The tinted box: the images 12 apart, the documents 8 apart, then the text, 6 between
        // them, inside 12 points on the sides and 8 above and below.
        m_userBox->layout()->setContentsMargins(metrics.scaledInt(12), metrics.scaledInt(8), metrics.scaledInt(12),
                                                metrics.scaledInt(8));
        m_userBox->layout()->setSpacing(metrics.scaledInt(6));
        if (m_imagesLayout)
            m_imagesLayout->setSpacing(metrics.scaledInt(12));
        if (m_documentsLayout)
            m_documentsLayout->setSpacing(metrics.scaledInt(8));
        for (ChatImageThumbnail* thumbnail : thumbnails())
            thumbnail->setFixedSize(metrics.scaledInt(96), metrics.scaledInt(96));
        if (m_userText)
            m_userText->setFont(ChatMarkdownRenderer::bodyFont(metrics));
        if (m_userLine && m_userLine->count() > 0)
            if (QSpacerItem* clear = m_userLine->itemAt(0)->spacerItem())
                clear->changeSize(metrics.scaledInt(20), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        if (m_userLine)
            m_userLine->invalidate();
    }
    if (m_placeholder) {
        const int pad = metrics.scaledInt(8);
        m_placeholder->layout()->setContentsMargins(pad, pad, pad, pad);
        m_placeholder->layout()->setSpacing(metrics.scaledInt(6));
    }
    if (m_spinner)
        m_spinner->setSide(metrics.scaledInt(16));
    updateGeometry();
}

bool ChatMessageRow::setMessage(const ChatMessage& message, std::optional<ChatTextHighlight> highlight,
                                std::optional<QString> status, bool offersRegenerate, bool offersChoices)
{
    if (m_generation > 0 && message == m_message && highlight == m_highlight && status == m_status
        && offersRegenerate == m_offersRegenerate && offersChoices == m_offersChoices)
        return false;
    const bool sameShape = m_built && message.role == m_message.role && message.id == m_message.id;
    m_message = message;
    m_highlight = std::move(highlight);
    m_status = std::move(status);
    m_offersRegenerate = offersRegenerate;
    m_offersChoices = offersChoices;
    ++m_generation;
    if (!m_live) {
        // Out of view: only the place it keeps changes.
        if (m_built)
            release();
        setFixedHeight(placeholderHeight(m_width));
        return true;
    }
    if (sameShape && message.role == ChatMessage::Role::assistant) {
        // A streaming reply: the segment views take the new content while the segments keep
        // their kinds; the row keeps its widgets.
        const std::vector<ChatSegment> segments = chatSegments(message);
        bool sameKinds = segments.size() == m_segments.size();
        for (size_t k = 0; sameKinds && k < segments.size(); ++k)
            sameKinds = segments[k].kind == m_segments[k].kind;
        if (sameKinds) {
            m_statusLabel->setText(m_status.value_or(QString()));
            m_statusLabel->setVisible(m_status.has_value());
            m_placeholder->setVisible(showsPlaceholder());
            m_bubble->setVisible(!showsPlaceholder());
            updateReferences();
            for (size_t k = 0; k < segments.size(); ++k)
                updateSegment(k, segments[k], int(segments.size()));
            updateSuggestions();
            m_footer->setVisible(message.state != ChatMessage::State::streaming);
            // Hidden while the reply streams: its text is taken when it shows (or is copied).
            if (message.state != ChatMessage::State::streaming)
                m_copy->setText(extractChoices(message.text).text);
            m_regenerate->setVisible(m_offersRegenerate);
            return true;
        }
    }
    rebuild();
    return true;
}

std::vector<ChatMarkdownText*> ChatMessageRow::texts() const
{
    std::vector<ChatMarkdownText*> views;
    for (const Segment& segment : m_segments)
        if (segment.kind == ChatSegment::Kind::text)
            for (ChatMarkdownText* view : static_cast<ChatReplyText*>(segment.widget)->views())
                views.push_back(view);
    return views;
}

bool ChatMessageRow::isSettled() const
{
    return std::all_of(m_segments.begin(), m_segments.end(), [](const Segment& segment) {
        return segment.kind != ChatSegment::Kind::text || static_cast<ChatReplyText*>(segment.widget)->isSettled();
    });
}

bool ChatMessageRow::showsPlaceholder() const
{
    // A reply that has produced nothing yet: no text, search, tool call or reasoning.
    return m_message.state == ChatMessage::State::streaming && m_message.text.isEmpty() && m_message.searches.empty()
        && m_message.toolUses.empty() && m_message.reasoning.empty();
}

void ChatMessageRow::updateSegment(size_t k, const ChatSegment& segment, int count)
{
    const int s = int(k);
    const bool streaming = m_message.state == ChatMessage::State::streaming;
    QWidget* widget = m_segments[k].widget;
    switch (segment.kind) {
    case ChatSegment::Kind::text: {
        QString text = displayText(k, segment.text);
        // Looked for first: a search for the pair costs more than one for its first character.
        if (text.contains(u'\r'))
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const bool last = s == count - 1;
        // A failed reply marks where it broke off: at the last block of its last segment.
        std::optional<int> failedFrom;
        if (last && m_message.state == ChatMessage::State::failed)
            failedFrom = std::max(0, int(MarkdownBlock::parse(text, false).size()) - 1);
        static_cast<ChatReplyText*>(widget)->setContent(text, streaming && last, m_highlight, {s}, failedFrom, m_citations);
        break;
    }
    case ChatSegment::Kind::reasoning: {
        const ChatReasoning& reasoning = m_message.reasoning[size_t(segment.items.front())];
        static_cast<ChatReasoningBlock*>(widget)->setBlock(reasoning, !reasoning.duration && streaming, m_expandsReasoning,
                                                          m_highlight, {s});
        break;
    }
    case ChatSegment::Kind::search:
        static_cast<ChatSearchRow*>(widget)->setSearch(m_message.searches[size_t(segment.items.front())]);
        break;
    case ChatSegment::Kind::tools: {
        std::vector<ChatToolUse> uses;
        for (int index : segment.items)
            uses.push_back(m_message.toolUses[size_t(index)]);
        static_cast<ChatToolRun*>(widget)->setUses(std::move(uses));
        break;
    }
    }
}

QString ChatMessageRow::displayText(size_t k, const QString& text)
{
    static const QString word = QStringLiteral("choices");
    if (m_withoutChoices.size() <= k)
        m_withoutChoices.resize(k + 1);
    QString& before = m_withoutChoices[k];
    if (!before.isEmpty() && text.size() >= before.size() && text.startsWith(before)) {
        // The word could have begun in the text before and ended in what came.
        const qsizetype from = std::max<qsizetype>(0, before.size() - word.size());
        if (!QStringView(text).sliced(from).contains(word, Qt::CaseInsensitive)) {
            before = text;
            return text;
        }
    }
    // Without the word anywhere there are no suggested replies, and the text is shown whole.
    before = text.contains(word, Qt::CaseInsensitive) ? QString() : text;
    return before.isNull() ? extractChoices(text).text : text;
}

void ChatMessageRow::setExpandsReasoning(bool expands)
{
    if (expands == m_expandsReasoning)
        return;
    m_expandsReasoning = expands;
    if (!m_built)
        return;
    const std::vector<ChatSegment> segments = chatSegments(m_message);
    for (size_t k = 0; k < segments.size() && k < m_segments.size(); ++k)
        if (segments[k].kind == ChatSegment::Kind::reasoning)
            updateSegment(k, segments[k], int(segments.size()));
}

void ChatMessageRow::release()
{
    m_built = false;
    while (QLayoutItem* item = m_layout->takeAt(0))
        delete item;
    // The bubble sits in a nested layout: every child goes, not only the layout's own items.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    m_segments.clear();
    m_userText = nullptr;
    m_bubble = nullptr;
    m_suggestions = nullptr;
    m_sources = nullptr;
    m_userBox = nullptr;
    m_statusLabel = nullptr;
    m_placeholder = nullptr;
    m_footer = nullptr;
    m_footerOpacity = nullptr;
    m_content = nullptr;
    m_imagesLayout = nullptr;
    m_documentsLayout = nullptr;
    m_userLine = nullptr;
    m_copy = nullptr;
    m_regenerate = nullptr;
    m_time = nullptr;
    m_spinner = nullptr;
}

void ChatMessageRow::setLive(bool live, int width)
{
    m_live = live;
    m_width = width;
    if (live) {
        if (!m_built)
            rebuild();
        return;
    }
    if (m_built) {
        measure();
        release();
    }
    const int height = placeholderHeight(width);
    if (minimumHeight() != height || maximumHeight() != height)
        setFixedHeight(height);
}

void ChatMessageRow::measure()
{
    if (m_built && width() > 0 && height() > 0)
        m_measured = {m_generation, width(), height()};
}

int ChatMessageRow::placeholderHeight(int width) const
{
    if (m_measured.generation == m_generation && m_measured.width == width)
        return m_measured.height;
    // Every scroll step asks each row: the estimate is kept like a measurement.
    if (m_estimated.generation != m_generation || m_estimated.width != width)
        m_estimated = {m_generation, width, estimatedHeight(width)};
    return m_estimated.height;
}

int ChatMessageRow::estimatedHeight(int width) const
{
    // Lines of the body font at its average width; paragraphs start new lines. Close enough to
    // keep the scroll bar steady until the row is built and measured.
    kit::KitEnvironment& env = *m_environment;
    const QFontMetrics metrics(ChatMarkdownRenderer::bodyFont(env.metrics()));
    const bool user = m_message.role == ChatMessage::Role::user;
    const int textWidth = std::max(80, user ? width * 3 / 4 - 24 : width);
    const int perLine = std::max(1, textWidth / std::max(1, metrics.averageCharWidth()));
    int lines = 0;
    qsizetype start = 0;
    const QString& text = m_message.text;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        lines += 1 + int((end - start) / perLine);
        start = end + 1;
    }
    // Besides the lines: the bubble's padding and the footer for a question, the bubble's 8
    // above and below and the footer for a reply.
    return lines * metrics.lineSpacing() + (user ? 54 : 23 + 2 * env.metrics().scaledInt(8));
}

void ChatMessageRow::rebuild()
{
    ++m_rebuilds;
    release();
    m_built = true;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    m_builtScale = metrics.scale;
    const QColor secondary = env.color(kit::dynamicOverlayColor(0.40, 0.42));
    const QColor muted = env.color(kit::dynamicOverlayColor(0.6, 0.6));
    const bool user = m_message.role == ChatMessage::Role::user;
    const bool palette = m_surface == ChatSurface::palette;
    // A question keeps 20 points clear on its leading side (its line below), a reply on its
    // trailing side in the palette; in the window a reply may take the column's whole width.
    m_layout->setContentsMargins(0, 0, !user && palette ? metrics.scaledInt(20) : 0, 0);
    // The bubble (or the waiting spinner) and the footer 2 points apart; the parts of a reply 10.
    m_layout->setSpacing(metrics.scaledInt(2));
    m_bubble = new QWidget(this);
    m_bubble->setObjectName(QStringLiteral("ChatMessageBubble"));
    m_content = new QVBoxLayout(m_bubble);
    // A question's padding lies inside its tinted text; a reply's is the bubble's own.
    const int bubblePad = user ? 0 : metrics.scaledInt(palette ? 6 : 0);
    const int bubbleTop = user ? 0 : metrics.scaledInt(8);
    m_content->setContentsMargins(bubblePad, bubbleTop, bubblePad, bubbleTop);
    m_content->setSpacing(metrics.scaledInt(10));

    m_footer = new QWidget(this);
    auto* footer = m_footer;
    auto* footerLayout = new QHBoxLayout(footer);
    const int footerPad = metrics.scaledInt(user ? 8 : palette ? 6 : 0);
    footerLayout->setContentsMargins(footerPad, 0, footerPad, 0);
    footerLayout->setSpacing(metrics.scaledInt(6));
    // Seen only while the pointer is over the message; it keeps its place meanwhile.
    m_footerOpacity = new QGraphicsOpacityEffect(footer);
    m_footerOpacity->setOpacity(m_footerShown ? 1 : 0);
    footer->setGraphicsEffect(m_footerOpacity);
    // A reply is copied without its block of suggested replies; a question exactly as typed.
    m_copy = new ChatCopyButton(user ? m_message.text : extractChoices(m_message.text).text, trText("Copy Message"), m_writer,
                                *m_environment, footer);
    m_copy->setObjectName(QStringLiteral("ChatCopyButton"));
    // Unchanged: the failure is told where the transcript's owner shows messages.
    connect(m_copy, &ChatCopyButton::copyFailed, this, &ChatMessageRow::copyFailed);
    m_regenerate = new QToolButton(footer);
    m_regenerate->setAutoRaise(true);
    m_regenerate->setIcon(kit::symbolIcon(QStringLiteral("arrow.clockwise"), muted, metrics.scaledInt(12)));
    m_regenerate->setFixedSize(metrics.scaledInt(16), metrics.scaledInt(16));
    m_regenerate->setToolTip(trText("Regenerate Response"));
    m_regenerate->setAccessibleName(trText("Regenerate Response"));
    connect(m_regenerate, &QToolButton::clicked, this, &ChatMessageRow::regenerateRequested);
    auto* time = new QLabel(QLocale().toString(m_message.sentAt.toLocalTime().time(), QLocale::ShortFormat), footer);
    time->setObjectName(QStringLiteral("ChatMessageTime"));
    m_time = time;
    time->setFont(env.font(kit::FontToken{kit::TextStyle::caption}));
    QPalette timePalette = time->palette();
    timePalette.setColor(QPalette::WindowText, secondary);
    time->setPalette(timePalette);

    if (user) {
        // The tinted box: the images 12 apart, the documents 8 apart, then the text, 6 between
        // them, inside 12 points on the sides and 8 above and below.
        m_userBox = new QWidget(m_bubble);
        m_userBox->setObjectName(QStringLiteral("ChatUserBubble"));
        auto* box = new QVBoxLayout(m_userBox);
        box->setContentsMargins(metrics.scaledInt(12), metrics.scaledInt(8), metrics.scaledInt(12), metrics.scaledInt(8));
        box->setSpacing(metrics.scaledInt(6));
        if (!m_message.images.empty()) {
            auto* images = new QHBoxLayout;
            m_imagesLayout = images;
            images->setSpacing(metrics.scaledInt(12));
            images->addStretch(1);
            for (const AIImage& image : m_message.images)
                images->addWidget(new ChatImageThumbnail(image, metrics.scaledInt(96), *m_environment, m_userBox), 0, Qt::AlignVCenter);
            box->addLayout(images);
        }
        if (!m_message.documents.empty()) {
            auto* documents = new QHBoxLayout;
            m_documentsLayout = documents;
            documents->setSpacing(metrics.scaledInt(8));
            documents->addStretch(1);
            for (const AIDocument& document : m_message.documents)
                documents->addWidget(new ChatDocumentChip(document, *m_environment, m_userBox), 0, Qt::AlignVCenter);
            box->addLayout(documents);
        }
        m_userText = new QLabel(m_userBox);
        m_userText->setWordWrap(true);
        m_userText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_userText->setFont(ChatMarkdownRenderer::bodyFont(env.metrics()));
        m_userText->setObjectName(QStringLiteral("ChatUserText"));
        m_userText->setVisible(!m_message.text.isEmpty());
        showUserText();
        box->addWidget(m_userText, 0, Qt::AlignRight);
        auto* line = new QHBoxLayout;
        m_userLine = line;
        line->addSpacing(metrics.scaledInt(20));
        line->addStretch(1);
        line->addWidget(m_userBox, 0, Qt::AlignRight);
        m_content->addLayout(line);
        m_layout->addWidget(m_bubble);
        footerLayout->addStretch(1);
        footerLayout->addWidget(time);
        footerLayout->addWidget(m_copy);
        m_regenerate->hide();
    } else {
        // While nothing has come yet: a spinner and the list's status text.
        m_placeholder = new QWidget(this);
        auto* waiting = new QHBoxLayout(m_placeholder);
        waiting->setContentsMargins(metrics.scaledInt(8), metrics.scaledInt(8), metrics.scaledInt(8), metrics.scaledInt(8));
        waiting->setSpacing(metrics.scaledInt(6));
        auto* spinner = new ChatSpinner(metrics.scaledInt(16), m_placeholder);
        spinner->setColor(muted);
        m_spinner = spinner;
        waiting->addWidget(spinner, 0, Qt::AlignVCenter);
        m_statusLabel = new QLabel(m_status.value_or(QString()), m_placeholder);
        m_statusLabel->setPalette(timePalette);
        if (!m_status)
            m_statusLabel->hide();
        waiting->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
        waiting->addStretch(1);
        m_layout->addWidget(m_placeholder);
        m_layout->addWidget(m_bubble);
        const std::vector<ChatSegment> segments = chatSegments(m_message);
        for (const ChatSegment& segment : segments) {
            Segment view{segment.kind, nullptr};
            switch (segment.kind) {
            case ChatSegment::Kind::text: {
                auto* text = new ChatReplyText(m_bubble, *m_environment, m_writer);
                connect(text, &ChatReplyText::copyFailed, this, &ChatMessageRow::copyFailed);
                connect(text, &ChatReplyText::currentMatchMoved, this, &ChatMessageRow::currentMatchMoved);
                view.widget = text;
                break;
            }
            case ChatSegment::Kind::reasoning: {
                auto* block = new ChatReasoningBlock(m_bubble, *m_environment);
                connect(block, &ChatReasoningBlock::currentMatchMoved, this, &ChatMessageRow::currentMatchMoved);
                view.widget = block;
                break;
            }
            case ChatSegment::Kind::search: view.widget = new ChatSearchRow(m_bubble, *m_environment); break;
            case ChatSegment::Kind::tools: view.widget = new ChatToolRun(m_bubble, *m_environment); break;
            }
            m_content->addWidget(view.widget);
            m_segments.push_back(view);
        }
        m_suggestions = new ChatSuggestionChips(*m_environment, m_bubble);
        m_suggestions->setObjectName(QStringLiteral("ChatSuggestionChips"));
        connect(m_suggestions, &ChatSuggestionChips::chosen, this, &ChatMessageRow::choiceChosen);
        m_content->addWidget(m_suggestions);
        m_sources = new ChatSourcesView(*m_environment, m_bubble);
        m_sources->setObjectName(QStringLiteral("ChatSourcesView"));
        m_content->addWidget(m_sources);
        updateReferences();
        for (size_t k = 0; k < segments.size(); ++k)
            updateSegment(k, segments[k], int(segments.size()));
        updateSuggestions();
        if (showsPlaceholder())
            m_bubble->hide();
        else
            m_placeholder->hide();
        footerLayout->addWidget(m_copy);
        footerLayout->addWidget(m_regenerate);
        footerLayout->addWidget(time);
        footerLayout->addStretch(1);
        m_regenerate->setVisible(m_offersRegenerate);
    }
    // Hidden only: the layout shows what it is given with the rest of the row.
    if (m_message.state == ChatMessage::State::streaming)
        footer->hide();
    m_layout->addWidget(footer);
    applySizes();
}

void ChatMessageRow::updateReferences()
{
    // A streaming reply cites nothing yet: its sources and numbers come when it ends.
    m_references = m_message.state == ChatMessage::State::streaming ? std::vector<ChatReference>{}
                                                                       : ChatReference::extract(extractChoices(m_message.text).text);
    m_citations = ChatReference::citationNumbers(m_references);
    m_sources->setReferences(m_references);
    m_sources->setVisible(!m_references.empty());
}

std::vector<ChatImageThumbnail*> ChatMessageRow::thumbnails() const
{
    if (!m_userBox)
        return {};
    const auto found = m_userBox->findChildren<ChatImageThumbnail*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

std::vector<ChatDocumentChip*> ChatMessageRow::documentChips() const
{
    if (!m_userBox)
        return {};
    const auto found = m_userBox->findChildren<ChatDocumentChip*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

void ChatMessageRow::updateSuggestions()
{
    // Offered under a finished reply only; a streaming or failed one has none to pick.
    QStringList choices;
    if (m_offersChoices && m_message.state == ChatMessage::State::complete)
        choices = extractChoices(m_message.text).choices;
    m_suggestions->setChoices(choices);
    m_suggestions->setVisible(!choices.isEmpty());
}

void ChatMessageRow::showUserText()
{
    const QString& text = m_message.text;
    if (!m_highlight) {
        m_userText->setTextFormat(Qt::PlainText);
        m_userText->setText(withBreakOpportunities(text));
        return;
    }
    // The question is plain text: its occurrences are coloured as the reply's are, and the one
    // that is current is scrolled to once the row is laid out.
    kit::KitEnvironment& env = *m_environment;
    const bool dark = env.isDark();
    QColor match = kit::DesignTokens::systemYellow().resolve(env.appearance());
    QColor current = match;
    match.setAlphaF(dark ? 0.32f : 0.4f);
    current.setAlphaF(dark ? 0.9f : 0.95f);
    const auto html = [](const QString& piece) {
        return withBreakOpportunities(piece).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
    };
    const auto rgba = [](const QColor& color) {
        return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alphaF());
    };
    const bool holdsCurrent = m_highlight->current && m_highlight->current->leaf == QList<int>{0};
    QString out = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    qsizetype at = 0;
    const auto ranges = findRanges(text, m_highlight->query);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const auto [start, length] = ranges[i];
        out += html(text.mid(at, start - at));
        const bool isCurrent = holdsCurrent && m_highlight->current->index == int(i);
        out += QStringLiteral("<span style=\"background-color:%1;%2\">")
                   .arg(rgba(isCurrent ? current : match), isCurrent ? QStringLiteral("color:#000000") : QString());
        out += html(text.mid(start, length)) + QStringLiteral("</span>");
        at = start + length;
    }
    out += html(text.mid(at)) + QStringLiteral("</span>");
    m_userText->setTextFormat(Qt::RichText);
    m_userText->setText(out);
    if (holdsCurrent) {
        QTimer::singleShot(0, this, [this, label = QPointer<QLabel>(m_userText)] {
            if (label)
                Q_EMIT currentMatchMoved(label, QRectF(label->rect()));
        });
    }
}

// Only the column (the bubble and the footer) takes the hover: the room beside a short question
// or a reply in the palette does not show the footer. The pointer is followed over the row's
// children while it is inside the row.
QRect ChatMessageRow::columnRect() const
{
    if (!m_built)
        return rect();
    if (m_message.role != ChatMessage::Role::user)
        return rect().adjusted(0, 0, -m_layout->contentsMargins().right(), 0);
    int left = width();
    if (m_userBox && m_userBox->isVisibleTo(this))
        left = std::min(left, m_userBox->mapTo(this, QPoint(0, 0)).x());
    if (m_footer)
        for (QWidget* part : {static_cast<QWidget*>(m_time), static_cast<QWidget*>(m_copy)})
            if (part && part->isVisibleTo(this))
                left = std::min(left, part->mapTo(this, QPoint(0, 0)).x() - m_environment->metrics().scaledInt(8));
    return QRect(std::max(0, left), 0, width() - std::max(0, left), height());
}

void ChatMessageRow::followPointer(const QPointF& position)
{
    setHovered(columnRect().contains(position.toPoint()));
}

bool ChatMessageRow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove)
        followPointer(mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition()));
    return QWidget::eventFilter(watched, event);
}

void ChatMessageRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    qApp->installEventFilter(this);
    followPointer(event->position());
}

void ChatMessageRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    qApp->removeEventFilter(this);
    setHovered(false);
}

void ChatMessageRow::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    showFooter(m_hovered || m_focusInside);
}

void ChatMessageRow::showFooter(bool shown)
{
    if (shown == m_footerShown)
        return;
    m_footerShown = shown;
    if (!m_footerOpacity)
        return;
    if (!shown) {
        // Gone at once when the pointer (and the keyboard) leaves.
        for (auto* fade : m_footerOpacity->findChildren<QVariantAnimation*>())
            fade->stop();
        m_footerOpacity->setOpacity(0);
        return;
    }
    if (!kit::Motion::animationsEnabled()) {
        m_footerOpacity->setOpacity(1);
        return;
    }
    auto* fade = new QVariantAnimation(m_footerOpacity);
    fade->setDuration(120);
    fade->setEasingCurve(listEaseOut());
    fade->setStartValue(m_footerOpacity->opacity());
    fade->setEndValue(1.0);
    QPointer<QGraphicsOpacityEffect> effect = m_footerOpacity;
    connect(fade, &QVariantAnimation::valueChanged, m_footerOpacity, [effect](const QVariant& v) {
        if (effect)
            effect->setOpacity(v.toDouble());
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ChatMessageRow::copy()
{
    if (m_copy) {
        if (m_message.state == ChatMessage::State::streaming)
            m_copy->setText(extractChoices(m_message.text).text);
        return m_copy->copy();
    }
    const QString text = m_message.role == ChatMessage::Role::assistant ? extractChoices(m_message.text).text : m_message.text;
    if (m_writer && m_writer(text))
        return true;
    Q_EMIT copyFailed();
    return false;
}

void ChatMessageRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_userBox)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    kit::KitEnvironment& env = *m_environment;
    const double radius = env.metrics().scaled(10);
    // The kit's continuous corners, like every other box of the chat.
    const QPainterPath bubble = kit::roundedRectPath(QRectF(m_userBox->geometry().translated(m_bubble->pos())), radius);
    painter.fillPath(bubble, env.color(kit::dynamicOverlayColor(0.10, 0.08)));
}

// --- the list ---

ChatTranscriptView::ChatTranscriptView(ChatSurface surface, ChatTextWriter writer, kit::KitEnvironment& environment,
                                       QWidget* parent)
    : QScrollArea(parent), m_surface(surface), m_writer(std::move(writer)), m_environment(&environment)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("ChatTranscriptColumn"));
    m_layout = new QVBoxLayout(m_column);
    kit::KitEnvironment& env = *m_environment;
    m_tokens = new QLabel(m_column);
    m_tokens->setObjectName(QStringLiteral("ChatTokenLine"));
    m_tokens->setAlignment(Qt::AlignRight);
    m_tokens->hide();
    m_layout->addWidget(m_tokens);
    // The list's end, which following brings to the view's bottom edge: transparent, as wide as
    // the column, and other code finds it by its name.
    m_tail = new QWidget(m_column);
    m_tail->setObjectName(QStringLiteral("ai-transcript-tail"));
    m_tail->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tail->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->addWidget(m_tail);
    m_layout->addStretch(1);
    setWidget(m_column);

    m_jump = new ChatJumpButton(env, viewport());
    m_jump->setObjectName(QStringLiteral("ChatJumpToLatest"));
    m_jumpOpacity = new QGraphicsOpacityEffect(m_jump);
    m_jumpOpacity->setOpacity(0);
    m_jump->setGraphicsEffect(m_jumpOpacity);
    m_jump->hide();
    connect(m_jump, &QAbstractButton::clicked, this, &ChatTranscriptView::resumeFollowing);

    // In the palette the list fades into its edges and wears the kit's thin scroll bar; the
    // window keeps the desktop's own.
    if (m_surface == ChatSurface::palette) {
        kit::hideNativeScrollers(this);
        new kit::EdgeDissolveMask(this, env);
        m_scheduler = std::make_unique<QtScheduler>(this);
        m_thinScrollbar = new kit::ThinScrollbar(this, env, *m_scheduler);
    }

    applyEnvironment();
    kit::followEnvironment(this, env, [this] { applyEnvironment(); });

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatTranscriptView::scrolled);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // Rows above the first one in view changed their height: it goes back where it was.
        // Only while the list stands where the anchor was taken: a scroll since then is the
        // user's, and the next pass takes a new anchor. The anchor stays for later passes of the
        // layout as rows built on the way settle.
        QScrollBar* bar = verticalScrollBar();
        if (m_anchor && !m_follow.followsTail() && bar->value() == m_anchorTop) {
            bar->setValue(m_anchor->y() - m_anchorOffset);
            m_anchorTop = bar->value();
        }
        // Following: the end stays in view from the layout that moved it, so no frame is painted
        // where the list stood before (a transcript just opened would show its top once).
        if (m_follow.followsTail())
            bar->setValue(tailPosition());
        scrolled();
    });
}

ChatTranscriptView::~ChatTranscriptView()
{
    // The scroll bar's timers live on the scheduler, which goes with the members, before the
    // children.
    delete m_thinScrollbar;
}

// The column's paddings and spacing, the token line and the jump button follow the interface size
// and the appearance while the list is open.
void ChatTranscriptView::applyEnvironment()
{
    const kit::KitEnvironment& env = *m_environment;
    const kit::InterfaceMetrics metrics = env.metrics();
    const int pad = metrics.scaledInt(20);
    m_layout->setContentsMargins(pad, metrics.scaledInt(12), pad, metrics.scaledInt(m_surface == ChatSurface::window ? 12 : 28));
    m_layout->setSpacing(metrics.scaledInt(12));
    m_tail->setFixedHeight(metrics.scaledInt(2));
    m_tokens->setFont(env.font(kit::FontToken{kit::TextStyle::callout}));
    QPalette tokenPalette = m_tokens->palette();
    tokenPalette.setColor(QPalette::WindowText, env.color(kit::dynamicOverlayColor(0.4, 0.42)));
    m_tokens->setPalette(tokenPalette);
    const int side = metrics.scaledInt(30);
    m_jump->setFixedSize(side, side);
    if (m_surface == ChatSurface::window)
        centreColumn();
    placeJumpButton();
}

void ChatTranscriptView::centreColumn()
{
    // The column stays at most 960 wide in the window (its paddings outside that), centred.
    const int pad = m_environment->metrics().scaledInt(20);
    const int side = std::max(0, (viewport()->width() - 2 * pad - 960) / 2);
    QMargins margins = m_layout->contentsMargins();
    m_layout->setContentsMargins(pad + side, margins.top(), pad + side, margins.bottom());
}

int ChatTranscriptView::rowWidth() const
{
    const QMargins margins = m_layout->contentsMargins();
    return std::max(1, viewport()->width() - margins.left() - margins.right());
}

int ChatTranscriptView::builtRowCount() const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const ChatMessageRow* row) { return row->isBuilt(); }));
}

void ChatTranscriptView::queueLiveRows()
{
    if (m_liveQueued)
        return;
    m_liveQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_liveQueued = false;
        updateLiveRows();
    });
}

void ChatTranscriptView::updateLiveRows()
{
    if (m_updatingLive || m_rows.empty())
        return;
    m_updatingLive = true;
    const int width = rowWidth();
    const int spacing = m_layout->spacing();
    // Where each row stands, from the heights the rows take now (the built ones as laid out
    // at this width, the others as placeholders).
    std::vector<int> tops;
    tops.reserve(m_rows.size());
    int y = m_layout->contentsMargins().top();
    std::vector<int> heights;
    heights.reserve(m_rows.size());
    for (ChatMessageRow* row : m_rows) {
        int height = row->placeholderHeight(width);
        if (row->isBuilt())
            height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        tops.push_back(y);
        heights.push_back(height);
        y += height + spacing;
    }
    const int total = y;
    const bool shown = isVisible() && viewport()->height() > 0;
    const int view = shown ? viewport()->height() : 800;
    const int margin = view / 2;
    QScrollBar* bar = verticalScrollBar();
    int top = shown && !m_follow.followsTail() ? bar->value() : std::max(0, total - view);
    const int liveTop = top - margin;
    const int liveBottom = top + view + margin;
    // Rows a little further out stay built, so a short scroll back and forth rebuilds nothing.
    const int keepTop = top - 3 * view;
    const int keepBottom = top + 4 * view;

    m_anchor = nullptr;
    if (shown && !m_follow.followsTail())
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (tops[i] + heights[i] > top) {
                m_anchor = m_rows[i];
                m_anchorOffset = m_rows[i]->y() - top;
                m_anchorTop = top;
                break;
            }
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const int rowTop = tops[i];
        const int rowBottom = tops[i] + heights[i];
        ChatMessageRow* row = m_rows[i];
        if (rowBottom >= liveTop && rowTop <= liveBottom)
            row->setLive(true, width);
        else if (!row->isBuilt() || rowBottom < keepTop || rowTop > keepBottom) {
            // A hidden focus would pass to the next row, and the list would scroll to it.
            if (row->isBuilt() && row->isAncestorOf(QApplication::focusWidget()))
                setFocus(Qt::OtherFocusReason);
            row->setLive(false, width);
        }
        else
            row->measure();
    }
    m_updatingLive = false;
}

void ChatTranscriptView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    queueLiveRows();
}

void ChatTranscriptView::setMessages(const std::vector<ChatMessage>& messages, std::optional<QString> status,
                                     std::optional<AIUsage> usage, std::optional<ChatFindHighlight> find,
                                     bool offersRegenerate, bool offersChoices)
{
    // A message sent or gone: the list follows again and jumps to its end at once, whether it
    // was following or not (a new find match below takes that back). The list as first filled
    // opens at its content's end; what changes after that brings the tail marker to the bottom
    // edge while it follows.
    const bool opening = m_rows.empty();
    const bool countChanged = messages.size() != m_rows.size() && !opening;
    if (countChanged)
        m_follow.setFollowsTail(true);
    bool changed = countChanged || usage != m_usage;
    m_usage = usage;
    // Rows are matched by message identity; rows of messages that went are removed.
    std::map<QUuid, ChatMessageRow*> byID;
    for (ChatMessageRow* row : m_rows)
        byID[row->message().id] = row;
    std::vector<ChatMessageRow*> rows;
    for (size_t i = 0; i < messages.size(); ++i) {
        const ChatMessage& message = messages[i];
        ChatMessageRow* row = nullptr;
        if (auto it = byID.find(message.id); it != byID.end()) {
            row = it->second;
            byID.erase(it);
        } else {
            row = new ChatMessageRow(m_column, m_surface, m_writer, *m_environment);
            connect(row, &ChatMessageRow::regenerateRequested, this, &ChatTranscriptView::regenerateRequested);
            connect(row, &ChatMessageRow::choiceChosen, this, &ChatTranscriptView::choiceChosen);
            connect(row, &ChatMessageRow::copyFailed, this, &ChatTranscriptView::copyFailed);
            connect(row, &ChatMessageRow::currentMatchMoved, this, &ChatTranscriptView::scrollToMatch);
        }
        const bool last = i + 1 == messages.size();
        row->setExpandsReasoning(m_expandsReasoning);
        changed |= row->setMessage(message, find ? find->forMessage(message.id) : std::nullopt, last ? status : std::nullopt,
                                   last && offersRegenerate && message.role == ChatMessage::Role::assistant,
                                   last && offersChoices);
        if (m_layout->itemAt(int(i)) == nullptr || m_layout->itemAt(int(i))->widget() != row) {
            m_layout->removeWidget(row);
            m_layout->insertWidget(int(i), row);
        }
        rows.push_back(row);
    }
    for (auto& [id, row] : byID)
        row->deleteLater();
    m_rows = std::move(rows);

    if (usage && usage->inputTokens && usage->outputTokens) {
        m_tokens->setText(trText("%1 tokens").arg(QLocale().toString(qlonglong(*usage->inputTokens + *usage->outputTokens))));
        m_tokens->show();
    } else {
        m_tokens->hide();
    }

    const std::optional<ChatFindOccurrence> current = find ? find->current : std::nullopt;
    if (current != m_lastCurrent) {
        // The list stops following and the views scroll the match to the middle once drawn;
        // a match in a row out of view first brings that row in, which builds it.
        m_lastCurrent = current;
        if (current) {
            m_follow.setFollowsTail(false);
            placeJumpButton();
            for (ChatMessageRow* row : m_rows)
                if (row->message().id == current->messageID && !row->isBuilt()) {
                    m_column->layout()->activate();
                    ensureWidgetVisible(row);
                    break;
                }
        }
    }
    placeJumpButton();
    updateLiveRows();
    if (m_follow.followsTail()) {
        if (changed && !opening)
            scrollToTail();
        else
            keepTail();
    }
}

void ChatTranscriptView::setExpandsReasoning(bool expands)
{
    m_expandsReasoning = expands;
    for (ChatMessageRow* row : m_rows)
        row->setExpandsReasoning(expands);
}

void ChatTranscriptView::resumeFollowing()
{
    m_follow.setFollowsTail(true);
    placeJumpButton();
    scrollToTail();
}

void ChatTranscriptView::scrolled()
{
    queueLiveRows();
    QScrollBar* bar = verticalScrollBar();
    const double slack = m_environment->metrics().scaled(44);
    const ScrollMark mark = ScrollMark::measure(bar->value(), viewport()->height(), bar->maximum() + viewport()->height(), 0, slack);
    if (m_follow.update(mark))
        scrollToTail();
    placeJumpButton();
}

void ChatTranscriptView::scrollToTail()
{
    m_followedMarker = true;
    keepTail();
}

void ChatTranscriptView::keepTail()
{
    if (m_tailQueued)
        return;
    m_tailQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_tailQueued = false;
        if (m_follow.followsTail())
            verticalScrollBar()->setValue(tailPosition());
    });
}

int ChatTranscriptView::tailPosition() const
{
    const QScrollBar* bar = verticalScrollBar();
    if (!m_followedMarker)
        return bar->maximum();
    // Below the marker, the last element, there is only the column's bottom padding, so its
    // bottom edge meets the view's that much before the end. Taken from the column's extent
    // rather than the marker's own place, which lags while a layout pass is pending or the list
    // is hidden; a short list that fits the view stays at its top.
    return std::max(bar->minimum(), bar->maximum() - m_layout->contentsMargins().bottom());
}

void ChatTranscriptView::scrollToMatch(QWidget* view, const QRectF& rect)
{
    // A view let go since it reported (its row left the view, or was rebuilt) has nothing to show.
    if (!view || !m_column->isAncestorOf(view))
        return;
    // The match goes to the middle of the view, eased out over 0.12 s.
    const QPoint at = view->mapTo(m_column, rect.center().toPoint());
    QScrollBar* bar = verticalScrollBar();
    const int target = std::clamp(at.y() - viewport()->height() / 2, bar->minimum(), bar->maximum());
    if (!kit::Motion::animationsEnabled() || target == bar->value()) {
        bar->setValue(target);
        return;
    }
    auto* glide = new QVariantAnimation(this);
    glide->setDuration(120);
    glide->setEasingCurve(listEaseOut());
    glide->setStartValue(bar->value());
    glide->setEndValue(target);
    connect(glide, &QVariantAnimation::valueChanged, bar, [bar](const QVariant& value) { bar->setValue(value.toInt()); });
    glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatTranscriptView::placeJumpButton()
{
    const int bottom = m_environment->metrics().scaledInt(10);
    m_jump->move((viewport()->width() - m_jump->width()) / 2, viewport()->height() - m_jump->height() - bottom);
    m_jump->raise();
    const bool shown = !m_follow.followsTail();
    if (shown == m_jumpShown)
        return;
    m_jumpShown = shown;
    // It fades in and out (ease-out, 0.12 s) and takes clicks only while the list does not follow.
    for (auto* fade : m_jumpOpacity->findChildren<QVariantAnimation*>())
        fade->stop();
    m_jump->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    if (shown)
        m_jump->show();
    if (!kit::Motion::animationsEnabled()) {
        m_jumpOpacity->setOpacity(shown ? 1 : 0);
        m_jump->setVisible(shown);
        return;
    }
    auto* fade = new QVariantAnimation(m_jumpOpacity);
    fade->setDuration(120);
    fade->setEasingCurve(listEaseOut());
    fade->setStartValue(m_jumpOpacity->opacity());
    fade->setEndValue(shown ? 1.0 : 0.0);
    connect(fade, &QVariantAnimation::valueChanged, m_jumpOpacity,
            [effect = m_jumpOpacity](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    connect(fade, &QVariantAnimation::finished, m_jump, [this, shown] {
        if (!shown)
            m_jump->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatTranscriptView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    queueLiveRows();
    if (m_surface == ChatSurface::window)
        centreColumn();
    placeJumpButton();
}

} // namespace kv
