/*
 * Compiles the keymap once, on the first call, and keeps it for later lookups.
 */
#include "platform/linux/default_layout_keysym.h"

namespace kv {

std::optional<xkb_keysym_t> defaultLayoutKeysym(int evdev)
{
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    static xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap)
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    // XKB keycodes are evdev codes plus 8, so 30 becomes 38; level 0 is the unmodified symbol.
    if (xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(evdev + 8), 0, 0, &syms) < 1 || !syms)
        return std::nullopt;
    return syms[0];
}

} // namespace kv
