#include "notes/ui/note_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QtGui/private/qtextdocument_p.h>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <iterator>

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

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightnessF() < 0.5;
}

// White at one opacity on a dark background, black at another on a light one.
QColor overlay(const QPalette& palette, double dark, double light)
{
    return isDark(palette) ? QColor::fromRgbF(1, 1, 1, float(dark)) : QColor::fromRgbF(0, 0, 0, float(light));
}

// Hidden marks take almost no room and cannot be seen.
constexpr qreal kHiddenMarkPointSize = 0.01;

std::optional<int> keyDigit(const QKeyEvent& event)
{
    if (event.key() >= Qt::Key_0 && event.key() <= Qt::Key_9)
        return event.key() - Qt::Key_0;
    // Shifted digits give other keys; the X key codes of the digit row do not change.
    const quint32 code = event.nativeScanCode();
    if (code >= 10 && code <= 18)
        return int(code) - 9;
    if (code == 19)
        return 0;
    return std::nullopt;
}

QTextCharFormat formatFor(const NoteStyleSpan& span, const QFont& base, const QPalette& palette)
{
    QTextCharFormat format;
    const QColor dim = overlay(palette, 0.4, 0.42);
    const QColor secondary = overlay(palette, 0.6, 0.6);
    switch (span.style) {
    case NoteStyle::marker: format.setForeground(dim); break;
    case NoteStyle::heading: {
        // Against a 15-point body: 26 and 22 points bold for the two top levels, 17 points
        // semibold for the rest.
        static constexpr double kScale[] = {26.0 / 15, 22.0 / 15, 17.0 / 15, 17.0 / 15, 17.0 / 15, 17.0 / 15};
        const int level = std::clamp(span.level, 1, 6);
        format.setFontWeight(level <= 2 ? QFont::Bold : QFont::DemiBold);
        format.setFontPointSize(base.pointSizeF() * kScale[level - 1]);
        break;
    }
    case NoteStyle::strong: format.setFontWeight(QFont::Bold); break;
    case NoteStyle::emphasis: format.setFontItalic(true); break;
    case NoteStyle::strikethrough: format.setFontStrikeOut(true); break;
    case NoteStyle::code: {
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        format.setBackground(overlay(palette, 0.1, 0.08));
        break;
    }
    case NoteStyle::codeBlock:
        // The block's background is painted behind its lines as one rounded area.
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        format.setFontPointSize(base.pointSizeF() - 1);
        break;
    case NoteStyle::link:
        // A link reads by its colour alone, on the caret's line or away from it.
        format.setForeground(palette.color(QPalette::Link));
        break;
    case NoteStyle::quote: format.setForeground(secondary); break;
    case NoteStyle::taskDone:
        format.setForeground(secondary);
        format.setFontStrikeOut(true);
        break;
    case NoteStyle::rule: format.setForeground(dim); break;
    case NoteStyle::table:
        format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
        format.setFontPointSize(base.pointSizeF() - 1);
        break;
    }
    return format;
}

} // namespace

NoteTextView::NoteTextView(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(false);
    setFrameShape(QFrame::NoFrame);
    // Notes read a size above the interface text: 15 points where the interface uses 13.
    if (QFont body = font(); body.pointSizeF() > 0) {
        body.setPointSizeF(std::round(body.pointSizeF() * 15.0 / 13.0));
        setFont(body);
    }
    setPlaceholderText(QCoreApplication::translate("Notes", "Start writing…"));
    applyInk();
    applyTextMargins();
    document()->setUndoRedoEnabled(true);
    document()->clearUndoRedoStacks();
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int removed, int added) { contentsChanged(position, removed, added); });
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { selectionMoved(); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { selectionMoved(); });
    reparse(std::nullopt);
}

void NoteTextView::setInput(const NoteEditorInput& input)
{
    // The same epoch is the echo of the user's own typing, also when the note moved to another
    // name (renamed, or its text kept beside a version written elsewhere).
    if (input.epoch == m_input.epoch && (input.id == m_input.id || input.source == source())) {
        m_input = input;
        return;
    }
    // The caret keeps its place as far as the new text reaches, for another note as for the open
    // note read again from its file; the open note also keeps its scroll.
    const bool sameNote = input.id && input.id == m_input.id;
    const int caret = textCursor().selectionStart();
    const int scrolled = verticalScrollBar()->value();
    m_input = input;
    m_lineEnds = NoteLineEnds::of(input.source);
    m_installing = true;
    setPlainText(m_lineEnds.toEditor(input.source));
    applyTextMargins();
    document()->clearUndoRedoStacks();
    m_installing = false;
    reparse(std::nullopt);
    QTextCursor cursor(document());
    cursor.setPosition(std::min(caret, document()->characterCount() - 1));
    setTextCursor(cursor);
    m_caret = textCursor().position();
    if (sameNote)
        verticalScrollBar()->setValue(scrolled);
    else
        ensureCursorVisible();
    if (onCharacterCountChange)
        onCharacterCountChange(static_cast<int>(m_text.size()));
    reportFormatting();
}

