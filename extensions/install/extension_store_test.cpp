/*
 * Pins down how store and GitHub answers are read and how addresses, counts and error sentences
 * are built from them. Every case calls the functions directly on literal bytes or strings, so no
 * network or shared fixture is involved and the order of the tests does not matter. Store answers
 * pass through store_response::listings into ExtensionListing, which is then checked through its
 * own JSON form. Pasted text passes through github::parse into an ExtensionGitHubSource, from
 * which the summary and the tree and raw addresses are made. Failures are compared as
 * ExtensionStoreError values, so both the kind and the wording are part of what is fixed here.
 */
#include "extensions/install/extension_store.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv::extensions {
namespace {

// Puts comma-separated entries into the "data" array that listings() expects, so a test spells out
// only the entries. An entry "{}" gives {"data":[{}]}.
QByteArray searchAnswer(const QString& entries)
{
    return (QStringLiteral("{\"data\":[") + entries + QStringLiteral("]}")).toUtf8();
}

TEST(ExtensionStoreTest, SearchEntriesBecomeListingsOrAreSkipped)
{
    // Entries 1 and 4 survive. Entry 1 has only a handle, so that becomes the author, while entry
    // 4 has both and the name wins. Entry 4 also lacks a title, which then falls back to its name
    // "d"; the empty title of entry 1 does not.
    const auto result = store_response::listings(searchAnswer(
        R"({"id":"1","name":"a","download_url":"https://s/a.zip","title":"","author":{"handle":"h"},"icons":{"dark":"https://s/d.png"},"commands":[{}]},)"
        R"({"id":"2","name":"b","download_url":"https://s/b.zip","status":"Active"},)"
        R"({"id":"3","name":"c","download_url":null,"title":null},)"
        R"({"id":"4","name":"d","download_url":"https://s/d.zip","author":{"name":"N","handle":"h"},"icons":{"light":"::"},"status":"active","download_count":12,"commit_sha":"abc"})"));
    ASSERT_TRUE(result.has_value()) << result.error().message().toStdString();
    // Must be an ASSERT: the lines below index the vector at 0 and 1.
    ASSERT_EQ(result->size(), 2u); // a capitalised status and a missing download are skipped
    const ExtensionListing& a = (*result)[0];
    EXPECT_EQ(a.title, QString()); // present but empty stays empty
    EXPECT_EQ(a.author, QStringLiteral("h"));
    EXPECT_FALSE(a.lightIconURL);
    EXPECT_EQ(a.darkIconURL, QUrl(QStringLiteral("https://s/d.png")));
    EXPECT_EQ(a.commandCount, 1);
    const ExtensionListing& d = (*result)[1];
    EXPECT_EQ(d.title, QStringLiteral("d"));
    EXPECT_EQ(d.author, QStringLiteral("N"));
    EXPECT_FALSE(d.lightIconURL); // unparsable icon: no icon, listing kept
    EXPECT_EQ(d.downloadCount, 12);
    EXPECT_EQ(d.commitSHA, QStringLiteral("abc"));
    EXPECT_EQ(d.commandCount, 0);
}

TEST(ExtensionStoreTest, AnswersThatDoNotDecodeFailAsAWhole)
{
    // In turn: no "data", an entry without its id, a count sent as a string, an author that is no
    // object, and bytes that are not JSON. Unlike a missing download, which drops one entry, a
    // field of the wrong type fails the whole answer. The fourth case has both faults, and the
    // failure wins over the skip.
    for (const QByteArray& bytes : {QByteArray("{}"), searchAnswer(R"({"name":"x"})"),
                                    searchAnswer(R"({"id":"1","name":"a","download_url":"https://s/a.zip","download_count":"12"})"),
                                    searchAnswer(R"({"id":"1","name":"a","author":"someone"})"), QByteArray("not json")}) {
        const auto result = store_response::listings(bytes);
        ASSERT_FALSE(result.has_value()) << bytes.toStdString();
        EXPECT_EQ(result.error(), ExtensionStoreError::decodingFailed());
    }
}

TEST(ExtensionStoreTest, ListingJsonRoundTripsAndLeavesOutAbsentOptionals)
{
    // The fields are filled by position, so a reordering of the struct's members shows up here.
    // The summary is deliberately empty: it must still be written, because fromJson requires the
    // key.
    ExtensionListing listing{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("Title"), QString(), QStringLiteral("me"),
                             QUrl(QStringLiteral("https://s/l.png")), std::nullopt, 3, std::nullopt,
                             QUrl(QStringLiteral("https://s/x.zip")), QStringLiteral("c0ffee")};
    const QJsonObject json = listing.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("darkIconURL")));
    EXPECT_FALSE(json.contains(QStringLiteral("downloadCount")));
    EXPECT_EQ(ExtensionListing::fromJson(json), listing);
    // Nine billion does not fit in 32 bits, so a count narrowed to int anywhere on the way would
    // not compare equal. This trip also goes through JSON text, where numbers are doubles; whole
    // numbers up to 2^53 survive that exactly.
    listing.downloadCount = 9'000'000'000;
    listing.darkIconURL = QUrl(QStringLiteral("https://s/d.png"));
    EXPECT_EQ(ExtensionListing::fromJson(QJsonDocument::fromJson(QJsonDocument(listing.toJson()).toJson()).object()), listing);
    // Each damage starts from the good object, so only one key is wrong at a time. An empty
    // download address counts as no address, and a missing summary is refused although an empty
    // one is accepted.
    QJsonObject broken = json;
    broken.insert(QStringLiteral("downloadURL"), QString());
    EXPECT_FALSE(ExtensionListing::fromJson(broken));
    broken = json;
    broken.remove(QStringLiteral("summary"));
    EXPECT_FALSE(ExtensionListing::fromJson(broken));
}

TEST(ExtensionStoreTest, CompactCount)
{
    // Thousands are cut, not rounded: 1999 gives "1k" and 999,999 gives "999k", never "1000k".
    // Millions are rounded, with one decimal below ten million: 9,960,000 gives "10.0M", while
    // 10,000,000 already gives "10M" and 12,600,000 gives "13M". Below 1000, negatives included,
    // the number is printed as it is.
    const std::pair<std::int64_t, const char*> cases[] = {{0, "0"},         {-5, "-5"},         {999, "999"},     {1000, "1k"},
                                                          {1999, "1k"},     {999'999, "999k"},  {1'000'000, "1.0M"}, {2'540'000, "2.5M"},
                                                          {9'960'000, "10.0M"}, {10'000'000, "10M"}, {12'600'000, "13M"}};
    for (const auto& [n, text] : cases)
        EXPECT_EQ(ExtensionListing::compactCount(n), QString::fromLatin1(text)) << n;
}

TEST(ExtensionStoreTest, StoreAddresses)
{
    const QUrl base(QStringLiteral("https://store.example"));
    // The ampersand typed by the user has to arrive as %26; left bare it would end the q parameter
    // and start a new one.
    EXPECT_EQ(store_response::searchURL(base, QStringLiteral("two words&x"), 1)->toString(QUrl::FullyEncoded),
              QStringLiteral("https://store.example/frontend_api/extensions/search?q=two%20words%26x&page=1&platform=macOS"));
    // An empty search still sends "q=", so the address keeps the same three parameters.
    EXPECT_EQ(store_response::searchURL(base, QString(), 1)->toString(QUrl::FullyEncoded),
              QStringLiteral("https://store.example/frontend_api/extensions/search?q=&page=1&platform=macOS"));
    EXPECT_EQ(store_response::lookupURL(base, QStringLiteral("a-1"), QStringLiteral("ext-2"))->toString(QUrl::FullyEncoded),
              QStringLiteral("https://store.example/api/v1/extensions/a-1/ext-2"));
    // An empty handle or name would leave an empty path segment, so no address is given at all.
    EXPECT_FALSE(store_response::lookupURL(base, QString(), QStringLiteral("x")));
    EXPECT_FALSE(store_response::lookupURL(base, QStringLiteral("x"), QString()));
}

TEST(ExtensionStoreTest, ErrorSentences)
{
    using K = ExtensionStoreError::Kind;
    // A rejection passes its text through untouched, while the next two put a fixed lead in front
    // of theirs.
    EXPECT_EQ(ExtensionStoreError::rejected(QStringLiteral("as is")).message(), QStringLiteral("as is"));
    EXPECT_EQ(ExtensionStoreError::downloadFailed(QStringLiteral("HTTP 500")).message(), QStringLiteral("Download failed: HTTP 500"));
    EXPECT_EQ(ExtensionStoreError::buildFailed(QStringLiteral("x")).message(), QStringLiteral("The extension didn't build: x"));
    EXPECT_EQ(ExtensionStoreError::of(K::notAnExtension).message(), QStringLiteral("That download didn't contain a Raycast extension."));
    EXPECT_EQ(ExtensionStoreError::of(K::malformedResponse).message(),
              QStringLiteral("The server answered with something this version doesn't understand."));
}

TEST(ExtensionGitHubSourceTest, ParsesWhatUsersPaste)
{
    const ExtensionGitHubSource root{QStringLiteral("owner"), QStringLiteral("repo"), QString(), QStringLiteral("HEAD")};
    // All of these must mean the same source: no path, and "HEAD" standing for the default branch.
    // Outer white space, a ".git" ending, extra slashes, the query and the fragment all fall away.
    for (const char* text : {"owner/repo", "  owner/repo\n", "owner/repo.git", "owner/repo/", "https://github.com/owner/repo",
                             "https://www.github.com/owner/repo", "https://github.com/owner/repo?tab=x", "github.com/owner/repo#readme",
                             "git@github.com:owner/repo.git", "owner//repo"})
        EXPECT_EQ(github::parse(QString::fromUtf8(text)), root) << text;
    // The segment after "tree" is the ref and the rest is the folder, so a ref is always a single
    // segment here.
    EXPECT_EQ(github::parse(QStringLiteral("owner/repo/tree/main/extensions/my-ext")),
              (ExtensionGitHubSource{QStringLiteral("owner"), QStringLiteral("repo"), QStringLiteral("extensions/my-ext"), QStringLiteral("main")}));
    EXPECT_EQ(github::parse(QStringLiteral("owner/repo/tree/main")),
              (ExtensionGitHubSource{QStringLiteral("owner"), QStringLiteral("repo"), QString(), QStringLiteral("main")}));
    // The owner may hold a letter outside ASCII, and the repository may hold "_" and "."; the list
    // below shows that the owner may hold neither of those two.
    EXPECT_EQ(github::parse(QStringLiteral("own\u00e9r/my_repo.js"))->repository, QStringLiteral("my_repo.js"));
    for (const char* text : {"owner/repo/blob/main/package.json", "owner/repo/tree", "word", "", "own_er/repo", "own.er/repo",
                             "HTTPS://github.com/owner/repo"})
        EXPECT_FALSE(github::parse(QString::fromUtf8(text))) << text;
}

TEST(ExtensionGitHubSourceTest, SummaryAndAddresses)
{
    // The raw endpoint ends in a slash on purpose and the API one does not: both must yield
    // addresses with single slashes.
    const GitHubEndpoints endpoints{QStringLiteral("https://api.example"), QStringLiteral("https://raw.example/"), QStringLiteral("github.com")};
    const ExtensionGitHubSource top{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("HEAD")};
    EXPECT_EQ(github::summary(top), QStringLiteral("a/b on its default branch"));
    const ExtensionGitHubSource folder{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c/d"), QStringLiteral("stable")};
    EXPECT_EQ(github::summary(folder), QStringLiteral("a/b/c/d at stable"));
    const ExtensionGitHubSource main{QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("main")};
    EXPECT_EQ(github::rawURL(main, endpoints, QStringLiteral("src/index.ts"))->toString(QUrl::FullyEncoded),
              QStringLiteral("https://raw.example/a/b/main/src/index.ts"));
    // A percent sign in a file name is data, so it becomes %25 and cannot be read as the start of
    // an escape.
    EXPECT_EQ(github::rawURL(main, endpoints, QStringLiteral("my file%.md"))->toString(QUrl::FullyEncoded),
              QStringLiteral("https://raw.example/a/b/main/my%20file%25.md"));
    EXPECT_EQ(github::treeURL(main, endpoints, QStringLiteral("main"), true)->toString(QUrl::FullyEncoded),
              QStringLiteral("https://api.example/repos/a/b/git/trees/main?recursive=1"));
    EXPECT_FALSE(github::treeURL(main, endpoints, QStringLiteral("main"), false)->hasQuery());
}

TEST(ExtensionGitHubSourceTest, TreeAnswers)
{
    // Three entries share the path "x". The blob is passed over because only a tree can be a child
    // folder, and of the two trees the first wins, giving "2". The unknown "mode" key does no
    // harm, and a missing "truncated" reads as false.
    const auto tree = github::decodeTree(R"({"tree":[{"path":"x","type":"blob","sha":"1"},{"path":"x","type":"tree","sha":"2","mode":"040000"},{"path":"x","type":"tree","sha":"3"}]})");
    ASSERT_TRUE(tree.has_value());
    EXPECT_FALSE(tree->truncated);
    EXPECT_EQ(github::childTree(tree->entries, QStringLiteral("x")), QStringLiteral("2"));
    EXPECT_FALSE(github::childTree(tree->entries, QStringLiteral("y")));
    EXPECT_EQ(github::decodeTree(R"({"message":"Not Found"})").error(), ExtensionStoreError::rejected(QStringLiteral("Not Found")));
    // An entry without its sha spoils the tree, and only then is "message" looked at. With neither
    // a usable tree nor a message, as in the next case, the answer is malformed.
    EXPECT_EQ(github::decodeTree(R"({"tree":[{"path":"x","type":"blob"}],"message":"no sha"})").error(),
              ExtensionStoreError::rejected(QStringLiteral("no sha")));
    EXPECT_EQ(github::decodeTree("[]").error().kind, ExtensionStoreError::Kind::malformedResponse);
    EXPECT_TRUE(github::decodeTree(R"({"tree":[],"truncated":true})")->truncated);
}

} // namespace
} // namespace kv::extensions
