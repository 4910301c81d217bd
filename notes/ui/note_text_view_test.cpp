// The editor offscreen, driven with QTest keys: which lines are restyled, what undo takes back,
// task clicks, list continuation and the note's own line ends.
#include "notes/ui/note_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>
#include <QScrollBar>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace kv {
namespace {

NoteEditorInput input(const QString& source, std::uint64_t epoch = 1)
{
    return {NoteID{QStringLiteral("a.md")}, source, epoch};
}

TEST(NoteLineEndsTest, FoldsAndRestoresTheNotesOwnLineEnd)
{
    const struct {
        QString source;
        QString editor;
        QString back;
    } cases[] = {
        {QStringLiteral("a\r\nb\r\n"), QStringLiteral("a\nb\n"), QStringLiteral("a\r\nb\r\n")},
        {QStringLiteral("a\rb"), QStringLiteral("a\nb"), QStringLiteral("a\rb")},
        {QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b"), QStringLiteral("a\nb"), QStringLiteral("a") + QChar(0x2029) + QStringLiteral("b")},
        {QStringLiteral("no end"), QStringLiteral("no end"), QStringLiteral("no end")},
    };
    for (const auto& c : cases) {
        const auto ends = NoteLineEnds::of(c.source);
        EXPECT_EQ(ends.toEditor(c.source), c.editor);
        EXPECT_EQ(ends.fromEditor(c.editor), c.back);
    }
    const auto crlf = NoteLineEnds::of(u"x\r\ny");
    EXPECT_EQ(crlf.sourceOffset(u"x\ny", 2), 3);
}

// A note whose lines end in more than one way (a file put together on two systems) keeps each
// line's own end where the user did not type; only new lines take the note's first line end.
TEST(NoteLineEndsTest, LinesTheUserDidNotTouchKeepTheirOwnEnds)
{
    const QString ps(QChar(0x2029));
    const struct {
        QString source;
        QString edited; // the editor's text after the edit
        QString saved;
    } cases[] = {
        {QStringLiteral("a\r\nb\nc\rd"), QStringLiteral("a\nb\nc\nd!"), QStringLiteral("a\r\nb\nc\rd!")},
        {QStringLiteral("a\r\nb\nc\rd"), QStringLiteral("A\nb\nc\nd"), QStringLiteral("A\r\nb\nc\rd")},
        {QStringLiteral("a\r\nb\nc"), QStringLiteral("a\nb\nnew\nc"), QStringLiteral("a\r\nb\nnew\r\nc")},
        {QStringLiteral("a\nliteral") + ps + QStringLiteral("b\nc"), QStringLiteral("a\nliteral\nb\nc."),
         QStringLiteral("a\nliteral") + ps + QStringLiteral("b\nc.")},
        {QStringLiteral("a\r\nb\nc"), QStringLiteral("a\nb\nc"), QStringLiteral("a\r\nb\nc")},
        {QStringLiteral("a\r\nb\nc"), QString(), QString()},
    };
    for (const auto& c : cases) {
        const auto ends = NoteLineEnds::of(c.source);
        EXPECT_EQ(ends.fromEditor(c.edited).toStdString(), c.saved.toStdString()) << c.edited.toStdString();
    }
    // Offsets follow the same ends.
    const auto mixed = NoteLineEnds::of(u"a\nb\r\nc");
    EXPECT_EQ(mixed.sourceOffset(u"a\nb\nc", 5), 6);

    NoteTextView view;
    view.setInput(input(QStringLiteral("one\r\ntwo\nthree")));
    QTextCursor cursor = view.textCursor();
    cursor.movePosition(QTextCursor::End);
    view.setTextCursor(cursor);
    QTest::keyClick(&view, '!');
    EXPECT_EQ(view.source().toStdString(), "one\r\ntwo\nthree!");
}

TEST(NoteTextViewTest, TypingRestylesOnlyTheLinesItChanges)
{
    NoteTextView view;
    view.resize(400, 300);
    view.setInput(input(QStringLiteral("# Title\nplain\n- item\nlast")));
    QStringList sources;
    view.onSourceChange = [&](const QString& s) { sources << s; };
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(12); // inside "plain"
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("**"));
    EXPECT_EQ(view.lastRestyledLines(), 1);
    ASSERT_FALSE(sources.isEmpty());
    EXPECT_EQ(sources.last(), QStringLiteral("# Title\nplai**n\n- item\nlast"));
    // A fence opened above restyles every line below it.
    cursor.setPosition(0);
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("``"));
    QTest::keyClick(&view, '`');
    EXPECT_EQ(view.lastRestyledLines(), 4);
    QTest::keyClick(&view, Qt::Key_Return);
    // Undo takes the typing back, and the heading has its formats again.
    const QString typed = QStringLiteral("# Title\nplai**n\n- item\nlast");
    for (int i = 0; i < 8 && view.source() != typed; ++i)
        view.undo();
    EXPECT_EQ(view.source(), typed);
    const QTextBlock heading = view.document()->findBlockByNumber(0);
    ASSERT_FALSE(heading.layout()->formats().isEmpty());
}

TEST(NoteTextViewTest, ReturnContinuesListsAndUndoTakesItBack)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("1. one")));
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.source(), QStringLiteral("1. one\n2. "));
    QTest::keyClick(&view, Qt::Key_Return); // an empty item ends the list
    EXPECT_EQ(view.source(), QStringLiteral("1. one\n"));
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("1. one\n2. "));
}

// Shift+Return breaks the line as the note reads it: the next line is styled as its own line.
TEST(NoteTextViewTest, ShiftReturnBreaksTheLinePlainly)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("- a")));
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&view, QStringLiteral("# b"));
    EXPECT_EQ(view.source(), QStringLiteral("- a\n# b"));
    EXPECT_EQ(view.document()->blockCount(), static_cast<int>(view.model().lines().size()));
    EXPECT_FALSE(view.document()->findBlockByNumber(1).layout()->formats().isEmpty()) << "the heading is styled";
}

