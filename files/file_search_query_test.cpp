/*
 * Pins down what the pure query functions return: how typed text becomes a path and folded terms,
 * how names are matched and scored, which types the filters admit, and how result records are
 * built from paths and URLs. Several tests run a table of cases through one function and print the
 * failing input. Paths and the home folder are plain arguments, so none of the named files has to
 * exist.
 */
#include "files/file_search_query.h"

#include <gtest/gtest.h>

#include <set>

namespace kv::files {
namespace {

using namespace FileSearchQuery;

TEST(FileSearchQueryTest, Parsing)
{
    auto report = parse("  Report  ");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->terms, std::vector<std::string> {"report"});
    EXPECT_FALSE(report->path);
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("   "));

    struct Case {
        const char* text;
        std::optional<QString> path;
        std::vector<std::string> terms;
    };
    // Path and terms are found independently. Terms come from the typed text, split at spaces and
    // "/" without decoding, so the FILE URL gives the path "/tmp/a b" but the term "a%20b". A URL
    // with another host, a query part, an encoded slash or a doubled leading slash gives no path,
    // yet keeps its terms.
    const Case cases[] = {
        {"~", QString("~"), {}},
        {"~/", QString("~/"), {}},
        {"/Users/ann/Desktop", QString("/Users/ann/Desktop"), {"users", "ann", "desktop"}},
        {"~/Documents/report 2024", QString("~/Documents/report 2024"), {"documents", "report", "2024"}},
        {"FILE:///tmp/a%20b", QString("/tmp/a b"), {"file:", "tmp", "a%20b"}},
        {"file://server/x", std::nullopt, {"file:", "server", "x"}},
        {"file:///a?b", std::nullopt, {"file:", "a?b"}},
        {"file:///a%2fb", std::nullopt, {"file:", "a%2fb"}},
        {"file:////x", std::nullopt, {"file:", "x"}},
        {"file://localhost/tmp", QString("/tmp"), {"file:", "localhost", "tmp"}},
    };
    for (const Case& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->path, c.path) << c.text;
        EXPECT_EQ(parsed->terms, c.terms) << c.text;
    }
    auto two = parse("annual report");
    EXPECT_EQ(two->joined, "annual report");
    EXPECT_EQ(fold("Café"), "cafe");
    EXPECT_EQ(fold("README"), "readme");
}

TEST(FileSearchQueryTest, Searchable)
{
    // Three characters are needed after trimming, except that "~", "/" and "~/" pass as they are.
    // Characters are counted as a reader sees them: an "e" with a combining accent plus "a" is
    // three UTF-16 units but two characters, so it is refused.
    const std::pair<const char*, bool> cases[] = {{"ab", false}, {"abc", true}, {"~", true}, {"/", true},
                                                  {"~/", true}, {"/a", false}, {"  ab  ", false},
                                                  // Two characters in three or four UTF-16 units.
                                                  {"e\u0301a", false}, {"\U0001F600a", false}, {"\U0001F600ab", true}};
    for (auto [text, searchable] : cases)
        EXPECT_EQ(isSearchable(QString::fromUtf8(text)), searchable) << text;
}

TEST(FileSearchQueryTest, WordStartsBonusesAndScores)
{
    // The capital after "y" begins a word at offset 2; in lower case, on the next line, the same
    // offset does not.
    EXPECT_TRUE(startsWord("report", "MyReport.pdf", *firstOccurrence("report", "MyReport.pdf")));
    EXPECT_FALSE(startsWord("report", "myreport.pdf", 2));
    EXPECT_TRUE(startsWord("report", "my-report", 3));
    EXPECT_TRUE(startsWord("ab", "xab ab", 1)); // a later occurrence starts a word
    EXPECT_EQ(positionBonus("rep", 0, "rep.txt"), 2500);
    EXPECT_EQ(positionBonus("port", 2, "report"), 500);

    EXPECT_EQ(nameScore({"notes"}, "notes", "notes", 0), 6480);
    EXPECT_EQ(nameScore({"notes"}, "notes", "notes", 2), 9480);
    const std::vector<std::string> terms {"annual", "report"};
    const std::string_view first = "annual report.pdf", second = "report annual.pdf";
    // Both names are 17 bytes long and hold both terms, so the length part, -68, is equal: 3932
    // against 1432. The gap comes from the order of the terms alone.
    EXPECT_EQ(nameScore(terms, "annual report", first, 0), -4 * 17 + 2500 + 1500);
    EXPECT_EQ(nameScore(terms, "annual report", second, 0), -4 * 17 + 1000 + 500);
    EXPECT_EQ(nameScore(terms, "annual report", "annual.pdf", 0), std::nullopt);
}

