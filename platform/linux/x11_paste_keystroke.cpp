/*
 * Types a paste shortcut by posting synthetic key presses and releases through the X session. The
 * keycodes are looked up in the session's current keymap on each call, and all of them are settled
 * before the first event goes out, so a chord that can't be typed returns false with nothing
 * posted. Modifiers found down are let go first, then the chord is posted as nested presses and
 * releases and flushed. A true result means the keys were posted, not that a program pasted.
 */
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/paste_keystroke.h"

#include <xkbcommon/xkbcommon.h>

#include <optional>

namespace kv {

namespace {

// The first key that carries `keysym` on its base level in any group.
std::optional<std::uint8_t> keycodeFor(xkb_keymap* keymap, xkb_keysym_t keysym)
{
    if (!keymap)
        return std::nullopt;
    const xkb_keycode_t first = xkb_keymap_min_keycode(keymap);
    // The cap keeps the cast to eight bits below from wrapping.
    const xkb_keycode_t last = std::min<xkb_keycode_t>(xkb_keymap_max_keycode(keymap), 255);
    // Groups are the outer loop: a match in the first group wins over a lower keycode in a later
    // one.
    for (xkb_layout_index_t layout = 0; layout < xkb_keymap_num_layouts(keymap); ++layout) {
        for (xkb_keycode_t code = first; code <= last; ++code) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms);
            for (int i = 0; i < count; ++i)
                if (syms[i] == keysym)
                    return std::uint8_t(code);
        }
    }
    return std::nullopt;
}

// Looks only at the first group's base level. Caps Lock and Num Lock are not in the list, so a
// lock key held down is not released.
bool isModifierKey(xkb_keymap* keymap, xkb_keycode_t code)
{
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
    for (int i = 0; i < count; ++i) {
        switch (syms[i]) {
        case XKB_KEY_Shift_L: case XKB_KEY_Shift_R: case XKB_KEY_Control_L: case XKB_KEY_Control_R:
        case XKB_KEY_Alt_L: case XKB_KEY_Alt_R: case XKB_KEY_Meta_L: case XKB_KEY_Meta_R:
        case XKB_KEY_Super_L: case XKB_KEY_Super_R: case XKB_KEY_Hyper_L: case XKB_KEY_Hyper_R:
        case XKB_KEY_ISO_Level3_Shift: case XKB_KEY_ISO_Level5_Shift:
            return true;
        default: break;
        }
    }
    return false;
}

class X11PasteKeystroke final : public PasteKeystroke {
public:
    explicit X11PasteKeystroke(X11Session& session) : m_session(session) {}

    bool postPaste(PasteChord chord) override
    {
        xkb_keymap* keymap = m_session.keymap();
        // A layout without Latin letters in any group: the key where V sits on a US keyboard
        // (evdev KEY_V); programs match their shortcuts on it.
        constexpr std::uint8_t kEvdevV = 47 + 8;
        // controlV takes Control alone, shiftInsert Shift alone, and any other chord both, with V.
        const bool withControl = chord != PasteChord::shiftInsert;
        const bool withShift = chord != PasteChord::controlV;
        const auto key = chord == PasteChord::shiftInsert ? keycodeFor(keymap, XKB_KEY_Insert)
                                                          : std::optional(keycodeFor(keymap, XKB_KEY_v).value_or(kEvdevV));
        const auto control = keycodeFor(keymap, XKB_KEY_Control_L);
        const auto shift = keycodeFor(keymap, XKB_KEY_Shift_L);
        if (!m_session.hasXTest() || !key || (withControl && !control) || (withShift && !shift))
            return false;
        xcb_connection_t* c = m_session.connection();
        // A Shift still down would turn Ctrl+V into Ctrl+Shift+V. If the query fails, the chord is
        // posted without this step.
        if (auto pressed = xcbReply(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr))) {
            // One bit per keycode, starting at 8, the lowest X allows: keycode 50 is byte 6, bit
            // 2.
            for (int code = 8; code < 256; ++code)
                if ((pressed->keys[code / 8] >> (code % 8)) & 1 && isModifierKey(keymap, xkb_keycode_t(code)))
                    m_session.postKey(std::uint8_t(code), false);
        }
        if (withControl)
            m_session.postKey(*control, true);
        if (withShift)
            m_session.postKey(*shift, true);
        m_session.postKey(*key, true);
        m_session.postKey(*key, false);
        if (withShift)
            m_session.postKey(*shift, false);
        if (withControl)
            m_session.postKey(*control, false);
        m_session.flush();
        return true;
    }

private:
    // Held by reference, so the session must outlive this object.
    X11Session& m_session;
};

} // namespace

std::unique_ptr<PasteKeystroke> PasteKeystroke::x11(X11Session& session)
{
    return std::make_unique<X11PasteKeystroke>(session);
}

} // namespace kv
