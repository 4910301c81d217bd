#include "platform/linux/x11_session.h"

#include "platform/lazy/lazy_xcb_extensions.h"

#include "platform/linux/xcb_helpers.h"

#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThreadPool>

#include <xcb/randr.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinerama.h>
#include <xcb/xinput.h>
// xcb's XKB header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/xtest.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include <poll.h>

Q_LOGGING_CATEGORY(lcX11, "com.kestrova.x11")

namespace kv {

struct X11Session::Notifier {
    std::unique_ptr<QSocketNotifier> socket;
};

std::expected<std::unique_ptr<X11Session>, QString> X11Session::open(const QString& display)
{
    std::unique_ptr<X11Session> session(new X11Session);
    QString error;
    if (!session->connectTo(display.toLocal8Bit(), error))
        return std::unexpected(error);
    session->watch();
    return session;
}

std::unique_ptr<X11SessionOpening> X11Session::openInBackground(QThreadPool& pool, const QString& display)
{
    std::unique_ptr<X11SessionOpening> opening(new X11SessionOpening);
    // Made here, so that the object belongs to this thread; the other one fills in its connection.
    opening->m_session.reset(new X11Session);
    pool.start([opening = opening.get(), name = display.toLocal8Bit()] {
        QString error;
        (void)opening->m_session->connectTo(name, error);
        opening->finish(std::move(error));
    });
    return opening;
}

bool X11Session::connectTo(const QByteArray& name, QString& error)
{
    m_displayName = name;
    m_connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    if (!m_connection || xcb_connection_has_error(m_connection)) {
        error = QStringLiteral("Could not connect to the X server.");
        return false;
    }
    return setUp(error);
}

X11SessionOpening::~X11SessionOpening() { wait(); }

void X11SessionOpening::finish(QString error)
{
    const std::lock_guard lock(m_mutex);
    m_error = std::move(error);
    m_finished = true;
    m_finishedChanged.notify_all();
}

void X11SessionOpening::wait()
{
    std::unique_lock lock(m_mutex);
    m_finishedChanged.wait(lock, [this] { return m_finished; });
}

std::expected<std::unique_ptr<X11Session>, QString> X11SessionOpening::take()
{
    wait();
    if (!m_session)
        return std::unexpected(QStringLiteral("The X11 session was handed over already."));
    std::unique_ptr<X11Session> session = std::move(m_session);
    if (!m_error.isEmpty())
        return std::unexpected(m_error);
    session->watch();
    return session;
}

X11Session::~X11Session()
{
    if (m_selectionRead) {
        const std::lock_guard lock(m_selectionRead->mutex);
        if (m_selectionRead->connection)
            xcb_disconnect(m_selectionRead->connection);
        m_selectionRead->connection = nullptr;
        m_selectionRead->tried = true;
    }
    m_notifier.reset();
    for (xcb_generic_event_t* event : m_held)
        std::free(event);
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_xkbContext)
        xkb_context_unref(m_xkbContext);
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool X11Session::setUp(QString& error)
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem) {
        error = QStringLiteral("The X server has no screen.");
        return false;
    }
    m_root = screens.data->root;

    if (!xkb_x11_setup_xkb_extension(m_connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                                     XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                     &m_xkbEventBase, nullptr)) {
        error = QStringLiteral("The X server lacks the keyboard extension (XKB).");
        return false;
    }
    m_keyboardId = xkb_x11_get_core_keyboard_device_id(m_connection);
    m_xkbContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (m_keyboardId < 0 || !m_xkbContext) {
        error = QStringLiteral("Could not read the keyboard of the X server.");
        return false;
    }

    // A held key then repeats its press without the fake releases in between, so a held
    // shortcut is one press and one release.
    auto flagsCookie = xcb_xkb_per_client_flags(
        m_connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
        XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
    if (auto* reply = xcb_xkb_per_client_flags_reply(m_connection, flagsCookie, nullptr)) {
        m_detectableAutoRepeat = reply->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        std::free(reply);
    }

    const std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY
                                 | XCB_XKB_EVENT_TYPE_MAP_NOTIFY
                                 | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
                                   | XCB_XKB_MAP_PART_MODIFIER_MAP
                                   | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS
                                   | XCB_XKB_MAP_PART_KEY_ACTIONS
                                   | XCB_XKB_MAP_PART_VIRTUAL_MODS
                                   | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details{};
    xcb_xkb_select_events_aux(m_connection, static_cast<xcb_xkb_device_spec_t>(m_keyboardId),
                              events, 0, events, mapParts, mapParts, &details);

    if (const auto* xi = xcb_get_extension_data(m_connection, &xcb_input_id); xi && xi->present) {
        auto cookie = xcb_input_xi_query_version(m_connection, 2, 2);
        if (auto* reply = xcb_input_xi_query_version_reply(m_connection, cookie, nullptr)) {
            if (reply->major_version > 2 || (reply->major_version == 2 && reply->minor_version >= 1))
                m_xinputOpcode = xi->major_opcode;
            std::free(reply);
        }
    }
    if (const auto* xt = xcb_get_extension_data(m_connection, &xcb_test_id); xt && xt->present)
        m_hasXTest = lazy::xtestLibraryLoads();
    readStartQueries();

    reloadKeymap();
    if (!m_keymap) {
        error = QStringLiteral("Could not read the keyboard layout of the X server.");
        return false;
    }

    return true;
}

