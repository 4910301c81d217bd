#pragma once
// The paste keystroke posted to the window in front: Ctrl+V, or a terminal's own chord
// (platform/paste_chord.h).
// Modifier keys the user still holds are released first, so that a held Shift does not turn
// the paste into another shortcut; the V key is found in whichever keyboard group has it, so a
// paste works under a Cyrillic layout too.

#include "platform/paste_chord.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class KeySynthesizer;
class X11Session;

class PasteKeystroke {
public:
    virtual ~PasteKeystroke() = default;
    // False when no keystroke can be posted (no XTest, no V or Insert key in the keymap).
    virtual bool postPaste(PasteChord chord) = 0;
    // Why no keystroke can be posted on this desktop at all; none where one can.
    virtual std::optional<QString> unavailableReason() const { return std::nullopt; }
    // Calls `ready` once a keystroke can be posted, or with why it cannot (KeySynthesizer::whenReady).
    virtual void whenReady(std::function<void(std::optional<QString> refusal)> ready) { ready(unavailableReason()); }
    // Calls `done` once the keystroke posted last has gone out, or with why it did not
    // (KeySynthesizer::whenKeysSent).
    virtual void whenSent(std::function<void(std::optional<QString> lost)> done) { done(std::nullopt); }

    static std::unique_ptr<PasteKeystroke> x11(X11Session& session);
    // The chords pressed through `keys` (a Wayland virtual keyboard), which must outlive it.
    static std::unique_ptr<PasteKeystroke> through(KeySynthesizer& keys);
};

class Pasteboard;

// Pastes what this program has just written to `pasteboard` into the window in front, whose
// class is `windowClass`: with that window's chord, the clipboard also offered as PRIMARY where
// the chord reads it. Every paste of clipboard content goes through here. False when no key
// could be posted.
bool pasteInto(const QString& windowClass, Pasteboard& pasteboard, PasteKeystroke& keystroke);

} // namespace kv
