#pragma once
// The rooms feature in the program: entering a room (by identifier, the previous room, the
// current room again) one at a time on its task queue, what the user is told afterwards, the
// rows of the Rooms screen, creating a room from the windows open now, deleting rooms, leaving
// rooms when window management is switched off, and putting parked windows back at start and
// at quit. What it needs of the palette and the messages comes through its environment.
// Main thread.

#include "windows/rooms/room_runner.h"
#include "windows/rooms/room_store.h"

#include <deque>
#include <expected>
#include <functional>

namespace kv {

struct RoomRow {
    enum class Kind { room, create };
    Kind kind = Kind::room;
    std::optional<Room> room;
    QString name; // the name a create row gives the new room
    QString id() const;
};

class RoomCoordinator {
public:
    struct Environment {
        std::function<bool()> windowManagementEnabled;
        std::function<double()> gap;
        std::function<std::optional<QString>()> displayKey;
        std::function<double()> now; // seconds since 2001-01-01 UTC
        std::function<bool()> paletteVisible;
        std::function<void()> closePalette;
        std::function<void(const QString& message)> showMessage;
        std::function<void(const QString& title, const QString& message)> showFailure;
        // Runs work after the caller has returned (the palette closes first); at once when empty.
        std::function<void(std::function<void()>)> post;
    };

    RoomCoordinator(RoomStore& store, RoomRunner& runner, Environment environment);

    const std::optional<QUuid>& currentRoomID() const { return m_currentRoomID; }
    const std::vector<quintptr>& hiddenByRooms() const { return m_hiddenByRooms; }
    bool isBusy() const { return m_running || !m_queue.empty(); }

    void enter(const QUuid& id);
    void enterPrevious();
    void tidyCurrentRoom();
    void restoreParkedWindows();
    // At quit: nothing queued runs any more, and parked windows come back now.
    void stop();
    // Window management switched off: back to no room, hidden and parked windows come back.
    void windowManagementChanged();
    void remove(const QUuid& id);
    // A new room of the windows open now on the room display, laid out on the cells they sit
    // on (as arranged where they form no grid).
    std::expected<Room, QString> createFromOpenWindows(const QString& name);

    std::vector<RoomRow> rows(const QString& query) const;
    static QString missingReport(const QString& roomName, QStringList missing);
    static QString couldNotEnterTitle(const QString& roomName);

private:
    void enqueue(std::function<void()> task);
    void runNext();
    void performEnter(const std::function<std::optional<Room>()>& resolve);

    RoomStore& m_store;
    RoomRunner& m_runner;
    Environment m_env;
    std::optional<QUuid> m_currentRoomID;
    std::vector<quintptr> m_hiddenByRooms;
    std::deque<std::function<void()>> m_queue;
    bool m_running = false;
    bool m_stopped = false;
};

} // namespace kv
