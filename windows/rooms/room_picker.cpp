// The room window picker's share of the coordinator: its candidates, preselecting a room's
// windows, the desktop preview of the picks and saving the picks as the room.

#include "windows/rooms/room_coordinator.h"
#include "windows/window_placement_engine.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kv {

namespace {

// The context is part of the lookup key: under another name Qt would find no translation and show
// the source text.
QString pickerText(const char* text)
{
    return QCoreApplication::translate("RoomCoordinator", text);
}

// Limits the application rows of a search; window rows don't count towards it.
constexpr std::size_t kMaxApplicationRows = 30;

// Four decimals, halves away from zero.
double fourDecimals(double value)
{
    return std::round(value * 10000) / 10000;
}

} // namespace

// The prefixes keep the two kinds of row apart. A window's handle is its index in the session's
// snapshot, so this id holds for one sweep and not beyond it.
QString RoomPickerRow::id() const
{
    if (kind == Kind::window)
        return QStringLiteral("window:") + QString::number(window.handle);
    return QStringLiteral("app:") + app.bundleID;
}

RoomPick RoomPickerRow::pick() const
{
    return kind == Kind::window ? RoomPick::window(window.handle) : RoomPick::application(app);
}

// Clears the picks before anything is loaded, then leaves the room in m_pendingPreselection. If
// the windows are already read, the last call applies it at once; if the load was posted, the load
// applies it when it runs. Without a room the pending one is cleared, so an earlier room can't
// fill a new editor.
void RoomCoordinator::openEditor(const std::optional<Room>& room, const QString& name)
{
    if (m_env.showPicker)
        m_env.showPicker();
    m_session.setRoomName(name);
    m_session.setEditingID(room ? std::optional<QUuid>(room->id) : std::nullopt);
    m_session.setPicked({});
    loadSessionIfNeeded();
    m_pendingPreselection = room;
    applyPendingPreselection();
}

// Does nothing while window management is off, when the session has its windows, or while a load
// is under way, so repeated calls cause one sweep.
void RoomCoordinator::loadSessionIfNeeded()
{
    if (!m_env.windowManagementEnabled || !m_env.windowManagementEnabled() || m_session.isLoaded() || m_loading)
        return;
    m_loading = true;
    // Ties the posted load to the current session. If this is 4 and endSession() makes it 5, the
    // old load returns without touching m_loading, which by then may belong to a load posted for
    // the next session.
    const std::uint64_t generation = m_loadGeneration;
    auto load = [this, generation] {
        if (generation != m_loadGeneration)
            return;
        m_loading = false;
        m_session.load(m_runner.sweep(), m_env.parkedWindowIDs ? m_env.parkedWindowIDs() : std::set<std::uint32_t>{});
        applyPendingPreselection();
    };
    // The palette shows first; the windows are read after, unless the session ended meanwhile.
    if (m_env.post)
        m_env.post(std::move(load));
    else
        load();
}

// Needs both a pending room and a snapshot, and they can arrive in either order, so openEditor()
// and the load both call it and the later one does the work.
void RoomCoordinator::applyPendingPreselection()
{
    if (!m_pendingPreselection || !m_session.snapshot())
        return;
    // Taking the room out of the member makes this happen once; a further call can't overwrite
    // picks the user has changed since.
    const Room room = *std::exchange(m_pendingPreselection, std::nullopt);
    // Maps an index in room.windows to an index in the snapshot's windows. Saved windows without a
    // partner are absent from it.
    const auto matches = RoomWindow::match(room.windows, m_session.snapshot()->windows, m_store.claimedWindowIDs(room.id));
    std::vector<RoomPick> picks;
    for (std::size_t i = 0; i < room.windows.size(); ++i) {
        const auto match = matches.find(int(i));
        RoomPick pick;
        if (match != matches.end()) {
            pick = RoomPick::window(m_session.snapshot()->windows[std::size_t(match->second)].handle);
        } else {
            // A saved window that isn't open now is kept as a pick of its application, so that
            // saving the room again doesn't lose it.
            const RoomWindow& w = room.windows[i];
            pick = RoomPick::application(
                {w.bundleID, w.appName, m_env.applicationURL ? m_env.applicationURL(w.bundleID) : std::nullopt});
        }
        // Two saved windows of one application, neither of them open, turn into the same
        // application pick, which is listed once.
        if (std::find(picks.begin(), picks.end(), pick) == picks.end())
            picks.push_back(std::move(pick));
    }
    m_session.setRoomName(room.name);
    m_session.setEditingID(room.id);
    // Has to come before the refresh, which reads the picks back from the session.
    m_session.setPicked(std::move(picks));
    refreshPickPreview();
}

