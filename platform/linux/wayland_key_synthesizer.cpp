/*
 * Types text, single keys and shortcuts into the focused program over Wayland. create() picks one
 * of two protocols, then loadKeymap() compiles a keymap and builds from it the table of strokes (a
 * key with its modifiers) that typing looks characters up in. Single keys and shortcuts search the
 * keymap by keysym instead. Both ways end in tap(), which queues the presses and releases for the
 * chosen protocol; the public calls then flush the shared session and report whether the
 * connection still stands.
 */
#include "platform/linux/wayland_key_synthesizer.h"

#include "platform/linux/wayland_session.h"

#include "kde-fake-input-client-protocol.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

#include <QLoggingCategory>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace kv {

Q_LOGGING_CATEGORY(lcWaylandKeys, "com.kestrova.keys")

namespace {

constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;
// XKB keycodes are evdev codes plus 8, while both protocols here are sent evdev codes: the key
// with XKB code 38 goes out as 30.
constexpr std::uint32_t kEvdevOffset = 8;
// The modifier keys KWin's fake keys press (evdev codes): the session's keymap turns them into
// its modifiers as it does the user's own.
constexpr std::uint32_t kLeftShift = 42;
constexpr std::uint32_t kLeftControl = 29;
constexpr std::uint32_t kRightAlt = 100;
// KWin's fake input says keys from its fourth version on.
constexpr std::uint32_t kFakeInputKeysVersion = 4;

// The count is cut to 32 bits, so it wraps about every 49.7 days; it serves only as the time stamp
// of a key event.
std::uint32_t milliseconds()
{
    return std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

} // namespace

std::unique_ptr<WaylandKeySynthesizer> WaylandKeySynthesizer::create(WaylandSession& session)
{
    if (!session.seat())
        return nullptr;
    std::unique_ptr<WaylandKeySynthesizer> synthesizer;
    if (auto* manager = static_cast<zwp_virtual_keyboard_manager_v1*>(session.bind(zwp_virtual_keyboard_manager_v1_interface, 1))) {
        zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, session.seat());
        zwp_virtual_keyboard_manager_v1_destroy(manager);
        // The synthesizer owns the protocol object from here on, so a later return of null
        // destroys it through the destructor.
        synthesizer.reset(new WaylandKeySynthesizer(session, keyboard, nullptr));
    } else if (session.globalVersion(org_kde_kwin_fake_input_interface.name) >= kFakeInputKeysVersion) {
        auto* fakeInput = static_cast<org_kde_kwin_fake_input*>(session.bind(org_kde_kwin_fake_input_interface, kFakeInputKeysVersion));
        if (!fakeInput)
            return nullptr;
        // KWin shows no question for it: the desktop entry's grant is the consent.
        org_kde_kwin_fake_input_authenticate(fakeInput, "Kestrova", "Types and pastes into the app you are using");
        synthesizer.reset(new WaylandKeySynthesizer(session, nullptr, fakeInput));
    } else {
        return nullptr;
    }
    // The keymap request has to precede the round trip below, which then also brings back an error
    // it causes. It has to precede the first key as well: the virtual keyboard protocol makes a
    // key without a keymap an error.
    if (!synthesizer->loadKeymap())
        return nullptr;
    // A compositor that refuses the keyboard ends the connection; the probe sees it here.
    if (!session.roundtrip() || session.hasError())
        return nullptr;
    return synthesizer;
}

// Takes ownership of the protocol object. create() passes one of the two pointers and null for the
// other, and tap() chooses its path by which one is set.
WaylandKeySynthesizer::WaylandKeySynthesizer(WaylandSession& session, zwp_virtual_keyboard_v1* keyboard, org_kde_kwin_fake_input* fakeInput)
    : m_session(session), m_keyboard(keyboard), m_fakeInput(fakeInput)
{
}

WaylandKeySynthesizer::~WaylandKeySynthesizer()
{
    if (m_keyboard)
        zwp_virtual_keyboard_v1_destroy(m_keyboard);
    if (m_fakeInput)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(m_fakeInput)); // its version has no destructor request
    // Sends the destroy request out now instead of at the next flush. The session is held by
    // reference, so it must outlive this object.
    m_session.flush();
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

