#pragma once
// Global key combinations as passive key grabs on the root window of the program's X session.
// Each combination is grabbed with every Lock/NumLock variant so Caps Lock or Num Lock being on
// does not stop it; a grab refused with BadAccess means another client holds it. After a
// keyboard mapping change every grab is renewed. A grab's press stops the keyboard until it has
// been acted on, so that the keys typed right after it come in its wake.

#include "platform/hot_key_registrar.h"
#include "platform/subscription.h"

#include <xcb/xcb.h>

#include <map>
#include <set>
#include <thread>

namespace kv {

class X11Session;

class X11HotKeyRegistrar final : public HotKeyRegistrar {
public:
    explicit X11HotKeyRegistrar(X11Session& session);
    ~X11HotKeyRegistrar() override;

    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    std::expected<void, GrabError> acquire(const KeyCombination& combination) override;
    void release(const KeyCombination& combination) override;
    bool isGrabbed(const KeyCombination& combination) const override;
    bool isTakenByOthers(const KeyCombination& combination) override;

private:
    struct Grab {
        int references = 0;
        bool grabbed = false;
    };
    struct XKey {
        std::uint8_t keycode = 0;
        std::uint16_t modifiers = 0;
    };
    std::optional<XKey> toX(const KeyCombination& combination) const;
    std::expected<void, GrabError> grab(const XKey& key);
    void ungrab(const XKey& key);
    void renewGrabs();
    void handleEvent(const xcb_generic_event_t* event);
    void handleRawRelease(const xcb_generic_event_t* event);
    // Ends the shortcut held down on this key and tells of its release, if one is.
    void releaseDownKey(int macKey);
    // Reads the keyboard's releases (not which window they went to) while a shortcut is down.
    void followReleasesWhileDown();
    void startStallGuard();

    X11Session& m_session;
    std::map<KeyCombination, Grab> m_grabs;
    std::set<KeyCombination> m_down;
    Subscription m_events;
    Subscription m_keymap;
    Subscription m_rawReleases;
    std::thread m_stallGuard;
    int m_stopGuard = -1;
    int m_pressCame = -1; // told of each press the main thread acts on
};

} // namespace kv
