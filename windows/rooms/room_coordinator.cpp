/*
 * Enters rooms one at a time: a request puts a task on a queue, runNext starts it, and the task's
 * `finished` callback lets the next one start. An entry goes through performEnter to the runner
 * and comes back in reportEntry, which stamps the room and tells the user. Two flags hold the
 * queue, one while a task runs and one while a failure dialog waits for its answer. Stopping
 * empties the queue and puts parked windows back once the running task is over. Creating, deleting
 * and listing rooms bypass the queue and use the store at once.
 */
#include "windows/rooms/room_coordinator.h"

#include "platform/desktop_session.h"
#include "launcher/matching/fuzzy_match.h"

#include <QCoreApplication>

#include <algorithm>

namespace kv {

namespace {

// The lookup uses the context "RoomCoordinator", so translations have to be kept under that name;
// without one Qt returns the text as given.
QString roomsText(const char* text)
{
    return QCoreApplication::translate("RoomCoordinator", text);
}

} // namespace

QString RoomRow::id() const
{
    // A create row holds no room, so it must return before `room` is read below.
    if (kind == Kind::create)
        return QStringLiteral("create-room");
    // The "edit:" prefix keeps two rows apart when a search lists the same room both as a match
    // and as the room to edit.
    return (kind == Kind::edit ? QStringLiteral("edit:") : QString()) + QStringLiteral("window-room:") + room->id.toString(QUuid::WithoutBraces).toLower();
}

// The store and the runner are kept by reference, so both must outlive the coordinator.
RoomCoordinator::RoomCoordinator(RoomStore& store, RoomRunner& runner, Environment environment)
    : m_store(store), m_runner(runner), m_env(std::move(environment))
{
}

void RoomCoordinator::enqueue(Task task)
{
    if (m_stopped)
        return;
    m_queue.push_back(std::move(task));
    // The task waits its turn: the end of the running task, or the answer to the dialog, moves the
    // queue on.
    if (m_running || m_awaitingAnswer)
        return;
    if (m_env.post)
        m_env.post([this] { runNext(); });
    else
        runNext();
}

void RoomCoordinator::runNext()
{
    if (m_running || m_awaitingAnswer)
        return;
    // The conditions are read again after every task, since it may still be running, have opened a
    // dialog or have led to a stop.
    while (!m_running && !m_queue.empty() && !m_stopped && !m_awaitingAnswer) {
        auto task = std::move(m_queue.front());
        m_queue.pop_front();
        // Set before the call, because a task may finish before it returns and its callback clears
        // the flag.
        m_running = true;
        // A task over before it returns lets this loop take the next; one that goes on from the
        // event loop takes it itself when it ends.
        auto returned = std::make_shared<bool>(false);
        auto finished = std::make_shared<bool>(false);
        task([this, alive = std::weak_ptr<bool>(m_alive), returned, finished] {
            // A second call of the same callback is ignored; otherwise it could clear the flag of
            // a task started later. The weak pointer is tested first, as the coordinator may be
            // gone by then.
            if (alive.expired() || std::exchange(*finished, true))
                return;
            m_running = false;
            // After a stop the restore takes the place of the next task. Otherwise runNext is
            // called just for a task that outlived its call; for one that ended inside it, the
            // loop above is still going, and calling here would nest one level per task.
            if (m_stopped)
                restoreAtStop();
            else if (*returned)
                runNext();
        });
        *returned = true;
    }
}

void RoomCoordinator::restoreAtStop()
{
    // While a task runs this returns without setting the flag, so the call made when that task
    // ends still does the restore. Once set, the flag keeps it to a single restore.
    if (m_running || std::exchange(m_restoredAtStop, true))
        return;
    m_running = true;
    m_runner.restoreParkedWindows([this, alive = std::weak_ptr<bool>(m_alive)](int) {
        if (alive.expired())
            return;
        // Cleared before the waiting callbacks run, so whenStopped called from one of them answers
        // at once. The list is emptied first for the same reason: a callback may touch it.
        m_running = false;
        for (auto& done : std::exchange(m_whenStopped, {}))
            if (done)
                done();
    });
}

void RoomCoordinator::whenStopped(std::function<void()> done)
{
    // Never stopped, nothing is left to wait for.
    if (!m_stopped || (m_restoredAtStop && !m_running)) {
        if (done)
            done();
        return;
    }
    // Reached between stop and the end of the restore; restoreAtStop calls the stored callbacks.
    m_whenStopped.push_back(std::move(done));
}

void RoomCoordinator::reportFailure(const QString& title, const QString& message)
{
    if (!m_env.showFailure)
        return;
    // Set before the dialog is asked for, since the answer may come inside that call. In that case
    // m_running is still true, runNext returns at once, and the queue goes on when the entry calls
    // `finished`.
    m_awaitingAnswer = true;
    m_env.showFailure(title, message, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        m_awaitingAnswer = false;
        // Answered at once (another dialog was up), the queue simply goes on; answered later,
        // the next entry starts now.
        runNext();
    });
}

