#include "platform/linux/x11_key_event_source.h"

#include "platform/linux/x11_session.h"
#include "platform/modifier_flags.h"

#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon.h>

namespace kv {

X11KeyEventSource::X11KeyEventSource(X11Session& session) : m_session(session)
{
    classifyKeys();
    m_keymap = m_session.observeKeymap([this] {
        classifyKeys();
        m_downModifiers.clear();
    });
}

X11KeyEventSource::~X11KeyEventSource()
{
    stop();
}

std::optional<QString> X11KeyEventSource::unavailableReason() const
{
    if (!m_session.xinputOpcode())
        return QStringLiteral("The X server can't report modifier keys (XInput 2.1 is missing).");
    return std::nullopt;
}

void X11KeyEventSource::classifyKeys()
{
    using namespace modflags;
    m_keys.clear();
    xkb_keymap* keymap = m_session.keymap();
    if (!keymap)
        return;
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap);
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap);
    for (xkb_keycode_t code = min; code <= max; ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) < 1)
            continue;
        KeyInfo k;
        // Ctrl stands for Command, Super for Control, Alt for Option.
        switch (syms[0]) {
        case XKB_KEY_Control_L: k = {KeyRole::modifier, kCommand, kLeftCommand}; break;
        case XKB_KEY_Control_R: k = {KeyRole::modifier, kCommand, kRightCommand}; break;
        case XKB_KEY_Super_L: k = {KeyRole::modifier, kControl, kLeftControl}; break;
        case XKB_KEY_Super_R: k = {KeyRole::modifier, kControl, kRightControl}; break;
        case XKB_KEY_Alt_L:
        case XKB_KEY_Meta_L: k = {KeyRole::modifier, kOption, kLeftOption}; break;
        case XKB_KEY_Alt_R:
        case XKB_KEY_Meta_R:
        case XKB_KEY_ISO_Level3_Shift: k = {KeyRole::modifier, kOption, kRightOption}; break;
        case XKB_KEY_Shift_L: k = {KeyRole::modifier, kShift, kLeftShift}; break;
        case XKB_KEY_Shift_R: k = {KeyRole::modifier, kShift, kRightShift}; break;
        case XKB_KEY_Return:
        case XKB_KEY_KP_Enter:
        case XKB_KEY_Escape: k.role = KeyRole::confirm; break;
        case XKB_KEY_Caps_Lock:
        case XKB_KEY_Num_Lock: k.role = KeyRole::ignored; break; // neither a tap nor a break
        default: continue;
        }
        m_keys.emplace(code, k);
    }
}

X11KeyEventSource::KeyInfo X11KeyEventSource::info(std::uint32_t keycode) const
{
    auto it = m_keys.find(keycode);
    return it == m_keys.end() ? KeyInfo{} : it->second;
}

double X11KeyEventSource::seconds(std::uint32_t serverTime)
{
    // Server time is milliseconds in 32 bits; unwrap it so times keep growing.
    if (!m_haveTime) {
        m_haveTime = true;
        m_timeBase = serverTime;
    } else if (serverTime < m_lastServerTime && m_lastServerTime - serverTime > 0x80000000u) {
        m_timeBase -= 0x100000000ull;
    }
    m_lastServerTime = serverTime;
    return static_cast<double>(static_cast<std::int64_t>(serverTime) - static_cast<std::int64_t>(m_timeBase)) / 1000.0;
}

void X11KeyEventSource::select(bool on)
{
    // The connection's one raw-event selection is shared with the other observers.
    m_selection = on ? m_session.selectRawEvents(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                                                 | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS)
                     : Subscription();
}

bool X11KeyEventSource::start()
{
    if (m_listening)
        return true;
    if (unavailableReason())
        return false;
    m_downModifiers.clear();
    m_events = m_session.addEventHandler([this](const xcb_generic_event_t* e) { handleEvent(e); });
    select(true);
    m_listening = true;
    return true;
}

void X11KeyEventSource::stop()
{
    if (!m_listening)
        return;
    select(false);
    m_events.reset();
    m_downModifiers.clear();
    m_listening = false;
}

void X11KeyEventSource::reportModifiers(double time)
{
    std::uint64_t flags = 0;
    for (const auto& [code, device] : m_downModifiers) {
        flags |= device;
        flags |= info(code).flag;
    }
    if (onModifierChange)
        onModifierChange(ModifierChange{flags, false, time});
}

void X11KeyEventSource::handleEvent(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) == XCB_KEY_RELEASE) {
        // Through a grab this connection holds (a combination's, from its key's press to its
        // release): the server sends the connection no raw events meanwhile, so a modifier let
        // go before the combination's key (Ctrl and Alt of Ctrl+Alt+K) is let go only here.
        // Missed, it stayed held here for good, and no later tap of a modifier was one. A
        // keyword's hold is such a grab too; its replay brings again only keys pressed during it.
        const auto* key = reinterpret_cast<const xcb_key_release_event_t*>(event);
        if (info(key->detail).role == KeyRole::modifier && m_downModifiers.erase(key->detail) > 0)
            reportModifiers(seconds(key->time));
        return;
    }
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return;
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (ge->extension != m_session.xinputOpcode())
        return;
    switch (ge->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        const bool press = ge->event_type == XCB_INPUT_RAW_KEY_PRESS;
        const double time = seconds(raw->time);
        const KeyInfo k = info(raw->detail);
        if (k.role == KeyRole::ignored)
            return;
        if (k.role == KeyRole::modifier) {
            const bool changed = press ? m_downModifiers.emplace(raw->detail, k.device).second
                                       : m_downModifiers.erase(raw->detail) > 0;
            if (!changed)
                return; // auto-repeat of a held modifier
            reportModifiers(time);
            return;
        }
        if (press && onOtherInput) {
            onOtherInput(OtherInput{k.role == KeyRole::confirm ? OtherInput::Kind::confirmKey
                                                               : OtherInput::Kind::key,
                                    time});
        }
        return;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        if (raw->detail >= 4 && raw->detail <= 7)
            return; // wheel steps are not clicks
        const double time = seconds(raw->time);
        if (onOtherInput)
            onOtherInput(OtherInput{OtherInput::Kind::mouse, time});
        return;
    }
    default:
        return;
    }
}

} // namespace kv
