/*
 * Checks the interpreter and the document together: `render` feeds the chunks through one fresh
 * interpreter, applies each result to one document and returns its spans. Spans are compared
 * rather than operations, because a different split can yield different operations that merge into
 * the same spans. The tests cover styles and dropped sequences, arbitrary splits, a carriage
 * return at a chunk's end and the size of the held tail.
 */
#include "commands/ansi_interpreter.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <random>

namespace kv {
namespace {

using Span = TerminalDocument::Span;

TerminalStyle colour(int position, bool bold = false, bool dim = false)
{
    return TerminalStyle{position, bold, dim};
}

std::vector<Span> render(const QStringList& chunks)
{
    ANSIInterpreter interpreter;
    TerminalDocument document;
    for (const QString& chunk : chunks)
        document.apply(interpreter.feed(chunk));
    return document.spans();
}

std::vector<Span> render(const QString& text)
{
    return render(QStringList{text});
}

TEST(ANSIInterpreter, StylesAndDroppedSequences)
{
    const QString e = QStringLiteral("\x1b");
    struct Case {
        QString input;
        std::vector<Span> spans;
    };
    // An empty `{}` style is the default one. "[38;5;196;31m" shows that the 31 after a skipped
    // colour still counts, and the BEL that ends a title stays in the text.
    const Case cases[] = {
        {e + "[31mred " + e + "[0mplain", {{"red ", colour(1)}, {"plain", {}}}},
        {e + "[1;2;33mx", {{"x", colour(3, true, true)}}},
        {e + "[91mx", {{"x", colour(1)}}},
        {e + "[38;5;196mx", {{"x", {}}}},
        {e + "[38;2;255;0;0mx", {{"x", {}}}},
        {e + "[38;5;196;31mx", {{"x", colour(1)}}},
        {e + "[31;1m" + e + "[mx", {{"x", {}}}},
        {e + "[32m" + e + "[;31mx", {{"x", colour(1)}}},
        {e + "[1;31ma" + e + "[22;39mb", {{"a", colour(1, true)}, {"b", {}}}},
        {"a" + e + "[2K" + e + "[1G" + e + "[?25lb", {{"ab", {}}}},
        {"50%\r60%\r100%", {{"100%", {}}}},
        {"a\nb\rc", {{"a\nc", {}}}},
        {"line\r\n", {{"line\n", {}}}},
        {e + "]0;title\x07text", {{"\x07text", {}}}},
        // A two-character escape is only two characters: the text after it stays.
        {e + "7hello" + e + "8", {{"hello", {}}}},
        {e + "(Bplain", {{"plain", {}}}},
        // A title ended by ESC \ leaves nothing behind.
        {e + "]2;title" + e + "\\after", {{"after", {}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(render(c.input), c.spans) << c.input.toStdString();
}

TEST(ANSIInterpreter, AnySplitRendersLikeTheWhole)
{
    const QString e = QStringLiteral("\x1b");
    // The log ends in a lone CR, which stays held back in the whole and in every split alike, so
    // "end" is not erased.
    const QString log = "hello " + e + "[31mred" + e + "[0m\r\n50%\r100%\r\n" + e + "]0;a title\x07" + e + "7x" + e
                        + "[1;2;33mbold dim\r" + e + "[38;5;196;32mgreen\r\nline\r\n" + e + "]2;t" + e + "\\end\r";
    const auto whole = render(log);
    // Every cut into two chunks…
    for (qsizetype cut = 0; cut <= log.size(); ++cut)
        ASSERT_EQ(render(QStringList{log.left(cut), log.mid(cut)}), whole) << "cut at " << cut;
    // …and random cuts into many.
    std::mt19937 random(7);
    // The fixed seed repeats the same cuts on every run of a build. A length of 0 gives an empty
    // chunk, which must leave a waiting sequence intact.
    for (int round = 0; round < 200; ++round) {
        QStringList chunks;
        qsizetype at = 0;
        while (at < log.size()) {
            const qsizetype length = std::uniform_int_distribution<qsizetype>(0, 6)(random);
            chunks << log.mid(at, length);
            at += length;
        }
        ASSERT_EQ(render(chunks), whole) << chunks.join(u'|').toStdString();
    }
}

TEST(ANSIInterpreter, ALoneCarriageReturnAtAChunkEndStillErases)
{
    EXPECT_EQ(render(QStringList{"50%\r", "100%"}), (std::vector<Span>{{"100%", {}}}));
    EXPECT_EQ(render(QStringList{"line\r", "\nnext"}), (std::vector<Span>{{"line\nnext", {}}}));
}

TEST(ANSIInterpreter, AnUnendedTitleDoesNotGrowWithoutBound)
{
    ANSIInterpreter interpreter;
    // The 10004 characters without a terminator exceed the string limit of 4096, so only ESC and
    // "]" are held.
    interpreter.feed(QStringLiteral("\x1b]0;") + QString(10000, u'x'));
    EXPECT_LE(interpreter.partial().size(), 4100);
    TerminalDocument document;
    // The y's still belong to the title, because the held introducer is put in front of them.
    document.apply(interpreter.feed(QString(100, u'y') + QStringLiteral("\x07shown")));
    EXPECT_EQ(document.plainText(), QStringLiteral("\x07shown"));
}

} // namespace
} // namespace kv