QString RoomCoordinator::couldNotEnterTitle(const QString& roomName)
{
    return roomsText("Couldn't Enter “%1”").arg(roomName);
}

QString RoomCoordinator::missingReport(const QString& roomName, QStringList missing)
{
    missing.removeDuplicates();
    std::sort(missing.begin(), missing.end()); // plain character order
    // Both values are filled in by one call, so a room name containing "%2" is left as it is. For
    // room "Work" and missing Mail, Files, Mail the text is "Work — Files, Mail not open".
    return roomsText("%1 — %2 not open").arg(roomName, missing.join(QStringLiteral(", ")));
}

// Every path has to end in `finished`, or the queue stands still. `resolve` runs here and not when
// the entry was asked for, so it sees what earlier tasks did to the rooms.
void RoomCoordinator::performEnter(const std::function<std::optional<Room>()>& resolve,
                                   const std::optional<QString>& displayKey, std::function<void()> finished)
{
    // Checked again although the callers did, because the switch may have changed while the task
    // waited.
    if (!m_env.windowManagementEnabled || !m_env.windowManagementEnabled())
        return finished();
    const auto room = resolve();
    if (!room)
        return finished();
    // A room entered from its own preview keeps the preview up through the palette's hiding.
    const bool held = m_env.previewRoomID && m_env.previewRoomID() == room->id;
    m_holdsPreview = held;
    if (!held && m_env.hidePreview)
        m_env.hidePreview(false);
    if (m_env.paletteVisible && m_env.paletteVisible() && m_env.closePalette)
        m_env.closePalette();
    RoomRunner::Context context;
    context.display = displayKey;
    context.gap = m_env.gap ? m_env.gap() : 0;
    context.claimed = m_store.claimedWindowIDs(room->id);
    // The callback owns a copy of the room, so reportEntry still has its name and identifier if
    // the stored one changes or goes meanwhile.
    m_runner.enter(*room, context, [this, alive = std::weak_ptr<bool>(m_alive), room = *room, held,
                                    finished = std::move(finished)](const RoomRunner::Outcome& outcome) {
        if (alive.expired())
            return;
        reportEntry(room, held, outcome);
        finished();
    });
}

void RoomCoordinator::reportEntry(const Room& roomEntered, bool held, const RoomRunner::Outcome& outcome)
{
    const Room* room = &roomEntered;
    if (held) {
        // The windows are in place under it now: it fades slowly over them.
        m_holdsPreview = false;
        m_previewed.reset();
        if (m_env.hidePreview)
            m_env.hidePreview(true);
    }
    // Collected before the checks below, so windows hidden by an entry that is not reported are
    // listed too, each of them once.
    for (quintptr window : outcome.hidden)
        if (std::find(m_hiddenByRooms.begin(), m_hiddenByRooms.end(), window) == m_hiddenByRooms.end())
            m_hiddenByRooms.push_back(window);
    // Quitting, switching window management off or deleting the room meanwhile: what moved
    // stays moved, but the room is neither stamped nor reported.
    if (m_stopped || !m_env.windowManagementEnabled() || !m_store.room(room->id))
        return;
    if (outcome.noScreen) {
        reportFailure(couldNotEnterTitle(room->name), roomsText("Rooms need an X11 desktop with a screen."));
        return;
    }
    // Placing one window is enough to make this the current room and stamp the time; with none
    // placed the previous current room stays.
    if (outcome.placed > 0) {
        m_currentRoomID = room->id;
        m_store.markEntered(room->id, m_env.now ? m_env.now() : 0);
    }
    // Where only X11 programs' windows can be arranged (GNOME), a Wayland program's window counts
    // as missing: the user is told why.
    const auto withNote = [](QString text) {
        if (const auto note = waylandWindowsLeftOutNote())
            text += QLatin1Char(' ') + *note;
        return text;
    };
    // Nothing placed opens a dialog, which holds the queue; a partly filled room gives just a
    // message, and the queue goes on.
    if (outcome.placed == 0) {
        reportFailure(couldNotEnterTitle(room->name), withNote(roomsText("None of its windows are open. Open them, then choose them again.")));
    } else if (!outcome.missingApps.isEmpty()) {
        if (m_env.showMessage)
            m_env.showMessage(withNote(missingReport(room->name, outcome.missingApps)));
    } else if (held) {
        // The preview already showed where everything went.
    } else if (m_env.showRoomHUD) {
        m_env.showRoomHUD(*room);
    } else if (m_env.showMessage) {
        m_env.showMessage(room->name);
    }
}

