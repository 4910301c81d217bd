/*
 * Turns one key into a hyper key by rewriting its XKB actions on the X server, and puts it back
 * later. install() reads the key on each keyboard, hands the originals to the caller as JSON,
 * copies them to the root window and then writes the changed definitions, in that order. restore()
 * takes the same JSON and undoes the change where the key is still hyper. observeKeys() reports
 * raw presses and releases along with the actions a tap can call for. It does so from a thread
 * with its own X connection or, failing that, from the session's event handlers.
 */
#include "platform/hyper_keymap.h"

#include "platform/lazy/lazy_xcb_extensions.h"
#include "platform/linux/x11_session.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
// xkb.h names a member `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <QLoggingCategory>

#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcHyperKeymap, "com.kestrova.hyperkey.x11")

constexpr std::uint8_t kEscape = 9;

// Control, Mod1 (Alt) and Mod4 (Super), and Shift when the chord includes it.
constexpr std::uint8_t kHyperMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Control is 4, Mod1 is 8 and Mod4 is 64, so the mask is 76 without Shift and 77 with it.
// isHyper() leaves the Shift bit out of its comparison, so both count as hyper.
std::uint8_t hyperMods(bool includesShift) { return std::uint8_t(kHyperMods | (includesShift ? XCB_MOD_MASK_SHIFT : 0)); }
// What readKey() asks the server for. The symbols are fetched for their count alone; writeKey()
// does not list them among the parts it sends, so a key keeps its symbols through install and
// restore.
constexpr std::uint16_t kParts =
    XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_MODIFIER_MAP;

// One key of one device as the server holds it.
struct KeyDefinition {
    std::uint16_t device = 0;
    std::uint8_t keycode = 0;
    // The server's keycode range, which a SetMap request has to carry. It is kept in the record so
    // that restore() can build that request from the record alone.
    std::uint8_t minKeyCode = 0, maxKeyCode = 0;
    std::uint16_t symbols = 0; // how many actions the key must have when it has any
    // Empty when the server holds no actions for the key. Writing an empty list back removes the
    // ones that install() put there.
    std::vector<xcb_xkb_action_t> actions;
    std::uint8_t explicitComponents = 0;
    // The real modifiers the key is bound to, as a mask; 0 when it is bound to none.
    std::uint8_t modmap = 0;
};

// Owns a reply that xcb allocated with malloc and frees it on every way out of the scope. A null
// value is fine, since free() ignores it. It must not be copied, because each copy would free the
// same pointer.
template <typename T>
struct Reply {
    T* value = nullptr;
    ~Reply() { std::free(value); }
};

// Fetches a single key: each range in the request starts at this keycode and is one key long,
// while types, behaviours and virtual modifiers are asked for with a length of 0. A device that
// has no keymap answers with an error, which becomes the unexpected result; the callers then pass
// over that device.
std::expected<KeyDefinition, QString> readKey(xcb_connection_t* c, std::uint16_t device, std::uint8_t keycode)
{
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_xkb_get_map_reply_t> reply{xcb_xkb_get_map_reply(
        c,
        xcb_xkb_get_map(c, device, 0, kParts, 0, 0, keycode, 1, keycode, 1, 0, 0, 0, keycode, 1, keycode, 1, 0, 0),
        &error)};
    if (!reply.value) {
        std::free(error);
        return std::unexpected(QStringLiteral("The keyboard's keymap could not be read."));
    }
    const xcb_xkb_get_map_reply_t* r = reply.value;
    // The reply is one block of variable-length lists. Unpacking sets pointers into it, so the map
    // must not be used after the reply is freed.
    xcb_xkb_get_map_map_t map{};
    xcb_xkb_get_map_map_unpack(xcb_xkb_get_map_map(r), r->nTypes, r->nKeySyms, r->nKeyActions, r->totalActions,
                               r->totalKeyBehaviors, r->virtualMods, r->totalKeyExplicit, r->totalModMapKeys,
                               r->totalVModMapKeys, r->present, &map);
    KeyDefinition key;
    key.device = device;
    key.keycode = keycode;
    key.minKeyCode = r->minKeyCode;
    key.maxKeyCode = r->maxKeyCode;
    if (r->nKeySyms >= 1 && map.syms_rtrn)
        key.symbols = map.syms_rtrn->nSyms;
    if (r->nKeyActions >= 1 && map.acts_rtrn_count) {
        // The counts come one per key asked for, so entry 0 is this key's. The total is checked
        // too, which keeps the loop within the actions the reply holds.
        const int count = map.acts_rtrn_count[0];
        for (int i = 0; i < count && i < r->totalActions; ++i)
            key.actions.push_back(map.acts_rtrn_acts[i]);
    }
    // The server lists just the keys that have explicit components, and likewise for the modifier
    // map below. A key missing from a list keeps the 0 it was initialised with.
    for (int i = 0; i < r->totalKeyExplicit; ++i)
        if (map.explicit_rtrn[i].keycode == keycode)
            key.explicitComponents = map.explicit_rtrn[i].explicit_;
    for (int i = 0; i < r->totalModMapKeys; ++i)
        if (map.modmap_rtrn[i].keycode == keycode)
            key.modmap = map.modmap_rtrn[i].mods;
    return key;
}