// A note written elsewhere may hold a line separator, which the note reads as a line end but
// the editor keeps inside one paragraph: each line is still styled as itself.
TEST(NoteTextViewTest, ALineSeparatorInTheNoteStylesBothItsLines)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("a") + QChar(0x2028) + QStringLiteral("# b\n- c")));
    ASSERT_EQ(view.model().lines().size(), 3u);
    const auto styledAt = [&](int position) {
        const QTextBlock block = view.document()->findBlock(position);
        for (const auto& range : block.layout()->formats())
            if (position - block.position() >= range.start && position - block.position() < range.start + range.length)
                return true;
        return false;
    };
    EXPECT_TRUE(styledAt(4)) << "the heading after the separator";
    EXPECT_TRUE(styledAt(6)) << "the bullet on the next paragraph";
    view.moveCursor(QTextCursor::End);
    QTest::keyClicks(&view, QStringLiteral("d"));
    EXPECT_TRUE(styledAt(4));
    EXPECT_TRUE(styledAt(6));
}

// Typing into a focused note: after every key the caret is right behind what was typed, even as
// the line turns into a heading, a list item, a quote or a styled span.
TEST(NoteTextViewTest, TheCaretFollowsTypingAsLinesAreStyled)
{
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (const QString& typed : {QStringLiteral("# Title"), QStringLiteral("- item"), QStringLiteral("1. one"), QStringLiteral("**b** x *i*"),
                                QStringLiteral("> quote"), QStringLiteral("[] task"), QStringLiteral("`c` ~~s~~"), QStringLiteral("---")}) {
        SCOPED_TRACE(typed.toStdString());
        view.setInput(input(QStringLiteral("top\n"), view.input().epoch + 1));
        view.moveCursor(QTextCursor::End);
        for (const QChar c : typed) {
            QTest::keyClick(&view, c.toLatin1());
            QCoreApplication::processEvents();
            ASSERT_EQ(view.textCursor().position(), view.editorText().size()) << "after " << view.editorText().toStdString();
        }
    }
}

// Another note opens with the caret where it stood, as far as that note reaches, and no
// selection; the caret is not sent to the note's end.
TEST(NoteTextViewTest, OpeningAnotherNoteKeepsTheCaretsPlace)
{
    NoteTextView view;
    view.setInput({NoteID{QStringLiteral("a.md")}, QStringLiteral("first note\nwith two lines"), 1});
    QTextCursor selected(view.document());
    selected.setPosition(3);
    selected.setPosition(8, QTextCursor::KeepAnchor);
    view.setTextCursor(selected);
    view.setInput({NoteID{QStringLiteral("b.md")}, QStringLiteral("another note that is longer"), 2});
    EXPECT_EQ(view.textCursor().position(), 3);
    EXPECT_FALSE(view.textCursor().hasSelection());
    view.setInput({NoteID{QStringLiteral("c.md")}, QStringLiteral("ab"), 3});
    EXPECT_EQ(view.textCursor().position(), 2);
}

// A result replaces the selection only while the text and the selection are the ones it was
// made for; it is one undo step and leaves the caret after it.
TEST(NoteTextViewTest, ReplaceSelectionOnlyOverTheExpectedText)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("teh cat\nsat")));
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(0);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    const QString text = view.editorText();
    EXPECT_FALSE(view.replaceSelection(QStringLiteral("x"), text + u'!', 0, 7)) << "the text changed";
    EXPECT_FALSE(view.replaceSelection(QStringLiteral("x"), text, 0, 6)) << "the selection moved";
    EXPECT_FALSE(view.replaceSelection(QStringLiteral("x"), text, 0, 0)) << "nothing selected";
    view.setReadOnly(true);
    EXPECT_FALSE(view.replaceSelection(QStringLiteral("x"), text, 0, 7));
    view.setReadOnly(false);
    EXPECT_EQ(view.source(), QStringLiteral("teh cat\nsat"));
    ASSERT_TRUE(view.replaceSelection(QStringLiteral("The cat"), text, 0, 7));
    EXPECT_EQ(view.source(), QStringLiteral("The cat\nsat"));
    EXPECT_EQ(view.textCursor().position(), 7);
    EXPECT_FALSE(view.textCursor().hasSelection());
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("teh cat\nsat"));
}

TEST(NoteTextViewTest, ACopyIsTheNotesPlainText)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("# Title\n- one\n  - two\n> **quoted**")));
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(2);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.copy();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->formats(), QStringList{QStringLiteral("text/plain")});
    EXPECT_EQ(copied->text().toStdString(), "Title\n- one\n  - two\n> **quoted**");
}

TEST(NoteTextViewTest, FormattingKeysToggleAsOneUndoStep)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("say hello")));
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(4);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view.source(), QStringLiteral("say **hello**"));
    EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("hello"));
    QTest::keyClick(&view, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view.source(), QStringLiteral("## say **hello**"));
    view.undo();
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("say hello"));
    // Switched to plain text, the key is the text view's own again.
    view.setRendersMarkdown(false);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view.source(), QStringLiteral("say hello"));
}

