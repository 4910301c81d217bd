/*
 * Pins down how rooms are read, matched, stored and turned into window placements, together with
 * the ledger of parked windows and the learned minimum sizes. The tests run from the JSON form of
 * a room up to a complete plan for one display. Each builds its own fixtures: defaults live in
 * memory and files in a temporary home, so no test depends on another having run. Expected frames
 * are exact numbers, so a change to gaps, rounding or the order of fallbacks shows up here.
 */
#include "platform/memory/memory_user_defaults.h"
#include "testing/temp_home.h"
#include "windows/rooms/room_parking_ledger.h"
#include "windows/rooms/room_plan.h"
#include "windows/rooms/room_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace kv {
namespace {

// Text that does not parse gives an empty object, not a failure. A typing mistake in a fixture
// that is meant to be refused would therefore still be refused, for the wrong reason.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Draws the line between what is forgiven and what is refused: a missing optional field gets a
// default, while a required field that is missing or a value of the wrong type rejects the room.
TEST(RoomJson, ReadsLenientlyAndWritesWhatItReads)
{
    const auto bare = Room::fromJson(object(R"({"name": "Work", "windows": [{"bundleID": "org.gnome.gedit"}],
        "layout": "Grid", "layoutsByDisplay": {"abc": "grid", "def": "nonsense"}})"));
    // An assertion, not an expectation, because the lines below dereference the result.
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->layout, RoomLayoutKind::automatic); // only the exact raw value counts
    // The unknown layout name costs its own entry alone; its neighbour "abc" survives.
    EXPECT_EQ(bare->layoutsByDisplay, (std::map<QString, RoomLayoutKind>{{QStringLiteral("abc"), RoomLayoutKind::grid}}));
    EXPECT_EQ(bare->layoutKind(QStringLiteral("ABC")), RoomLayoutKind::grid);
    ASSERT_EQ(bare->windows.size(), 1u);
    // Without an appName the bundle identifier stands in for it, and without a unitFrame the
    // window gets the full unit square.
    EXPECT_EQ(bare->windows[0].appName, QStringLiteral("org.gnome.gedit"));
    EXPECT_EQ(bare->windows[0].unitFrame, QRectF(0, 0, 1, 1));
    EXPECT_FALSE(bare->windows[0].cell);
    // A room stored without an identifier gets a fresh one on each read, so two reads of the same
    // text differ. Code that needs a lasting identity has to write the room back.
    EXPECT_NE(Room::fromJson(object(R"({"name": "A"})"))->id, Room::fromJson(object(R"({"name": "A"})"))->id);
    EXPECT_TRUE(Room::fromJson(object(R"({"name": "A", "layoutsByDisplay": 5})"))->layoutsByDisplay.empty());
    // A key written in capitals elsewhere still gives its display's layout.
    const auto capitals = Room::fromJson(object(R"({"name": "A", "layoutsByDisplay": {"ABC-D": "stack"}})"));
    EXPECT_EQ(capitals->layoutKind(QStringLiteral("abc-d")), RoomLayoutKind::stack);

    // In order: no name, a date that is not a number, a window without a bundleID, a malformed
    // identifier and a cell lacking three of its four fields. The third and fifth show that one
    // unreadable window rejects the whole room.
    for (const char* bad : {R"({"windows": []})", R"({"name": "A", "lastEnteredAt": "yesterday"})",
                            R"({"name": "A", "windows": [{"appName": "x"}]})", R"({"name": "A", "id": "not-a-uuid"})",
                            R"({"name": "A", "windows": [{"bundleID": "x", "cell": {"column": 1}}]})"})
        EXPECT_FALSE(Room::fromJson(object(bad))) << bad;
    // A cell number past any grid costs the window its cell, not the room its window.
    const auto far = Room::fromJson(
        object(R"({"name": "A", "windows": [{"bundleID": "x", "cell": {"column": 5000000, "columns": 1, "row": 0, "rows": 1}}]})"));
    ASSERT_TRUE(far);
    ASSERT_EQ(far->windows.size(), 1u);
    // Cleaning keeps the window and drops the cell, which is why both are checked on the cleaned
    // copy.
    ASSERT_TRUE(far->windows[0].cleaned());
    EXPECT_FALSE(far->windows[0].cleaned()->cell);