// Safe to call with a load still posted: the raised generation turns that load into a no-op, and
// clearing m_loading lets the next session post its own.
void RoomCoordinator::endSession()
{
    m_pendingPreselection.reset();
    ++m_loadGeneration;
    m_loading = false;
    m_session.reset();
    // A held preview stays on screen, and m_previewed with it, so it isn't taken for something
    // new. Otherwise both go, and the same room is drawn again when next previewed.
    if (m_holdsPreview)
        return;
    m_previewed.reset();
    if (m_env.hidePreview)
        m_env.hidePreview(false);
    else if (m_env.showPickPreview)
        m_env.showPickPreview({});
}

// Without a query the rows are the pickable windows and then the chosen applications. With one
// they are the windows whose title or application name contains it, ignoring case, and then
// matching applications that have no pickable window.
std::vector<RoomPickerRow> RoomCoordinator::pickerRows(const QString& query) const
{
    const QString trimmed = query.trimmed();
    std::vector<RoomPickerRow> rows;
    std::set<QString> windowApps;
    for (const RoomLiveWindow& w : m_session.pickable()) {
        // Collected before the filter, so an application with a pickable window is known here
        // whether or not that window matches the query.
        windowApps.insert(w.bundleID);
        if (trimmed.isEmpty() || w.title.contains(trimmed, Qt::CaseInsensitive) || w.appName.contains(trimmed, Qt::CaseInsensitive))
            rows.push_back({RoomPickerRow::Kind::window, w, {}});
    }
    if (trimmed.isEmpty()) {
        // Applications already chosen stay in sight.
        for (const RoomPick& pick : m_session.picked())
            if (pick.kind == RoomPick::Kind::app)
                rows.push_back({RoomPickerRow::Kind::app, {}, pick.app});
        return rows;
    }
    std::size_t apps = 0;
    for (const RoomSessionApp& app : m_env.applications ? m_env.applications() : std::vector<RoomSessionApp>{}) {
        // Counts rows added, not applications looked at, so those skipped below don't use up the
        // limit.
        if (apps == kMaxApplicationRows)
            break;
        if (app.bundleID.isEmpty() || windowApps.contains(app.bundleID) || !app.name.contains(trimmed, Qt::CaseInsensitive))
            continue;
        rows.push_back({RoomPickerRow::Kind::app, {}, app});
        ++apps;
    }
    return rows;
}