// Each command through the editor: the text and the selection it leaves, and one undo that gives
// back the text before it.
TEST(NoteTextViewTest, CommandsChangeTheirLinesAndUndoGivesTheTextBack)
{
    using K = NoteEditAction::Kind;
    const struct {
        QString text;
        int start, length;
        NoteEditAction action;
        QString after;
        int afterStart, afterLength;
    } cases[] = {
        {QStringLiteral("say hello\nnext"), 4, 5, NoteEditAction::inlineOf(NoteInlineStyle::bold), QStringLiteral("say **hello**\nnext"), 6, 5},
        {QStringLiteral("say **hello**\nnext"), 6, 5, NoteEditAction::inlineOf(NoteInlineStyle::bold), QStringLiteral("say hello\nnext"), 4, 5},
        {QStringLiteral("top\nsay hello\nnext"), 8, 5, NoteEditAction::heading(2), QStringLiteral("top\n## say hello\nnext"), 11, 5},
        {QStringLiteral("top\n- a\nnext"), 6, 0, NoteEditAction::listOf(NoteListStyle::ordered), QStringLiteral("top\n1. a\nnext"), 7, 0},
        {QStringLiteral("top\n- a\nnext"), 7, 0, NoteEditAction::of(K::newline), QStringLiteral("top\n- a\n- \nnext"), 10, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        NoteTextView view;
        view.setInput(input(c.text));
        QTextCursor cursor(view.document());
        cursor.setPosition(c.start);
        cursor.setPosition(c.start + c.length, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        ASSERT_TRUE(view.perform(c.action));
        EXPECT_EQ(view.source(), c.after);
        EXPECT_EQ(view.textCursor().selectionStart(), c.afterStart);
        EXPECT_EQ(view.textCursor().selectionEnd() - view.textCursor().selectionStart(), c.afterLength);
        view.undo();
        EXPECT_EQ(view.source(), c.text);
    }
}

// Typing right after a command is its own undo step: undo takes back the typing and leaves the
// command's change, also after a result put back into the note.
TEST(NoteTextViewTest, TypingAfterACommandIsUndoneOnItsOwn)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("- a")));
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("bc"));
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- bc"));
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- "));
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("- a"));

    view.setInput(input(QStringLiteral("teh"), 2));
    QTextCursor cursor(view.document());
    cursor.setPosition(0);
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    ASSERT_TRUE(view.replaceSelection(QStringLiteral("the"), view.editorText(), 0, 3));
    QTest::keyClicks(&view, QStringLiteral(" end"));
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("the"));
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("teh"));
}

TEST(NoteTextViewTest, ClickingATaskBoxTicksItAndKeepsCrLf)
{
    NoteTextView view;
    view.resize(400, 200);
    view.show();
    view.setInput(input(QStringLiteral("- [ ] call\r\nnext\r\n")));
    view.moveCursor(QTextCursor::End); // on the caret's line the box shows as text to edit
    // The box is drawn in the middle of the first list indent, level with the line.
    const QTextBlock item = view.document()->firstBlock();
    const QRectF row = view.document()->documentLayout()->blockBoundingRect(item);
    const QRect box(QPoint(int(row.left() + view.listIndentUnit() / 2.0), int(row.top() + item.layout()->lineAt(0).height() / 2)), QSize(1, 1));
    QTest::mouseMove(view.viewport(), box.center());
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor) << "the box takes clicks, not the text caret";
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, box.center());
    EXPECT_EQ(view.source(), QStringLiteral("- [x] call\r\nnext\r\n"));
    // Installing the same note again (same epoch) is the echo of typing and changes nothing.
    view.setInput(input(QStringLiteral("ignored")));
    EXPECT_EQ(view.source(), QStringLiteral("- [x] call\r\nnext\r\n"));
    view.setInput(input(QStringLiteral("reloaded"), 2));
    EXPECT_EQ(view.source(), QStringLiteral("reloaded"));
}

TEST(NoteTextViewTest, MarkdownKeysRunAsOneUndoStepEach)
{
    NoteTextView view;
    view.setInput(input(QStringLiteral("- a\n- b")));
    view.moveCursor(QTextCursor::End);
    view.moveCursor(QTextCursor::StartOfLine);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n    - b"));
    QTest::keyClick(&view, Qt::Key_Backtab);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b"));
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Return);
    QTest::keyClicks(&view, QStringLiteral("[]"));
    QTest::keyClick(&view, Qt::Key_Backspace); // the new item's text, then its marker
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n"));
    QTest::keyClicks(&view, QStringLiteral("[] "));
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n- [ ] "));
    view.undo();
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n[]"));
    view.moveCursor(QTextCursor::End);
    // Digit chords, a quote, and a code block around the caret's line.
    QTest::keyClick(&view, Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n1. []"));
    QTest::keyClick(&view, Qt::Key_7, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n> []"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n```\n> []\n```"));
    // Heading chords past 3 mean nothing and leave the text alone.
    QTest::keyClick(&view, Qt::Key_5, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(view.source(), QStringLiteral("- a\n- b\n```\n> []\n```"));
}

TEST(NoteTextViewTest, MarksHideAwayFromTheCaretAndShowOnItsLine)
{
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setInput(input(QStringLiteral("# Title\n- item\nplain **bold**\n1. first")));
    const auto markFormat = [&](int block, int position) {
        for (const auto& range : view.document()->findBlockByNumber(block).layout()->formats())
            if (position >= range.start && position < range.start + range.length && range.format.foreground().color().alpha() == 0)
                return true;
        return false;
    };
    QTextCursor caret = view.textCursor();
    caret.setPosition(int(view.source().indexOf(QStringLiteral("**bold**"))) + 8);
    view.setTextCursor(caret);
    EXPECT_EQ(view.revealedLines(), std::vector<int>{2});
    EXPECT_TRUE(markFormat(3, 0)) << "away from the caret a numbered item's number is drawn, not shown as text";
    EXPECT_TRUE(markFormat(0, 0)) << "the heading's mark hides away from the caret";
    EXPECT_FALSE(markFormat(2, 6)) << "the caret's line shows its marks";
    EXPECT_TRUE(markFormat(1, 0)) << "a bullet always shows as a dot";
    caret.setPosition(2);
    view.setTextCursor(caret);
    EXPECT_FALSE(markFormat(0, 0));
    EXPECT_TRUE(markFormat(2, 6));
    // On a bullet's own line only the dash stays hidden: its bold marks show for editing.
    view.setInput(input(QStringLiteral("- **b** c\nnext"), 2));
    caret = view.textCursor();
    caret.setPosition(8);
    view.setTextCursor(caret);
    EXPECT_EQ(view.revealedLines(), std::vector<int>{0});
    EXPECT_TRUE(markFormat(0, 0));
    EXPECT_FALSE(markFormat(0, 2));
    EXPECT_FALSE(markFormat(0, 5));
    // A code span's shown backticks are set in the code's font, like the code between them.
    view.setInput(input(QStringLiteral("a `c` b\nnext"), 3));
    caret = view.textCursor();
    caret.setPosition(1);
    view.setTextCursor(caret);
    const auto familyAt = [&](int position) {
        QStringList families;
        for (const auto& range : view.document()->firstBlock().layout()->formats())
            if (position >= range.start && position < range.start + range.length && range.format.hasProperty(QTextFormat::FontFamilies))
                families = range.format.fontFamilies().toStringList();
        return families;
    };
    ASSERT_FALSE(familyAt(3).isEmpty());
    EXPECT_EQ(familyAt(2), familyAt(3));
    EXPECT_EQ(familyAt(4), familyAt(3));
}

