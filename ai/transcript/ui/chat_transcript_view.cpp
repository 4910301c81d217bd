#include "ai/transcript/ui/chat_transcript_view.h"

#include "ai/transcript/ui/chat_reply_segments.h"
#include "ai/transcript/ui/chat_reply_text.h"

#include "ai/chat/system_instructions.h"
#include "ai/rendering/markdown/markdown_block.h"
#include "palette/kit/symbols.h"

#include <QApplication>
#include <QEasingCurve>
#include <QEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QCoreApplication>
#include <QLabel>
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

kit::KitEnvironment& environmentOr(kit::KitEnvironment* environment)
{
    return environment ? *environment : kit::KitEnvironment::shared();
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

} // namespace


// --- one message ---

ChatMessageRow::ChatMessageRow(QWidget* parent, ChatTextWriter writer, kit::KitEnvironment* environment)
    : QWidget(parent), m_writer(std::move(writer)), m_environment(environment)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(4);
}

bool ChatMessageRow::setMessage(const ChatMessage& message, std::optional<ChatTextHighlight> highlight,
                                std::optional<QString> status, bool offersRegenerate)
{
    if (m_generation > 0 && message == m_message && highlight == m_highlight && status == m_status
        && offersRegenerate == m_offersRegenerate)
        return false;
    const bool sameShape = m_built && message.role == m_message.role && message.id == m_message.id;
    m_message = message;
    m_highlight = std::move(highlight);
    m_status = std::move(status);
    m_offersRegenerate = offersRegenerate;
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
            for (size_t k = 0; k < segments.size(); ++k)
                updateSegment(k, segments[k], int(segments.size()));
            m_footer->setVisible(message.state != ChatMessage::State::streaming);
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
        QString text = extractChoices(segment.text).text;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        static_cast<ChatReplyText*>(widget)->setContent(text, streaming && s == count - 1, m_highlight, {s});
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
    m_statusLabel = nullptr;
    m_placeholder = nullptr;
    m_footer = nullptr;
    m_footerOpacity = nullptr;
    m_content = nullptr;
    m_copy = nullptr;
    m_regenerate = nullptr;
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
    kit::KitEnvironment& env = environmentOr(m_environment);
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
    // Besides the lines: the bubble's padding and the footer for a question, the footer for a reply.
    return lines * metrics.lineSpacing() + (user ? 57 : 26);
}

