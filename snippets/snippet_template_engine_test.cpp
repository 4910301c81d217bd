// The placeholder language in a fixed zone and locale: one table of templates and what they
// expand to, then the parts a table cannot show (cursor, arguments, nested snippets).
#include "snippets/snippet_template_engine.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using SnippetTemplateEngine::ExpansionContext;

// Every value that would change from run to run is pinned here. The zone turns 15:09:26Z into
// 16:09 in Berlin, which is an hour ahead of UTC in March, so the "HH:mm" rows prove that the zone
// is applied and the UTC hour is not printed.
ExpansionContext fixedContext()
{
    ExpansionContext context;
    context.clipboardHistory = {QStringLiteral("first"), QStringLiteral(" second ")};
    context.selection = QStringLiteral("sel \"q\"\t\x01");
    context.now = QDateTime::fromString(QStringLiteral("2025-03-14T15:09:26Z"), Qt::ISODate);
    context.timeZone = QTimeZone("Europe/Berlin");
    context.localeName = QStringLiteral("en_US");
    // The count sits behind a shared pointer because the closure may be copied along with the
    // context, and every copy has to go on counting from the same number. A new context starts at
    // UUID-1 again.
    auto counter = std::make_shared<int>(0);
    context.makeUUID = [counter] { return QStringLiteral("UUID-%1").arg(++*counter); };
    return context;
}

// Builds a new context for each call, so no expansion sees the UUID count of an earlier one. The
// library is empty, so a {snippet:…} reference finds nothing and stays as written.
QString expanded(const QString& text, bool encode = false, const std::map<QString, QString>& arguments = {})
{
    return SnippetTemplateEngine::expand(text, {}, fixedContext(), arguments, encode).text;
}

