#pragma once
// The paste keystroke posted to the window in front: Ctrl+V, or Ctrl+Shift+V for terminals.
// Modifier keys the user still holds are released first, so that a held Shift does not turn
// the paste into another shortcut; the V key is found in whichever keyboard group has it, so a
// paste works under a Cyrillic layout too.

#include <cstdint>
#include <memory>

namespace kv {

class X11Session;

class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;
    // False when no keystroke can be posted (no XTest, no V key in the keymap).
    virtual bool postPaste(bool withShift) = 0;

    static std::unique_ptr<PasteKeystroke> x11(X11Session& session);
};

} // namespace kv