// A caret or selection touching a code block shows the block's two fence lines as well; an
// unclosed block ends at the last line.
TEST(NoteTextViewTest, ACaretInACodeBlockRevealsBothFences)
{
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const struct {
        const char* source;
        int anchor;
        int caret;
        std::vector<int> revealed;
    } cases[] = {
        {"text\n```\none\ntwo\n```\nafter", 15, 15, {1, 3, 4}},
        {"text\n```\none\ntwo\n```\nafter", 6, 6, {1, 4}},
        {"text\n```\none\ntwo\n```\nafter", 26, 26, {5}},
        {"text\n```\none\ntwo\n```\nafter", 2, 10, {0, 1, 2, 4}},
        {"```sh\nls\nmore", 7, 7, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        view.setInput(input(QString::fromUtf8(c.source), view.input().epoch + 1));
        QTextCursor cursor(view.document());
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.caret, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        EXPECT_EQ(view.revealedLines(), c.revealed) << c.source << " at " << c.caret;
    }
    // The closing fence's mark is styled as shown, not hidden.
    view.setInput(input(QStringLiteral("```\ncode\n```"), view.input().epoch + 1));
    QTextCursor inside(view.document());
    inside.setPosition(5);
    view.setTextCursor(inside);
    for (const auto& range : view.document()->findBlockByNumber(2).layout()->formats())
        EXPECT_NE(range.format.foreground().color().alpha(), 0);
}

// While the left button drags a selection the revealed lines stay as they were; the release
// reveals the selected lines at once.
TEST(NoteTextViewTest, ADraggedSelectionRevealsItsLinesOnRelease)
{
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setInput(input(QStringLiteral("# One\nplain\n**two**\nlast")));
    const auto pointAt = [&](int position) {
        QTextCursor c(view.document());
        c.setPosition(position);
        return view.cursorRect(c).center();
    };
    QTextCursor start(view.document());
    start.setPosition(22); // "last"
    view.setTextCursor(start);
    ASSERT_EQ(view.revealedLines(), std::vector<int>{3});
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointAt(8));
    QTest::mouseMove(view.viewport(), pointAt(15));
    EXPECT_TRUE(view.textCursor().hasSelection());
    EXPECT_EQ(view.revealedLines(), std::vector<int>{3}) << "nothing is revealed while the drag goes on";
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointAt(15));
    EXPECT_EQ(view.revealedLines(), (std::vector<int>{1, 2}));
}

// Colours are baked into the line formats; a new palette (light to dark) styles every line again.
TEST(NoteTextViewTest, ANewPaletteRestylesEveryLine)
{
    NoteTextView view;
    view.resize(400, 300);
    QPalette light = view.palette();
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Link, QColor(0, 0, 200));
    view.setPalette(light);
    view.setInput(input(QStringLiteral("a `code` b\nx\ny\nsee [site](https://a.example)")));
    const auto formatAt = [&](int block, int position) {
        for (const auto& range : view.document()->findBlockByNumber(block).layout()->formats())
            if (position >= range.start && position < range.start + range.length)
                return range.format;
        return QTextCharFormat();
    };
    EXPECT_EQ(formatAt(0, 3).background().color().name(), QStringLiteral("#000000"));
    EXPECT_EQ(formatAt(3, 5).foreground().color(), QColor(0, 0, 200));
    // The text, the caret and a selection's text in the text shade; the selection a faint overlay.
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor::fromRgbF(0, 0, 0, 0.85f));
    EXPECT_EQ(view.palette().color(QPalette::Highlight), QColor::fromRgbF(0, 0, 0, 0.09f));
    EXPECT_EQ(view.palette().color(QPalette::HighlightedText), QColor::fromRgbF(0, 0, 0, 0.85f));
    QPalette dark = light;
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Link, QColor(120, 160, 255));
    view.setPalette(dark);
    EXPECT_EQ(formatAt(0, 3).background().color().name(), QStringLiteral("#ffffff")) << "the inline code's shade follows the dark palette";
    EXPECT_EQ(formatAt(3, 5).foreground().color(), QColor(120, 160, 255));
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor::fromRgbF(1, 1, 1, 0.9f));
    EXPECT_EQ(view.palette().color(QPalette::Highlight), QColor::fromRgbF(1, 1, 1, 0.1f));
}

TEST(NoteTextViewTest, AnEmptyNoteShowsItsPlaceholderInTheFaintShade)
{
    NoteTextView view;
    view.resize(400, 120);
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = view.palette();
        palette.setColor(QPalette::Base, dark ? Qt::black : Qt::white);
        palette.setColor(QPalette::Text, dark ? Qt::white : Qt::black);
        view.setPalette(palette);
        view.setInput(input(QString()));
        EXPECT_EQ(view.placeholderText(), QStringLiteral("Start writing…"));
        // The strongest ink of the glyphs is the shade over the base: 0.42 black on white, 0.4 white on black.
        const QImage shot = view.viewport()->grab().toImage();
        int strongest = dark ? 0 : 255;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const int grey = qGray(shot.pixel(x, y));
                strongest = dark ? std::max(strongest, grey) : std::min(strongest, grey);
            }
        EXPECT_NEAR(strongest, dark ? 0.4 * 255 : 0.58 * 255, 8);
        view.setInput(input(QStringLiteral("x")));
        view.setInput(input(QString()));
    }
}

