#pragma once
// Keys through the desktop portal's remote desktop (org.freedesktop.portal.RemoteDesktop), the
// one way GNOME on Wayland lets a program type into other programs' windows. The desktop asks
// the user before it hands over a keyboard. The portal of Debian 12 (version 1 of the interface)
// keeps no answer from one run to the next, so the question comes once a run, the first time
// keys are needed, never at start; a refusal holds for that paste alone. The session is kept for
// the run and closed as the program quits (the portal closes it too when our connection ends).
// Keys go as keysyms: Mutter finds their key, and the Shift or AltGr it takes, in the session's
// own keymap. A system without the portal is found out at the first use, when the bus has
// no one to start for its name. Everything is asynchronous; main thread.

#include "platform/key_synthesizer.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class PortalRemoteDesktopKeys final : public KeySynthesizer {
public:
    // `bus` is asked for the session bus the first time keys are needed, so making the keys
    // never waits for a bus still connecting. `answerDeadline`: how long a request waits for the
    // user's answer before it is told the question is still open.
    explicit PortalRemoteDesktopKeys(std::function<QDBusConnection()> bus,
                                     std::chrono::milliseconds answerDeadline = std::chrono::minutes(2));
    ~PortalRemoteDesktopKeys() override;

    std::optional<QString> unavailableReason() const override;
    void whenReady(std::function<void(std::optional<QString> refusal)> ready) override;
    bool canType(const QString& text) override;
    bool typeText(const QString& text) override;
    bool pressKey(Key key) override;
    bool pressChord(Chord chord) override;
    void releaseHeldModifiers() override;
    void whenKeysSent(std::function<void(std::optional<QString> lost)> done) override;

private:
    class Session;
    std::unique_ptr<Session> m_session;
};

} // namespace kv
