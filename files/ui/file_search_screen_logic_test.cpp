/*
 * Checks the widget-free rules of the file search against tables of inputs and expected results.
 * RecordingActions stands in for the real file actions and writes each action down as a line of
 * text, so a test can compare what was called, on which path and in which order. Results are built
 * from plain paths through fileAt, and menus are flattened by titles into strings that also carry
 * the section and destructive marks. One test sets the process's default locale, so the number
 * formatting it expects does not depend on the machine.
 */
#include "files/ui/file_search_screen_logic.h"

#include <gtest/gtest.h>

namespace kv::files {
namespace {

using Case = FileIndexerStatus::Case;
using State = FileSearchSession::State;

// Derives the result with "/home/u" as the home folder, so the tests do not depend on the account
// that runs them.
FileSearchResult fileAt(const QString& path, bool isDirectory = false)
{
    return FileSearchResult::derive(path, isDirectory, QStringLiteral("/home/u"));
}

// Actions append to calls as "verb path", except the favourite toggle, which records the key. The
// two queries, isFavorite and pasteTarget, leave no trace in calls, so building a menu does not
// disturb the expected list.
struct RecordingActions final : FileResultActions {
    QStringList calls;
    QStringList favourites;
    std::optional<PasteTarget> target;
    void openResult(const FileSearchResult& r) override { calls << "open " + r.id; }
    void revealResult(const FileSearchResult& r) override { calls << "reveal " + r.id; }
    void copyFile(const FileSearchResult& r) override { calls << "copyFile " + r.id; }
    void copyName(const FileSearchResult& r) override { calls << "copyName " + r.id; }
    void copyPath(const FileSearchResult& r) override { calls << "copyPath " + r.id; }
    void pasteFile(const FileSearchResult& r) override { calls << "pasteFile " + r.id; }
    void moveToTrash(const FileSearchResult& r) override { calls << "trash " + r.id; }
    void quickLook(const FileSearchResult& r) override { calls << "quickLook " + r.id; }
    bool isFavorite(const QString& key) const override { return favourites.contains(key); }
    // removeOne tells whether the key was there: if so it is now gone, otherwise the key goes to
    // the end of the list. Toggling the first of two keys twice therefore leaves it second.
    void toggleFavorite(const QString& key) override
    {
        if (!favourites.removeOne(key))
            favourites << key;
        calls << "favourite " + key;
    }
    std::optional<PasteTarget> pasteTarget() const override { return target; }
};

// Covers the order of the tests in fileSearchEmptyState: access before index, index before
// session, session before query. The table compares the main text; the detail and the symbol are
// checked once, for the building state.
TEST(FileSearchScreenLogic, EmptyStateFollowsIndexSessionAndQuery)
{
    // One call and its outcome: the first five fields are the arguments, and a text of nullopt
    // means that no empty state is expected at all.
    struct Row {
        FileIndexerStatus status;
        bool hasIndex;
        State session;
        QString query;
        FileSearchFilter filter;
        std::optional<QString> text;
    };
    const std::vector<Row> rows {
        {FileIndexerStatus::needsAccess(), true, State::ready, "a", FileSearchFilter::all, "File access required"},
        {FileIndexerStatus::building(12345), false, State::ready, "", FileSearchFilter::all, "Indexing your disk…"},
        {FileIndexerStatus::failed(), false, State::idle, "", FileSearchFilter::all, "Couldn’t build the file index"},
        // An earlier index stays searchable while a rebuild runs or failed.
        {FileIndexerStatus::building(3), true, State::ready, "  ", FileSearchFilter::all, "Type to search files and folders"},
        {FileIndexerStatus::failed(), true, State::ready, "zz", FileSearchFilter::images, "No images found"},
        {FileIndexerStatus::ready(3, {}), true, State::ready, "zz", FileSearchFilter::all, "No files found"},
        // Nothing drawn while searching or idle, so no message flickers between keystrokes.
        {FileIndexerStatus::ready(3, {}), true, State::searching, "zz", FileSearchFilter::all, std::nullopt},
        {FileIndexerStatus::off(), false, State::idle, "", FileSearchFilter::all, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto state = fileSearchEmptyState(row.status, row.hasIndex, row.session, row.query, row.filter);
        // Turns the state into an optional text first, so an absent state and a wrong message both
        // fail as a plain comparison. The status is printed as JSON to tell which row failed.
        EXPECT_EQ(state ? std::optional<QString>(state->text) : std::nullopt, row.text) << row.status.toJson().constData();
    }
    // The count is formatted with the default locale, so "12,345" needs US English here. The
    // setting is process-wide and is not put back, so later tests in the same process run with it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto building = fileSearchEmptyState(FileIndexerStatus::building(12345), false, State::idle, "", FileSearchFilter::all);
    ASSERT_TRUE(building && building->detail);
    EXPECT_TRUE(building->detail->startsWith("12,345 items so far.")) << building->detail->toStdString();
    EXPECT_EQ(building->symbol, "externaldrive");
}

// The access status is checked with a file selected, which shows that it overrides the selection.
// The folder's key must end in "/" and the file's must not.
TEST(FileSearchScreenLogic, TitlesFollowStatusAndSelection)
{
    const FileSearchResult folder = fileAt("/home/u/Pictures/Photos", true);
    const FileSearchResult file = fileAt("/home/u/notes.txt");
    EXPECT_EQ(fileSearchPrimaryTitle(FileIndexerStatus::ready(1, {}), &folder), "Open Folder");
    EXPECT_EQ(fileSearchPrimaryTitle(FileIndexerStatus::ready(1, {}), &file), "Open File");
    EXPECT_EQ(fileSearchPrimaryTitle(FileIndexerStatus::ready(1, {}), nullptr), "Open File");
    EXPECT_EQ(fileSearchPrimaryTitle(FileIndexerStatus::needsAccess(), &file), "Open Settings");
    EXPECT_EQ(fileSearchListTitle(" \n"), "Recent");
    EXPECT_EQ(fileSearchListTitle("plan"), "Results");
    EXPECT_EQ(fileFavoriteKey(folder), "file:///home/u/Pictures/Photos/");
    EXPECT_EQ(fileFavoriteKey(file), "file:///home/u/notes.txt");
}

// Makes a menu comparable in one expression: " |" follows the title of an item that starts a
// section and " !" that of a destructive one, so "Move to Trash | !" carries both.
QStringList titles(const std::vector<kit::PopoverMenuItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.title + (item.startsSection ? " |" : "") + (item.isDestructive ? " !" : "");
    return out;
}

// Takes the menu through three cases: a file with no paste target, a favourite folder with one,
// and a file whose favourite state comes from the launcher. The whole title lists are compared for
// the first two, so a reordered item fails too.
TEST(FileSearchScreenLogic, ActionMenuByKindAndPasteTarget)
{
    RecordingActions actions;
    const FileSearchResult file = fileAt("/home/u/notes.txt");
    EXPECT_EQ(titles(fileResultActionMenu(file, actions, std::nullopt, std::nullopt)),
              (QStringList {"Show Preview", "Open File", "Show in File Manager", "Add to Favorites |", "Copy File |", "Paste File",
                            "Copy Name", "Copy Path", "Move to Trash | !"}));

    // A folder: no Show Preview, "Open Folder"; a paste target names the application and shows its icon.
    const FileSearchResult folder = fileAt("/home/u/Pictures/Photos", true);
    // Stored under the key the menu itself computes, which is why the folder's item then reads
    // "Remove from Favorites".
    actions.favourites << fileFavoriteKey(folder);
    const auto items = fileResultActionMenu(folder, actions, PasteTarget {"Notes", QString("/usr/share/notes.png")}, std::nullopt);
    EXPECT_EQ(titles(items), (QStringList {"Open Folder", "Show in File Manager", "Remove from Favorites |", "Copy File |",
                                           "Paste File to Notes", "Copy Name", "Copy Path", "Move to Trash | !"}));
    EXPECT_EQ(items[0].icon, kit::PopoverMenuIcon::symbol("folder"));
    // Index 4 is the paste item because a folder has no "Show Preview": open, show, favourite and
    // copy come before it.
    EXPECT_EQ(items[4].icon, kit::PopoverMenuIcon::file("/usr/share/notes.png"));

    // The launcher's own favourite state brings its moves; every action works on the result it was built for.
    launcher_ui::FavoriteContext favourite {true, true, false, [&] { actions.calls << "launcher toggle"; }, {}};
    // The context says favourite, may move up, may not move down. Its toggle writes "launcher
    // toggle", which tells it apart from the "favourite …" line that the recording object would
    // write.
    const auto launcher = fileResultActionMenu(file, actions, std::nullopt, favourite);
    EXPECT_TRUE(titles(launcher).contains("Move Favorite Up"));
    EXPECT_FALSE(titles(launcher).contains("Move Favorite Down"));
    for (const auto& item : launcher)
        item.action();
    // The sequence follows the menu from top to bottom. The move item leaves no line, since the
    // context's move function is empty.
    EXPECT_EQ(actions.calls, (QStringList {"quickLook /home/u/notes.txt", "open /home/u/notes.txt", "reveal /home/u/notes.txt",
                                           "launcher toggle", "copyFile /home/u/notes.txt",
                                           "pasteFile /home/u/notes.txt", "copyName /home/u/notes.txt", "copyPath /home/u/notes.txt",
                                           "trash /home/u/notes.txt"}));
}

// Each listed chord must reach its own action on the right path; the refused ones must return
// false and call nothing.
TEST(FileSearchScreenLogic, RowCommands)
{
    using C = PaletteChordCommand;
    const FileSearchResult file = fileAt("/home/u/notes.txt");
    const FileSearchResult folder = fileAt("/home/u/Work", true);
    // result points at the file or folder above, which outlive the table. An empty call means that
    // no action may run.
    struct Row {
        PaletteRowCommand command;
        const FileSearchResult* result;
        bool handled;
        QString call;
    };
    const std::vector<Row> rows {
        {C::controlX, &file, true, "trash /home/u/notes.txt"},
        {C::commandShiftC, &file, true, "copyFile /home/u/notes.txt"},
        {C::commandOptionC, &file, true, "copyName /home/u/notes.txt"},
        {C::commandControlC, &file, true, "copyPath /home/u/notes.txt"},
        {C::commandShiftV, &file, true, "pasteFile /home/u/notes.txt"},
        {C::commandY, &file, true, "quickLook /home/u/notes.txt"},
        {C::commandY, &folder, false, ""},
        {C::commandShiftF, &folder, true, "favourite file:///home/u/Work/"},
        {C::commandShiftReturn, &file, false, ""},
        {C::controlShiftX, &file, false, ""},
        {FavoriteSlot {2}, &file, false, ""},
    };
    for (const Row& row : rows) {
        // A fresh recorder for each row, so the joined calls hold what this one command did and an
        // empty string proves that nothing ran.
        RecordingActions actions;
        EXPECT_EQ(handleFileRowCommand(row.command, *row.result, actions), row.handled);
        EXPECT_EQ(actions.calls.join(","), row.call);
    }
    // Twice on a favourite: removed, then added back at the end.
    RecordingActions actions;
    // The second key is there to show the order: removing the first leaves it alone, and adding
    // the first back puts it behind.
    actions.favourites = {fileFavoriteKey(file), "file:///other"};
    handleFileRowCommand(C::commandShiftF, file, actions);
    EXPECT_EQ(actions.favourites, QStringList {"file:///other"});
    handleFileRowCommand(C::commandShiftF, file, actions);
    EXPECT_EQ(actions.favourites, (QStringList {"file:///other", fileFavoriteKey(file)}));
}

} // namespace
} // namespace kv::files