// The sides keep the document's own margin, which the panel body's 12 add to; the text stands
// 6 from the editor's top and bottom.
void NoteTextView::applyTextMargins()
{
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat format = root->frameFormat();
    const qreal side = document()->documentMargin();
    if (format.topMargin() == 6 && format.bottomMargin() == 6 && format.leftMargin() == side && format.rightMargin() == side)
        return;
    format.setTopMargin(6);
    format.setBottomMargin(6);
    format.setLeftMargin(side);
    format.setRightMargin(side);
    // Spacing is no edit: the caller clears the undo step it leaves, and the note stays unmodified.
    const bool modified = document()->isModified();
    root->setFrameFormat(format);
    document()->setModified(modified);
}

void NoteTextView::setRendersMarkdown(bool renders)
{
    if (m_rendersMarkdown == renders)
        return;
    m_rendersMarkdown = renders;
    reparse(std::nullopt);
    viewport()->update();
    reportFormatting();
}

QString NoteTextView::editorText() const
{
    QString text = document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    return text;
}

bool NoteTextView::replaceSelection(const QString& text, const QString& expectedText, qsizetype start, qsizetype length)
{
    if (isReadOnly() || length <= 0 || editorText() != expectedText)
        return false;
    QTextCursor cursor = textCursor();
    if (cursor.selectionStart() != start || cursor.selectionEnd() - cursor.selectionStart() != length)
        return false;
    m_applying = true;
    cursor.beginEditBlock();
    cursor.insertText(text);
    cursor.endEditBlock();
    m_applying = false;
    m_commandEnded = true;
    setTextCursor(cursor);
    return true;
}

template <typename Base> void NoteTextView::runBase(Base&& base)
{
    if (!m_commandEnded)
        return base();
    QTextCursor group(document());
    group.beginEditBlock();
    base();
    group.endEditBlock();
}

QString NoteTextView::source() const
{
    return m_lineEnds.fromEditor(m_text);
}

void NoteTextView::contentsChanged(int position, int removed, int added)
{
    if (m_installing)
        return;
    if (!m_applying)
        m_commandEnded = false;
    if (!m_editPending) {
        m_editPending = true;
        QMetaObject::invokeMethod(this, [this] { m_editPending = false; }, Qt::QueuedConnection);
    }
    const QString before = m_text;
    (void)removed;
    reparse(std::pair{position, position + added});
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
    const auto revealed = wantedRevealedLines(model);
    const auto wasRevealed = m_revealed;
    // The edited text as lines of the new model.
    if (edited && count > 0)
        edited = std::pair{model.lineIndex(edited->first).value_or(0), model.lineIndex(edited->second).value_or(count - 1) + 1};
    std::vector<int> dirty;
    for (int i = 0; i < count; ++i) {
        bool changed = true;
        if (edited && (i < edited->first || i >= edited->second)) {
            // Lines before the edit keep their index; lines after it move by the change in count.
            const int old = i < edited->first ? i : i - shift;
            const bool revealChanged = std::binary_search(wasRevealed.begin(), wasRevealed.end(), old)
                                       != std::binary_search(revealed.begin(), revealed.end(), i);
            changed = revealChanged || old < 0 || old >= static_cast<int>(oldLines.size())
                      || !sameShape(oldLines[static_cast<std::size_t>(old)], newLines[static_cast<std::size_t>(i)]);
        }
        if (changed)
            dirty.push_back(i);
    }
    m_model = std::move(model);
    m_revealed = revealed;
    if (!m_rendersMarkdown) {
        for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
            block.layout()->clearFormats();
            applyParagraph(block);
        }
        document()->markContentsDirty(0, document()->characterCount());
        m_lastRestyled = 0;
        return;
    }
    restyleLines(dirty);
    m_lastRestyled = static_cast<int>(dirty.size());
}

std::pair<int, int> NoteTextView::linesOfBlock(const QTextBlock& block) const
{
    const int count = static_cast<int>(m_model.lines().size());
    const int first = m_model.lineIndex(block.position()).value_or(count);
    int end = first;
    while (end < count && m_model.lines()[static_cast<std::size_t>(end)].range.location < block.position() + block.length())
        ++end;
    return {first, std::max(end, first)};
}

qreal NoteTextView::bodyPointSize() const
{
    // The layout measures in pixels; the body font is set in points.
    const QFont body = font();
    return body.pointSizeF() > 0 ? body.pointSizeF() * logicalDpiY() / 72.0 : qreal(QFontInfo(body).pixelSize());
}

int NoteTextView::listIndentUnit() const
{
    // Twenty pixels at the desktop's own text size, grown with the body.
    const QFont system = QApplication::font(this);
    const QFont body = font();
    if (system.pointSizeF() > 0 && body.pointSizeF() > 0)
        return int(std::round(body.pointSizeF() * 20 / system.pointSizeF()));
    const int systemPixels = QFontInfo(system).pixelSize();
    return systemPixels > 0 ? int(std::round(QFontInfo(body).pixelSize() * 20.0 / systemPixels)) : 20;
}