void RoomCoordinator::enter(const QUuid& id)
{
    if (!m_env.windowManagementEnabled || !m_env.windowManagementEnabled())
        return;
    // The display is read now, while the palette's choice still stands; the room is looked up when
    // the task runs, so one deleted in between enters nothing.
    enqueue([this, id, key = paletteDisplayKey()](std::function<void()> finished) {
        performEnter(
            [this, id]() -> std::optional<Room> {
                const Room* room = m_store.room(id);
                return room ? std::optional(*room) : std::nullopt;
            },
            key, std::move(finished));
    });
}

void RoomCoordinator::enterPrevious()
{
    if (!m_env.windowManagementEnabled || !m_env.windowManagementEnabled())
        return;
    enqueue([this, key = paletteDisplayKey()](std::function<void()> finished) {
        performEnter(
            [this]() -> std::optional<Room> {
                // The current room is read when the task runs, so an entry queued before this one
                // counts in deciding which room to leave out.
                auto room = Room::mostRecentlyEntered(m_store.rooms(), m_currentRoomID);
                if (!room && m_env.showMessage)
                    m_env.showMessage(roomsText("No room to go back to"));
                return room;
            },
            key, std::move(finished));
    });
}

void RoomCoordinator::tidyCurrentRoom()
{
    if (!m_env.windowManagementEnabled || !m_env.windowManagementEnabled())
        return;
    enqueue([this, key = paletteDisplayKey()](std::function<void()> finished) {
        performEnter(
            [this]() -> std::optional<Room> {
                // Entering the current room again is what tidies it; the identifier may be unset,
                // or its room may no longer be in the store.
                const Room* room = m_currentRoomID ? m_store.room(*m_currentRoomID) : nullptr;
                if (!room && m_env.showMessage)
                    m_env.showMessage(roomsText("Enter a room first"));
                return room ? std::optional(*room) : std::nullopt;
            },
            key, std::move(finished));
    });
}

void RoomCoordinator::restoreParkedWindows()
{
    enqueue([this](std::function<void()> finished) { m_runner.restoreParkedWindows([finished](int) { finished(); }); });
}

// The order matters: with m_stopped set first, an entry that ends inside cancel already goes to
// the restore. The call at the end covers the case where nothing was running, and does nothing if
// the restore has begun.
void RoomCoordinator::stop()
{
    m_stopped = true;
    m_queue.clear();
    m_runner.cancel();
    restoreAtStop();
}

void RoomCoordinator::windowManagementChanged()
{
    if (m_env.windowManagementEnabled && m_env.windowManagementEnabled())
        return;
    m_currentRoomID.reset();
    std::vector<quintptr> hidden = std::exchange(m_hiddenByRooms, {});
    // Queued, so the runner isn't asked to leave while an entry is still moving windows.
    enqueue([this, hidden](std::function<void()> finished) { m_runner.leave(hidden, std::move(finished)); });
}

void RoomCoordinator::remove(const QUuid& id)
{
    if (!m_store.remove(id))
        return;
    if (m_currentRoomID == id)
        m_currentRoomID.reset();
}

