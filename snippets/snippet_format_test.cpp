// Snippet values, revisions and the file format: the written form byte for byte, every parse
// message with its line, and round trips.
#include "snippets/snippet.h"
#include "snippets/snippet_markdown_serializer.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(SnippetModelTest, RevisionCountsUtf8BytesAndHashesThemWithFnv1a)
{
    EXPECT_EQ(SnippetSourceRevision::of(QString()).value, QStringLiteral("0:cbf29ce484222325"));
    EXPECT_EQ(SnippetSourceRevision::of(QStringLiteral("abc")).value, QStringLiteral("3:e71fa2190541574b"));
    EXPECT_TRUE(SnippetSourceRevision::of(QStringLiteral("é")).value.startsWith(QStringLiteral("2:")));
}

TEST(SnippetModelTest, IdentityIgnoresDotComponentsButEqualityDoesNot)
{
    Snippet s{QStringLiteral("a"), QStringLiteral("b"), std::nullopt, true, false, false};
    StoredSnippet a{QStringLiteral("/f/x.md"), s, SnippetSourceRevision::of(QString())};
    StoredSnippet b{QStringLiteral("/f/./x.md"), s, SnippetSourceRevision::of(QString())};
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    Snippet empty = s;
    empty.keyword = QString();
    EXPECT_NE(s, empty);
    EXPECT_NE(qHash(s), qHash(empty));
    EXPECT_FALSE(fromRawValue<SnippetDefaultAction>(std::string_view("COPY")).has_value());
}

TEST(SnippetFormatTest, WritesTheCanonicalForm)
{
    Snippet s{QStringLiteral("Sign-off"), QStringLiteral("Best,\n{clipboard}"), QStringLiteral(";sig"), true, false, false};
    EXPECT_EQ(SnippetMarkdownSerializer::serialize(s),
              QStringLiteral("---\nname: \"Sign-off\"\nkeyword: \";sig\"\nenabled: true\nshow_confirmation: false\n---\nBest,\n{clipboard}"));
    Snippet odd{QStringLiteral("a\t\"b\"\\\r\n"), QString(), QString(), false, true, true};
    EXPECT_EQ(SnippetMarkdownSerializer::serialize(odd),
              QStringLiteral("---\nname: \"a\\t\\\"b\\\"\\\\\\r\\n\"\nkeyword: \"\"\nenabled: false\nshow_confirmation: true\npinned: true\n---\n"));
}

TEST(SnippetFormatTest, RoundTripsEverySnippetWithAName)
{
    const std::vector<Snippet> snippets{
        {QStringLiteral("Sig"), QStringLiteral("---\nbody"), std::nullopt, true, false, false},
        {QStringLiteral("x: y"), QString(), QString(), false, true, true},
        {QStringLiteral("\x01 ctl é 😀"), QStringLiteral("\n\nlead\r\n"), QStringLiteral(" k "), true, true, false},
    };
    for (const Snippet& s : snippets) {
        auto back = SnippetMarkdownSerializer::parse(SnippetMarkdownSerializer::serialize(s), QStringLiteral("/f/n.md"));
        ASSERT_TRUE(back.has_value()) << back.error().description().toStdString();
        EXPECT_EQ(*back, s);
    }
}

TEST(SnippetFormatTest, ReadsTheAcceptedForms)
{
    struct Case {
        const char* text;
        const char* name;
        const char* body;
        std::optional<QString> keyword;
        bool enabled = true;
    };
    const Case cases[] = {
        {"", "My First Snippet", "", std::nullopt},
        {"--- \nx", "My First Snippet", "--- \nx", std::nullopt},
        {"\n---\n---\n", "My First Snippet", "\n---\n---\n", std::nullopt},
        {"---\n---\n", "My First Snippet", "", std::nullopt},
        {"---\r\nNAME: \"a: b\"\r\nkeyword: \"\"\r\n\t \r\nenabled: false\r\n---\r\nbody\r\n", "a: b", "body\r\n", QString(), false},
        {"---\rname: \"  \"\r---", "My First Snippet", "", std::nullopt},
        {"---\nname: \"\x01\"  \t\n---\n\nx", "\x01", "\nx", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = SnippetMarkdownSerializer::parse(QString::fromUtf8(c.text), QStringLiteral("/f/my-first-snippet.md"));
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().description().toStdString();
        EXPECT_EQ(parsed->name, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(parsed->text, QString::fromUtf8(c.body)) << c.text;
        EXPECT_EQ(parsed->keyword, c.keyword) << c.text;
        EXPECT_EQ(parsed->isEnabled, c.enabled) << c.text;
    }
    EXPECT_EQ(SnippetMarkdownSerializer::derivedName(QStringLiteral("/x/API-notes.md")), QStringLiteral("Api Notes"));
    EXPECT_EQ(SnippetMarkdownSerializer::derivedName(QStringLiteral("/x/snake_case-x.md")), QStringLiteral("Snake_case X"));
}

TEST(SnippetFormatTest, NamesTheLineOfTheFirstProblem)
{
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {"---", 1, "Missing closing frontmatter delimiter"},
        {"---\nname: \"a\"\n", 1, "Missing closing frontmatter delimiter"},
        {"---\nname \"a\"\n---\n", 2, "Expected a key and value separated by ':'"},
        {"---\nname: \"a\"\nTitle: \"b\"\n---\n", 3, "Unsupported frontmatter key 'Title'"},
        {"---\nNAME: \"a\"\nname: \"b\"\n---\n", 3, "Duplicate frontmatter key 'name'"},
        {"---\nname: \"a\"\nname: oops\n---\n", 3, "Duplicate frontmatter key 'name'"},
        {"---\n\nname: a\n---\n", 3, "String values must use double quotes"},
        {"---\nname:\n---\n", 2, "String values must use double quotes"},
        {"---\nname: \"a\tb\"\n---\n", 2, "Control characters must be escaped"},
        {"---\nname: \"ab\n---\n", 2, "Unterminated quoted value"},
        {"---\nname: \"ab\\\n---\n", 2, "Unterminated escape sequence"},
        {"---\nname: \"ab\" x\n---\n", 2, "Unexpected text after quoted value"},
        {"---\nname: \"\\u0041\"\n---\n", 2, "Unsupported escape sequence"},
        {"---\nenabled: TRUE\n---\n", 2, "Boolean values must be exactly 'true' or 'false'"},
        {"---\npinned: \"true\"\n---\n", 2, "Boolean values must be exactly 'true' or 'false'"},
    };
    for (const Case& c : cases) {
        auto parsed = SnippetMarkdownSerializer::parse(QString::fromUtf8(c.text), QStringLiteral("/f/greeting.md"));
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error(), (SnippetParseError{QStringLiteral("/f/greeting.md"), c.line, QString::fromUtf8(c.message)})) << c.text;
    }
    auto failed = SnippetMarkdownSerializer::parse(QStringLiteral("---\nname: x\n---\n"), QStringLiteral("/f/greeting.md"));
    EXPECT_EQ(failed.error().description(), QStringLiteral("/f/greeting.md:2: String values must use double quotes"));
}

} // namespace
} // namespace kv
