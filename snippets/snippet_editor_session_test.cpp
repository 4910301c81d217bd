// The editor's session: what may be saved and how it is trimmed, the focus order that wraps,
// and placeholder tokens put at the remembered caret.
#include "snippets/snippet_editor_session.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Field = SnippetEditorSession::Field;
using Selection = SnippetEditorSession::Selection;

TEST(SnippetEditorSessionTest, ValidationAndTheSavedSnippet)
{
    SnippetEditorSession session(std::nullopt);
    EXPECT_EQ(session.focusedField(), Field::template_);
    EXPECT_FALSE(session.canSave());
    session.setName(QStringLiteral("   "));
    EXPECT_FALSE(session.canSave());
    session.setName(QStringLiteral(" Notes\n"));
    EXPECT_TRUE(session.canSave());
    session.setKeyword(QStringLiteral("  !sig  "));
    session.setText(QStringLiteral("  body \n\n"));
    Snippet made = session.makeSnippet();
    EXPECT_EQ(made.name, QStringLiteral("Notes"));
    EXPECT_EQ(made.keyword, QStringLiteral("!sig"));
    EXPECT_EQ(made.text, QStringLiteral("  body \n\n"));
    EXPECT_FALSE(made.isPinned);
    session.setKeyword(QStringLiteral("   "));
    EXPECT_EQ(session.makeSnippet().keyword, std::nullopt);
    session.setIsSaving(true);
    EXPECT_FALSE(session.canSave());

    StoredSnippet pinned{QStringLiteral("/s/a.md"), Snippet{QStringLiteral("A"), QStringLiteral("t"), QStringLiteral(";a"), false, true, true}, {}};
    SnippetEditorSession editing(pinned);
    EXPECT_EQ(editing.keyword(), QStringLiteral(";a"));
    EXPECT_FALSE(editing.isEnabled());
    EXPECT_TRUE(editing.showsConfirmation());
    EXPECT_TRUE(editing.makeSnippet().isPinned);
}

TEST(SnippetEditorSessionTest, FocusWrapsBothWays)
{
    SnippetEditorSession session(std::nullopt);
    std::vector<Field> forward;
    for (int i = 0; i < 5; ++i) {
        session.moveFocus(false);
        forward.push_back(*session.focusedField());
    }
    EXPECT_EQ(forward, (std::vector<Field>{Field::name, Field::keyword, Field::enabled, Field::confirmation, Field::template_}));
    session.moveFocus(true);
    EXPECT_EQ(session.focusedField(), Field::confirmation);
    session.setFocusedField(std::nullopt);
    session.moveFocus(false);
    EXPECT_EQ(session.focusedField(), std::nullopt);
}

TEST(SnippetEditorSessionTest, TokensGoInAtTheRememberedCaret)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<Selection> selection;
        QString expected;
        qsizetype caret;
    };
    const QString token = QStringLiteral("{date}");
    const QString family = QStringLiteral("👩‍👩‍👧");
    const std::vector<Case> cases{
        {"caret between", QStringLiteral("abcdef"), Selection::caret(3), QStringLiteral("abc{date}def"), 9},
        {"whole text selected", QStringLiteral("abc"), Selection{{{0, 3}}}, token, 6},
        {"no selection", QStringLiteral("abc"), std::nullopt, QStringLiteral("abc{date}"), 9},
        {"two ranges", QStringLiteral("abc"), Selection{{{0, 1}, {2, 1}}}, QStringLiteral("abc{date}"), 9},
        {"past a shortened text", QStringLiteral("ab"), Selection::caret(5), QStringLiteral("ab{date}"), 8},
        {"after an emoji", family + QStringLiteral("x"), Selection::caret(family.size()), family + token + QStringLiteral("x"),
         family.size() + 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SnippetEditorSession session(std::nullopt);
        session.setText(c.text);
        session.setSelection(c.selection);
        session.setFocusedField(Field::name);
        session.insertPlaceholder(token);
        EXPECT_EQ(session.text(), c.expected);
        EXPECT_EQ(session.selection(), Selection::caret(c.caret));
        EXPECT_EQ(session.focusedField(), Field::template_);
    }
}

} // namespace
} // namespace kv
