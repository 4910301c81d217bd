/*
 * Checks how link parameters are decoded into an input, written back as encoded items, shortened
 * for display and mapped onto declared names. Most parsing cases go through one helper that chains
 * decoding and interpretation, and the round-trip case adds a second helper that rebuilds a query
 * from the written items. Equality of whole inputs carries most checks, so a value that lands in
 * the wrong field fails too.
 */
#include "core/deep_link_input.h"

#include "testing/qt_test_printers.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Fields = DeepLinkInput::Fields;

// Either step can refuse: broken percent escapes or UTF-8 stop in decoding, unsuitable values in
// interpretation. Callers see the same empty result for both.
std::optional<DeepLinkInput> readQuery(const QString& query)
{
    auto items = decodeQueryItems(query);
    if (!items)
        return std::nullopt;
    return DeepLinkInput::fromQueryItems(*items);
}

QString encodedQuery(const DeepLinkInput& input)
{
    QStringList parts;
    // The values are already percent-encoded, so they are joined as they are; encoding again would
    // turn "%20" into "%2520". Each written item must have a value, since it is dereferenced
    // unchecked.
    for (const auto& item : input.queryItems())
        parts << item.name + u'=' + *item.value;
    return parts.join(u'&');
}

TEST(DeepLinkInput, ReadsTheThreeParametersInAnyLetterCase)
{
    DeepLinkInput hello;
    hello.fallbackText = QStringLiteral("hello");
    EXPECT_EQ(readQuery("fallbackText=hello"), hello);
    EXPECT_EQ(readQuery("FALLBACKTEXT=hello"), hello);
    // When a name is repeated, the last value wins.
    EXPECT_EQ(readQuery("fallbackText=first&fallbackText=hello"), hello);
    // Unknown names are skipped, whether their value is empty or there is no "=" at all.
    EXPECT_EQ(readQuery("foo=&fallbackText=hello&bar"), hello);
    // "+" is no space in a link.
    EXPECT_EQ(readQuery("fallbackText=a+b")->fallbackText, QStringLiteral("a+b"));

    // The decoded JSON is {"name":"Ada","n":2,"ok":true,"f":1.5}. Numbers and booleans are kept as
    // their text, so 2 becomes "2".
    auto named = readQuery(R"(arguments=%7B%22name%22%3A%22Ada%22%2C%22n%22%3A2%2C%22ok%22%3Atrue%2C%22f%22%3A1.5%7D)");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->arguments, DeepLinkInput::Arguments::named(Fields{{"name", "Ada"}, {"n", "2"}, {"ok", "true"}, {"f", "1.5"}}));

    // This decodes to []. An empty array still counts as given arguments, unlike a link without
    // the parameter.
    auto emptyArray = readQuery("arguments=%5B%5D");
    ASSERT_TRUE(emptyArray);
    EXPECT_FALSE(emptyArray->isEmpty());
    EXPECT_EQ(emptyArray->arguments, DeepLinkInput::Arguments::positional({}));

    auto list = readQuery(R"(context=[{"a":"1"},{"b":"2"}])");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->context, DeepLinkInput::Context::list({Fields{{"a", "1"}}, Fields{{"b", "2"}}}));
}

TEST(DeepLinkInput, UnreadableValuesMakeTheWholeInputUnreadable)
{
    // One bad element spoils the whole input: null or nested values, text that is no JSON, a list
    // mixing objects and numbers, a bare string as context. The last two fail in decoding: "zz" is
    // no hex pair, and C3 starts a two-byte sequence that never ends.
    for (const char* query : {
             R"(arguments=[null])",
             R"(arguments={"a":null})",
             R"(arguments={"a":{"b":"c"}})",
             R"(arguments=not json)",
             R"(context=[{"a":"1"},5])",
             R"(context="text")",
             "fallbackText=%zz",
             "fallbackText=%C3",
         }) {
        EXPECT_FALSE(readQuery(QString::fromUtf8(query))) << query;
    }
}

TEST(DeepLinkInput, ValueSizeLimitCountsUtf8BytesOfAnyItem)
{
    const QString atLimit(DeepLinkInput::maxValueBytes, u'a');
    // The limit is inclusive; one more byte is refused.
    EXPECT_TRUE(DeepLinkInput::fromQueryItems({{"fallbackText", atLimit}}));
    EXPECT_FALSE(DeepLinkInput::fromQueryItems({{"fallbackText", atLimit + u'a'}}));
    // The limit also holds for names that are otherwise ignored.
    EXPECT_FALSE(DeepLinkInput::fromQueryItems({{"foo", QString(70000, u'x')}}));
    // Two bytes each in UTF-8: half as many characters reach the limit.
    EXPECT_FALSE(DeepLinkInput::fromQueryItems({{"fallbackText", QString(DeepLinkInput::maxValueBytes / 2 + 1, u'é')}}));
}

