/*
 * Checks the picking session alone and then a whole RoomCoordinator running on in-memory windows,
 * a store in a temporary home and callbacks that write down what they are told. The window frames
 * are read into a sweep, the sweep becomes the session's pickable windows, picks are toggled by
 * handle or application, and saving, remembering or cycling writes a Room that the tests read back
 * from the store. The fixture's callbacks share one event log, one card list and one previewed
 * room, so a test can check the order of effects as well as their result. Most steps need a loaded
 * session first, and several tests also pin what happens without one.
 */
#include "platform/memory/memory_user_defaults.h"
#include "platform/memory/memory_window_frames.h"
#include "testing/event_loop.h"
#include "testing/temp_home.h"
#include "windows/rooms/room_coordinator.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace kv {
namespace {

// A smaller frontRank is nearer the front, and a missing id stands for a window without a number.
// The application name serves twice: lowercased as the bundle identifier, unchanged as the display
// name, so "XTerm" gives "xterm".
RoomLiveWindow live(int handle, const char* app, const char* title, int frontRank, std::optional<std::uint32_t> id = std::nullopt,
                    bool minimized = false, bool hidden = false)
{
    RoomLiveWindow w;
    w.handle = handle;
    w.bundleID = QString::fromLatin1(app).toLower();
    w.appName = QString::fromLatin1(app);
    w.title = QString::fromLatin1(title);
    w.frontRank = frontRank;
    w.windowID = id;
    w.isMinimized = minimized;
    w.isAppHidden = hidden;
    return w;
}

// Reduces windows to their handles without reordering them, so an expected order can be written as
// a plain list of numbers.
std::vector<int> handles(const std::vector<RoomLiveWindow>& windows)
{
    std::vector<int> out;
    for (const RoomLiveWindow& w : windows)
        out.push_back(w.handle);
    return out;
}

TEST(RoomSessionTest, PickOrderPutsParkedThenMinimisedOrHiddenWindowsLast)
{
    struct Case {
        const char* name;
        std::vector<RoomLiveWindow> windows;
        std::set<std::uint32_t> parked;
        std::vector<int> expected;
    };
    // Three groups follow one another: ordinary, parked, then minimised or hidden, with the rank
    // deciding inside a group and the handle breaking ties. In the "hidden wins" row both 10 and
    // 11 are parked, but window 0 is hidden too: 2 is ordinary, 1 is parked, and 0 comes last
    // although its rank is 0. Matching against the parked set goes by window number, not by
    // handle.
    const std::vector<Case> cases{
        {"front to back", {live(0, "A", "a", 2, 10), live(1, "B", "b", 0, 11), live(2, "C", "c", 1, 12)}, {}, {1, 2, 0}},
        {"equal ranks by handle", {live(1, "A", "a", 0), live(0, "B", "b", 0)}, {}, {0, 1}},
        {"parked after ordinary", {live(0, "A", "a", 0, 10), live(1, "B", "b", 5, 11)}, {10}, {1, 0}},
        {"minimised after parked", {live(0, "A", "a", 0, 10, true), live(1, "B", "b", 9, 11)}, {11}, {1, 0}},
        {"hidden wins over parked", {live(0, "A", "a", 0, 10, false, true), live(1, "B", "b", 3, 11), live(2, "C", "c", 1, 12)},
         {10, 11}, {2, 1, 0}},
        {"no number is never parked", {live(0, "A", "a", 4), live(1, "B", "b", 1, 11)}, {11}, {0, 1}},
    };
    // The row's name is printed with a mismatch, since the lists of numbers alone would not tell
    // which rule broke.
    for (const Case& c : cases)
        EXPECT_EQ(handles(RoomSession::pickOrder(c.windows, c.parked)), c.expected) << c.name;
}

TEST(RoomSessionTest, ToggleLoadAndResetKeepTheirOwnFields)
{
    RoomSession session;
    int notified = 0;
    const Subscription watching = session.observe([&] { ++notified; });
    session.setRoomName(QStringLiteral("Work"));
    session.setRoomName(QStringLiteral("Work")); // unchanged: nobody hears
    EXPECT_EQ(notified, 1);
    const RoomSessionApp gedit{QStringLiteral("gedit"), QStringLiteral("Gedit"), std::nullopt};
    // Toggling a pick a second time takes it out and leaves the others in their order: 3, Gedit,
    // 5, then 3 again leaves Gedit, 5.
    session.toggle(RoomPick::window(3));
    session.toggle(RoomPick::application(gedit));
    session.toggle(RoomPick::window(5));
    session.toggle(RoomPick::window(3));
    EXPECT_EQ(session.picked(), (std::vector<RoomPick>{RoomPick::application(gedit), RoomPick::window(5)}));
    // A window whose handle is 3 and an application called 3 are different picks.
    EXPECT_FALSE(RoomPick::window(3) == RoomPick::application({QStringLiteral("3"), QStringLiteral("3"), std::nullopt}));

    RoomSweep sweep;
    sweep.windows = {live(0, "A", "a", 1), live(1, "B", "b", 0)};
    // The same sweep is loaded twice on purpose: the revision counts loads, not differences, so it
    // reaches 2 although nothing changed.
    session.load(sweep, {});
    session.load(sweep, {});
    EXPECT_EQ(session.revision(), 2);
    EXPECT_TRUE(session.isLoaded());
    // Handle 1 has rank 0 and handle 0 has rank 1, so the pickable windows come out sorted and not
    // in sweep order.
    EXPECT_EQ(handles(session.pickable()), (std::vector<int>{1, 0}));
    EXPECT_EQ(session.picked().size(), 2u); // a fresh sweep keeps the picks

    // Sets the one field still empty, so that the reset below has something to clear in each field
    // that is checked.
    session.setEditingID(QUuid::createUuid());
    session.reset();
    EXPECT_FALSE(session.isLoaded());
    EXPECT_FALSE(session.snapshot());
    EXPECT_TRUE(session.picked().empty() && session.pickable().empty() && !session.editingID() && session.roomName().isEmpty());
    // The revision is the one value here that outlives a reset. It does not start again from zero,
    // so a later load cannot bring back a number already used.
    EXPECT_EQ(session.revision(), 2);
}

// Wires a coordinator to memory-backed windows and recording callbacks. The callbacks read the
// fixture's fields when they are called, not when they are built, so a test may change the
// screens, windows or applications after construction and the next call sees the change.
class RoomPickerTest : public ::testing::Test {
protected:
    RoomPickerTest()
    {
        // Both rectangles are the full 1440 by 900, so stored unit frames are pixels divided by
        // those two numbers: x 720 becomes 0.5.
        frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
        // Rooms file their layouts under the lowercased display name, which is why the tests look
        // up "virtual-1".
        frames.displayList = {{1, QStringLiteral("Virtual-1"), std::nullopt}};
        // The two terminals split the screen exactly in half, which is what lets their places be
        // recognised as the columns layout. The third window lies over both and fits neither half.
        add(1, "XTerm", "left", QRect(0, 0, 720, 900));
        add(2, "XTerm", "right", QRect(720, 0, 720, 900));
        add(3, "Gedit", "notes.txt", QRect(200, 200, 400, 300));
        RoomRunner::Environment e;
        // The runner works on the same frames object that the tests edit and that the
        // coordinator's displays come from, so all of them see one set of windows.
        e.frames = &frames;
        e.activate = [](quintptr) { return true; };
        e.iconify = [](quintptr) { return true; };
        runner = std::make_unique<RoomRunner>(std::move(e), ledger, minimums);
        RoomCoordinator::Environment c;
        c.windowManagementEnabled = [] { return true; };
        // With no gap, two columns are exactly 720 wide; any other value would shift the frames
        // the preview test expects.
        c.gap = [] { return 0.0; };
        c.now = [] { return 1000.0; };
        c.showMessage = [this](const QString& m) { events.push_back(QStringLiteral("message ") + m); };
        c.showDangerMessage = [this](const QString& m) { events.push_back(QStringLiteral("danger ") + m); };
        c.showSuccessMessage = [this](const QString& m) { events.push_back(QStringLiteral("success ") + m); };
        // Answers at once, so a flow that waits for the failure to be acknowledged goes on without
        // a user.
        c.showFailure = [this](const QString& t, const QString& m, std::function<void()> answered) {
            events.push_back(QStringLiteral("failure ") + t + u' ' + m);
            answered();
        };
        c.showPicker = [this] { events.push_back(QStringLiteral("picker")); };
        c.displays = [this] { return frames.displays(); };
        c.applications = [this] { return applications; };
        // Firefox is the one application with a location. Others get nullopt, which the editing
        // test uses for an application that is not installed.
        c.applicationURL = [](const QString& bundleID) -> std::optional<QUrl> {
            if (bundleID == QStringLiteral("firefox"))
                return QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/firefox.desktop"));
            return std::nullopt;
        };
        // Replaces the cards without logging an event, unlike the room preview below. A test that
        // compares the whole log therefore sees nothing of pick previews.
        c.showPickPreview = [this](const std::vector<RoomPreviewCard>& shown) { cards = shown; };
        // Keeps the room's identifier as well as the cards; previewRoomID hands it back to the
        // coordinator, which can then tell whether the room it is given is already on show.
        c.showRoomPreview = [this](const std::vector<RoomPreviewCard>& shown, const QUuid& room) {
            cards = shown;
            previewed = room;
            events.push_back(QStringLiteral("preview ") + QString::number(shown.size()));
        };
        // Forgets the room along with its cards, so previewRoomID answers nullopt afterwards. The
        // two log texts let a test tell the slow hide from the immediate one.
        c.hidePreview = [this](bool slow) {
            previewed.reset();
            cards.clear();
            events.push_back(slow ? QStringLiteral("hide slow") : QStringLiteral("hide"));
        };
        c.previewRoomID = [this] { return previewed; };
        c.paletteVisible = [this] { return paletteShown; };
        // Closing the palette ends the session, so entering a room from the palette goes on with
        // the session already cleared. The coordinator is reached through the fixture, because it
        // does not exist yet when this callback is written.
        c.closePalette = [this] {
            events.push_back(QStringLiteral("close"));
            coordinator->endSession();
        };
        // Must follow the runner's creation, since the runner is dereferenced here. The
        // environment is moved in, so it is not to be used after this line.
        coordinator = std::make_unique<RoomCoordinator>(store, *runner, std::move(c));
    }

