// Editing commands as plans over lines: what each replaces, where the caret or selection ends,
// and that no plan reaches outside its text.
#include "notes/note_editing.h"

#include <gtest/gtest.h>

#include <set>

#include <algorithm>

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

// The text of a case with "|" for the caret, or `open` and `close` around the selection.
std::pair<QString, NoteRange> marked(const char* raw, char16_t open, char16_t close)
{
    QString text = QString::fromUtf8(raw);
    if (const qsizetype caret = text.indexOf(u'|'); caret >= 0) {
        text.remove(caret, 1);
        return {text, {caret, 0}};
    }
    const qsizetype from = text.indexOf(QChar(open)), to = text.lastIndexOf(QChar(close));
    text.remove(to, 1);
    text.remove(from, 1);
    return {text, {from, to - from - 1}};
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
        {"***x***", {3, 1}, NoteInlineStyle::bold, "*[x]*"},
        {"***x***", {3, 1}, NoteInlineStyle::italic, "**[x]**"},
        {"a word b", {1, 6}, NoteInlineStyle::italic, "a _[word]_ b"},
        {"a`b", {0, 3}, NoteInlineStyle::code, "`` [a`b] ``"},
        {"**hello**", {7, 0}, NoteInlineStyle::bold, "hello|"},
        {"", {0, 0}, NoteInlineStyle::bold, "**|**"},
        {"say **hello** now", {4, 9}, NoteInlineStyle::bold, "say [hello] now"},
        {"ab\ncd", {1, 3}, NoteInlineStyle::italic, "<none>"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(applied(text, noteInlineTogglePlan(NoteMarkdown(text), text, c.selection, c.style)).toStdString(), std::string(c.expected));
    }
}