void ChatMessageRow::rebuild()
{
    ++m_rebuilds;
    release();
    m_built = true;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    kit::KitEnvironment& env = environmentOr(m_environment);
    const kit::InterfaceMetrics metrics = env.metrics();
    const QColor secondary = env.color(kit::dynamicOverlayColor(0.40, 0.42));
    const QColor muted = env.color(kit::dynamicOverlayColor(0.6, 0.6));
    // The bubble (or the waiting spinner) and the footer 2 points apart; the parts of a reply 10.
    m_layout->setSpacing(metrics.scaledInt(2));
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    m_content->setSpacing(metrics.scaledInt(10));
    m_layout->addLayout(m_content);

    m_footer = new QWidget(this);
    auto* footer = m_footer;
    auto* footerLayout = new QHBoxLayout(footer);
    const int footerPad = m_message.role == ChatMessage::Role::user ? 8 : 0;
    footerLayout->setContentsMargins(metrics.scaledInt(footerPad), 0, metrics.scaledInt(footerPad), 0);
    footerLayout->setSpacing(metrics.scaledInt(6));
    // Seen only while the pointer is over the message; it keeps its place meanwhile.
    m_footerOpacity = new QGraphicsOpacityEffect(footer);
    m_footerOpacity->setOpacity(underMouse() ? 1 : 0);
    footer->setGraphicsEffect(m_footerOpacity);
    m_copy = new QToolButton(footer);
    m_copy->setAutoRaise(true);
    m_copy->setIcon(kit::symbolIcon(QStringLiteral("doc.on.doc"), muted, 14));
    m_copy->setToolTip(trText("Copy Message"));
    m_copy->setAccessibleName(trText("Copy Message"));
    connect(m_copy, &QToolButton::clicked, this, [this] { copy(); });
    m_regenerate = new QToolButton(footer);
    m_regenerate->setAutoRaise(true);
    m_regenerate->setIcon(kit::symbolIcon(QStringLiteral("arrow.clockwise"), muted, metrics.scaledInt(12)));
    m_regenerate->setFixedSize(metrics.scaledInt(16), metrics.scaledInt(16));
    m_regenerate->setToolTip(trText("Regenerate Response"));
    m_regenerate->setAccessibleName(trText("Regenerate Response"));
    connect(m_regenerate, &QToolButton::clicked, this, &ChatMessageRow::regenerateRequested);
    auto* time = new QLabel(QLocale().toString(m_message.sentAt.toLocalTime().time(), QLocale::ShortFormat), footer);
    time->setFont(env.font(kit::FontToken{kit::TextStyle::caption}));
    QPalette timePalette = time->palette();
    timePalette.setColor(QPalette::WindowText, secondary);
    time->setPalette(timePalette);

    if (m_message.role == ChatMessage::Role::user) {
        m_userText = new QLabel(this);
        m_userText->setTextFormat(Qt::PlainText);
        m_userText->setText(withBreakOpportunities(m_message.text));
        m_userText->setWordWrap(true);
        m_userText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        m_userText->setContentsMargins(metrics.scaledInt(12), metrics.scaledInt(8), metrics.scaledInt(12), metrics.scaledInt(8));
        m_userText->setFont(ChatMarkdownRenderer::bodyFont(env.metrics()));
        m_userText->setObjectName(QStringLiteral("ChatUserBubble"));
        auto* line = new QHBoxLayout;
        line->addSpacing(metrics.scaledInt(20));
        line->addStretch(1);
        line->addWidget(m_userText, 0, Qt::AlignRight);
        m_content->addLayout(line);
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
        waiting->addWidget(spinner, 0, Qt::AlignVCenter);
        m_statusLabel = new QLabel(m_status.value_or(QString()), m_placeholder);
        m_statusLabel->setPalette(timePalette);
        if (!m_status)
            m_statusLabel->hide();
        waiting->addWidget(m_statusLabel, 0, Qt::AlignVCenter);
        waiting->addStretch(1);
        m_content->addWidget(m_placeholder);
        const std::vector<ChatSegment> segments = chatSegments(m_message);
        for (const ChatSegment& segment : segments) {
            Segment view{segment.kind, nullptr};
            switch (segment.kind) {
            case ChatSegment::Kind::text: {
                auto* text = new ChatReplyText(this, m_environment, m_writer);
                connect(text, &ChatReplyText::copyFailed, this, &ChatMessageRow::copyFailed);
                connect(text, &ChatReplyText::currentMatchMoved, this, &ChatMessageRow::currentMatchMoved);
                view.widget = text;
                break;
            }
            case ChatSegment::Kind::reasoning: {
                auto* block = new ChatReasoningBlock(this, m_environment);
                connect(block, &ChatReasoningBlock::currentMatchMoved, this, &ChatMessageRow::currentMatchMoved);
                view.widget = block;
                break;
            }
            case ChatSegment::Kind::search: view.widget = new ChatSearchRow(this, m_environment); break;
            case ChatSegment::Kind::tools: view.widget = new ChatToolRun(this, m_environment); break;
            }
            m_content->addWidget(view.widget);
            m_segments.push_back(view);
        }
        for (size_t k = 0; k < segments.size(); ++k)
            updateSegment(k, segments[k], int(segments.size()));
        if (!showsPlaceholder())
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
}

void ChatMessageRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    if (!m_footerOpacity)
        return;
    if (!kit::Motion::animationsEnabled()) {
        m_footerOpacity->setOpacity(1);
        return;
    }
    auto* fade = new QVariantAnimation(m_footerOpacity);
    fade->setDuration(120);
    fade->setEasingCurve(QEasingCurve::OutQuad);
    fade->setStartValue(m_footerOpacity->opacity());
    fade->setEndValue(1.0);
    QPointer<QGraphicsOpacityEffect> effect = m_footerOpacity;
    connect(fade, &QVariantAnimation::valueChanged, m_footerOpacity, [effect](const QVariant& v) {
        if (effect)
            effect->setOpacity(v.toDouble());
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ChatMessageRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (!m_footerOpacity)
        return;
    // Gone at once when the pointer leaves.
    for (auto* fade : m_footerOpacity->findChildren<QVariantAnimation*>())
        fade->stop();
    m_footerOpacity->setOpacity(0);
}

bool ChatMessageRow::copy()
{
    const QString text = m_message.role == ChatMessage::Role::assistant ? extractChoices(m_message.text).text : m_message.text;
    if (!m_writer || !m_writer(text)) {
        // Unchanged: the failure is told where the transcript's owner shows messages.
        Q_EMIT copyFailed();
        return false;
    }
    if (!m_copy)
        return true;
    kit::KitEnvironment& env = environmentOr(m_environment);
    m_copy->setIcon(kit::symbolIcon(QStringLiteral("checkmark"), env.color(kit::dynamicOverlayColor(0.55, 0.5)), 14));
    m_copy->setToolTip(trText("Copied"));
    QTimer::singleShot(1500, m_copy, [this] {
        if (!m_copy)
            return;
        m_copy->setIcon(kit::symbolIcon(QStringLiteral("doc.on.doc"),
                                       environmentOr(m_environment).color(kit::dynamicOverlayColor(0.55, 0.5)), 14));
        m_copy->setToolTip(trText("Copy Message"));
    });
    return true;
}

void ChatMessageRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_userText)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    kit::KitEnvironment& env = environmentOr(m_environment);
    const double radius = env.metrics().scaled(10);
    bubble.addRoundedRect(QRectF(m_userText->geometry()), radius, radius);
    painter.fillPath(bubble, env.color(kit::dynamicOverlayColor(0.10, 0.08)));
}