    Room room;
    room.name = QStringLiteral("Focus");
    RoomWindow w;
    w.bundleID = QStringLiteral("xterm");
    w.title = QStringLiteral("make");
    w.windowID = 42;
    w.unitFrame = QRectF(0.25, 0, 0.5, 1);
    // Column 3, 6 columns wide, row 0, 12 rows high. On a grid of twelve this is the same area as
    // the unit frame above: 3/12 = 0.25, 6/12 = 0.5 and 12/12 = 1.
    w.cell = RoomGrid::Cell{3, 6, 0, 12};
    room.windows = {w};
    room.layout = RoomLayoutKind::saved;
    // A room not yet entered leaves the key out instead of writing a null, which keeps "never
    // entered" apart from any real time.
    EXPECT_FALSE(room.toJson().contains(QStringLiteral("lastEnteredAt")));
    room.lastEnteredAt = 1234.5;
    EXPECT_EQ(Room::fromJson(room.toJson()), room);
    EXPECT_EQ(room.toJson().value(QStringLiteral("layout")).toString(), QStringLiteral("saved"));
}

// Covers the title comparison first, then the matching that pairs each stored window with at most
// one live window.
TEST(RoomWindowMatching, FivePassesAndTitleResemblance)
{
    struct Resemble {
        const char* a;
        const char* b;
        bool expected;
    };
    // The first row passes by containment without regard to case. "abc" fails against itself
    // because it is too short to tell windows apart. The third pair shares 13 leading characters
    // out of 28, less than half, yet passes, so a long common start is enough by itself. The next
    // two mark the limit for short titles: 6 shared of 9 passes, 5 of 9 does not. Two empty titles
    // do not resemble each other.
    for (const Resemble& r : std::vector<Resemble>{{"Report", "REPORT final.odt", true},
                                                   {"abc", "abc", false},
                                                   {"abcdefghijkl-one-two-three-xy", "abcdefghijkl-four-five-six-z", true},
                                                   {"abcdefghi", "abcdefXXXXXX", true},
                                                   {"abcdefghi", "abcdeXXXXXXX", false},
                                                   {"", "", false}})
        EXPECT_EQ(RoomWindow::titlesResemble(QString::fromUtf8(r.a), QString::fromUtf8(r.b)), r.expected) << r.a << " / " << r.b;

    const auto stored = [](const char* app, const char* title, std::optional<std::uint32_t> id = std::nullopt) {
        RoomWindow w;
        w.bundleID = QString::fromLatin1(app);
        w.title = QString::fromLatin1(title);
        w.windowID = id;
        return w;
    };
    const auto live = [](int handle, const char* app, const char* title, std::optional<std::uint32_t> id) {
        RoomLiveWindow w;
        w.handle = handle;
        w.bundleID = QString::fromLatin1(app);
        w.title = QString::fromLatin1(title);
        w.windowID = id;
        return w;
    };
    // The last argument is the window number; each handle equals its position, so the maps
    // expected below read as stored index to live handle.
    const std::vector<RoomLiveWindow> open = {live(0, "xterm", "shell", 7), live(1, "xterm", "build log", 8),
                                              live(2, "gedit", "notes.txt", 9), live(3, "xterm", "other", 10)};
    // By number, by exact title, unclaimed before claimed, and never across applications.
    const auto matches = RoomWindow::match({stored("xterm", "", 8), stored("gedit", "notes.txt"), stored("xterm", ""),
                                           stored("firefox", "notes.txt")},
                                          open, {7});
    // Stored 0 finds number 8 at handle 1, and stored 1 finds its title at handle 2. Stored 2 has
    // neither number nor title; handle 0 is claimed through number 7, so it takes handle 3. Stored
    // 3 has the right title but another application and gets no entry at all.
    EXPECT_EQ(matches, (std::map<int, int>{{0, 1}, {1, 2}, {2, 3}}));
    // A claimed window is taken when nothing else of its application is left.
    EXPECT_EQ(RoomWindow::match({stored("xterm", ""), stored("xterm", ""), stored("xterm", "")}, open, {7}),
              (std::map<int, int>{{0, 1}, {1, 3}, {2, 0}}));
}

