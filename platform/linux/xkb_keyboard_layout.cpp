/*
 * Answers which character a Mac key code types, reading an xkb keymap that is either the session's
 * or one compiled from layout names. Queries go from character() through asciiGroup(), which
 * chooses the group, to keyText(), which reads the key in it. Keymap and group are looked up again
 * on each query, so a session change only has to be passed on to the observers.
 */
#include "platform/linux/xkb_keyboard_layout.h"

#include "platform/key_codes.h"
#include "platform/linux/x11_session.h"

#include <xkbcommon/xkbcommon.h>

namespace kv {
namespace {

// Reads level 0, the key without modifiers, and takes only its first keysym.
std::optional<QString> keyText(xkb_keymap* keymap, xkb_keycode_t code, int group)
{
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap, code, static_cast<xkb_layout_index_t>(group), 0,
                                         &syms) < 1)
        return std::nullopt;
    const std::uint32_t ucs = xkb_keysym_to_utf32(syms[0]);
    // Shift has no character and gives 0; Return gives 0x0d, a control character. Neither counts
    // as text.
    if (ucs == 0 || ucs < 0x20 || ucs == 0x7f)
        return std::nullopt;
    const char32_t c = ucs;
    return QString::fromUcs4(&c, 1);
}

bool typesLatin(xkb_keymap* keymap, int group)
{
    // The A key of an ASCII-capable layout types an ASCII letter.
    const auto code = keycodes::xKeycodeFromMacKeyCode(0);
    const auto text = keyText(keymap, static_cast<xkb_keycode_t>(*code), group);
    // French AZERTY gives "q" here and still passes, while a Russian group gives "ф" (U+0444) and
    // fails.
    return text && text->size() == 1 && text->at(0).unicode() < 0x80 && text->at(0).isLetter();
}

} // namespace

XkbKeyboardLayout::XkbKeyboardLayout(X11Session& session) : m_session(&session)
{
    m_keymap = session.observeKeymap([this] { m_changed.notify(); });
    m_group = session.observeGroup([this] { m_changed.notify(); });
}

std::expected<std::unique_ptr<XkbKeyboardLayout>, QString>
XkbKeyboardLayout::fromNames(const QString& layouts, const QString& variants, int activeGroup)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return std::unexpected(QStringLiteral("Could not start the keyboard library."));
    // Named locals, because `names` only points into their bytes and they must last until the
    // keymap is compiled.
    const QByteArray layout = layouts.toUtf8();
    const QByteArray variant = variants.toUtf8();
    xkb_rule_names names{};
    names.layout = layout.constData();
    names.variant = variant.isEmpty() ? nullptr : variant.constData();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    // The keymap holds its own reference to the context, so ours is dropped whether or not
    // compiling succeeded.
    xkb_context_unref(context);
    if (!keymap)
        return std::unexpected(QStringLiteral("Unknown keyboard layout “%1”.").arg(layouts));
    // std::make_unique cannot reach the private constructor.
    std::unique_ptr<XkbKeyboardLayout> result(new XkbKeyboardLayout);
    result->m_ownKeymap = keymap;
    result->m_fixedGroup = activeGroup;
    return result;
}

XkbKeyboardLayout::~XkbKeyboardLayout()
{
    // Null when built from a session, whose keymap is not released here.
    if (m_ownKeymap)
        xkb_keymap_unref(m_ownKeymap);
}

int XkbKeyboardLayout::activeGroup() const
{
    if (m_session && m_session->keyboardState()) {
        return static_cast<int>(
            xkb_state_serialize_layout(m_session->keyboardState(), XKB_STATE_LAYOUT_EFFECTIVE));
    }
    // Also the answer while the session has no keyboard state: group 0 then.
    return m_fixedGroup;
}

int XkbKeyboardLayout::groupCount() const
{
    xkb_keymap* keymap = m_session ? m_session->keymap() : m_ownKeymap;
    return keymap ? static_cast<int>(xkb_keymap_num_layouts(keymap)) : 0;
}

QString XkbKeyboardLayout::groupName(int group) const
{
    xkb_keymap* keymap = m_session ? m_session->keymap() : m_ownKeymap;
    if (!keymap)
        return {};
    const char* name = xkb_keymap_layout_get_name(keymap, static_cast<xkb_layout_index_t>(group));
    return name ? QString::fromUtf8(name) : QString();
}

// The keymap must not be null, which character() checks first. For "us,ru" with group 1 active,
// group 1 fails and the loop returns 0; for "ru" alone the result is -1.
int XkbKeyboardLayout::asciiGroup() const
{
    xkb_keymap* keymap = m_session ? m_session->keymap() : m_ownKeymap;
    const int active = activeGroup();
    if (typesLatin(keymap, active))
        return active;
    const int count = groupCount();
    for (int g = 0; g < count; ++g) {
        if (typesLatin(keymap, g))
            return g;
    }
    return -1;
}

std::optional<QString> XkbKeyboardLayout::character(int keyCode, bool /*command*/) const
{
    xkb_keymap* keymap = m_session ? m_session->keymap() : m_ownKeymap;
    if (!keymap || keyCode < 0 || keyCode > 65535)
        return std::nullopt;
    const auto code = keycodes::xKeycodeFromMacKeyCode(keyCode);
    const int group = asciiGroup();
    if (!code || group < 0)
        return std::nullopt;
    return keyText(keymap, static_cast<xkb_keycode_t>(*code), group);
}

Subscription XkbKeyboardLayout::observeChanges(std::function<void()> callback)
{
    return m_changed.add(std::move(callback));
}

} // namespace kv