// The placeholder's glyphs start on the very pixel row and column where the same words typed
// into the note start, with markdown styling on and off.
TEST(NoteTextViewTest, ThePlaceholderStandsWhereTheTextWillStand)
{
    NoteTextView view;
    view.resize(400, 120);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    view.setPalette(palette);
    // The first row and column holding ink.
    const auto inkOrigin = [&] {
        const QImage shot = view.viewport()->grab().toImage();
        int top = shot.height(), left = shot.width();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qGray(shot.pixel(x, y)) < 200) {
                    top = std::min(top, y);
                    left = std::min(left, x);
                }
        return QPoint(left, top);
    };
    std::uint64_t epoch = 1;
    for (const bool renders : {true, false}) {
        SCOPED_TRACE(renders ? "styled" : "plain");
        view.setRendersMarkdown(renders);
        view.setInput(input(QString(), ++epoch));
        const QPoint placeholder = inkOrigin();
        view.setInput(input(view.placeholderText(), ++epoch));
        const QPoint text = inkOrigin();
        ASSERT_LT(text.y(), view.viewport()->height());
        EXPECT_EQ(placeholder, text);
    }
}

TEST(NoteTextViewTest, ClickingARenderedLinkOpensItAndItsEdgeTakesTheCaret)
{
    NoteTextView view;
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setInput(input(QStringLiteral("[site](https://a.example) and [x](ftp:a)\nnext")));
    view.moveCursor(QTextCursor::End); // links open on lines away from the caret
    QStringList opened;
    view.onOpenLink = [&](const QString& address) { opened << address; };
    const auto centreOf = [&](int position) {
        QTextCursor c(view.document());
        c.setPosition(position);
        return view.cursorRect(c).center() + QPoint(3, 0);
    };
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centreOf(2));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://a.example")});
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, centreOf(int(view.source().indexOf(u"x]"))));
    EXPECT_EQ(opened.size(), 1) << "only web and mail addresses open";
    // The outer edge of the link's last letter puts the caret behind the link instead.
    QTextCursor behind(view.document());
    behind.setPosition(5); // just past "site"
    const QRect end = view.cursorRect(behind);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(end.left() - 1, end.center().y()));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(view.textCursor().position(), 5);
}

TEST(NoteTextViewTest, ACaretLandsOutsideHiddenMarks)
{
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setInput(input(QStringLiteral("- one\n- two\n**bold** end")));
    const auto place = [&](int position, int anchor = -1) {
        QTextCursor caret(view.document());
        caret.setPosition(anchor < 0 ? position : anchor);
        caret.setPosition(position, QTextCursor::KeepAnchor);
        view.setTextCursor(caret);
        return view.textCursor().position();
    };
    // A click on the dot of the second item puts the caret at the item's text.
    QTextCursor dash(view.document());
    dash.setPosition(7);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect(dash).center());
    EXPECT_EQ(view.textCursor().position(), 8);
    EXPECT_EQ(view.revealedLines(), std::vector<int>{1});
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.textCursor().position(), 5) << "Left skips the hidden dash to the end of the line above";
    EXPECT_EQ(place(1), 2);
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_EQ(view.textCursor().position(), 2) << "on the first line the caret stays";
    // The bold line is hidden while the caret is elsewhere: its marks push the caret out,
    // and once the line shows they take it.
    EXPECT_EQ(place(13), 14);
    EXPECT_EQ(place(13), 13);
    EXPECT_EQ(place(2), 2);
    EXPECT_EQ(place(19, 13), 19) << "a selection is never moved";
}

// The note read again from its file after another program wrote it: the caret stays where the
// user left it, as far as the new text reaches; a different note starts at its end; the same
// text under a new name (a rename, or the typing kept beside another version) is not replaced.
TEST(NoteTextViewTest, TheCaretStaysWhenTheOpenNoteIsReadAgain)
{
    NoteTextView view;
    view.resize(400, 300);
    view.setRendersMarkdown(false);
    view.setInput(input(QStringLiteral("one\ntwo\n"), 1));
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(2);
    view.setTextCursor(cursor);
    view.setInput(input(QStringLiteral("one\ntwo\nthree\n"), 2));
    EXPECT_EQ(view.source(), QStringLiteral("one\ntwo\nthree\n"));
    EXPECT_EQ(view.textCursor().position(), 2);
    view.setInput(input(QStringLiteral("o"), 3));
    EXPECT_EQ(view.textCursor().position(), 1);

    QTest::keyClicks(&view, QStringLiteral("k"));
    cursor = view.textCursor();
    cursor.setPosition(1);
    view.setTextCursor(cursor);
    view.setInput({NoteID{QStringLiteral("a (This Computer).md")}, QStringLiteral("ok"), 3});
    EXPECT_EQ(view.textCursor().position(), 1);
    EXPECT_EQ(view.document()->availableUndoSteps(), 1);

    view.setInput({NoteID{QStringLiteral("b.md")}, QStringLiteral("other"), 4});
    EXPECT_EQ(view.textCursor().position(), 1) << "another note keeps the caret's place too";
}

// A long note (a journal of tens of thousands of lines) opens, and a code fence opened above all
// of its lines restyles them, without holding the main thread: each stretch of restyled lines is
// laid out once, not once per line, which took minutes at this size.
TEST(NoteTextViewTest, ALongNoteOpensAndRestylesWithoutStalling)
{
    QStringList lines;
    for (int i = 0; i < 40000; ++i) {
        static const char* const kinds[] = {"# Heading %1", "Some **bold** and _italic_ words %1 with `code`", "- item %1",
                                            "- [ ] task %1", "> quote %1", "1. ordered %1", "plain text %1 lorem ipsum"};
        lines << QString::fromLatin1(kinds[i % 7]).arg(i);
    }
    const QString note = lines.join(u'\n');
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    QElapsedTimer clock;
    clock.start();
    view.setInput(input(note));
    EXPECT_EQ(view.lastRestyledLines(), 40000);
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(0);
    view.setTextCursor(cursor);
    QTest::keyClicks(&view, QStringLiteral("```"));
    EXPECT_GE(view.lastRestyledLines(), 40000) << "the fence restyles every line below it";
    QTest::keyClick(&view, Qt::Key_Return);
    // Generous for a loaded machine: the two passes take about a second; laid out line by line
    // they took minutes.
    EXPECT_LT(clock.elapsed(), 60000);
    // Every line still carries its look: the last heading and the paragraph after the fence.
    const QTextBlock last = view.document()->lastBlock();
    EXPECT_FALSE(last.layout()->formats().isEmpty());
    EXPECT_TRUE(view.source().startsWith(QStringLiteral("```\n# Heading 0")));
}

} // namespace