// Fills the room from windows as they stand: picks the display, reads the arrangement there and
// stores each window with its place as a fraction of that display's area. The entries in keeping
// go in front unchanged. With keepsOrder the windows stay in the order given; without it they
// follow the slots of the layout that was read. Empty when there are no windows, no screens or no
// display to be found.
std::optional<Room> RoomCoordinator::capture(Room room, const std::vector<RoomLiveWindow>& windows,
                                             const std::vector<RoomWindow>& keeping, const RoomSweep& snapshot,
                                             bool keepsOrder, RoomArrangement::Reading* readingOut) const
{
    if (snapshot.screens.empty() || windows.empty())
        return std::nullopt;
    // The screen most of the windows are on, each window on the screen it overlaps most (as
    // commands place it); the room display when none is.
    std::vector<WindowPlacementEngine::Screen> placement;
    // Built in the order of snapshot.screens, so a position in one list is a position in the
    // other. The pointer subtraction below depends on that.
    for (const auto& s : snapshot.screens)
        placement.push_back({s.id, QRectF(s.frame), QRectF(s.visibleFrame)});
    std::vector<int> counts(snapshot.screens.size(), 0);
    // A window for which no screen is found adds to no count. If that holds for all of them, the
    // maximum is 0 and the room display is used.
    for (const RoomLiveWindow& w : windows)
        if (const WindowPlacementEngine::Screen* on = WindowPlacementEngine::screen(w.frame, placement))
            ++counts[std::size_t(on - placement.data())];
    // Returns the first of equal maxima, so with two windows on each of two screens the earlier
    // screen wins. The list isn't empty, as a snapshot without screens was turned away above.
    const auto most = std::max_element(counts.begin(), counts.end());
    const std::vector<WindowFrames::Display> displays = m_env.displays ? m_env.displays() : std::vector<WindowFrames::Display>{};
    std::optional<RoomDisplay> display;
    if (*most > 0) {
        const std::size_t chosen = std::size_t(most - counts.begin());
        // A copy of the sweep reduced to the chosen screen, which leaves the lookup nothing else
        // to choose. The displays are paired with the screens by index, and a shorter list simply
        // passes none.
        RoomSweep one = snapshot;
        one.screens = {snapshot.screens[chosen]};
        std::vector<WindowFrames::Display> chosenDisplay;
        if (chosen < displays.size())
            chosenDisplay.push_back(displays[chosen]);
        display = RoomRunner::display(one, chosenDisplay, std::nullopt);
    } else {
        display = RoomRunner::display(snapshot, displays, m_env.displayKey ? m_env.displayKey() : std::nullopt);
    }
    if (!display)
        return std::nullopt;
    const QRectF area = display->visibleFrame;
    const double gap = m_env.gap ? m_env.gap() : 0;
    // True from two screens with windows on: counts of 2, 0 and 1 give two.
    const bool manyScreens = std::count_if(counts.begin(), counts.end(), [](int c) { return c > 0; }) > 1;

    std::vector<QRectF> frames;
    std::vector<QSizeF> minimums;
    const std::map<QString, QSizeF> learnt = m_env.minimumSizes ? m_env.minimumSizes() : std::map<QString, QSizeF>{};
    for (const RoomLiveWindow& live : windows) {
        frames.push_back(live.frame);
        const auto size = learnt.find(live.bundleID);
        // Added in step with frames, since read() takes the two lists side by side. 0 x 0 stands
        // for no known minimum.
        minimums.push_back(size != learnt.end() ? size->second : QSizeF(0, 0));
    }
    RoomArrangement::Reading reading = RoomArrangement::read(frames, minimums, area, gap);
    // Windows spread over screens have no one arrangement, and windows picked for a new room
    // that fit no layout are laid out afresh rather than kept where they happen to be.
    if (manyScreens || (reading.kind == RoomLayoutKind::saved && keepsOrder)) {
        reading.kind = RoomLayoutKind::automatic;
        // The order read for the old kind no longer applies, so it becomes 0, 1, 2 and so on, and
        // the cells go with it.
        reading.order.resize(windows.size());
        std::iota(reading.order.begin(), reading.order.end(), 0);
        reading.cells.reset();
    }
    std::vector<RoomWindow> captured;
    for (std::size_t k = 0; k < windows.size(); ++k) {
        // reading.order lists windows by slot: for 2, 1, 0 the first captured window is the third
        // one given. A slot beyond the end of the order falls back to the window's own position.
        const std::size_t index = keepsOrder || k >= reading.order.size() ? k : std::size_t(reading.order[k]);
        const RoomLiveWindow& live = windows[index];
        RoomWindow w;
        w.bundleID = live.bundleID;
        w.appName = live.appName;
        w.title = live.title;
        w.windowID = live.windowID;
        // Guards the divisions. In an area of 1440 x 900 at 0, 0 the frame (725, 10, 705, 880)
        // becomes 0.5035, 0.0111, 0.4896, 0.9778. A window reaching outside the area gives values
        // below 0 or sums above 1, which are stored as they are.
        if (area.width() > 0 && area.height() > 0)
            w.unitFrame = QRectF(fourDecimals((live.frame.x() - area.x()) / area.width()),
                                 fourDecimals((live.frame.y() - area.y()) / area.height()),
                                 fourDecimals(live.frame.width() / area.width()), fourDecimals(live.frame.height() / area.height()));
        captured.push_back(w);
    }
    // Cells come one per window in the order given, so captured has to be in that order too for
    // the shared index to hold. The size check keeps the index in range.
    if (reading.kind == RoomLayoutKind::custom && reading.cells && !reading.cells->empty()
        && reading.cells->size() == captured.size())
        for (std::size_t k = 0; k < captured.size(); ++k)
            captured[k].cell = (*reading.cells)[k];
    room.windows = keeping;
    room.windows.insert(room.windows.end(), captured.begin(), captured.end());
    // Sets the kind for this display alone; what the room uses on other displays stays. The key is
    // stored in lower case, so spellings that differ in case share one entry.
    room.layoutsByDisplay[display->key.toLower()] = reading.kind;
    // Moves the reading away, so it has to stay behind the last use of it.
    if (readingOut)
        *readingOut = std::move(reading);
    return room;
}

