/*
 * Checks the syntax highlighter's lexer and its language lookup by comparing compact text
 * renderings of the tokens with expected strings. Each table row is resolved to a language, lexed
 * and flattened to "text:kind" pairs, so a row passes only if token text, kind and order all
 * match. Separate tests cover how code fence words resolve to grammars and whether token ranges
 * stay ordered and in bounds on longer input.
 */
#include "ai/rendering/syntax/syntax_language.h"

#include <gtest/gtest.h>

#include "ai/rendering/rendering_test_support.h"


namespace kv {
namespace {

QString kindName(SyntaxKind kind)
{
    // Indexed by the enum's numeric value, so the order here must follow the enumerators of
    // SyntaxKind: value 0 prints as "keyword", value 10 as "deleted". A new or moved enumerator
    // needs the same change here, or the expected strings would name the wrong kind.
    static const char* names[] = {"keyword", "string", "number", "comment", "type", "function", "constant", "attribute", "property", "inserted", "deleted"};
    return QString::fromLatin1(names[static_cast<int>(kind)]);
}

// Tokens as "text:kind" joined by spaces.
QString describe(const QString& code, const QString& language)
{
    const auto lang = SyntaxLanguage::lookup(language);
    // An unresolved language yields a visible marker, which keeps it distinct from the empty
    // string that a known language gives for input without tokens.
    if (!lang)
        return u"<none>"_qs;
    QStringList parts;
    // Text the lexer leaves unclassified, such as plain identifiers and most punctuation, has no
    // token and so is absent from the result. Locations and lengths are used directly as QString
    // indices, that is, UTF-16 units.
    for (const SyntaxToken& token : syntaxTokens(syntaxUnits(code), *lang))
        parts << code.mid(token.location, token.length) + QStringLiteral(":") + kindName(token.kind);
    return parts.join(u' ');
}

// Holds bare pointers, which is enough because the rows use string literals that live for the
// whole run. The strings are read up to their terminating null, so a row cannot contain an
// embedded one.
struct LexCase {
    const char16_t* language;
    const char16_t* code;
    const char16_t* expected;
};

class SyntaxLexer : public ::testing::TestWithParam<LexCase> {};

TEST_P(SyntaxLexer, Tokens)
{
    const QString code = QString::fromUtf16(GetParam().code);
    EXPECT_EQ(describe(code, QString::fromUtf16(GetParam().language)), QString::fromUtf16(GetParam().expected)) << code.toStdString();
}

// Many rows pin a boundary between two readings. In 0x1e+5 the e is a hex digit, so the plus ends
// the number and 5 is a second token, while 1e-5 stays whole. Python's match is a keyword in
// "match x" but not in "match = 1". MAX_SIZE is a constant in Java but a type in Swift. An
// unclosed quote stops at the line end, whereas an unclosed block comment runs to the end of the
// input.
INSTANTIATE_TEST_SUITE_P(
    Code, SyntaxLexer,
    ::testing::Values(
        LexCase{u"swift", u"", u""}, LexCase{u"swift", u"  \n\t\n", u""},
        LexCase{u"swift", u"x.init Foo( foo( MAX_SIZE", u"Foo:type foo:function MAX_SIZE:type"},
        LexCase{u"java", u"MAX_SIZE A", u"MAX_SIZE:constant A:type"},
        LexCase{u"swift", u"if (x) func int", u"if:keyword func:keyword int:function"},
        LexCase{u"python", u"def str(): pass", u"def:keyword str:function pass:keyword"},
        LexCase{u"cpp", u"0x1F 1_000 1e-5 1.5E+3 0b1010 10u 3.14f",
                u"0x1F:number 1_000:number 1e-5:number 1.5E+3:number 0b1010:number 10u:number 3.14f:number"},
        LexCase{u"cpp", u"0x1e+5", u"0x1e:number 5:number"}, LexCase{u"js", u".5 a.5", u".5:number 5:number"},
        LexCase{u"js", u"\"open\nx", u"\"open:string"}, LexCase{u"python", u"\"\"\"a\nb\"\"\"", u"\"\"\"a\nb\"\"\":string"},
        LexCase{u"sql", u"'it''s'", u"'it''s':string"}, LexCase{u"js", u"\"a\\\"b\"", u"\"a\\\"b\":string"},
        LexCase{u"python", u"f\"x\" rb'y' r\"z\"", u"f\"x\":string rb'y':string r\"z\":string"},
        LexCase{u"python", u"match x\nmatch = 1", u"match:keyword 1:number"},
        LexCase{u"ts", u"type A = 1\nexport type B\nx.type", u"type:keyword A:type 1:number export:keyword type:keyword B:type"},
        LexCase{u"rust", u"<'a> 'a' #[derive(Debug, [x])] println!(1)",
                u"'a:attribute 'a':string #[derive(Debug, [x])]:attribute println:function 1:number"},
        LexCase{u"c", u"#include <stdio.h>\n#include \"a.h\"", u"#include:attribute <stdio.h>:string #include:attribute \"a.h\":string"},
        LexCase{u"python", u"x=1#c\ny = 2 #d", u"1:number 2:number #d:comment"},
        LexCase{u"c", u"/* a /* b */ c", u"/* a /* b */:comment"}, LexCase{u"c", u"/* open", u"/* open:comment"},
        LexCase{u"yaml", u"- name: x\nurl: http://a\na:b\n\"q k\": 1",
                u"name:property url:property \"q k\":property 1:number"},
        LexCase{u"toml", u"[section]\nkey = \"v\"", u"[section]:type key:property \"v\":string"},
        LexCase{u"ini", u"a = b;c\n; note", u"a:property ; note:comment"},
        LexCase{u"json", u"{\"k\": \"v\", \"n\": true}", u"\"k\":property \"v\":string \"n\":property true:constant"},
        LexCase{u"sh", u"ls -la | grep --force x\nFOO=1 sudo rm $HOME ${HOME} $1 $?\nif true; then echo; fi",
                u"ls:function -la:attribute grep:function --force:attribute FOO:property 1:number rm:function "
                u"$HOME:property ${HOME}:property $1:property $?:property if:keyword true:function then:keyword echo:function fi:keyword"},
        LexCase{u"sql", u"SELECT Select select", u"SELECT:keyword Select:keyword select:keyword"},
        LexCase{u"swift", u"abcdefghijklmnopqrstuvwxyzreturn return", u"return:keyword"}));

// Here context decides the kind. #abc before a block is a type selector, #fff as a value is a
// number, and the five-digit #abcde falls back to type. Script and style bodies are lexed as their
// own languages until the closing tag. In the diff row, "--- a" and "+++ b" are file headers and
// so comments, not deleted or inserted lines.
INSTANTIATE_TEST_SUITE_P(
    MarkupStylesheetDiff, SyntaxLexer,
    ::testing::Values(
        LexCase{u"html", u"<div class=\"a\" id=b>text</div><br/>",
                u"<div:keyword class:property \"a\":string id:property b:string >:keyword </div:keyword >:keyword <br:keyword />:keyword"},
        LexCase{u"html", u"&amp; &#169; & x &lt", u"&amp;:constant &#169;:constant"},
        LexCase{u"html", u"<!-- open", u"<!-- open:comment"}, LexCase{u"html", u"<!-->x", u"<!-->:comment"},
        LexCase{u"xml", u"<?xml v?><!DOCTYPE html><![CDATA[x]]>", u"<?xml v?>:attribute <!DOCTYPE html>:attribute <![CDATA[x]]>:string"},
        LexCase{u"html", u"<script>let x = 1</script>",
                u"<script:keyword >:keyword let:keyword 1:number </script:keyword >:keyword"},
        LexCase{u"html", u"<style>a { color: red }</style>",
                u"<style:keyword >:keyword a:keyword color:property </style:keyword >:keyword"},
        LexCase{u"css", u"div.note:hover { color: red; }", u"div:keyword .note:type :hover:attribute color:property"},
        LexCase{u"css", u"#abc { color: #fff; x: #abcde; }", u"#abc:type color:property #fff:number x:property #abcde:type"},
        LexCase{u"css", u"a { w: 10px 1.5em 50% .5s; b: url(x.png); c: url(\"y\"); }",
                u"a:keyword w:property 10px:number 1.5em:number 50%:number .5s:number b:property url:function c:property "
                u"url:function \"y\":string"},
        LexCase{u"scss", u"@media x { --v: 1 !important }", u"@media:keyword x:keyword --v:property 1:number !important:keyword"},
        LexCase{u"diff", u"diff --git a b\nindex 1\n--- a\n+++ b\n@@ -1 +1 @@\n-old\n+new\n ctx\n\n+last",
                u"diff --git a b:comment index 1:comment --- a:comment +++ b:comment @@ -1 +1 @@:type -old:deleted +new:inserted "
                u"+last:inserted"}));

TEST(SyntaxLanguageLookup, ResolvesFenceWords)
{
    // Compares addresses, not contents, so it relies on each grammar accessor returning the same
    // object every time. A word that does not resolve gives false before the grammar is read.
    const auto is = [](const char16_t* word, const SyntaxGrammar& grammar) {
        const auto language = SyntaxLanguage::lookup(QString::fromUtf16(word));
        return language && language->grammar == &grammar;
    };
    EXPECT_FALSE(SyntaxLanguage::lookup(std::nullopt));
    EXPECT_FALSE(SyntaxLanguage::lookup(u""_qs));
    EXPECT_FALSE(SyntaxLanguage::lookup(u" \t{,:"_qs));
    // The whole word must match: a known name as a prefix is not enough.
    EXPECT_FALSE(SyntaxLanguage::lookup(u"pythonx"_qs));
    EXPECT_FALSE(SyntaxLanguage::lookup(u"markdown"_qs));
    // Case is ignored and only the leading word counts, so "Python {.x}" resolves as python, yet
    // the symbols in "c#" and "C++" belong to the word.
    EXPECT_TRUE(is(u"Python {.x}", SyntaxGrammar::python()));
    EXPECT_TRUE(is(u"js, title", SyntaxGrammar::javascript()));
    EXPECT_TRUE(is(u"c#", SyntaxGrammar::csharp()));
    EXPECT_TRUE(is(u"C++ ", SyntaxGrammar::cpp()));
    EXPECT_TRUE(is(u"mm", SyntaxGrammar::objectiveC()));
    EXPECT_TRUE(is(u"terminal", SyntaxGrammar::shell()));
    EXPECT_TRUE(is(u"python3 main.py", SyntaxGrammar::python()));
    EXPECT_EQ(SyntaxLanguage::lookup(u"diff:file.c"_qs)->kind, SyntaxLanguage::Case::diff);
    EXPECT_EQ(SyntaxLanguage::lookup(u"xaml"_qs)->kind, SyntaxLanguage::Case::markup);
    EXPECT_EQ(SyntaxLanguage::lookup(u"less"_qs)->kind, SyntaxLanguage::Case::stylesheet);
    EXPECT_TRUE(SyntaxGrammar::typescript().keywords.contains(SyntaxGrammar::javascript().keywords));
    EXPECT_TRUE(SyntaxGrammar::objectiveC().keywords.contains(u"nil"_qs));
    EXPECT_FALSE(SyntaxGrammar::objectiveC().constants.contains(u"nil"_qs));
}

TEST(SyntaxLexer, TokensAscendWithoutOverlapOnMixedInput)
{
    // Repetition makes the input long and places every construct after earlier tokens, so a
    // location that drifted or restarted would break the ordering check.
    const QString code = u"#include <x>\nint main() { auto s = R\"(raw)\"; /* c */ return 0x10 + 'a'; } // end\n"_qs.repeated(50);
    const auto tokens = syntaxTokens(syntaxUnits(code), *SyntaxLanguage::lookup(u"cpp"_qs));
    std::int64_t end = 0;
    for (const SyntaxToken& token : tokens) {
        // Equality is allowed because tokens may touch; starting before the previous end would be
        // an overlap.
        EXPECT_GE(token.location, end);
        EXPECT_GT(token.length, 0);
        end = token.location + token.length;
    }
    EXPECT_LE(end, code.size());
}

} // namespace
} // namespace kv
