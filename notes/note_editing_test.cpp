// Editing commands as plans over lines: what each replaces, where the caret or selection ends,
// and that no plan reaches outside its text.
#include "notes/note_editing.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Applies a plan and marks the caret with "|" (and a selection with "[" "]").
QString applied(const QString& text, const std::optional<NoteEditPlan>& plan)
{
    if (!plan)
        return QStringLiteral("<none>");
    QString result = text;
    result.replace(plan->replace.location, plan->replace.length, plan->with);
    if (plan->selectionLength > 0) {
        result.insert(plan->caret + plan->selectionLength, u']');
        result.insert(plan->caret, u'[');
    } else {
        result.insert(plan->caret, u'|');
    }
    return result;
}

TEST(NoteEditingTest, InlineTogglesWrapAndUnwrap)
{
    const struct {
        const char* text;
        NoteRange selection;
        NoteInlineStyle style;
        const char* expected;
    } cases[] = {
        {"say hello now", {6, 0}, NoteInlineStyle::bold, "say **he|llo** now"},
        {"say hello now", {4, 5}, NoteInlineStyle::bold, "say **[hello]** now"},
        {"say **hello** now", {8, 0}, NoteInlineStyle::bold, "say he|llo now"},
        {"say *hello* now", {5, 5}, NoteInlineStyle::italic, "say [hello] now"},
        {"a  ", {1, 0}, NoteInlineStyle::code, "`a|`  "},
        {"a  ", {2, 0}, NoteInlineStyle::code, "a `|` "},
        {"- item", {3, 0}, NoteInlineStyle::strikethrough, "- ~~i|tem~~"},
        {"x  y", {1, 2}, NoteInlineStyle::bold, "<none>"},
        {"```\ncode\n```", {5, 0}, NoteInlineStyle::bold, "<none>"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applied(text, noteInlineTogglePlan(NoteMarkdown(text), text, c.selection, c.style)), QString::fromUtf8(c.expected));
    }
}

TEST(NoteEditingTest, HeadingsReturnAndTaskBoxes)
{
    const auto heading = [](const char* raw, qsizetype caret, int level) {
        const QString text = QString::fromUtf8(raw);
        return applied(text, noteHeadingPlan(NoteMarkdown(text), text, caret, level));
    };
    EXPECT_EQ(heading("Title", 2, 2), QStringLiteral("## Ti|tle"));
    EXPECT_EQ(heading("## Title", 5, 2), QStringLiteral("Ti|tle"));
    EXPECT_EQ(heading("## Title", 5, 1), QStringLiteral("# Ti|tle"));
    EXPECT_EQ(heading("- item", 3, 1), QStringLiteral("<none>"));

    const auto enter = [](const char* raw, qsizetype caret) {
        const QString text = QString::fromUtf8(raw);
        return applied(text, noteReturnPlan(NoteMarkdown(text), text, {caret, 0}));
    };
    EXPECT_EQ(enter("- a", 3), QStringLiteral("- a\n- |"));
    EXPECT_EQ(enter("  - [x] a", 9), QStringLiteral("  - [x] a\n  - [ ] |"));
    EXPECT_EQ(enter("9) a", 4), QStringLiteral("9) a\n10) |"));
    EXPECT_EQ(enter("- ", 2), QStringLiteral("|"));
    EXPECT_EQ(enter("plain", 5), QStringLiteral("<none>"));

    const QString tasks = QStringLiteral("- [ ] a\n- [x] b");
    const NoteMarkdown model(tasks);
    EXPECT_EQ(applied(tasks, noteTaskTogglePlan(model, tasks, 0)), QStringLiteral("- [x|] a\n- [x] b"));
    EXPECT_EQ(applied(tasks, noteTaskTogglePlan(model, tasks, 1)), QStringLiteral("- [ ] a\n- [ |] b"));
    EXPECT_FALSE(noteTaskTogglePlan(model, tasks, 5));
}

} // namespace
} // namespace kv
