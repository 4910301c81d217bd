/*
 * Checks the text around the caret for both kinds of target. The program's own view and the
 * accessibility bus are fakes whose text and selection the test sets; a second bus answers only
 * when told to, which shows that `caretContext` suspends and does not block.
 */
#include "dictation/dictation_caret_context.h"

#include "testing/event_loop.h"

#include <QCoroTask>
#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace kv {
namespace {

// Answers at once from `field`. `readFocusedField` is left to the base class, and the check on
// `asked` relies on that call ending up in `focusedField`.
class FakeAccessibility : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t pid) override
    {
        asked = pid;
        return field;
    }
    bool isPasswordFocused(std::int64_t) override { return false; }
    Edit replace(std::int64_t, qsizetype, qsizetype, const QString&) override { return Edit::refused; }
    bool setCaret(std::int64_t, qsizetype) override { return false; }

    std::optional<Field> field;
    std::int64_t asked = 0;
};

// A bus whose answer about the field comes when the test gives it.
class LateAccessibility final : public FakeAccessibility {
public:
    QFuture<std::optional<Field>> readFocusedField(std::int64_t pid) override
    {
        asked = pid;
        // Each question gets a fresh promise. Its future stays unfinished until the test calls
        // `finish`, and the reading stays suspended with it.
        answer = std::make_shared<QPromise<std::optional<Field>>>();
        answer->start();
        return answer->future();
    }
    std::shared_ptr<QPromise<std::optional<Field>>> answer;
};

// Turns the event loop until the answer is there, so checks on a finished answer can be written as
// plain calls.
std::optional<DictationTextFormatter::Context> contextOf(const std::optional<InjectionTarget>& target, AccessibleText* accessibility)
{
    return QCoro::waitFor(caretContext(target, accessibility));
}

class FakeView : public InjectableTextView {
public:
    QString text() const override { return contents; }
    qsizetype selectionStart() const override { return start; }
    qsizetype selectionLength() const override { return length; }
    bool isEditable() const override { return true; }
    void replace(qsizetype, qsizetype, const QString&, qsizetype) override {}

    QString contents;
    qsizetype start = 0;
    qsizetype length = 0;
};

TEST(DictationCaretContext, ReadsAroundTheSelection)
{
    FakeAccessibility accessibility;
    EXPECT_FALSE(contextOf(std::nullopt, &accessibility).has_value());

    FakeView view;
    view.contents = "Done. old words(x)";
    view.start = 6;
    view.length = 9; // "old words" is replaced
    // The selection covers characters 6 to 14, so the text before is "Done. " and the text after
    // is "(x)". That gives the space as `trailing`, the full stop as `lastNonWhitespace` and the
    // bracket as `following`.
    const auto own = contextOf(InjectionTarget::ownEditor(view), &accessibility);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->trailing, " ");
    EXPECT_EQ(own->lastNonWhitespace, ".");
    EXPECT_EQ(own->following, "(");

    const DesktopWindow editor{42, 4242, "gedit"};
    accessibility.field = AccessibleText::Field{QString(), 0, 0};
    const auto empty = contextOf(InjectionTarget::external(editor), &accessibility);
    EXPECT_TRUE(empty.has_value()) << "an empty field still has a context";
    // The bus is asked for the process id of the window, not for the window's own number, 42.
    EXPECT_EQ(accessibility.asked, 4242);

    accessibility.field.reset(); // no selection to read
    EXPECT_FALSE(contextOf(InjectionTarget::external(editor), &accessibility).has_value());
    // Start 3 and length 9 would end at 12, past the five characters.
    accessibility.field = AccessibleText::Field{"short", 3, 9};
    EXPECT_FALSE(contextOf(InjectionTarget::external(editor), &accessibility).has_value()) << "a range that does not fit";
}

// Another program's field is read over the bus without holding the caller: the context comes
// once the bus answers.
TEST(DictationCaretContext, AnotherProgramsFieldIsReadWithoutWaitingForIt)
{
    LateAccessibility accessibility;
    const DesktopWindow editor{42, 4242, "gedit"};
    QCoro::Task<std::optional<DictationTextFormatter::Context>> reading =
        caretContext(InjectionTarget::external(editor), &accessibility);
    // The task runs up to its first wait before the call returns, so the question has already been
    // put.
    ASSERT_TRUE(accessibility.answer);
    EXPECT_EQ(accessibility.asked, 4242);
    EXPECT_FALSE(reading.isReady());
    // The caret stands at 7, the very end of the text, which is still a valid place.
    accessibility.answer->addResult(AccessibleText::Field{"Hello. ", 7, 0});
    accessibility.answer->finish();
    const auto context = QCoro::waitFor(std::move(reading));
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->lastNonWhitespace, ".");

    EXPECT_FALSE(contextOf(InjectionTarget::external(editor), nullptr).has_value()) << "no bus to read through";
}

} // namespace
} // namespace kv
