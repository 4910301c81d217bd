/*
 * Drives a real composer view with key events and texts, and checks what Return does under each
 * modifier and how the height follows the lines.
 */
#include "ai/transcript/ui/chat_composer_text_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ChatComposerTextView, ReturnSubmitsShiftAndAltBreakTheLineAndCtrlIsLeftToTheWindow)
{
    ChatComposerTextView view;
    view.resize(300, view.height());
    view.show();
    EXPECT_EQ(view.accessibleName(), QStringLiteral("Message"));
    int submits = 0;
    QObject::connect(&view, &ChatComposerTextView::submitted, [&] { ++submits; });
    QTest::keyClicks(&view, QStringLiteral("hi"));
    struct Case {
        Qt::KeyboardModifiers modifiers;
        bool submits;
        int inserted;
        bool handled;
    };
    // The cases share one view and its growing draft, so each is judged by the difference it
    // makes.
    for (const Case& c : {Case{Qt::NoModifier, true, 0, true}, Case{Qt::ShiftModifier, false, 1, true},
                          Case{Qt::AltModifier, false, 1, true}, Case{Qt::ControlModifier, false, 0, false}}) {
        const int before = submits;
        const QString text = view.toPlainText();
        // The event is built by hand because its accepted flag is read after sending.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, c.modifiers, QStringLiteral("\r"));
        QApplication::sendEvent(&view, &press);
        EXPECT_EQ(submits - before, c.submits ? 1 : 0) << int(c.modifiers);
        EXPECT_EQ(view.toPlainText().size() - text.size(), c.inserted) << int(c.modifiers);
        EXPECT_EQ(press.isAccepted(), c.handled) << int(c.modifiers) << ": unhandled keys go on to the window";
    }
}

TEST(ChatComposerTextView, GrowsALineAtATimeUpToItsMaximum)
{
    ChatComposerTextView view;
    view.resize(300, view.height());
    view.show();
    // Heights are compared in units of the view's own line, so the test does not depend on the
    // font.
    const int line = view.lineHeight();
    EXPECT_EQ(view.height(), line) << "an empty draft is one line";
    view.setPlainText(QStringLiteral("one\n"));
    EXPECT_EQ(view.height(), 2 * line) << "a trailing line break counts its empty line";
    view.setMaximumTextHeight(3 * line);
    // Ten lines against a maximum of three: the height stops at three and the scrollbar becomes
    // available.
    view.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    EXPECT_EQ(view.height(), 3 * line);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

} // namespace
} // namespace kv
