#include "platform/hyper_keymap.h"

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

#include <cstdlib>
#include <cstring>
#include <sys/uio.h>
#include <vector>

namespace kv {
namespace {

// Control, Mod1 (Alt) and Mod4 (Super), and Shift when the chord includes it.
constexpr std::uint8_t kHyperMods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
std::uint8_t hyperMods(bool includesShift) { return std::uint8_t(kHyperMods | (includesShift ? XCB_MOD_MASK_SHIFT : 0)); }
constexpr std::uint16_t kParts =
    XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_MODIFIER_MAP;

// One key of one device as the server holds it.
struct KeyDefinition {
    std::uint16_t device = 0;
    std::uint8_t keycode = 0;
    std::uint8_t minKeyCode = 0, maxKeyCode = 0;
    std::uint16_t symbols = 0; // how many actions the key must have when it has any
    std::vector<xcb_xkb_action_t> actions;
    std::uint8_t explicitComponents = 0;
    std::uint8_t modmap = 0;
};

template <typename T>
struct Reply {
    T* value = nullptr;
    ~Reply() { std::free(value); }
};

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
        const int count = map.acts_rtrn_count[0];
        for (int i = 0; i < count && i < r->totalActions; ++i)
            key.actions.push_back(map.acts_rtrn_acts[i]);
    }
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

KeyDefinition hyperDefinition(const KeyDefinition& original, std::uint8_t mods)
{
    KeyDefinition changed = original;
    xcb_xkb_action_t action{};
    action.setmods.type = XCB_XKB_SA_TYPE_SET_MODS;
    action.setmods.flags = 0;
    action.setmods.mask = mods;
    action.setmods.realMods = mods;
    const std::size_t count = std::max<std::size_t>(1, original.symbols ? original.symbols : original.actions.size());
    changed.actions.assign(count, action);
    // Kept as set here when the server reinterprets the symbols; the key no longer locks.
    changed.explicitComponents = std::uint8_t(original.explicitComponents | XCB_XKB_EXPLICIT_INTERPRET);
    changed.modmap = 0;
    return changed;
}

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

std::optional<KeyDefinition> fromJson(const QJsonObject& object)
{
    auto byte = [&object](const char* name, int max) -> std::optional<int> {
        const QJsonValue value = object.value(QLatin1StringView(name));
        if (!value.isDouble())
            return std::nullopt;
        const int number = value.toInt(-1);
        if (number < 0 || number > max)
            return std::nullopt;
        return number;
    };
    const auto device = byte("device", 0xFFFF), keycode = byte("keycode", 255), minKey = byte("minKeyCode", 255),
               maxKey = byte("maxKeyCode", 255), symbols = byte("symbols", 255), explicitComponents = byte("explicit", 255),
               modmap = byte("modmap", 255);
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
        if (bytes.size() != qsizetype(sizeof(xcb_xkb_action_t)))
            return std::nullopt;
        xcb_xkb_action_t action;
        std::memcpy(&action, bytes.constData(), sizeof action);
        key.actions.push_back(action);
    }
    return key;
}

class X11HyperKeymap final : public HyperKeymap {
public:
    explicit X11HyperKeymap(X11Session& session) : m_session(session) {}

    std::expected<QByteArray, QString> install(std::uint32_t keycode, bool includesShift,
                                            std::function<bool(const QByteArray&)> keep) override
    {
        if (keycode < 8 || keycode > 255)
            return std::unexpected(QStringLiteral("That key has no X keycode."));
        xcb_connection_t* c = m_session.connection();
        std::vector<KeyDefinition> originals;
        for (std::uint16_t device : devices()) {
            auto original = readKey(c, device, std::uint8_t(keycode));
            if (!original)
                continue; // a keyboard without its own keymap
            // A key that already holds the hyper modifiers keeps its recorded original.
            if (isHyper(*original))
                continue;
            originals.push_back(*original);
        }
        if (originals.empty() && !isInstalled(keycode))
            return std::unexpected(QStringLiteral("The keyboard's keymap could not be read."));
        QJsonArray record;
        for (const KeyDefinition& original : originals)
            record.append(toJson(original));
        const QByteArray bytes = QJsonDocument(record).toJson(QJsonDocument::Compact);
        if (keep && !keep(bytes))
            return std::unexpected(QStringLiteral("The record of the keyboard's original keys could not be saved."));
        for (const KeyDefinition& original : originals)
            if (!writeKey(c, hyperDefinition(original, hyperMods(includesShift))) && original.device == XCB_XKB_ID_USE_CORE_KBD)
                return std::unexpected(QStringLiteral("The X server refused to change the keyboard's keymap."));
        m_session.flush();
        return bytes;
    }