// The text stands 6 from the editor's top and bottom and 4 from its sides, for the first note
// shown and for every note installed after it (each install starts the document afresh).
TEST(NoteTextViewTest, TheTextStandsSixFromTopAndBottomAndFourFromTheSides)
{
    NoteTextView view;
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    for (const auto& [source, epoch] : {std::pair{QStringLiteral("one line"), 1}, {QStringLiteral("first\nsecond"), 2}, {QString(), 3}}) {
        SCOPED_TRACE(source.toStdString());
        view.setInput(input(source, std::uint64_t(epoch)));
        QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
        const QTextBlock first = view.document()->firstBlock();
        const QTextBlock last = view.document()->lastBlock();
        EXPECT_DOUBLE_EQ(layout->blockBoundingRect(first).top(), 6);
        EXPECT_DOUBLE_EQ(layout->blockBoundingRect(first).left(), 4);
        EXPECT_DOUBLE_EQ(layout->documentSize().height() - layout->blockBoundingRect(last).bottom(), 6);
        EXPECT_DOUBLE_EQ(layout->documentSize().width() - layout->blockBoundingRect(first).right(), 4);
        EXPECT_FALSE(view.document()->isUndoAvailable()) << "the spacing is no step the user can undo";
        EXPECT_FALSE(view.document()->isModified());
    }
}

// Where a line's text starts and how far it stands from the line above, in the layout's pixels,
// for a note away from the caret: headings keep space around them, list items and quotes step
// in by level and depth, code and table rows stand inside their ground.
TEST(NoteTextViewTest, EachKindOfLineTakesItsSpacingAndIndent)
{
    NoteTextView view;
    view.resize(500, 600);
    view.setInput(input(QStringLiteral("# Title\npara\n## Two\n### Three\n- item\n    - nested\n1. one\n- [ ] task\n> q\n> > deep\nafter\n```\ncode\n```\n"
                                       "| a | b |\n| --- | --- |\n| a long table row | that wraps onto a second line of the editor | and more cells here |")));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.moveCursor(QTextCursor::End); // the table row has no marks to show
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const qreal unit = view.listIndentUnit();
    const qreal margin = view.document()->documentMargin();
    const auto block = [&](int index) { return view.document()->findBlockByNumber(index); };
    // The x of a line's text (its content, past any hidden mark) from the text's left edge.
    const auto textStart = [&](int index) {
        const auto& line = view.model().lines()[std::size_t(index)];
        const QTextBlock b = block(index);
        return b.layout()->lineAt(0).cursorToX(int(line.contentRange.location - b.position()));
    };
    const auto gapAbove = [&](int index) {
        return layout->blockBoundingRect(block(index)).top() - layout->blockBoundingRect(block(index - 1)).bottom();
    };
    EXPECT_DOUBLE_EQ(layout->blockBoundingRect(block(0)).top(), 6) << "no space before the note's first heading";
    const struct {
        int line;
        qreal start;
        qreal gap;
    } cases[] = {
        {1, 0, 4},           // after a heading
        {2, 0, 12},          // before a level-2 heading
        {3, 0, 4 + 8},       // a level-3 heading right after a heading: the two spaces add up
        {4, unit, 4},        // a list item, one unit in
        {5, 2 * unit, 8},    // a nested item, two units in; items keep 8 below them
        {6, unit, 8},        // a numbered item
        {7, unit, 8},        // a task
        {8, 12, 8},          // a quote, 12 per depth
        {9, 24, 0},
        {10, 0, 0},
        {12, 10, 0},         // a code row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_NEAR(textStart(c.line), c.start, 0.5);
        EXPECT_NEAR(gapAbove(c.line), c.gap, 0.5);
    }
    // A code row ends 10 before the text's right edge; a table row's wrapped lines step in 10.
    const qreal textWidth = view.document()->textWidth() - 2 * margin;
    EXPECT_NEAR(block(12).layout()->lineAt(0).width(), textWidth - 20, 0.5);
    ASSERT_EQ(view.model().lines()[16].kind, NoteMarkdown::Line::Kind::table);
    const QTextLayout* table = block(16).layout();
    ASSERT_GT(table->lineCount(), 1);
    EXPECT_NEAR(table->lineAt(0).x(), 0, 0.5);
    EXPECT_NEAR(table->lineAt(1).x(), 10, 0.5);
    // The heading's mark takes no room away from the caret: its text starts at the left edge.
    EXPECT_NEAR(textStart(0), 0, 0.5);
    // With markdown rendering off every line is plain text again.
    view.setRendersMarkdown(false);
    for (const int index : {1, 5, 9, 12}) {
        SCOPED_TRACE(index);
        EXPECT_NEAR(block(index).layout()->lineAt(0).x(), 0, 0.5);
        EXPECT_NEAR(gapAbove(index), 0, 0.5);
    }
}