NoteTextView::ParagraphStyle NoteTextView::paragraphStyle(int index) const
{
    ParagraphStyle style;
    if (!m_rendersMarkdown || index < 0 || index >= static_cast<int>(m_model.lines().size()))
        return style;
    const auto& line = m_model.lines()[static_cast<std::size_t>(index)];
    const auto markWidth = [&] {
        return line.markerRange ? QFontMetricsF(font()).horizontalAdvance(m_text.mid(line.markerRange->location, line.markerRange->length)) : 0.0;
    };
    switch (line.kind) {
    case Kind::heading:
        style.after = 4;
        style.before = index == 0 ? 0 : line.value <= 2 ? 12 : 8;
        break;
    case Kind::quote: {
        const qreal indent = line.value * 12;
        style.head = indent;
        // A shown mark hangs in front of the text, which keeps its place where the mark fits.
        style.firstLine = isRevealed(index) ? std::max<qreal>(indent - markWidth(), 0) : indent;
        break;
    }
    case Kind::ordered:
    case Kind::task:
    case Kind::bullet: {
        const qreal indent = (line.level + 1) * listIndentUnit();
        const bool markShown = isRevealed(index) && line.kind != Kind::bullet;
        style.after = 8;
        style.head = indent;
        // An empty item keeps its mark's width so the caret sits where the text will start.
        style.firstLine = !markShown && line.contentRange.length > 0 ? indent : std::max<qreal>(indent - markWidth(), 0);
        break;
    }
    case Kind::fenceOpen:
    case Kind::fenceClose:
    case Kind::code:
        style.head = style.firstLine = style.tail = 10;
        break;
    case Kind::table: style.head = 10; break;
    default: break;
    }
    return style;
}

bool NoteTextView::applyParagraph(const QTextBlock& block)
{
    const auto [first, end] = linesOfBlock(block);
    ParagraphStyle style = first < end ? paragraphStyle(first) : ParagraphStyle{};
    // The text layout keeps the larger of one paragraph's space after and the next one's space
    // before; the two add up here.
    if (style.before > 0 && first > 0)
        style.before += paragraphStyle(first - 1).after;
    QTextBlockFormat format;
    if (style.before > 0)
        format.setTopMargin(style.before);
    if (style.after > 0)
        format.setBottomMargin(style.after);
    if (style.head > 0)
        format.setLeftMargin(style.head);
    if (style.firstLine != style.head)
        format.setTextIndent(style.firstLine - style.head);
    if (style.tail > 0)
        format.setRightMargin(style.tail);
    if (block.blockFormat() == format)
        return false;
    // Set on the paragraph itself rather than through a cursor, which would record the change as
    // a step of the document's undo history: the look of a line is never the user's edit.
    QTextDocumentPrivate* text = QTextDocumentPrivate::get(document());
    QTextDocumentPrivate::block(block)->format = text->formatCollection()->indexForFormat(format);
    return true;
}

