/*
 * Checks the row sequence, row ids, favourite slots, selection origin and folder labels, without
 * any widget. The tests build a LauncherListInput by hand and mostly compare the ids of the
 * resulting rows, since an id shows both the kind of a row and its place. The expected headers are
 * the English source texts, so the tests rely on no translation being installed.
 */
#include "launcher/ui/launcher_list_rows.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

// The id doubles as the name; fields not set here keep their defaults, which the row builder does
// not look at.
AppEntry entryOf(const QString& id, AppEntry::Kind kind)
{
    AppEntry entry;
    entry.id = id;
    entry.name = id;
    entry.kind = kind;
    return entry;
}

// Copies the ids out, so the result stays valid after the rows and the input are gone.
QStringList idsOf(const std::vector<LauncherListRow>& rows)
{
    QStringList ids;
    for (const auto& row : rows)
        ids << row.id;
    return ids;
}

using K = AppEntry::Kind;

TEST(LauncherListRows, EmptyQuerySectionsFollowTheFixedOrder)
{
    LauncherListInput input;
    input.card = LeadCardKind::meeting;
    input.favorites = {entryOf("fav-app", K::application), FavoriteFile{"/home/u/notes.txt", "notes.txt", "~", "u", false}};
    input.results = {entryOf("meeting:1", K::meeting), entryOf("suggested", K::application),
                     entryOf("cmd", K::command), entryOf("firefox", K::application), entryOf("ext", K::extensionCommand)};
    // One meeting and one suggestion take the first two of five results. The other three, "cmd",
    // "firefox" and "ext", come back in group order: applications, extensions, commands.
    input.meetingCount = 1;
    input.suggestionCount = 1;
    // Set but empty, to show that the "Files" header appears without file rows.
    input.files = std::vector<LauncherFileResult>{};
    input.fallbacks = LauncherFallbackSection{"Use \"x\" with…", {entryOf("command:define", K::command)}};

    const auto rows = launcherListRows(input);
    EXPECT_EQ(idsOf(rows), (QStringList{"header-Meeting", "meeting-card", "header-Favorites", "fav-app",
                                        "file-/home/u/notes.txt", "header-Meetings", "meeting:1", "header-Suggestions",
                                        "suggested", "header-Applications", "firefox", "header-Extensions", "ext",
                                        "header-Commands", "cmd", "header-Files", "fallback-header",
                                        "fallback-command:define"}));
    EXPECT_TRUE(rows.front().isFirst);
    // Row 2 is the "Favorites" header, which does not open the list because the card's header
    // stands before it.
    EXPECT_FALSE(rows[2].isFirst);
    // Row 3 is the first favourite, so it has index 0 and slot '1'.
    EXPECT_EQ(rows[3].slot, QChar(u'1'));
    EXPECT_EQ(rows[4].favoriteFile->name, "notes.txt");
}

// Rows are found again by id (an open menu, a favourite moved): two favourites or files whose
// names are not UTF-8 and decode to one text are two rows, each its own file.
TEST(LauncherListRows, LookalikeNamesThatAreNotUtf8AreRowsOfTheirOwn)
{
    // U+FFFD stands where the undecodable byte was, so both files below share this text while
    // their URLs keep %E9 and %FF.
    const QString shown = QString::fromUtf8("/home/u/caf\uFFFD");
    const QUrl first = QUrl::fromEncoded("file:///home/u/caf%E9"), second = QUrl::fromEncoded("file:///home/u/caf%FF");
    LauncherListInput input;
    input.favorites = {FavoriteFile{shown, "caf\uFFFD", "~", "u", false, first}, FavoriteFile{shown, "caf\uFFFD", "~", "u", false, second},
                       FavoriteFile{"/home/u/plain.txt", "plain.txt", "~", "u", false}};
    input.files = std::vector<LauncherFileResult>{{shown, "caf\uFFFD", false, first}, {shown, "caf\uFFFD", false, second}};
    const QStringList ids = idsOf(launcherListRows(input));
    EXPECT_EQ(ids, (QStringList{"header-Favorites", "file-file:///home/u/caf%E9", "file-file:///home/u/caf%FF",
                                "file-/home/u/plain.txt", "header-Files", "file-file:///home/u/caf%E9", "file-file:///home/u/caf%FF"}));
    // An id worked out from the item alone must be found among the built rows.
    for (const auto& item : input.favorites)
        EXPECT_TRUE(ids.contains(favoriteRowID(item)));
}

