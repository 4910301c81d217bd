#include "ai/rendering/markdown/inline_markdown.h"
#include "ai/rendering/markdown/shared_text_buffer.h"

#include <QThread>

#include <gtest/gtest.h>

#include "ai/rendering/rendering_test_support.h"


namespace kv {
namespace {

// A compact picture of styled text: each run as its text with markers for its style.
QString describe(const StyledText& text)
{
    QString out;
    // Marks are added in a fixed order (i, b, c, s, then @link, then =source), and expected
    // strings must follow it: "***both***" gives "[both|ib]", never "bi". Text is not escaped, so
    // the input "[unclosed link" appears as "[[unclosed link]".
    for (const StyledRun& run : text.runs) {
        QString marks;
        if (run.style.emphasized)
            marks += u'i';
        if (run.style.stronglyEmphasized)
            marks += u'b';
        if (run.style.code)
            marks += u'c';
        if (run.style.strikethrough)
            marks += u's';
        if (!run.style.link.isEmpty())
            marks += QStringLiteral("@") + run.style.link;
        if (run.style.formula)
            marks += QStringLiteral("=") + run.style.formula->source;
        out += marks.isEmpty() ? QStringLiteral("[") + run.text + QStringLiteral("]") : QStringLiteral("[") + run.text + QStringLiteral("|") + marks + QStringLiteral("]");
    }
    return out;
}

// Both strings are read up to their first null, since fromUtf16 is called without a length; a case
// cannot hold a null inside its text.
struct InlineCase {
    const char16_t* input;
    const char16_t* expected;
};

class InlineMarkdown : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineMarkdown, StylesRuns)
{
    EXPECT_EQ(describe(markdownAttributedString(QString::fromUtf16(GetParam().input))), QString::fromUtf16(GetParam().expected))
        << QString::fromUtf16(GetParam().input).toStdString();
}

// The prefix puts these cases in the suite Cases/InlineMarkdown, apart from the plain tests below
// that use the name InlineMarkdown without this fixture.
INSTANTIATE_TEST_SUITE_P(
    Cases, InlineMarkdown,
    ::testing::Values(
        InlineCase{u"plain **bold** text", u"[plain ][bold|b][ text]"}, InlineCase{u"*it* and _it_", u"[it|i][ and ][it|i]"},
        InlineCase{u"***both***", u"[both|ib]"}, InlineCase{u"~~gone~~ ~one~", u"[gone|s][ ][one|s]"},
        InlineCase{u"`a *b*` c", u"[a *b*|c][ c]"}, InlineCase{u"`` a`b ``", u"[a`b|c]"},
        InlineCase{u"snake_case_name", u"[snake_case_name]"}, InlineCase{u"2 * 3 * 4", u"[2 * 3 * 4]"},
        InlineCase{u"\\*not\\*", u"[*not*]"}, InlineCase{u"[docs](https://x.org/a_b) end", u"[docs|@https://x.org/a_b][ end]"},
        InlineCase{u"[**bold link**](http://x)", u"[bold link|b@http://x]"},
        InlineCase{u"<https://example.com>", u"[https://example.com|@https://example.com]"},
        InlineCase{u"bare https://example.com stays", u"[bare https://example.com stays]"},
        InlineCase{u"# not heading\n- not list  two", u"[# not heading\n- not list  two]"},
        InlineCase{u"[unclosed link", u"[[unclosed link]"}, InlineCase{u"**unbalanced", u"[**unbalanced]"},
        // Formulas become one object character each; Markdown never reads inside them.
        InlineCase{u"Area $a_1 * b_2$ here", u"[Area ][\uFFFC|=$a_1 * b_2$][ here]"},
        InlineCase{u"**$x$**", u"[\uFFFC|b=$x$]"}, InlineCase{u"$x$$x$", u"[\uFFFC|=$x$][\uFFFC|=$x$]"},
        InlineCase{u"open \\(a_b *c*", u"[open \\(a_b *c*]"},
        // A private-use character already in the text is replaced like the placeholder it equals.
        InlineCase{u"\uE000 and $y$", u"[\uFFFC|=$y$][ and ][\uFFFC|=$y$]"}));

TEST(InlineMarkdown, FormulasPastTheLastPlaceholderStayText)
{
    QString text;
    for (int i = 0; i < 6401; ++i)
        text += u"$x_1$ "_qs;
    const StyledText styled = markdownAttributedString(text);
    int formulas = 0;
    for (const StyledRun& run : styled.runs)
        formulas += run.style.formula ? 1 : 0;
    EXPECT_EQ(formulas, 6400);
    EXPECT_TRUE(styled.plainText().endsWith(u"$x_1$ "_qs));
}

TEST(InlineMarkdown, OverlongFormulaStaysItsSource)
{
    // The 4001 units do not count the dollar signs. Had this become a formula, its run would hold
    // a single U+FFFC instead of the source.
    const QString tex(4001, u'x');
    EXPECT_EQ(markdownAttributedString(QStringLiteral("$") + tex + QStringLiteral("$")).plainText(), QStringLiteral("$") + tex + QStringLiteral("$"));
}

TEST(InlineMarkdown, StandInCharactersEndAtThePrivateUseArea)
{
    EXPECT_EQ(standInCharacter(0), QChar(0xE000));
    EXPECT_EQ(standInCharacter(6399), QChar(0xF8FF));
    // 0xE000 + 6399 is 0xF8FF, the last private-use character; index 6400 would land on 0xF900, so
    // the result is empty.
    EXPECT_FALSE(standInCharacter(6400));
}

// Strings cut from one buffer must read and change as strings of their own.
// The runs of every text styled on a thread share that thread's buffers: each run must still read
// as a string of its own, change alone, and outlive the thread that made it.
TEST(InlineMarkdown, RunsOfSeparateTextsChangeAloneAndOutliveTheirThread)
{
    const QString longText = QString(5000, u'x') + u" **y**"_qs;
    std::vector<StyledText> styled;
    // The lambda fills the list by reference without a lock, which works because this thread
    // touches the list only after wait() has reported the end of the other.
    QThread* thread = QThread::create([&] {
        for (const QString& text : {u"**a** b"_qs, longText, u"c *d* `e`"_qs, u"$x$ and **f**"_qs})
            styled.push_back(markdownAttributedString(text));
    });
    thread->start();
    ASSERT_TRUE(thread->wait(60000));
    delete thread;
    ASSERT_EQ(styled.size(), 4u);
    EXPECT_EQ(describe(styled[0]), u"[a|b][ b]");
    EXPECT_EQ(describe(styled[2]), u"[c ][d|i][ ][e|c]");
    EXPECT_EQ(describe(styled[3]), u"[\uFFFC|=$x$][ and ][f|b]");
    for (const StyledText& text : styled) {
        for (const StyledRun& run : text.runs)
            EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(run.text.utf16())), static_cast<size_t>(run.text.size()));
    }
    // Growing a run must not write over what follows it in the shared buffer, so the pictures
    // below also include the runs that were left alone.
    styled[0].runs[0].text += u"aa"_qs;
    styled[1].runs[0].text.append(u'z');
    styled[2].runs[1].text.prepend(u'd');
    EXPECT_EQ(describe(styled[0]), u"[aaa|b][ b]");
    EXPECT_EQ(styled[1].runs[0].text, QString(5000, u'x') + u" z"_qs);
    EXPECT_EQ(describe(styled[1]).right(7), u"z][y|b]");
    EXPECT_EQ(describe(styled[2]), u"[c ][dd|i][ ][e|c]");
    EXPECT_EQ(describe(styled[3]), u"[\uFFFC|=$x$][ and ][f|b]");
}

