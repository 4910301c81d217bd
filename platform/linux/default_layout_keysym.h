#pragma once
// What a key types with no modifier, in the keyboard layout the environment names
// (XKB_DEFAULT_LAYOUT), else xkbcommon's default: how a shortcut is spelled to a desktop service
// that takes keys by their symbols, not by the keyboard the user has right now.

#include <xkbcommon/xkbcommon.h>

#include <optional>

namespace kv {

std::optional<xkb_keysym_t> defaultLayoutKeysym(int evdev);

} // namespace kv
