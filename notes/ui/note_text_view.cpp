#include "notes/ui/note_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

namespace kv {

namespace {

using Kind = NoteMarkdown::Line::Kind;

// Whether two lines look the same once moved to the same start.
bool sameShape(const NoteMarkdown::Line& a, const NoteMarkdown::Line& b)
{
    const auto shift = [](NoteRange r, qsizetype by) { return NoteRange{r.location - by, r.length}; };
    const qsizetype sa = a.range.location, sb = b.range.location;
    return a.kind == b.kind && a.value == b.value && a.checked == b.checked && a.level == b.level && a.range.length == b.range.length
           && shift(a.contentRange, sa) == shift(b.contentRange, sb)
           && (a.markerRange ? std::optional(shift(*a.markerRange, sa)) : std::nullopt) == (b.markerRange ? std::optional(shift(*b.markerRange, sb)) : std::nullopt);
}

QTextCharFormat formatFor(const NoteStyleSpan& span, const QFont& base, const QPalette& palette)
{
    QTextCharFormat format;
    QColor dim = palette.color(QPalette::Text);
    dim.setAlphaF(0.35);
    switch (span.style) {
    case NoteStyle::marker: format.setForeground(dim); break;
    case NoteStyle::heading: {
        static constexpr double kScale[] = {1.6, 1.35, 1.2, 1.1, 1.0, 1.0};
        format.setFontWeight(QFont::Bold);
        format.setFontPointSize(base.pointSizeF() * kScale[std::clamp(span.level, 1, 6) - 1]);
        break;
    }
    case NoteStyle::strong: format.setFontWeight(QFont::Bold); break;
    case NoteStyle::emphasis: format.setFontItalic(true); break;
    case NoteStyle::strikethrough: format.setFontStrikeOut(true); break;
    case NoteStyle::code:
    case NoteStyle::codeBlock: {
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        QColor background = palette.color(QPalette::Text);
        background.setAlphaF(0.06);
        format.setBackground(background);
        break;
    }
    case NoteStyle::link:
        format.setForeground(palette.color(QPalette::Link));
        format.setFontUnderline(true);
        break;
    case NoteStyle::quote: {
        QColor quote = palette.color(QPalette::Text);
        quote.setAlphaF(0.7);
        format.setForeground(quote);
        format.setFontItalic(true);
        break;
    }
    case NoteStyle::taskDone:
        format.setForeground(dim);
        format.setFontStrikeOut(true);
        break;
    case NoteStyle::rule: format.setForeground(dim); break;
    case NoteStyle::table: format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()}); break;
    }
    return format;
}

} // namespace

NoteTextView::NoteTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(false);
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(QCoreApplication::translate("Notes", "Start writing…"));
    document()->setUndoRedoEnabled(true);
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) { contentsChanged(position, removed, added); });
    reparse(std::nullopt);
}

void NoteTextView::setInput(const NoteEditorInput& input)
{
    if (input.id == m_input.id && input.epoch == m_input.epoch) {
        m_input = input;
        return;
    }
    m_input = input;
    m_lineEnds = NoteLineEnds::of(input.source);
    m_installing = true;
    setPlainText(m_lineEnds.toEditor(input.source));
    document()->clearUndoRedoStacks();
    m_installing = false;
    reparse(std::nullopt);
    moveCursor(QTextCursor::End);
    if (onCharacterCountChange)
        onCharacterCountChange(static_cast<int>(m_text.size()));
}

void NoteTextView::setRendersMarkdown(bool renders)
{
    if (m_rendersMarkdown == renders)
        return;
    m_rendersMarkdown = renders;
    reparse(std::nullopt);
}

QString NoteTextView::editorText() const
{
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

QString NoteTextView::source() const
{
    return m_lineEnds.fromEditor(m_text);
}

void NoteTextView::contentsChanged(int position, int removed, int added)
{
    if (m_installing)
        return;
    const QString before = m_text;
    (void)removed;
    const QTextBlock first = document()->findBlock(position);
    const QTextBlock last = document()->findBlock(position + added);
    reparse(std::pair{first.blockNumber(), last.blockNumber() + 1});
    if (m_text == before)
        return;
    if (onCharacterCountChange)
        onCharacterCountChange(static_cast<int>(m_text.size()));
    if (onSourceChange)
        onSourceChange(source());
}

void NoteTextView::reparse(std::optional<std::pair<int, int>> edited)
{
    m_text = editorText();
    NoteMarkdown model = m_rendersMarkdown ? NoteMarkdown(m_text) : NoteMarkdown();
    const auto& oldLines = m_model.lines();
    const auto& newLines = model.lines();
    const int count = static_cast<int>(newLines.size());
    const int shift = count - static_cast<int>(oldLines.size());
    std::vector<int> dirty;
    for (int i = 0; i < count; ++i) {
        bool changed = true;
        if (edited && (i < edited->first || i >= edited->second)) {
            // Lines before the edit keep their index; lines after it move by the change in count.
            const int old = i < edited->first ? i : i - shift;
            changed = old < 0 || old >= static_cast<int>(oldLines.size()) || !sameShape(oldLines[static_cast<std::size_t>(old)], newLines[static_cast<std::size_t>(i)]);
        }
        if (changed)
            dirty.push_back(i);
    }
    m_model = std::move(model);
    if (!m_rendersMarkdown) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
            block.layout()->clearFormats();
        document()->markContentsDirty(0, document()->characterCount());
        m_lastRestyled = 0;
        return;
    }
    for (int index : dirty)
        restyleBlock(index);
    m_lastRestyled = static_cast<int>(dirty.size());
}

