#pragma once
// What the snippet keyword listener sees of the session's keyboard: every key press with the
// characters it types in the current layout, and the clicks, focus changes and lock-screen
// changes that make what was typed meaningless. Listen-only, but for the short holds below;
// nothing is changed.
// While not started nothing is selected at the X server, so no key reaches the program.
// Events arrive on the main thread.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kv {

struct KeywordKeyEvent {
    enum class Kind { keyDown, modifierChange, mouseDown, held };
    Kind kind = Kind::keyDown;
    // The echo of a key this program posted itself.
    bool isOwn = false;
    // Ctrl or Super held (the stored Command and Control), or Alt (AltGr types characters).
    bool commandOrControl = false;
    // The macOS virtual key code of the keys that matter to expansion (BackSpace 51, Return,
    // keypad Enter, Escape, Tab, arrows, Home, End, Page Up/Down, Delete), none for the others.
    std::optional<int> macKeyCode;
    // What the key types in the current layout; empty when it types nothing printable.
    QString characters;
    // A dead key or a step of a compose sequence: it types nothing yet, and what it leads to
    // comes as the characters of the key that ends the sequence.
    bool composing = false;
};

// The user's keys kept from every window while a typed keyword is taken back and its text put
// in. Let go (the last owner drops it), the keys are typed, in the order they came, into the
// window that has the focus, and the source reports them again as typed then.
class TypedKeyHold {
public:
    virtual ~TypedKeyHold() = default;
    // A key typed after the keyword reached the window anyway, before the hold took effect:
    // the text after the keyword is no longer the keyword alone.
    virtual bool hasLeaked() const = 0;
    // For a window of another process, which the keys cannot be typed into again: as the hold
    // ends, the held keys are not typed again but go to `receive` as the text they type (the
    // keyboard's layout and levels, its locks, dead keys and compose sequences; a sequence left
    // unfinished gives its key's own character, as a space after it would). BackSpace takes back
    // the character before it, Escape comes as U+001B, and a key typed with Ctrl, Alt or Super
    // is left out (a shortcut, which text cannot carry). `receive` comes once, on the main
    // thread, also with no text; never where the source cannot hold keys.
    virtual void endAsText(std::function<void(const QString&)> receive) { (void)receive; }
};

// Why keywords do not expand for now.
enum class KeywordPause { passwordField, screenLocked };

class KeywordKeySource {
public:
    virtual ~KeywordKeySource() = default;

    // Why typed keys cannot be observed here (a Wayland session, a server without XInput 2.1),
    // or none.
    virtual std::optional<QString> unavailableReason() const = 0;
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual bool isListening() const = 0;
    // A password field has the focus (AT-SPI), or the screen is locked.
    virtual bool isSecureInputActive() const = 0;
    // Answered at once from what the source last learnt: asked at every key.
    virtual std::optional<KeywordPause> pauseReason() const
    {
        return isSecureInputActive() ? std::optional(KeywordPause::passwordField) : std::nullopt;
    }
    // The same, asked afresh of whoever knows (another program over the accessibility bus), for a
    // keyword about to expand; `answer` comes on the main thread, at once where nothing needs
    // asking, never when the source went away meanwhile.
    virtual void readPauseReason(std::function<void(std::optional<KeywordPause>)> answer) { answer(pauseReason()); }
    // The user's session is the active one (not locked away).
    virtual bool isSessionActive() const = 0;
    // Starts holding the user's keys (or joins the hold that runs); none where keys cannot be
    // held, and they then reach the window as they are typed.
    virtual std::shared_ptr<TypedKeyHold> holdTypedKeys() { return nullptr; }

    std::function<void(const KeywordKeyEvent&)> onEvent;
    // The active window changed.
    std::function<void()> onActiveWindowChanged;
    // The session became active or inactive (screen locked or unlocked).
    std::function<void()> onSessionActivityChanged;
};

} // namespace kv