// An input that the engine does not accept has to come back character for character, which is why
// many rows hold the same string twice. A placeholder that is accepted but has no value gives
// empty text instead: offset=2 looks past the two clipboard entries and yields "".
TEST(SnippetTemplateEngineTest, ExpandsOrCopiesEachPlaceholder)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The huge offsets guard against overflow. 4294967297 is 2^32 + 1, so cut to 32 bits it would
    // add one month and print 2025-04; the row expects the date unchanged. An offset out of range
    // is skipped by itself: in "-1000000000000d +1d" the first part does nothing and the second
    // still gives 2025-03-15. Year arithmetic passes through zero, so 2025 minus 2025 years is 1
    // BC.
    const Case cases[] = {
        {"Hello {name}", "Hello {name}"},
        {"{foo {date format=yyyy}}", "{foo 2025}"},
        {"{see {date format=yyyy}}", "{see 2025}"},
        {"{", "{"},
        {"a}b{", "a}b{"},
        {"{}", "{}"},
        {"{ }", "{ }"},
        {"{date|}", "{date|}"},
        {"{date||trim}", "{date||trim}"},
        {"{clipboard}", "first"},
        {"{clipboard}\u0301", "{clipboard}\u0301"}, // a brace with a combining mark is another character
        {"{clipboard offset=1|trim}", "second"},
        {"{clipboard offset=2}", ""},
        {"{clipboard offset=+1}", " second "},
        {"{clipboard offset=-1}", "{clipboard offset=-1}"},
        {"{clipboard offset=x}", "{clipboard offset=x}"},
        {"{clipboard offset=\"\"}", "{clipboard offset=\"\"}"},
        {"{clipboard offset=--1}", "{clipboard offset=--1}"},
        {"{clipboard offset=+-1}", "{clipboard offset=+-1}"},
        {"{Clipboard|UPPERCASE}", "{Clipboard|UPPERCASE}"},
        {"{CLIPBOARD|uppercase}", "FIRST"},
        {"{selectedText|json-stringify}", "sel \\\"q\\\"\\t\\u0001"},
        {"{uuid} {uuid|lowercase}", "UUID-1 uuid-2"},
        {"{date format=yyyy-MM-dd HH:mm}", "2025-03-14 16:09"},
        {"{date format=“EEEE, d MMMM”}", "Friday, 14 March"},
        {"{date format=EEEE, d MMMM}", "Friday, 14 March"},
        {"{date format=yyyy locale=de_DE}", "{date format=yyyy locale=de_DE}"},
        {"{date format=“”}", "{date format=“”}"},
        {"{date locale=“”}", "{date locale=“”}"},
        {"{date offset=“+1d -2h” format=“d HH”}", "15 14"},
        {"{date offset=1M format=MMM}", "Apr"},
        {"{time offset=1w}", "{time offset=1w}"},
        {"{date offset=--1d format=d}", "{date offset=--1d format=d}"},
        {"{date offset=4294967297M format=yyyy-MM}", "2025-03"},
        {"{date offset=-4294967295y format=yyyy}", "2025"},
        {"{date offset=9223372036854775807h format=HH}", "16"},
        {"{date offset=100000000d format=yyyy}", "275815"},
        {"{date offset=-500y format=yyyy-MM-dd}", "1525-03-14"},
        {"{date offset=-2025y format=“y G, MMM d”}", "1 BC, Mar 14"},
        {"{date offset=9223372036854775807d format=yyyy}", "2025"},
        {"{date offset=-9223372036854775807d format=yyyy}", "2025"},
        {"{date offset=300000000y format=yyyy}", "2025"},
        {"{date offset=10000000y format=yyyy}", "2025"},
        {"{date offset=“-1000000000000d +1d” format=yyyy-MM-dd}", "2025-03-15"},
        {"{day}", "Friday"},
        {"{day locale=de_DE}", "Freitag"},
        {"{day format=d}", "14"},
        {"{date}", "Mar 14, 2025"},
        {"{date x=1}", "{date x=1}"},
        {"{uuid x=1}", "{uuid x=1}"},
        {"{argument options=“”}", "{argument options=“”}"},
        {"{argument name=A name=B}", "{argument name=A name=B}"},
        {"{argument default=“a|b”}", "a|b"},
        {"{query default=q|uppercase}", "Q"},
        {"{cursor|trim}{Cursor}{cursor x=1}", "{cursor|trim}{Cursor}{cursor x=1}"},
        {"{snippet: }", "{snippet: }"},
        {"{snippet name=x|trim}", "{snippet name=x|trim}"},
        {"{snippet:Nobody}", "{snippet:Nobody}"},
        {"{argument name=“a\\u”}", "{argument name=“a\\u”}"},
    };
    // The rows hold UTF-8 such as curly quotes, hence fromUtf8 on both sides. EXPECT lets the rows
    // after a failure run, and the streamed input tells which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(expanded(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(SnippetTemplateEngineTest, EncodesInsertedValuesOnlyWhenAsked)
{
    const std::map<QString, QString> values{{QStringLiteral("Q"), QStringLiteral("a b/c")}};
    // Only the inserted value is encoded. The space and the slash of "x y/" belong to the template
    // and stay, while those of the value become %20 and %2F.
    EXPECT_EQ(expanded(QStringLiteral("x y/{argument name=Q}"), true, values), QStringLiteral("x y/a%20b%2Fc"));
    EXPECT_EQ(expanded(QStringLiteral("{argument name=Q|raw}"), true, values), QStringLiteral("a b/c"));
    // With encoding already asked for, the explicit modifier must not encode a second time, which
    // would turn %20 into %2520.
    EXPECT_EQ(expanded(QStringLiteral("{argument name=Q|percent-encode}"), true, values), QStringLiteral("a%20b%2Fc"));
    // The modifier works without the flag too. Encoding goes by UTF-8 bytes, so "é" gives %C3%A9,
    // and "~" stays as it is.
    EXPECT_EQ(expanded(QStringLiteral("{argument name=Q|percent-encode}"), false, {{QStringLiteral("Q"), QStringLiteral("é~")}}),
              QStringLiteral("%C3%A9~"));
}