TEST(LauncherListRows, TypedQueryCountsTakeWhatRemains)
{
    LauncherListInput input;
    input.results = {entryOf("a", K::application), entryOf("b", K::command), entryOf("c", K::snippet)};
    // Two of three results go under "Results"; the third, a snippet, falls to its kind group.
    input.matchCount = 2;
    EXPECT_EQ(idsOf(launcherListRows(input)), (QStringList{"header-Results", "a", "b", "header-Snippets", "c"}));

    input.matchCount = 10; // more than there are
    // The negative count must neither take rows nor leave a "Meetings" header.
    input.meetingCount = -3;
    EXPECT_EQ(idsOf(launcherListRows(input)), (QStringList{"header-Results", "a", "b", "c"}));
}

TEST(LauncherListRows, FavouriteSlotsRunOneToNineThenZero)
{
    EXPECT_EQ(favoriteSlot(0), QChar(u'1'));
    EXPECT_EQ(favoriteSlot(8), QChar(u'9'));
    EXPECT_EQ(favoriteSlot(9), QChar(u'0'));
    // The eleventh favourite has no slot.
    EXPECT_FALSE(favoriteSlot(10));
}

TEST(LauncherListRows, EmptyStateAndAtOrigin)
{
    LauncherListInput input;
    EXPECT_TRUE(showsEmptyResults(input));
    // An empty file list is still a list: its header is shown in place of the empty view.
    input.files = std::vector<LauncherFileResult>{};
    EXPECT_FALSE(showsEmptyResults(input));
    EXPECT_EQ(idsOf(launcherListRows(input)), QStringList{"header-Files"});

    LauncherListInput list;
    list.results = {entryOf("a", K::application), entryOf("b", K::application)};
    EXPECT_FALSE(selectionAtOrigin(list)); // nothing selected
    list.selectedRowID = "a";
    EXPECT_TRUE(selectionAtOrigin(list));
    list.selectedRowID = "b";
    EXPECT_FALSE(selectionAtOrigin(list));
    // Once there is a favourite, the origin moves from the first result to it.
    list.favorites = {entryOf("f", K::application)};
    list.selectedRowID = "f";
    EXPECT_TRUE(selectionAtOrigin(list));
    list.card = LeadCardKind::calc;
    EXPECT_FALSE(selectionAtOrigin(list)); // with a card only the card is at the origin
    list.cardSelected = true;
    EXPECT_TRUE(selectionAtOrigin(list));
}

TEST(LauncherListRows, FileRowsNameTheirFolderFromHome)
{
    struct Case {
        const char* path;
        const char* home;
        const char* location;
    };
    // Covers a folder below home, home itself, a path outside it, a file directly under the root,
    // and a home of "/", which is never shortened.
    const Case cases[] = {
        {"/home/ann/Pictures/Photos", "/home/ann", "~/Pictures"},
        {"/home/ann/notes.txt", "/home/ann", "~"},
        {"/home/annex/a.txt", "/home/ann", "/home/annex"}, // a sibling that only starts alike
        {"/etc/hosts", "/home/ann", "/etc"},
        {"/vmlinuz", "/home/ann", "/"},
        {"/srv/x", "/", "/srv"},
    };
    // The path is streamed into the failure message, so a failing case can be told from the others
    // in the loop.
    for (const Case& c : cases)
        EXPECT_EQ(launcherFileLocation(QString::fromUtf8(c.path), QString::fromUtf8(c.home)), QString::fromUtf8(c.location)) << c.path;
    EXPECT_EQ(launcherFileKindLabel(true), "Folder");
    EXPECT_EQ(launcherFileKindLabel(false), "File");
}

} // namespace
} // namespace kv::launcher_ui