    // Puts a window in under its number, replacing one already there. The process number is
    // derived from it, 3 giving 103, so no two windows share a process.
    void add(quintptr id, const char* cls, const char* title, QRect frame)
    {
        MemoryWindowFrames::Window w;
        w.frame = frame;
        w.className = QString::fromLatin1(cls);
        w.title = QString::fromLatin1(title);
        w.pid = std::int64_t(id) + 100;
        frames.windows[id] = w;
    }

    // Turns picker rows into their identifiers: "window:" and the handle for an open window,
    // "app:" and the bundle identifier for an application.
    QStringList rowIDs(const QString& query) const
    {
        QStringList out;
        for (const RoomPickerRow& row : coordinator->pickerRows(query))
            out << row.id();
        return out;
    }

    // The handle the sweep gave a window.
    int handleOf(const char* title) const
    {
        // Handles come from the sweep and need not match the numbers passed to add(), so tests
        // look them up by title. The session must be loaded, and the first window with the title
        // wins. Without a match the test is marked failed and goes on with -1.
        for (const RoomLiveWindow& w : coordinator->session().pickable())
            if (w.title == QString::fromLatin1(title))
                return w.handle;
        ADD_FAILURE() << title;
        return -1;
    }

    // The order of these members matters: the ledger and the store take their paths from the home,
    // and the minimum sizes and the store use the defaults, so those two have to be built first.
    // On the way down the coordinator goes before the runner it refers to.
    testing::TemporaryHome home;
    MemoryUserDefaults defaults;
    MemoryWindowFrames frames;
    RoomParkingLedger ledger{home.path() + QStringLiteral("/room-parking.json")};
    RoomMinimumSizeStore minimums{defaults};
    RoomStore store{defaults, home.path() + QStringLiteral("/rooms-unreadable.json")};
    std::unique_ptr<RoomRunner> runner;
    std::unique_ptr<RoomCoordinator> coordinator;
    std::vector<RoomSessionApp> applications;
    std::vector<RoomPreviewCard> cards;
    // Tests also write this directly, to act as if some other room were on show.
    std::optional<QUuid> previewed;
    bool paletteShown = false;
    // Messages, previews, hides and closings share this one log, so their order relative to each
    // other can be compared.
    std::vector<QString> events;
};

// The selected room is shown where entering would put its windows, first window on top; the
// same room and sweep again change nothing; entering it keeps the preview until the windows are
// in place, entering another hides it first.
TEST_F(RoomPickerTest, ARoomsPreviewIsHeldWhileTheRoomIsEntered)
{
    Room room;
    room.name = QStringLiteral("Pair");
    room.layout = RoomLayoutKind::columns;
    room.windows = {RoomWindow{QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("left"), {}, QRectF(0, 0, 1, 1), {}},
                    RoomWindow{QStringLiteral("gedit"), QStringLiteral("Gedit"), QStringLiteral("notes.txt"), {}, QRectF(0, 0, 1, 1), {}}};
    ASSERT_TRUE(store.save(room).has_value());
    // Nothing has been read yet, so there is no place to draw the windows at: the coordinator
    // hides the preview rather than showing an empty one.
    coordinator->preview(room);
    EXPECT_EQ(events, std::vector<QString>{QStringLiteral("hide")}) << "a preview without the windows read";
    events.clear();
    coordinator->loadSessionIfNeeded();
    coordinator->preview(room);
    ASSERT_EQ(events, std::vector<QString>{QStringLiteral("preview 2")});
    EXPECT_EQ(previewed, room.id);
    // Cards are listed from back to front, so the last one is on top. Two columns on 1440 give the
    // first window x 0 and width 720, whatever unit frame the room has stored.
    EXPECT_EQ(cards.back().title, QStringLiteral("left")) << "the room's first window is not drawn on top";
    EXPECT_EQ(cards.back().frame, QRectF(0, 0, 720, 900));
    EXPECT_EQ(cards.back().bundleID, QStringLiteral("xterm"));
    coordinator->preview(room);
    // Still one event: previewing the same room on the same sweep neither draws nor hides again.
    EXPECT_EQ(events.size(), 1u);

    events.clear();
    paletteShown = true;
    coordinator->enter(room.id);
    // The room settles a moment on the event loop before it is told.
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator->isBusy(); }));
    // Comparing the whole log pins the order and also that no "message Pair" is sent: the room on
    // show was the one entered, so its name is not announced.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("close"), QStringLiteral("hide slow")}))
        << "the preview did not stay until the windows were in place, or the room's badge followed it";

    events.clear();
    paletteShown = false;
    // A fresh identifier stands for another room's preview. It belongs to a room that is not being
    // entered, so it has to go at once, without the slow hide.
    previewed = QUuid::createUuid();
    coordinator->enter(room.id);
    ASSERT_TRUE(testing::waitUntil([&] { return !coordinator->isBusy(); }));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("hide"), QStringLiteral("message Pair")}))
        << "a room entered from elsewhere is announced";
    coordinator->preview(std::nullopt);
    EXPECT_EQ(events.back(), QStringLiteral("hide"));
}

