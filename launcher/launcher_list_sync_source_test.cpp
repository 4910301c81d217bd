/*
 * Runs the sync source against real favourites and fallback stores over in-memory defaults. The
 * tests check the exact payload bytes, apply payloads as if they came from another computer, and
 * confirm that malformed or partial ones leave the stores unchanged. The favourites' revision
 * serves as the sign that a received list was saved.
 */
#include "launcher/launcher_list_sync_source.h"

#include "launcher/fallbacks.h"
#include "launcher/favorites_store.h"
#include "platform/memory/memory_user_defaults.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

class SyncSourceTest : public ::testing::Test {
protected:
    MemoryUserDefaults defaults;
    // The stores are declared before the source because members are initialised in order and the
    // source keeps references to them.
    FavoritesStore favorites{defaults};
    FallbackStore fallbacks{defaults};
    SyncEntryKey keys{"/home/ann/Snippets", "/home/ann"};
    // Returns the member's value at the time of the call, so a test can reassign keys to act as
    // another computer.
    LauncherListSyncSource source{favorites, fallbacks, [this] { return keys; }};
};

TEST_F(SyncSourceTest, FavouritesTravelRelativeToTheirFolders)
{
    favorites.setKeys({"snippet:/home/ann/Snippets/work/sig.txt", "snippet:/tmp/other.txt",
                       "file:///home/ann/Docs/My%20File.txt", "file:///media/disk/a.txt", "org.app"});
    // Paths below the snippets or home folder lose that prefix; paths elsewhere and the plain item
    // key travel unchanged. The %20 stays encoded.
    EXPECT_EQ(source.payload("favorites"),
              QByteArray(R"(["snippet:work/sig.txt","snippet:/tmp/other.txt","file:~/Docs/My%20File.txt","file:///media/disk/a.txt","org.app"])"));

    const QByteArray sent = *source.payload("favorites");
    // From here on the same source plays the receiving computer, with other folders.
    keys = {"/Users/bob/Library/Snippets", "/Users/bob"};
    source.apply({{{"favorites", sent}}, {}});
    EXPECT_EQ(favorites.keys(), (QStringList{"snippet:/Users/bob/Library/Snippets/work/sig.txt", "snippet:/tmp/other.txt",
                                             "file:///Users/bob/Docs/My%20File.txt", "file:///media/disk/a.txt", "org.app"}));
    // The direct setKeys() above does not touch the revision, so this one step comes from the save
    // in apply().
    EXPECT_EQ(favorites.revision(), 1);
}

TEST_F(SyncSourceTest, ReceivedKeysThatLeaveTheirFolderAreDropped)
{
    // "a/../../b" goes down one level and up two, ending above its folder. "%2E%2E" is ".." in
    // percent encoding. A trailing slash, as in "Docs/", is accepted.
    const struct {
        const char* key;
        bool kept;
    } cases[] = {
        {"snippet:../../.ssh/id_rsa", false}, {"snippet:a/../../b", false}, {"snippet:a//b", false},
        {"file:~/../bob/secret", false},      {"file:~/%2E%2E/x", false},   {"file:~/Docs/", true},
        {"snippet:notes/today.txt", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keys.local(c.key).has_value(), c.kept) << c.key;
    // One rejected key does not cost the rest of the list.
    source.apply({{{"favorites", R"(["snippet:../x","org.app"])"}}, {}});
    EXPECT_EQ(favorites.keys(), QStringList{"org.app"});
}

TEST_F(SyncSourceTest, FallbacksPayloadIsSortedAndShellStaysOff)
{
    fallbacks.apply({"command:define", "command:ai-chat"}, {"command:search-files", "command:ai-chat"});
    // The disabled list comes out sorted although it was given in another order; the fallback
    // order is kept as given.
    EXPECT_EQ(source.payload("fallbacks"),
              QByteArray(R"({"disabled":["command:ai-chat","command:search-files"],"order":["command:define","command:ai-chat"]})"));
    EXPECT_EQ(source.versions().at("fallbacks").size(), 64);

    fallbacks.setEnabled(false, Fallback::of(Fallback::Builtin::runShellCommand));
    // The sender has the shell command on. The order is taken over, but the command stays off.
    source.apply({{{"fallbacks", R"({"disabled":[],"order":["command:run-shell-command"]})"}}, {}});
    EXPECT_EQ(fallbacks.disabledIDs(), std::set<QString>{"command:run-shell-command"});
    EXPECT_EQ(fallbacks.orderedIDs(), QStringList{"command:run-shell-command"});

    // The favourites are an object instead of an array, and the fallbacks lack "disabled"; both
    // are ignored whole, so the revision is still 0.
    source.apply({{{"favorites", R"({"not":"a list"})"}, {"fallbacks", R"({"order":[]})"}}, {}});
    EXPECT_EQ(favorites.revision(), 0);
    EXPECT_EQ(fallbacks.orderedIDs(), QStringList{"command:run-shell-command"});
    EXPECT_TRUE(source.apply({{}, {"favorites"}}).empty());
    EXPECT_FALSE(source.payload("other"));
}

} // namespace
} // namespace kv