// Turns the picks into a stored room and enters it. Open windows go through capture(),
// applications get a plain entry, and the two are merged back in the order of the picks. Nothing
// is stored if a step before the save fails.
void RoomCoordinator::saveRoomFromPicker()
{
    const auto& snapshot = m_session.snapshot();
    if (!snapshot)
        return;
    if (m_session.picked().empty()) {
        if (m_env.showMessage)
            m_env.showMessage(pickerText("Pick at least one window or app for the room"));
        return;
    }
    const bool editing = m_session.editingID().has_value();
    Room room;
    // An existing room is taken as the base, so that fields the picker doesn't edit, such as its
    // layouts on other displays, survive the save.
    if (const Room* stored = editing ? m_store.room(*m_session.editingID()) : nullptr) {
        room = *stored;
    } else {
        // A room deleted while it was being edited comes back under its own identifier.
        if (editing)
            room.id = *m_session.editingID();
        room.name = m_session.roomName();
        room.windows.clear();
        room.layout = RoomLayoutKind::automatic;
        room.layoutsByDisplay.clear();
        room.lastEnteredAt.reset();
    }
    std::vector<RoomLiveWindow> live;
    // Handles are indices into this snapshot and are checked before use.
    for (const RoomPick& pick : m_session.picked())
        if (pick.kind == RoomPick::Kind::window && pick.handle >= 0 && std::size_t(pick.handle) < snapshot->windows.size())
            live.push_back(snapshot->windows[std::size_t(pick.handle)]);
    // Picks made up of applications alone have no frames to read, so the layout stays as it was.
    if (!live.empty()) {
        auto captured = capture(room, live, {}, *snapshot);
        if (!captured)
            return;
        room = std::move(*captured);
    }
    // Copied out because room.windows is emptied and refilled. For the picks window A, application
    // B, window C the captured list is A, C, and the loop restores A, B, C by giving each window
    // pick the next captured entry.
    const std::vector<RoomWindow> windows = room.windows;
    std::size_t next = 0;
    room.windows.clear();
    for (const RoomPick& pick : m_session.picked()) {
        if (pick.kind == RoomPick::Kind::app) {
            // An application has no window to measure, so its frame is the whole area, 0, 0, 1, 1.
            room.windows.push_back(RoomWindow{pick.app.bundleID, pick.app.name, {}, {}, QRectF(0, 0, 1, 1), {}});
        } else if (next < windows.size()) {
            room.windows.push_back(windows[next++]);
        }
    }
    room.name = m_session.roomName();
    if (const auto saved = m_store.save(room); !saved) {
        if (m_env.showDangerMessage)
            m_env.showDangerMessage(roomValidationMessage(saved.error()));
        return;
    }
    // The preview is handed to the room before entering it, and both wait for the save to succeed.
    if (m_env.adoptPreview)
        m_env.adoptPreview(room.id);
    enter(room.id);
}

