// The line model, the inline scanner and titles, as tables of lines and what they parse to.
#include "notes/note_markdown.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Kind = NoteMarkdown::Line::Kind;
using IKind = NoteMarkdown::Inline::Kind;

// Returning by value is enough here: lines keep positions and their own language string, so
// callers may pass a temporary text and go on using the model.
NoteMarkdown parse(const QString& text)
{
    return NoteMarkdown(text);
}

// One row of the single-line table. `value` is compared just for headings, ordered items and
// quotes, so other rows leave it at 0. A null `content` skips the content check, while u"" demands
// an empty content range.
struct LineCase {
    const char16_t* text;
    Kind kind;
    int value = 0;
    const char16_t* content = nullptr; // the line's content text, when checked
};

TEST(NoteMarkdownTest, ClassifiesSingleLines)
{
    // Near misses sit beside the forms they resemble. A dash alone is a paragraph, but a dash and
    // a space make an empty bullet. A checkbox must be followed by a space or the line's end, so
    // "- [x]y" stays a bullet whose content keeps the brackets. Ten digits are too many for an
    // ordered number. Four columns of indentation stop a heading but not a bullet. After ">" one
    // space is swallowed, while a tab stays in the content.
    const LineCase cases[] = {
        {u"", Kind::blank},
        {u"abc", Kind::paragraph, 0, u"abc"},
        {u"#", Kind::heading, 1, u""},
        {u"## Title", Kind::heading, 2, u"Title"},
        {u"#x", Kind::paragraph},
        {u"####### x", Kind::paragraph},
        {u"    # x", Kind::paragraph},
        {u"\t# x", Kind::paragraph},
        {u"    - x", Kind::bullet, 0, u"x"},
        {u"-", Kind::paragraph},
        {u"- ", Kind::bullet, 0, u""},
        {u"- [ ]", Kind::task, 0, u""},
        {u"- [X] done", Kind::task, 0, u"done"},
        {u"- [x]y", Kind::bullet, 0, u"[x]y"},
        {u"1. [ ] x", Kind::ordered, 1, u"[ ] x"},
        {u"1.", Kind::paragraph},
        {u"1) x", Kind::ordered, 1, u"x"},
        {u"1234567890. x", Kind::paragraph},
        {u"> > x", Kind::quote, 2, u"x"},
        {u">> x", Kind::quote, 2, u"x"},
        {u">\tx", Kind::quote, 1, u"\tx"},
        {u"- - -", Kind::rule},
        {u"***", Kind::rule},
        {u"```a`b", Kind::paragraph},
    };
    for (const LineCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        const NoteMarkdown model = parse(text);
        SCOPED_TRACE(text.toStdString());
        // Must be an ASSERT: the next line calls front(), which is undefined on an empty vector.
        ASSERT_FALSE(model.lines().empty());
        const auto& line = model.lines().front();
        EXPECT_EQ(line.kind, c.kind);
        if (c.kind == Kind::heading || c.kind == Kind::ordered || c.kind == Kind::quote) {
            EXPECT_EQ(line.value, c.value);
        }
        if (c.content) {
            // Comparing the text cut out by the range, rather than offsets, checks location and
            // length together and keeps the table readable.
            EXPECT_EQ(text.mid(line.contentRange.location, line.contentRange.length), QString::fromUtf16(c.content));
        }
    }
    EXPECT_TRUE(parse(QStringLiteral("- [X] done")).lines().front().checked);
    // In "- [ ] a" the box fills units 2 to 4, hence location 2 and length 3; the dash and the
    // spaces around the box are outside it.
    EXPECT_EQ(parse(QStringLiteral("- [ ] a")).lines().front().checkboxRange, (NoteRange{2, 3}));
}