// Called once, by create(). On failure it leaves whatever it has already made in the members, for
// the destructor to release.
bool WaylandKeySynthesizer::loadKeymap()
{
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!m_context)
        return false;
    m_keymap = xkb_keymap_new_from_names(m_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!m_keymap) {
        qCWarning(lcWaylandKeys) << "could not compile a keymap for the virtual keyboard";
        return false;
    }
    if (m_keyboard) {
        char* text = xkb_keymap_get_as_string(m_keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        if (!text)
            return false;
        // The size includes the terminating NUL, since the keymap is handed over as a C string in
        // shared memory. A short write counts as a failure.
        const std::size_t size = std::strlen(text) + 1;
        const int fd = ::memfd_create("kestrova-keymap", MFD_CLOEXEC);
        bool written = fd >= 0 && ::write(fd, text, size) == ssize_t(size);
        std::free(text);
        if (!written) {
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // libwayland duplicates the descriptor while queuing the request, so ours can be closed
        // before anything is flushed.
        zwp_virtual_keyboard_v1_keymap(m_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
        ::close(fd);
    }

    // A modifier the keymap lacks gives an empty mask, which no stroke matches in tap(). With the
    // usual order of modifiers Shift is bit 0 (mask 1), Control bit 2 (4) and Mod5 bit 7 (128).
    const auto maskOf = [this](const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
        return index == XKB_MOD_INVALID ? 0u : 1u << index;
    };
    m_shift = maskOf(XKB_MOD_NAME_SHIFT);
    m_control = maskOf(XKB_MOD_NAME_CTRL);
    m_level3 = maskOf("Mod5");
    // Each character at the first key and level of the first layout that types it, plain keys
    // before shifted ones.
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    // The level has to be the outer loop for plain keys to win. In a US layout the digit 1 comes
    // from the number row at level 0, and the keypad's 1, found at level 1, is then passed over.
    for (xkb_level_index_t level = 0; level < 4; ++level) {
        for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= last; ++code) {
            // Codes below the offset would wrap around in the unsigned subtraction further down.
            if (code < kEvdevOffset || level >= xkb_keymap_num_levels_for_key(m_keymap, code, 0))
                continue;
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, level, &syms) != 1)
                continue;
            // Zero means the keysym types no character, as with Shift or the arrows.
            const char32_t character = xkb_keysym_to_utf32(syms[0]);
            if (character == 0 || m_strokes.contains(character))
                continue;
            xkb_mod_mask_t masks[4];
            if (xkb_keymap_key_get_mods_for_level(m_keymap, code, 0, level, masks, 4) < 1)
                continue;
            // Where several modifier sets reach the level, the first one listed is kept. In a US
            // layout "!" is XKB code 10 at level 1, so it is stored as key 2 with the Shift mask.
            m_strokes[character] = {code - kEvdevOffset, masks[0]};
        }
    }
    // A line break is the Return key, whose keysym stands for a carriage return.
    if (auto found = m_strokes.find(U'\r'); found != m_strokes.end())
        m_strokes[U'\n'] = found->second;
    return true;
}

std::optional<QString> WaylandKeySynthesizer::unavailableReason() const
{
    return std::nullopt;
}

bool WaylandKeySynthesizer::canType(const QString& text)
{
    // Going by code points keeps a character outside the basic plane whole, where QString holds it
    // as two units. Empty text passes.
    for (const char32_t character : text.toStdU32String())
        if (!m_strokes.contains(character))
            return false;
    return true;
}

bool WaylandKeySynthesizer::typeText(const QString& text)
{
    // The whole text is checked before the first key, so text with an untypable character sends
    // nothing, and at() below finds each entry.
    if (m_session.hasError() || !canType(text))
        return false;
    for (const char32_t character : text.toStdU32String())
        tap(m_strokes.at(character));
    m_session.flush();
    return !m_session.hasError();
}

