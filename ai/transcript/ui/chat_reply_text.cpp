#include "ai/transcript/ui/chat_reply_text.h"

#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include <QElapsedTimer>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

namespace {

// What a part's parts weigh: the characters of their text, so parts render in similar times.
qsizetype replyBlockWeight(const MarkdownBlock& block)
{
    qsizetype weight = block.text.size() + 1;
    for (const auto& item : block.items)
        for (const MarkdownBlock& inner : item.blocks)
            weight += replyBlockWeight(inner);
    for (const MarkdownBlock& inner : block.blocks)
        weight += replyBlockWeight(inner);
    for (const QString& cell : block.table.header)
        weight += cell.size() + 1;
    for (const auto& row : block.table.rows)
        for (const QString& cell : row)
            weight += cell.size() + 1;
    return weight;
}

// A part renders in a few milliseconds; a slice renders parts until this much of a frame went.
constexpr qint64 kSliceBudgetMs = 4;

} // namespace

ChatReplyText::ChatReplyText(QWidget* parent, kit::KitEnvironment& environment, ChatTextWriter writer)
    : QWidget(parent), m_environment(&environment), m_writer(std::move(writer))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    const kit::KitEnvironment& env = environment;
    // The gap the renderer leaves between blocks, between the blocks of two parts.
    m_layout->setSpacing(env.metrics().scaledInt(10));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_slice.setSingleShot(true);
    connect(&m_slice, &QTimer::timeout, this, &ChatReplyText::slice);
}

void ChatReplyText::setContent(const QString& text, bool streaming, std::optional<ChatTextHighlight> highlight,
                               QList<int> path, std::optional<int> failedFrom, QHash<QString, int> citations)
{
    m_blocks = MarkdownBlock::parse(text, streaming);
    m_highlight = std::move(highlight);
    m_path = std::move(path);
    m_failedFrom = failedFrom;
    m_citations = std::move(citations);

    // Where the parts begin: a run of blocks closes once it holds a part's worth, so the parts
    // before the end stay as they are while a reply grows.
    std::vector<Part> parts;
    qsizetype total = 0;
    for (const MarkdownBlock& block : m_blocks)
        total += replyBlockWeight(block);
    if (total <= 2 * kPartCharacters) {
        parts.push_back({0, m_blocks.size(), total, nullptr, nullptr});
    } else {
        Part open{0, 0, 0, nullptr, nullptr};
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            ++open.count;
            open.weight += replyBlockWeight(m_blocks[i]);
            if (open.weight >= kPartCharacters) {
                parts.push_back(open);
                open = {i + 1, 0, 0, nullptr, nullptr};
            }
        }
        if (open.count > 0 || parts.empty())
            parts.push_back(open);
    }

    while (m_parts.size() > parts.size()) {
        Part& gone = m_parts.back();
        delete gone.placeholder;
        delete gone.view;
        m_parts.pop_back();
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i == m_parts.size()) {
            Part part = parts[i];
            part.placeholder = new QWidget(this);
            m_layout->addWidget(part.placeholder);
            m_parts.push_back(part);
        } else {
            m_parts[i].first = parts[i].first;
            m_parts[i].count = parts[i].count;
            m_parts[i].weight = parts[i].weight;
        }
    }
    const bool first = !m_shown;
    m_shown = true;
    for (Part& part : m_parts) {
        if (part.view)
            feed(part, false);
        else
            part.placeholder->setFixedHeight(estimate(part));
    }
    // What is seen first: where the list opens (its end), and the current match.
    if (first)
        build(m_parts.size() - 1, true);
    if (const auto current = partOfCurrentMatch())
        build(*current, true);
    queueSlice();
}

void ChatReplyText::build(size_t index, bool now)
{
    Part& part = m_parts[index];
    if (part.view)
        return;
    auto* view = new ChatMarkdownText(this, *m_environment);
    // Given the width it is shown at before it renders: showing it lays it out, and a view of the
    // default width would lay its text out at guesses first.
    if (const int width = expectedWidth(); width > 0) {
        view->resize(width, view->height());
        view->textView()->document()->setTextWidth(width);
    }
    if (m_writer)
        view->setTextWriter(m_writer);
    connect(view->textView(), &ChatSelectableTextView::copyFailed, this, &ChatReplyText::copyFailed);
    connect(view->textView(), &ChatSelectableTextView::currentMatchChanged, this, [this, view](std::optional<QRectF> rect) {
        if (rect)
            Q_EMIT currentMatchMoved(view->textView(), *rect);
    });
    const int at = m_layout->indexOf(part.placeholder);
    delete part.placeholder;
    part.placeholder = nullptr;
    m_layout->insertWidget(at, view);
    part.view = view;
    feed(part, now);
    // Shown now, in this slice, rather than by the layout's later call (which would lay the
    // column out once per part).
    view->setVisible(true);
}