// A style asked for over text that partly has it, or across a span of another kind: the markers
// are written anew so they pair up, and the text the reader sees stays the same.
TEST(NoteEditingTest, InlineTogglesOverPartlyStyledText)
{
    using S = NoteInlineStyle;
    const struct {
        const char* text; // selection between "{" and "}", or a caret "|"
        S style;
        const char* expected;
    } cases[] = {
        // Ending outside a span extends it; starting outside does too.
        {"aa **b{bb cc** d}d", S::bold, "aa **b[bb cc d]**d"},
        {"a{a **bb}b cc** dd", S::bold, "a**[a bb]b cc** dd"},
        {"**a** {b} **c**", S::bold, "**a** **[b]** **c**"},
        {"**a{** b **}c**", S::bold, "**a[ b ]c**"},
        {"**a**{b}", S::bold, "**a[b]**"},
        // Inside a span, the selected part loses the style and the span splits.
        {"aa **b{b}b cc** dd", S::bold, "aa **b**[b]**b cc** dd"},
        {"aa **bbb {cc}** dd", S::bold, "aa **bbb** [cc] dd"},
        {"aa **{bbb c}c** dd", S::bold, "aa [bbb c]**c** dd"},
        {"aa {**}bbb** dd", S::bold, "aa |bbb dd"},
        // The other styles, and a bold-and-italic span that keeps its italic part.
        {"aa _bbb c{c_ d}d", S::italic, "aa *bbb c[c d]*d"},
        {"~~ab{~~ c}d", S::strikethrough, "~~ab[ c]~~d"},
        {"`ab{c` de}f", S::code, "`ab[c de]`f"},
        {"***a{b*** c}", S::bold, "***a[b* c]**"},
        // Across a span of another kind the markers go around all of it.
        {"_aa {bb_ cc}", S::bold, "**_aa [bb_ cc]**"},
        {"say `co{de` no}w", S::bold, "say **`co[de` no]**w"},
        {"**bo{ld** x}", S::code, "`**bo[ld** x]`"},
        {"say `co|de`", S::bold, "say **`co|de`**"},
        {"see https://ex|ample.com", S::italic, "see _https://ex|ample.com_"},
        {"[a](https://ex|ample.com)", S::bold, "**[a](https://ex|ample.com)**"},
        {"**a**bc|", S::bold, "**abc|**"},
        {"*|*bold**", S::bold, "|bold"},
        // An underscore between letters would be literal text.
        {"h{ell}o", S::italic, "h*[ell]*o"},
        // Stars that would pair with an italic's stars give way to underscores; where no markers
        // could pair up without showing as text, nothing changes.
        {"{a*v*} a", S::bold, "__[a*v*]__ a"},
        {"ac{d*v}*", S::bold, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto [text, selection] = marked(c.text, u'{', u'}');
        const auto plan = noteInlineTogglePlan(NoteMarkdown(text), text, selection, c.style);
        EXPECT_EQ(applied(text, plan).toStdString(), std::string(c.expected));
        // Code shows whatever marks it wraps.
        if (!plan || c.style == S::code)
            continue;
        QString after = text;
        after.replace(plan->replace.location, plan->replace.length, plan->with);
        const NoteMarkdown before(text), now(after);
        ASSERT_EQ(now.lines().size(), 1u);
        EXPECT_EQ(notePlainText(now.lines()[0], after), notePlainText(before.lines()[0], text)) << after.toStdString();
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

// Each case: the text with "|" for the caret or "[" "]" around the selection, the command, and
// the text after it in the same notation.
TEST(NoteEditingTest, BlockCommandsAsOnePlan)
{
    using K = NoteEditAction::Kind;
    const struct {
        const char* before;
        NoteEditAction action;
        const char* after;
    } cases[] = {
        // Return continues lists and quotes, ends empty items, renumbers below.
        {"- buy milk|", NoteEditAction::of(K::newline), "- buy milk\n- |"},
        {"- al|pha", NoteEditAction::of(K::newline), "- al\n- |pha"},
        {"- a\n    - |", NoteEditAction::of(K::newline), "- a\n- |"},
        {"1. a|\n2. b", NoteEditAction::of(K::newline), "1. a\n2. |\n3. b"},
        {"> quoted|", NoteEditAction::of(K::newline), "> quoted\n> |"},
        {">> |", NoteEditAction::of(K::newline), "|"},
        {"-| x", NoteEditAction::of(K::newline), "<none>"},
        {"# Title|", NoteEditAction::of(K::newline), "<none>"},
        // Backspace at the content start removes the marker.
        {"- |a", NoteEditAction::of(K::deleteBackward), "|a"},
        {"> |a", NoteEditAction::of(K::deleteBackward), "|a"},
        {"# |a", NoteEditAction::of(K::deleteBackward), "<none>"},
        // Tab and Shift-Tab.
        {"- |a", NoteEditAction::of(K::indent), "<none>"},
        {"- a\n- |b", NoteEditAction::of(K::indent), "- a\n    - |b"},
        {"- a\n    - b\n    - |c", NoteEditAction::of(K::indent), "- a\n    - b\n        - |c"},
        {"- a\n    - b\n        - |c", NoteEditAction::of(K::indent), "<none>"},
        {"- a\n\t- |b", NoteEditAction::of(K::outdent), "- a\n- |b"},
        {"- a\n      - |b", NoteEditAction::of(K::outdent), "- a\n  - |b"},
        // A space after "[]" makes a task.
        {"[]|", NoteEditAction::of(K::typedSpace), "- [ ] |"},
        {"x[]|", NoteEditAction::of(K::typedSpace), "<none>"},
        // Headings over the selected lines.
        {"Ti|tle", NoteEditAction::heading(2), "## Ti|tle"},
        {"## Ti|tle", NoteEditAction::heading(2), "Ti|tle"},
        {"## Ti|tle", NoteEditAction::heading(3), "### Ti|tle"},
        {"[## a\nb]", NoteEditAction::heading(1), "[# a\n# b]"},
        {"- i|tem", NoteEditAction::heading(1), "<none>"},
        // Lists: each line toggles by itself; new numbers count on.
        {"[a\nb\nc]", NoteEditAction::listOf(NoteListStyle::ordered), "1. [a\n2. b\n3. c]"},
        {"[- a\nb]", NoteEditAction::listOf(NoteListStyle::bullet), "[a\n- b]"},
        {"1. a\n|b", NoteEditAction::listOf(NoteListStyle::ordered), "1. a\n2. |b"},
        {"- a|", NoteEditAction::listOf(NoteListStyle::task), "- [ ] a|"},
        {"- [ ] a|", NoteEditAction::listOf(NoteListStyle::task), "a|"},
        {"- b\n3. |c", NoteEditAction::listOf(NoteListStyle::bullet), "- b\n- |c"},
        // Quotes: only the unquoted lines, then one level off each.
        {"[> a\nb]", NoteEditAction::of(K::toggleQuote), "[> a\n> b]"},
        {"[> a\n> b]", NoteEditAction::of(K::toggleQuote), "[a\nb]"},
        // Code blocks.
        {"|", NoteEditAction::of(K::toggleCodeBlock), "```\n|\n```"},
        {"```\nco|de\n```", NoteEditAction::of(K::toggleCodeBlock), "co|de"},
        {"```\nco|de\n```\nafter", NoteEditAction::of(K::toggleCodeBlock), "co|de\nafter"},
        {"[one\ntwo]", NoteEditAction::of(K::toggleCodeBlock), "```\n[one\ntwo]\n```"},
        // Links.
        {"see |", NoteEditAction::of(K::toggleLink), "see [|](url)"},
        {"[name]", NoteEditAction::of(K::toggleLink), "[name]([url])"},
        {"[https://a.example]", NoteEditAction::of(K::toggleLink), "[|](https://a.example)"},
        {"go [he|re](https://a.example)", NoteEditAction::of(K::toggleLink), "go he|re"},
        // A link over part of a span, or in a code span, takes in the whole span.
        {"**bo[ld** x]", NoteEditAction::of(K::toggleLink), "[**bold** x]([url])"},
        {"`co|de`", NoteEditAction::of(K::toggleLink), "[`code`]([url])"},
        // Pasted addresses over a selection become links.
        {"a [word] b", NoteEditAction::paste(QStringLiteral(" https://x.example\n")), "a [word](https://x.example)| b"},
        {"a |b", NoteEditAction::paste(QStringLiteral("https://x.example")), "<none>"},
        {"[word]", NoteEditAction::paste(QStringLiteral("https://x .example")), "<none>"},
        {"`[co]de`", NoteEditAction::paste(QStringLiteral("https://x.example")), "<none>"},
        {"**bo[ld** x]", NoteEditAction::paste(QStringLiteral("https://x.example")), "<none>"},
        // Italic writes underscores.
        {"[word]", NoteEditAction::inlineOf(NoteInlineStyle::italic), "_[word]_"},
        // Markers keep their own character and indentation; a run's first number stands.
        {"  * a|", NoteEditAction::of(K::newline), "  * a\n  * |"},
        {"- [x] done|", NoteEditAction::of(K::newline), "- [x] done\n- [ ] |"},
        {"1) a|", NoteEditAction::of(K::newline), "1) a\n2) |"},
        {"> > a|", NoteEditAction::of(K::newline), "> > a\n> > |"},
        {"- a\n    - |b", NoteEditAction::of(K::deleteBackward), "- a\n- |b"},
        {"1. a\n2. |b\n3. c", NoteEditAction::of(K::deleteBackward), "1. a\n|b\n3. c"},
        {"- a\n\n- |b", NoteEditAction::of(K::indent), "- a\n\n    - |b"},
        {"para\n- |b", NoteEditAction::of(K::indent), "<none>"},
        {"  [ ]|", NoteEditAction::of(K::typedSpace), "  - [ ] |"},
        {"  Ti|tle", NoteEditAction::heading(1), "# Ti|tle"},
        {"## Ti|tle", NoteEditAction::heading(0), "Ti|tle"},
        {"3. a\n|b", NoteEditAction::listOf(NoteListStyle::ordered), "3. a\n4. |b"},
        {"- a\n[b\n\nc]", NoteEditAction::listOf(NoteListStyle::ordered), "- a\n1. [b\n\n2. c]"},
        {"1. |a", NoteEditAction::listOf(NoteListStyle::task), "- [ ] |a"},
        {"* |a", NoteEditAction::listOf(NoteListStyle::task), "* [ ] |a"},
        {"- |a", NoteEditAction::listOf(NoteListStyle::ordered), "1. |a"},
        {"[>a\n> b]", NoteEditAction::of(K::toggleQuote), "[a\nb]"},
        {"ab|c\nnext", NoteEditAction::of(K::toggleCodeBlock), "```\nab|c\n```\nnext"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        const auto [text, selection] = marked(c.before, u'[', u']');
        const auto plan = notePlan(c.action, NoteMarkdown(text), text, selection);
        if (plan) {
            EXPECT_GE(plan->replace.location, 0);
            EXPECT_LE(plan->replace.end(), text.size());
        }
        EXPECT_EQ(applied(text, plan), QString::fromUtf8(c.after));
    }
}

TEST(NoteEditingTest, FormattingAtTheSelection)
{
    const auto at = [](const char* raw) {
        const auto [text, selection] = marked(raw, u'{', u'}');
        return noteFormatting(NoteMarkdown(text), text, selection);
    };
    EXPECT_TRUE(at("**bo|ld**").has(NoteInlineStyle::bold));
    EXPECT_TRUE(at("**bold|**").has(NoteInlineStyle::bold));
    EXPECT_TRUE(at("**{bold}**").has(NoteInlineStyle::bold));
    EXPECT_TRUE(at("{**bold**}").has(NoteInlineStyle::bold));
    EXPECT_FALSE(at("**b{old}**").has(NoteInlineStyle::bold));
    EXPECT_FALSE(at("**bo|ld**").has(NoteInlineStyle::italic));
    EXPECT_EQ(at("## {a\nb}").headingLevel, std::nullopt);
    EXPECT_EQ(at("## a|").headingLevel, 2);
    EXPECT_EQ(at("a|").headingLevel, 0);
    EXPECT_EQ(at("- a|").headingLevel, std::nullopt);
    EXPECT_EQ(at("{- a\n\n- b}").list, NoteListStyle::bullet);
    EXPECT_EQ(at("{- a\n1. b}").list, std::nullopt);
    EXPECT_EQ(at("3. a|").list, NoteListStyle::ordered);
    EXPECT_EQ(at("|").list, std::nullopt);
    EXPECT_TRUE(at("{> a\n> b}").isQuote);
    EXPECT_FALSE(at("{> a\nb}").isQuote);
    EXPECT_TRUE(at("```\nco|de\n```").isCodeBlock);
    EXPECT_TRUE(at("[li|nk](https://a.example)").isLink);
    EXPECT_EQ(at("{a\nb}").inlineStyles, 0u);
}

// The styles a line's characters take: a table row is shown as typed, and a shown mark of a
// bold or italic span is set in that span's weight and slant.
TEST(NoteEditingTest, LineStylesOfTablesAndOfMarks)
{
    const auto stylesAt = [](const QString& text, int line, qsizetype position) {
        const NoteMarkdown model(text);
        std::set<NoteStyle> styles;
        for (const NoteStyleSpan& span : noteLineStyles(model, line, text))
            if (position >= span.start && position < span.start + span.length)
                styles.insert(span.style);
        return styles;
    };
    const QString table = QStringLiteral("| **a** | `b` |\n| --- | --- |");
    for (qsizetype at : {2, 4, 10})
        EXPECT_EQ(stylesAt(table, 0, at), (std::set<NoteStyle>{NoteStyle::table})) << at;

    // A shown mark of a bold or italic span is set in that span's weight and slant.
    const QString strong = QStringLiteral("**a *b* c**");
    EXPECT_EQ(stylesAt(strong, 0, 0), (std::set<NoteStyle>{NoteStyle::strong, NoteStyle::marker})) << "the outer mark is bold";
    EXPECT_EQ(stylesAt(strong, 0, 4), (std::set<NoteStyle>{NoteStyle::strong, NoteStyle::emphasis, NoteStyle::marker}));
    EXPECT_EQ(stylesAt(strong, 0, 5), (std::set<NoteStyle>{NoteStyle::strong, NoteStyle::emphasis}));
    EXPECT_EQ(stylesAt(QStringLiteral("*i*"), 0, 0), (std::set<NoteStyle>{NoteStyle::emphasis, NoteStyle::marker}));
    EXPECT_EQ(stylesAt(QStringLiteral("`c`"), 0, 0), (std::set<NoteStyle>{NoteStyle::marker}));
}

TEST(NoteEditingTest, LinksOpenOnlyForWebAndMailAddresses)
{
    const QString text = QStringLiteral("see [site](HTTPS://a.example) or [x](ftp:a) or https://b.example/p or [m](mailto:a@b.example)\n`https://c.example`");
    const NoteMarkdown model(text);
    const auto at = [&](const char* word) -> std::optional<QString> {
        const auto hit = noteLinkAt(model, text, text.indexOf(QString::fromUtf8(word)));
        return hit ? std::optional(hit->address) : std::nullopt;
    };
    EXPECT_EQ(at("site"), QStringLiteral("HTTPS://a.example"));
    EXPECT_EQ(at("x]"), std::nullopt) << "ftp does not open";
    EXPECT_EQ(at("b.example"), QStringLiteral("https://b.example/p"));
    EXPECT_EQ(at("m]"), QStringLiteral("mailto:a@b.example"));
    EXPECT_EQ(at("see"), std::nullopt);
    EXPECT_EQ(at("c.example"), std::nullopt) << "code is not a link";
    EXPECT_EQ(noteLinkAt(model, text, text.size()), std::nullopt);
    EXPECT_EQ(noteLinkAt(model, text, 5)->range, (NoteRange{5, 4})) << "the link's text";
}

TEST(NoteEditingTest, ACaretNeverRestsInsideAHiddenMark)
{
    // 0 "- one", 6 "- two", 12 "**bold** and [a](http://x)", 39 "# Head", 46 "```", 50 "**x**", 56 "```"
    const QString text = QStringLiteral("- one\n- two\n**bold** and [a](http://x)\n# Head\n```\n**x**\n```");
    const NoteMarkdown model(text);
    const struct {
        const char* what;
        std::vector<int> revealed;
        qsizetype current, proposed;
        bool stepping;
        qsizetype expected;
    } cases[] = {
        {"a click inside a hidden dash lands at the item's text", {}, 0, 7, false, 8},
        {"a click on the dash itself", {}, 0, 6, false, 8},
        {"a bullet's dash hides on the caret's line too", {1}, 9, 7, false, 8},
        {"stepping left from the item's text skips the dash", {1}, 8, 7, true, 5},
        {"stepping left on the first line stays", {0}, 2, 1, true, 2},
        {"stepping right from the line before lands after the dash", {0}, 5, 6, true, 8},
        {"a line move into the dash is not a step", {}, 8, 7, false, 8},
        {"a hidden heading mark", {}, 0, 40, false, 41},
        {"a shown heading mark takes the caret", {3}, 40, 40, false, 40},
        {"inside an opening mark: after it", {}, 0, 13, false, 14},
        {"inside a closing mark: before it", {}, 0, 19, false, 18},
        {"at a mark's edge nothing moves", {}, 0, 12, false, 12},
        {"inside a link's closing part: before it", {}, 0, 31, false, 27},
        {"a shown line keeps its inline marks", {2}, 0, 13, false, 13},
        {"code block lines are left alone", {}, 0, 51, false, 51},
        {"a caret off the end of the text", {}, 0, text.size() + 5, false, text.size() + 5},
    };
    for (const auto& c : cases) {
        const auto revealed = [&](int line) { return std::find(c.revealed.begin(), c.revealed.end(), line) != c.revealed.end(); };
        EXPECT_EQ(noteAdjustedCaret(model, text, revealed, c.current, c.proposed, c.stepping), c.expected) << c.what;
    }
}

} // namespace
} // namespace kv
