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
    const Case cases[] = {
        {"See [the docs](https://example.com/docs) and https://other.org/page.",
         {{"the docs", "https://example.com/docs"}, {"other.org", "https://other.org/page"}}},
        // The same address again (another case, a trailing slash) is one source.
        {"[A](https://a.example/x) then [B](https://A.example/x/) then https://a.example/x",
         {{"A", "https://a.example/x"}}},
        {"Not the web: [mail](mailto:x@y.z), ftp://files.example/a, file:///etc/passwd", {}},
        {"(see https://www.news.example/story), done", {{"news.example", "https://www.news.example/story"}}},
        {"[](https://untitled.example/a)", {{"untitled.example", "https://untitled.example/a"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const auto found = ChatReference::extract(QString::fromUtf8(c.text));
        std::vector<std::pair<QString, QString>> got;
        for (const ChatReference& reference : found)
            got.emplace_back(reference.title, reference.url.toString());
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(ChatReference, HostLabelsAndCitationNumbers)
{
    EXPECT_EQ(ChatReference::hostLabel(QUrl(QStringLiteral("https://www.example.com/a"))), QStringLiteral("example.com"));
    // Only the exact lower-case prefix goes.
    EXPECT_EQ(ChatReference::hostLabel(QUrl(QStringLiteral("https://wwwx.example.com/"))), QStringLiteral("wwwx.example.com"));
    EXPECT_EQ(ChatReference::hostLabel(QUrl(QStringLiteral("urn:isbn:123"))), QStringLiteral("urn:isbn:123"));

    const auto numbers = ChatReference::citationNumbers(
        {{QStringLiteral("one"), QUrl(QStringLiteral("https://One.example/a/"))}, {QStringLiteral("two"), QUrl(QStringLiteral("https://two.example"))}});
    EXPECT_EQ(numbers.value(QStringLiteral("https://one.example/a")), 1);
    EXPECT_EQ(numbers.value(QStringLiteral("https://two.example")), 2);
}

} // namespace
} // namespace kv
