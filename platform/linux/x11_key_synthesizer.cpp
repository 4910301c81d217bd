#include "platform/linux/x11_key_synthesizer.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>

namespace kv {

X11KeySynthesizer::X11KeySynthesizer(X11Session& session) : m_session(session)
{
    m_keymap = m_session.observeKeymap([this] { m_keymapChanged = true; });
}

std::optional<QString> X11KeySynthesizer::unavailableReason() const
{
    if (!m_session.hasXTest())
        return QStringLiteral("The X server can't take synthetic keys (XTest is missing).");
    return std::nullopt;
}

std::uint8_t X11KeySynthesizer::keycodeFor(std::uint32_t keysym) const
{
    xkb_keymap* keymap = m_session.keymap();
    if (!keymap)
        return 0;
    // The first layout's level one: the key a shortcut names, whatever the active layout.
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap) && code < 256; ++code) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == keysym)
                return std::uint8_t(code);
    }
    return 0;
}

void X11KeySynthesizer::refreshTable()
{
    xkb_keymap* keymap = m_session.keymap();
    xkb_state* server = m_session.keyboardState();
    if (!keymap)
        return;
    const std::uint32_t locked = server ? xkb_state_serialize_mods(server, XKB_STATE_MODS_LOCKED) : 0;
    const std::uint32_t layout = server ? xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    const std::uint64_t key = (std::uint64_t(locked) << 32) | layout;
    if (!m_keymapChanged && key == m_tableKey)
        return;
    m_keymapChanged = false;
    m_tableKey = key;
    m_strokes.clear();
    m_shift = keycodeFor(XKB_KEY_Shift_L);
    m_levelThree = keycodeFor(XKB_KEY_ISO_Level3_Shift);
    m_control = keycodeFor(XKB_KEY_Control_L);
    // The real modifiers each of the two keys sets in this keymap.
    auto maskOf = [keymap](std::uint8_t code) -> std::uint32_t {
        if (!code)
            return 0;
        xkb_state* scratch = xkb_state_new(keymap);
        xkb_state_update_key(scratch, code, XKB_KEY_DOWN);
        const std::uint32_t mask = xkb_state_serialize_mods(scratch, XKB_STATE_MODS_DEPRESSED);
        xkb_state_unref(scratch);
        return mask;
    };
    const std::uint32_t shiftMask = maskOf(m_shift);
    const std::uint32_t levelThreeMask = maskOf(m_levelThree);
    xkb_state* lookup = xkb_state_new(keymap);
    struct Level {
        bool shift, levelThree;
    };
    for (const Level level : {Level{false, false}, Level{true, false}, Level{false, true}, Level{true, true}}) {
        if ((level.shift && !shiftMask) || (level.levelThree && !levelThreeMask))
            continue;
        const std::uint32_t mods = (level.shift ? shiftMask : 0) | (level.levelThree ? levelThreeMask : 0);
        xkb_state_update_mask(lookup, mods, 0, locked, 0, 0, layout);
        for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap) && code < 256; ++code) {
            const std::uint32_t cp = xkb_state_key_get_utf32(lookup, code);
            if (cp < 0x20 || cp == 0x7f || m_strokes.contains(cp))
                continue;
            // Keypad keys change with Num Lock; the main block's keys are the steadier choice.
            const xkb_keysym_t sym = xkb_state_key_get_one_sym(lookup, code);
            if (sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9)
                continue;
            m_strokes[cp] = Stroke{std::uint8_t(code), level.shift, level.levelThree};
        }
    }
    xkb_state_unref(lookup);
}

bool X11KeySynthesizer::canType(const QString& text)
{
    refreshTable();
    for (const char32_t cp : text.toUcs4())
        if (cp != U'\n' && cp != U'\t' && !m_strokes.contains(cp))
            return false;
    return true;
}

void X11KeySynthesizer::tap(std::uint8_t keycode)
{
    m_session.postKey(keycode, true);
    m_session.postKey(keycode, false);
}

bool X11KeySynthesizer::typeText(const QString& text)
{
    if (unavailableReason())
        return false;
    refreshTable();
    // Each letter's level comes from the modifiers the server holds when it arrives, and a Shift
    // the user pressed since the last batch (for the next letter they type, held back meanwhile)
    // would turn this text's "on" into "ON": it is let go for the batch and pressed again after
    // it, so that the user's own release of it still counts (the server drops the release of a
    // key that is up, and a held-back capital's Shift would then stay down). No other client's
    // key comes in between this reading and the batch, with a hold or without: a Shift another
    // client let go of in that moment would have been dropped, and pressed again after the text
    // it would stay down for good.
    m_session.holdOtherClientsBackForBatch();
    std::array<bool, 256> down{};
    const std::vector<std::uint8_t> userModifiers = postModifierReleases(&down);
    const auto restore = [&] {
        for (const std::uint8_t code : userModifiers)
            m_session.postKey(code, true);
    };
    for (const char32_t cp : text.toUcs4()) {
        if (cp == U'\n' || cp == U'\t') {
            const std::uint8_t code = keycodeFor(cp == U'\n' ? XKB_KEY_Return : XKB_KEY_Tab);
            if (!code) {
                restore();
                m_session.flush();
                return false;
            }
            tap(code);
            continue;
        }
        auto it = m_strokes.find(cp);
        if (it == m_strokes.end()) {
            restore();
            m_session.flush();
            return false;
        }
        const Stroke& s = it->second;
        // A key of the text the user still holds (the keyword's last key held into its repeat):
        // pressed while down, it would be taken for that repeat and lost, so it is let go first.
        if (down[s.keycode]) {
            m_session.postKey(s.keycode, false);
            down[s.keycode] = false;
        }
        if (s.levelThree)
            m_session.postKey(m_levelThree, true);
        if (s.shift)
            m_session.postKey(m_shift, true);
        tap(s.keycode);
        if (s.shift)
            m_session.postKey(m_shift, false);
        if (s.levelThree)
            m_session.postKey(m_levelThree, false);
    }
    restore();
    m_session.flush();
    return true;
}