TEST(DeepLinkInput, WritesEncodedItemsAndReadsThemBack)
{
    DeepLinkInput input;
    input.fallbackText = QStringLiteral("a/b & c");
    // The keys are given as b, a but written as a, b, so equal inputs give equal text.
    input.arguments = DeepLinkInput::Arguments::named({{"b", "2"}, {"a", "x/y"}});
    EXPECT_EQ(input.queryItems()[0], (UrlQueryItem{"fallbackText", QStringLiteral("a%2Fb%20%26%20c")}));
    EXPECT_EQ(DeepLinkInput::jsonText(*input.arguments), QStringLiteral(R"({"a":"x/y","b":"2"})"));

    const std::vector<DeepLinkInput> inputs = [] {
        std::vector<DeepLinkInput> list(4);
        list[0].fallbackText = QStringLiteral("Grüße = 100% ✓ +1");
        // An empty string must survive as an element, and "&=" must not be taken for query
        // separators.
        list[1].arguments = DeepLinkInput::Arguments::positional({"x", "", "&="});
        list[2].context = DeepLinkInput::Context::list({Fields{{"name", "n"}, {"link", "https://e.x/?q={q}"}}, Fields{}});
        list[3].fallbackText = QStringLiteral("t");
        // Empty named arguments must come back as present and named, not as absent or as an empty
        // array.
        list[3].arguments = DeepLinkInput::Arguments::named({});
        list[3].context = DeepLinkInput::Context::fields({{"text", "line\nbreak"}});
        return list;
    }();
    for (const auto& original : inputs)
        EXPECT_EQ(readQuery(encodedQuery(original)), original) << encodedQuery(original).toStdString();
}

TEST(DeepLinkInput, SummaryJoinsAndCuts)
{
    DeepLinkInput input;
    input.fallbackText = QStringLiteral("hello");
    input.arguments = DeepLinkInput::Arguments::positional({"x", "y"});
    EXPECT_EQ(input.summary(), QStringLiteral(R"(hello · ["x","y"])"));
    EXPECT_EQ(DeepLinkInput{}.summary(), QString());

    DeepLinkInput longText;
    longText.fallbackText = QString(200, u'z');
    EXPECT_EQ(longText.summary(), QString(160, u'z') + QStringLiteral("…"));
    EXPECT_EQ(longText.fullText(), QString(200, u'z'));

    // Characters as the user sees them: an emoji or an accented letter of two code points counts
    // once and is never cut in half.
    const QString face = QString::fromUtf8("😀");
    const QString accented = QStringLiteral("e\u0301");
    DeepLinkInput wide;
    wide.fallbackText = face.repeated(200);
    // Each face takes two UTF-16 units, so the kept part is 320 units long. Cutting by units would
    // stop after 80 faces.
    EXPECT_EQ(wide.summary(), face.repeated(160) + QStringLiteral("…"));
    wide.fallbackText = accented.repeated(160);
    EXPECT_EQ(wide.summary(), accented.repeated(160));
    EXPECT_EQ(DeepLinkInput::characterCount(face.repeated(3) + accented), 4);
}

TEST(DeepLinkInput, MapsValuesOntoDeclaredNames)
{
    DeepLinkInput named;
    named.arguments = DeepLinkInput::Arguments::named({{"city", "Oslo"}, {"zip", "0150"}});
    // The undeclared "zip" is dropped, and "name" gets no entry because nothing was given for it.
    EXPECT_EQ(named.values({"name", "city"}), (std::map<QString, QString>{{"city", "Oslo"}}));

    DeepLinkInput positional;
    positional.arguments = DeepLinkInput::Arguments::positional({"Ada", "Oslo", "extra"});
    // Values are paired with names by position; the third has no name left and is dropped.
    EXPECT_EQ(positional.values({"name", "city"}), (std::map<QString, QString>{{"name", "Ada"}, {"city", "Oslo"}}));

    DeepLinkInput fallback;
    fallback.fallbackText = QStringLiteral("Ada");
    // Plain text fills the first declared name.
    EXPECT_EQ(fallback.values({"name", "city"}), (std::map<QString, QString>{{"name", "Ada"}}));

    DeepLinkInput n;
    n.arguments = DeepLinkInput::Arguments::named({{"n", "5"}});
    // Keys are one-based positions in the declared list: "n" is second, so "$2". "q" has no value
    // and leaves no "$1".
    EXPECT_EQ(n.commandValues({"q", "n"}), (std::map<QString, QString>{{"$2", "5"}}));
    // Context takes no part.
    DeepLinkInput contextOnly;
    contextOnly.context = DeepLinkInput::Context::fields({{"q", "x"}});
    EXPECT_TRUE(contextOnly.commandValues({"q"}).empty());

    DeepLinkInput v1, v2, v3;
    v1.arguments = DeepLinkInput::Arguments::named({{"volume", "40"}});
    v2.arguments = DeepLinkInput::Arguments::positional({"40"});
    v3.fallbackText = QStringLiteral("40");
    for (const auto& v : {v1, v2, v3})
        EXPECT_EQ(v.volumeValue(), QStringLiteral("40"));
    EXPECT_EQ(DeepLinkInput{}.volumeValue(), std::nullopt);
}

} // namespace
} // namespace kv