void NoteTextView::restyleBlock(int lineIndex, std::pair<int, int>& dirty)
{
    if (lineIndex < 0 || lineIndex >= static_cast<int>(m_model.lines().size()))
        return;
    // A line separator kept inside a paragraph gives one paragraph several lines of the note.
    const QTextBlock block = document()->findBlock(static_cast<int>(m_model.lines()[static_cast<std::size_t>(lineIndex)].range.location));
    if (!block.isValid())
        return;
    QList<QTextLayout::FormatRange> ranges;
    const qsizetype start = block.position();
    const auto [firstLine, endLine] = linesOfBlock(block);
    const QColor secondary = overlay(palette(), 0.6, 0.6);
    for (int index = firstLine; index < endLine; ++index) {
        const auto& line = m_model.lines()[static_cast<std::size_t>(index)];
        const bool revealed = isRevealed(index);
        for (const NoteStyleSpan& span : noteLineStyles(m_model, index, m_text)) {
            const qsizetype from = std::max(span.start, start) - start;
            const qsizetype to = std::min(span.start + span.length, start + block.length() - 1) - start;
            if (to <= from)
                continue;
            // Away from the caret only a web or mail address reads as a link; another stays text.
            if (span.style == NoteStyle::link && !revealed && !noteLinkAt(m_model, m_text, span.start))
                continue;
            QTextCharFormat format = formatFor(span, font(), palette());
            const bool mark = span.style == NoteStyle::marker;
            const bool lineMark = mark && line.markerRange && span.start == line.markerRange->location;
            if (line.kind == Kind::fenceOpen || line.kind == Kind::fenceClose || line.kind == Kind::rule) {
                // The whole line is its mark: away from the caret the row stays, empty, under
                // the code block's ground or the drawn rule.
                if (!revealed)
                    format.setForeground(Qt::transparent);
            } else if (lineMark && line.isList()) {
                // A bullet's dash always shows as a dot; a number or a box shows as text where
                // the caret is and is drawn elsewhere.
                if (revealed && line.kind != Kind::bullet) {
                    format.setForeground(secondary);
                } else {
                    format.setForeground(Qt::transparent);
                    // An empty item keeps its mark's width, so the caret stands where its text goes.
                    if (line.contentRange.length > 0)
                        format.setFontPointSize(kHiddenMarkPointSize);
                }
            } else if (mark && !revealed) {
                format.setForeground(Qt::transparent);
                format.setFontPointSize(kHiddenMarkPointSize);
            } else if (mark && m_text[span.start] == u'`') {
                // Backticks outside a code block only mark code spans: shown, they take the
                // code's font.
                format.setFontFamilies({QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
            }
            ranges.append({static_cast<int>(from), static_cast<int>(to - from), format});
        }
    }
    block.layout()->setFormats(ranges);
    applyParagraph(block);
    int end = block.position() + block.length();
    // A heading's space before takes in the space after the line above it.
    const QTextBlock next = block.next();
    if (next.isValid() && applyParagraph(next))
        end = next.position() + next.length();
    if (dirty.first >= dirty.second) {
        dirty = {block.position(), end};
    } else {
        dirty.first = std::min(dirty.first, block.position());
        dirty.second = std::max(dirty.second, end);
    }
}

void NoteTextView::restyleLines(const std::vector<int>& lines)
{
    std::pair<int, int> run{0, 0};
    const auto layOut = [&] {
        if (run.first < run.second)
            document()->markContentsDirty(run.first, run.second - run.first);
        run = {0, 0};
    };
    for (int index : lines) {
        std::pair<int, int> one{0, 0};
        restyleBlock(index, one);
        if (one.first >= one.second)
            continue;
        // A paragraph that does not touch the run ends it: the text between stays as laid out.
        if (run.first < run.second && (one.first > run.second || one.second < run.first))
            layOut();
        if (run.first >= run.second)
            run = one;
        else
            run = {std::min(run.first, one.first), std::max(run.second, one.second)};
    }
    layOut();
}

bool NoteTextView::apply(const NoteEditPlan& plan)
{
    if (plan.replace.location < 0 || plan.replace.end() > m_text.size())
        return false;
    QTextCursor cursor(document());
    m_applying = true;
    cursor.beginEditBlock();
    cursor.setPosition(static_cast<int>(plan.replace.location));
    cursor.setPosition(static_cast<int>(plan.replace.end()), QTextCursor::KeepAnchor);
    cursor.insertText(plan.with);
    cursor.endEditBlock();
    m_applying = false;
    m_commandEnded = true;
    QTextCursor caret = textCursor();
    caret.setPosition(static_cast<int>(std::min<qsizetype>(plan.caret, m_text.size())));
    if (plan.selectionLength > 0)
        caret.setPosition(static_cast<int>(std::min<qsizetype>(plan.caret + plan.selectionLength, m_text.size())), QTextCursor::KeepAnchor);
    setTextCursor(caret);
    return true;
}

std::optional<NoteEditAction> NoteTextView::editAction(const QKeyEvent& event)
{
    using K = NoteEditAction::Kind;
    const auto modifiers = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event.key();
    const std::optional<int> digit = keyDigit(event);
    if (modifiers == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_B: return NoteEditAction::inlineOf(NoteInlineStyle::bold);
        case Qt::Key_I: return NoteEditAction::inlineOf(NoteInlineStyle::italic);
        case Qt::Key_E: return NoteEditAction::inlineOf(NoteInlineStyle::code);
        case Qt::Key_K: return NoteEditAction::of(K::toggleLink);
        default: return std::nullopt;
        }
    }
    if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_X)
            return NoteEditAction::inlineOf(NoteInlineStyle::strikethrough);
        if (key == Qt::Key_B)
            return NoteEditAction::of(K::toggleQuote);
        if (digit == 7)
            return NoteEditAction::listOf(NoteListStyle::ordered);
        if (digit == 8)
            return NoteEditAction::listOf(NoteListStyle::bullet);
        if (digit == 9)
            return NoteEditAction::listOf(NoteListStyle::task);
        return std::nullopt;
    }
    if (modifiers == (Qt::ControlModifier | Qt::AltModifier)) {
        if (key == Qt::Key_C)
            return NoteEditAction::of(K::toggleCodeBlock);
        if (digit && *digit <= 3)
            return NoteEditAction::heading(*digit);
    }
    return std::nullopt;
}