// Follows one damaged list through loading, lookup, refused updates and a save after removal. The
// later steps reuse the rooms loaded at the start, so their order matters.
TEST(RoomStore, CleansWhatItReadsAndValidatesWhatItSaves)
{
    MemoryUserDefaults defaults;
    // Of six entries two survive. Work is trimmed, its frame of zero width becomes the full
    // square, and its cell goes because 11 + 2 columns pass the twelfth. "work" repeats that name
    // in another case, and Blank has no usable window.
    const QByteArray stored = R"([
        {"name": " Work ", "windows": [{"bundleID": "xterm", "unitFrame": [[0, 0], [0, 1]], "cell": {"column": 11, "columns": 2, "row": 0, "rows": 1}}]},
        42,
        {"windows": []},
        {"name": "work", "windows": [{"bundleID": "gedit"}]},
        {"name": "Blank", "windows": [{"bundleID": "   "}]},
        {"name": "Alpha", "windows": [{"bundleID": "gedit", "windowID": 5}]}
    ])";
    defaults.setValue(QStringLiteral("windowRooms"), DefaultsValue::data(stored));
    testing::TemporaryHome home;
    RoomStore store(defaults, home.path() + QStringLiteral("/rooms-unreadable.json"));
    ASSERT_EQ(store.rooms().size(), 2u);
    EXPECT_EQ(store.rooms()[0].name, QStringLiteral("Alpha"));
    // A copy, because the room is removed from the store further down and is saved again from
    // here.
    const Room work = store.rooms()[1];
    EXPECT_EQ(work.name, QStringLiteral("Work"));
    EXPECT_EQ(work.windows[0].unitFrame, QRectF(0, 0, 1, 1));
    EXPECT_FALSE(work.windows[0].cell);
    EXPECT_EQ(store.room(QStringLiteral("  WORK\n"))->id, work.id);
    // Work itself is excluded, which leaves number 5 from Alpha.
    EXPECT_EQ(store.claimedWindowIDs(work.id), std::vector<std::uint32_t>{5});
    // Counts the entries that could not be read as rooms: the number 42 and the object without a
    // name. The duplicate and the room without windows are dropped by cleaning and are not
    // counted.
    EXPECT_EQ(store.skippedCount(), 2);
    // The cleaned list was written back.
    const auto written = QJsonDocument::fromJson(*defaults.value(QStringLiteral("windowRooms"))->asData()).array();
    EXPECT_EQ(written.size(), 2);

    Room renamed = work;
    // Differs from the stored Alpha in case alone and carries another identifier, so it counts as
    // a duplicate.
    renamed.name = QStringLiteral("ALPHA");
    EXPECT_EQ(store.update(renamed).error(), RoomValidationError::duplicateName);
    Room empty = work;
    empty.windows = {RoomWindow{QStringLiteral("  "), {}, {}, {}, QRectF(0, 0, 1, 1), {}}};
    EXPECT_EQ(store.update(empty).error(), RoomValidationError::noWindows);
    // A string of one null character is not empty, so it passes the emptyName check. The windows
    // are still unusable here, which shows that the name is judged first.
    empty.name = QString(QChar(0));
    EXPECT_EQ(store.update(empty).error(), RoomValidationError::invalidCharacter);
    EXPECT_EQ(roomValidationMessage(RoomValidationError::emptyName), QStringLiteral("Enter a name for the room."));

    // A room deleted while it was being edited is saved again under its identifier.
    int changes = 0;
    store.onChange = [&](const std::vector<Room>&) { ++changes; };
    ASSERT_TRUE(store.remove(work.id));
    ASSERT_TRUE(store.save(work).has_value());
    EXPECT_EQ(store.room(work.id)->name, QStringLiteral("Work"));
    // One call for the removal and one for the save.
    EXPECT_EQ(changes, 2);
    store.replaceAll(store.rooms()); // the same list: no write, no notification
    EXPECT_EQ(changes, 2);
}