TEST(NoteMarkdownTest, CutsLinesAtEveryTerminatorAndEndsInALine)
{
    // Empty text still yields one blank line of zero length, so a caret at 0 has a line to belong
    // to.
    EXPECT_EQ(parse(QString()).lines().size(), 1u);
    EXPECT_EQ(parse(QString()).lines().front().range, (NoteRange{0, 0}));
    // `auto` copies the vector. A reference would dangle, since lines() refers into the temporary
    // model that dies at the end of this statement.
    const auto one = parse(QStringLiteral("abc\n")).lines();
    ASSERT_EQ(one.size(), 2u);
    // A line's range includes its terminator: "abc" plus the newline is 4 units, so the empty last
    // line starts at 4.
    EXPECT_EQ(one[0].range, (NoteRange{0, 4}));
    EXPECT_EQ(one[1].kind, Kind::blank);
    EXPECT_EQ(one[1].range, (NoteRange{4, 0}));
    // CR LF counts as one terminator, so the first line is 3 units long. The lines start at 0, 3,
    // 5, 7, 9 and 11; the last is the empty one after the closing CR.
    const auto mixed = parse(QStringLiteral("a\r\nb\rc") + QChar(0x2029) + QStringLiteral("d") + QChar(0x85) + QStringLiteral("e\r")).lines();
    ASSERT_EQ(mixed.size(), 6u);
    EXPECT_EQ(mixed[0].range, (NoteRange{0, 3}));
    EXPECT_EQ(mixed[1].range, (NoteRange{3, 2}));
    EXPECT_EQ(mixed[4].range, (NoteRange{9, 2}));
    EXPECT_EQ(mixed[5].range, (NoteRange{11, 0}));
}

