#pragma once
// The desktop of the clipboard's tests: time that moves only when a test says so, and the
// in-memory clipboard, keystrokes and windows.

#include "platform/memory/memory_paste_keystroke.h"
#include "platform/memory/memory_pasteboard.h"
#include "platform/memory/memory_window_system.h"
#include "testing/manual_clock.h"

namespace kv::testing {

struct ClipboardTestDesktop {
    ManualClock clock;
    ManualScheduler scheduler{clock};
    MemoryPasteboard board;
    MemoryPasteKeystroke keys;
    MemoryWindowSystem windows;
};

} // namespace kv::testing
