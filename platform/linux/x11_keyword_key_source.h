#pragma once
// Typed keys of the whole session, from XInput 2 raw events on the program's X session, with
// their characters from xkbcommon in the current layout and lock state. Raw events carry no
// auto-repeat, so a key held past the XKB repeat delay is reported as held (the text it
// repeated is unknown). The program's own XTest keys are marked through the session's record
// of posted keys; other XTest clients (xdotool, on-screen keyboards) count as the user.

#include "platform/keyword_key_source.h"
#include "platform/subscription.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

struct xkb_compose_state;
struct xkb_state;
class QTimer;

namespace kv {

class AccessibleText;
class LogindLockWatcher;
class X11Session;

class X11KeywordKeySource final : public KeywordKeySource {
public:
    // `accessible`, when given, tells a focused password field.
    explicit X11KeywordKeySource(X11Session& session, AccessibleText* accessible = nullptr);
    ~X11KeywordKeySource() override;

    std::optional<QString> unavailableReason() const override;
    bool start() override;
    void stop() override;
    bool isListening() const override { return m_listening; }
    // A locked screen, or a password field focused (as the accessibility bus tells).
    bool isSecureInputActive() const override;
    std::optional<KeywordPause> pauseReason() const override;
    void readPauseReason(std::function<void(std::optional<KeywordPause>)> answer) override;
    bool isSessionActive() const override;
    // Grabs the keyboard; the keys that come through the grab are typed again when it ends.
    std::shared_ptr<TypedKeyHold> holdTypedKeys() override;

private:
    class Hold;
    // The last owner let go: the hold ends once no key pressed during it is down and every key
    // the grab took has been read.
    void endHold();
    // Lets go of the keyboard and types the held keys, if it can now (`force`: whatever is down).
    void finishHold(bool force);
    void stopReadingAfterHold(bool forced);
    void rebuildState();
    void readRepeatDelay();
    void handleEvent(const xcb_generic_event_t* event);
    void handleKey(std::uint8_t keycode, bool press, std::uint32_t time, std::uint32_t sequence);
    void checkHeldKeys(std::uint32_t time);
    bool commandOrControlActive(xkb_state* state) const;

    X11Session& m_session;
    AccessibleText* m_accessible = nullptr;
    // Tells the bus's answers that come after this source went.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_listening = false;
    xkb_state* m_state = nullptr;   // held keys, fed by the raw stream
    xkb_state* m_lookup = nullptr;  // the above with the server's locks and layout, for characters
    // Dead keys and compose sequences as the user's locale defines them, as toolkits read them;
    // none where the locale has no table.
    xkb_compose_state* m_compose = nullptr;
    void startCompose();
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    std::int64_t m_activePid = 0; // of the active window, 0 when unknown
    void readActivePid();
    std::uint32_t m_repeatDelayMs = 660;
    struct Held {
        std::uint32_t since = 0;
        bool reported = false;
    };
    std::map<std::uint8_t, Held> m_held; // non-modifier keys that are down
    Subscription m_events;
    Subscription m_keymap;
    Subscription m_rawSelection;
    Subscription m_rootSelection;
    std::unique_ptr<LogindLockWatcher> m_lock;
    // The hold that runs, the keys it kept (keycode and press, in order), and whether a key got
    // past it.
    std::weak_ptr<Hold> m_hold;
    std::vector<std::pair<std::uint8_t, bool>> m_heldKeys;
    std::set<std::uint8_t> m_downDuringHold;    // pressed through the grab, not released yet
    std::set<std::uint8_t> m_rawDownDuringHold; // the same as the raw stream saw them
    bool m_leaked = false;
    bool m_ending = false; // its last owner let go
    // What the held keys type, read off the grab's own events (each carries the keyboard's
    // modifiers and layout of its moment), and who takes it instead of their being typed again.
    void addHeldKeyToText(std::uint8_t keycode, std::uint16_t state);
    QString takeHeldText();
    xkb_state* m_textLookup = nullptr;
    xkb_compose_state* m_textCompose = nullptr;
    QString m_heldText;
    std::function<void(const QString&)> m_textReceiver;
    std::unique_ptr<QTimer> m_holdLimit;
    std::unique_ptr<QTimer> m_finishSoon;
};

} // namespace kv