TEST(SharedTextBuffer, StringsAreTerminatedAndChangeAlone)
{
    // The numbers fit the test exactly: "ab", "**c" and "de" make 7 units, and take() is called 4
    // times, the empty string included.
    SharedTextBuffer buffer(7, 4);
    buffer.write(u"ab");
    QString first = buffer.take();
    // Taking with nothing written gives an empty string that is not null.
    const QString empty = buffer.take();
    // Writes and fills add to one pending text until take() ends it, hence "**c" as a single
    // string.
    buffer.fill(2, u'*');
    buffer.write(u"c");
    const QString second = buffer.take();
    buffer.write(u"de");
    QString third = buffer.take();
    EXPECT_EQ(first, u"ab");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_EQ(second, u"**c");
    EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(first.utf16())), 2u);
    EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(third.utf16())), 2u);
    // An append in place would run over the terminator and into the characters of the next string;
    // the second string is checked afterwards for that.
    first += u"xyz";
    third.append(u"fg");
    EXPECT_EQ(first, u"abxyz");
    EXPECT_EQ(second, u"**c");
    EXPECT_EQ(third, u"defg");
}

TEST(SharedTextBuffer, MovesOnToANewBufferWhenATextDoesNotFit)
{
    SharedTextBuffer buffer(3, 1);
    const QString first = buffer.copy(u"abc");
    // Half a text is written, then the rest does not fit: the half moves with it.
    buffer.write(u"");
    // "abc" has used up the three units asked for at the start, so room is requested before each
    // further write or fill.
    buffer.reserve(2);
    buffer.write(u"de");
    buffer.reserve(5000);
    buffer.fill(5000, u'f');
    // Chopping shortens only the pending text: 2 + 5000 - 4998 leaves 4 units, "deff".
    buffer.chop(4998);
    QString second = buffer.take();
    const QString third = buffer.copy(u"gh");
    EXPECT_EQ(first, u"abc");
    EXPECT_EQ(second, u"deff");
    EXPECT_EQ(third, u"gh");
    EXPECT_EQ(std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(second.utf16())), 4u);
    // "gh" was taken after this string, so growing it must leave "gh" as it was.
    second.append(u"!");
    EXPECT_EQ(second, u"deff!");
    EXPECT_EQ(third, u"gh");
}

// The references counted up ahead for the strings are given back: the last string holds the
// buffer alone, however many were counted up and however many buffers were used.
TEST(SharedTextBuffer, StringsAloneAtTheEndHoldTheirBufferAlone)
{
    // Declared outside the block so that the strings outlive the buffer object they are cut from.
    QString kept;
    QString spare;
    QString moved;
    {
        // Room is announced for 8 strings but only three are taken, so some references counted
        // ahead are left over. The 5000 units then force a second buffer while the first still has
        // strings in use.
        SharedTextBuffer buffer(4, 8);
        kept = buffer.copy(u"ab");
        spare = buffer.copy(u"c");
        buffer.reserve(5000);
        buffer.fill(5000, u'x');
        moved = buffer.take();
        EXPECT_FALSE(kept.isDetached());
    }
    // The buffer object is gone, but the other short string still shares this memory; only when
    // that one is dropped does the count fall to one.
    EXPECT_FALSE(kept.isDetached());
    spare = QString();
    EXPECT_TRUE(kept.isDetached());
    // The long string lies in the second buffer, so it is alone there whatever happens to the
    // short ones.
    EXPECT_TRUE(moved.isDetached());
    EXPECT_EQ(kept, u"ab");
    EXPECT_EQ(moved.size(), 5000);
    kept.append(u'!');
    EXPECT_EQ(kept, u"ab!");
}

} // namespace
} // namespace kv