// --- the list ---

ChatTranscriptView::ChatTranscriptView(ChatSurface surface, ChatTextWriter writer, kit::KitEnvironment* environment,
                                       QWidget* parent)
    : QScrollArea(parent), m_surface(surface), m_writer(std::move(writer)), m_environment(environment)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("ChatTranscriptColumn"));
    m_layout = new QVBoxLayout(m_column);
    kit::KitEnvironment& env = environmentOr(m_environment);
    const int pad = env.metrics().scaledInt(20);
    m_layout->setContentsMargins(pad, env.metrics().scaledInt(12), pad,
                                 env.metrics().scaledInt(m_surface == ChatSurface::window ? 12 : 28));
    m_layout->setSpacing(env.metrics().scaledInt(12));
    m_tokens = new QLabel(m_column);
    m_tokens->setAlignment(Qt::AlignRight);
    m_tokens->hide();
    m_layout->addWidget(m_tokens);
    m_layout->addStretch(1);
    setWidget(m_column);

    m_jump = new QToolButton(viewport());
    m_jump->setText(trText("Jump to Latest"));
    m_jump->setIcon(kit::symbolIcon(QStringLiteral("arrow.down"), env.color(kit::dynamicOverlayColor(0.85, 0.8)), 14));
    m_jump->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_jump->hide();
    connect(m_jump, &QToolButton::clicked, this, &ChatTranscriptView::resumeFollowing);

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
            bar->setValue(bar->maximum());
        scrolled();
    });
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
                                     bool offersRegenerate)
{
    const bool added = messages.size() > m_rows.size();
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
            row = new ChatMessageRow(m_column, m_writer, m_environment);
            connect(row, &ChatMessageRow::regenerateRequested, this, &ChatTranscriptView::regenerateRequested);
            connect(row, &ChatMessageRow::copyFailed, this, &ChatTranscriptView::copyFailed);
            connect(row, &ChatMessageRow::currentMatchMoved, this, &ChatTranscriptView::scrollToMatch);
        }
        const bool last = i + 1 == messages.size();
        row->setExpandsReasoning(m_expandsReasoning);
        row->setMessage(message, find ? find->forMessage(message.id) : std::nullopt, last ? status : std::nullopt,
                        last && offersRegenerate && message.role == ChatMessage::Role::assistant);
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
    if (added && !current)
        m_follow.setFollowsTail(true);
    updateLiveRows();
    if (m_follow.followsTail())
        scrollToTail();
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
    const double slack = environmentOr(m_environment).metrics().scaled(44);
    const ScrollMark mark = ScrollMark::measure(bar->value(), viewport()->height(), bar->maximum() + viewport()->height(), 0, slack);
    if (m_follow.update(mark))
        scrollToTail();
    placeJumpButton();
}

void ChatTranscriptView::scrollToTail()
{
    if (m_tailQueued)
        return;
    m_tailQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_tailQueued = false;
        if (m_follow.followsTail())
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
}

void ChatTranscriptView::scrollToMatch(QWidget* view, const QRectF& rect)
{
    const QPoint at = view->mapTo(m_column, rect.center().toPoint());
    ensureVisible(at.x(), at.y(), 0, viewport()->height() / 2);
}

void ChatTranscriptView::placeJumpButton()
{
    m_jump->setVisible(!m_follow.followsTail());
    m_jump->adjustSize();
    const int bottom = environmentOr(m_environment).metrics().scaledInt(10);
    m_jump->move((viewport()->width() - m_jump->width()) / 2, viewport()->height() - m_jump->height() - bottom);
    m_jump->raise();
}

void ChatTranscriptView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    queueLiveRows();
    // The column stays at most 960 wide in the window, centred.
    if (m_surface == ChatSurface::window) {
        const int side = std::max(0, (viewport()->width() - 960) / 2);
        const int pad = environmentOr(m_environment).metrics().scaledInt(20);
        QMargins margins = m_layout->contentsMargins();
        m_layout->setContentsMargins(pad + side, margins.top(), pad + side, margins.bottom());
    }
    placeJumpButton();
}

} // namespace kv
