// The two Markdown readers of the program, the notes editor's and the chat's, read the same
// lines the same way where they follow the same rule: fences, table delimiter rows, escapes and
// the word-character test around "_". Bare web addresses are not among them: chat text links
// only "<...>" addresses, as its platform reader does.
#include "ai/rendering/markdown/inline_markdown.h"
#include "ai/rendering/markdown/markdown_block.h"
#include "notes/note_markdown.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using NoteKind = NoteMarkdown::Line::Kind;

struct Reading {
    bool yes = false;
    std::optional<QString> text;
    friend bool operator==(const Reading&, const Reading&) = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading)
{
    return out << (reading.yes ? "yes" : "no") << (reading.text ? " " + reading.text->toStdString() : std::string());
}

TEST(MarkdownReadersTest, BothReadersAgreeOnTheSharedRules)
{
    // Opening fences, with the language the opener names. Fences indented four or more and info
    // text split at tabs are read differently on purpose: chat text takes any indentation and
    // splits only at spaces.
    const struct {
        const char* line;
        Reading expected;
    } openers[] = {
        {"```", {true, std::nullopt}},
        {"```swift", {true, QStringLiteral("swift")}},
        {"~~~ py extra", {true, QStringLiteral("py")}},
        {"``", {false, std::nullopt}},
        {"```a`b", {false, std::nullopt}},
        {"~~~a`b", {true, QStringLiteral("a`b")}},
        {"   ```", {true, std::nullopt}},
    };
    for (const auto& c : openers) {
        const QString text = QString::fromUtf8(c.line) + QStringLiteral("\nbody\n```\n~~~");
        const NoteMarkdown notes(text);
        const auto& first = notes.lines().front();
        const Reading inNotes{first.kind == NoteKind::fenceOpen, first.kind == NoteKind::fenceOpen ? first.language : std::nullopt};
        const auto blocks = MarkdownBlock::parse(text, false);
        const bool code = !blocks.empty() && blocks.front().kind == MarkdownBlock::Kind::code;
        const Reading inChat{code, code ? blocks.front().language : std::nullopt};
        EXPECT_EQ(inNotes, c.expected) << "notes, opener " << c.line;
        EXPECT_EQ(inChat, c.expected) << "chat, opener " << c.line;
    }

    // Closing fences: the run is as long or longer, of the same character, with nothing after it.
    const struct {
        const char* opener;
        const char* closer;
        bool closes;
    } closers[] = {
        {"```", "```", true},     {"```", "````", true},   {"````", "```", false}, {"```", "~~~", false},
        {"```", "```  ", true},   {"```", "``` x", false}, {"```", "   ```", true}, {"~~~~", "~~~~~", true},
    };
    for (const auto& c : closers) {
        const QString text = QString::fromUtf8(c.opener) + QStringLiteral("\nbody\n") + QString::fromUtf8(c.closer) + QStringLiteral("\nafter");
        const NoteMarkdown notes(text);
        EXPECT_EQ(notes.lines()[2].kind == NoteKind::fenceClose, c.closes) << "notes, " << c.opener << " closed by " << c.closer;
        EXPECT_EQ(MarkdownBlock::parse(text, false).size() > 1, c.closes) << "chat, " << c.opener << " closed by " << c.closer;
    }

    // A header row and a delimiter row make a table.
    const struct {
        const char* delimiter;
        bool table;
    } tables[] = {
        {"---|---", true}, {"| :-- | --: |", true}, {":-:|:-:", true}, {"--- | x", false}, {"--- | ==", false},
    };
    for (const auto& c : tables) {
        const QString text = QStringLiteral("a | b\n") + QString::fromUtf8(c.delimiter) + QStringLiteral("\n1 | 2");
        const NoteMarkdown notes(text);
        EXPECT_EQ(notes.lines()[1].kind == NoteKind::table, c.table) << "notes, " << c.delimiter;
        const auto blocks = MarkdownBlock::parse(text, false);
        EXPECT_EQ(!blocks.empty() && blocks.front().kind == MarkdownBlock::Kind::table, c.table) << "chat, " << c.delimiter;
    }

    // Emphasis, as escapes and the word characters around "_" allow it.
    const struct {
        const char* line;
        bool emphasis;
    } emphases[] = {
        {"*a*", true},     {"\\*a*", false},           {"*a\\*", false}, {"\\\\*a*", true}, {"_a_", true},
        {"(_a_)", true},   {"snake_case_name", false}, {"x_a_", false},  {"é_a_é", false},  {"1_a_2", false},
        {"**b**", true},   {"\\_a_", false},
    };
    for (const auto& c : emphases) {
        const QString text = QString::fromUtf8(c.line);
        bool inNotes = false;
        for (const auto& span : NoteInlineScanner(text).inlines(0, text.size()))
            inNotes |= span.kind == NoteMarkdown::Inline::Kind::emphasis || span.kind == NoteMarkdown::Inline::Kind::strong
                       || span.kind == NoteMarkdown::Inline::Kind::strongEmphasis;
        bool inChat = false;
        for (const auto& run : parseInlineMarkdown(text).runs)
            inChat |= run.style.emphasized || run.style.stronglyEmphasized;
        EXPECT_EQ(inNotes, c.emphasis) << "notes, " << c.line;
        EXPECT_EQ(inChat, c.emphasis) << "chat, " << c.line;
    }
}

} // namespace
} // namespace kv