namespace {

// The atoms of the backends the main role builds before its first frame (window frames, the
// window system, application windows, floating windows, the pasteboard). A name missing here
// still works, at the cost of a round trip on the main thread.
constexpr const char* kStartAtoms[] = {
    "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_WM_ACTION_MINIMIZE", "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_ACTION_MOVE",
    "_NET_WM_ACTION_RESIZE", "_NET_WM_STATE", "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
    "_NET_MOVERESIZE_WINDOW", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_ACTION_FULLSCREEN", "_NET_CURRENT_DESKTOP",
    "_NET_NUMBER_OF_DESKTOPS", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_NAME",
    "UTF8_STRING", "_GTK_APPLICATION_ID", "_NET_FRAME_EXTENTS", "_NET_WM_PID",
    "_NET_WM_STATE_HIDDEN", "_NET_ACTIVE_WINDOW", "_NET_WORKAREA", "EDID",
    "_NET_CLOSE_WINDOW", "WM_CHANGE_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY",
    "_NET_WM_DESKTOP", "_NET_WM_CM_S0", "CLIPBOARD", "TARGETS",
    "TIMESTAMP", "INCR", "TEXT", "_NET_WM_WINDOW_TYPE_DOCK",
};

} // namespace

void X11Session::readStartQueries()
{
    xcb_connection_t* c = m_connection;
    // Everything goes out before the first reply is read.
    xcb_extension_t* extensions[] = {&xcb_randr_id, &xcb_xinerama_id, &xcb_xfixes_id, &xcb_screensaver_id};
    for (xcb_extension_t* extension : extensions)
        xcb_prefetch_extension_data(c, extension);
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(std::size(kStartAtoms));
    for (const char* name : kStartAtoms)
        cookies.push_back(xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name));
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    const auto* xinerama = xcb_get_extension_data(c, &xcb_xinerama_id);
    std::optional<xcb_randr_query_version_cookie_t> randrVersion;
    if (randr && randr->present)
        randrVersion = xcb_randr_query_version(c, 1, 5);
    std::optional<xcb_xinerama_is_active_cookie_t> xineramaActive;
    if (xinerama && xinerama->present)
        xineramaActive = xcb_xinerama_is_active(c);
    std::optional<xcb_xfixes_query_version_cookie_t> xfixesVersion;
    if (const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id); xfixes && xfixes->present)
        xfixesVersion = xcb_xfixes_query_version(c, 5, 0);
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        if (auto* reply = xcb_intern_atom_reply(c, cookies[i], nullptr)) {
            m_atoms.emplace(kStartAtoms[i], reply->atom);
            std::free(reply);
        }
    }
    if (randrVersion) {
        if (auto* reply = xcb_randr_query_version_reply(c, *randrVersion, nullptr)) {
            m_randrVersion = {int(reply->major_version), int(reply->minor_version)};
            std::free(reply);
        }
    }
    if (xineramaActive) {
        if (auto* reply = xcb_xinerama_is_active_reply(c, *xineramaActive, nullptr)) {
            m_xineramaActive = reply->state != 0;
            std::free(reply);
        }
    }
    if (xfixesVersion) {
        if (auto* reply = xcb_xfixes_query_version_reply(c, *xfixesVersion, nullptr)) {
            m_xfixesVersion = {int(reply->major_version), int(reply->minor_version)};
            std::free(reply);
        }
    }
}

