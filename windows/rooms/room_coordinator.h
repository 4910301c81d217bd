#pragma once
// The rooms feature in the program: entering a room (by identifier, the previous room, the
// current room again) one at a time on its task queue, what the user is told afterwards, the
// rows of the Rooms screen, creating a room from the windows open now, deleting rooms, leaving
// rooms when window management is switched off, and putting parked windows back at start and
// at quit. What it needs of the palette and the messages comes through its environment.
// Main thread.

#include "windows/rooms/room_runner.h"
#include "windows/rooms/room_session.h"
#include "windows/rooms/room_store.h"

#include <deque>
#include <expected>
#include <functional>

namespace kv {

struct RoomRow {
    // A room; the room the typed name names, to choose its windows again; a new room of the name.
    enum class Kind { room, edit, create };
    Kind kind = Kind::room;
    std::optional<Room> room;
    QString name; // the name a create row gives the new room
    QString id() const;
};

// A candidate of the room window picker: an open window, or an application to open with the room.
struct RoomPickerRow {
    enum class Kind { window, app };
    Kind kind = Kind::window;
    RoomLiveWindow window;
    RoomSessionApp app;
    QString id() const;
    RoomPick pick() const;
};

// One card of the desktop preview: where a window of a room or of the picks will go.
struct RoomPreviewCard {
    QString id;
    QRectF frame; // where the window will be, in the window system's pixels
    QString appName;
    QString title;
    QString bundleID; // for the application's icon
    friend bool operator==(const RoomPreviewCard&, const RoomPreviewCard&) = default;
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
        // The badge of a room entered with all its windows; the room's name as a message without it.
        std::function<void(const Room& room)> showRoomHUD;
        // A dialog; `answered` runs once it is closed (at once when another dialog is showing).
        std::function<void(const QString& title, const QString& message, std::function<void()> answered)> showFailure;
        // Runs work after the caller has returned (the palette closes first); at once when empty.
        std::function<void(std::function<void()>)> post;

        // The window picker. The application entries of the catalogue that have an identifier,
        // in catalogue order.
        std::function<std::vector<RoomSessionApp>()> applications;
        std::function<std::optional<QUrl>(const QString& bundleID)> applicationURL;
        // Opens the palette on the picker, or pushes the picker when the palette shows.
        std::function<void()> showPicker;
        // The palette is visible on the Rooms screen or the picker.
        std::function<bool()> showingRoomScreens;
        std::function<std::set<std::uint32_t>()> parkedWindowIDs;
        std::function<std::map<QString, QSizeF>()> minimumSizes;
        std::function<std::vector<WindowFrames::Display>()> displays;
        std::function<void(const QString& message)> showDangerMessage;
        std::function<void(const QString& message)> showSuccessMessage;
        // Cards of the picks laid out as the room would be, last pick first; empty hides them.
        std::function<void(const std::vector<RoomPreviewCard>& cards)> showPickPreview;
        // The desktop preview of a room (its first window last, drawn on top), its hiding (slow:
        // a held preview fading above the windows now in place), the room it shows, and a pick
        // preview becoming the preview of the room just saved.
        std::function<void(const std::vector<RoomPreviewCard>& cards, const QUuid& roomID)> showRoomPreview;
        std::function<void(bool slow)> hidePreview;
        std::function<std::optional<QUuid>()> previewRoomID;
        std::function<void(const QUuid& roomID)> adoptPreview;
    };

    RoomCoordinator(RoomStore& store, RoomRunner& runner, Environment environment);

    const std::optional<QUuid>& currentRoomID() const { return m_currentRoomID; }
    const std::vector<quintptr>& hiddenByRooms() const { return m_hiddenByRooms; }
    bool isBusy() const { return m_running || m_awaitingAnswer || !m_queue.empty(); }