bool X11KeySynthesizer::pressKey(Key key)
{
    const std::uint8_t code = keycodeFor(key == Key::backspace ? XKB_KEY_BackSpace : XKB_KEY_Left);
    if (!code || unavailableReason())
        return false;
    // A Shift the user holds (for the capital typed after the keyword, held back meanwhile)
    // would make the arrow select and Ctrl the Backspace take a word: they are let go for the
    // key and pressed again after it, as around typed text.
    m_session.holdOtherClientsBackForBatch();
    const std::vector<std::uint8_t> userModifiers = postModifierReleases();
    tap(code);
    for (const std::uint8_t modifier : userModifiers)
        m_session.postKey(modifier, true);
    m_session.flush();
    return true;
}

bool X11KeySynthesizer::pressChord(Chord chord)
{
    refreshTable();
    std::uint8_t letter = 0;
    std::vector<std::uint8_t> modifiers;
    if (chord == Chord::shiftInsert) {
        letter = keycodeFor(XKB_KEY_Insert);
        modifiers = {m_shift};
    } else {
        const bool terminal = chord == Chord::terminalPaste || chord == Chord::terminalCopy;
        const bool paste = chord == Chord::paste || chord == Chord::terminalPaste;
        letter = keycodeFor(paste ? XKB_KEY_v : XKB_KEY_c);
        modifiers = {m_control};
        if (terminal)
            modifiers.push_back(m_shift);
    }
    if (!letter || std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end() || unavailableReason())
        return false;
    // The user types on while the text goes in, held back meanwhile. The chord's own key they
    // still hold (the "v" of a word typed straight after the keyword) makes the server drop the
    // chord's press of it, a press of a key that is down, so the window gets Ctrl and only the
    // key's release, and nothing pastes; a Shift they hold for a capital would make Ctrl+V a
    // Ctrl+Shift+V that most fields take for something else. Both are let go for the chord and
    // the modifiers pressed again after it, as around typed text.
    m_session.holdOtherClientsBackForBatch();
    std::array<bool, 256> down{};
    const std::vector<std::uint8_t> userModifiers = postModifierReleases(&down);
    if (down[letter])
        m_session.postKey(letter, false);
    for (const std::uint8_t modifier : modifiers)
        m_session.postKey(modifier, true);
    tap(letter);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
        m_session.postKey(*it, false);
    for (const std::uint8_t modifier : userModifiers)
        m_session.postKey(modifier, true);
    m_session.flush();
    return true;
}

bool X11KeySynthesizer::isAnyKeyOfTextDown(const QString& text)
{
    refreshTable();
    // While the user's keys are held, no other client's press may come between this reading and
    // the typing that follows it (up to the next flush): a key it pressed meanwhile would be
    // down when ours comes, which would then be taken for its repeat and lost.
    m_session.holdOtherClientsBack();
    xcb_connection_t* c = m_session.connection();
    auto reply = xcbReply(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    bool anyDown = false;
    const auto down = [&](std::uint8_t code) { return reply && code && (reply->keys[code / 8] & (1u << (code % 8))); };
    for (const char32_t cp : text.toUcs4())
        if (auto it = m_strokes.find(cp); it != m_strokes.end() && down(it->second.keycode))
            anyDown = true;
    if (anyDown)
        m_session.flush(); // the user lets go of it in a moment; the others go on meanwhile
    return anyDown;
}

void X11KeySynthesizer::releaseHeldModifiers()
{
    // While a keyword's hold has the keyboard, a modifier the user pressed through it (the Shift
    // of a ")" typed straight after the keyword) stays down as their finger does: let go now, the
    // server would drop their own release of it, which then never reaches the hold, and the hold
    // could let go of it only after every key they typed on, as capitals. Each batch of keys lets
    // go of the user's modifiers around itself and presses them again.
    if (m_session.isHoldingKeyboard())
        return;
    postModifierReleases();
    m_session.flush();
}

std::vector<std::uint8_t> X11KeySynthesizer::postModifierReleases(std::array<bool, 256>* othersDown)
{
    std::vector<std::uint8_t> released;
    xcb_connection_t* c = m_session.connection();
    auto reply = xcbReply(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
    xkb_keymap* keymap = m_session.keymap();
    if (!reply || !keymap)
        return released;
    for (int code = 8; code < 256; ++code) {
        if (!(reply->keys[code / 8] & (1u << (code % 8))))
            continue;
        if (othersDown)
            (*othersDown)[code] = true;
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, xkb_keycode_t(code), 0, 0, &syms) < 1)
            continue;
        const xkb_keysym_t sym = syms[0];
        if ((sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R && sym != XKB_KEY_Caps_Lock && sym != XKB_KEY_Shift_Lock)
            || sym == XKB_KEY_ISO_Level3_Shift || sym == XKB_KEY_Mode_switch) {
            m_session.postKey(std::uint8_t(code), false);
            released.push_back(std::uint8_t(code));
            if (othersDown)
                (*othersDown)[code] = false;
        }
    }
    return released;
}

} // namespace kv