void X11Session::internAtoms(std::initializer_list<std::pair<xcb_atom_t*, const char*>> atoms)
{
    std::vector<std::pair<xcb_atom_t*, const char*>> unknown;
    for (const auto& [target, name] : atoms) {
        if (const auto known = m_atoms.find(std::string_view(name)); known != m_atoms.end())
            *target = known->second;
        else
            unknown.emplace_back(target, name);
    }
    if (!unknown.empty())
        xcbInternAtoms(m_connection, unknown);
}

void X11Session::watch()
{
    m_notifier = std::make_unique<Notifier>();
    m_notifier->socket = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection),
                                                           QSocketNotifier::Read);
    QObject::connect(m_notifier->socket.get(), &QSocketNotifier::activated, this,
                     [this] { dispatchPending(); });
    // Any round trip (a reply read by whatever code, not only `sync`) can pull events off the
    // socket into xcb's queue, where the notifier never sees them; Qt's own X integration
    // hands the queue over before the loop sleeps, and so do we.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { dispatchQueued(); });
    flush();
}

void X11Session::reloadKeymap()
{
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(m_xkbContext, m_connection, m_keyboardId,
                                                        XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        qCWarning(lcX11) << "Could not read the keymap of the X server";
        return;
    }
    xkb_state* state = xkb_x11_state_new_from_device(keymap, m_connection, m_keyboardId);
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    readModifierMap();
}

void X11Session::readModifierMap()
{
    ModifierMasks masks;
    auto cookie = xcb_get_modifier_mapping(m_connection);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(m_connection, cookie, nullptr);
    if (!reply) {
        m_masks = masks;
        return;
    }
    const int perModifier = reply->keycodes_per_modifier;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    // Mod1..Mod5 are modifiers 3..7 of the map.
    for (int mod = 3; mod < 8; ++mod) {
        const auto mask = static_cast<std::uint16_t>(1u << mod);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[mod * perModifier + i];
            if (code == 0)
                continue;
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &syms);
            for (int s = 0; s < count; ++s) {
                switch (syms[s]) {
                case XKB_KEY_Alt_L:
                case XKB_KEY_Alt_R:
                case XKB_KEY_Meta_L:
                case XKB_KEY_Meta_R:
                    if (!masks.alt)
                        masks.alt = mask;
                    break;
                case XKB_KEY_Super_L:
                case XKB_KEY_Super_R:
                    if (!masks.super)
                        masks.super = mask;
                    break;
                case XKB_KEY_Num_Lock:
                    masks.numLock = mask;
                    break;
                case XKB_KEY_Scroll_Lock:
                    masks.scrollLock = mask;
                    break;
                default:
                    break;
                }
            }
        }
    }
    std::free(reply);
    m_masks = masks;
}

Subscription X11Session::addEventHandler(EventHandler handler)
{
    return m_handlers.add(std::move(handler));
}

Subscription X11Session::observeKeymap(std::function<void()> callback)
{
    return m_keymapObservers.add(std::move(callback));
}

Subscription X11Session::observeGroup(std::function<void()> callback)
{
    return m_groupObservers.add(std::move(callback));
}

int X11Session::activeGroup() const
{
    return m_state ? static_cast<int>(xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE))
                   : 0;
}

bool X11Session::lockGroup(int group)
{
    auto cookie = xcb_xkb_latch_lock_state_checked(
        m_connection, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, static_cast<std::uint8_t>(group), 0, 0, 0);
    xcb_generic_error_t* error = xcb_request_check(m_connection, cookie);
    drainSoon();
    if (error) {
        std::free(error);
        return false;
    }
    return true;
}

void X11Session::flush()
{
    regrabKeyboard();
    xcb_flush(m_connection);
    // While it writes, xcb also reads what the server sends (the events our own synthetic keys
    // cause, say) into its queue; the socket notifier never fires for those.
    holdQueued();
}

void X11Session::holdQueued()
{
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_connection))
        m_held.push_back(event);
    if (!m_held.empty())
        drainSoon();
}

void X11Session::sync()
{
    auto cookie = xcb_get_input_focus(m_connection);
    std::free(xcb_get_input_focus_reply(m_connection, cookie, nullptr));
    drainSoon();
}

void X11Session::drainSoon()
{
    if (m_drainQueued)
        return;
    m_drainQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_drainQueued = false;
        dispatchPending();
    }, Qt::QueuedConnection);
}

bool X11Session::waitForInput(std::chrono::milliseconds timeout)
{
    xcb_flush(m_connection);
    pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
    return ::poll(&descriptor, 1, int(std::max<std::int64_t>(0, timeout.count()))) > 0;
}