// On the caret's line a list item's or a quote's mark shows and hangs in front of the text,
// which stays where it was; an empty item keeps its mark's width, so the caret stands at the
// text's place.
TEST(NoteTextViewTest, AShownMarkHangsInFrontOfItsText)
{
    NoteTextView view;
    view.resize(500, 400);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const qreal unit = view.listIndentUnit();
    const struct {
        const char* source;
        qreal indent;
    } cases[] = {
        {"1. one\nx", unit},
        {"- parent\n    - [ ] nested task\nx", 2 * unit},
        {"> > quoted\nx", 24},
        {"- \nx", unit},
        {"- bullet\nx", unit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        view.setInput(input(QString::fromUtf8(c.source), view.input().epoch + 1));
        const int index = QString::fromUtf8(c.source).startsWith(u"- parent") ? 1 : 0;
        const auto& line = view.model().lines()[std::size_t(index)];
        const QTextBlock block = view.document()->findBlockByNumber(index);
        const auto xOf = [&](qsizetype position) { return block.layout()->lineAt(0).cursorToX(int(position - block.position())); };
        for (const bool onLine : {false, true}) {
            SCOPED_TRACE(onLine ? "revealed" : "hidden");
            QTextCursor caret(view.document());
            caret.setPosition(onLine ? int(line.contentRange.end()) : int(view.editorText().size()));
            view.setTextCursor(caret);
            const bool markShows = (onLine && line.kind != NoteMarkdown::Line::Kind::bullet) || line.contentRange.length == 0;
            const qreal markWidth = QFontMetricsF(view.font()).horizontalAdvance(view.editorText().mid(line.range.location, line.markerRange->length));
            // A mark wider than the indent starts at the edge and pushes its text along.
            const qreal lineStart = markShows ? std::max<qreal>(c.indent - markWidth, 0) : c.indent;
            EXPECT_NEAR(xOf(line.range.location), lineStart, 0.5);
            EXPECT_NEAR(xOf(line.contentRange.location), markShows ? std::max(c.indent, markWidth) : c.indent, 0.5);
        }
    }
}

// Styling is only how the note looks: moving the caret over every line, losing and gaining focus
// and a new palette restyle the lines but change no character of the note, report no change
// and add nothing to undo; undo and redo step over the user's edits only, and a restyle leaves
// the caret and the selection where they were.
TEST(NoteTextViewTest, RestylesNeverReachTheTextOrTheUndoHistory)
{
    NoteTextView view;
    view.resize(500, 400);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const QString original = QStringLiteral("plain\r\n# Head\r\n- item\r\n    1. two\r\n> quote\r\n```sh\r\nls\r\n```\r\n| t |\r\n---\r\n\r\n- [x] done");
    view.setInput(input(original));
    int reported = 0;
    view.onSourceChange = [&](const QString&) { ++reported; };
    const auto walk = [&] {
        for (int position = 0; position <= view.editorText().size(); ++position) {
            QTextCursor caret(view.document());
            caret.setPosition(position);
            view.setTextCursor(caret);
        }
        view.clearFocus();
        view.setFocus();
        QPalette dark = view.palette();
        dark.setColor(QPalette::Base, QColor(20, 20, 20));
        view.setPalette(dark);
    };
    walk();
    EXPECT_EQ(view.source().toUtf8(), original.toUtf8());
    EXPECT_EQ(reported, 0);
    EXPECT_FALSE(view.document()->isUndoAvailable());
    EXPECT_FALSE(view.document()->isModified());

    // Type on the first line, make it a heading (its paragraph and the next one's change), then
    // walk the note again: undo takes back the heading, then the typing, and nothing more.
    QTextCursor caret(view.document());
    caret.setPosition(5);
    view.setTextCursor(caret);
    QTest::keyClicks(&view, QStringLiteral("ly"));
    const QString typed = view.source();
    ASSERT_TRUE(view.perform(NoteEditAction::heading(1)));
    const QString headed = view.source();
    ASSERT_TRUE(headed.startsWith(QStringLiteral("# plainly\r\n")));
    const int steps = view.document()->availableUndoSteps();
    walk();
    EXPECT_EQ(view.document()->availableUndoSteps(), steps) << "restyles add no undo steps";
    view.undo();
    EXPECT_EQ(view.source(), typed);
    view.undo();
    EXPECT_EQ(view.source().toUtf8(), original.toUtf8());
    EXPECT_FALSE(view.document()->isUndoAvailable()) << "nothing but the two edits was recorded";
    view.redo();
    view.redo();
    EXPECT_EQ(view.source(), headed);
    EXPECT_EQ(view.document()->firstBlock().blockFormat().bottomMargin(), 4) << "the heading redone is styled as one";

    // A selection across a quote and a list item stays put as their marks show and hide again.
    QTextCursor selection(view.document());
    selection.setPosition(int(view.editorText().indexOf(u"item")) + 1);
    selection.setPosition(int(view.editorText().indexOf(u"quote")) + 2, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    const QTextBlock quote = view.document()->findBlock(selection.position());
    const qreal revealedIndent = quote.blockFormat().textIndent();
    view.clearFocus();
    EXPECT_NE(quote.blockFormat().textIndent(), revealedIndent) << "the quote was restyled";
    view.setFocus();
    EXPECT_EQ(view.textCursor().anchor(), selection.anchor());
    EXPECT_EQ(view.textCursor().position(), selection.position());
}

// The drawn marks sit in the indents their lines keep: the dot of a bullet in the middle of its
// level's unit, two quote bars 12 apart at the left edge, a code block's ground from the left
// edge with its text 10 inside.
TEST(NoteTextViewTest, DecorationsAreDrawnInTheIndentsOfTheirLines)
{
    NoteTextView view;
    view.resize(400, 300);
    QPalette light = view.palette();
    light.setColor(QPalette::Base, Qt::white);
    view.setPalette(light);
    view.setInput(input(QStringLiteral("- a\n    - b\n> > q\n```\nc\n```\nend")));
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const QImage shot = view.viewport()->grab().toImage();
    const qreal unit = view.listIndentUnit();
    const auto inked = [&](qreal x, qreal y) { return qGray(shot.pixel(int(x), int(y))) < 250; };
    const auto rowOf = [&](int index) { return layout->blockBoundingRect(view.document()->findBlockByNumber(index)); };
    for (const int level : {0, 1}) {
        SCOPED_TRACE(level);
        const QRectF row = rowOf(level);
        EXPECT_TRUE(inked(row.left() + unit * level + unit / 2, row.center().y())) << "the dot";
        EXPECT_FALSE(inked(row.left() + unit * level + unit / 2 - 0.35 * view.bodyPointSize(), row.center().y())) << "the dot is small";
    }
    const QRectF quote = rowOf(2);
    for (const qreal x : {1.0, 13.0})
        EXPECT_TRUE(inked(quote.left() + x, quote.center().y())) << "a bar at " << x;
    EXPECT_FALSE(inked(quote.left() + 7, quote.center().y())) << "nothing between the bars";
    const QRectF code = rowOf(4);
    EXPECT_TRUE(inked(code.left() + 2, code.center().y())) << "the ground starts at the left edge";
    EXPECT_FALSE(inked(code.left() - 2, code.center().y()));
    // The first glyph's ink (darker than the faint ground) begins 10 inside.
    int glyph = -1;
    for (int x = 0; x < shot.width() && glyph < 0; ++x)
        for (int y = int(code.top()); y < int(code.bottom()) && glyph < 0; ++y)
            if (qGray(shot.pixel(x, y)) < 200)
                glyph = x;
    EXPECT_GE(glyph, int(code.left()) + 10);
    EXPECT_LE(glyph, int(code.left()) + 14);
}

// A long note opened in a shown editor is painted at once, while its layout still goes on in
// steps: every bullet, box and quote bar in view is drawn in that first paint.
TEST(NoteTextViewTest, TheFirstPaintOfALongNoteDrawsItsDecorations)
{
    QStringList lines;
    for (int i = 0; i < 600; ++i) {
        static const char* const kinds[] = {"- item %1 with enough words to wrap onto a second row of the editor", "- [ ] task %1",
                                            "> quote %1"};
        lines << QString::fromLatin1(kinds[i % 3]).arg(i);
    }
    NoteTextView view;
    view.resize(400, 300);
    QPalette light = view.palette();
    light.setColor(QPalette::Base, Qt::white);
    view.setPalette(light);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setInput(input(lines.join(u'\n')));
    const QImage shot = view.viewport()->grab().toImage();
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const qreal unit = view.listIndentUnit();
    const auto inked = [&](const QRect& area) {
        for (int y = std::max(area.top(), 0); y <= std::min(area.bottom(), shot.height() - 1); ++y)
            for (int x = std::max(area.left(), 0); x <= std::min(area.right(), shot.width() - 1); ++x)
                if (qGray(shot.pixel(x, y)) < 250)
                    return true;
        return false;
    };
    int checked = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        const QRectF row = layout->blockBoundingRect(block).translated(0, -view.verticalScrollBar()->value());
        if (row.top() < 0 || row.bottom() > view.viewport()->height())
            continue;
        const QTextLine first = block.layout()->lineAt(0);
        ASSERT_TRUE(first.isValid());
        // Where the hidden mark leaves its room: the dot, the box or the bar, left of the text.
        const int y = int(row.top() + first.y() + first.height() / 2);
        const QRect mark = block.text().startsWith(u'>') ? QRect(int(row.left()), y, 3, 1) : QRect(int(row.left()), y, int(unit) - 2, 1);
        EXPECT_TRUE(inked(mark)) << "nothing drawn for “" << block.text().toStdString() << "”";
        ++checked;
    }
    EXPECT_GE(checked, 4);
}

// A code block's language stands at its top right in the desktop's caption size, not a share
// of the note's larger body: its ink spans the width that font gives the word, ending 10 inside
// the ground, and its capitals sit in the middle of the row.
TEST(NoteTextViewTest, ACodeBlocksLanguageIsInTheCaptionSize)
{
    NoteTextView view;
    view.resize(400, 300);
    QPalette light = view.palette();
    light.setColor(QPalette::Base, Qt::white);
    view.setPalette(light);
    const QString language = QStringLiteral("HHHHHHHH");
    view.setInput(input(QStringLiteral("```") + language + QStringLiteral("\nc\n```\nend")));
    const QImage shot = view.viewport()->grab().toImage();
    const QRectF row = view.document()->documentLayout()->blockBoundingRect(view.document()->firstBlock());
    int left = shot.width(), right = -1, top = shot.height(), bottom = -1;
    for (int y = int(row.top()); y < int(row.bottom()); ++y)
        for (int x = shot.width() / 2; x < shot.width(); ++x)
            if (qGray(shot.pixel(x, y)) < 200) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(right, 0) << "no label drawn";
    QFont caption = QApplication::font(&view);
    caption.setPointSizeF(caption.pointSizeF() * 10.0 / 13.0);
    const QFontMetricsF metrics(caption);
    EXPECT_NEAR(right - left + 1, metrics.tightBoundingRect(language).width(), 3) << "the label is not in the caption size";
    EXPECT_NEAR(right + 1, row.left() + (view.viewport()->width() - 2 * view.document()->documentMargin()) - 10, 3);
    EXPECT_NEAR((top + bottom + 1) / 2.0, row.top() + row.height() / 2, 1.5) << "the capitals are not centred in the row";
}

// A link of a scheme that never opens reads as plain text away from the caret, and as a link
// (to edit, not to open) on the caret's line.
TEST(NoteTextViewTest, OnlyLinksThatOpenLookLikeLinksAwayFromTheCaret)
{
    NoteTextView view;
    view.resize(400, 200);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Link, QColor(0, 0, 200));
    view.setPalette(palette);
    view.show();
    view.activateWindow();
    view.setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const auto linkColoured = [&](int position) {
        for (const auto& range : view.document()->firstBlock().layout()->formats())
            if (position >= range.start && position < range.start + range.length && range.format.foreground().color() == QColor(0, 0, 200))
                return true;
        return false;
    };
    const struct {
        const char* source;
        bool onLine;
        bool coloured;
    } cases[] = {
        {"[x](ftp:a)\nnext", false, false}, {"[x](HTTPS://a)\nnext", false, true}, {"[x](mailto:a@b)\nnext", false, true},
        {"[x](ftp:a)\nnext", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        view.setInput(input(QString::fromUtf8(c.source), view.input().epoch + 1));
        QTextCursor caret(view.document());
        caret.setPosition(c.onLine ? 0 : int(view.editorText().size()));
        view.setTextCursor(caret);
        EXPECT_EQ(linkColoured(int(view.editorText().indexOf(u'x'))), c.coloured);
        for (const auto& range : view.document()->firstBlock().layout()->formats())
            EXPECT_FALSE(range.format.fontUnderline()) << "a link is not underlined";
    }
}

} // namespace kv
