#pragma once
// The program's one connection to the X server. Every X11 backend (key grabs, raw key events,
// XTest, XKB, and later windows, screens and selections) works through this object instead of
// opening a connection of its own. The connection is watched from the main thread; events are
// handed to the handlers that backends add, in the order they were added. Two connections live
// beside it, each used by one thread alone: the selection reader's (below) and the hyper key's
// raw-key thread, which answers a tap without waiting for the main loop.
//
// What it keeps up to date for everyone: the XKB keymap (xkbcommon), the core keyboard's
// modifier map (which ModN carries Alt, Super, NumLock), detectable auto-repeat.

#include "platform/observable.h"
#include "platform/subscription.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

class QThreadPool;

namespace kv {

class X11SessionOpening;

// One XInput 2 selection of `events` (none to take it back) from `device` on `window`, as a
// checked request.
xcb_void_cookie_t selectXIEvents(xcb_connection_t* connection, xcb_window_t window, std::uint16_t device, std::uint32_t events);

class X11Session : public QObject {
    Q_OBJECT
public:
    // Masks of the real modifiers as this server maps them.
    struct ModifierMasks {
        std::uint16_t shift = XCB_MOD_MASK_SHIFT;
        std::uint16_t control = XCB_MOD_MASK_CONTROL;
        std::uint16_t lock = XCB_MOD_MASK_LOCK;
        std::uint16_t alt = 0;
        std::uint16_t super = 0;
        std::uint16_t numLock = 0;
        std::uint16_t scrollLock = 0;
    };

    // Connects to `display` (empty: $DISPLAY). Fails with a sentence when there is no X server
    // or it lacks XKB.
    static std::expected<std::unique_ptr<X11Session>, QString> open(const QString& display = {});
    // The same, with the connecting and the reading of the keyboard (a dozen round trips to the
    // server) done on a thread of `pool` while the caller goes on; X11SessionOpening::take
    // hands the session over. Started before the application object is built, it runs beside it.
    static std::unique_ptr<X11SessionOpening> openInBackground(QThreadPool& pool, const QString& display = {});
    ~X11Session() override;

    xcb_connection_t* connection() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    xcb_timestamp_t lastTimestamp() const { return m_lastTimestamp; }

    xkb_keymap* keymap() const { return m_keymap; }
    xkb_state* keyboardState() const { return m_state; }
    const ModifierMasks& modifierMasks() const { return m_masks; }
    bool hasDetectableAutoRepeat() const { return m_detectableAutoRepeat; }

    // XInput 2 (raw events): the extension's major opcode, or 0 when the server lacks XI 2.1.
    std::uint8_t xinputOpcode() const { return m_xinputOpcode; }
    bool hasXTest() const { return m_hasXTest; }
    // RandR's version as this connection asked for 1.5, read at the opening; {0, 0} when the
    // server lacks the extension.
    std::pair<int, int> randrVersion() const { return m_randrVersion; }
    // Whether the server has Xinerama and it is active, read at the opening.
    bool xineramaActive() const { return m_xineramaActive; }
    // The XFixes version the server answered when this connection asked for 5.0 at the opening
    // (a client must ask before its other XFixes requests); {0, 0} when the server lacks it.
    std::pair<int, int> xfixesVersion() const { return m_xfixesVersion; }

    // Interns `atoms` (where each goes, and its name) in at most one round trip. The atoms of
    // the backends a start builds were interned at the opening (on the opening's worker when
    // opened in the background), so asking for them waits on nothing. An atom the server
    // refuses is XCB_ATOM_NONE.
    void internAtoms(std::initializer_list<std::pair<xcb_atom_t*, const char*>> atoms);

    // Called for every event read from the connection, on the main thread.
    using EventHandler = std::function<void(const xcb_generic_event_t*)>;
    [[nodiscard]] Subscription addEventHandler(EventHandler handler);
    // Called after the keymap or the modifier map changed (they are current when it runs).
    [[nodiscard]] Subscription observeKeymap(std::function<void()> callback);

    // Called when the active keyboard group (the input source) changed.
    [[nodiscard]] Subscription observeGroup(std::function<void()> callback);
    // The active XKB group, and locking another one (switching the input source).
    int activeGroup() const;
    bool lockGroup(int group);

    // Sends buffered requests.
    void flush();
    // Waits until the server has handled every request sent so far.
    void sync();
    // A round trip can leave events in xcb's buffer where the socket notifier does not see
    // them; this reads them on the next turn of the loop.
    void drainSoon();
    // Reads and dispatches every event that is waiting. Also what the socket notifier calls.
    void dispatchPending();
    // Dispatches what is already in xcb's queue, without reading the socket.
    void dispatchQueued();
    // Counts the main thread's turns at the server's events: read from another thread, which
    // tells by it that the main thread stopped reading them.
    std::uint64_t eventTurns() const { return m_eventTurns.load(std::memory_order_relaxed); }
    // Blocks until the connection has input to read or `timeout` passed; true when it has.
    // For the few requests that must wait for another client's answer (a window manager's
    // configure), never for a fixed time.
    bool waitForInput(std::chrono::milliseconds timeout);