    std::expected<void, RestoreFailure> restore(const QByteArray& record) override
    {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(record, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return std::unexpected(RestoreFailure{QStringLiteral("The record of the keyboard's original keys could not be read."), false});
        xcb_connection_t* c = m_session.connection();
        const std::vector<std::uint16_t> present = devices();
        bool unreadable = false;
        bool refused = false;
        for (const QJsonValue& value : document.array()) {
            const auto key = fromJson(value.toObject());
            if (!key) {
                unreadable = true;
                continue;
            }
            // An unplugged keyboard took its keymap with it.
            if (std::find(present.begin(), present.end(), key->device) == present.end())
                continue;
            // A key that no longer holds the hyper modifiers was changed by someone else since
            // (xmodmap, a settings panel): theirs is the definition the user wants now.
            const auto current = readKey(c, key->device, key->keycode);
            if (!current || !isHyper(*current))
                continue;
            if (!writeKey(c, *key))
                refused = true;
        }
        m_session.flush();
        if (refused)
            return std::unexpected(RestoreFailure{QStringLiteral("The X server refused to put the keyboard's original keys back."), true});
        if (unreadable)
            return std::unexpected(
                RestoreFailure{QStringLiteral("Part of the record of the keyboard's original keys could not be read."), false});
        return {};
    }

    bool isInstalled(std::uint32_t keycode) const override
    {
        if (keycode < 8 || keycode > 255)
            return false;
        auto key = readKey(m_session.connection(), XCB_XKB_ID_USE_CORE_KBD, std::uint8_t(keycode));
        return key && isHyper(*key);
    }

    Subscription observeKeys(std::function<void(std::uint32_t, bool, double)> callback) override
    {
        auto selection = std::make_shared<Subscription>(
            m_session.selectRawEvents(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE));
        const std::uint8_t opcode = m_session.xinputOpcode();
        auto handler = std::make_shared<Subscription>(m_session.addEventHandler(
            [opcode, callback = std::move(callback)](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
                    return;
                const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                if (ge->extension != opcode
                    || (ge->event_type != XCB_INPUT_RAW_KEY_PRESS && ge->event_type != XCB_INPUT_RAW_KEY_RELEASE))
                    return;
                const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                callback(raw->detail, ge->event_type == XCB_INPUT_RAW_KEY_PRESS, double(raw->time) / 1000.0);
            }));
        return Subscription([selection, handler] {
            *handler = {};
            *selection = {};
        });
    }

    Subscription observeDevices(std::function<void()> callback) override
    {
        const std::uint8_t opcode = m_session.xinputOpcode();
        if (!opcode)
            return {};
        xcb_connection_t* c = m_session.connection();
        // Hierarchy events come only with a selection for all devices, which nothing else on
        // this connection makes (raw key events are selected for the master devices).
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t mask;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_HIERARCHY;
        xcb_input_xi_select_events(c, m_session.root(), 1, &mask.head);
        m_session.flush();
        auto handler = std::make_shared<Subscription>(m_session.addEventHandler(
            [opcode, callback = std::move(callback)](const xcb_generic_event_t* event) {
                if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
                    return;
                const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
                if (ge->extension != opcode || ge->event_type != XCB_INPUT_HIERARCHY)
                    return;
                const auto* hierarchy = reinterpret_cast<const xcb_input_hierarchy_event_t*>(event);
                if (hierarchy->flags & (XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED
                                        | XCB_INPUT_HIERARCHY_MASK_SLAVE_ATTACHED))
                    callback();
            }));
        X11Session* session = &m_session;
        return Subscription([handler, session] {
            *handler = {};
            struct {
                xcb_input_event_mask_t head;
                std::uint32_t mask;
            } none{};
            none.head.deviceid = XCB_INPUT_DEVICE_ALL;
            none.head.mask_len = 1;
            xcb_input_xi_select_events(session->connection(), session->root(), 1, &none.head);
            session->flush();
        });
    }

    Subscription observeKeymap(std::function<void()> callback) override { return m_session.observeKeymap(std::move(callback)); }

    void postEscape() override
    {
        constexpr std::uint8_t kEscape = 9;
        m_session.postKey(kEscape, true);
        m_session.postKey(kEscape, false);
        m_session.flush();
    }

    bool capsLockOn() const override
    {
        xcb_connection_t* c = m_session.connection();
        Reply<xcb_xkb_get_state_reply_t> state{
            xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr)};
        return state.value && (state.value->lockedMods & XCB_MOD_MASK_LOCK) != 0;
    }

    void setCapsLock(bool on) override
    {
        xcb_connection_t* c = m_session.connection();
        xcb_xkb_latch_lock_state(c, XCB_XKB_ID_USE_CORE_KBD, XCB_MOD_MASK_LOCK, on ? XCB_MOD_MASK_LOCK : 0, 0, 0, 0, 0, 0);
        m_session.flush();
    }

    QString displayName() const override { return qEnvironmentVariable("DISPLAY"); }

private:
    static bool isHyper(const KeyDefinition& key)
    {
        return !key.actions.empty() && key.actions.front().type == XCB_XKB_SA_TYPE_SET_MODS
               && (key.actions.front().setmods.mask & ~XCB_MOD_MASK_SHIFT) == kHyperMods && key.modmap == 0;
    }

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

    QStringList xkbOptions() const override
    {
        xcb_connection_t* c = m_session.connection();
        Reply<xcb_intern_atom_reply_t> atom{xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 16, "_XKB_RULES_NAMES"), nullptr)};
        if (!atom.value || atom.value->atom == XCB_ATOM_NONE)
            return {};
        Reply<xcb_get_property_reply_t> property{xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_session.root(), atom.value->atom, XCB_ATOM_STRING, 0, 1024), nullptr)};
        if (!property.value)
            return {};
        // Five NUL-separated strings: rules, model, layout, variant, options.
        const QList<QByteArray> parts =
            QByteArray(static_cast<const char*>(xcb_get_property_value(property.value)), xcb_get_property_value_length(property.value))
                .split('\0');
        if (parts.size() < 5)
            return {};
        QStringList options;
        for (const QByteArray& option : parts[4].split(','))
            if (!option.trimmed().isEmpty())
                options << QString::fromUtf8(option.trimmed());
        return options;
    }

    // The core keyboard first, then every physical and virtual keyboard behind it.
    std::vector<std::uint16_t> devices() const
    {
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