// SetMap written by hand: xcb's request writer leaves out the padding the server expects after
// the explicit-components and modifier-map entries, which the server refuses as BadLength.
bool writeKey(xcb_connection_t* c, const KeyDefinition& key)
{
    xcb_xkb_set_map_request_t request{};
    request.deviceSpec = key.device;
    request.present = XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    request.minKeyCode = key.minKeyCode;
    request.maxKeyCode = key.maxKeyCode;
    request.firstKeyAction = key.keycode;
    request.nKeyActions = 1;
    request.totalActions = std::uint16_t(key.actions.size());
    request.firstKeyExplicit = key.keycode;
    request.nKeyExplicit = 1;
    // The range names one key even when its value is 0 and no entry follows. A key in the range
    // without an entry has its value cleared, which is how a 0 gets written; the modifier map
    // works the same way.
    request.totalKeyExplicit = key.explicitComponents != 0 ? 1 : 0;
    request.firstModMapKey = key.keycode;
    request.nModMapKeys = 1;
    request.totalModMapKeys = key.modmap != 0 ? 1 : 0;

    // The per-key action counts padded to a word, the actions, then each list of two-byte
    // entries padded to a word.
    std::vector<std::uint8_t> body(4, 0);
    body[0] = std::uint8_t(key.actions.size());
    for (const xcb_xkb_action_t& action : key.actions) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&action);
        body.insert(body.end(), bytes, bytes + sizeof action);
    }
    if (request.totalKeyExplicit)
        body.insert(body.end(), {key.keycode, key.explicitComponents, 0, 0});
    if (request.totalModMapKeys)
        body.insert(body.end(), {key.keycode, key.modmap, 0, 0});

    // xcb_send_request() uses the two entries in front of the vector it is given for itself. The
    // request therefore starts at index 2, and the pointer passed is parts + 2 with a count of 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = body.data();
    parts[3].iov_len = body.size();
    xcb_protocol_request_t protocol{};
    protocol.count = 2;
    protocol.ext = &xcb_xkb_id;
    protocol.opcode = XCB_XKB_SET_MAP;
    protocol.isvoid = 1;
    xcb_void_cookie_t cookie;
    cookie.sequence = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
}

// Builds what install() writes from what readKey() found. The device, keycode range and symbol
// count carry over, and the result has to satisfy isHyper(), or restore() would take the key for
// one that somebody else has changed.
KeyDefinition hyperDefinition(const KeyDefinition& original, std::uint8_t mods)
{
    KeyDefinition changed = original;
    xcb_xkb_action_t action{};
    action.setmods.type = XCB_XKB_SA_TYPE_SET_MODS;
    action.setmods.flags = 0;
    action.setmods.mask = mods;
    action.setmods.realMods = mods;
    // XKB wants either no actions or one for each symbol, so every level gets the same action and
    // the key behaves alike whichever level is active. A key with 2 symbols and no actions gets 2;
    // a key with neither still gets 1.
    const std::size_t count = std::max<std::size_t>(1, original.symbols ? original.symbols : original.actions.size());
    changed.actions.assign(count, action);
    // Kept as set here when the server reinterprets the symbols; the key no longer locks.
    changed.explicitComponents = std::uint8_t(original.explicitComponents | XCB_XKB_EXPLICIT_INTERPRET);
    // A key still bound to a modifier would not pass isHyper(), which asks for 0 here. The old
    // binding lives on in the original.
    changed.modmap = 0;
    return changed;
}

// The form shared by the caller's record and the one on the root window. Actions are stored as the
// hex of their raw bytes, 16 digits for each 8-byte action, so that types this code does not know
// come back unchanged.
QJsonObject toJson(const KeyDefinition& key)
{
    QJsonArray actions;
    for (const xcb_xkb_action_t& action : key.actions)
        actions.append(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(&action), sizeof action).toHex()));
    return QJsonObject{{QStringLiteral("device"), key.device},          {QStringLiteral("keycode"), key.keycode},
                       {QStringLiteral("minKeyCode"), key.minKeyCode},  {QStringLiteral("maxKeyCode"), key.maxKeyCode},
                       {QStringLiteral("symbols"), key.symbols},        {QStringLiteral("actions"), actions},
                       {QStringLiteral("explicit"), key.explicitComponents}, {QStringLiteral("modmap"), key.modmap}};
}