// Searches only the unshifted level of the first layout and returns the lowest matching key,
// without modifiers. A keysym that needs Shift there is not found.
std::optional<WaylandKeySynthesizer::Stroke> WaylandKeySynthesizer::strokeForKeysym(std::uint32_t keysym) const
{
    const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
    for (xkb_keycode_t code = std::max<xkb_keycode_t>(xkb_keymap_min_keycode(m_keymap), kEvdevOffset); code <= last; ++code) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, 0, &syms) == 1 && syms[0] == keysym)
            return Stroke{code - kEvdevOffset, 0};
    }
    return std::nullopt;
}

bool WaylandKeySynthesizer::pressKey(Key key)
{
    const auto stroke = strokeForKeysym(key == Key::backspace ? XKB_KEY_BackSpace : XKB_KEY_Left);
    if (!stroke || m_session.hasError())
        return false;
    tap(*stroke);
    m_session.flush();
    return !m_session.hasError();
}

// The key is found by what it types, so the shortcut follows the layout. terminalPaste in a US
// layout is key 47 (v) with Control and Shift, mask 4 | 1 = 5.
bool WaylandKeySynthesizer::pressChord(Chord chord)
{
    std::uint32_t keysym = XKB_KEY_v;
    std::uint32_t modifiers = m_control;
    switch (chord) {
    case Chord::paste: break;
    case Chord::terminalPaste: modifiers |= m_shift; break;
    case Chord::copy: keysym = XKB_KEY_c; break;
    case Chord::terminalCopy: keysym = XKB_KEY_c; modifiers |= m_shift; break;
    // Assigns the modifiers instead of adding to them, because Control must not be part of this
    // shortcut.
    case Chord::shiftInsert: keysym = XKB_KEY_Insert; modifiers = m_shift; break;
    }
    auto stroke = strokeForKeysym(keysym);
    if (!stroke || m_session.hasError())
        return false;
    stroke->modifiers = modifiers;
    tap(*stroke);
    m_session.flush();
    return !m_session.hasError();
}

void WaylandKeySynthesizer::releaseHeldModifiers()
{
    // The virtual keyboard's modifiers are its own: keys the user holds on another keyboard do
    // not reach what it types. Only ours are cleared. KWin's fake keys have no modifiers of their
    // own, and ours are released after each key.
    if (!m_keyboard)
        return;
    zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
    m_session.flush();
}

void WaylandKeySynthesizer::fakeKey(std::uint32_t key, bool pressed)
{
    org_kde_kwin_fake_input_keyboard_key(m_fakeInput, key, pressed ? kPressed : kReleased);
}

// Only queues the events; the caller flushes, so a whole text can leave together.
void WaylandKeySynthesizer::tap(const Stroke& stroke)
{
    if (m_fakeInput) {
        // Modifiers are pressed as real keys here and released in reverse order. Control, Shift
        // and v give 29, 42 and 47 down, then 47, 42 and 29 up.
        std::vector<std::uint32_t> modifiers;
        if (stroke.modifiers & m_control)
            modifiers.push_back(kLeftControl);
        if (stroke.modifiers & m_shift)
            modifiers.push_back(kLeftShift);
        if (stroke.modifiers & m_level3)
            modifiers.push_back(kRightAlt);
        for (std::uint32_t modifier : modifiers)
            fakeKey(modifier, true);
        fakeKey(stroke.key, true);
        fakeKey(stroke.key, false);
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier)
            fakeKey(*modifier, false);
        return;
    }
    // The virtual keyboard is told its modifier state directly, before the key so that it applies
    // to it, and cleared afterwards so that it does not carry over to the next stroke.
    if (stroke.modifiers)
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, stroke.modifiers, 0, 0, 0);
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), stroke.key, kPressed);
    zwp_virtual_keyboard_v1_key(m_keyboard, milliseconds(), stroke.key, kReleased);
    if (stroke.modifiers)
        zwp_virtual_keyboard_v1_modifiers(m_keyboard, 0, 0, 0, 0);
}

} // namespace kv