// Updates a stored room to the way its windows stand now. Those that are open and visible are
// captured anew; the others keep their stored entries and come first in the list.
void RoomCoordinator::rememberArrangement(const Room& room)
{
    if (!m_env.windowManagementEnabled || !m_env.windowManagementEnabled())
        return;
    // The Rooms screen reads the windows only for the picker: read them now when it has not.
    if (!m_session.snapshot())
        m_session.load(m_runner.sweep(), m_env.parkedWindowIDs ? m_env.parkedWindowIDs() : std::set<std::uint32_t>{});
    const auto& snapshot = m_session.snapshot();
    if (!snapshot)
        return;
    const auto matches = RoomWindow::match(room.windows, snapshot->windows, m_store.claimedWindowIDs(room.id));
    std::vector<RoomLiveWindow> live;
    std::vector<RoomWindow> kept;
    for (std::size_t i = 0; i < room.windows.size(); ++i) {
        const auto match = matches.find(int(i));
        // Points into the snapshot and is copied into live straight away.
        const RoomLiveWindow* partner =
            match != matches.end() ? &snapshot->windows[std::size_t(match->second)] : nullptr;
        // A minimized or hidden window has no place on screen to learn from, so its stored frame
        // is worth more than the present one.
        if (partner && !partner->isMinimized && !partner->isAppHidden)
            live.push_back(*partner);
        else
            kept.push_back(room.windows[i]);
    }
    if (live.empty()) {
        if (m_env.showMessage)
            m_env.showMessage(pickerText("None of %1’s windows are open").arg(room.name));
        return;
    }
    RoomArrangement::Reading reading;
    // Order isn't kept here: the windows are stored slot by slot, so the one in the main slot
    // leads the captured ones. The reading is passed back for the name in the success message.
    const auto captured = capture(room, live, kept, *snapshot, false, &reading);
    if (!captured)
        return;
    // `room` may be the store's own, which the save replaces.
    const QString name = room.name;
    if (const auto saved = m_store.save(*captured); !saved) {
        if (m_env.showDangerMessage)
            m_env.showDangerMessage(roomValidationMessage(saved.error()));
        return;
    }
    if (m_env.showSuccessMessage)
        m_env.showSuccessMessage(pickerText("%1 — remembered as %2").arg(name, roomLayoutKindTitle(reading.kind)));
}

// Draws where the room's windows would go, or hides the preview when there is no room, no display
// or no window to place.
void RoomCoordinator::preview(const std::optional<Room>& room)
{
    if (!m_env.showRoomPreview || (m_env.showingRoomScreens && !m_env.showingRoomScreens()))
        return;
    m_holdsPreview = false;
    const auto& snapshot = m_session.snapshot();
    // The same room and sweep again draw nothing new; a layout stepped with Tab changes the room.
    const auto shown = room && snapshot ? std::optional(std::pair{*room, m_session.revision()}) : std::nullopt;
    // Compared only when there is something to show. Two empty values would be equal as well, and
    // returning then would skip the hiding below.
    if (shown && shown == m_previewed)
        return;
    m_previewed = shown;
    const auto display = snapshot ? RoomRunner::display(*snapshot, m_env.displays ? m_env.displays() : std::vector<WindowFrames::Display>{},
                                                        m_env.displayKey ? m_env.displayKey() : std::nullopt)
                                  : std::nullopt;
    std::vector<RoomPreviewCard> cards;
    if (room && display) {
        const RoomPlan plan = RoomPlan::make(*room, snapshot->windows, *display,
                                             m_env.minimumSizes ? m_env.minimumSizes() : std::map<QString, QSizeF>{},
                                             m_store.claimedWindowIDs(room->id), m_env.gap ? m_env.gap() : 0);
        for (const auto& placement : plan.placements) {
            if (placement.handle < 0 || std::size_t(placement.handle) >= snapshot->windows.size())
                continue;
            const RoomLiveWindow& w = snapshot->windows[std::size_t(placement.handle)];
            RoomPreviewCard card;
            // Uses the window's own id where there is one, as it stays the same across sweeps; the
            // fallback contains the handle, which is good for this snapshot only.
            card.id = w.windowID ? QString::number(*w.windowID) : w.bundleID + QStringLiteral("|") + QString::number(w.handle);
            card.frame = placement.frame;
            card.appName = w.appName;
            card.title = w.title;
            card.bundleID = w.bundleID;
            cards.push_back(std::move(card));
        }
    }
    if (cards.empty()) {
        // Nothing is on screen now, so the pair is forgotten and the same room will be tried again
        // on the next call.
        m_previewed.reset();
        if (m_env.hidePreview)
            m_env.hidePreview(false);
        return;
    }
    // The first placement ends up as the last card, the same order in which refreshPickPreview()
    // passes its cards. Cards exist only if room does, which makes room->id below valid.
    std::reverse(cards.begin(), cards.end());
    m_env.showRoomPreview(cards, room->id);
}