// Reads back one entry of toJson(). The input may have been edited or cut short, so a field that
// is absent, not a number or out of range rejects the whole entry rather than writing half a key.
// A missing action list counts as an empty one.
std::optional<KeyDefinition> fromJson(const QJsonObject& object)
{
    auto byte = [&object](const char* name, int max) -> std::optional<int> {
        const QJsonValue value = object.value(QLatin1StringView(name));
        if (!value.isDouble())
            return std::nullopt;
        // toInt() gives back its default for a number with a fraction, so 12.5 turns into -1 and
        // is refused along with the negatives.
        const int number = value.toInt(-1);
        if (number < 0 || number > max)
            return std::nullopt;
        return number;
    };
    const auto device = byte("device", 0xFFFF), keycode = byte("keycode", 255), minKey = byte("minKeyCode", 255),
               maxKey = byte("maxKeyCode", 255), symbols = byte("symbols", 255), explicitComponents = byte("explicit", 255),
               modmap = byte("modmap", 255);
    // X keycodes start at 8, the same lower bound that install() puts on its argument.
    if (!device || !keycode || !minKey || !maxKey || !symbols || !explicitComponents || !modmap || *keycode < 8)
        return std::nullopt;
    KeyDefinition key;
    key.device = std::uint16_t(*device);
    key.keycode = std::uint8_t(*keycode);
    key.minKeyCode = std::uint8_t(*minKey);
    key.maxKeyCode = std::uint8_t(*maxKey);
    key.symbols = std::uint16_t(*symbols);
    key.explicitComponents = std::uint8_t(*explicitComponents);
    key.modmap = std::uint8_t(*modmap);
    const QJsonArray actions = object.value(QStringLiteral("actions")).toArray();
    if (actions.size() > 64)
        return std::nullopt;
    for (const QJsonValue& value : actions) {
        const QByteArray bytes = QByteArray::fromHex(value.toString().toLatin1());
        // The length has to match exactly, because the copy below always takes a full action.
        // fromHex() skips characters that are not hex digits, so damaged text shows up here as a
        // wrong length.
        if (bytes.size() != qsizetype(sizeof(xcb_xkb_action_t)))
            return std::nullopt;
        xcb_xkb_action_t action;
        std::memcpy(&action, bytes.constData(), sizeof action);
        key.actions.push_back(action);
    }
    return key;
}

// Looks at the locked modifiers, not the effective ones, so a Lock modifier that is merely held
// down does not count. An unanswered request reads as off.
bool readCapsLock(xcb_connection_t* c)
{
    Reply<xcb_xkb_get_state_reply_t> state{xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr)};
    return state.value && (state.value->lockedMods & XCB_MOD_MASK_LOCK) != 0;
}

// The first mask names Lock as the one modifier to change, so Num Lock and the other locks stay as
// they are. The request is just queued; the callers flush their connection.
void writeCapsLock(xcb_connection_t* c, bool on)
{
    xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, on ? XCB_MOD_MASK_LOCK : 0, 0, 0, 0, 0, 0);
}

// Returns the options the keymap was set up with, or an empty list when the property is missing or
// too short. The atom is looked up without being created, since a name the server has never seen
// cannot have a value.
QStringList readXkbOptions(xcb_connection_t* c, xcb_window_t root)
{
    Reply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 16, "_XKB_RULES_NAMES"), nullptr)};
    if (!atom.value || atom.value->atom == XCB_ATOM_NONE)
        return {};
    Reply<xcb_get_property_reply_t> property{
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom.value->atom, XCB_ATOM_STRING, 0, 1024), nullptr)};
    if (!property.value)
        return {};
    // Five NUL-separated strings: rules, model, layout, variant, options.
    const QList<QByteArray> parts =
        QByteArray(static_cast<const char*>(xcb_get_property_value(property.value)), xcb_get_property_value_length(property.value))
            .split('\0');
    // For example, "evdev", "pc105", "us", an empty variant and "ctrl:nocaps,compose:ralt" give
    // that last string as parts[4], and so two options. Empty strings keep their place in the
    // split, so the index holds without a variant.
    if (parts.size() < 5)
        return {};
    QStringList options;
    for (const QByteArray& option : parts[4].split(','))
        if (!option.trimmed().isEmpty())
            options << QString::fromUtf8(option.trimmed());
    return options;
}

// The originals of the keys changed on this server, kept on its root window beside the
// program's own record: the server's keymap and this copy live and end together, so a key found
// holding the hyper modifiers after the program's preferences were reset still has its original.
constexpr char kServerRecordName[] = "_KESTROVA_HYPER_KEY_ORIGINALS";