// The search loop scans sixteen starts at a time; it must find exactly what a byte-by-byte
// scan finds, at every offset, in long and short names, for capitals, and for bytes that
// differ from a term byte only in the case bit.
TEST(FileSearchQueryTest, FirstOccurrenceAgreesWithAPlainScan)
{
    // Only ASCII capitals are lowered. Working in unsigned char matters where char is signed: a
    // byte above 0x7F would otherwise be negative on one side of the comparison.
    auto lower = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
    };
    auto plain = [&](std::string_view term, std::string_view name, std::size_t from) -> std::optional<std::size_t> {
        if (term.empty())
            return from <= name.size() ? std::optional<std::size_t>(from) : std::nullopt;
        // Written as a sum, because name.size() - term.size() would wrap around for a name shorter
        // than the term.
        for (std::size_t i = from; i + term.size() <= name.size(); ++i) {
            std::size_t k = 0;
            while (k < term.size() && lower(name[i + k]) == static_cast<unsigned char>(term[k]))
                ++k;
            if (k == term.size())
                return i;
        }
        return std::nullopt;
    };
    // "@" and 0x60, like "[" and "{", differ only in bit 0x20, as "A" and "a" do, so a scan that
    // merely ignored that bit would confuse them. The last two bytes are drawn singly, so names
    // need not be valid UTF-8.
    const std::string alphabet = "aAbB@`[{_.-1 \xC3\xA9";
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The upper half is returned because the low bits of such a generator repeat after few
        // steps.
        return seed >> 16;
    };
    for (int round = 0; round < 4000; ++round) {
        std::string name, term;
        const std::size_t nameLength = next() % 70;
        for (std::size_t i = 0; i < nameLength; ++i)
            name.push_back(alphabet[next() % alphabet.size()]);
        const std::size_t termLength = next() % 5;
        for (std::size_t i = 0; i < termLength; ++i) {
            char c = alphabet[next() % alphabet.size()];
            // About three in four capitals are lowered, which leaves most terms able to match
            // while the rest still try a capital.
            term.push_back(c >= 'A' && c <= 'Z' && next() % 4 != 0 ? static_cast<char>(c + 32) : c);
        }
        // The start may lie past the end, such as 5 in a 2-byte name, where both scans must find
        // nothing.
        const std::size_t from = next() % 8;
        EXPECT_EQ(firstOccurrence(term, name, from), plain(term, name, from)) << term << " in " << name << " from " << from;
    }
    EXPECT_EQ(firstOccurrence("report", std::string(180, 'l') + "ReportX"), 180u);
    EXPECT_EQ(firstOccurrence("Report", "Report"), std::nullopt); // a capital in the term never matches
    EXPECT_EQ(firstOccurrence("a", "`A"), 1u);                    // 0x60 is not the capital of "a"
}

TEST(FileSearchQueryTest, TermHitsStopAtEightTerms)
{
    auto nine = parse("a b c d e f g h i");
    ASSERT_TRUE(nine);
    // All nine letters occur in the name, but `held` has one bit per term for the first eight,
    // hence 0xFF; the ninth is not reported.
    const auto hits = termHits(*nine, "abcdefghi", (1ull << 9) - 1);
    EXPECT_EQ(hits.held, 0xFF);
    auto query = parse("rep zzz");
    const auto some = termHits(*query, "my report", ((1ull << 25) - 1) | (1ull << 39));
    // Bit 0 stands for "rep", which also begins a word; "zzz" would add bit 1 and make this 3.
    EXPECT_EQ(some.held, 1);
    EXPECT_EQ(some.startingWords, 1);
}