    // Posts a synthetic key press or release through XTest (X keycode).
    bool postKey(std::uint8_t keycode, bool press);

    // The second connection, used only by the worker that reads selections (clipboard
    // contents, INCR transfers), so the main thread never waits on another program. Whoever
    // uses it holds `mutex` for the whole read, and opens it first.
    struct SelectionReadConnection {
        std::mutex mutex;
        xcb_connection_t* connection = nullptr;
        xcb_window_t window = 0;
        // Connects at the first call, on the worker (connecting waits for the server's
        // greeting); false when the connection cannot be opened. With `mutex` held.
        bool open();
        // The property owners are asked to answer in, and how many reads ended before their
        // owner did (no answer in time, a transfer given up): each such read moves the next
        // ones to a window of their own, so what its owner still sends lands where no later
        // read looks. A window, not a property: the server frees a window destroyed, while an
        // atom lives as long as the server, so a property for each stall would grow without end.
        // With `mutex` held.
        xcb_atom_t property = 0;
        std::uint32_t abandonedReads = 0;
        // Replaces `window` with a new one and destroys the old one, whose late answers then
        // go nowhere. With `mutex` held, once open.
        void renewWindow();

    private:
        friend class X11Session;
        QByteArray displayName;
        bool tried = false;
    };
    // Not connected yet: see SelectionReadConnection::open.
    // Shared with the worker: a read queued when the session goes finds it closed, never freed.
    std::shared_ptr<SelectionReadConnection> selectionReadConnection();
    // --- Shared event selections and the program's own keys (snippet expansion) ---
    // XInput 2 raw events on the root window, for every master device: several observers
    // share the one selection this connection may hold, so each asks for its bits here and the
    // union is selected. Releasing the subscription drops its bits.
    [[nodiscard]] Subscription selectRawEvents(std::uint32_t xiEventMask);
    // Core events on the root window (e.g. PropertyChange), shared the same way.
    [[nodiscard]] Subscription selectRootEvents(std::uint32_t eventMask);
    // Whether a raw key event (its full sequence number on this connection, and its server
    // time) is the echo of a key this program posted; each posted press or release is claimed
    // once. The same key typed by someone else that the server handled before ours came earlier
    // in the stream (or, for a key posted over another connection, before what that key
    // answered), so it stays theirs even when it is read after ours went out. Echoes that never
    // came back are forgotten after two seconds, so a key the user types later is never mistaken
    // for one of ours.
    bool claimOwnKeyEvent(std::uint8_t keycode, bool press, std::uint32_t sequence, std::uint32_t time);
    // The keys this program posted, for a thread that posts over a connection of its own (the
    // hyper key's): it notes each key here before sending it, so that its echo on this
    // connection is claimed as ours too. Any thread; it may outlive the session.
    class PostedKeys {
    public:
        // A key posted over another connection in answer to a key event the server made at
        // `answeredTime` (its server time): its echo comes no earlier, and the numbers of the
        // requests on that connection say nothing of this one's stream.
        void noteAfter(std::uint8_t keycode, bool press, std::uint32_t answeredTime);
        // A key posted on this connection by the request numbered `sequence`: only an event
        // the server sent after handling that request can be its echo.
        void noteAt(std::uint8_t keycode, bool press, std::uint32_t sequence);
        bool claim(std::uint8_t keycode, bool press, std::uint32_t eventSequence, std::uint32_t eventTime);

