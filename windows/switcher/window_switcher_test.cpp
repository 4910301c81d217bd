/*
 * Drives the window switcher against in-memory windows, so order, ranking and switching can be
 * checked without a window system. A sweep turns frames into entries with handles, the session
 * sorts and filters them, and the coordinator acts on a row by looking its handle up among the
 * swept elements. The coordinator tests go through Harness, whose callbacks append what the
 * coordinator asks for to one event log. Expected values therefore depend on the order of calls as
 * well as on their results.
 */
#include "platform/memory/memory_window_frames.h"
#include "windows/switcher/window_switch_coordinator.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace kv {
namespace {

// Builds an entry whose identifier is the lower-cased application name, so "term" and "Term"
// differ in name but share the identifier "term".
WindowSwitchEntry entry(int handle, const QString& app, const QString& title, int rank, bool minimized = false)
{
    WindowSwitchEntry e;
    e.handle = handle;
    e.appName = app;
    e.bundleID = app.toLower();
    e.title = title;
    e.appRank = rank;
    e.isMinimized = minimized;
    return e;
}

// Reduces entries to their handles, so an expected order can be written as a short list of
// numbers.
std::vector<int> handles(const std::vector<WindowSwitchEntry>& entries)
{
    std::vector<int> out;
    for (const auto& e : entries)
        out.push_back(e.handle);
    return out;
}

TEST(WindowSwitchOrder, SortsShownBeforeMinimisedThenByRankThenByName)
{
    // The rank of an application with no shown window. It is the largest int, so such an
    // application sorts behind every ranked one; the sweep test below expects the same value for a
    // minimised window.
    constexpr int none = std::numeric_limits<int>::max();
    struct Case {
        const char* what;
        std::vector<WindowSwitchEntry> entries;
        std::vector<int> expected;
    };
    // Handles are the positions before sorting, except in the listing-order case, where 3 precedes
    // 1 so that a tie broken by handle would show. In the second case the ranks 2, 0, 1 give the
    // order 1, 2, 0.
    const std::vector<Case> cases = {
        {"minimised go last", {entry(0, "A", "a", 0, true), entry(1, "B", "b", 1)}, {1, 0}},
        {"front application first", {entry(0, "A", "a", 2), entry(1, "B", "b", 0), entry(2, "C", "c", 1)}, {1, 2, 0}},
        {"without a shown window, by name", {entry(0, "Zed", "z", none), entry(1, "alpha", "a", none)}, {1, 0}},
        {"one application keeps its listing order", {entry(3, "A", "x", 0), entry(1, "A", "y", 0)}, {1, 3}},
        {"names differing only in case keep their order", {entry(0, "term", "1", none), entry(1, "Term", "2", none)}, {0, 1}},
        {"minimised grouped the same way", {entry(0, "B", "b", 1, true), entry(1, "A", "a", 0, true), entry(2, "C", "c", 2)},
         {2, 1, 0}},
    };
    for (const Case& c : cases) {
        // Sorting works in place and the case is const, so it gets a copy.
        auto entries = c.entries;
        sortWindowSwitchEntries(entries);
        EXPECT_EQ(handles(entries), c.expected) << c.what;
    }
}

// Ranking keeps the entries' order for an empty query and among equal matches, drops entries that
// match neither title nor application name, and stops at 200 rows.
TEST(WindowSwitchSession, RanksTitlesAboveApplicationNamesAndCapsAt200)
{
    // "Notes" is the title of entry 0 and the application name of entry 1, which sets the two
    // kinds of match against each other. Entry 2 has a title of spaces only.
    std::vector<WindowSwitchEntry> entries = {entry(0, "Files", "Notes", 0), entry(1, "Notes", "Shopping", 1),
                                              entry(2, "Terminal", "  ", 2), entry(3, "Terminal", "build log", 2)};
    struct Case {
        const char* query;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"", {0, 1, 2, 3}},
        {"notes", {0, 1}},      // a title equal to the query beats an application name equal to it
        {"term", {2, 3}},       // a blank title falls back to the application name: ties keep the order
        {"log", {3}},
        {"zzz", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(handles(WindowSwitchSession::rank(entries, QString::fromUtf8(c.query))), c.expected) << c.query;

    // 250 entries whose titles all start with "w": the cap must hold both for the empty query,
    // which filters nothing, and for one that matches every row.
    std::vector<WindowSwitchEntry> many;
    for (int i = 0; i < 250; ++i)
        many.push_back(entry(i, "App", QStringLiteral("w%1").arg(i), 0));
    EXPECT_EQ(WindowSwitchSession::rank(many, QString()).size(), 200u);
    EXPECT_EQ(WindowSwitchSession::rank(many, QStringLiteral("w")).size(), 200u);
}

// Describes an ordinary window; tests change single fields afterwards to make it a dialog, a panel
// or a desktop. The instance name is the lower-cased class, so "XTerm" comes with "xterm". Texts
// are read as Latin-1, so only such characters come through unchanged.
MemoryWindowFrames::Window window(std::int64_t pid, const char* cls, const char* title)
{
    MemoryWindowFrames::Window w;
    w.frame = QRect(0, 0, 100, 100);
    w.pid = pid;
    w.className = QString::fromLatin1(cls);
    w.instanceName = QString::fromLatin1(cls).toLower();
    w.title = QString::fromLatin1(title);
    return w;
}

// Of ten windows five are listed, in the order of their ids: 10, 11, 12, 18 and 19 become handles
// 0 to 4. The others each break one rule: a dialog, a panel that cannot be minimised, a desktop, a
// window of this program and one with no class to name it by.
TEST(WindowSwitchSweep, ListsOtherProgramsDocumentWindowsWithTheirFrontToBackRank)
{
    MemoryWindowFrames frames;
    frames.windows[10] = window(100, "XTerm", "one");
    frames.windows[11] = window(101, "XTerm", "two");
    frames.windows[12] = window(102, "Gimp", "image");
    frames.windows[12].minimized = true;
    auto dialog = window(101, "XTerm", "dialog");
    // Not a standard window and not minimised, so it is left out, although its process also has a
    // listed window.
    dialog.standard = false;
    frames.windows[13] = dialog;
    auto stuck = window(103, "Stuck", "panel without a minimise button");
    stuck.standard = false;
    stuck.minimized = true;
    // Differs from window 19 only in that it cannot be minimised: a minimised panel is listed if
    // it can be, this one is not.
    stuck.canMinimize = false;
    frames.windows[14] = stuck;
    auto kept = window(106, "Keep", "document that cannot be minimised again");
    kept.minimized = true;
    // A standard window stays listed even when it cannot be minimised; that condition counts only
    // for non-standard ones.
    kept.canMinimize = false;
    frames.windows[18] = kept;
    auto panel = window(107, "Panel", "minimised panel");
    panel.standard = false;
    panel.minimized = true;
    frames.windows[19] = panel;
    auto desktop = window(104, "Desktop", "desktop");
    desktop.desktopType = true;
    frames.windows[15] = desktop;
    frames.windows[16] = window(7, "Kestrova", "palette"); // this program
    // The naming callback does not know it and its class is empty, so no application name is left
    // to show.
    frames.windows[17] = window(105, "", "nameless");
    // Front to back. The dialog 13 lies between 11 and 10 but takes up no rank, so window 10 gets
    // rank 1 and not 2.
    frames.stacking = {11, 13, 10, 12, 16};

    // Names Gimp alone. For the rest the sweep falls back to the window's class, giving the name
    // "XTerm" and the identifier "xterm".
    const auto named = [](const WindowFrames::Description& d) -> std::optional<WindowSwitchSweep::Application> {
        if (d.className == QStringLiteral("Gimp"))
            return WindowSwitchSweep::Application{QStringLiteral("org.gimp.GIMP"), QStringLiteral("GNU Image Manipulation Program"), {}};
        return std::nullopt;
    };
    // The last argument is the process to leave out: 7, the owner of window 16.
    const auto result = WindowSwitchSweep::sweep(frames, named, 7);
    ASSERT_EQ(result.entries.size(), 5u);
    EXPECT_EQ(result.entries[0].title, QStringLiteral("one"));
    EXPECT_EQ(result.entries[0].appRank, 1);
    EXPECT_EQ(result.entries[0].bundleID, QStringLiteral("xterm"));
    EXPECT_EQ(result.entries[0].appName, QStringLiteral("XTerm"));
    // Windows 10 and 11 share a class but belong to processes 100 and 101, and get ranks 1 and 0:
    // the rank goes by process, not by identifier.
    EXPECT_EQ(result.entries[1].appRank, 0);
    EXPECT_EQ(result.entries[2].bundleID, QStringLiteral("org.gimp.GIMP"));
    EXPECT_TRUE(result.entries[2].isMinimized);
    // Window 12 is in the stacking order, yet being minimised it does not give its application a
    // rank.
    EXPECT_EQ(result.entries[2].appRank, std::numeric_limits<int>::max());
    EXPECT_EQ(result.elements.at(1).window, 11u);

    WindowSwitchSession session;
    session.load(result);
    // Loading sorts the rows: rank 0 (handle 1), rank 1 (handle 0), then the three minimised
    // windows. Handles keep the numbers the sweep gave them.
    EXPECT_EQ(handles(session.filtered()), (std::vector<int>{1, 0, 2, 3, 4}));
    EXPECT_EQ(session.filtered()[3].title, QStringLiteral("document that cannot be minimised again"));
    EXPECT_EQ(session.filtered()[4].title, QStringLiteral("minimised panel"));
    // After sorting, handles still find their windows.
    EXPECT_EQ(session.elements().at(session.filtered()[0].handle).window, 11u);
}

// A coordinator with its whole environment replaced by fields a test can set and read. The
// callbacks capture this object's address, so a Harness must stay where it was built.
struct Harness {
    MemoryWindowFrames frames;
    WindowSwitchSession session;
    bool navigation = true;
    bool showing = false;
    std::int64_t selection = 0;
    Qt::KeyboardModifiers held;
    // Empty while nobody watches the modifiers.
    std::function<void()> modifiersChanged;
    std::vector<QString> events;
    // Declared last so that it is destroyed first, while the frames, the session and the fields
    // its callbacks use still exist.
    std::unique_ptr<WindowSwitchCoordinator> coordinator;

    Harness()
    {
        // Windows 1 to 3 belong to processes 101 to 103 but share the class XTerm, so they count
        // as one application when it is quit.
        for (quintptr id : {1, 2, 3})
            frames.windows[id] = window(std::int64_t(100 + id), "XTerm", QStringLiteral("xterm %1").arg(id).toLatin1().constData());
        // Window 3 is in front, so the rows read 3, 2, 1 and row 2 is window 1.
        frames.stacking = {3, 2, 1};
        WindowSwitchCoordinator::Environment e;
        e.navigationEnabled = [this] { return navigation; };
        // Sweeps afresh on each call, so changes to the frames show at the next refresh. No naming
        // callback is given, and no window here has process 0, so none is left out.
        e.sweep = [this] { return WindowSwitchSweep::sweep(frames, {}, 0); };
        e.watchDestroyed = [this](std::function<void(quintptr)> callback) { return frames.observeDestroyed(std::move(callback)); };
        // Subscribes only while the window list is still to come; otherwise there is nothing to
        // wait for and the subscription is empty.
        e.whenListed = [this](std::function<void()> listed) { return frames.isListed() ? Subscription() : frames.observeListed(std::move(listed)); };
        e.isShowing = [this] { return showing; };
        e.paletteInSwitcherMode = [this] { return showing; };
        // Stands in for the palette opening. The rows are loaded before the query is set and
        // applied, so the filter works on the new list. The coordinator pointer is read when this
        // runs, not when it is set up, as it is still null here.
        e.open = [this](std::optional<QString> query) {
            showing = true;
            selection = 0;
            coordinator->refresh();
            session.setQuery(query.value_or(QString()));
            session.applyFilter();
        };
        e.selection = [this] { return selection; };
        e.setSelection = [this](std::int64_t s) { selection = s; };
        e.hidePalette = [this] {
            showing = false;
            events.push_back(QStringLiteral("hide"));
        };
        e.resetToLauncher = [this] { events.push_back(QStringLiteral("launcher")); };
        e.setCommandsHidden = [this](bool hidden) { events.push_back(hidden ? QStringLiteral("hidden") : QStringLiteral("shown")); };
        e.heldModifiers = [this] { return held; };
        // Holds one callback; ending the subscription clears it, after which release() notifies
        // nobody.
        e.watchModifiers = [this](std::function<void()> callback) {
            modifiersChanged = std::move(callback);
            return Subscription([this] { modifiersChanged = nullptr; });
        };
        // Logs the attempt before answering, so even a failed activation appears in the events.
        e.activate = [this](quintptr w) {
            events.push_back(QStringLiteral("activate %1").arg(w));
            return frames.windows.contains(w);
        };
        e.minimize = [this](quintptr w) {
            events.push_back(QStringLiteral("minimize %1").arg(w));
            return frames.windows.contains(w);
        };
        // Only accepts the request. The window stays until a test calls destroy(), as a real
        // program may take its time to close.
        e.close = [this](quintptr w) {
            events.push_back(QStringLiteral("close %1").arg(w));
            return true;
        };
        e.isFullScreen = [this](quintptr w) { return frames.isFullScreen(w); };
        e.exists = [this](quintptr w) { return frames.windows.contains(w); };
        e.showFailure = [this](const QString& title, const QString&) { events.push_back(title); };
        coordinator = std::make_unique<WindowSwitchCoordinator>(session, std::move(e));
    }

    // Sets the modifiers before notifying: the callback has no argument, so the coordinator can
    // learn the new state only through heldModifiers.
    void release(Qt::KeyboardModifiers now)
    {
        held = now;
        if (modifiersChanged)
            modifiersChanged();
    }
};

TEST(WindowSwitchCoordinator, AHeldChordStepsThroughTheListAndSwitchesWhenTheLastModifierIsReleased)
{
    Harness h;
    // Two modifiers, so that letting go of one can be told from letting go of both.
    h.held = Qt::AltModifier | Qt::ShiftModifier;
    h.coordinator->handleHotKey(false); // opens, does not arm
    ASSERT_TRUE(h.showing);
    EXPECT_FALSE(h.coordinator->isArmed());
    EXPECT_EQ(h.session.filtered().front().title, QStringLiteral("xterm 3"));
    h.coordinator->handleHotKey(false);
    h.coordinator->handleHotKey(false);
    // The opening call leaves the selection at 0; the two after it step to 1 and 2.
    EXPECT_EQ(h.selection, 2);
    EXPECT_TRUE(h.coordinator->isArmed());
    h.coordinator->handleHotKey(false); // wraps
    EXPECT_EQ(h.selection, 0);
    h.coordinator->handleHotKey(true); // backwards wraps to the last
    EXPECT_EQ(h.selection, 2);
    h.release(Qt::AltModifier); // one of the two still held
    EXPECT_TRUE(h.events.empty());
    h.release(Qt::NoModifier);
    // Row 2 is window 1. The palette hides before the window is activated, and the session ends
    // with the switch.
    EXPECT_EQ(h.events, (std::vector<QString>{QStringLiteral("hide"), QStringLiteral("activate 1")}));
    EXPECT_FALSE(h.coordinator->isArmed());
    EXPECT_TRUE(h.session.snapshot().empty());
}

TEST(WindowSwitchCoordinator, WithoutModifiersOrRowsNothingIsArmed)
{
    Harness h;
    h.coordinator->handleHotKey(false);
    h.coordinator->handleHotKey(false); // run from the launcher by Return: no modifier held
    EXPECT_EQ(h.selection, 1);
    EXPECT_FALSE(h.coordinator->isArmed());
    // Ending the session takes away the rows, so the step below has a modifier held but nothing to
    // select.
    h.session.end();
    h.held = Qt::AltModifier;
    h.coordinator->stepSelection(1);
    EXPECT_FALSE(h.coordinator->isArmed());
}

TEST(WindowSwitchCoordinator, MinimiseHideQuitAndAWindowThatWentAway)
{
    Harness h;
    h.frames.windows[4] = window(200, "Gimp", "image");
    h.frames.windows[4].fullScreen = true;
    h.frames.stacking = {3, 2, 1, 4};
    h.coordinator->handleHotKey(false);
    ASSERT_EQ(h.session.filtered().size(), 4u);
    const WindowSwitchEntry front = h.session.filtered()[0];
    // The harness only logs this and leaves the frame as it was, so the minimised mark and the
    // move to the end come from the session's own entry, not from a new sweep.
    h.coordinator->minimize(front);
    EXPECT_EQ(h.session.filtered().back().handle, front.handle);
    EXPECT_TRUE(h.session.filtered().back().isMinimized);
    h.events.clear();
    h.coordinator->minimize(h.session.filtered().back()); // already minimised
    // A copy, since the rows change below and the entry is used again at the end.
    const auto fullScreen = *std::find_if(h.session.filtered().begin(), h.session.filtered().end(),
                                          [](const auto& e) { return e.appName == QStringLiteral("Gimp"); });
    // A full-screen window is not minimised by this command; together with the repeated one above
    // it must log nothing.
    h.coordinator->minimize(fullScreen);
    EXPECT_TRUE(h.events.empty());

    // Quitting closes every window of the application and leaves the palette open; the rows
    // go as the windows are destroyed.
    h.coordinator->quitApplication(front);
    // The windows are found by the shared identifier across three processes, the minimised one
    // included, and closed in handle order rather than row order. Gimp's window 4 is left alone.
    EXPECT_EQ(h.events, (std::vector<QString>{QStringLiteral("close 1"), QStringLiteral("close 2"), QStringLiteral("close 3")}));
    EXPECT_TRUE(h.showing);
    // Unlike the erase further down, destroy() notifies the observer, which removes the row: four
    // become three.
    h.frames.destroy(2);
    EXPECT_EQ(h.session.filtered().size(), 3u);

    // A window destroyed behind the session's back cannot be switched to: the user is told.
    const WindowSwitchEntry gone = h.session.filtered()[0];
    h.frames.windows.erase(h.session.elements().at(gone.handle).window);
    h.events.clear();
    h.coordinator->switchTo(gone);
    // A single event means that the missing window was noticed before the palette was hidden or an
    // activation tried.
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_TRUE(h.events[0].startsWith(QStringLiteral("Couldn’t Switch to “"))) << h.events[0].toStdString();
    EXPECT_TRUE(h.showing);

    h.events.clear();
    h.coordinator->hideApplication(fullScreen);
    // Hiding an application does minimise its full-screen window, which the minimise command above
    // refused to do.
    EXPECT_EQ(h.events, (std::vector<QString>{QStringLiteral("hide"), QStringLiteral("minimize 4")}));
}

// KWin reports its windows a while after the start: a switcher opened before has the rows once
// they come; one the user closed meanwhile is left alone, and the next opening lists them.
TEST(WindowSwitchCoordinator, ASwitcherOpenedBeforeTheWindowListCameListsItWhenItComes)
{
    for (const bool closedMeanwhile : {false, true}) {
        SCOPED_TRACE(closedMeanwhile ? "closed meanwhile" : "still open");
        Harness h;
        // Takes the windows away and keeps them for later, so the first sweep finds nothing.
        auto windows = std::exchange(h.frames.windows, {});
        h.frames.listed = false;
        h.coordinator->handleHotKey(false);
        ASSERT_TRUE(h.showing);
        EXPECT_TRUE(h.session.filtered().empty());
        if (closedMeanwhile) {
            h.showing = false;
            h.session.end();
        }
        // The windows go back before list() announces them, because the refresh it sets off sweeps
        // at once: the checks below follow without an event loop.
        h.frames.windows = std::move(windows);
        h.frames.list();
        if (closedMeanwhile) {
            EXPECT_TRUE(h.session.snapshot().empty());
            h.coordinator->handleHotKey(false);
        }
        ASSERT_EQ(h.session.filtered().size(), 3u);
        EXPECT_EQ(h.session.filtered().front().title, QStringLiteral("xterm 3"));
        EXPECT_TRUE(h.session.isObservingTermination());
    }
}

TEST(WindowSwitchCoordinator, NavigationOffHidesTheCommandsAndLeavesTheSwitcher)
{
    Harness h;
    h.coordinator->handleHotKey(false);
    h.navigation = false;
    h.coordinator->applySettings();
    EXPECT_EQ(h.events, (std::vector<QString>{QStringLiteral("hidden"), QStringLiteral("launcher")}));
    EXPECT_TRUE(h.session.snapshot().empty());
    // Done by hand, since the harness only logs the return to the launcher and leaves the palette
    // marked as showing. Otherwise the check at the end could not tell whether the hot key or
    // open() had shown it.
    h.showing = false;
    h.coordinator->handleHotKey(false);
    h.coordinator->open(QStringLiteral("x"));
    EXPECT_FALSE(h.showing);
}

} // namespace
} // namespace kv