void ChatReplyText::feed(Part& part, bool now)
{
    part.view->setPath(m_path);
    part.view->setFirstBlock(int(part.first));
    part.view->setHighlight(m_highlight);
    part.view->setCitations(m_citations);
    const auto begin = m_blocks.begin() + std::ptrdiff_t(part.first);
    // Only the part holding the block where a failed reply broke off marks it.
    std::optional<int> failedFrom;
    if (m_failedFrom && *m_failedFrom >= int(part.first) && (*m_failedFrom < int(part.first + part.count) || part.count == 0))
        failedFrom = *m_failedFrom - int(part.first);
    part.view->setBlocks(std::vector<MarkdownBlock>(begin, begin + std::ptrdiff_t(part.count)), failedFrom);
    if (now)
        part.view->flush();
}

int ChatReplyText::expectedWidth() const
{
    if (testAttribute(Qt::WA_Resized))
        return width();
    // Not placed yet (a row just made): the nearest placed container's width, less the margins
    // of the containers between.
    int margins = 0;
    for (const QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        const QMargins own = widget->contentsMargins();
        const QMargins laid = widget->layout() ? widget->layout()->contentsMargins() : QMargins();
        margins += own.left() + own.right() + laid.left() + laid.right();
        if (widget->testAttribute(Qt::WA_Resized))
            return widget->width() - margins;
    }
    return 0;
}

int ChatReplyText::estimate(const Part& part) const
{
    // Lines of the body font at its average width, a line per block at least, and the gaps.
    const kit::KitEnvironment& env = *m_environment;
    const QFontMetrics metrics(ChatMarkdownRenderer::bodyFont(env.metrics()));
    const int width = std::max(80, this->width() > 0 ? this->width() : 640);
    const qsizetype perLine = std::max(1, width / std::max(1, metrics.averageCharWidth()));
    const qsizetype lines = part.weight / perLine + qsizetype(part.count);
    return int(std::min<qsizetype>(lines * metrics.lineSpacing() + qsizetype(part.count) * env.metrics().scaledInt(10), 1 << 20));
}

std::optional<size_t> ChatReplyText::partOfCurrentMatch() const
{
    if (!m_highlight || !m_highlight->current)
        return std::nullopt;
    const QList<int>& leaf = m_highlight->current->leaf;
    if (leaf.size() <= m_path.size() || leaf.mid(0, m_path.size()) != m_path)
        return std::nullopt;
    const size_t block = size_t(std::max(0, leaf[m_path.size()]));
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (block >= m_parts[i].first && block < m_parts[i].first + m_parts[i].count)
            return i;
    return std::nullopt;
}

void ChatReplyText::queueSlice()
{
    const bool waiting = std::any_of(m_parts.begin(), m_parts.end(), [](const Part& part) { return !part.view; });
    if (!waiting || m_slice.isActive())
        return;
    // The first screen is painted before the rest is rendered; a part out of view (never
    // painted) goes on after a frame or two all the same.
    m_slice.start(m_painted ? 0 : 32);
}

void ChatReplyText::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_painted)
        return;
    m_painted = true;
    if (m_slice.isActive())
        QTimer::singleShot(0, this, [this] {
            if (m_slice.isActive())
                m_slice.start(0);
        });
}

void ChatReplyText::slice()
{
    QElapsedTimer spent;
    spent.start();
    do {
        // The parts in view first, then those nearest to what is in view.
        std::optional<size_t> seen;
        std::optional<size_t> next;
        for (size_t i = 0; i < m_parts.size(); ++i) {
            QWidget* widget = m_parts[i].view ? static_cast<QWidget*>(m_parts[i].view) : m_parts[i].placeholder;
            if (!widget->visibleRegion().isEmpty()) {
                seen = seen.value_or(i);
                if (!m_parts[i].view) {
                    next = i;
                    break;
                }
            }
        }
        if (!next) {
            const size_t around = seen.value_or(m_parts.size() - 1);
            for (size_t distance = 0; !next && distance < m_parts.size(); ++distance) {
                if (around >= distance && !m_parts[around - distance].view)
                    next = around - distance;
                else if (around + distance < m_parts.size() && !m_parts[around + distance].view)
                    next = around + distance;
            }
        }
        if (!next)
            return;
        build(*next, true);
    } while (spent.elapsed() < kSliceBudgetMs);
    queueSlice();
}

std::vector<ChatMarkdownText*> ChatReplyText::views() const
{
    std::vector<ChatMarkdownText*> views;
    for (const Part& part : m_parts)
        if (part.view)
            views.push_back(part.view);
    return views;
}

bool ChatReplyText::isSettled() const
{
    return std::all_of(m_parts.begin(), m_parts.end(),
                       [](const Part& part) { return part.view && !part.view->hasPendingRender(); });
}

} // namespace kv