TEST(FileSearchQueryTest, FiltersAdmitByType)
{
    struct Case {
        FileSearchFilter filter;
        const char* extension;
        bool directory;
        bool admitted;
    };
    // A directory is not always a folder to the filter: one ending in "app" is refused, one ending
    // in "old" is admitted. A file without an extension is refused as a document but passes `all`.
    const Case cases[] = {
        {FileSearchFilter::folders, "app", true, false},       {FileSearchFilter::folders, "old", true, true},
        {FileSearchFilter::folders, "", true, true},           {FileSearchFilter::folders, "txt", false, false},
        {FileSearchFilter::documents, "pdf", false, true},     {FileSearchFilter::documents, "txt", false, true},
        {FileSearchFilter::documents, "docx", false, true},    {FileSearchFilter::documents, "png", false, false},
        {FileSearchFilter::images, "png", false, true},        {FileSearchFilter::images, "jpg", false, true},
        {FileSearchFilter::audio, "mp3", false, true},         {FileSearchFilter::video, "mp4", false, true},
        {FileSearchFilter::archives, "zip", false, true},      {FileSearchFilter::archives, "gz", false, true},
        {FileSearchFilter::archives, "txt", false, false},     {FileSearchFilter::documents, "", false, false},
        {FileSearchFilter::all, "", false, true},              {FileSearchFilter::images, "qqqzz", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(admits(c.filter, contentType(c.extension, c.directory), c.directory), c.admitted)
            << int(c.filter) << " " << c.extension << " " << c.directory;
    EXPECT_EQ(title(FileSearchFilter::video), "Videos");
    EXPECT_EQ(emptyText(FileSearchFilter::audio), "No audio found");
}

TEST(FileSearchQueryTest, Results)
{
    auto folder = FileSearchResult::fromIdentifier("file:///Users/ann/Documents/", "/Users/ann");
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->id, "/Users/ann/Documents");
    EXPECT_EQ(folder->name, "Documents");
    EXPECT_EQ(folder->parentPath, "~");
    EXPECT_EQ(folder->parentName, "ann");
    EXPECT_TRUE(folder->isDirectory);
    EXPECT_FALSE(FileSearchResult::fromIdentifier("file:///a?x", "/h"));
    EXPECT_FALSE(FileSearchResult::fromIdentifier("https://x/a", "/h"));
    const auto top = FileSearchResult::derive("/etc", false, "/home/ann");
    EXPECT_EQ(top.parentPath, "/");
    EXPECT_EQ(top.parentName, "");
    EXPECT_EQ(homeRelativePath("/Users/ann/Documents", "/Users/ann"), "~/Documents");
    // A shared prefix is not enough: with no "/" after it, "/Users/annex" must not turn into
    // "~ex".
    EXPECT_EQ(homeRelativePath("/Users/annex", "/Users/ann"), "/Users/annex");
    EXPECT_EQ(homeRelativePath("/Users/ann/", "/Users/ann"), "~/");
    // With "/" as home, the home path already ends in the separator, so adding another before
    // comparing would miss "/etc/x".
    EXPECT_EQ(homeRelativePath("/etc/x", "/"), "~/etc/x");
    EXPECT_EQ(homeRelativePath("/", "/"), "~");
    EXPECT_EQ(homeRelativePath("/Users", "/Users/ann"), "/Users");
    // Both spellings of Documents shorten to "~/Documents", which is listed once.
    EXPECT_EQ(scopeDisplayPaths({"~/Documents", "/Users/ann/Documents", "/Volumes/Data"}, "/Users/ann"),
              (QStringList {"~/Documents", "/Volumes/Data"}));

    const std::vector<FileSearchResult> list {top, folder.value()};
    EXPECT_TRUE(isFirstResultSelected(list, QString("/etc")));
    EXPECT_FALSE(isFirstResultSelected(list, folder->id));
    EXPECT_FALSE(isFirstResultSelected(list, std::nullopt));
    EXPECT_FALSE(isFirstResultSelected({}, QString("/etc")));
}

// Linux names are bytes: a result's URL, which opening, revealing, copying and trashing go by,
// names the very file the index holds, even when its name is not UTF-8. The texts shown may
// replace what does not decode.
TEST(FileSearchQueryTest, ResultsKeepThePathBytesInTheirUrl)
{
    struct Case {
        std::string bytes;
        bool directory;
    };
    // "%", "#" and "?" have a meaning in URLs and must be escaped there for the path to come back
    // whole.
    const Case utf8[] = {{"/h/café x.txt", false}, {"/h/a%b#c?d;e", false}, {"/h/Docs", true}, {"/", true}, {"/h/\xe2\x80\xa8", false}};
    for (const Case& c : utf8) {
        // Valid UTF-8 gives what the text gives, field for field.
        EXPECT_EQ(FileSearchResult::fromPathBytes(c.bytes, c.directory, "/h"),
                  FileSearchResult::derive(QString::fromStdString(c.bytes), c.directory, "/h"))
            << c.bytes;
    }
    const Case raw[] = {{"/h/bad\xffname.txt", false}, {"/h/odd\xfe dir", true}, {"/h/odd\xfe dir/caf\xc3\xa9\xc3", false}};
    for (const Case& c : raw) {
        const FileSearchResult result = FileSearchResult::fromPathBytes(c.bytes, c.directory, "/h");
        // A directory's URL ends in "/", which localPathBytes() keeps; pathBytes() below gives the
        // path without it.
        EXPECT_EQ(localPathBytes(result.url).toStdString(), c.directory ? c.bytes + "/" : c.bytes);
        EXPECT_TRUE(result.url.isLocalFile());
        EXPECT_EQ(result.isDirectory, c.directory);
        EXPECT_FALSE(result.pathIsText());
        EXPECT_EQ(result.pathBytes().toStdString(), c.bytes);
        // A favourite is kept by its URL and read back as the same file.
        const auto again = FileSearchResult::fromIdentifier(result.url.toString(QUrl::FullyEncoded), "/h");
        ASSERT_TRUE(again) << c.bytes;
        EXPECT_EQ(*again, result) << c.bytes;
    }
    for (const Case& c : utf8) {
        const FileSearchResult result = FileSearchResult::fromPathBytes(c.bytes, c.directory, "/h");
        EXPECT_TRUE(result.pathIsText()) << c.bytes;
        EXPECT_EQ(FileSearchResult::fromIdentifier(result.url.toString(QUrl::FullyEncoded), "/h"), result) << c.bytes;
    }
    // Names that decode to one text are still told apart by id, which rows and selections go by.
    const char* const lookalikes[] = {"/h/caf\xe9", "/h/caf\xef\xbf\xbd", "/h/caf\xff", "/h/caf\xfe"};
    // The second name really contains U+FFFD, so its text is its path; the other three only decode
    // to the same text. A set keeps equal ids once, so a collision would leave fewer than four.
    std::set<QString> lookalikeIds;
    for (const char* bytes : lookalikes) {
        const FileSearchResult result = FileSearchResult::fromPathBytes(bytes, false, "/h");
        EXPECT_EQ(result.name, QString::fromUtf8("caf\uFFFD")) << bytes;
        lookalikeIds.insert(result.id);
    }
    EXPECT_EQ(lookalikeIds.size(), std::size(lookalikes));
    const FileSearchResult inside = FileSearchResult::fromPathBytes("/h/odd\xfe dir/x.txt", false, "/h");
    EXPECT_EQ(inside.name, "x.txt");
    EXPECT_EQ(inside.parentPath, QString::fromUtf8("~/odd\xfe dir"));
    EXPECT_EQ(localPathBytes(QUrl::fromLocalFile("/tmp/a b")), "/tmp/a b");
}

TEST(FileSearchQueryTest, LauncherRows)
{
    auto result = [](const char* path) { return FileSearchResult::derive(path, false, "/h"); };
    const std::vector<FileSearchResult> favourites {result("/f/abc1"), result("/f/abc2"), result("/f/abc3"), result("/f/zzz")};
    const std::vector<FileSearchResult> live {result("/l/abc-a"), result("/f/abc2"), result("/l/abc-b"), result("/l/abc-c")};
    auto ids = [](const std::vector<FileSearchResult>& rows) {
        QStringList out;
        for (const auto& r : rows)
            out.append(r.id);
        return out;
    };
    // Matching favourites come first, in order. The live "/f/abc2" repeats one and is skipped, and
    // "/l/abc-c" falls off after five rows.
    EXPECT_EQ(ids(launcherMatches("abc", favourites, live)), (QStringList {"/f/abc1", "/f/abc2", "/f/abc3", "/l/abc-a", "/l/abc-b"}));
    // "ab" is too short to search, so live rows are left out although they contain it; favourites
    // still match.
    EXPECT_EQ(ids(launcherMatches("ab", favourites, live)), (QStringList {"/f/abc1", "/f/abc2", "/f/abc3"}));
    EXPECT_EQ(launcherMatches("/", favourites, live).size(), 4u);
    EXPECT_TRUE(launcherMatches("  ", favourites, live).empty());
}

} // namespace
} // namespace kv::files
