/*
 * Fixes how links are sorted and how destinations compare. A table drives classify through the
 * four kinds and through texts that must be refused, while smaller tests call expandedPath and
 * schemeName directly. The paths are made up, which works because classify does not look at the
 * disk.
 */
#include "quicklinks/quicklink_destination.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

using Kind = QuicklinkDestination::Kind;

// In a row, nullopt as the kind means that the link must be refused. An empty payload on an
// accepted link leaves its address unchecked.
struct Case {
    const char* link;
    std::optional<Kind> kind;
    const char* payload; // the path, or the address's text
};

TEST(QuicklinkDestination, ClassifiesEveryKindOfLink)
{
    // The trailing slash is deliberate: "~" must still come out as "/home/ada".
    const QString home = QStringLiteral("/home/ada/");
    const std::vector<Case> cases{
        {"", std::nullopt, ""},
        {"  \n\t ", std::nullopt, ""},
        {"/nowhere/at all", Kind::path, "/nowhere/at all"},
        {"~", Kind::path, "/home/ada"},
        {"~/Notes/list.md", Kind::path, "/home/ada/Notes/list.md"},
        {"~bob/file", std::nullopt, ""},
        {"HTTPS://Example.com/a", Kind::web, "https://example.com/a"},
        {"smb://server/share", Kind::network, "smb://server/share"},
        {"mailto:ada@example.com", Kind::deeplink, "mailto:ada@example.com"},
        {"obsidian://open?vault=x", Kind::deeplink, "obsidian://open?vault=x"},
        {"file:///tmp/a%20b.txt", Kind::path, "/tmp/a b.txt"},
        // An argument's slash or NUL, escaped to keep it in its place, must not become a folder
        // step or cut the path short once decoded.
        {"file:///home/ada/docs/..%2F..%2F.ssh%2Fid_rsa", std::nullopt, ""},
        {"file:///home/ada/docs/..%2f.ssh", std::nullopt, ""},
        {"file:///home/ada/docs/a%00.pdf", std::nullopt, ""},
        {"file:///home/ada/docs/a%25%2A.pdf", Kind::path, "/home/ada/docs/a%*.pdf"},
        {"example.com:8080", Kind::web, "https://example.com:8080"},
        {"localhost:8080", std::nullopt, ""},
        {"http://localhost:8080", Kind::web, "http://localhost:8080"},
        {"192.168.0.1", std::nullopt, ""},
        {"example.com/search?q=x", Kind::web, "https://example.com/search?q=x"},
        {"com.app:open", std::nullopt, ""},
        {"exa mple.com", std::nullopt, ""},
        {"c:stuff", std::nullopt, ""},
        {"word", std::nullopt, ""},
        {"https://example.com/search?q={argument}", Kind::web, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        const auto destination = QuicklinkDestination::classify(QString::fromUtf8(c.link), home);
        // A fatal check, because the lines below dereference both optionals and need them to
        // agree.
        ASSERT_EQ(destination.has_value(), c.kind.has_value());
        if (!destination)
            continue;
        EXPECT_EQ(destination->kind(), *c.kind);
        // The template row stops here: its braces are percent-encoded, and only its kind matters.
        if (*c.payload == 0)
            continue;
        // Addresses are compared as QUrl, which puts scheme and host in lower case on both sides.
        if (destination->kind() == Kind::path)
            EXPECT_EQ(destination->filePath(), QString::fromUtf8(c.payload));
        else
            EXPECT_EQ(destination->url(), QUrl(QString::fromUtf8(c.payload)));
    }
}

TEST(QuicklinkDestination, HomeWithoutTrailingSlashJoinsWithOneSlash)
{
    EXPECT_EQ(QuicklinkDestination::expandedPath(QStringLiteral("~/a"), QStringLiteral("/home/ada")), QStringLiteral("/home/ada/a"));
    EXPECT_EQ(QuicklinkDestination::expandedPath(QStringLiteral("~/a"), QStringLiteral("/home/ada/")), QStringLiteral("/home/ada/a"));
}

TEST(QuicklinkDestination, SchemeNameRules)
{
    EXPECT_EQ(QuicklinkDestination::schemeName(QStringLiteral("HTTP://x")), QStringLiteral("http"));
    EXPECT_EQ(QuicklinkDestination::schemeName(QStringLiteral("x:abc")), std::nullopt);   // one letter
    EXPECT_EQ(QuicklinkDestination::schemeName(QStringLiteral("host:123")), std::nullopt); // a port
    EXPECT_EQ(QuicklinkDestination::schemeName(QStringLiteral("a.b:xyz")), std::nullopt);  // a dot
    // A plus sign is allowed inside a scheme, unlike the dot above.
    EXPECT_EQ(QuicklinkDestination::schemeName(QStringLiteral("web+app:x")), QStringLiteral("web+app"));
}

TEST(QuicklinkDestination, EqualityAndHashFollowKindAndPayload)
{
    const auto a = QuicklinkDestination::path(QStringLiteral("/a"));
    const auto b = QuicklinkDestination::web(QUrl(QStringLiteral("https://a")));
    EXPECT_EQ(a, QuicklinkDestination::path(QStringLiteral("/a")));
    EXPECT_NE(a, b);
    // Only equal values are checked for equal hashes; different values may collide, so a test for
    // unequal hashes would claim too much.
    EXPECT_EQ(qHash(a), qHash(QuicklinkDestination::path(QStringLiteral("/a"))));
}

} // namespace
} // namespace kv