// Steps to the next or previous kind among those offered for the windows and display at hand. The
// choice is stored for this display only.
void RoomCoordinator::cycleLayout(const Room& room, bool backwards)
{
    const auto& snapshot = m_session.snapshot();
    if (!snapshot)
        return;
    const auto display = RoomRunner::display(*snapshot, m_env.displays ? m_env.displays() : std::vector<WindowFrames::Display>{},
                                             m_env.displayKey ? m_env.displayKey() : std::nullopt);
    if (!display)
        return;
    const auto offered = RoomPlan::offeredKinds(room, snapshot->windows, *display,
                                                m_env.minimumSizes ? m_env.minimumSizes() : std::map<QString, QSizeF>{},
                                                m_store.claimedWindowIDs(room.id), m_env.gap ? m_env.gap() : 0);
    // Starts from the kind the room has on this display. No value means there is nothing else to
    // step to, and the store is left alone.
    const auto next = RoomPlan::nextKind(room.layoutKind(display->key), offered, backwards);
    if (!next) {
        if (m_env.showMessage)
            m_env.showMessage(pickerText("Only one layout fits these windows here"));
        return;
    }
    m_store.setLayout(*next, display->key, room.id);
}

// Shows the current picks in the automatic layout, whatever kind an edited room has stored.
// Applications without a window take a place as well.
void RoomCoordinator::refreshPickPreview()
{
    if (!m_env.showPickPreview || (m_env.showingRoomScreens && !m_env.showingRoomScreens()))
        return;
    m_holdsPreview = false;
    // The picks replace any room preview, so the remembered one is dropped; otherwise preview()
    // would take that room as still shown and draw nothing.
    m_previewed.reset();
    const auto& snapshot = m_session.snapshot();
    const auto display = snapshot ? RoomRunner::display(*snapshot, m_env.displays ? m_env.displays() : std::vector<WindowFrames::Display>{},
                                                        m_env.displayKey ? m_env.displayKey() : std::nullopt)
                                  : std::nullopt;
    // An empty list clears what was shown before.
    if (!display)
        return m_env.showPickPreview({});
    const std::map<QString, QSizeF> learnt = m_env.minimumSizes ? m_env.minimumSizes() : std::map<QString, QSizeF>{};
    std::vector<RoomPreviewCard> cards;
    std::vector<QSizeF> minimums;
    for (const RoomPick& pick : m_session.picked()) {
        RoomPreviewCard card;
        QString bundleID;
        if (pick.kind == RoomPick::Kind::app) {
            card.id = QStringLiteral("app:") + pick.app.bundleID;
            card.appName = pick.app.name;
            bundleID = pick.app.bundleID;
        } else if (pick.handle >= 0 && std::size_t(pick.handle) < snapshot->windows.size()) {
            const RoomLiveWindow& w = snapshot->windows[std::size_t(pick.handle)];
            card.id = w.windowID ? QString::number(*w.windowID) : w.bundleID + QStringLiteral("|") + QString::number(w.handle);
            card.appName = w.appName;
            card.title = w.title;
            bundleID = w.bundleID;
        } else {
            // Skips the pick before a card or a minimum is added, so the two lists stay the same
            // length and one index serves both.
            continue;
        }
        card.bundleID = bundleID;
        const auto size = learnt.find(bundleID);
        minimums.push_back(size == learnt.end() ? QSizeF(0, 0) : size->second);
        cards.push_back(std::move(card));
    }
    const auto frames = RoomLayoutEngine::rects(int(cards.size()), RoomLayoutKind::automatic, minimums, display->visibleFrame,
                                                m_env.gap ? m_env.gap() : 0);
    // The layout may return fewer rectangles than cards; the extra cards are dropped, so the loop
    // below can't read past the end of frames.
    cards.resize(std::min(cards.size(), frames.size()));
    for (std::size_t i = 0; i < cards.size(); ++i)
        cards[i].frame = frames[i];
    // Comes after the frames are assigned, as those are matched to the cards by index in pick
    // order.
    std::reverse(cards.begin(), cards.end());
    m_env.showPickPreview(cards);
}

} // namespace kv
