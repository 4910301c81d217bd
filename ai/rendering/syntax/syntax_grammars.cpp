/*
 * Builds the grammars that the lexer reads and turns a code fence's info string into a language. A
 * grammar is a function-local static, made on the first call from word sets and string rules and
 * then returned by reference, so its address stays valid for a SyntaxLanguage to keep. The
 * initialisers are positional: words, comments, strings, line keys and options stand in the order
 * of SyntaxGrammar's fields, with {} or std::nullopt holding the place of what a language lacks.
 * The lookup cuts one lowercase word out of the info string and finds its row, and through it the
 * grammar, in a table of names.
 */
#include "ai/rendering/syntax/syntax_language.h"

#include <QHash>
#include <QStringList>

namespace kv {

namespace {

// Splits at spaces and drops empty parts, so an extra space does no harm. A missing one does:
// where a list runs over several adjacent literals, the last word of a literal needs its trailing
// space, or it fuses with the first word of the next and neither matches.
QSet<QString> words(const char* text)
{
    QSet<QString> set;
    for (const QString& word : QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// The first set comes by value, so the union goes into a copy and the shared static sets passed in
// stay as they are.
QSet<QString> united(QSet<QString> a, const QSet<QString>& b)
{
    a.unite(b);
    return a;
}

using G = SyntaxGrammar;
using Rule = SyntaxGrammar::StringRule;

// The word that follows one of these is coloured as a function, parenthesis or not, unless it is a
// keyword. An introducer works even if it is no keyword of the language, since the lexer remembers
// the previous word whatever colour it got.
const QSet<QString>& commonFunctionIntroducers()
{
    static const QSet<QString> set = words("func fn def function fun sub");
    return set;
}

// Does the same for type names: in "struct point" the lowercase "point" becomes a type, which its
// spelling alone would not give it.
const QSet<QString>& commonTypeIntroducers()
{
    static const QSet<QString> set = words("class struct enum protocol extension interface trait impl actor record typealias");
    return set;
}

// The first closing mark ends the comment, so these comments do not nest.
const G::BlockComment& cBlockComment()
{
    static const G::BlockComment comment{u"/*", u"*/"};
    return comment;
}

// The flags after the delimiter are multiline, escapes and doubling. Here a backslash hides the
// next unit, and a string left open ends with its line.
const std::vector<Rule>& cStrings()
{
    static const std::vector<Rule> rules{{u"\"", false, true, false}, {u"'", false, true, false}};
    return rules;
}

// Shared by C and by C++, which adds its own words. A word in this set wins over the same word in
// any other set of the grammar.
const QSet<QString>& cKeywords()
{
    static const QSet<QString> set =
        words("auto break case const continue default do else enum extern for goto if inline register restrict return sizeof "
              "static struct switch typedef union volatile while");
    return set;
}

// Looked up after keywords, introducers and constants. These names need listing because they are
// lowercase, so capitalizedTypes cannot catch them.
const QSet<QString>& cTypes()
{
    static const QSet<QString> set =
        words("bool char double float int int8_t int16_t int32_t int64_t intptr_t long ptrdiff_t short signed size_t ssize_t "
              "uint8_t uint16_t uint32_t uint64_t uintptr_t unsigned void wchar_t");
    return set;
}

// Kept apart from the grammar so that TypeScript can extend the same set.
const QSet<QString>& javascriptKeywords()
{
    static const QSet<QString> set =
        words("as async await break case catch class const continue debugger default delete do else export extends finally for "
              "from function if import in instanceof let new of return static super switch this throw try typeof var void while "
              "with yield");
    return set;
}

// The lexer takes the first rule whose delimiter matches, so a triple quote has to stand before
// the single quote it begins with. In the other order """a""" would start as an empty string
// followed by a new one. The grammars copy these constants on their first call, which therefore
// has to come after this file's globals are initialised.
const Rule tripleDouble{u"\"\"\"", true, true, false};
const Rule tripleSingle{u"'''", true, true, false};
const Rule doubleEscaped{u"\"", false, true, false};
const Rule singleEscaped{u"'", false, true, false};
const Rule doublePlain{u"\"", false, false, false};
const Rule singlePlain{u"'", false, false, false};

} // namespace

// The types set is empty because names such as Int and String get their colour from
// capitalizedTypes. There is no rule for the single quote, so it opens no string.
const G& G::swiftLanguage()
{
    static const G g{
        words("actor any as associatedtype async await borrowing break case catch class consuming continue convenience default "
              "defer deinit didSet do dynamic else enum extension fallthrough fileprivate final for func guard if import in "
              "indirect init inout internal is isolated lazy let macro mutating nonisolated nonmutating open operator optional "
              "override package precedencegroup private protocol public repeat required rethrows return self Self sending some "
              "static struct subscript super switch throw throws try typealias unowned var weak where while willSet"),
        words("true false nil"), {}, {}, commonFunctionIntroducers(), commonTypeIntroducers(), {u"//"}, cBlockComment(),
        {tripleDouble, doubleEscaped}, std::nullopt, capitalizedTypes | atAttributes | hashDirectives};
    return g;
}

// The third string rule is the template literal: it may span lines, and a ${...} inside it is
// coloured as part of the string.
const G& G::javascript()
{
    static const G g{javascriptKeywords(),
                     words("true false null undefined NaN Infinity"),
                     {},
                     {},
                     commonFunctionIntroducers(),
                     commonTypeIntroducers(),
                     {u"//"},
                     cBlockComment(),
                     {doubleEscaped, singleEscaped, {u"`", true, true, false}},
                     std::nullopt,
                     capitalizedTypes | atAttributes};
    return g;
}

const G& G::typescript()
{
    // Starts from a copy of the JavaScript grammar, so its strings, comments, constants and
    // options carry over, and a change made there shows up here too.
    static const G g = [] {
        G t = javascript();
        t.keywords = united(javascriptKeywords(), words("abstract asserts declare enum implements infer interface is keyof module namespace "
                                                  "override private protected public readonly satisfies unique"));
        t.types = words("string number boolean any unknown never object symbol bigint");
        // As a soft keyword, "type" is coloured in "type Id = string" but not in "type = 1" or
        // "type: 1", where it is an ordinary name.
        t.softKeywords = words("type");
        // Lets the name after "type" be a type even in lowercase, as in "type id = string".
        t.typeIntroducers = united(commonTypeIntroducers(), words("type"));
        return t;
    }();
    return g;
}

// "match" and "case" are soft keywords: "match value:" colours the first word, "match = 1" does
// not. The triple quotes come before the single ones, and stringPrefixes pulls the f of f"..."
// into the string token.
const G& G::python()
{
    static const G g{
        words("and as assert async await break class cls continue def del elif else except finally for from global if import "
              "in is lambda nonlocal not or pass raise return self try while with yield"),
        words("True False None"),
        words("int float str bool list dict set tuple bytes bytearray object complex frozenset"),
        words("match case"),
        commonFunctionIntroducers(),
        commonTypeIntroducers(),
        {u"#"},
        std::nullopt,
        {tripleDouble, tripleSingle, doubleEscaped, singleEscaped},
        std::nullopt,
        capitalizedTypes | uppercaseConstants | atAttributes | stringPrefixes};
    return g;
}

// No words introduce a function here, so a method is recognised by the parenthesis after its name.
// "record" is both a keyword and a type introducer, which colours both words of "record Point".
const G& G::java()
{
    static const G g{
        words("abstract assert break case catch class const continue default do else enum extends final finally for goto if "
              "implements import instanceof interface native new package permits private protected public record return "
              "sealed static strictfp super switch synchronized this throw throws transient try var volatile while yield"),
        words("true false null"),
        words("boolean byte char double float int long short void"),
        {},
        {},
        commonTypeIntroducers(),
        {u"//"},
        cBlockComment(),
        {tripleDouble, doubleEscaped, singleEscaped},
        std::nullopt,
        capitalizedTypes | uppercaseConstants | atAttributes};
    return g;
}

// "object" joins the type introducers because it declares a named thing here: in "object cache"
// the second word becomes a type. It is a keyword as well, and the two roles do not clash, since
// one colours the word itself and the other its successor.
const G& G::kotlin()
{
    static const G g{
        words("abstract annotation as break by catch class companion const constructor continue crossinline data do dynamic "
              "else enum expect external final finally for fun get if import in infix init inline inner interface internal is "
              "lateinit noinline object open operator out override package private protected public reified return sealed set "
              "super suspend tailrec this throw try typealias val var vararg when where while"),
        words("true false null"),
        {},
        {},
        commonFunctionIntroducers(),
        united(commonTypeIntroducers(), words("object")),
        {u"//"},
        cBlockComment(),
        {tripleDouble, doubleEscaped, singleEscaped},
        std::nullopt,
        capitalizedTypes | uppercaseConstants | atAttributes};
    return g;
}

// Tags are introduced by struct, enum and union, so "struct node" colours "node" as a type.
// hashDirectives covers #include together with the path in angle brackets after it.
const G& G::c()
{
    static const G g{cKeywords(), words("true false NULL"), cTypes(), {}, {}, words("struct enum union"), {u"//"},
                     cBlockComment(), cStrings(), std::nullopt, capitalizedTypes | uppercaseConstants | hashDirectives};
    return g;
}

// Adds to the C keywords and reuses the C types and strings. With "namespace" among the type
// introducers, "namespace kv" colours "kv" as a type.
const G& G::cpp()
{
    static const G g{united(cKeywords(), words("catch class constexpr const_cast decltype delete dynamic_cast explicit export final "
                                         "friend mutable namespace new noexcept operator override private protected public "
                                         "reinterpret_cast static_cast template this throw try typename using virtual")),
                     words("true false NULL nullptr"),
                     cTypes(),
                     {},
                     {},
                     words("class struct enum union namespace"),
                     {u"//"},
                     cBlockComment(),
                     cStrings(),
                     std::nullopt,
                     capitalizedTypes | uppercaseConstants | hashDirectives};
    return g;
}

const G& G::objectiveC()
{
    // Works on a copy of the C++ grammar, so the additions below do not reach cpp() itself.
    static const G g = [] {
        G o = cpp();
        o.keywords.unite(words("self super nil id"));
        // With this option @interface becomes an attribute. In @"text" no letter follows the sign,
        // so it is passed over and the quoted part is read as a string.
        o.options |= atAttributes;
        return o;
    }();
    return g;
}

// The built-in type names such as int and string stand among the keywords and take that colour,
// which is why the types set is empty.
const G& G::csharp()
{
    static const G g{
        words("abstract as async await base bool break byte case catch char checked class const continue decimal default "
              "delegate do double else enum event explicit extern finally fixed float for foreach goto if implicit in init int "
              "interface internal is lock long namespace new object operator out override params private protected public "
              "readonly record ref required return sbyte sealed short sizeof stackalloc static string struct switch this throw "
              "try typeof uint ulong unchecked unsafe ushort using var virtual void volatile while yield"),
        words("true false null"),
        {},
        {},
        {},
        united(commonTypeIntroducers(), words("namespace")),
        {u"//"},
        cBlockComment(),
        {doubleEscaped},
        std::nullopt,
        capitalizedTypes | uppercaseConstants | hashDirectives};
    return g;
}

// No options are set, so a capital letter decides nothing: Println before a parenthesis is a
// function, not a type. The backquote rule spans lines and has escapes off, so a backslash before
// the closing backquote does not keep the string open.
const G& G::go()
{
    static const G g{
        words("break case chan const continue default defer else fallthrough for func go goto if import interface map package "
              "range return select struct switch type var"),
        words("true false nil iota"),
        words("any bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string uint uint8 uint16 "
              "uint32 uint64 uintptr"),
        {},
        words("func"),
        words("type"),
        {u"//"},
        cBlockComment(),
        {doubleEscaped, {u"`", true, false, false}, singleEscaped},
        std::nullopt,
        0};
    return g;
}

// Three options serve this syntax: lifetimes keeps 'a from opening a string, bangCalls colours the
// name in println!(...) as a function, and hashDirectives covers #[...] and #![...].
const G& G::rust()
{
    static const G g{
        words("as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move mut pub "
              "ref return self Self static struct super trait type unsafe use where while"),
        words("true false"),
        words("i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char str"),
        {},
        words("fn"),
        words("struct enum trait impl type"),
        {u"//"},
        cBlockComment(),
        {doubleEscaped, singleEscaped},
        std::nullopt,
        capitalizedTypes | uppercaseConstants | hashDirectives | lifetimes | bangCalls};
    return g;
}

// Because "def" introduces a function, "def save" colours the name without parentheses.
// atAttributes gives @name the attribute colour.
const G& G::ruby()
{
    static const G g{
        words("alias and begin break case class def do else elsif end ensure for if in module next not or redo rescue retry "
              "return self super then undef unless until when while yield"),
        words("true false nil"),
        {},
        {},
        words("def"),
        words("class module"),
        {u"#"},
        std::nullopt,
        {doubleEscaped, singleEscaped},
        std::nullopt,
        capitalizedTypes | uppercaseConstants | atAttributes};
    return g;
}

// Constants are listed in two spellings because matching respects case in this grammar. There are
// two line comment markers, and dollarVariables turns $name into a property.
const G& G::php()
{
    static const G g{
        words("abstract and array as break callable case catch class clone const continue declare default do echo else elseif "
              "empty enddeclare endfor endforeach endif endswitch endwhile extends final finally fn for foreach function global "
              "goto if implements include include_once instanceof insteadof interface isset list match namespace new or print "
              "private protected public readonly require require_once return static switch throw trait try unset use var while "
              "xor yield"),
        words("true false null TRUE FALSE NULL"),
        {},
        {},
        words("function fn"),
        words("class interface trait"),
        {u"//", u"#"},
        cBlockComment(),
        cStrings(),
        std::nullopt,
        capitalizedTypes | uppercaseConstants | dollarVariables};
    return g;
}

// The block comment opens with the two dashes of the line comment. That works because the lexer
// tries the block form first.
const G& G::lua()
{
    static const G g{
        words("and break do else elseif end for function goto if in local not or repeat return then until while"),
        words("true false nil"),
        {},
        {},
        words("function"),
        {},
        {u"--"},
        G::BlockComment{u"--[[", u"]]"},
        {doubleEscaped, singleEscaped},
        std::nullopt,
        0};
    return g;
}

// caseInsensitive lowercases the text before the sets are searched, so all words here have to be
// in lowercase: SELECT then matches "select". In single quotes a doubled quote stands for one, so
// 'it''s' is a single string, and a backslash means nothing.
const G& G::sql()
{
    static const G g{
        words("add all alter and as asc begin between by case check column commit constraint create cross database default "
              "delete desc distinct drop else end exists foreign from full group having if ilike in index inner insert into is "
              "join key left like limit not offset on or order outer over partition primary recursive references returning "
              "right rollback schema select set table then transaction truncate union unique update values view when where with"),
        words("null true false"),
        words("bigint bigserial blob bool boolean bytea char date datetime decimal double float int integer json jsonb numeric "
              "real serial smallint text time timestamp timestamptz tinyint uuid varchar"),
        {},
        {},
        {},
        {u"--"},
        cBlockComment(),
        {{u"'", false, false, true}, doublePlain},
        std::nullopt,
        caseInsensitive};
    return g;
}

// With shellWords the lexer decides by command position and reads no set but the keywords, so the
// others stay empty. A backslash counts as an escape in double quotes but not in single ones.
const G& G::shell()
{
    static const G g{words("case do done elif else esac fi for function if in select then time until while"),
                     {},
                     {},
                     {},
                     {},
                     {},
                     {u"#"},
                     std::nullopt,
                     {doubleEscaped, singlePlain},
                     std::nullopt,
                     dollarVariables | shellWords | noCalls};
    return g;
}

// Matching respects case, so RUN is coloured and "run" is not. noCalls stops a word before a
// parenthesis from being taken for a function.
const G& G::dockerfile()
{
    static const G g{words("ADD ARG AS CMD COPY ENTRYPOINT ENV EXPOSE FROM HEALTHCHECK LABEL MAINTAINER ONBUILD RUN SHELL "
                           "STOPSIGNAL USER VOLUME WORKDIR"),
                     {},
                     {},
                     {},
                     {},
                     {},
                     {u"#"},
                     std::nullopt,
                     {doubleEscaped, singlePlain},
                     std::nullopt,
                     dollarVariables | noCalls};
    return g;
}

// quotedKeys makes a string followed by a colon a property, which separates keys from values.
// Comments are accepted because jsonc and json5 lead to this grammar too.
const G& G::json()
{
    static const G g{{}, words("true false null"), {}, {}, {}, {}, {u"//"}, cBlockComment(), {doubleEscaped}, std::nullopt,
                     quotedKeys | noCalls};
    return g;
}

// LineKeys::colon reads "key:" at the start of a line before anything else, so "on:" there is a
// key while "on" as a value is a constant. The constants list the spellings that match; a spelling
// not listed gets no colour.
const G& G::yaml()
{
    static const G g{{},
                     words("true false null yes no on off True False Null Yes No On Off"),
                     {},
                     {},
                     {},
                     {},
                     {u"#"},
                     std::nullopt,
                     {doubleEscaped, {u"'", false, false, true}},
                     LineKeys::colon,
                     noCalls};
    return g;
}

// The triple single quote has its own rule here because escapes are off in it, unlike
// tripleSingle. Both triple rules stand before the one-quote rules, as the first match wins.
// LineKeys::equals also colours lines that begin with a square bracket.
const G& G::toml()
{
    static const G g{{},
                     words("true false"),
                     {},
                     {},
                     {},
                     {},
                     {u"#"},
                     std::nullopt,
                     {tripleDouble, {u"'''", true, false, false}, doubleEscaped, singlePlain},
                     LineKeys::equals,
                     noCalls};
    return g;
}

// Two comment markers are accepted. Being one unit long, they count only at the start or after a
// blank or one of a few separators, so the semicolon in "path=a;b" opens no comment.
const G& G::ini()
{
    static const G g{{},
                     words("true false yes no on off"),
                     {},
                     {},
                     {},
                     {},
                     {u";", u"#"},
                     std::nullopt,
                     {doubleEscaped, singlePlain},
                     LineKeys::equals,
                     noCalls};
    return g;
}

std::optional<SyntaxLanguage> SyntaxLanguage::lookup(const std::optional<QString>& info)
{
    if (!info)
        return std::nullopt;
    // Lowercasing here means the names in the table below have to be lowercase as well.
    const QString lowered = info->toLower();
    QString word;
    qsizetype i = 0;
    // These units end the word, so "js{1,3}" gives "js" and "Swift title=x" gives "swift". They
    // are also skipped in front of it.
    auto separator = [](QChar c) { return c == u' ' || c == u'\t' || c == u'{' || c == u',' || c == u':'; };
    while (i < lowered.size() && separator(lowered[i]))
        ++i;
    while (i < lowered.size() && !separator(lowered[i]))
        word += lowered[i++];
    // Reached for an empty string or one made of separators alone.
    if (word.isEmpty())
        return std::nullopt;
    // Holds a pointer to the grammar function rather than the grammar, so filling the table builds
    // no grammar; one is built when a lookup first asks for it.
    struct Row {
        const char* names;
        Case kind;
        const SyntaxGrammar& (*grammar)();
    };
    // Names are separated by exactly one space, since they are split without dropping empty parts.
    // The last three rows have no grammar because their kinds have readers of their own.
    static const Row rows[] = {
        {"swift", Case::code, &G::swiftLanguage},
        {"javascript js jsx mjs cjs node", Case::code, &G::javascript},
        {"typescript ts tsx mts", Case::code, &G::typescript},
        {"python py python3 py3", Case::code, &G::python},
        {"java", Case::code, &G::java},
        {"kotlin kt kts", Case::code, &G::kotlin},
        {"c h", Case::code, &G::c},
        {"cpp c++ cc cxx hpp hh hxx", Case::code, &G::cpp},
        {"objc objective-c objectivec objective-cpp m mm", Case::code, &G::objectiveC},
        {"csharp cs c# dotnet", Case::code, &G::csharp},
        {"go golang", Case::code, &G::go},
        {"rust rs", Case::code, &G::rust},
        {"ruby rb", Case::code, &G::ruby},
        {"php", Case::code, &G::php},
        {"lua", Case::code, &G::lua},
        {"sql mysql postgres postgresql sqlite pgsql plsql tsql psql", Case::code, &G::sql},
        {"bash sh shell zsh ksh console shell-session shellscript terminal", Case::code, &G::shell},
        {"dockerfile docker", Case::code, &G::dockerfile},
        {"json jsonc json5 jsonl", Case::code, &G::json},
        {"yaml yml", Case::code, &G::yaml},
        {"toml", Case::code, &G::toml},
        {"ini conf cfg properties", Case::code, &G::ini},
        {"html htm xhtml xml svg plist xsl xaml", Case::markup, nullptr},
        {"css scss less", Case::stylesheet, nullptr},
        {"diff patch udiff", Case::diff, nullptr},
    };
    // Built once, on the first lookup that gets this far. It stores pointers to the rows, which is
    // sound because they are static too. If a name stood in two rows, the later row would win.
    static const QHash<QString, const Row*> byName = [] {
        QHash<QString, const Row*> map;
        for (const Row& row : rows) {
            for (const QString& name : QString::fromLatin1(row.names).split(u' '))
                map.insert(name, &row);
        }
        return map;
    }();
    // An unknown word gives a null row. The grammar function may be null as well, so it is tested
    // before it is called.
    if (const Row* row = byName.value(word))
        return SyntaxLanguage{row->kind, row->grammar ? &row->grammar() : nullptr};
    return std::nullopt;
}

} // namespace kv