TEST_F(RoomPickerTest, RowsFilterWindowsAndOfferApplicationsWithoutWindows)
{
    // The identifiers are the lowercased names, so "XTerm" and "Gedit" match the fixture's open
    // windows, while the other two have no window.
    for (const char* name : {"XTerm", "Gedit", "Firefox", "Fire Alarm"})
        applications.push_back({QString::fromLatin1(name).toLower(), QString::fromLatin1(name), std::nullopt});
    applications.push_back({QString(), QStringLiteral("Fireless"), std::nullopt}); // no identifier: never offered
    coordinator->openEditor(std::nullopt, QStringLiteral("Work"));
    ASSERT_TRUE(coordinator->session().isLoaded());
    const QString left = QStringLiteral("window:%1").arg(handleOf("left"));
    const QString right = QStringLiteral("window:%1").arg(handleOf("right"));
    const QString notes = QStringLiteral("window:%1").arg(handleOf("notes.txt"));
    // Windows front first (the last one mapped is in front here).
    EXPECT_EQ(rowIDs(QString()), (QStringList{notes, right, left}));
    // Title or application name, any case; applications that have windows are not offered again.
    EXPECT_EQ(rowIDs(QStringLiteral("  xterm ")), (QStringList{right, left}));
    EXPECT_EQ(rowIDs(QStringLiteral("NOTES")), (QStringList{notes}));
    // Applications keep the order of the supplied list, not the alphabet. "Fireless" matches the
    // query too and is still left out.
    EXPECT_EQ(rowIDs(QStringLiteral("fire")), (QStringList{"app:firefox", "app:fire alarm"}));
    // The title "right" has no "e"; that window is found through its application name, XTerm.
    // Matching windows come before matching applications.
    EXPECT_EQ(rowIDs(QStringLiteral("e")), (QStringList{notes, right, left, "app:firefox", "app:fire alarm"}));
    EXPECT_TRUE(rowIDs(QStringLiteral("zzz")).isEmpty());

    // Without a query the applications already picked stay in sight, in pick order.
    coordinator->session().toggle(RoomPick::application(applications[3]));
    coordinator->session().toggle(RoomPick::application(applications[2]));
    // Skips the three window rows, which come first without a query.
    EXPECT_EQ(rowIDs(QString()).mid(3), (QStringList{"app:fire alarm", "app:firefox"}));

    applications.clear();
    for (int i = 0; i < 40; ++i)
        applications.push_back({QStringLiteral("tool%1").arg(i), QStringLiteral("Tool %1").arg(i), std::nullopt});
    // All 40 applications match and no window does, so 30 is the limit on the rows offered.
    EXPECT_EQ(rowIDs(QStringLiteral("tool")).size(), 30);
}

