#include "dictation/dictation_caret_context.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

class FakeAccessibility : public AccessibleText {
public:
    std::optional<Field> focusedField(std::int64_t pid) override
    {
        asked = pid;
        return field;
    }
    bool isPasswordFocused(std::int64_t) override { return false; }
    bool replace(std::int64_t, qsizetype, qsizetype, const QString&) override { return false; }
    bool setCaret(std::int64_t, qsizetype) override { return false; }

    std::optional<Field> field;
    std::int64_t asked = 0;
};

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
    EXPECT_FALSE(caretContext(std::nullopt, accessibility).has_value());

    FakeView view;
    view.contents = "Done. old words(x)";
    view.start = 6;
    view.length = 9; // "old words" is replaced
    const auto own = caretContext(InjectionTarget::ownEditor(view), accessibility);
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->trailing, " ");
    EXPECT_EQ(own->lastNonWhitespace, ".");
    EXPECT_EQ(own->following, "(");

    const DesktopWindow editor{42, 4242, "gedit"};
    accessibility.field = AccessibleText::Field{QString(), 0, 0};
    const auto empty = caretContext(InjectionTarget::external(editor), accessibility);
    EXPECT_TRUE(empty.has_value()) << "an empty field still has a context";
    EXPECT_EQ(accessibility.asked, 4242);

    accessibility.field.reset(); // no selection to read
    EXPECT_FALSE(caretContext(InjectionTarget::external(editor), accessibility).has_value());
    accessibility.field = AccessibleText::Field{"short", 3, 9};
    EXPECT_FALSE(caretContext(InjectionTarget::external(editor), accessibility).has_value()) << "a range that does not fit";
}

} // namespace
} // namespace kv
