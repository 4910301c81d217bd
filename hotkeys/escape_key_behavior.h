#pragma once
// What a plain Escape does in the palette once nothing else claims it, and the Ctrl+Escape chord
// that returns the palette to its root screen (held on the desktop by `CommandEscapeTap` while
// the palette has the keyboard).

#include "settings/values/hot_key_settings_types.h"

#include <QString>

#include <cstdint>

namespace kv {

QString rawValue(EscapeKeyBehavior behavior);
// A missing or unknown stored value is the default.
EscapeKeyBehavior escapeKeyBehaviorFromRaw(const QString& raw);
QString title(EscapeKeyBehavior behavior);

// Escape with exactly Command (Ctrl) among Shift, Control, Option and Command.
bool isCommandEscapeChord(int keyCode, std::uint64_t eventFlags);

} // namespace kv