TEST(NoteMarkdownTest, FencesOpenCloseAndRunToTheEnd)
{
    // The closing fence must be at least as long as the opening one: three backticks inside a
    // block opened with four are code, and five close it. The block's pair is inclusive, so {0, 3}
    // takes in both fence lines.
    const auto four = parse(QStringLiteral("````\nx\n```\n`````\nafter"));
    EXPECT_EQ(four.lines()[2].kind, Kind::code);
    EXPECT_EQ(four.lines()[3].kind, Kind::fenceClose);
    EXPECT_EQ(four.lines()[4].kind, Kind::paragraph);
    EXPECT_EQ(four.fenceBlocks(), (std::vector<std::pair<int, int>>{{0, 3}}));

    // Just the first word after the fence becomes the language, and heading syntax inside the
    // block is plain code.
    const auto tilde = parse(QStringLiteral("~~~ text extra\n# not a heading\n"));
    EXPECT_EQ(tilde.lines()[0].language, QStringLiteral("text"));
    EXPECT_EQ(tilde.lines()[1].kind, Kind::code);
    // The blank line after the final terminator stays outside the unclosed block.
    EXPECT_EQ(tilde.fenceBlocks(), (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(tilde.lines()[2].kind, Kind::blank);
    EXPECT_EQ(tilde.fenceBlock({1, 2}), (std::pair<int, int>{0, 1}));
    EXPECT_FALSE(tilde.fenceBlock({2, 3}));
}

TEST(NoteMarkdownTest, TablesNeedAHeaderAndAMatchingDelimiterRow)
{
    // The delimiter row decides for the header above it: it must hold nothing but delimiter cells,
    // as many as the header has cells. Two cells over three delimiters leave both lines
    // paragraphs. Outer pipes add no cells, and a following line without a pipe ends the table.
    const struct {
        const char* text;
        std::vector<Kind> kinds;
    } cases[] = {
        {"a|b\n-|-\nc|d", {Kind::table, Kind::table, Kind::table}},
        {"a|b\n-|x", {Kind::paragraph, Kind::paragraph}},
        {"|a|b|\n|---|:--:|", {Kind::table, Kind::table}},
        {"a|b\n-|-|-", {Kind::paragraph, Kind::paragraph}},
        {"a|b\n-|-\nplain", {Kind::table, Kind::table, Kind::paragraph}},
        // An escaped pipe at the end belongs to the last cell: two cells above two delimiters.
        {"a|b\\|\n-|-", {Kind::table, Kind::table}},
        {"a|b\\|\n-|-|", {Kind::table, Kind::table}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = parse(QString::fromUtf8(c.text)).lines();
        // Stops before the loop indexes `kinds` by the parsed line count, which could otherwise
        // run past its end.
        ASSERT_EQ(lines.size(), c.kinds.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].kind, c.kinds[i]) << i;
    }
}

TEST(NoteMarkdownTest, ListLevelsFollowIndentation)
{
    // Level comes from comparing indentation with the items above, not from dividing by a fixed
    // width: two spaces after items at 0 and 4 still give level 1. A blank line keeps the list
    // going, a paragraph resets it, and levels stop at 6, so the last three of nine nested items
    // share it.
    const struct {
        const char* text;
        std::vector<int> levels;
    } cases[] = {
        {"- a\n    - b\n        - c\n- d", {0, 1, 2, 0}},
        {"- a\n    - b\n  - c", {0, 1, 1}},
        {"- a\n\n    - b", {0, 0, 1}},
        {"- a\npara\n    - b", {0, 0, 0}},
        {"- 0\n - 1\n  - 2\n   - 3\n    - 4\n     - 5\n      - 6\n       - 7\n        - 8", {0, 1, 2, 3, 4, 5, 6, 6, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto lines = parse(QString::fromUtf8(c.text)).lines();
        ASSERT_EQ(lines.size(), c.levels.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].level, c.levels[i]) << i;
    }
}

TEST(NoteMarkdownTest, LineLookupsCoverEveryCaretPosition)
{
    const auto model = parse(QStringLiteral("ab\ncd"));
    EXPECT_EQ(model.lineIndex(0), 0);
    EXPECT_EQ(model.lineIndex(3), 1);
    EXPECT_EQ(model.lineIndex(5), 1);
    EXPECT_FALSE(model.lineIndex(6));
    // An empty range still selects the line its caret is in. {1, 3} ends at 4, inside the second
    // line, so both are selected; a location past the text gives an empty pair.
    EXPECT_EQ(model.lineIndices({1, 0}), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(model.lineIndices({1, 3}), (std::pair<int, int>{0, 2}));
    EXPECT_EQ(model.lineIndices({9, 0}), (std::pair<int, int>{0, 0}));
    // Blank, fence and code lines drop out of a mixed selection, but a selection of just a blank
    // line keeps it, as the next check shows.
    EXPECT_EQ(parse(QStringLiteral("a\n\n```\nb")).textLineIndices({0, 4}), (std::vector<int>{0}));
    EXPECT_EQ(parse(QStringLiteral("a\n\nb")).textLineIndices({1, 2}), (std::vector<int>{1}));
}

struct InlineCase {
    const char16_t* text;
    std::vector<std::pair<IKind, QString>> spans; // kind and the span's whole text, in result order
};

TEST(NoteInlineScannerTest, FindsSpansInOrder)
{
    // In "***b**" the unmatched first star stays literal and the strong span starts at unit 1. An
    // unclosed backtick is literal too, so emphasis after it is still found. Autolinks shed a
    // final full stop and an unbalanced closing parenthesis but keep a balanced pair. U+017F folds
    // to "s" in Unicode case-insensitive comparison, so its row guards against matching the scheme
    // that way.
    const InlineCase cases[] = {
        {u"a *b* c", {{IKind::emphasis, QStringLiteral("*b*")}}},
        {u"**b**", {{IKind::strong, QStringLiteral("**b**")}}},
        {u"***b***", {{IKind::strongEmphasis, QStringLiteral("***b***")}}},
        {u"***b**", {{IKind::strong, QStringLiteral("**b**")}}},
        {u"*a **b** c*", {{IKind::emphasis, QStringLiteral("*a **b** c*")}, {IKind::strong, QStringLiteral("**b**")}}},
        {u"snake_case_name", {}},
        {u"_a_", {{IKind::emphasis, QStringLiteral("_a_")}}},
        {u"a _b_ c", {{IKind::emphasis, QStringLiteral("_b_")}}},
        {u"* a*", {}},
        {u"~~gone~~", {{IKind::strikethrough, QStringLiteral("~~gone~~")}}},
        {u"~one~", {}},
        {u"~~~x~~~", {}},
        {u"`a*b*c`", {{IKind::code, QStringLiteral("`a*b*c`")}}},
        {u"``a`b``", {{IKind::code, QStringLiteral("``a`b``")}}},
        {u"`x *y*", {{IKind::emphasis, QStringLiteral("*y*")}}},
        {u"\\*a\\*", {}},
        {u"\\a", {}},
        {u"[a](b(c))", {{IKind::link, QStringLiteral("[a](b(c))")}}},
        {u"[a](b c)", {}},
        {u"![alt](img.png) *x", {}},
        {u"[a [b] c](d)", {{IKind::link, QStringLiteral("[a [b] c](d)")}}},
        {u"[*x*](y)", {{IKind::link, QStringLiteral("[*x*](y)")}, {IKind::emphasis, QStringLiteral("*x*")}}},
        {u"see https://x.org/a.", {{IKind::autolink, QStringLiteral("https://x.org/a")}}},
        {u"(https://x.org/a_(b))", {{IKind::autolink, QStringLiteral("https://x.org/a_(b)")}}},
        {u"xhttps://x.org", {}},
        {u"https://", {}},
        {u"HTTPS://x.org", {{IKind::autolink, QStringLiteral("HTTPS://x.org")}}},
        {u"http\u017F://x.org", {}},
        {u"plain words", {}},
    };
    for (const InlineCase& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        // The scanner holds just a view, so `text` has to be a named string that outlives the
        // call.
        const auto spans = NoteInlineScanner(text).inlines(0, text.size());
        ASSERT_EQ(spans.size(), c.spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) {
            EXPECT_EQ(spans[i].kind, c.spans[i].first) << i;
            EXPECT_EQ(text.mid(spans[i].range.location, spans[i].range.length), c.spans[i].second) << i;
        }
    }
    const QString link = QStringLiteral("[a](b(c))");
    const auto spans = NoteInlineScanner(link).inlines(0, link.size());
    EXPECT_EQ(spans.front().destination, QStringLiteral("b(c)"));
    // The opening bracket is one marker; the other runs from the closing bracket at unit 2 through
    // the final parenthesis at unit 8, destination included, which makes 7 units.
    EXPECT_EQ(spans.front().markerRanges, (std::vector<NoteRange>{{0, 1}, {2, 7}}));
}

TEST(NoteTitlesTest, PlaceholderNamesAndTitlesFromText)
{
    for (const char* yes : {"Untitled", "Untitled 2", "Untitled 15"})
        EXPECT_TRUE(isUntitledTitle(QString::fromUtf8(yes))) << yes;
    // The last entry ends in an Arabic-Indic digit, which a Unicode digit test would accept.
    for (const char* no : {"Untitled note", "Untitled  2", "Untitled2", "untitled 2", "Untitled ", "Untitled ٣"})
        EXPECT_FALSE(isUntitledTitle(QString::fromUtf8(no))) << no;

    EXPECT_EQ(noteTitle(QStringLiteral("# **Groceries** for [the week](url)")), QStringLiteral("Groceries for the week"));
    EXPECT_EQ(noteTitle(QStringLiteral("- [ ] call the bank")), QStringLiteral("call the bank"));
    // Blank lines, the rule and both fence lines have no visible text, so the title comes from the
    // sixth line, trimmed.
    EXPECT_EQ(noteTitle(QStringLiteral("\n\n---\n```\n```\n  Real  ")), QStringLiteral("Real"));
    // Inside a fence the asterisks are literal text and stay in the title.
    EXPECT_EQ(noteTitle(QStringLiteral("```\n*code*\n```")), QStringLiteral("*code*"));
    EXPECT_EQ(noteTitle(QStringLiteral("# ") + QString(200, u'h'))->size(), 120);
    // 1030 newlines push the word beyond the 1024 characters that are searched.
    EXPECT_FALSE(noteTitle(QString(1030, u'\n') + QStringLiteral("late")));
    EXPECT_FALSE(noteTitle(QString()));
}

} // namespace
} // namespace kv
