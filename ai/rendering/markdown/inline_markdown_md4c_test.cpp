// The inline reader against md4c on generated inputs without block syntax: the same visible text
// with the same emphasis, strong emphasis, code and strikethrough per character.

#include "ai/rendering/markdown/inline_markdown.h"

#include <md4c.h>

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

namespace kv {
namespace {

struct Flags {
    int em = 0, strong = 0, code = 0, del = 0;
};

struct Collected {
    QString text;
    QString marks; // one letter set per character: e s c d or '.'
    Flags flags;
};

QString marksFor(const Flags& f)
{
    QString m;
    m += f.em ? u'e' : u'.';
    m += f.strong ? u's' : u'.';
    m += f.code ? u'c' : u'.';
    m += f.del ? u'd' : u'.';
    return m;
}

int enterSpan(MD_SPANTYPE type, void*, void* data)
{
    auto* c = static_cast<Collected*>(data);
    if (type == MD_SPAN_EM)
        ++c->flags.em;
    else if (type == MD_SPAN_STRONG)
        ++c->flags.strong;
    else if (type == MD_SPAN_CODE)
        ++c->flags.code;
    else if (type == MD_SPAN_DEL)
        ++c->flags.del;
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void*, void* data)
{
    auto* c = static_cast<Collected*>(data);
    if (type == MD_SPAN_EM)
        --c->flags.em;
    else if (type == MD_SPAN_STRONG)
        --c->flags.strong;
    else if (type == MD_SPAN_CODE)
        --c->flags.code;
    else if (type == MD_SPAN_DEL)
        --c->flags.del;
    return 0;
}

int text(MD_TEXTTYPE, const MD_CHAR* chars, MD_SIZE size, void* data)
{
    auto* c = static_cast<Collected*>(data);
    const QString piece = QString::fromUtf8(chars, static_cast<qsizetype>(size));
    c->text += piece;
    for (qsizetype k = 0; k < piece.size(); ++k)
        c->marks += marksFor(c->flags);
    return 0;
}

int block(MD_BLOCKTYPE, void*, void*)
{
    return 0;
}

Collected viaMd4c(const QString& input)
{
    Collected collected;
    MD_PARSER parser{};
    parser.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    parser.enter_block = block;
    parser.leave_block = block;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = text;
    const QByteArray utf8 = input.toUtf8();
    md_parse(utf8.constData(), static_cast<MD_SIZE>(utf8.size()), &parser, &collected);
    return collected;
}

Collected viaOurs(const QString& input)
{
    Collected collected;
    for (const StyledRun& run : parseInlineMarkdown(input).runs) {
        collected.text += run.text;
        const Flags f{run.style.emphasized, run.style.stronglyEmphasized, run.style.code, run.style.strikethrough};
        for (qsizetype k = 0; k < run.text.size(); ++k)
            collected.marks += marksFor(f);
    }
    return collected;
}

TEST(InlineMarkdownAgainstMd4c, AgreesOnGeneratedInputs)
{
    // Delimiter runs stand between words and spaces. Where a run has punctuation on both sides,
    // md4c does not apply CommonMark's rule of three (it looks for letters around the run), and
    // we follow CommonMark; such inputs are left out.
    static const char* pieces[] = {"word", "two words", " ", " ", " *em*", " **strong**", " _em_", " ~~del~~", " *open", "close* ",
                                   "`code`", " ``a`b`` ", "x", "a_b", ".", ",", "\\*", " [link](http://e.org)", "snake_case",
                                   "2*3", " ***both*** ", "`"};
    QRandomGenerator random(40);
    int mismatches = 0;
    QStringList examples;
    for (int round = 0; round < 3000; ++round) {
        QString input = QStringLiteral("a ");
        const int count = 2 + static_cast<int>(random.bounded(10));
        for (int k = 0; k < count; ++k)
            input += QString::fromLatin1(pieces[random.bounded(static_cast<quint32>(std::size(pieces)))]);
        input += QStringLiteral(" z");
        const Collected theirs = viaMd4c(input);
        const Collected ours = viaOurs(input);
        if (theirs.text != ours.text || theirs.marks != ours.marks) {
            ++mismatches;
            examples << input + QStringLiteral("  =>  md4c: ") + theirs.marks + QStringLiteral(" ") + theirs.text + QStringLiteral(" / ours: ") + ours.marks + QStringLiteral(" ") + ours.text;
        }
    }
    std::sort(examples.begin(), examples.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    EXPECT_EQ(mismatches, 0) << examples.mid(0, 8).join(u'\n').toStdString();
}

} // namespace
} // namespace kv