// Checks the ledger's file first, then how it takes damaged content, and last the two functions
// that work out where a window is parked and where it lands when it comes back.
TEST(RoomParkingLedger, FileGeometryAndCorruptFixtures)
{
    testing::TemporaryHome home;
    const QString path = home.path() + QStringLiteral("/support/room-parking.json");
    {
        // The scope ends this ledger before the file is read, so the checks below see what reached
        // the disk.
        RoomParkingLedger ledger(path);
        EXPECT_TRUE(ledger.record({7, QStringLiteral("xterm"), QStringLiteral("one"), QRectF(10, 20, 300, 200)}));
        // Accepted, but the first entry for number 7 stays: the frame read back below is still the
        // one at 10, 20. A second parking thus cannot replace the place the window came from.
        EXPECT_TRUE(ledger.record({7, QStringLiteral("xterm"), QStringLiteral("moved"), QRectF(0, 0, 1, 1)}));
        EXPECT_TRUE(ledger.record({3, QStringLiteral("gedit"), QString(), QRectF(5, 5, 50, 50)}));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    // Number 3 was recorded last but is written first, so entries are ordered by window number.
    EXPECT_TRUE(text.startsWith(R"([{"windowID":3,)")) << text.toStdString();
    // The file holds window titles, so neither the group nor others may read it.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    RoomParkingLedger reread(path);
    EXPECT_EQ(reread.entry(7)->frame, QRectF(10, 20, 300, 200));
    reread.prune({QStringLiteral("xterm"), QStringLiteral("gedit")}); // keeps all: no write
    reread.prune({QStringLiteral("xterm")});
    // Read through a new ledger to prove that the pruned list was written, not just changed in
    // memory.
    EXPECT_FALSE(RoomParkingLedger(path).entry(3));

    // A damaged file is put aside, never overwritten; duplicate numbers keep the first.
    home.writeFile(QStringLiteral("support/room-parking.json"), R"([{"windowID": 1, "bundleID": "a", "title": ""}])");
    EXPECT_TRUE(RoomParkingLedger(path).entries().empty());
    EXPECT_EQ(QDir(home.path() + QStringLiteral("/support")).entryList({QStringLiteral("room-parking.unreadable-*.json")}).size(), 1);
    home.writeFile(QStringLiteral("support/room-parking.json"),
                   R"([{"windowID": 1, "bundleID": "a", "title": "", "frame": [[1, 2], [3, 4]]},
                       {"windowID": 1, "bundleID": "b", "title": "", "frame": [[0, 0], [1, 1]]}])");
    EXPECT_EQ(RoomParkingLedger(path).entry(1)->bundleID, QStringLiteral("a"));

    const QRectF screen(0, 0, 1000, 800);
    // The window's top left corner goes one point inside the bottom right corner of the screen:
    // 1000 - 1 and 800 - 1.
    EXPECT_EQ(RoomParkingLedger::parkingOrigin(QSizeF(300, 200), screen, {}), QPointF(999, 799));
    // A display on the right would show the window there, so it goes to the left corner instead,
    // again with one point showing: 1 - 300 = -299.
    EXPECT_EQ(RoomParkingLedger::parkingOrigin(QSizeF(300, 200), screen, {QRectF(1000, 0, 1000, 800)}), QPointF(-299, 799));
    // Off every screen, so the window is centred, after its width is cut from 1200 to 1000. The
    // height fits and gives (800 - 300) / 2 = 250.
    EXPECT_EQ(RoomParkingLedger::landingFrame(QRectF(3000, 0, 1200, 300), {screen}), QRectF(0, 250, 1000, 300));
    // Touching the edge shares no area with the screen, so the window counts as lost and is
    // centred: (1000 - 100) / 2 = 450.
    EXPECT_EQ(RoomParkingLedger::landingFrame(QRectF(1000, 0, 100, 100), {screen}), QRectF(450, 350, 100, 100)); // edge only
    EXPECT_EQ(RoomParkingLedger::landingFrame(QRectF(10, 10, 100, 100), {screen}), QRectF(10, 10, 100, 100));
}

// learn() answers whether a stored size grew. Zero means nothing is known for that direction.
TEST(RoomMinimumSizes, GrowOnlyAndSurviveBadValues)
{
    MemoryUserDefaults defaults;
    defaults.setValue(QStringLiteral("roomMinimumWindowSizes"), DefaultsValue::data("{\"a\": [1]}"));
    RoomMinimumSizeStore store(defaults);
    EXPECT_TRUE(store.sizes().empty());
    EXPECT_FALSE(store.learn(QStringLiteral("ed"), QSizeF(0, 0)));
    // Width and height grow separately: these two calls together give the 900 by 700 read back at
    // the end.
    EXPECT_TRUE(store.learn(QStringLiteral("ed"), QSizeF(900, 0)));
    EXPECT_TRUE(store.learn(QStringLiteral("ed"), QSizeF(0, 700)));
    EXPECT_FALSE(store.learn(QStringLiteral("ed"), QSizeF(10, 10)));
    // One infinite side refuses the whole size; the height of 2000 is not taken either, since 700
    // is still there afterwards.
    EXPECT_FALSE(store.learn(QStringLiteral("ed"), QSizeF(std::numeric_limits<double>::infinity(), 2000)));
    EXPECT_EQ(RoomMinimumSizeStore(defaults).size(QStringLiteral("ed")), QSizeF(900, 700));
}

