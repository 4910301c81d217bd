// The editor offscreen, driven with QTest keys: which lines are restyled, what undo takes back,
// task clicks, list continuation and the note's own line ends.
#include "notes/ui/note_text_view.h"

#include <QTest>
#include <QTextBlock>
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
    const QRect box = view.cursorRect([&] {
        QTextCursor c(view.document());
        c.setPosition(3);
        return c;
    }());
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
    EXPECT_FALSE(markFormat(3, 0)) << "a numbered item keeps its number away from the caret";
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

} // namespace
} // namespace kv