bool NoteTextView::perform(const NoteEditAction& action)
{
    // An input method's composition takes keys as a plain text field does.
    if (!m_rendersMarkdown || isReadOnly() || !textCursor().block().layout()->preeditAreaText().isEmpty())
        return false;
    const QTextCursor cursor = textCursor();
    const NoteRange selection{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const auto plan = notePlan(action, m_model, m_text, selection);
    return plan && apply(*plan);
}

NoteFormatting NoteTextView::formatting() const
{
    if (!m_rendersMarkdown)
        return {};
    const QTextCursor cursor = textCursor();
    return noteFormatting(m_model, m_text, {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
}

void NoteTextView::reportFormatting()
{
    if (onFormattingChange && !m_installing)
        onFormattingChange(formatting());
}

std::vector<int> NoteTextView::wantedRevealedLines(const NoteMarkdown& model) const
{
    // hasFocus() is also false while the window is not the active one.
    if (!m_rendersMarkdown || !hasFocus() || model.lines().empty())
        return {};
    const QTextCursor cursor = textCursor();
    const auto [first, end] = model.lineIndices({cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()});
    std::vector<int> lines;
    for (int i = first; i < end; ++i)
        lines.push_back(i);
    if (first >= end)
        return lines;
    // Inside a code block both fences show, so the user sees where the block begins and ends.
    for (const auto& [open, close] : model.fenceBlocks())
        if (open <= end - 1 && close >= first) {
            lines.push_back(open);
            lines.push_back(close);
        }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

void NoteTextView::restyleAll()
{
    if (!m_rendersMarkdown)
        return;
    const int count = static_cast<int>(m_model.lines().size());
    std::vector<int> every(static_cast<std::size_t>(count));
    std::iota(every.begin(), every.end(), 0);
    restyleLines(every);
    m_lastRestyled = count;
    viewport()->update();
}

void NoteTextView::applyInk()
{
    if (m_applyingInk)
        return;
    m_applyingInk = true;
    // The note's text and caret in the text shade (white 0.9 on dark, black 0.85 on light), a
    // selection as a faint overlay that keeps the text's own colour.
    QPalette ink = palette();
    const QColor text = overlay(ink, 0.9, 0.85);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        ink.setColor(group, QPalette::Text, text);
        ink.setColor(group, QPalette::Highlight, overlay(ink, 0.1, 0.09));
        ink.setColor(group, QPalette::HighlightedText, text);
        // The text edit's own placeholder stands at the document's uniform margin, above where
        // the text starts: it stays unseen, and paintPlaceholder draws it where the text begins.
        ink.setColor(group, QPalette::PlaceholderText, Qt::transparent);
    }
    ink.setColor(QPalette::Disabled, QPalette::PlaceholderText, Qt::transparent);
    setPalette(ink);
    m_applyingInk = false;
}

void NoteTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyInk();
    // Colours are baked into the line formats when a line is styled: a switch between light and
    // dark (or any new palette or font) styles every line again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        restyleAll();
}

void NoteTextView::selectionMoved()
{
    if (m_installing || m_adjustingCaret)
        return;
    // A caret never rests inside a mark that is not shown; the lines revealed before the move
    // decide, so a caret entering a hidden line lands outside its marks and then reveals it.
    QTextCursor cursor = textCursor();
    if (m_rendersMarkdown && !m_editPending && !cursor.hasSelection()) {
        const auto adjusted = noteAdjustedCaret(m_model, m_text, [this](int line) { return isRevealed(line); }, m_caret,
                                                cursor.position(), m_steppingByCharacter);
        if (adjusted != cursor.position()) {
            cursor.setPosition(static_cast<int>(std::clamp<qsizetype>(adjusted, 0, m_text.size())));
            m_adjustingCaret = true;
            setTextCursor(cursor);
            m_adjustingCaret = false;
        }
    }
    m_caret = textCursor().position();
    // Marks do not flicker in and out under a dragged selection; the release settles them.
    if (m_dragSelecting) {
        reportFormatting();
        return;
    }
    auto wanted = wantedRevealedLines(m_model);
    if (wanted != m_revealed) {
        const auto old = std::exchange(m_revealed, std::move(wanted));
        std::vector<int> changed;
        std::set_symmetric_difference(old.begin(), old.end(), m_revealed.begin(), m_revealed.end(), std::back_inserter(changed));
        restyleLines(changed);
        viewport()->update();
    }
    reportFormatting();
}

void NoteTextView::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    selectionMoved();
}

void NoteTextView::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    m_dragSelecting = false;
    selectionMoved();
}

QMimeData* NoteTextView::createMimeDataFromSelection() const
{
    // A note is plain Markdown: a copy carries its text and marks, never the editor's styling,
    // which another program would take for formatting of its own (indents, hidden marks).
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    data->setText(m_text.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()));
    return data;
}

void NoteTextView::insertFromMimeData(const QMimeData* source)
{
    // A web address pasted over selected words makes them a link.
    if (source && source->hasText() && perform(NoteEditAction::paste(source->text())))
        return;
    runBase([&] { QTextEdit::insertFromMimeData(source); });
}

void NoteTextView::inputMethodEvent(QInputMethodEvent* event)
{
    runBase([&] { QTextEdit::inputMethodEvent(event); });
}

