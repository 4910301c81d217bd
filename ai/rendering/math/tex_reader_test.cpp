/*
 * Checks the TeX reader by comparing whole trees: each formula goes through TeXReader::parse, and
 * the result is compared with a tree built by hand from the MathNode factories. Further tests
 * cover the limits on nesting and length, hashing of trees, reading on a small stack or on several
 * threads, and freeing trees away from the thread that read them. The vocabulary lookups are also
 * tested directly, because the expected trees themselves use styledCharacter through a helper.
 */
#include "ai/rendering/math/math_formula.h"
#include "ai/rendering/math/tex_reader.h"
#include "ai/rendering/math/tex_vocabulary.h"

#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

namespace kv {
namespace {

using N = MathNode;
using K = MathNode::Kind;
using A = MathNode::Alphabet;
using Align = MathNode::Table::Alignment;

// Takes a code point, not a QChar, since many expected symbols lie above U+FFFF: 0x1D465 becomes a
// surrogate pair in the node's text.
N sym(char32_t c, K kind = K::ord)
{
    return N::symbol(QString::fromUcs4(&c, 1), kind);
}

// Unstyled letters are expected in mathematical italic, so 'x' here is the same node as
// sym(0x1D465).
N italic(char c)
{
    return N::symbol(TeXVocabulary::styledCharacter(QString(QChar(c)), A::italic), K::ord);
}

// Uses EXPECT because a gtest ASSERT cannot return from a function with a result. A rejected
// formula is recorded as a failure and stands in as an empty row, so callers can go on comparing
// without a check for none.
N parsed(const char16_t* tex)
{
    const auto node = TeXReader::parse(QString::fromUtf16(tex));
    EXPECT_TRUE(node) << QString::fromUtf16(tex).toStdString();
    return node.value_or(N::row({}));
}

TEST(TeXReader, ReadsAtomsScriptsAndPrimes)
{
    // Empty input is a valid formula with an empty tree, distinct from the none of a rejected one.
    EXPECT_EQ(parsed(u""), N::row({}));
    EXPECT_EQ(parsed(u"x"), N::row({sym(0x1D465)}));
    EXPECT_EQ(parsed(u"x_1^2"), parsed(u"x^2_1"));
    // N::scripts takes the base, then the superscript, then the subscript, whichever was typed
    // first.
    EXPECT_EQ(parsed(u"x_1^2"), N::row({N::scripts(italic('x'), N::symbol(u"2"_qs, K::ord), N::symbol(u"1"_qs, K::ord))}));
    EXPECT_EQ(parsed(u"f'"), N::row({N::scripts(italic('f'), N::row({sym(0x2032)}), std::nullopt)}));
    // Primes and a following ^ share one superscript row, so f''^2 is no double superscript, while
    // x^1^2 is rejected below.
    EXPECT_EQ(parsed(u"f''^2"), N::row({N::scripts(italic('f'), N::row({sym(0x2032), sym(0x2032), N::symbol(u"2"_qs, K::ord)}), std::nullopt)}));
    EXPECT_EQ(parsed(u"x_i'"), N::row({N::scripts(italic('x'), N::row({sym(0x2032)}), italic('i'))}));
    // A script with nothing before it hangs on an empty row.
    EXPECT_EQ(parsed(u"^2"), N::row({N::scripts(N::row({}), N::symbol(u"2"_qs, K::ord), std::nullopt)}));
    EXPECT_EQ(parsed(u"a-b"), N::row({italic('a'), sym(0x2212, K::bin), italic('b')}));
    // Without braces an argument is a single token: 1 is the numerator and 2 the denominator, not
    // 12 with a missing argument.
    EXPECT_EQ(parsed(u"\\frac12"), N::row({N::fraction(N::symbol(u"1"_qs, K::ord), N::symbol(u"2"_qs, K::ord), true, std::nullopt)}));
    EXPECT_EQ(parsed(u"\\left(x\\right."), N::row({N::fenced(u"("_qs, N::row({italic('x')}), QString())}));
    // The radicand comes first and the index second. A braced or bracketed argument arrives as a
    // row, while the bare x of the next case is the symbol itself.
    EXPECT_EQ(parsed(u"\\sqrt[3]{x}"), N::row({N::radical(N::row({italic('x')}), N::row({N::symbol(u"3"_qs, K::ord)}))}));
    EXPECT_EQ(parsed(u"\\sqrt x"), N::row({N::radical(italic('x'), std::nullopt)}));
    EXPECT_EQ(parsed(u"\\operatorname*{argmax}"), N::row({N::operatorName(u"argmax"_qs, true)}));
    // The alphabet ends with its argument: x turns bold (0x1D41A + 23 = 0x1D431) and y stays
    // italic.
    EXPECT_EQ(parsed(u"\\mathbf{x}y"), N::row({N::row({sym(0x1D431)}), italic('y')}));
    // Only small Greek letters have a styled range in styledCharacter, so the capital Gamma keeps
    // its plain code point.
    EXPECT_EQ(parsed(u"\\mathbf{\\alpha\\Gamma}"), N::row({N::row({sym(0x1D6C2), sym(0x0393)})}));
    // \color leaves a space of zero width where it stood and does not wrap what follows, unlike
    // \textcolor, which keeps its group as a row.
    EXPECT_EQ(parsed(u"\\color{red}x"), N::row({N::space(0), italic('x')}));
    EXPECT_EQ(parsed(u"\\textcolor{red}{x}"), N::row({N::row({italic('x')})}));
    EXPECT_EQ(parsed(u"\\text{a\\,b{c}}"), N::row({N::textNode(u"a bc"_qs, K::ord)}));
    // \not is folded into the relation after it, giving one symbol that is still a relation.
    EXPECT_EQ(parsed(u"\\not="), N::row({sym(0x2260, K::rel)}));
    EXPECT_EQ(parsed(u"\\not\\le"), N::row({sym(0x2270, K::rel)}));
    // \displaystyle takes in the rest of its own group, here b, and stops at the brace, so c is
    // untouched.
    EXPECT_EQ(parsed(u"{a\\displaystyle b}c"),
              N::row({N::row({italic('a'), N::styled(MathNode::Style::display, N::row({italic('b')}))}), italic('c')}));
    EXPECT_EQ(parsed(u"\\sum\\nolimits"), N::row({N::largeOperator(QString(QChar(0x2211)), false)}));
    EXPECT_EQ(parsed(u"x % comment"), N::row({italic('x')}));
}

TEST(TeXReader, ReadsRowsAndEnvironmentsIntoTables)
{
    // A top-level & makes the table the root node itself. An environment instead sits as an item
    // of a row, hence the items[0] below.
    const N aligned = parsed(u"a & b");
    ASSERT_EQ(aligned.kind, N::Case::table);
    EXPECT_EQ(aligned.table->alignments, (std::vector{Align::trailing, Align::leading}));
    EXPECT_EQ(aligned.table->gaps, (std::vector<double>{0, 36}));
    // Rows without any & are centred in a single column.
    const N gathered = parsed(u"a \\\\ b");
    ASSERT_EQ(gathered.kind, N::Case::table);
    EXPECT_EQ(gathered.table->rows.size(), 2u);
    EXPECT_EQ(gathered.table->alignments, std::vector{Align::center});
    EXPECT_EQ(parsed(u"a \\\\"), N::row({italic('a')}));

    const N matrix = parsed(u"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}");
    // Stops the test here on a wrong shape, since the next line indexes the vector.
    ASSERT_EQ(matrix.items.size(), 1u);
    const N& fenced = matrix.items[0];
    ASSERT_EQ(fenced.kind, N::Case::fenced);
    EXPECT_EQ(fenced.text, u"("_qs);
    EXPECT_EQ(fenced.close, u")"_qs);
    EXPECT_EQ(fenced.first->table->rows.size(), 2u);
    EXPECT_EQ(fenced.first->table->gaps, std::vector<double>{18});

    // The cells are x, = 1, y and = 2. The second of a pair starts with an empty row, which gives
    // its leading = a left neighbour; the third cell, which opens a new pair, has none.
    const N align = parsed(u"\\begin{aligned} x &= 1 & y &= 2 \\end{aligned}");
    const auto& row = align.items[0].table->rows[0];
    ASSERT_EQ(row.size(), 4u);
    EXPECT_EQ(row[1].items.front(), N::row({}));
    EXPECT_NE(row[2].items.front(), N::row({}));
    // The bars of the column specification are accepted but make no columns: |l|c| yields two
    // alignments.
    const N array = parsed(u"\\begin{array}{|l|c|} 1 & 2 \\end{array}");
    EXPECT_EQ(array.items[0].table->alignments, (std::vector{Align::leading, Align::center}));
    // An empty environment still has one row.
    EXPECT_EQ(parsed(u"\\begin{matrix}\\end{matrix}").items[0].table->rows.size(), 1u);
}

TEST(TeXReader, RejectsWhatItDoesNotUnderstand)
{
    // Covers doubled scripts, missing arguments, unbalanced or mismatched delimiters and
    // environments, and unknown names. \limits needs a large operator before it, \not needs a
    // symbol after it, and the column specification || leaves an array without columns, for which
    // environmentLayout returns none.
    for (const char16_t* tex : {u"x^1^2", u"\\frac1", u"\\unknowncommand", u"}", u"a}", u"{a", u"\\right)", u"\\left(x",
                                u"\\begin{pmatrix}a\\end{bmatrix}", u"\\begin{tabular}a\\end{tabular}", u"\\begin{array}{||}a\\end{array}",
                                u"\\operatorname *{x}", u"\\text{$}", u"\\text{a", u"\\limits", u"x\\limits", u"\\not\\frac12",
                                u"#", u"\\sqrt[3", u"\\end{x}", u"\\left\\foo x\\right)"})
        EXPECT_FALSE(TeXReader::parse(QString::fromUtf16(tex))) << QString::fromUtf16(tex).toStdString();
}

TEST(TeXReader, BoundsNestedGroups)
{
    // Wraps x in the given number of brace pairs; 39 is the deepest nesting accepted.
    auto nested = [](int depth) { return QString(depth, u'{') + u'x' + QString(depth, u'}'); };
    EXPECT_TRUE(TeXReader::parse(nested(39)));
    EXPECT_FALSE(TeXReader::parse(nested(40)));
}

// Trees are keys: equal trees read apart (their subtrees not shared) hash alike, so a set keeps
// one of them, and a difference anywhere in the tree, also inside a table cell, tells them apart.
TEST(TeXReader, EqualTreesHashAlike)
{
    const char16_t* sources[] = {u"x_1^2 + \\frac{a}{b}", u"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", u"\\sqrt[3]{y}\\,z"};
    QSet<MathNode> trees;
    for (const char16_t* source : sources) {
        const N first = parsed(source);
        const N second = parsed(source);
        ASSERT_EQ(first, second);
        EXPECT_EQ(qHash(first), qHash(second)) << QString::fromUtf16(source).toStdString();
        trees.insert(first);
        trees.insert(second);
    }
    // Six inserts from three sources leave three entries only if both equality and hash agree for
    // each pair.
    EXPECT_EQ(trees.size(), 3);
    // The two matrices differ only in their last cell, d against e.
    EXPECT_NE(qHash(parsed(u"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}")),
              qHash(parsed(u"\\begin{pmatrix} a & b \\\\ c & e \\end{pmatrix}")));
    // The two zeros compare equal though their bits differ, so a hash over the raw bits would
    // break the rule that equal keys hash alike.
    EXPECT_EQ(N::space(-0.0), N::space(0.0));
    EXPECT_EQ(qHash(N::space(-0.0)), qHash(N::space(0.0)));
}

TEST(TeXReader, ALongChainOfRadicalsParsesOnASmallStack)
{
    // Each \sqrt adds 5 characters, so the loop ends at 3995 with 799 nested radicals, and the
    // final " x" brings it to 3997, within the limit of 4000. The brace limit of 39 does not apply
    // to such a chain, so its depth must not cost stack in proportion.
    QString chain;
    while (chain.size() < 3995)
        chain += u"\\sqrt"_qs;
    chain += u" x"_qs;
    std::optional<MathFormula> formula;
    QThread* thread = QThread::create([&] {
        formula = MathFormula::parse(chain, chain, true);
        // The tree is freed on the same small stack.
        formula.reset();
        formula = MathFormula::parse(chain, chain, true);
    });
    // The stack size takes effect only if set before start().
    thread->setStackSize(1024 * 1024);
    thread->start();
    // The thread writes to a local by reference, so the result may be read, and the QThread
    // deleted, only once wait() reports that it has finished.
    ASSERT_TRUE(thread->wait(60000));
    delete thread;
    EXPECT_TRUE(formula);
}

// A thread learns the meaning of each command name as it first meets it: many names, met in
// one order and in the other on a second thread, read the same.
TEST(TeXReader, ManyCommandNamesReadAlikeInAnyOrder)
{
    QStringList names;
    for (const char* n : {"alpha", "beta", "gamma", "delta", "epsilon", "varepsilon", "zeta", "eta", "theta", "vartheta", "iota", "kappa",
                          "lambda", "mu", "nu", "xi", "pi", "varpi", "rho", "sigma", "tau", "upsilon", "phi", "varphi", "chi", "psi",
                          "omega", "Gamma", "Delta", "Theta", "Lambda", "Xi", "Pi", "Sigma", "Phi", "Psi", "Omega", "infty", "partial",
                          "nabla", "pm", "mp", "times", "div", "cdot", "cap", "cup", "le", "ge", "ne", "approx", "equiv", "sim", "subset",
                          "supset", "in", "notin", "to", "leftarrow", "Rightarrow", "langle", "rangle", "lfloor", "rfloor", "lceil",
                          "rceil", "colon", "sum", "prod", "coprod", "int", "iint", "iiint", "oint", "bigcap", "bigcup", "bigoplus",
                          "bigotimes", "bigvee", "bigwedge", "sin", "cos", "tan", "log", "ln", "exp", "lim", "max", "min", "det", "gcd",
                          "ker", "dim", "sup", "inf", "arg", "sinh", "cosh", "quad", "qquad", "enspace", "thinspace", "medspace",
                          "thickspace", "negthinspace"}) {
        names << QString::fromLatin1(n);
    }
    // Four sizes with four suffixes, each followed by the delimiter it needs: \big( to \Biggm(.
    for (const char* base : {"big", "Big", "bigg", "Bigg"}) {
        for (const char* side : {"", "l", "r", "m"})
            names << QString::fromLatin1(base) + QString::fromLatin1(side) + u"("_qs;
    }
    // Each gets two groups. Commands with one argument leave {y} as an ordinary group after them,
    // so one form serves them all.
    for (const char* n : {"hat", "bar", "vec", "dot", "ddot", "tilde", "widehat", "overline", "underline", "boxed", "mathbf", "mathrm",
                          "mathbb", "mathcal", "mathfrak", "mathsf", "mathtt", "sqrt", "frac", "dfrac", "tfrac", "binom"}) {
        names << QString::fromLatin1(n) + u"{x}{y}"_qs;
    }
    const auto readAll = [](const QStringList& list) {
        std::vector<std::optional<N>> nodes;
        for (const QString& name : list)
            nodes.push_back(TeXReader::parse(u"\\"_qs + name));
        return nodes;
    };
    QStringList reversed(names.rbegin(), names.rend());
    std::vector<std::optional<N>> forward;
    std::vector<std::optional<N>> backward;
    // Each thread fills its own vector, and neither is read before both waits succeed, so no lock
    // is needed.
    QThread* first = QThread::create([&] { forward = readAll(names); });
    QThread* second = QThread::create([&] { backward = readAll(reversed); });
    first->start();
    second->start();
    ASSERT_TRUE(first->wait(60000));
    ASSERT_TRUE(second->wait(60000));
    delete first;
    delete second;
    ASSERT_EQ(forward.size(), backward.size());
    for (size_t i = 0; i < forward.size(); ++i) {
        EXPECT_TRUE(forward[i]) << names[static_cast<qsizetype>(i)].toStdString();
        // The second list is reversed, so the result for name i is at size - 1 - i: the first name
        // is read last there.
        EXPECT_EQ(forward[i], backward[backward.size() - 1 - i]) << names[static_cast<qsizetype>(i)].toStdString();
    }
}

// Trees are freed wherever their last holder lets go: on another thread than the one that read
// them, after that thread has ended, and in numbers past those a thread keeps for reuse.
TEST(TeXReader, TreesAreFreedOnAnyThread)
{
    const QString tex = u"\\sum_{k=1}^{n} k^2 = \\frac{n(n+1)(2n+1)}{6}"_qs;
    const auto expected = MathFormula::parse(tex, tex, true);
    ASSERT_TRUE(expected);
    const auto readMany = [&] {
        std::vector<std::optional<MathFormula>> formulas;
        for (int i = 0; i < 2000; ++i)
            formulas.push_back(MathFormula::parse(tex, tex, true));
        return formulas;
    };
    // These trees are made on the reader thread, outlive it and are freed on the main thread.
    // Those in fromMain go the opposite way.
    std::vector<std::optional<MathFormula>> fromThread;
    QThread* reader = QThread::create([&] { fromThread = readMany(); });
    reader->start();
    ASSERT_TRUE(reader->wait(60000));
    delete reader;
    std::vector<std::optional<MathFormula>> fromMain = readMany();
    QThread* freer = QThread::create([&] {
        fromMain.clear();
        fromMain.shrink_to_fit();
    });
    freer->start();
    ASSERT_TRUE(freer->wait(60000));
    delete freer;
    ASSERT_EQ(fromThread.size(), 2000u);
    // Compared after the reader thread has ended, so the trees must not depend on anything that
    // thread owned.
    for (const auto& formula : fromThread)
        ASSERT_EQ(formula, expected);
    fromThread.clear();
    // Reading once more after thousands of trees were freed shows that any reused memory yields
    // the same tree.
    EXPECT_EQ(MathFormula::parse(tex, tex, true), expected);
}

TEST(TeXVocabulary, MapsAlphabetsAndClasses)
{
    auto styled = [](char32_t c, A alphabet) { return TeXVocabulary::styledCharacter(QString::fromUcs4(&c, 1), alphabet).toUcs4().front(); };
    EXPECT_EQ(styled(U'x', A::italic), 0x1D465u);
    // Italic h is an exception: its place in the italic block is unassigned, and U+210E serves
    // instead.
    EXPECT_EQ(styled(U'h', A::italic), 0x210Eu);
    EXPECT_EQ(styled(U'2', A::italic), static_cast<uint>(U'2'));
    EXPECT_EQ(styled(U'2', A::bold), 0x1D7D0u);
    // There are no bold italic digits, so the bold ones are used.
    EXPECT_EQ(styled(U'2', A::boldItalic), 0x1D7D0u);
    EXPECT_EQ(styled(U'R', A::doubleStruck), 0x211Du);
    EXPECT_EQ(styled(U'1', A::doubleStruck), 0x1D7D9u);
    EXPECT_EQ(styled(U'B', A::script), 0x212Cu);
    // 0x03B5 is 4 past alpha, giving 0x1D6FC + 4. The variant 0x03F5 lies outside alpha to omega
    // and comes from the exceptions table.
    EXPECT_EQ(styled(0x03B5, A::italic), 0x1D700u);
    EXPECT_EQ(styled(0x03F5, A::italic), 0x1D716u);
    EXPECT_EQ(TeXVocabulary::characterKind(u"\u2264"), K::rel);
    EXPECT_EQ(TeXVocabulary::characterKind(u"\u2211"), K::op);
    EXPECT_EQ(TeXVocabulary::characterKind(u"\u2212"), K::bin);
    EXPECT_EQ(TeXVocabulary::characterKind(u"|"), K::ord);
    EXPECT_EQ(TeXVocabulary::characterKind(u"!"), K::close);
    EXPECT_EQ(TeXVocabulary::symbolCommand(u"vartheta"_qs)->text, QString(QChar(0x03D1)));
    EXPECT_EQ(TeXVocabulary::symbolCommand(u"|"_qs)->kind, K::ord);
    EXPECT_EQ(TeXVocabulary::symbolCommand(u"lvert"_qs)->kind, K::open);
    // Large operators have a table of their own, so sum is not found among the symbols.
    EXPECT_FALSE(TeXVocabulary::symbolCommand(u"sum"_qs));
    EXPECT_FALSE(TeXVocabulary::largeOperator(u"int"_qs)->limits);
    EXPECT_EQ(TeXVocabulary::operatorName(u"liminf"_qs)->text, u"lim inf"_qs);
    EXPECT_EQ(TeXVocabulary::negation(u"x"_qs), u"x\u0338"_qs);
    EXPECT_FALSE(TeXVocabulary::environmentLayout(u"array"_qs, std::nullopt));
    EXPECT_EQ(TeXVocabulary::environmentLayout(u"smallmatrix"_qs, std::nullopt)->gaps, std::vector<double>{9});
}

TEST(MathFormula, TypesetsAtMostFourThousandCharacters)
{
    // Exactly 4000 characters still pass. The limit counts the first argument, the TeX.
    EXPECT_TRUE(MathFormula::parse(QString(4000, u'x'), u"s"_qs, false));
    EXPECT_FALSE(MathFormula::parse(QString(4001, u'x'), u"s"_qs, false));
    // The third argument is part of a formula's identity, so the same TeX read with false and true
    // differs.
    EXPECT_NE(MathFormula::parse(u"x"_qs, u"x"_qs, false), MathFormula::parse(u"x"_qs, u"x"_qs, true));
}

} // namespace
} // namespace kv
