#pragma once
// Synthetic keys through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, offered by
// wlroots compositors). The keyboard carries a keymap of ours, compiled from the desktop's XKB
// settings ($XKB_DEFAULT_*, else the system default); characters map to the key and level of
// its first layout that produce them, so a character that layout lacks cannot be typed. The
// compositor hands the focused program this keymap while our keys arrive, and the user's own
// keyboard's keymap back at the user's next key.

#include "platform/key_synthesizer.h"

#include <cstdint>
#include <map>
#include <memory>

struct xkb_context;
struct xkb_keymap;
struct zwp_virtual_keyboard_v1;

namespace kv {

class WaylandSession;

class WaylandKeySynthesizer final : public KeySynthesizer {
public:
    // Null where the compositor offers no virtual keyboard, or the session has no seat.
    static std::unique_ptr<WaylandKeySynthesizer> create(WaylandSession& session);
    ~WaylandKeySynthesizer() override;

    std::optional<QString> unavailableReason() const override;
    bool canType(const QString& text) override;
    bool typeText(const QString& text) override;
    bool pressKey(Key key) override;
    bool pressChord(Chord chord) override;
    void releaseHeldModifiers() override;

private:
    struct Stroke {
        std::uint32_t key = 0; // evdev code
        std::uint32_t modifiers = 0;
    };
    WaylandKeySynthesizer(WaylandSession& session, zwp_virtual_keyboard_v1* keyboard);
    bool loadKeymap();
    std::optional<Stroke> strokeForKeysym(std::uint32_t keysym) const;
    void tap(const Stroke& stroke);

    WaylandSession& m_session;
    zwp_virtual_keyboard_v1* m_keyboard;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    std::map<char32_t, Stroke> m_strokes;
    std::uint32_t m_shift = 0;
    std::uint32_t m_control = 0;
};

} // namespace kv