void NoteTextView::keyPressEvent(QKeyEvent* event)
{
    using K = NoteEditAction::Kind;
    if (m_rendersMarkdown) {
        // A formatting key is taken even when it changes nothing; its repeats are swallowed.
        if (const auto action = editAction(*event)) {
            if (!event->isAutoRepeat())
                perform(*action);
            return;
        }
        const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
        std::optional<NoteEditAction> action;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(modifiers & ~Qt::KeyboardModifiers(Qt::MetaModifier)))
            action = NoteEditAction::of(K::newline);
        else if (event->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier)
            action = NoteEditAction::of(K::deleteBackward);
        else if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier)
            action = NoteEditAction::of(K::indent);
        else if (event->key() == Qt::Key_Backtab)
            action = NoteEditAction::of(K::outdent);
        else if (event->text() == u" " && !textCursor().hasSelection())
            action = NoteEditAction::of(K::typedSpace);
        if (action && perform(*action))
            return;
    }
    // The text view's own Shift+Return puts a line separator inside the paragraph, which the
    // note reads as a line end of its own: the editor's lines and the note's would no longer
    // match. It breaks the line plainly instead, without continuing a list.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !isReadOnly()
        && (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == Qt::ShiftModifier) {
        runBase([&] { insertPlainText(QStringLiteral("\n")); });
        return;
    }
    // A held undo key takes back one step, not the whole history.
    if ((event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) && event->isAutoRepeat())
        return;
    if (event->matches(QKeySequence::MoveToPreviousChar) || event->matches(QKeySequence::MoveToNextChar)) {
        m_steppingByCharacter = true;
        QTextEdit::keyPressEvent(event);
        m_steppingByCharacter = false;
        return;
    }
    // Ctrl+Alt chords that mean nothing here go on to the panel (Ctrl+Alt+T) instead of typing.
    const auto chord = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (chord == (Qt::ControlModifier | Qt::AltModifier) && !event->text().isEmpty() && event->text().front().isPrint()) {
        event->ignore();
        return;
    }
    runBase([&] { QTextEdit::keyPressEvent(event); });
}

std::optional<int> NoteTextView::characterAt(QPoint point) const
{
    const QPointF inDocument = QPointF(point) + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int position = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    return position < 0 ? std::nullopt : std::optional(position);
}

// Links open from lines showing as rendered text; on the caret's lines they are text to edit.
std::optional<NoteLinkHit> NoteTextView::clickableLinkAt(QPoint point) const
{
    if (!m_rendersMarkdown)
        return std::nullopt;
    const auto position = characterAt(point);
    const auto index = position ? m_model.lineIndex(*position) : std::nullopt;
    if (!index || isRevealed(*index))
        return std::nullopt;
    return noteLinkAt(m_model, m_text, *position);
}

void NoteTextView::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    // A press that became a drag of the selected text never sees its release here.
    if (m_dragSelecting && !(event->buttons() & Qt::LeftButton)) {
        m_dragSelecting = false;
        selectionMoved();
    }
    if (event->buttons() == Qt::NoButton) {
        const QPoint point = event->position().toPoint();
        viewport()->setCursor(taskLineAt(point) ? Qt::ArrowCursor : clickableLinkAt(point) ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
}

QRectF NoteTextView::taskBox(const QTextBlock& block, const NoteMarkdown::Line& line) const
{
    const QRectF rect = document()->documentLayout()->blockBoundingRect(block).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    const QTextLine first = block.layout() ? block.layout()->lineForTextPosition(int(line.range.location - block.position())) : QTextLine();
    const qreal top = rect.top() + (first.isValid() ? first.y() : 0);
    const qreal height = first.isValid() ? first.height() : rect.height();
    const qreal side = std::round(bodyPointSize());
    const qreal unit = listIndentUnit();
    return QRectF(rect.left() + (unit - side) * 0.5 + line.level * unit, top + (height - side) * 0.5, side, side);
}

std::optional<int> NoteTextView::taskLineAt(QPoint point) const
{
    if (!m_rendersMarkdown)
        return std::nullopt;
    const QTextBlock block = cursorForPosition(point).block();
    if (!block.isValid())
        return std::nullopt;
    const auto [first, end] = linesOfBlock(block);
    if (first >= end || isRevealed(first))
        return std::nullopt;
    const auto& line = m_model.lines()[static_cast<std::size_t>(first)];
    if (line.kind != Kind::task || !line.markerRange)
        return std::nullopt;
    // The box and a little around it take the click.
    if (taskBox(block, line).adjusted(-3, -3, 3, 3).contains(point))
        return first;
    return std::nullopt;
}

void NoteTextView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && onOpenLink) {
        if (const auto link = clickableLinkAt(event->position().toPoint())) {
            // The outer 30 % of a link's first or last character puts the caret before or after it.
            const auto edge = [&](qsizetype at) {
                QTextCursor left(document()), right(document());
                left.setPosition(int(at));
                right.setPosition(int(at + 1));
                return std::pair{cursorRect(left), cursorRect(right)};
            };
            const qreal x = event->position().x();
            const auto [firstLeft, firstRight] = edge(link->range.location);
            const auto [lastLeft, lastRight] = edge(link->range.end() - 1);
            std::optional<qsizetype> caret;
            if (firstLeft.top() == firstRight.top() && x <= firstLeft.left() + 0.3 * (firstRight.left() - firstLeft.left()))
                caret = link->range.location;
            else if (lastLeft.top() == lastRight.top() && x >= lastRight.left() - 0.3 * (lastRight.left() - lastLeft.left()))
                caret = link->range.end();
            if (!caret) {
                onOpenLink(link->address);
                return;
            }
            QTextCursor place(document());
            place.setPosition(int(*caret));
            setTextCursor(place);
            setFocus();
            return;
        }
    }
    if (event->button() == Qt::LeftButton) {
        if (const auto index = taskLineAt(event->position().toPoint())) {
            const QTextCursor keep = textCursor();
            if (perform(NoteEditAction::task(*index))) {
                setTextCursor(keep);
                return;
            }
        }
    }
    m_dragSelecting = event->button() == Qt::LeftButton;
    QTextEdit::mousePressEvent(event);
}