// Reading and deleting pass false, which keeps them from creating the name on a server that never
// had a record. The result is then XCB_ATOM_NONE, as it is when the request fails.
xcb_atom_t serverRecordAtom(xcb_connection_t* c, bool create)
{
    Reply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(
        c, xcb_intern_atom(c, create ? 0 : 1, std::uint16_t(std::strlen(kServerRecordName)), kServerRecordName), nullptr)};
    return atom.value ? atom.value->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A missing property or text that does not parse gives an empty list. An entry that fromJson()
// refuses is dropped and the others are kept.
std::vector<KeyDefinition> readServerRecord(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<KeyDefinition> keys;
    const xcb_atom_t atom = serverRecordAtom(c, false);
    if (atom == XCB_ATOM_NONE)
        return keys;
    Reply<xcb_get_property_reply_t> property{
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom, XCB_ATOM_STRING, 0, 64 * 1024), nullptr)};
    if (!property.value)
        return keys;
    const QByteArray text(static_cast<const char*>(xcb_get_property_value(property.value)), xcb_get_property_value_length(property.value));
    for (const QJsonValue& value : QJsonDocument::fromJson(text).array())
        if (const auto key = fromJson(value.toObject()))
            keys.push_back(*key);
    return keys;
}

// Replaces the whole property, so callers pass the full list they want to remain, not just what
// changed. An empty list removes the property. The request is queued until the connection is
// flushed or a later reply is awaited.
void writeServerRecord(xcb_connection_t* c, xcb_window_t root, const std::vector<KeyDefinition>& keys)
{
    if (keys.empty()) {
        if (const xcb_atom_t atom = serverRecordAtom(c, false); atom != XCB_ATOM_NONE)
            xcb_delete_property(c, root, atom);
        return;
    }
    const xcb_atom_t atom = serverRecordAtom(c, true);
    if (atom == XCB_ATOM_NONE)
        return;
    QJsonArray array;
    for (const KeyDefinition& key : keys)
        array.append(toJson(key));
    const QByteArray text = QJsonDocument(array).toJson(QJsonDocument::Compact);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom, XCB_ATOM_STRING, 8, std::uint32_t(text.size()), text.constData());
}

// Identity in the records: the same keycode on two keyboards makes two entries, each with its own
// original.
bool sameKey(const KeyDefinition& a, const KeyDefinition& b) { return a.device == b.device && a.keycode == b.keycode; }

// The raw key events the hyper key engine needs, or none for any other event.
struct RawKey {
    std::uint32_t keycode;
    bool down;
    std::uint32_t time; // the server's, in milliseconds
};
std::optional<RawKey> rawKey(const xcb_generic_event_t* event, std::uint8_t opcode)
{
    // The top bit marks events sent by another client and is masked off before comparing. Event
    // type numbers are shared by all extensions, so the extension's opcode has to match before the
    // type means anything.
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return std::nullopt;
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (ge->extension != opcode || (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE))
        return std::nullopt;
    // A raw release has the same layout as a raw press, so one cast serves both.
    const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
    return RawKey{raw->detail, ge->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->time};
}

// Raw key events read on a thread of their own over a connection of their own, and the tap's
// answer posted from there: a lone press becomes Escape at the server however long the main
// thread is busy (a layout, a search, a slow handler), so the main loop is never between a key
// and its answer.
class RawKeyThread final : public HyperKeymap::TapActions {
public:
    // Connects and selects on the calling thread, so that every key typed once this returns is
    // seen; none, with the reason, when the server will not give this connection what it needs.
    static std::unique_ptr<RawKeyThread> start(const QByteArray& display, std::shared_ptr<X11Session::PostedKeys> posted,
                                               HyperKeymap::KeyCallback callback, QString& error)
    {
        // The constructor is private, which rules out make_unique. On each early return below, the
        // destructor cleans up whatever had been opened by then.
        std::unique_ptr<RawKeyThread> thread(new RawKeyThread(std::move(posted), std::move(callback)));
        if (!thread->connect(display, error))
            return nullptr;
        thread->m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (thread->m_stop < 0) {
            error = QStringLiteral("no event descriptor to stop the thread with");
            return nullptr;
        }
        // The thread holds a plain pointer. That is enough because the destructor joins the thread
        // before any member goes away.
        thread->m_thread = std::thread([raw = thread.get()] { raw->run(); });
        // Named from here, so that it has its name from its first moment on (top -H, a debugger).
        pthread_setname_np(thread->m_thread.native_handle(), "kv-hyper-key");
        return thread;
    }