xcb_generic_event_t* X11Session::nextEvent(bool readSocket)
{
    // A handler that sends a request moves what xcb had read meanwhile to `m_held`; those came
    // from the server before anything still on the socket, so they go first. Taken the other
    // way round, a key's release would come after the next press of it, and that press would
    // be taken for the key repeating.
    if (!m_held.empty()) {
        xcb_generic_event_t* event = m_held.front();
        m_held.pop_front();
        return event;
    }
    return readSocket ? xcb_poll_for_event(m_connection) : xcb_poll_for_queued_event(m_connection);
}

void X11Session::dispatchPending()
{
    m_eventTurns.fetch_add(1, std::memory_order_relaxed);
    while (xcb_generic_event_t* event = nextEvent(true)) {
        handle(event);
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection) && m_notifier && m_notifier->socket) {
        qCWarning(lcX11) << "The connection to the X server was lost";
        m_notifier->socket->setEnabled(false);
    }
    flush();
}

void X11Session::dispatchQueued()
{
    // No socket read here: this runs each time the loop goes to sleep.
    m_eventTurns.fetch_add(1, std::memory_order_relaxed);
    while (xcb_generic_event_t* event = nextEvent(false)) {
        handle(event);
        std::free(event);
    }
}

void X11Session::handle(const xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE:
        m_lastTimestamp = reinterpret_cast<const xcb_key_press_event_t*>(event)->time;
        break;
    case XCB_MAPPING_NOTIFY: {
        const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
        if (mapping->request != XCB_MAPPING_POINTER) {
            reloadKeymap();
            m_keymapObservers.notify();
        }
        break;
    }
    default:
        if (m_xkbEventBase && type == m_xkbEventBase) {
            // The XKB event's own kind sits in the second byte.
            const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t*>(event)[1];
            if (xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY) {
                reloadKeymap();
                m_keymapObservers.notify();
            } else if (xkbType == XCB_XKB_STATE_NOTIFY && m_state) {
                const auto* st = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
                const auto before = xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE);
                xkb_state_update_mask(m_state, st->baseMods, st->latchedMods, st->lockedMods,
                                      static_cast<xkb_layout_index_t>(st->baseGroup),
                                      static_cast<xkb_layout_index_t>(st->latchedGroup),
                                      static_cast<xkb_layout_index_t>(st->lockedGroup));
                if (xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE) != before)
                    m_groupObservers.notify();
            }
        }
        break;
    }
    m_handlers.notify(event);
}

std::shared_ptr<X11Session::SelectionReadConnection> X11Session::selectionReadConnection()
{
    if (!m_selectionRead) {
        m_selectionRead = std::make_shared<SelectionReadConnection>();
        m_selectionRead->displayName = m_displayName;
    }
    return m_selectionRead;
}

bool X11Session::SelectionReadConnection::open()
{
    if (tried)
        return connection != nullptr;
    tried = true;
    xcb_connection_t* c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        qCWarning(lcX11) << "Could not open the connection for reading selections";
        return false;
    }
    connection = c;
    renewWindow();
    return true;
}

void X11Session::SelectionReadConnection::renewWindow()
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t id = xcb_generate_id(connection);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    if (window != 0)
        xcb_destroy_window(connection, window);
    xcb_flush(connection);
    window = id;
}

bool X11Session::postKey(std::uint8_t keycode, bool press)
{
    if (!m_hasXTest)
        return false;
    const std::uint32_t sequence = postFakeKey(keycode, press);
    // Noted after the request is queued but before anything is read: the echo is read on this
    // thread only, and its number is the request's.
    m_postedKeys->noteAt(keycode, press, sequence);
    // A batch with other clients held back goes out whole at its flush.
    if (!m_keyboardHeld && !m_serverGrabbed)
        xcb_flush(m_connection);
    return true;
}

bool X11Session::postUserKey(std::uint8_t keycode, bool press)
{
    if (!m_hasXTest)
        return false;
    postFakeKey(keycode, press);
    if (!m_keyboardHeld)
        xcb_flush(m_connection);
    return true;
}