    void enter(const QUuid& id);
    void enterPrevious();
    void tidyCurrentRoom();
    void restoreParkedWindows();
    // At quit: nothing queued runs any more, the entry in progress stops moving windows, and
    // parked windows come back once it has; `whenStopped` hears when they have.
    void stop();
    void whenStopped(std::function<void()> done);
    // Window management switched off: back to no room, hidden and parked windows come back.
    void windowManagementChanged();
    void remove(const QUuid& id);
    // A new room of the windows open now on the room display, laid out on the cells they sit
    // on (as arranged where they form no grid).
    std::expected<Room, QString> createFromOpenWindows(const QString& name);

    std::vector<RoomRow> rows(const QString& query) const;
    static QString missingReport(const QString& roomName, QStringList missing);
    static QString couldNotEnterTitle(const QString& roomName);

    // The window picker of a room being made (no room) or edited.
    RoomSession& session() { return m_session; }
    void openEditor(const std::optional<Room>& room, const QString& name);
    void loadSessionIfNeeded();
    void applyPendingPreselection();
    // The palette left the room screens or hid: the picks are forgotten.
    void endSession();
    std::vector<RoomPickerRow> pickerRows(const QString& query) const;
    void saveRoomFromPicker();
    void refreshPickPreview();
    // The Rooms screen's selected room previewed on the desktop, planned against the last sweep as
    // entering would; none hides the preview. Repeats of the same room and sweep change nothing.
    void preview(const std::optional<Room>& room);
    // Live windows as stored windows on the display most of them are on: the room with those
    // windows after `keeping` and the layout read for that display; none without a screen.
    // `keepsOrder`: the windows stay in the order given and an arrangement that fits no layout is
    // laid out afresh; otherwise they take the slot order read and such an arrangement is kept.
    std::optional<Room> capture(Room room, const std::vector<RoomLiveWindow>& windows, const std::vector<RoomWindow>& keeping,
                                const RoomSweep& snapshot, bool keepsOrder = true,
                                RoomArrangement::Reading* reading = nullptr) const;
    // The room's next (or previous) layout that fits its windows on the palette's display, kept
    // for that display; planned on the last sweep of the windows, never a new one.
    void cycleLayout(const Room& room, bool backwards);
    // Where the room's open windows are now becomes the room's arrangement on their display.
    void rememberArrangement(const Room& room);

private:
    // A task calls its argument once it is over: the next waits for it.
    using Task = std::function<void(std::function<void()> finished)>;
    void enqueue(Task task);
    void runNext();
    void restoreAtStop();
    // `displayKey` is the palette's display when the entry was asked for, not when it runs.
    void performEnter(const std::function<std::optional<Room>()>& resolve, const std::optional<QString>& displayKey,
                      std::function<void()> finished);
    std::optional<QString> paletteDisplayKey() const { return m_env.displayKey ? m_env.displayKey() : std::nullopt; }
    // What the entry did, told once its windows have landed.
    void reportEntry(const Room& room, bool held, const RoomRunner::Outcome& outcome);
    // The entry's dialog holds the queue until it is answered.
    void reportFailure(const QString& title, const QString& message);

    RoomStore& m_store;
    RoomRunner& m_runner;
    Environment m_env;
    std::optional<QUuid> m_currentRoomID;
    std::vector<quintptr> m_hiddenByRooms;
    std::deque<Task> m_queue;
    bool m_running = false;
    bool m_awaitingAnswer = false;
    bool m_stopped = false;
    bool m_restoredAtStop = false;
    std::vector<std::function<void()>> m_whenStopped;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    RoomSession m_session;
    std::optional<Room> m_pendingPreselection;
    // A room entered from its own preview keeps the preview until its windows are in place.
    bool m_holdsPreview = false;
    // The room as it was previewed (its layouts included) and the session revision shown.
    std::optional<std::pair<Room, std::int64_t>> m_previewed;
    // Raised when the session ends, so that a sweep already posted loads nothing.
    std::uint64_t m_loadGeneration = 0;
    bool m_loading = false;
};

} // namespace kv
