#include "ai/transcript/ui/chat_reply_text.h"

#include "ai/rendering/markdown/chat_markdown_renderer.h"

#include <QElapsedTimer>
#include <QTextDocument>
#include <QEvent>
#include <QLayout>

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
    const kit::KitEnvironment& env = environment;
    // The gap the renderer leaves between blocks, between the blocks of two parts.
    m_spacing = env.metrics().scaledInt(10);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_slice.setSingleShot(true);
    connect(&m_slice, &QTimer::timeout, this, &ChatReplyText::slice);
}

size_t ChatReplyText::read(const QString& text, bool streaming)
{
    // A block can be read again from its start on when the lines that decided where the blocks
    // before it end are whole lines of the old text, which the new one keeps: its own first
    // line and the next (a table's delimiter row below a line makes that line a table's).
    std::optional<size_t> from;
    if (streaming && m_streaming && m_shown && m_starts.size() == m_blocks.size() && !m_parts.empty()
        && text.size() >= m_text.size() && text.startsWith(m_text)) {
        const qsizetype lastBreak = m_text.lastIndexOf(u'\n');
        const qsizetype settled = lastBreak > 0 ? m_text.lastIndexOf(u'\n', lastBreak - 1) : -1;
        // From the start of one of the last parts, so that the blocks of the parts before (and
        // the text they share) stay as they are.
        for (size_t k = m_parts.size(); k-- > 0;) {
            const size_t first = m_parts[k].first;
            if (first == 0)
                break;
            if (first < m_starts.size() && m_starts[first] <= settled) {
                from = first;
                break;
            }
        }
    }
    m_text = text;
    m_streaming = streaming;
    std::vector<qsizetype> starts;
    if (!from) {
        m_blocks = MarkdownBlock::parse(text, streaming, &starts);
        m_starts = std::move(starts);
        m_weights.clear();
        for (const MarkdownBlock& block : m_blocks)
            m_weights.push_back(replyBlockWeight(block));
        return 0;
    }
    const qsizetype offset = m_starts[*from];
    std::vector<MarkdownBlock> tail = MarkdownBlock::parse(QStringView(text).sliced(offset), streaming, &starts);
    if (starts.size() != tail.size()) {
        // Read normalised (a carriage return came): read whole.
        m_streaming = false;
        return read(text, streaming);
    }
    m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(*from), m_blocks.end());
    m_starts.resize(*from);
    m_weights.resize(*from);
    for (size_t i = 0; i < tail.size(); ++i) {
        m_starts.push_back(offset + starts[i]);
        m_weights.push_back(replyBlockWeight(tail[i]));
        m_blocks.push_back(std::move(tail[i]));
    }
    return *from;
}

void ChatReplyText::setContent(const QString& text, bool streaming, std::optional<ChatTextHighlight> highlight,
                               QList<int> path, std::optional<int> failedFrom, QHash<QString, int> citations)
{
    const size_t changedFrom = read(text, streaming);
    // What every part shows besides its blocks: when any of it changed, every part takes it.
    const bool sameFrame = m_shown && highlight == m_highlight && path == m_path && failedFrom == m_failedFrom
        && citations == m_citations;
    m_highlight = std::move(highlight);
    m_path = std::move(path);
    m_failedFrom = failedFrom;
    m_citations = std::move(citations);

    // Where the parts begin: a run of blocks closes once it holds a part's worth, so the parts
    // before the end stay as they are while a reply grows.
    std::vector<Part> parts;
    qsizetype total = 0;
    for (const qsizetype weight : m_weights)
        total += weight;
    if (total <= 2 * kPartCharacters) {
        parts.push_back({0, m_blocks.size(), total, nullptr, nullptr});
    } else {
        Part open{0, 0, 0, nullptr, nullptr};
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            ++open.count;
            open.weight += m_weights[i];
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
    std::vector<bool> changed(parts.size(), !sameFrame);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i == m_parts.size()) {
            Part part = parts[i];
            part.placeholder = new QWidget(this);
            part.placeholder->show();
            m_parts.push_back(part);
            changed[i] = true;
        } else {
            changed[i] = changed[i] || m_parts[i].first != parts[i].first || m_parts[i].count != parts[i].count
                || parts[i].first + parts[i].count > changedFrom;
            m_parts[i].first = parts[i].first;
            m_parts[i].count = parts[i].count;
            m_parts[i].weight = parts[i].weight;
        }
    }
    const bool first = !m_shown;
    m_shown = true;
    for (size_t i = 0; i < m_parts.size(); ++i) {
        Part& part = m_parts[i];
        if (!changed[i])
            continue;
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
    place();
    updateGeometry();
    queueSlice();
}

int ChatReplyText::partHeight(const Part& part, int width) const
{
    if (part.view)
        return std::max(0, part.view->heightForWidth(width));
    return part.placeholder->height();
}

int ChatReplyText::heightForWidth(int width) const
{
    int height = 0;
    for (size_t i = 0; i < m_parts.size(); ++i)
        height += (i > 0 ? m_spacing : 0) + partHeight(m_parts[i], width);
    return height;
}

QSize ChatReplyText::sizeHint() const
{
    int width = 0;
    for (const Part& part : m_parts)
        width = std::max(width, part.view ? part.view->sizeHint().width() : 0);
    const int laidOut = testAttribute(Qt::WA_Resized) ? this->width() : width;
    return {width, heightForWidth(std::max(1, laidOut))};
}

void ChatReplyText::place()
{
    const int w = width();
    int y = 0;
    for (const Part& part : m_parts) {
        QWidget* widget = part.view ? static_cast<QWidget*>(part.view) : part.placeholder;
        const QRect rect(0, y, w, partHeight(part, w));
        if (widget->geometry() != rect)
            widget->setGeometry(rect);
        y = rect.bottom() + 1 + m_spacing;
    }
}

bool ChatReplyText::event(QEvent* event)
{
    // A part's height changed (it rendered, or its width did): the parts move, and the column
    // asks its own parent for the height it now needs.
    if (event->type() == QEvent::LayoutRequest) {
        place();
        updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void ChatReplyText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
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
    // In the placeholder's place among the children, so that the parts stack in their order for
    // focus and painting as well.
    view->stackUnder(part.placeholder);
    delete part.placeholder;
    part.placeholder = nullptr;
    part.view = view;
    feed(part, now);
    // Shown now, in this slice; its place comes with the column's next placing.
    view->setVisible(true);
    place();
    updateGeometry();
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