std::uint32_t X11Session::postFakeKey(std::uint8_t keycode, bool press)
{
    if (m_keyboardGrabbed) {
        // A grab would take the key for this connection: let go just for it, taken again at the
        // next flush. The server grab keeps other clients' requests out until then, so another
        // client's key (xdotool, an on-screen keyboard) cannot reach the window in between.
        holdOtherClientsBack();
        m_letGoSequence = xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME).sequence;
        m_keyboardGrabbed = false;
    }
    // Not flushed here: while held, the batch goes out whole at the next flush, which takes the
    // keyboard again.
    return xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)
        .sequence;
}

bool X11Session::holdKeyboard()
{
    if (m_keyboardHeld)
        return true;
    // Grabbed on the window with the keyboard rather than the root: a grab on another window
    // tells the focused one it lost the keyboard, and a toolkit that then counts its window
    // inactive (Qt does, a moment later) shows no focused field on the accessibility bus while
    // the text goes in, nor a caret. The focused window itself is told at once it has it again.
    xcb_window_t window = m_root;
    if (auto focus = xcbReply(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT)
        window = focus->focus;
    auto cookie = xcb_grab_keyboard(m_connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    auto reply = xcbReply(xcb_grab_keyboard_reply(m_connection, cookie, nullptr));
    if (window != m_root && (!reply || reply->status == XCB_GRAB_STATUS_NOT_VIEWABLE)) {
        // Unmapped or gone meanwhile: the root takes it, as it always may.
        window = m_root;
        cookie = xcb_grab_keyboard(m_connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        reply = xcbReply(xcb_grab_keyboard_reply(m_connection, cookie, nullptr));
    }
    // The reply came after every event sent before it, which xcb may now hold in its queue.
    drainSoon();
    if (!reply || reply->status != XCB_GRAB_STATUS_SUCCESS)
        return false;
    m_holdWindow = window;
    m_keyboardHeld = true;
    m_keyboardGrabbed = true;
    m_holdSequence = cookie.sequence;
    m_releaseSequence = 0;
    m_letGo.clear();
    return true;
}

void X11Session::holdOtherClientsBack()
{
    if (m_keyboardHeld)
        holdOtherClientsBackForBatch();
}

void X11Session::holdOtherClientsBackForBatch()
{
    if (m_serverGrabbed)
        return;
    xcb_grab_server(m_connection);
    m_serverGrabbed = true;
}

void X11Session::regrabKeyboard()
{
    if (m_keyboardHeld && !m_keyboardGrabbed) {
        const auto cookie = xcb_grab_keyboard(m_connection, 0, m_holdWindow, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_discard_reply(m_connection, cookie.sequence);
        m_letGo.emplace_back(m_letGoSequence, cookie.sequence);
        m_keyboardGrabbed = true;
    }
    if (m_serverGrabbed) {
        xcb_ungrab_server(m_connection);
        m_serverGrabbed = false;
    }
}

bool X11Session::releaseKeyboard(const std::vector<std::pair<std::uint8_t, bool>>& replay, bool force)
{
    if (!m_keyboardHeld)
        return true;
    regrabKeyboard();
    // No other client's request runs from here to the end of the batch: a key another client
    // sends now comes after the replayed ones, to the window.
    xcb_grab_server(m_connection);
    if (!force) {
        // Every event the server sent before the answer is read once it is here; a key the grab
        // took among them has yet to reach the handlers, and goes before the replay.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        holdQueued();
        const bool onItsWay = std::any_of(m_held.begin(), m_held.end(), [this](const xcb_generic_event_t* event) {
            const std::uint8_t type = event->response_type & 0x7f;
            return (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) && grabTook(event->full_sequence);
        });
        if (onItsWay) {
            xcb_ungrab_server(m_connection);
            xcb_flush(m_connection);
            return false;
        }
    }
    m_releaseSequence = xcb_ungrab_keyboard(m_connection, XCB_CURRENT_TIME).sequence;
    m_keyboardHeld = false;
    m_keyboardGrabbed = false;
    if (m_hasXTest)
        for (const auto& [keycode, press] : replay)
            xcb_test_fake_input(m_connection, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_ungrab_server(m_connection);
    xcb_flush(m_connection);
    holdQueued();
    return true;
}

bool X11Session::grabTook(std::uint32_t sequence) const
{
    // Differences, so that a sequence number that wrapped around still compares.
    const auto before = [](std::uint32_t a, std::uint32_t b) { return std::int32_t(a - b) < 0; };
    if (m_holdSequence == 0 || before(sequence, m_holdSequence))
        return false;
    if (!m_keyboardHeld && (m_releaseSequence == 0 || !before(sequence, m_releaseSequence)))
        return false;
    if (m_keyboardHeld && !m_keyboardGrabbed && !before(sequence, m_letGoSequence))
        return false;
    for (const auto& [from, to] : m_letGo)
        if (!before(sequence, from) && before(sequence, to))
            return false;
    return true;
}

// --- Shared event selections and the program's own keys (snippet expansion) ---

std::uint32_t X11Session::MaskRequests::merged() const
{
    std::uint32_t mask = 0;
    for (const auto& [id, bits] : masks)
        mask |= bits;
    return mask;
}

Subscription X11Session::selectRawEvents(std::uint32_t xiEventMask)
{
    return addMaskRequest(m_rawRequests, xiEventMask, &X11Session::applyRawSelection);
}

Subscription X11Session::addMaskRequest(const std::shared_ptr<MaskRequests>& requests, std::uint32_t mask, void (X11Session::*apply)())
{
    const std::uint64_t id = ++requests->nextId;
    requests->masks[id] = mask;
    (this->*apply)();
    std::weak_ptr<MaskRequests> weak = requests;
    return Subscription([this, weak, id, apply] {
        if (auto alive = weak.lock()) {
            alive->masks.erase(id);
            (this->*apply)();
        }
    });
}

xcb_void_cookie_t selectXIEvents(xcb_connection_t* connection, xcb_window_t window, std::uint16_t device, std::uint32_t events)
{
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } mask{};
    mask.head.deviceid = device;
    mask.head.mask_len = 1;
    mask.mask = events;
    return xcb_input_xi_select_events_checked(connection, window, 1, &mask.head);
}

void X11Session::applyRawSelection()
{
    if (!m_xinputOpcode)
        return;
    xcb_discard_reply(m_connection, selectXIEvents(m_connection, m_root, XCB_INPUT_DEVICE_ALL_MASTER, m_rawRequests->merged()).sequence);
    flush();
}

Subscription X11Session::selectRootEvents(std::uint32_t eventMask)
{
    return addMaskRequest(m_rootRequests, eventMask, &X11Session::applyRootSelection);
}

void X11Session::applyRootSelection()
{
    if (!m_rootBaseMaskKnown) {
        // What this connection selected on the root window before anyone asked here is kept.
        auto cookie = xcb_get_window_attributes(m_connection, m_root);
        if (auto* reply = xcb_get_window_attributes_reply(m_connection, cookie, nullptr)) {
            m_rootBaseMask = reply->your_event_mask;
            std::free(reply);
        }
        m_rootBaseMaskKnown = true;
    }
    const std::uint32_t mask = m_rootBaseMask | m_rootRequests->merged();
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    flush();
}

bool X11Session::claimOwnKeyEvent(std::uint8_t keycode, bool press, std::uint32_t sequence, std::uint32_t time)
{
    return m_postedKeys->claim(keycode, press, sequence, time);
}

void X11Session::PostedKeys::noteAfter(std::uint8_t keycode, bool press, std::uint32_t answeredTime)
{
    const std::lock_guard lock(m_mutex);
    m_keys.push_back({keycode, press, QDateTime::currentMSecsSinceEpoch(), std::nullopt, answeredTime});
    if (m_keys.size() > 4096)
        m_keys.pop_front();
}

void X11Session::PostedKeys::noteAt(std::uint8_t keycode, bool press, std::uint32_t sequence)
{
    const std::lock_guard lock(m_mutex);
    m_keys.push_back({keycode, press, QDateTime::currentMSecsSinceEpoch(), sequence, std::nullopt});
    if (m_keys.size() > 4096)
        m_keys.pop_front();
}

bool X11Session::PostedKeys::claim(std::uint8_t keycode, bool press, std::uint32_t eventSequence, std::uint32_t eventTime)
{
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    const std::lock_guard lock(m_mutex);
    while (!m_keys.empty() && now - m_keys.front().postedAtMs > 2000)
        m_keys.pop_front();
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
        // An event the server sent before it handled the posting request is someone else's key
        // (xdotool's, the user's) that was merely read late: taking it for ours would leave our
        // own echo to pass for a key the user typed. Differences, so that wrapped numbers compare.
        if (it->sequence && std::int32_t(eventSequence - *it->sequence) < 0)
            continue;
        // Posted over another connection in answer to a key: an event the server made before
        // that key cannot be its echo.
        if (it->answeredTime && std::int32_t(eventTime - *it->answeredTime) < 0)
            continue;
        if (it->keycode == keycode && it->press == press) {
            m_keys.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace kv
