#pragma once
// Synthetic key presses into whatever window has the keyboard focus: typing text through the
// keys of the current layout (the keymap is never remapped, so a character the layout lacks
// cannot be typed), single keys, and the copy and paste chords. The program's own keys are
// recognisable to its key observers (KeywordKeySource marks them). Main thread.

#include <QString>

#include <functional>
#include <optional>

namespace kv {

class KeySynthesizer {
public:
    enum class Key { backspace, leftArrow };
    enum class Chord {
        paste,         // Ctrl+V
        terminalPaste, // Ctrl+Shift+V: Ctrl+V means something else in terminals
        copy,          // Ctrl+C
        terminalCopy,  // Ctrl+Shift+C: Ctrl+C interrupts in terminals
        shiftInsert,   // Shift+Insert: the paste of xterm and its kin (platform/paste_chord.h)
    };

    virtual ~KeySynthesizer() = default;

    virtual std::optional<QString> unavailableReason() const = 0;
    // Calls `ready` once keys can go out (at once where nothing is to be asked first), or with
    // the sentence that says why they cannot. Where the desktop asks the user before a program
    // may type, the question comes up now and `ready` waits for the answer.
    virtual void whenReady(std::function<void(std::optional<QString> refusal)> ready) { ready(unavailableReason()); }
    // Whether every character of `text` is on a key of the current layout.
    virtual bool canType(const QString& text) = 0;
    // Presses and releases the keys (with Shift or AltGr where needed) that type `text`. True
    // once they are on their way; whenKeysSent tells whether they all went out.
    virtual bool typeText(const QString& text) = 0;
    virtual bool pressKey(Key key) = 0;
    virtual bool pressChord(Chord chord) = 0;
    // Releases modifier keys the user still holds, so they do not change what is typed.
    virtual void releaseHeldModifiers() = 0;
    // Calls `done` once the keys pressed so far have gone out, or with the sentence that says
    // they did not all go (the desktop stopped taking them part way, and dropped the rest). Where
    // the desktop takes keys one round trip at a time (GNOME's portal) a press answers before its
    // key is out; elsewhere every key is out by then, and `done` runs at once.
    virtual void whenKeysSent(std::function<void(std::optional<QString> lost)> done) { done(std::nullopt); }
    // Whether a key that typing `text` presses is down now (the user still holds it): a press
    // of a key that is down is taken for its repeat, and the character is lost. When none is,
    // typing `text` straight after finds them as they were read.
    virtual bool isAnyKeyOfTextDown(const QString&) { return false; }
};

} // namespace kv
