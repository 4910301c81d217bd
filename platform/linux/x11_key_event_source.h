#pragma once
// Modifier-only gestures from XInput 2 raw events on the root window: they arrive whatever
// window has focus and whatever client grabbed the keyboard. Only modifier state leaves this
// class; any other key is reported as "another key" without its code, and events are selected
// only between start() and stop().

#include "platform/key_event_source.h"
#include "platform/subscription.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <map>

namespace kv {

class X11Session;

class X11KeyEventSource final : public KeyEventSource {
public:
    explicit X11KeyEventSource(X11Session& session);
    ~X11KeyEventSource() override;

    std::optional<QString> unavailableReason() const override;
    bool start() override;
    void stop() override;
    bool isListening() const override { return m_listening; }

private:
    enum class KeyRole : std::uint8_t { other, confirm, modifier, ignored };
    struct KeyInfo {
        KeyRole role = KeyRole::other;
        std::uint64_t flag = 0;   // device-independent bit
        std::uint64_t device = 0; // device-dependent bit
    };
    void select(bool on);
    void classifyKeys();
    KeyInfo info(std::uint32_t keycode) const;
    double seconds(std::uint32_t serverTime);
    void handleEvent(const xcb_generic_event_t* event);
    // Tells the modifiers held now.
    void reportModifiers(double time);

    X11Session& m_session;
    bool m_listening = false;
    std::map<std::uint32_t, KeyInfo> m_keys;
    std::map<std::uint32_t, std::uint64_t> m_downModifiers; // keycode -> device bit
    std::uint64_t m_timeBase = 0;
    std::uint32_t m_lastServerTime = 0;
    bool m_haveTime = false;
    Subscription m_events;
    Subscription m_keymap;
    Subscription m_selection;
};

} // namespace kv