void NoteTextView::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (m_dragSelecting && !(event->buttons() & Qt::LeftButton)) {
        m_dragSelecting = false;
        selectionMoved();
    }
}

void NoteTextView::paintEvent(QPaintEvent* event)
{
    if (!m_rendersMarkdown) {
        QTextEdit::paintEvent(event);
        QPainter painter(viewport());
        paintPlaceholder(painter);
        return;
    }
    {
        QPainter painter(viewport());
        paintDecorations(painter, true);
    }
    QTextEdit::paintEvent(event);
    QPainter painter(viewport());
    paintDecorations(painter, false);
    paintPlaceholder(painter);
}

// "Start writing…" in an empty note, in the faint secondary shade, at the text's own origin.
void NoteTextView::paintPlaceholder(QPainter& painter)
{
    const QTextBlock first = document()->firstBlock();
    if (placeholderText().isEmpty() || !document()->isEmpty() || (first.layout() && !first.layout()->preeditAreaText().isEmpty()))
        return;
    const QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    const QRectF area = QRectF(viewport()->rect())
                            .adjusted(frame.leftMargin(), frame.topMargin(), -frame.rightMargin(), -frame.bottomMargin())
                            .translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.setPen(overlay(palette(), 0.4, 0.42));
    painter.setFont(document()->defaultFont());
    painter.drawText(area, Qt::AlignTop | Qt::TextWordWrap, placeholderText());
}

// The first and the last paragraph reaching into the view. The layout's own hit test is not
// asked: while a long note is still being laid out in steps, it also weighs the places of
// paragraphs not laid out yet and answers one far below the view (the first show of a long
// note then drew no bullet, box or bar at all). The paragraphs before its answer are laid out,
// so a search among them by their bounds costs no layout.
std::pair<QTextBlock, QTextBlock> NoteTextView::shownBlocks() const
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const qreal top = verticalScrollBar()->value();
    const qreal bottom = top + viewport()->height();
    const auto reaches = [&](const QTextBlock& block) { return layout->blockBoundingRect(block).bottom() > top; };
    QTextBlock first = cursorForPosition(QPoint(0, 0)).block();
    if (!first.isValid())
        first = document()->firstBlock();
    if (reaches(first)) {
        // The first paragraph that reaches into the view, at or before the answer.
        int low = 0, high = first.blockNumber();
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (reaches(document()->findBlockByNumber(middle)))
                high = middle;
            else
                low = middle + 1;
        }
        first = document()->findBlockByNumber(low);
    } else {
        while (first.next().isValid() && !reaches(first))
            first = first.next();
    }
    QTextBlock last = first;
    while (last.next().isValid() && layout->blockBoundingRect(last.next()).top() < bottom)
        last = last.next();
    return {first, last};
}

