#include "ai/transcript/ui/chat_composer_text_view.h"

#include <QTest>

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ChatComposerTextView, ReturnSubmitsAndTheOtherReturnsBreakTheLine)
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
    };
    for (const Case& c : {Case{Qt::NoModifier, true}, Case{Qt::ShiftModifier, false}, Case{Qt::AltModifier, false}}) {
        const int before = submits;
        const QString text = view.toPlainText();
        QTest::keyClick(&view, Qt::Key_Return, c.modifiers);
        EXPECT_EQ(submits - before, c.submits ? 1 : 0) << int(c.modifiers);
        EXPECT_EQ(view.toPlainText().size() - text.size(), c.submits ? 0 : 1) << "a submit inserts nothing";
    }
}

TEST(ChatComposerTextView, GrowsALineAtATimeUpToItsMaximum)
{
    ChatComposerTextView view;
    view.resize(300, view.height());
    view.show();
    const int line = view.lineHeight();
    EXPECT_EQ(view.height(), line) << "an empty draft is one line";
    view.setPlainText(QStringLiteral("one\n"));
    EXPECT_EQ(view.height(), 2 * line) << "a trailing line break counts its empty line";
    view.setMaximumTextHeight(3 * line);
    view.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"));
    EXPECT_EQ(view.height(), 3 * line);
    EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

} // namespace
} // namespace kv