void NoteTextView::restyleBlock(int index)
{
    const QTextBlock block = document()->findBlockByNumber(index);
    if (!block.isValid())
        return;
    QList<QTextLayout::FormatRange> ranges;
    const qsizetype start = block.position();
    for (const NoteStyleSpan& span : noteLineStyles(m_model, index, m_text)) {
        const qsizetype from = std::max(span.start, start) - start;
        const qsizetype to = std::min(span.start + span.length, start + block.length() - 1) - start;
        if (to > from)
            ranges.append({static_cast<int>(from), static_cast<int>(to - from), formatFor(span, font(), palette())});
    }
    block.layout()->setFormats(ranges);
    document()->markContentsDirty(block.position(), block.length());
}

bool NoteTextView::apply(const NoteEditPlan& plan)
{
    if (plan.replace.location < 0 || plan.replace.end() > m_text.size())
        return false;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(plan.replace.location));
    cursor.setPosition(static_cast<int>(plan.replace.end()), QTextCursor::KeepAnchor);
    cursor.insertText(plan.with);
    cursor.endEditBlock();
    QTextCursor caret = textCursor();
    caret.setPosition(static_cast<int>(std::min<qsizetype>(plan.caret, m_text.size())));
    if (plan.selectionLength > 0)
        caret.setPosition(static_cast<int>(std::min<qsizetype>(plan.caret + plan.selectionLength, m_text.size())), QTextCursor::KeepAnchor);
    setTextCursor(caret);
    return true;
}

std::optional<NoteEditPlan> NoteTextView::formattingPlan(QKeyEvent* event) const
{
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const QTextCursor cursor = textCursor();
    const NoteRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const auto toggle = [&](NoteInlineStyle style) { return noteInlineTogglePlan(m_model, m_text, selection, style); };
    if (modifiers == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_B: return toggle(NoteInlineStyle::bold);
        case Qt::Key_I: return toggle(NoteInlineStyle::italic);
        case Qt::Key_E: return toggle(NoteInlineStyle::code);
        default: return std::nullopt;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_X)
        return toggle(NoteInlineStyle::strikethrough);
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        const int level = event->key() == Qt::Key_0 ? 0 : event->key() >= Qt::Key_1 && event->key() <= Qt::Key_3 ? event->key() - Qt::Key_0 : -1;
        if (level >= 0)
            return noteHeadingPlan(m_model, m_text, cursor.position(), level);
    }
    return std::nullopt;
}

bool NoteTextView::isFormattingKey(QKeyEvent* event)
{
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    return (modifiers == Qt::ControlModifier && (key == Qt::Key_B || key == Qt::Key_I || key == Qt::Key_E))
           || (modifiers == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_X)
           || (modifiers == (Qt::ControlModifier | Qt::AltModifier) && (key == Qt::Key_0 || (key >= Qt::Key_1 && key <= Qt::Key_3)));
}

void NoteTextView::keyPressEvent(QKeyEvent* event)
{
    // A formatting key is taken even when it changes nothing; its repeats are swallowed.
    if (m_rendersMarkdown && isFormattingKey(event)) {
        if (!event->isAutoRepeat())
            if (const auto plan = formattingPlan(event))
                apply(*plan);
        return;
    }
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                             && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
    if (plainReturn && m_rendersMarkdown && !textCursor().hasComplexSelection()) {
        const QTextCursor cursor = textCursor();
        const NoteRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
        if (const auto plan = noteReturnPlan(m_model, m_text, selection); plan && apply(*plan))
            return;
    }
    QTextEdit::keyPressEvent(event);
}

void NoteTextView::mousePressEvent(QMouseEvent* event)
{
    if (m_rendersMarkdown && event->button() == Qt::LeftButton) {
        const int position = cursorForPosition(event->position().toPoint()).position();
        if (const auto index = m_model.lineIndex(position)) {
            const auto& line = m_model.lines()[static_cast<std::size_t>(*index)];
            // The box and the unit on either side of it take the click.
            if (line.checkboxRange && position >= line.checkboxRange->location && position <= line.checkboxRange->end()) {
                if (const auto plan = noteTaskTogglePlan(m_model, m_text, *index)) {
                    const int keep = textCursor().position();
                    apply(*plan);
                    QTextCursor caret = textCursor();
                    caret.setPosition(keep);
                    setTextCursor(caret);
                    return;
                }
            }
        }
    }
    QTextEdit::mousePressEvent(event);
}

} // namespace kv