    // The order matters: wake the thread, wait for it, and only then close the descriptor and the
    // connection it was using. It must not run on the thread itself, as a thread cannot join
    // itself, so the callback must not end its own subscription.
    ~RawKeyThread()
    {
        if (m_thread.joinable()) {
            const std::uint64_t one = 1;
            // Nothing reads the counter back, so the descriptor stays readable. A stop requested
            // while the thread is still in the callback is therefore found at its next poll.
            const ssize_t written = ::write(m_stop, &one, sizeof one);
            (void)written;
            m_thread.join();
        }
        if (m_stop >= 0)
            ::close(m_stop);
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // On the thread, from inside the callback.
    void postEscape() override
    {
        // Nothing may be noted when nothing will be posted, as no echo would come to match the
        // note.
        if (!m_hasXTest)
            return;
        // Noted first: the echo may reach the main connection before this call returns. Its
        // requests' numbers are this connection's, so the echo is told by time: a user's Escape
        // the server made before the key this answers, read late there, stays the user's.
        m_posted->noteAfter(kEscape, true, m_answering);
        m_posted->noteAfter(kEscape, false, m_answering);
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, kEscape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, kEscape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    // Asked on the thread's own connection, so the answer does not wait for the main thread.
    // Events that arrive during the wait are queued inside xcb, and run() picks them up.
    bool capsLockOn() override { return readCapsLock(m_connection); }
    void setCapsLock(bool on) override
    {
        writeCapsLock(m_connection, on);
        xcb_flush(m_connection);
    }
    QStringList xkbOptions() override { return readXkbOptions(m_connection, m_root); }

private:
    RawKeyThread(std::shared_ptr<X11Session::PostedKeys> posted, HyperKeymap::KeyCallback callback)
        : m_posted(std::move(posted)), m_callback(std::move(callback))
    {
    }

    bool connect(const QByteArray& display, QString& error)
    {
        // xcb_connect() returns an object even on failure, and that object still has to be
        // disconnected, which the destructor does. A null name makes xcb use the DISPLAY variable.
        m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            error = QStringLiteral("no connection to the X server");
            return false;
        }
        xcb_connection_t* c = m_connection;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Every question goes out before the first answer is read.
        for (xcb_extension_t* extension : {&xcb_input_id, &xcb_xkb_id, &xcb_test_id})
            xcb_prefetch_extension_data(c, extension);
        const auto* xi = xcb_get_extension_data(c, &xcb_input_id);
        const auto* xkb = xcb_get_extension_data(c, &xcb_xkb_id);
        const auto* xtest = xcb_get_extension_data(c, &xcb_test_id);
        if (!xi || !xi->present || !xkb || !xkb->present) {
            error = QStringLiteral("the X server lacks XInput 2 or XKB");
            return false;
        }
        // XTest is optional: without it keys are still reported and the Caps Lock actions still
        // work, while postEscape() does nothing.
        m_hasXTest = xtest && xtest->present && lazy::xtestLibraryLoads();
        // The server answers XInput 2 and XKB requests only from a client that announced them.
        const auto version = xcb_input_xi_query_version(c, 2, 2);
        const auto useXkb = xcb_xkb_use_extension(c, 1, 0);
        Reply<xcb_input_xi_query_version_reply_t> xiVersion{xcb_input_xi_query_version_reply(c, version, nullptr)};
        Reply<xcb_xkb_use_extension_reply_t> xkbUsed{xcb_xkb_use_extension_reply(c, useXkb, nullptr)};
        // Version 2.0 is refused, and 2.1 and 2.2 pass. From 2.1 on, raw events are delivered even
        // while another client has the keyboard grabbed, so a release is not missed because of a
        // grab.
        if (!xiVersion.value || (xiVersion.value->major_version == 2 && xiVersion.value->minor_version < 1) || !xkbUsed.value
            || !xkbUsed.value->supported) {
            error = QStringLiteral("the X server lacks XInput 2.1 or XKB");
            return false;
        }
        m_opcode = xi->major_opcode;
        // Every master device, those added later too.
        const auto selected = selectXIEvents(c, m_root, XCB_INPUT_DEVICE_ALL_MASTER,
                                             XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
        if (xcb_generic_error_t* refused = xcb_request_check(c, selected)) {
            std::free(refused);
            error = QStringLiteral("the X server refused raw key events");
            return false;
        }
        return true;
    }

    // The thread's loop: drain the queued events, check the connection, then sleep until the X
    // socket or the stop descriptor is readable. A lost connection or a failed poll ends the loop
    // for good, and no more keys are reported through this object.
    void run()
    {
        for (;;) {
            // Queued events first: a reply read inside the callback can leave some there, where
            // the socket shows nothing.
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                if (const auto key = rawKey(event, m_opcode)) {
                    // Set before the callback because postEscape(), called from inside it, uses
                    // this time to tell its own echo from the user's Escape.
                    m_answering = key->time;
                    // The server counts in milliseconds and the callback takes seconds, so 12345
                    // becomes 12.345.
                    m_callback(key->keycode, key->down, double(key->time) / 1000.0, *this);
                }
                std::free(event);
            }
            // xcb_poll_for_event() returns null for a broken connection as well as for an empty
            // queue, so the two are told apart here.
            if (xcb_connection_has_error(m_connection)) {
                qCWarning(lcHyperKeymap) << "the hyper key lost its connection to the X server";
                return;
            }
            // Built anew on each pass, with the result fields at 0. If a signal interrupts poll(),
            // the stop test below sees 0 and the loop goes round again.
            pollfd fds[2] = {{xcb_get_file_descriptor(m_connection), POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                qCWarning(lcHyperKeymap) << "the hyper key stopped reading keys:" << std::strerror(errno);
                return;
            }
            if (fds[1].revents & POLLIN)
                return;
        }
    }

    std::shared_ptr<X11Session::PostedKeys> m_posted;
    // Runs on this object's thread, so anything it shares with the main thread needs its own
    // synchronisation.
    HyperKeymap::KeyCallback m_callback;
    // The server time of the key the callback is answering.
    std::uint32_t m_answering = 0;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    std::uint8_t m_opcode = 0;
    bool m_hasXTest = false;
    int m_stop = -1;
    std::thread m_thread;
};

// Where no connection of its own can be had: the keys are read on the main connection and
// answered from the main loop, later under load but still answered.
class SessionTapActions final : public HyperKeymap::TapActions {
public:
    explicit SessionTapActions(X11Session& session) : m_session(session) {}
    void postEscape() override
    {
        // The session posts the keys itself here, so there is no noteAfter() call as in the
        // thread's version.
        m_session.postKey(kEscape, true);
        m_session.postKey(kEscape, false);
        m_session.flush();
    }
    bool capsLockOn() override { return readCapsLock(m_session.connection()); }
    void setCapsLock(bool on) override
    {
        writeCapsLock(m_session.connection(), on);
        m_session.flush();
    }
    QStringList xkbOptions() override { return readXkbOptions(m_session.connection(), m_session.root()); }

private:
    X11Session& m_session;
};

// Holds no state of its own besides the session. Whether a key is hyper is read from the server
// each time, so the answers also hold for changes made before this object existed. The session
// must outlive it.
class X11HyperKeymap final : public HyperKeymap {
public:
    explicit X11HyperKeymap(X11Session& session) : m_session(session) {}

    // Returns the record that restore() needs, the same bytes that were given to keep. It can be
    // run again on a key that is already hyper, for instance to add Shift: the recorded original
    // is used again and the mask goes from 76 to 77.
    std::expected<QByteArray, QString> install(std::uint32_t keycode, bool includesShift,
                                            std::function<bool(const QByteArray&)> keep) override
    {
        if (keycode < 8 || keycode > 255)
            return std::unexpected(QStringLiteral("That key has no X keycode."));
        xcb_connection_t* c = m_session.connection();
        std::vector<KeyDefinition> onServer = readServerRecord(c, m_session.root());
        std::vector<KeyDefinition> originals;
        for (std::uint16_t device : devices()) {
            auto original = readKey(c, device, std::uint8_t(keycode));
            if (!original)
                continue; // a keyboard without its own keymap
            // A key that already holds the hyper modifiers keeps its recorded original: the one
            // the server keeps, when the program's own record is gone (its preferences reset).
            if (isHyper(*original)) {
                // Recording the current definition instead would make the hyper mapping its own
                // original, and restore() could never bring the real one back. Without a kept
                // original the key is left out and stays as it is.
                const auto kept = std::ranges::find_if(onServer, [&](const KeyDefinition& k) { return sameKey(k, *original); });
                if (kept != onServer.end())
                    originals.push_back(*kept);
                continue;
            }
            originals.push_back(*original);
        }
        // An empty list is an error unless the core keyboard's key is hyper already, in which case
        // there is nothing left to change.
        if (originals.empty() && !isInstalled(keycode))
            return std::unexpected(QStringLiteral("The keyboard's keymap could not be read."));
        QJsonArray record;
        for (const KeyDefinition& original : originals)
            record.append(toJson(original));
        const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
        // The last point at which giving up costs nothing, since no key or server record has been
        // touched yet. An empty function counts as consent.
        if (keep && !keep(bytes))
            return std::unexpected(QStringLiteral("The record of the keyboard's original keys could not be saved."));
        // Kept on the server too before any key changes, as in the program's record.
        std::erase_if(onServer, [&](const KeyDefinition& k) {
            return std::ranges::any_of(originals, [&](const KeyDefinition& o) { return sameKey(k, o); });
        });
        onServer.insert(onServer.end(), originals.begin(), originals.end());
        writeServerRecord(c, m_session.root(), onServer);
        // A refusal for the core keyboard fails the install, while one for another keyboard is
        // passed over. The core keyboard comes first in devices() and therefore here, so its
        // refusal is met before any other key is written.
        for (const KeyDefinition& original : originals)
            if (!writeKey(c, hyperDefinition(original, hyperMods(includesShift))) && original.device == XCB_XKB_ID_USE_CORE_KBD) {
                // Left as it was: its kept original would one day overwrite a mapping of the user's own.
                std::erase_if(onServer, [&](const KeyDefinition& k) { return sameKey(k, original); });
                writeServerRecord(c, m_session.root(), onServer);
                m_session.flush();
                return std::unexpected(QStringLiteral("The X server refused to change the keyboard's keymap."));
            }
        m_session.flush();
        return bytes;
    }

    // Goes through the entries one by one and carries on past a bad one, so one failure does not
    // keep the other keys from being restored. The flag in the failure is true when the server
    // refused a write and false when the record could not be read.
    std::expected<void, RestoreFailure> restore(const QByteArray& record) override
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(record, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return std::unexpected(RestoreFailure{QStringLiteral("The record of the keyboard's original keys could not be read."), false});
        xcb_connection_t* c = m_session.connection();
        const std::vector<std::uint16_t> present = devices();
        std::vector<KeyDefinition> onServer = readServerRecord(c, m_session.root());
        // Entries are only ever removed from here on, so comparing sizes at the end is enough to
        // tell whether the property needs rewriting.
        const std::size_t keptOnServer = onServer.size();
        bool unreadable = false;
        bool refused = false;
        for (const QJsonValue& value : document.array()) {
            const auto key = fromJson(value.toObject());
            if (!key) {
                unreadable = true;
                continue;
            }
            // Drops the key's original from the server's copy once it is no longer needed. A key
            // that could not be read or written keeps its entry, so that a later install() can
            // still find the original.
            const auto done = [&] { std::erase_if(onServer, [&](const KeyDefinition& k) { return sameKey(k, *key); }); };
            // An unplugged keyboard took its keymap with it.
            if (std::find(present.begin(), present.end(), key->device) == present.end()) {
                done();
                continue;
            }
            // A key that no longer holds the hyper modifiers was changed by someone else since
            // (xmodmap, a settings panel): theirs is the definition the user wants now.
            const auto current = readKey(c, key->device, key->keycode);
            if (!current || !isHyper(*current)) {
                if (current)
                    done();
                continue;
            }
            if (!writeKey(c, *key))
                refused = true;
            else
                done();
        }
        if (onServer.size() != keptOnServer)
            writeServerRecord(c, m_session.root(), onServer);
        m_session.flush();
        // A refusal is reported ahead of an unreadable entry when both happened.
        if (refused)
            return std::unexpected(RestoreFailure{QStringLiteral("The X server refused to put the keyboard's original keys back."), true});
        if (unreadable)
            return std::unexpected(
                RestoreFailure{QStringLiteral("Part of the record of the keyboard's original keys could not be read."), false});
        return {};
    }

    // Asks about the core keyboard alone; remappedKeyboards() answers for the individual ones. A
    // keymap that cannot be read counts as not installed.
    bool isInstalled(std::uint32_t keycode) const override
    {
        if (keycode < 8 || keycode > 255)
            return false;
        auto key = readKey(m_session.connection(), XCB_XKB_ID_USE_CORE_KBD, std::uint8_t(keycode));
        return key && isHyper(*key);
    }

    // The callback runs on the reading thread when that starts and from the session's event
    // handler otherwise, so it has to cope with both. Ending the returned subscription stops the
    // reports; in the threaded case it waits for a callback that is still running.
    Subscription observeKeys(KeyCallback callback) override
    {
        QString error;
        // The callback is copied here, not moved, because the fallback below needs it if the
        // thread cannot start.
        if (std::shared_ptr<RawKeyThread> thread =
                RawKeyThread::start(m_session.displayName(), m_session.postedKeys(), callback, error))
            return Subscription([thread]() mutable { thread.reset(); });
        qCWarning(lcHyperKeymap) << "hyper key taps are read on the main connection:" << error;
        auto selection = std::make_shared<Subscription>(
            m_session.selectRawEvents(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE));
        auto actions = std::make_shared<SessionTapActions>(m_session);
        const std::uint8_t opcode = m_session.xinputOpcode();
        auto handler = std::make_shared<Subscription>(m_session.addEventHandler(
            [opcode, actions, callback = std::move(callback)](const xcb_generic_event_t* event) {
                if (const auto key = rawKey(event, opcode))
                    callback(key->keycode, key->down, double(key->time) / 1000.0, *actions);
            }));
        // The handler goes before the event selection, so no event still arriving reaches the
        // callback while the selection is being undone.
        return Subscription([selection, handler] {
            *handler = {};
            *selection = {};
        });
    }

    // Tells of keyboards that appear, so that the caller can install the key on them too. Without
    // XInput the subscription is empty and the callback is never called.
    Subscription observeDevices(std::function<void()> callback) override
    {
        const std::uint8_t opcode = m_session.xinputOpcode();
        if (!opcode)
            return {};
        xcb_connection_t* c = m_session.connection();
        // Hierarchy events come only with a selection for all devices, which nothing else on
        // this connection makes (raw key events are selected for the master devices).
        xcb_discard_reply(c, selectXIEvents(c, m_session.root(), XCB_INPUT_DEVICE_ALL, XCB_INPUT_XI_EVENT_MASK_HIERARCHY).sequence);
        m_session.flush();
        auto handler = std::make_shared<Subscription>(m_session.addEventHandler(
            [opcode, callback = std::move(callback)](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
                    return;
                const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                if (ge->extension != opcode || ge->event_type != XCB_INPUT_HIERARCHY)
                    return;
                const auto* hierarchy = reinterpret_cast<const xcb_input_hierarchy_event_t*>(event);
                // Removals are left out, as a keyboard that is gone needs no change. One event
                // gives one call even with several flags set, but adding and enabling a device can
                // come as separate events, so the callback should bear being repeated.
                if (hierarchy->flags & (XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED
                                        | XCB_INPUT_HIERARCHY_MASK_SLAVE_ATTACHED))
                    callback();
            }));
        // The cleanup captures the session rather than this object, so the subscription may
        // outlive the keymap but not the session. Selecting with a mask of 0 ends the hierarchy
        // events.
        X11Session* session = &m_session;
        return Subscription([handler, session] {
            *handler = {};
            xcb_connection_t* connection = session->connection();
            xcb_discard_reply(connection, selectXIEvents(connection, session->root(), XCB_INPUT_DEVICE_ALL, 0).sequence);
            session->flush();
        });
    }

    Subscription observeKeymap(std::function<void()> callback) override { return m_session.observeKeymap(std::move(callback)); }

    bool capsLockOn() const override { return readCapsLock(m_session.connection()); }

    void setCapsLock(bool on) override
    {
        writeCapsLock(m_session.connection(), on);
        m_session.flush();
    }

    QString displayName() const override { return qEnvironmentVariable("DISPLAY"); }

private:
    // Recognises what hyperDefinition() writes by its first action, since all of them are the
    // same. With Shift, 77 without the Shift bit is 76 and matches; a plain Control key has the
    // mask 4 and does not.
    static bool isHyper(const KeyDefinition& key)
    {
        return !key.actions.empty() && key.actions.front().type == XCB_XKB_SA_TYPE_SET_MODS
               && (key.actions.front().setmods.mask & ~XCB_MOD_MASK_SHIFT) == kHyperMods && key.modmap == 0;
    }

    // Names the single keyboards on which the key is hyper now, leaving out the core keyboard. The
    // list is empty when the keycode is out of range or the devices cannot be listed.
    QStringList remappedKeyboards(std::uint32_t keycode) const override
    {
        QStringList names;
        if (keycode < 8 || keycode > 255)
            return names;
        xcb_connection_t* c = m_session.connection();
        Reply<xcb_input_xi_query_device_reply_t> reply{
            xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr)};
        if (!reply.value)
            return names;
        for (auto it = xcb_input_xi_query_device_infos_iterator(reply.value); it.rem; xcb_input_xi_device_info_next(&it))
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD) {
                const auto key = readKey(c, it.data->deviceid, std::uint8_t(keycode));
                if (key && isHyper(*key))
                    names << QString::fromUtf8(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
            }
        return names;
    }

    QStringList xkbOptions() const override { return readXkbOptions(m_session.connection(), m_session.root()); }

    // The core keyboard first, then every physical and virtual keyboard behind it.
    std::vector<std::uint16_t> devices() const
    {
        // The core keyboard is in the list even when the query fails, so install() and restore()
        // still reach the keymap that isInstalled() looks at.
        std::vector<std::uint16_t> list{XCB_XKB_ID_USE_CORE_KBD};
        xcb_connection_t* c = m_session.connection();
        Reply<xcb_input_xi_query_device_reply_t> reply{
            xcb_input_xi_query_device_reply(c, xcb_input_xi_query_device(c, XCB_INPUT_DEVICE_ALL), nullptr)};
        if (!reply.value)
            return list;
        for (auto it = xcb_input_xi_query_device_infos_iterator(reply.value); it.rem; xcb_input_xi_device_info_next(&it))
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_KEYBOARD)
                list.push_back(it.data->deviceid);
        return list;
    }

    X11Session& m_session;
};

} // namespace

std::unique_ptr<HyperKeymap> HyperKeymap::x11(X11Session& session) { return std::make_unique<X11HyperKeymap>(session); }

} // namespace kv
