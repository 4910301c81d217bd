/*
 * Pins down which web addresses a reply's text yields as sources, and how those sources are
 * titled, labelled and numbered. A table of texts runs through the extractor and is compared as
 * title and address pairs; the other tests pass its output, or lists built by hand, to the
 * numbering and label helpers. Numbers are looked up by a normalised address, so these tests also
 * fix the form of that key.
 */
#include "ai/transcript/chat_references.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

TEST(ChatReference, ExtractsEachWebAddressOnceInTextOrder)
{
    struct Case {
        const char* text;
        std::vector<std::pair<QString, QString>> expected; // title, address
    };
    // An empty expected list means the text must yield no source at all.
    const Case cases[] = {
        {"See [the docs](https://example.com/docs) and https://other.org/page.",
         {{"the docs", "https://example.com/docs"}, {"other.org/page", "https://other.org/page"}}},
        // The same address again (another case, a trailing slash) is one source.
        {"[A](https://a.example/x) then [B](https://A.example/x/) then https://a.example/x",
         {{"A", "https://a.example/x"}}},
        // A link names an address better than the bare address, even one written before it.
        {"First https://b.example/p/. Then [Bee](https://b.example/p).", {{"Bee", "https://b.example/p"}}},
        {"[Bee](https://b.example/p) and later https://b.example/p/.", {{"Bee", "https://b.example/p"}}},
        {"[https://www.c.example/docs/guide/](https://www.c.example/docs/guide/)",
         {{"c.example/docs/guide", "https://www.c.example/docs/guide/"}}},
        {"Not the web: [mail](mailto:x@y.z), ftp://files.example/a, file:///etc/passwd", {}},
        {"Capitals are not the scheme: HTTPS://upper.example/a", {}},
        {"Nothing after it: https:// and no host: https://?q=1", {}},
        {"(see https://www.news.example/story), done and https://t.example/x_*!?;:",
         {{"news.example/story", "https://www.news.example/story"}, {"t.example/x", "https://t.example/x"}}},
        // Code is an example, not a source; an unclosed fence runs to the end.
        {"Use `https://code.example/a` or\n```\nhttps://fenced.example\n```\nhttps://kept.example\n```sh\nhttps://open.example",
         {{"kept.example", "https://kept.example"}}},
        {"[  spaced title  ](https://s.example/)", {{"spaced title", "https://s.example/"}}},
        // A title across lines is no link: the address counts as bare.
        {"[two\nlines](https://l.example/a)", {{"l.example/a", "https://l.example/a"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto found = ChatReference::extract(QString::fromUtf8(c.text));
        // Plain pairs let one comparison check titles, addresses, count and order together.
        std::vector<std::pair<QString, QString>> got;
        for (const ChatReference& reference : found)
            got.emplace_back(reference.title, reference.url.toString());
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(ChatReference, KeepsTheFirstEightInTextOrder)
{
    // Ten distinct hosts, site0 to site9, are two more than `kMaxReferences`, so the cut falls
    // after site7.
    QString text;
    for (int i = 0; i < 10; ++i)
        text += QStringLiteral("https://site%1.example/ ").arg(i);
    const auto references = ChatReference::extract(text);
    ASSERT_EQ(references.size(), 8u);
    const auto numbers = ChatReference::citationNumbers(references);
    // Numbers count from 1: site0 has 1 and site7 has 8.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(numbers.value(QStringLiteral("https://site%1.example").arg(i)), i + 1);
    // The ninth address was cut before numbering, so its key must be missing rather than mapped to
    // 0.
    EXPECT_FALSE(numbers.contains(QStringLiteral("https://site8.example")));
}

TEST(ChatReference, HostLabelsAndCitationNumbers)
{
    EXPECT_EQ(ChatReference::hostLabel(QUrl(QStringLiteral("https://www.example.com/a"))), QStringLiteral("example.com"));
    // Only the exact lower-case prefix goes.
    EXPECT_EQ(ChatReference::hostLabel(QUrl(QStringLiteral("https://wwwx.example.com/"))), QStringLiteral("wwwx.example.com"));
    // A urn has no host, so the whole address is the label.
    EXPECT_EQ(ChatReference::hostLabel(QUrl(QStringLiteral("urn:isbn:123"))), QStringLiteral("urn:isbn:123"));
    // The port goes too, and a path of one slash adds nothing.
    EXPECT_EQ(ChatReference::displayTitle(QUrl(QStringLiteral("https://www.example.com:8080/"))), QStringLiteral("example.com"));
    // The query and fragment are dropped, while the slash inside the path stays.
    EXPECT_EQ(ChatReference::displayTitle(QUrl(QStringLiteral("https://example.com/a/b?q=1#f"))), QStringLiteral("example.com/a/b"));

    // The keys looked up below have a lower-case host and no closing slash, whatever the
    // reference's own address has.
    const auto numbers = ChatReference::citationNumbers(
        {{QStringLiteral("one"), QUrl(QStringLiteral("https://One.example/a/"))}, {QStringLiteral("two"), QUrl(QStringLiteral("https://two.example"))}});
    EXPECT_EQ(numbers.value(QStringLiteral("https://one.example/a")), 1);
    EXPECT_EQ(numbers.value(QStringLiteral("https://two.example")), 2);
    // A second reference of the same address does not take the number from the first.
    const auto shared = ChatReference::citationNumbers({{QStringLiteral("one"), QUrl(QStringLiteral("https://one.example"))},
                                                        {QStringLiteral("again"), QUrl(QStringLiteral("https://ONE.example/"))}});
    // Size 1 shows that both spellings gave one key; the value 1 shows that the second did not
    // overwrite it with 2.
    EXPECT_EQ(shared.size(), 1);
    EXPECT_EQ(shared.value(QStringLiteral("https://one.example")), 1);
}

} // namespace
} // namespace kv
