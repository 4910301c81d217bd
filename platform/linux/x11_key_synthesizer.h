#pragma once
// Synthetic keys through XTest on the program's X session. Characters map to the key and
// level (plain, Shift, AltGr, both) that produce them in the active layout under the current
// locks; the table is rebuilt when the keymap, the layout or a lock changes.

#include "platform/key_synthesizer.h"
#include "platform/subscription.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace kv {

class X11Session;

class X11KeySynthesizer final : public KeySynthesizer {
public:
    explicit X11KeySynthesizer(X11Session& session);

    std::optional<QString> unavailableReason() const override;
    bool canType(const QString& text) override;
    bool typeText(const QString& text) override;
    bool pressKey(Key key) override;
    bool pressChord(Chord chord) override;
    void releaseHeldModifiers() override;
    bool isAnyKeyOfTextDown(const QString& text) override;

private:
    struct Stroke {
        std::uint8_t keycode = 0;
        bool shift = false;
        bool levelThree = false;
    };
    void refreshTable();
    std::uint8_t keycodeFor(std::uint32_t keysym) const;
    void tap(std::uint8_t keycode);
    // Posts a release for every modifier key that is down, without flushing; gives their keys.
    // `othersDown`, when given, gets the other keys that are down.
    std::vector<std::uint8_t> postModifierReleases(std::array<bool, 256>* othersDown = nullptr);

    X11Session& m_session;
    std::map<char32_t, Stroke> m_strokes;
    std::uint64_t m_tableKey = ~0ull;
    bool m_keymapChanged = true;
    std::uint8_t m_shift = 0, m_levelThree = 0, m_control = 0;
    Subscription m_keymap;
};

} // namespace kv