// Code block backgrounds go under the text; bullets, boxes, quote bars, rules and the code
// block's language go over the room their hidden marks keep.
void NoteTextView::paintDecorations(QPainter& painter, bool background)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QPalette colors = palette();
    const int count = static_cast<int>(m_model.lines().size());
    const qreal bottom = viewport()->height();
    const qreal margin = document()->documentMargin();
    const auto blockRect = [&](const QTextBlock& block) { return layout->blockBoundingRect(block).translated(offset); };

    if (background) {
        // Only the blocks that reach into the view, found by binary search.
        const auto [topBlock, bottomBlock] = shownBlocks();
        const int firstShown = linesOfBlock(topBlock).first;
        const int lastShown = linesOfBlock(bottomBlock).second - 1;
        const auto& blocks = m_model.fenceBlocks();
        auto shown = std::lower_bound(blocks.begin(), blocks.end(), firstShown, [](const auto& block, int line) { return block.second < line; });
        for (; shown != blocks.end() && shown->first <= lastShown; ++shown) {
            const auto [first, last] = *shown;
            if (last >= count)
                continue;
            const QTextBlock top = document()->findBlock(int(m_model.lines()[static_cast<std::size_t>(first)].range.location));
            const QTextBlock end = document()->findBlock(int(m_model.lines()[static_cast<std::size_t>(last)].range.location));
            if (!top.isValid() || !end.isValid())
                continue;
            const QRectF from = blockRect(top), to = blockRect(end);
            if (to.bottom() < 0 || from.top() > bottom)
                continue;
            // Across the text's whole width; the code's own indents keep its text inside.
            const QRectF area(std::round(from.left()), std::round(from.top()), std::round(viewport()->width() - 2 * margin),
                              std::round(to.bottom()) - std::round(from.top()));
            QPainterPath path;
            path.addRoundedRect(area, 6, 6);
            painter.fillPath(path, overlay(colors, 0.05, 0.04));
        }
        return;
    }

    const QColor secondary = overlay(colors, 0.6, 0.6);
    const QColor mark = overlay(colors, 0.4, 0.42);
    const qreal body = bodyPointSize();
    const qreal unit = listIndentUnit();
    const qreal width = viewport()->width() - 2 * margin;
    QTextBlock block = shownBlocks().first;
    for (; block.isValid(); block = block.next()) {
        const QRectF rect = blockRect(block);
        if (rect.top() > bottom)
            break;
        if (!block.layout() || block.layout()->lineCount() == 0)
            continue;
        const qreal left = rect.left();
        const auto [firstLine, endLine] = linesOfBlock(block);
        for (int index = firstLine; index < endLine; ++index) {
            const auto& line = m_model.lines()[static_cast<std::size_t>(index)];
            // A code block's language shows on its first row whether or not the caret is there.
            if (isRevealed(index) && line.kind != Kind::bullet && line.kind != Kind::fenceOpen)
                continue;
            const QTextLine first = block.layout()->lineForTextPosition(int(line.range.location - block.position()));
            if (!first.isValid())
                continue;
            const qreal lineTop = rect.top() + first.y();
            // The whole paragraph, or only the line's own row where the paragraph holds several.
            const QRectF row = endLine - firstLine == 1 ? rect : QRectF(rect.left(), lineTop, rect.width(), first.height());
            switch (line.kind) {
            case Kind::bullet: {
                if (!line.markerRange)
                    break;
                const qreal radius = 0.35 * body / 2;
                painter.setPen(Qt::NoPen);
                painter.setBrush(secondary);
                painter.drawEllipse(QPointF(left + unit * line.level + unit * 0.5, lineTop + first.height() / 2), radius, radius);
                break;
            }
            case Kind::ordered: {
                if (!line.markerRange)
                    break;
                // The number with its full stop or parenthesis, ending 4 pixels before the text.
                const QString label = m_text.mid(line.markerRange->location, line.markerRange->length).trimmed();
                const QFontMetricsF metrics(font());
                painter.setFont(font());
                painter.setPen(secondary);
                painter.drawText(QPointF(left + unit * (line.level + 1) - 4 - metrics.horizontalAdvance(label), lineTop + first.ascent()), label);
                break;
            }
            case Kind::task: {
                if (!line.markerRange)
                    break;
                const QRectF box = taskBox(block, line);
                const qreal side = box.width();
                if (line.checked) {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(secondary);
                    painter.drawRoundedRect(box, 3, 3);
                    QPen tick(colors.color(QPalette::Base), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
                    painter.setPen(tick);
                    painter.setBrush(Qt::NoBrush);
                    const qreal x = box.left(), y = box.top();
                    painter.drawPolyline(QPolygonF{QPointF(x + 0.25 * side, y + 0.55 * side), QPointF(x + 0.45 * side, y + 0.75 * side),
                                                   QPointF(x + 0.78 * side, y + 0.3 * side)});
                } else {
                    painter.setPen(QPen(secondary, 1.25));
                    painter.setBrush(Qt::NoBrush);
                    painter.drawRoundedRect(box.adjusted(0.625, 0.625, -0.625, -0.625), 3, 3);
                }
                break;
            }
            case Kind::quote: {
                // One bar in each 12-pixel step of the quote's indent.
                painter.setPen(Qt::NoPen);
                painter.setBrush(overlay(colors, 0.2, 0.18));
                const qreal barTop = std::round(row.top());
                for (int i = 0; i < line.value; ++i)
                    painter.drawRoundedRect(QRectF(std::round(left + 12 * i), barTop, 2, std::round(row.bottom()) - barTop), 1, 1);
                break;
            }
            case Kind::rule:
                painter.fillRect(QRectF(std::round(left), std::floor(row.top() + row.height() * 0.5), std::round(width), 1), overlay(colors, 0.1, 0.12));
                break;
            case Kind::fenceOpen:
                if (line.language) {
                    // The desktop's font at the caption size (10 where the interface text is 13),
                    // whatever size the note's body takes.
                    QFont caption = QApplication::font(this);
                    if (caption.pointSizeF() > 0)
                        caption.setPointSizeF(caption.pointSizeF() * 10.0 / 13.0);
                    else
                        caption.setPixelSize(std::max(6, int(std::lround(caption.pixelSize() * 10.0 / 13.0))));
                    painter.setFont(caption);
                    painter.setPen(mark);
                    // Its right end sits 10 pixels inside the block's ground, its capitals centred
                    // in the row.
                    const QFontMetricsF metrics(caption);
                    const qreal labelWidth = metrics.horizontalAdvance(*line.language);
                    const qreal baseline = lineTop + (first.height() + metrics.capHeight()) * 0.5;
                    painter.drawText(QPointF(left + width - 10 - labelWidth, baseline), *line.language);
                }
                break;
            default: break;
            }
        }
    }
}

} // namespace kv