TEST(SnippetTemplateEngineTest, CursorAndMissingArguments)
{
    // The first {cursor} sets the offset, here 5 for "Dear ", and the second is removed without
    // moving it.
    auto dear = SnippetTemplateEngine::expand(QStringLiteral("Dear {cursor},{cursor}"), {}, fixedContext());
    EXPECT_EQ(dear.text, QStringLiteral("Dear ,"));
    EXPECT_EQ(dear.cursorOffset, 5);
    // The offset counts characters as the user sees them. The flag takes 4 UTF-16 units and the
    // family 8, yet together they count as 2, not 12.
    auto flag = SnippetTemplateEngine::expand(QStringLiteral("🇩🇪👨‍👩‍👧{cursor}x"), {}, fixedContext());
    EXPECT_EQ(flag.cursorOffset, 2);

    // Three placeholders share one name, so it is reported missing once, and the text stays as
    // written, modifiers and options included.
    const QString three = QStringLiteral("{argument name=Q|trim}-{argument name=Q}-{query name=Q options=“a, b”}");
    auto missing = SnippetTemplateEngine::expand(three, {}, fixedContext());
    EXPECT_EQ(missing.text, three);
    ASSERT_EQ(missing.missingArguments.size(), 1u);
    EXPECT_EQ(missing.missingArguments[0].name, QStringLiteral("Q"));
    // A modifier belongs to its own placeholder: the first gives "x", while the other two keep the
    // blanks around the same value.
    auto given = SnippetTemplateEngine::expand(three, {}, fixedContext(), {{QStringLiteral("Q"), QStringLiteral("  x  ")}});
    EXPECT_EQ(given.text, QStringLiteral("x-  x  -  x  "));
    EXPECT_TRUE(given.missingArguments.empty());

    using D = SnippetTemplateEngine::DeclaredArgument;
    // The first declaration of a name wins. The default given by the second "a" is not merged in,
    // so the last field stays false.
    EXPECT_EQ(SnippetTemplateEngine::declaredArguments(QStringLiteral("{argument name=a} {argument name=a default=x}")),
              (std::vector<D>{{QStringLiteral("a"), {}, false}}));
    // A placeholder without a name is declared as "Argument", and its default sets the last field.
    EXPECT_EQ(SnippetTemplateEngine::declaredArguments(QStringLiteral("{query default=q}")),
              (std::vector<D>{{QStringLiteral("Argument"), {}, true}}));
    // Names and options are trimmed, and options left empty between commas are dropped: ", a,, b
    // ," gives just "a" and "b".
    EXPECT_EQ(SnippetTemplateEngine::declaredArguments(QStringLiteral("{argument name=“ Query ” options=“, a,, b ,” default=“ x”}")),
              (std::vector<D>{{QStringLiteral("Query"), {QStringLiteral("a"), QStringLiteral("b")}, true}}));
}

// Makes a record whose path is "/s/" plus the file name; the cycle check below names a snippet by
// that path.
StoredSnippet stored(const QString& file, const QString& name, const QString& text, bool enabled = true,
                     std::optional<QString> keyword = std::nullopt)
{
    return StoredSnippet{QStringLiteral("/s/") + file, Snippet{name, text, keyword, enabled, false, false}, {}};
}

TEST(SnippetTemplateEngineTest, NestedSnippetsResolveOnceInLibraryOrderWithoutCycles)
{
    std::vector<StoredSnippet> library{
        stored(QStringLiteral("a.md"), QStringLiteral("sig"), QStringLiteral("lower {selection}")),
        stored(QStringLiteral("b.md"), QStringLiteral("Sig"), QStringLiteral("upper")),
        stored(QStringLiteral("c.md"), QStringLiteral("Off"), QStringLiteral("never"), false),
        stored(QStringLiteral("d.md"), QStringLiteral("Self"), QStringLiteral("me {snippet:Self}")),
        stored(QStringLiteral("e.md"), QStringLiteral("Kw"), QStringLiteral("by keyword{cursor}"), true, QStringLiteral(";k")),
    };
    // Builds a chain L0 to L6 in which each snippet writes its digit and then includes the next,
    // longer than the depth allowed, so the limit ends the expansion and not the end of the chain.
    for (int level = 0; level < 7; ++level)
        library.push_back(stored(QStringLiteral("l%1.md").arg(level), QStringLiteral("L%1").arg(level),
                                 QStringLiteral("%1{snippet:L%2}").arg(level).arg(level + 1)));
    // "sig" and "Sig" match the same reference when case is ignored. Sorting decides which comes
    // first, and the expectations below rely on the one from a.md.
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    // The visited set holds the paths of snippets already being expanded; passing /s/d.md plays
    // the part of a text that comes from inside "Self".
    auto run = [&](const QString& text, std::set<QString> visited = {}) {
        return SnippetTemplateEngine::expand(text, library, fixedContext(), {}, false, 0, visited);
    };
    auto sig = run(QStringLiteral("{snippet:SIG} {snippet name=“ sig ”}"));
    EXPECT_EQ(sig.text, QStringLiteral("lower sel \"q\"\t\x01 lower sel \"q\"\t\x01"));
    // The selection is used only inside the included snippet, so the flag has to travel up to the
    // outer result.
    EXPECT_TRUE(sig.usesSelection);
    EXPECT_EQ(run(QStringLiteral("{snippet:Off}")).text, QStringLiteral("{snippet:Off}"));
    EXPECT_EQ(run(QStringLiteral("me {snippet:Self}"), {QStringLiteral("/s/d.md")}).text, QStringLiteral("me {snippet:Self}"));
    // The reference matches the keyword ";k" regardless of case. The cursor of the included
    // snippet is shifted by the text before it: 2 for "ab" plus 10 for "by keyword" makes 12.
    auto keyword = run(QStringLiteral("ab{snippet:;K}"));
    EXPECT_EQ(keyword.text, QStringLiteral("abby keyword"));
    EXPECT_EQ(keyword.cursorOffset, 12);
    // Five levels below the top expand; the sixth reference stays as written.
    EXPECT_EQ(run(QStringLiteral("{snippet:L0}")).text, QStringLiteral("01234{snippet:L5}"));
}

