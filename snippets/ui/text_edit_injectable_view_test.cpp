// The program's own editors as injected text reaches them: a typed keyword before the caret is
// replaced in one undo step with the caret where the snippet puts it, in plain and rich editors
// alike, and a delivery whose editor went away meanwhile fails instead of touching it.
#include "snippets/ui/text_edit_injectable_view.h"

#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_window_system.h"
#include "platform/scheduler.h"
#include "snippets/injection/text_injector.h"
#include "testing/event_loop.h"

#include <QPlainTextEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class OwnEditorDeliveryTest : public ::testing::Test {
protected:
    OwnEditorDeliveryTest() : injector({keys, windows, scheduler, nullptr, nullptr, [] { return true; }, [] { return false; }, 1}) {}

    // A typed keyword ";sig" replaced by a text whose caret sits three characters before its end.
    void deliver(std::shared_ptr<InjectableTextView> view, const QString& text = QStringLiteral("Best, Ann"), int moveBack = 3)
    {
        DeliveryRequest request;
        request.onDelivered = [this] { ++delivered; };
        request.onFailed = [this] { ++failed; };
        request.target = InjectionTarget::ownEditor(std::move(view));
        request.text = text;
        request.cursorMoveBack = moveBack;
        request.keyword = QStringLiteral(";sig");
        request.deleteCount = 4;
        injector.enqueue(std::move(request), false);
    }
    bool reported() { return testing::waitUntil([&] { return delivered + failed > 0; }, 10s); }

    QtScheduler scheduler;
    MemoryWindowSystem windows;
    MemoryKeySynthesizer keys;
    TextInjector injector;
    int delivered = 0;
    int failed = 0;
};

TEST_F(OwnEditorDeliveryTest, AKeywordBeforeTheCaretBecomesTheSnippetInOneUndoStep)
{
    QPlainTextEdit plain;
    plain.setPlainText(QStringLiteral("first line\nsay ;SIG"));
    plain.moveCursor(QTextCursor::End);
    deliver(injectableTextEditor(plain));
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("first line\nsay Best, Ann"));
    EXPECT_EQ(plain.textCursor().position(), plain.toPlainText().size() - 3);
    plain.undo();
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("first line\nsay ;SIG"));

    // Paragraphs of a rich editor count one position each, as the line feeds of its text do.
    QTextEdit rich;
    rich.setHtml(QStringLiteral("<p>one</p><p>two <b>bold</b></p><p>;sig</p>"));
    rich.moveCursor(QTextCursor::End);
    delivered = 0;
    deliver(injectableTextEditor(rich));
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(rich.toPlainText(), QStringLiteral("one\ntwo bold\nBest, Ann"));

    // A read-only editor takes nothing.
    plain.setReadOnly(true);
    delivered = 0;
    plain.moveCursor(QTextCursor::End);
    deliver(injectableTextEditor(plain));
    ASSERT_TRUE(reported());
    EXPECT_EQ(failed, 1);
}

TEST_F(OwnEditorDeliveryTest, TheCaretLandsAtItsPlaceInASnippetWrittenWithWindowsLineEnds)
{
    // A snippet file saved on Windows keeps CR LF in its body; the editor makes each pair one
    // line break, so the caret must count it once.
    QPlainTextEdit plain;
    plain.setPlainText(QStringLiteral(";sig"));
    plain.moveCursor(QTextCursor::End);
    deliver(injectableTextEditor(plain), QStringLiteral("Dear \r\n\r\nBest, Ann"), 3);
    ASSERT_TRUE(reported());
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(plain.toPlainText(), QStringLiteral("Dear \n\nBest, Ann"));
    EXPECT_EQ(plain.textCursor().position(), plain.toPlainText().size() - 3);
}

// What a snippet reads of the editor (its selection placeholder) is the text as written: no-break
// spaces and line separators stay, and offsets still match the editor's positions.
TEST_F(OwnEditorDeliveryTest, TheEditorsTextKeepsNoBreakSpacesAndLineSeparators)
{
    QTextEdit rich;
    rich.setHtml(QStringLiteral("<p>one</p><p>12&nbsp;%</p>"));
    QTextCursor cursor = rich.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\u2028next"));
    const auto view = injectableTextEditor(rich);
    EXPECT_EQ(view->text(), QStringLiteral("one\n12\u00a0%\u2028next"));
    EXPECT_EQ(view->text().size(), rich.document()->characterCount() - 1);
}

TEST_F(OwnEditorDeliveryTest, AnEditorClosedBeforeItsDeliveryRanIsAFailure)
{
    auto plain = std::make_unique<QPlainTextEdit>();
    plain->setPlainText(QStringLiteral(";sig"));
    plain->moveCursor(QTextCursor::End);
    const std::shared_ptr<InjectableTextView> view = injectableTextEditor(*plain);
    deliver(view);
    plain.reset(); // the note window closed while the delivery waited for the keyword
    ASSERT_TRUE(reported());
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(delivered, 0);
    EXPECT_FALSE(view->isEditable());
    EXPECT_TRUE(view->text().isEmpty());
}

} // namespace
} // namespace kv
