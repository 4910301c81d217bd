#pragma once
// Which character a palette shortcut matches for the key event being handled: with Ctrl or
// Super held, the letter the key carries on the Latin keyboard layout, so Ctrl shortcuts keep
// working while a Cyrillic or Greek layout is active.

#include <QString>

#include <cstdint>
#include <optional>

namespace kv {

class KeyboardLayout;

// `keyCode` and `eventFlags` describe the current key event, when there is one.
QChar layoutKeyEquivalent(QChar keyEquivalent, std::optional<int> keyCode, std::uint64_t eventFlags,
                          const KeyboardLayout* layout);

} // namespace kv
