/*
 * Checks how a policy treats scopes, priors, fingerprints, ignore patterns and JSON, mostly with
 * tables whose rows give an input and the result expected. Most policies come from policyFor,
 * whose fixed home keeps the expected paths the same on every machine. Paths are handled as text,
 * so none of the folders named need exist.
 */
#include "files/core/search_policy.h"

#include <gtest/gtest.h>

namespace kv::files {
namespace {

// The home is a parameter so that the fingerprint test can change it and nothing else.
FileSearchPolicy policyFor(QStringList scopes, QStringList patterns = {}, bool hidden = false,
                           QString home = QStringLiteral("/home/ann"))
{
    return FileSearchPolicy(FileSearchPolicy::Request {std::move(scopes), std::move(patterns), hidden, std::move(home)});
}

TEST(SearchPolicyTest, RootsAreResolvedDeduplicatedAndNestedOnesDropped)
{
    struct Case {
        QStringList scopes;
        std::vector<std::string> roots;
    };
    // The first two rows swap the order of parent and child and expect the same root. "/srv/xy"
    // and "/srv/x" share their first bytes, but neither lies inside the other, so both stay.
    const Case cases[] = {
        {{"~", "~/Documents"}, {"/home/ann"}},
        {{"~/Documents", "~"}, {"/home/ann"}},
        {{"/", "~"}, {"/"}},
        {{"~/"}, {"/home/ann"}},
        {{"~/a/../b/./c", "/srv/x/", "/srv/x"}, {"/home/ann/b/c", "/srv/x"}},
        {{"/srv/xy", "/srv/x"}, {"/srv/xy", "/srv/x"}},
    };
    // EXPECT lets the later rows run after a failure, and the joined scopes tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(policyFor(c.scopes).roots(), c.roots) << c.scopes.join(u',').toStdString();
}

TEST(SearchPolicyTest, NormalizedScopes)
{
    // Five scopes shrink to three: the first and last are both the home, and the second and third
    // both resolve to Documents. Documents stays although the home contains it.
    EXPECT_EQ(FileSearchPolicy::normalizedScopes({"~/", "/home/ann/Documents", "~/Documents/../Documents", "/srv/x/", "~"}, "/home/ann"),
              (QStringList {"~", "~/Documents", "/srv/x"}));
}

TEST(SearchPolicyTest, LocationPriors)
{
    const auto policy = policyFor({"~"});
    // "/home/annex" checks that the home is matched by whole components, so it gets 1 and not 2.
    // The Library rows check that cloud folders are exempt from the 0 given to the rest, and
    // "Tool.APP" that extensions ignore case.
    const std::pair<const char*, int> cases[] = {
        {"/home/ann", 2},
        {"/home/ann/Documents/Report", 2},
        {"/home/ann/.config/x", 1},
        {"/home/ann/.hidden/Sub", 1},
        {"/home/ann/Library", 0},
        {"/home/ann/Library/Preferences", 0},
        {"/home/ann/Library/CloudStorage/Drive/Work", 2},
        {"/home/ann/Library/Mobile Documents/com~apple~CloudDocs/x", 2},
        {"/home/ann/Projects/Tool.app/Contents", 0},
        {"/home/ann/Projects/Tool.APP", 0},
        {"/Applications", 1},
        {"/usr/local", 0},
        {"/Volumes/Disk", 0},
        {"/Users/Shared", 1},
        {"/srv/.cache/x", 1},
        {"/home/annex", 1},
        {"/media/ann/USB", 0},
        {"/mnt/backup", 0},
        {"/snap/core", 0},
        {"/boot/grub", 0},
    };
    for (auto [path, prior] : cases)
        EXPECT_EQ(policy.locationPrior(path), prior) << path;
}

TEST(SearchPolicyTest, FingerprintFollowsHiddenRootsAndPatternOrderButNotHome)
{
    const auto base = policyFor({"/data"}, {"a", "b"});
    EXPECT_NE(base.fingerprint(), policyFor({"/data"}, {"a", "b"}, true).fingerprint());
    EXPECT_NE(base.fingerprint(), policyFor({"/data"}, {"b", "a"}).fingerprint());
    EXPECT_NE(base.fingerprint(), policyFor({"/other"}, {"a", "b"}).fingerprint());
    // The scope is absolute, so another home leaves the root as it is. With "~" as the scope the
    // root, and with it the hash, would change.
    EXPECT_EQ(base.fingerprint(), policyFor({"/data"}, {"a", "b"}, false, QStringLiteral("/home/bob")).fingerprint());
    // The same text by hand: the rules' version, "visible\n/data\n\0\na\nb".
    const std::string text("rules 3\nvisible\n/data\n\0\na\nb", 27);
    // The length is given because the text holds a zero byte, where a plain C string would end: 7
    // + 1 + 7 + 1 + 5 + 1 + 1 + 4 = 27 bytes.
    EXPECT_EQ(base.fingerprint(), fnv1a64(text));
    // Empty input returns the seed untouched. The one-byte case also fixes the order of the steps,
    // as multiplying before the XOR would give another value.
    EXPECT_EQ(fnv1a64(""), 14695981039346656037ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
}

TEST(SearchPolicyTest, IgnoreList)
{
    // The padded and blank patterns get through effectivePatterns as they are; it is the ignore
    // list's constructor that trims or drops them.
    const QStringList patterns = FileSearchIgnoreList::effectivePatterns({"  node_modules  ", "   ", "*.log", "/srv/*/tmp", "~/Projects/old/", "scratch//"}, {});
    const auto policy = policyFor({"~"}, patterns);
    const auto& ignore = policy.ignore();
    struct Case {
        const char* name;
        const char* folder;
        bool ignored;
    };
    const Case cases[] = {
        {"node_modules", "/home/ann/p", true},
        {"NODE_MODULES", "/home/ann/p", true},
        {"node_modules2", "/home/ann/p", false},
        {"__pycache__", "/home/ann/p/tool", true},
        {"Trash", "/home/ann/.local/share", true},
        {"share", "/home/ann/.local", true},
        {"app", "/home/ann/.var", true},
        {"share", "/home/ann/Documents/.local", false},
        {"Caches", "/home/ann/Other", false},
        {"worktrees", "/home/ann/x/.claude", true},
        {"worktrees", "/home/ann/x/claude", false},
        {".cache", "/home/ann", true},
        {"trace.LOG", "/var", true},
        {"tmp", "/srv/a/b", true}, // "*" crosses "/"
        {"tmp", "/srv", false},
        {"notes.txt", "/home/ann", false},
        // A folder written with a trailing slash is still that folder, and a name so written
        // still that name.
        {"old", "/home/ann/Projects", true},
        {"old", "/home/ann", false},
        {"Scratch", "/home/ann/p", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ignore.isIgnored(c.name, c.folder), c.ignored) << c.folder << "/" << c.name;
    // Blank patterns are dropped; padded ones are trimmed.
    EXPECT_EQ(ignore.literalNames.front().terminated, "node_modules");
}

TEST(SearchPolicyTest, GlobMatching)
{
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    // "[abc" has no closing bracket, so its "[" stands for itself. The last "*a*b*c" row fails
    // because no "c" follows the "b", however far the stars stretch.
    const Case cases[] = {
        {"*.txt", ".txt", true},          {"*.TXT", "a.txt", true},    {"a?c", "abc", true},
        {"a?c", "ac", false},             {"[a-c]x", "Bx", true},      {"[!a-c]x", "dx", true},
        {"[!a-c]x", "ax", false},         {"[]]", "]", true},          {"[abc", "[abc", true},
        {"\\*", "*", true},               {"\\*", "a", false},         {"**/w", "/a/b/w", true},
        {"*a*b*c", "xxaxxbxxc", true},    {"*a*b*c", "xxaxxcxxb", false}, {"", "", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(globMatchesCaseFolded(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

TEST(SearchPolicyTest, EffectivePatterns)
{
    const QStringList out = FileSearchIgnoreList::effectivePatterns({"build", "mine", "mine", "node_modules"}, {"build", ".git"});
    // Two defaults are switched off and "mine" is added once. "build" stays out although the user
    // lists it, and "node_modules" is not added a second time.
    EXPECT_EQ(out.size(), FileSearchIgnoreList::defaultPatterns().size() - 2 + 1);
    EXPECT_FALSE(out.contains("build"));
    EXPECT_FALSE(out.contains(".git"));
    EXPECT_EQ(out.back(), "mine");
    // The first and last entries together show that defaults come before the user's patterns.
    EXPECT_EQ(out.front(), "node_modules");
}

TEST(SearchPolicyTest, RequestJson)
{
    // The flag is true and no list is empty, so a field lost on the way through JSON would differ
    // from its default and be noticed.
    const FileSearchPolicy::Request request {{"~", "/srv"}, {"a"}, true, "/home/ann"};
    EXPECT_EQ(FileSearchPolicy::Request::fromJson(request.toJson()), request);
    // In order: no JSON, an array, no keys, no home, scopes as a string, a number among the
    // scopes, and a number for the flag.
    const char* bad[] = {
        "", "[]", "{}", R"({"scopes":["~"],"ignorePatterns":[],"includesHiddenFiles":false})",
        R"({"scopes":"~","ignorePatterns":[],"includesHiddenFiles":false,"homeDirectory":"/h"})",
        R"({"scopes":[1],"ignorePatterns":[],"includesHiddenFiles":false,"homeDirectory":"/h"})",
        R"({"scopes":[],"ignorePatterns":[],"includesHiddenFiles":0,"homeDirectory":"/h"})",
    };
    for (const char* text : bad)
        EXPECT_FALSE(FileSearchPolicy::Request::fromJson(text)) << text;
    EXPECT_TRUE(FileSearchPolicy::Request::fromJson(
        R"({"scopes":[],"ignorePatterns":[],"includesHiddenFiles":false,"homeDirectory":"/h","extra":1})"));
}

TEST(SearchPolicy, LinuxSystemTreesStayOutWhateverThePatterns)
{
    // With no patterns at all, only the built-in system rules can make an entry ignored.
    const FileSearchIgnoreList none({}, "/home/ann");
    // "media" at the root is rated 0 by locationPrior but is not kept out of the index; the two
    // lists serve different ends.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"proc", "/", true},        {"sys", "/", true},          {"dev", "/", true},
        {"run", "/", true},         {"lost+found", "/", true},   {"lost+found", "/home/ann/Disk", true},
        {"proc", "/home/ann", false}, {"run", "/srv", false},     {"media", "/", false},
        {"Documents", "/home/ann", false},
    };
    for (auto [name, folder, ignored] : cases)
        EXPECT_EQ(none.isIgnored(name, folder), ignored) << folder << " " << name;
}

} // namespace
} // namespace kv::files