// One room with two custom halves is planned against changing sets of open windows, to show when
// its own layout holds and when the automatic one takes over.
TEST(RoomPlan, PlacesParksAndFallsBack)
{
    Room room;
    room.name = QStringLiteral("Code");
    room.layout = RoomLayoutKind::custom;
    for (const auto& [title, cell] : {std::pair{"left", RoomGrid::Cell{0, 6, 0, 12}}, std::pair{"right", RoomGrid::Cell{6, 6, 0, 12}}}) {
        RoomWindow w;
        w.bundleID = QStringLiteral("xterm");
        w.title = QString::fromLatin1(title);
        w.cell = cell;
        room.windows.push_back(w);
    }
    const auto live = [](int handle, const char* app, const char* title, bool minimized = false) {
        RoomLiveWindow w;
        w.handle = handle;
        w.bundleID = QString::fromLatin1(app);
        w.title = QString::fromLatin1(title);
        w.isMinimized = minimized;
        return w;
    };
    const RoomDisplay display{QStringLiteral("primary"), QRectF(0, 0, 1440, 900), QRectF(0, 0, 1440, 900)};
    // Handles are deliberately out of room order, so "left" at handle 3 and "right" at handle 1
    // must be found by title.
    const std::vector<RoomLiveWindow> open = {live(0, "xterm", "spare"), live(1, "xterm", "right"), live(2, "gedit", "notes"),
                                              live(3, "xterm", "left"), live(4, "xterm", "tucked away", true),
                                              live(5, "org.gnome.Nautilus", "Home"), live(6, "nemo", "Downloads", true)};
    const RoomPlan plan = RoomPlan::make(room, open, display, {}, {}, 10);
    ASSERT_EQ(plan.placements.size(), 2u);
    // Room window 0 goes to handle 3. The height is 900 less a gap of 10 at top and bottom.
    EXPECT_EQ(plan.placements[0], (RoomPlan::Placement{0, 3, QRectF(10, 10, 706, 880)}));
    EXPECT_EQ(plan.placements[1].handle, 1);
    // The minimised ones and the other application stay; the file manager's open window goes.
    EXPECT_EQ(plan.parks, (std::vector<int>{0, 5}));
    EXPECT_TRUE(plan.missing.empty());
    // Keeping works by application and parking by window, so the file manager appears in both: its
    // application is kept while its window 5 is set aside.
    std::set<QString> kept = RoomPlan::alwaysKeptBundleIDs();
    kept.insert(QStringLiteral("xterm"));
    EXPECT_EQ(plan.keeps, kept);
    EXPECT_TRUE(kept.contains(QStringLiteral("org.gnome.Nautilus")));

    // None of the room's windows open: nothing placed, all missing, only the file manager set aside.
    const RoomPlan absent = RoomPlan::make(room, {open[2], open[5], open[6]}, display, {}, {}, 10);
    EXPECT_TRUE(absent.placements.empty());
    EXPECT_EQ(absent.missing, (std::vector<int>{0, 1}));
    // Parks hold handles, not positions: handle 5 is second in this list.
    EXPECT_EQ(absent.parks, std::vector<int>{5});
    EXPECT_EQ(absent.keeps, kept);

    // With one of its windows closed, the custom cells give way to the automatic arrangement.
    const RoomPlan partial = RoomPlan::make(room, {live(0, "gedit", "x"), live(1, "xterm", "left")}, display, {}, {}, 10);
    EXPECT_EQ(partial.missing, std::vector<int>{1});
    ASSERT_EQ(partial.placements.size(), 1u);
    // The single window left fills the display inside the gaps: 1440 - 20 by 900 - 20.
    EXPECT_EQ(partial.placements[0].frame, QRectF(10, 10, 1420, 880));

    // A saved frame wider than the display cannot be kept: automatic instead.
    Room saved = room;
    saved.layout = RoomLayoutKind::saved;
    // 1.2 of 1440 is 1728 points. The width of 846 expected below is neither that nor the custom
    // cell's 706, so it comes from the automatic arrangement.
    saved.windows[0].unitFrame = QRectF(0, 0, 1.2, 1);
    EXPECT_EQ(RoomPlan::make(saved, open, display, {}, {}, 10).placements[0].frame.width(), 846);

    // The current kind is not among those offered and counts as the first. One step forward gives
    // grid; with the flag set the step goes backwards and wraps to the last, custom. With nothing
    // else to offer there is no next kind.
    EXPECT_EQ(RoomPlan::nextKind(RoomLayoutKind::saved, {RoomLayoutKind::automatic, RoomLayoutKind::grid}, false),
              RoomLayoutKind::grid);
    EXPECT_EQ(RoomPlan::nextKind(RoomLayoutKind::saved, {RoomLayoutKind::automatic, RoomLayoutKind::grid, RoomLayoutKind::custom}, true),
              RoomLayoutKind::custom);
    EXPECT_FALSE(RoomPlan::nextKind(RoomLayoutKind::automatic, {RoomLayoutKind::automatic}, false));
    const auto offered = RoomPlan::offeredKinds(room, open, display, {}, {}, 10);
    EXPECT_EQ(offered.front(), RoomLayoutKind::automatic);
    EXPECT_NE(std::find(offered.begin(), offered.end(), RoomLayoutKind::custom), offered.end());
}

} // namespace
} // namespace kv
