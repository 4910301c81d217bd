#pragma once
// Synthetic keys through the compositor's virtual keyboard (zwp_virtual_keyboard_v1, offered by
// wlroots compositors), else through KWin's fake input (org_kde_kwin_fake_input, which KWin
// offers only to programs whose desktop entry asks for it). A keymap is compiled from the
// desktop's XKB settings ($XKB_DEFAULT_*, else the system default); characters map to the key
// and level of its first layout that produce them, so a character that layout lacks cannot be
// typed. The virtual keyboard carries that keymap to the focused program while our keys arrive;
// KWin's fake keys go through the session's own keymap, with Shift, Ctrl and AltGr pressed as
// keys.

#include "platform/key_synthesizer.h"

#include <cstdint>
#include <map>
#include <memory>

struct xkb_context;
struct xkb_keymap;
struct zwp_virtual_keyboard_v1;
struct org_kde_kwin_fake_input;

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
    WaylandKeySynthesizer(WaylandSession& session, zwp_virtual_keyboard_v1* keyboard, org_kde_kwin_fake_input* fakeInput);
    bool loadKeymap();
    void fakeKey(std::uint32_t key, bool pressed);
    std::optional<Stroke> strokeForKeysym(std::uint32_t keysym) const;
    void tap(const Stroke& stroke);

    WaylandSession& m_session;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    std::map<char32_t, Stroke> m_strokes;
    std::uint32_t m_shift = 0;
    std::uint32_t m_control = 0;
    std::uint32_t m_level3 = 0;
};

} // namespace kv