    private:
        struct Key {
            std::uint8_t keycode;
            bool press;
            std::int64_t postedAtMs;
            std::optional<std::uint32_t> sequence;     // posted on this connection
            std::optional<std::uint32_t> answeredTime; // posted over another one
        };
        std::mutex m_mutex;
        std::deque<Key> m_keys;
    };
    std::shared_ptr<PostedKeys> postedKeys() const { return m_postedKeys; }
    // --- Holding the keyboard (keys typed while a snippet keyword expands) ---
    // Grabs the keyboard for this connection, so that what the user types comes here instead of
    // reaching a window; false when another client holds it. While it is held, postKey lets go
    // and flush() takes it again in the same batch, with the server grabbed in between so that
    // no other client's key lands in that moment: the program's own keys reach the focused
    // window, the user's still come here.
    bool holdKeyboard();
    // Lets go of the keyboard and posts `replay` as the user's keys in the same batch, with the
    // server grabbed, once no key event the grab took is still on its way here (a round trip
    // tells). False, and still held, when one was: it reaches the handlers as usual, and the
    // caller tries again once it has it. `force` lets go whatever is on its way.
    bool releaseKeyboard(const std::vector<std::pair<std::uint8_t, bool>>& replay = {}, bool force = true);
    bool isHoldingKeyboard() const { return m_keyboardHeld; }
    // Whether the key event that carried `sequence` (its full sequence number) is one the last
    // hold's grab took for this connection: it came while the keyboard was held, not in one of
    // the moments postKey let go. It may be read after the hold has ended.
    bool grabTook(std::uint32_t sequence) const;
    // Posts a key as if the user typed it: its echo is not claimed as the program's own.
    bool postUserKey(std::uint8_t keycode, bool press);
    // While the keyboard is held: keeps other clients' requests out from now to the next
    // flush(), so that what is read of the keyboard now still holds when the keys posted before
    // that flush arrive (another client's key press cannot come in between).
    void holdOtherClientsBack();
    // The same with or without a hold: for a batch of keys built on a reading of the keyboard
    // taken after this call, sent and flushed straight after it.
    void holdOtherClientsBackForBatch();
    // The display this session connected to, as it was named ("" for $DISPLAY).
    const QByteArray& displayName() const { return m_displayName; }

private:
    friend class X11SessionOpening;
    X11Session() = default;
    // Connects and reads what the server offers: touches no Qt object, so any thread may run it.
    bool connectTo(const QByteArray& name, QString& error);
    bool setUp(QString& error);
    // Asks, in two round trips for all of them, what the backends built at start would each ask
    // in their own: their atoms, the extensions they look for, the RandR and XFixes versions,
    // Xinerama's state.
    void readStartQueries();
    // Watches the connection from the calling thread's event loop.
    void watch();
    void reloadKeymap();
    void readModifierMap();
    void handle(const xcb_generic_event_t* event);
    // Moves what is in xcb's queue to `m_held` and has it dispatched on the next turn of the loop.
    void holdQueued();
    // The next event in the order the server sent them: the held ones, then xcb's queue, then
    // (with `readSocket`) the socket.
    xcb_generic_event_t* nextEvent(bool readSocket);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_timestamp_t m_lastTimestamp = 0;
    xkb_context* m_xkbContext = nullptr;
    xkb_keymap* m_keymap = nullptr;
    xkb_state* m_state = nullptr;
    std::int32_t m_keyboardId = -1;
    std::uint8_t m_xkbEventBase = 0;
    std::uint8_t m_xinputOpcode = 0;
    bool m_hasXTest = false;
    bool m_detectableAutoRepeat = false;
    std::pair<int, int> m_randrVersion {0, 0};
    bool m_xineramaActive = false;
    std::pair<int, int> m_xfixesVersion {0, 0};
    // Read-only once the session is handed over.
    std::map<std::string, xcb_atom_t, std::less<>> m_atoms;
    bool m_drainQueued = false;
    // Events xcb read off the socket while sending, waiting for the loop (in order).
    std::deque<xcb_generic_event_t*> m_held;
    ModifierMasks m_masks;
    ObserverList<const xcb_generic_event_t*> m_handlers;
    ObserverList<> m_keymapObservers;
    ObserverList<> m_groupObservers;
    struct Notifier;
    std::unique_ptr<Notifier> m_notifier;
    QByteArray m_displayName;
    std::shared_ptr<SelectionReadConnection> m_selectionRead;

    // Shared selections and posted keys (see selectRawEvents).
    void applyRawSelection();
    void applyRootSelection();
    struct MaskRequests {
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::uint32_t> masks;
        std::uint32_t merged() const;
    };
    Subscription addMaskRequest(const std::shared_ptr<MaskRequests>& requests, std::uint32_t mask, void (X11Session::*apply)());
    std::shared_ptr<MaskRequests> m_rawRequests = std::make_shared<MaskRequests>();
    std::shared_ptr<MaskRequests> m_rootRequests = std::make_shared<MaskRequests>();
    std::uint32_t m_rootBaseMask = 0;
    bool m_rootBaseMaskKnown = false;
    std::shared_ptr<PostedKeys> m_postedKeys = std::make_shared<PostedKeys>();
    // Queues the key (without flushing); the number of its request.
    std::uint32_t postFakeKey(std::uint8_t keycode, bool press);
    void regrabKeyboard();
    bool m_keyboardHeld = false;
    bool m_keyboardGrabbed = false; // held, and not let go for posted keys
    xcb_window_t m_holdWindow = XCB_WINDOW_NONE; // what the hold grabs the keyboard on
    bool m_serverGrabbed = false;   // until the next flush
    // The last hold's sequence numbers: its grab, the moment it let go for posted keys that
    // runs, and its end (0 while it lasts).
    std::uint32_t m_holdSequence = 0;
    std::uint32_t m_letGoSequence = 0;
    std::uint32_t m_releaseSequence = 0;
    // The stretches [from, to) of sequence numbers during which posted keys had it let go.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_letGo;
    std::atomic<std::uint64_t> m_eventTurns{0};
};

// A session being opened on another thread (X11Session::openInBackground).
class X11SessionOpening {
public:
    X11SessionOpening(const X11SessionOpening&) = delete;
    X11SessionOpening& operator=(const X11SessionOpening&) = delete;
    // Waits for the other thread, so the session is never torn down under it.
    ~X11SessionOpening();

    // Waits until the session is open, then watches it from the calling thread, which runs the
    // event loop (the main thread, once the application object exists). Once only: later calls
    // fail.
    std::expected<std::unique_ptr<X11Session>, QString> take();

private:
    friend class X11Session;
    X11SessionOpening() = default;
    void finish(QString error);
    void wait();

    std::unique_ptr<X11Session> m_session;
    QString m_error;
    std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

} // namespace kv
