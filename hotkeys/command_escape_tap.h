#pragma once
// Ctrl+Escape while the palette has the keyboard. A session holds the chord on the desktop, so
// that neither the desktop nor another program takes it (some desktops open their menu on
// Ctrl+Escape), and reports every press to the palette, which returns to its root screen. The
// palette starts a session when its panel takes the keyboard and stops it when the panel loses
// the keyboard or hides. When the desktop refuses the chord, the palette still sees it as an
// ordinary key press in its own window. Main thread.

#include "hotkeys/hot_key_center.h"

#include <functional>
#include <memory>

namespace kv {

class CommandEscapeTap {
public:
    // The registration's key in the hot-key center.
    static constexpr const char* registrationKey = "com.kestrova.command-escape";

    CommandEscapeTap(HotKeyRegistering& center, std::function<void()> onChord);
    ~CommandEscapeTap();
    CommandEscapeTap(const CommandEscapeTap&) = delete;
    CommandEscapeTap& operator=(const CommandEscapeTap&) = delete;

    // Starts a session unless one is active.
    void start();
    // Stops the session, if any; a press already on its way is not delivered.
    void stop();
    bool isActive() const { return m_session != nullptr; }

private:
    HotKeyRegistering& m_center;
    std::function<void()> m_onChord;
    // Shared with the press handler, which delivers only while its session is the current one.
    std::shared_ptr<bool> m_session;
};

} // namespace kv