// Without a display the room goes to the store with no windows, and the result of saving decides
// what the caller gets.
std::expected<Room, QString> RoomCoordinator::createFromOpenWindows(const QString& name)
{
    const RoomSweep sweep = m_runner.sweep();
    const auto display = RoomRunner::display(sweep, {}, std::nullopt);
    Room room;
    room.name = name.trimmed();
    std::vector<QRectF> frames;
    if (display) {
        const QRectF& v = display->visibleFrame;
        // Front first, so the window in front leads the room.
        std::vector<RoomLiveWindow> shown;
        // An empty visible frame intersects nothing, so the divisions by its width and height
        // below are never by zero.
        for (const RoomLiveWindow& live : sweep.windows)
            if (!live.isMinimized && live.frame.intersects(v))
                shown.push_back(live);
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.frontRank < b.frontRank; });
        for (const RoomLiveWindow& live : shown) {
            RoomWindow w;
            w.bundleID = live.bundleID;
            w.appName = live.appName;
            w.title = live.title;
            w.windowID = live.windowID;
            // Keeps four decimals, cut and not rounded: 640 of 1920 pixels becomes 0.3333, so
            // three such thirds add up to 0.9999 and don't pass the edge.
            const auto truncate = [](double value) { return std::trunc(value * 10000) / 10000; };
            w.unitFrame = QRectF(truncate((live.frame.x() - v.x()) / v.width()), truncate((live.frame.y() - v.y()) / v.height()),
                                 truncate(live.frame.width() / v.width()), truncate(live.frame.height() / v.height()));
            room.windows.push_back(w);
            frames.push_back(live.frame);
        }
        // Parallel to `frames` and `room.windows`, index for index; an application with no learnt
        // size gets 0 by 0.
        std::vector<QSizeF> minimums;
        const std::map<QString, QSizeF> learnt = m_env.minimumSizes ? m_env.minimumSizes() : std::map<QString, QSizeF>{};
        for (const RoomWindow& w : room.windows) {
            const auto size = learnt.find(w.bundleID);
            minimums.push_back(size != learnt.end() ? size->second : QSizeF(0, 0));
        }
        const RoomArrangement::Reading reading = RoomArrangement::read(frames, minimums, v, m_env.gap ? m_env.gap() : 0);
        room.layout = reading.kind;
        // The cells follow the order of `frames`, so they must be assigned before the windows are
        // reordered below.
        if (reading.cells && reading.cells->size() == room.windows.size())
            for (std::size_t i = 0; i < reading.cells->size(); ++i)
                room.windows[i].cell = (*reading.cells)[i];
        // The windows fill the layout's slots in the order read.
        std::vector<RoomWindow> ordered;
        for (const int index : reading.order)
            ordered.push_back(room.windows[std::size_t(index)]);
        // An order of another length is dropped and the windows stay front first, so none is lost.
        if (ordered.size() == room.windows.size())
            room.windows = std::move(ordered);
    }
    const auto saved = m_store.save(room);
    if (!saved)
        return std::unexpected(roomValidationMessage(saved.error()));
    return *m_store.room(room.id);
}

std::vector<RoomRow> RoomCoordinator::rows(const QString& query) const
{
    std::vector<Room> rooms = m_store.rooms();
    // Sorted before the search too: the stable sort by score below then leaves rooms of equal
    // score in recency order.
    std::stable_sort(rooms.begin(), rooms.end(), &Room::isInRecencyOrder);
    const QString trimmed = query.trimmed();
    std::vector<RoomRow> out;
    if (trimmed.isEmpty()) {
        for (const Room& room : rooms)
            out.push_back({RoomRow::Kind::room, room, {}});
        return out;
    }
    const FuzzyMatch::Query normalized(trimmed);
    std::vector<std::pair<std::int64_t, Room>> scored;
    for (const Room& room : rooms) {
        std::vector<SearchAlias> aliases{{room.name, SearchAlias::Role::name}};
        // Application names are searched as well, so a room is found by a program in it.
        for (const RoomWindow& w : room.windows)
            aliases.push_back({w.appName, SearchAlias::Role::owner});
        if (const auto score = FuzzyMatch::tieredScore(normalized, aliases))
            scored.emplace_back(*score, room);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto& [score, room] : scored)
        out.push_back({RoomRow::Kind::room, room, {}});
    // A search ends with one extra row: edit when the store finds a room by the typed text, create
    // with the trimmed text otherwise.
    if (const Room* named = m_store.room(trimmed))
        out.push_back({RoomRow::Kind::edit, *named, {}});
    else
        out.push_back({RoomRow::Kind::create, std::nullopt, trimmed});
    return out;
}

} // namespace kv