// Text that multiplies (a placeholder repeated many times, snippets that include each other
// many times over, even when each comes to nothing) stops at the bound, told as cut short,
// instead of holding the main thread for minutes or its memory for good.
TEST(SnippetTemplateEngineTest, AnExpansionThatMultipliesStopsAtTheBound)
{
    // Makes a snippet that consists only of `times` references to another, so each level
    // multiplies the work of the one below.
    auto fanOut = [](const QString& name, const QString& into, int times) {
        QString text;
        for (int i = 0; i < times; ++i)
            text += QStringLiteral("{snippet:%1}").arg(into);
        return stored(name + QStringLiteral(".md"), name, text);
    };
    // A reaches Long 60 × 60 × 60 = 216,000 times, or 21.6 million characters. E reaches the empty
    // H 130 × 130 × 130 = 2,197,000 times and writes nothing, so a bound on the written length
    // alone would not stop it.
    std::vector<StoredSnippet> library{
        fanOut(QStringLiteral("A"), QStringLiteral("B"), 60), fanOut(QStringLiteral("B"), QStringLiteral("C"), 60),
        fanOut(QStringLiteral("C"), QStringLiteral("Long"), 60), stored(QStringLiteral("Long.md"), QStringLiteral("Long"), QString(100, u'x')),
        fanOut(QStringLiteral("E"), QStringLiteral("F"), 130), fanOut(QStringLiteral("F"), QStringLiteral("G"), 130),
        fanOut(QStringLiteral("G"), QStringLiteral("H"), 130), stored(QStringLiteral("H.md"), QStringLiteral("H"), QString()),
    };
    std::sort(library.begin(), library.end(), SnippetTemplateEngine::libraryOrder);
    SnippetTemplateEngine::ExpansionContext context = fixedContext();
    // At 32,000 characters an entry, 2,000 placeholders would make 64 million characters, while
    // the 100 used further down make 3.2 million and must fit.
    context.clipboardHistory = {QString(32000, u'c')};
    struct Case {
        const char* what;
        QString text;
    };
    for (const Case& c : {Case{"a repeated placeholder", QString(QStringLiteral("{clipboard}")).repeated(2000)},
                          Case{"included snippets", QStringLiteral("{snippet:A}")},
                          Case{"included snippets of nothing", QStringLiteral("{snippet:E}")}}) {
        SCOPED_TRACE(c.what);
        const auto expansion = SnippetTemplateEngine::expand(c.text, library, context);
        EXPECT_TRUE(expansion.tooLong);
        EXPECT_LE(expansion.text.size(), SnippetTemplateEngine::kMaxExpansionCharacters);
    }
    const auto within = SnippetTemplateEngine::expand(QString(QStringLiteral("{clipboard}")).repeated(100), library, context);
    EXPECT_FALSE(within.tooLong);
    EXPECT_EQ(within.text.size(), 3'200'000);

    // Within the bound alone, within it included too: what an included snippet writes counts once,
    // not again at every level it passes through.
    std::vector<StoredSnippet> nesting{
        stored(QStringLiteral("Many.md"), QStringLiteral("Many"), QString(QStringLiteral("{clipboard}")).repeated(100)),
        stored(QStringLiteral("Wrap.md"), QStringLiteral("Wrap"), QStringLiteral("{snippet:Many}")),
        stored(QStringLiteral("Page.md"), QStringLiteral("Page"), QString(1'000'000, u'p')),
        fanOut(QStringLiteral("P1"), QStringLiteral("Page"), 1), fanOut(QStringLiteral("P2"), QStringLiteral("P1"), 1),
        fanOut(QStringLiteral("P3"), QStringLiteral("P2"), 1),
    };
    std::sort(nesting.begin(), nesting.end(), SnippetTemplateEngine::libraryOrder);
    // P3 passes the million characters of Page through three levels. Counted again at each one
    // they would add up to several million; counted once they stay at 1,000,000.
    for (const auto& [text, size] : {std::pair{QStringLiteral("{snippet:Wrap}"), qsizetype(3'200'000)},
                                     std::pair{QStringLiteral("{snippet:P3}"), qsizetype(1'000'000)}}) {
        SCOPED_TRACE(text.toStdString());
        const auto included = SnippetTemplateEngine::expand(text, nesting, context);
        EXPECT_FALSE(included.tooLong);
        EXPECT_EQ(included.text.size(), size);
    }
}

} // namespace
} // namespace kv