TEST_F(RoomPickerTest, EditingARoomPicksItsOpenWindowsAndItsOtherApplications)
{
    Room room;
    room.name = QStringLiteral("Reading");
    // This entry carries the window number 3, the number of the open notes window; the entries
    // after it name applications without windows.
    room.windows = {RoomWindow{QStringLiteral("gedit"), QStringLiteral("Gedit"), QStringLiteral("notes.txt"), 3, QRectF(0, 0, 1, 1), {}},
                    RoomWindow{QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("news"), {}, QRectF(0, 0, 1, 1), {}},
                    RoomWindow{QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("mail"), {}, QRectF(0, 0, 1, 1), {}},
                    RoomWindow{QStringLiteral("zathura"), QStringLiteral("Zathura"), {}, {}, QRectF(0, 0, 1, 1), {}}};
    ASSERT_TRUE(store.save(room).has_value());
    coordinator->openEditor(*store.room(room.id), room.name);
    const auto& session = coordinator->session();
    EXPECT_EQ(session.roomName(), QStringLiteral("Reading"));
    EXPECT_EQ(session.editingID(), room.id);
    const RoomSessionApp firefox{QStringLiteral("firefox"), QStringLiteral("Firefox"),
                                 QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/firefox.desktop"))};
    const RoomSessionApp zathura{QStringLiteral("zathura"), QStringLiteral("Zathura"), std::nullopt};
    // Two missing windows of one application make one pick; an application not installed has no location.
    EXPECT_EQ(session.picked(), (std::vector<RoomPick>{RoomPick::window(handleOf("notes.txt")), RoomPick::application(firefox),
                                                       RoomPick::application(zathura)}));
    // The preview shows the picks laid out, last pick first.
    ASSERT_EQ(cards.size(), 3u);
    // Cards run from back to front, so the first pick is last here. A window with a number uses
    // that number as its card's identifier, an application its "app:" form.
    EXPECT_EQ(cards.back().id, QStringLiteral("3"));
    EXPECT_EQ(cards.front().id, QStringLiteral("app:zathura"));
    EXPECT_EQ(events, (std::vector<QString>{"picker"}));

    // The session variable is a reference, so the checks below look at the coordinator's own
    // session after it was emptied, not at an old copy.
    coordinator->endSession();
    EXPECT_FALSE(session.isLoaded());
    EXPECT_TRUE(session.picked().empty());
    EXPECT_TRUE(cards.empty());
}

TEST_F(RoomPickerTest, SavingThePicks)
{
    // Before the windows are read nothing is saved, and nothing is said.
    coordinator->saveRoomFromPicker();
    EXPECT_TRUE(events.empty());

    // The spaces around the name are dropped on saving: the room is found as "Halves" further
    // down.
    coordinator->openEditor(std::nullopt, QStringLiteral("  Halves "));
    coordinator->saveRoomFromPicker();
    EXPECT_EQ(events.back(), QStringLiteral("message Pick at least one window or app for the room"));

    // Windows in pick order, an application where it was picked.
    auto& session = coordinator->session();
    session.toggle(RoomPick::window(handleOf("right")));
    session.toggle(RoomPick::application({QStringLiteral("firefox"), QStringLiteral("Firefox"), std::nullopt}));
    session.toggle(RoomPick::window(handleOf("left")));
    coordinator->saveRoomFromPicker();
    const Room* saved = store.room(QStringLiteral("Halves"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->windows.size(), 3u);
    EXPECT_EQ(saved->windows[0].title, QStringLiteral("right"));
    // The right terminal starts at 720 of 1440 and is 720 wide, hence 0.5 and 0.5. An application
    // picked without a window has no place to measure and gets the whole screen and no window
    // number.
    EXPECT_EQ(saved->windows[0].unitFrame, QRectF(0.5, 0, 0.5, 1));
    EXPECT_EQ(saved->windows[1].bundleID, QStringLiteral("firefox"));
    EXPECT_EQ(saved->windows[1].unitFrame, QRectF(0, 0, 1, 1));
    EXPECT_FALSE(saved->windows[1].windowID);
    EXPECT_EQ(saved->windows[2].title, QStringLiteral("left"));
    // The two halves are the columns layout on this display; the picks keep their order.
    EXPECT_EQ(saved->layoutsByDisplay.at(QStringLiteral("virtual-1")), RoomLayoutKind::columns);
    // A layout was recognised, so no grid cell is stored for the window.
    EXPECT_FALSE(saved->windows[0].cell);

    // A name another room has is refused with the store's reason.
    coordinator->endSession();
    // Differs from the saved name in case alone and is still taken as a duplicate.
    coordinator->openEditor(std::nullopt, QStringLiteral("halves"));
    coordinator->session().toggle(RoomPick::window(handleOf("notes.txt")));
    coordinator->saveRoomFromPicker();
    EXPECT_EQ(events.back(), QStringLiteral("danger ") + roomValidationMessage(RoomValidationError::duplicateName));
    EXPECT_EQ(store.rooms().size(), 1u);
}

// A window hanging below the screen's edge belongs to the screen it overlaps, as a window
// command would place it: two such windows outnumber the one on the other screen.
TEST_F(RoomPickerTest, CapturedWindowsCountOnTheScreenTheyOverlapMost)
{
    // The second screen starts where the first one ends, at x 1440.
    frames.screens = {{1, QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}, {2, QRect(1440, 0, 1440, 900), QRect(1440, 0, 1440, 900)}};
    frames.displayList = {{1, QStringLiteral("Virtual-1"), std::nullopt}, {2, QStringLiteral("Virtual-2"), std::nullopt}};
    // This window reaches from y 700 to 1300, so its centre at 1000 lies below the 900-high
    // screen. Going by the centre would find no screen; the overlap of 200 rows finds the first
    // one. The notes window, from 750 to 1250, is the same case.
    frames.windows[1].frame = QRect(100, 700, 400, 600);
    frames.windows[3].frame = QRect(600, 750, 400, 500);
    frames.windows[2].frame = QRect(1600, 100, 600, 400);
    coordinator->openEditor(std::nullopt, QStringLiteral("Spread"));
    auto& session = coordinator->session();
    for (const char* title : {"left", "right", "notes.txt"})
        session.toggle(RoomPick::window(handleOf(title)));
    coordinator->saveRoomFromPicker();
    const Room* saved = store.room(QStringLiteral("Spread"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->layoutsByDisplay.size(), 1u);
    EXPECT_EQ(saved->layoutsByDisplay.begin()->first, QStringLiteral("virtual-1"));
    EXPECT_EQ(saved->layoutsByDisplay.begin()->second, RoomLayoutKind::automatic) << "on two screens: laid out afresh";
    ASSERT_EQ(saved->windows.size(), 3u);
    // 100 of 1440 is 0.0694 and 700 of 900 is 0.7778: unit frames are rounded to four places.
    EXPECT_EQ(saved->windows[0].unitFrame.topLeft(), QPointF(0.0694, 0.7778));
}

// Remembering re-reads where the room's open windows are: a minimised one and one not open keep
// their stored places, first; windows off any grid are kept as arranged.
TEST_F(RoomPickerTest, RememberArrangementRecapturesTheOpenWindowsOnly)
{
    frames.windows[1].frame = QRect(100, 50, 500, 400);
    frames.windows[2].minimized = true;
    Room room;
    room.name = QStringLiteral("Desk");
    // Its window is open but minimised, so the right half stored here has to survive. The next
    // entry has no window at all.
    const RoomWindow stale{QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("right"), {}, QRectF(0.5, 0, 0.5, 1), {}};
    const RoomWindow gone{QStringLiteral("mpv"), QStringLiteral("mpv"), {}, {}, QRectF(0, 0, 1, 1), {}};
    room.windows = {RoomWindow{QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("left"), {}, QRectF(0, 0, 0.5, 1), {}},
                    stale, gone,
                    RoomWindow{QStringLiteral("gedit"), QStringLiteral("Gedit"), QStringLiteral("notes.txt"), {}, QRectF(0, 0, 1, 1), {}}};
    ASSERT_TRUE(store.save(room).has_value());

    coordinator->rememberArrangement(room);
    EXPECT_EQ(events.back(), QStringLiteral("success Desk — remembered as As Arranged"));
    const Room* saved = store.room(room.id);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->windows.size(), 4u);
    // The room listed left, right, mpv, notes. The two entries that could not be measured move to
    // the front unchanged, and the two recaptured ones follow in the order they had.
    EXPECT_EQ(saved->windows[0], stale);
    EXPECT_EQ(saved->windows[1], gone);
    EXPECT_EQ(saved->windows[2].title, QStringLiteral("left"));
    // From the frame 100, 50, 500, 400: 100/1440, 50/900, 500/1440 and 400/900, each rounded to
    // four places.
    EXPECT_EQ(saved->windows[2].unitFrame, QRectF(0.0694, 0.0556, 0.3472, 0.4444));
    EXPECT_EQ(saved->windows[3].title, QStringLiteral("notes.txt"));
    EXPECT_EQ(saved->layoutsByDisplay.at(QStringLiteral("virtual-1")), RoomLayoutKind::saved);

    // Two halves are the columns layout, remembered in slot order: left, then right.
    coordinator->endSession();
    frames.windows[1].frame = QRect(0, 0, 720, 900);
    frames.windows[2].minimized = false;
    Room halves;
    halves.name = QStringLiteral("Halves");
    // Listed right before left, so the result below shows that the order comes from the columns
    // and not from the stored list.
    halves.windows = {stale, room.windows[0]};
    ASSERT_TRUE(store.save(halves).has_value());
    coordinator->rememberArrangement(halves);
    EXPECT_EQ(events.back(), QStringLiteral("success Halves — remembered as Columns"));
    ASSERT_EQ(store.room(halves.id)->windows.size(), 2u);
    EXPECT_EQ(store.room(halves.id)->windows[0].title, QStringLiteral("left"));
    EXPECT_EQ(store.room(halves.id)->windows[1].title, QStringLiteral("right"));
    EXPECT_EQ(store.room(halves.id)->layoutsByDisplay.at(QStringLiteral("virtual-1")), RoomLayoutKind::columns);

    // A third and two thirds fit no layout but lie on grid cells: remembered as those cells.
    coordinator->endSession();
    // The grid has twelve columns of 120 pixels here. 480 is four of them starting at 0, and 960
    // is eight starting at column 4. A cell holds start and span, first across and then down, and
    // both windows span all twelve rows.
    frames.windows[1].frame = QRect(0, 0, 480, 900);
    frames.windows[2].frame = QRect(480, 0, 960, 900);
    coordinator->rememberArrangement(*store.room(halves.id));
    EXPECT_EQ(events.back(), QStringLiteral("success Halves — remembered as Custom"));
    EXPECT_EQ(store.room(halves.id)->windows[0].cell, (RoomGrid::Cell{0, 4, 0, 12}));
    EXPECT_EQ(store.room(halves.id)->windows[1].cell, (RoomGrid::Cell{4, 8, 0, 12}));

    Room closed;
    closed.name = QStringLiteral("Films");
    closed.windows = {gone};
    ASSERT_TRUE(store.save(closed).has_value());
    coordinator->rememberArrangement(closed);
    EXPECT_EQ(events.back(), QStringLiteral("message None of Films’s windows are open"));
    // With none of its windows open the room is left exactly as stored, not rewritten with an
    // empty list.
    EXPECT_EQ(*store.room(closed.id), closed);

    // A translation may put the room's name anywhere in either sentence.
    class Reordering final : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override
        {
            if (qstrcmp(context, "RoomCoordinator") != 0)
                return {};
            const QString text = QString::fromUtf8(source);
            if (text == QString::fromUtf8("None of %1’s windows are open"))
                return QStringLiteral("Kein Fenster offen: %1");
            // The second placeholder stands before the first, so a sentence glued together from
            // pieces in a fixed order would come out wrong.
            if (text == QString::fromUtf8("%1 — remembered as %2"))
                return QStringLiteral("Als %2 gemerkt: %1");
            return {};
        }
        // A translator with no file loaded counts as empty; this one has its entries in code and
        // has to say otherwise.
        bool isEmpty() const override { return false; }
    } reordering;
    QCoreApplication::installTranslator(&reordering);
    coordinator->rememberArrangement(closed);
    // Copied now, because the calls that follow may add to the log and change what its last entry
    // is.
    const QString closedMessage = events.back();
    coordinator->endSession();
    coordinator->rememberArrangement(*store.room(halves.id));
    const QString rememberedMessage = events.back();
    // An installed translator acts on the whole application, so it is taken out before the checks
    // and before the local object goes away.
    QCoreApplication::removeTranslator(&reordering);
    EXPECT_EQ(closedMessage, QStringLiteral("message Kein Fenster offen: Films"));
    EXPECT_EQ(rememberedMessage, QStringLiteral("success Als Custom gemerkt: Halves"));
}

TEST_F(RoomPickerTest, ARoomDeletedWhileItsWindowsWereChosenIsSavedUnderItsIdentifier)
{
    Room room;
    room.name = QStringLiteral("Notes");
    room.windows = {RoomWindow{QStringLiteral("gedit"), QStringLiteral("Gedit"), QStringLiteral("notes.txt"), {}, QRectF(0, 0, 1, 1), {}}};
    ASSERT_TRUE(store.save(room).has_value());
    coordinator->openEditor(*store.room(room.id), room.name);
    // Removes the room while its editor is open. The session still holds the identifier, so saving
    // puts the room back under it instead of creating a new one.
    ASSERT_TRUE(store.remove(room.id));
    coordinator->session().toggle(RoomPick::window(handleOf("left")));
    coordinator->saveRoomFromPicker();
    const Room* saved = store.room(room.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->name, QStringLiteral("Notes"));
    // The notes window picked on opening, plus the left terminal toggled afterwards.
    EXPECT_EQ(saved->windows.size(), 2u);
}

TEST_F(RoomPickerTest, AWindowWithoutANumberGivesACardOfItsApplicationAndHandle)
{
    RoomSweep sweep;
    // The windows are made up, but the screens are the fixture's, which gives the card a display
    // to be laid out on.
    sweep.screens = frames.placementScreens();
    sweep.windows = {live(0, "XTerm", "one", 0)};
    coordinator->session().load(sweep, {});
    coordinator->session().toggle(RoomPick::window(0));
    coordinator->session().toggle(RoomPick::window(7)); // not in the sweep: no card
    coordinator->refreshPickPreview();
    ASSERT_EQ(cards.size(), 1u);
    // Without a number the identifier is made from the bundle identifier and the handle, where a
    // numbered window would give its number alone.
    EXPECT_EQ(cards[0].id, QStringLiteral("xterm|0"));
    EXPECT_EQ(cards[0].frame.width() > 0, true);
}

// A layout is cycled against the windows as last read for the Rooms screen, as its preview
// shows them: nothing before they were read, and windows closed since change nothing.
TEST_F(RoomPickerTest, CyclingALayoutPlansOnTheWindowsLastRead)
{
    Room room;
    room.name = QStringLiteral("Pair");
    room.windows = {RoomWindow{QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("left"), {}, QRectF(0, 0, 1, 1), {}},
                    RoomWindow{QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("right"), {}, QRectF(0, 0, 1, 1), {}}};
    ASSERT_TRUE(store.save(room).has_value());
    // No sweep has been read, so there is nothing to plan on: no layout is stored and no message
    // is shown.
    coordinator->cycleLayout(room, false);
    EXPECT_TRUE(store.room(room.id)->layoutsByDisplay.empty());
    EXPECT_TRUE(events.empty());

    coordinator->loadSessionIfNeeded();
    ASSERT_TRUE(coordinator->session().snapshot());
    // Closes both terminals after the sweep. The snapshot still lists them, so cycling still has
    // two windows to plan for.
    frames.windows.erase(1);
    frames.windows.erase(2);
    coordinator->cycleLayout(*store.room(room.id), false);
    const auto& byDisplay = store.room(room.id)->layoutsByDisplay;
    ASSERT_EQ(byDisplay.size(), 1u) << (events.empty() ? std::string() : events.back().toStdString());
    // Kept as a copy, since the next cycling changes the stored entry this is compared with.
    const RoomLayoutKind first = byDisplay.begin()->second;
    EXPECT_NE(first, RoomLayoutKind::automatic);
    // True steps the other way: one step forward and one back end at automatic again. The choice
    // is stored for the display, and the room's general layout stays automatic.
    coordinator->cycleLayout(*store.room(room.id), true);
    EXPECT_EQ(store.room(room.id)->layoutsByDisplay.begin()->second, RoomLayoutKind::automatic);
    EXPECT_EQ(store.room(room.id)->layout, RoomLayoutKind::automatic);
}

} // namespace
} // namespace kv
