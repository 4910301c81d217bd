/*
 * Presents the layouts of the session's XKB keymap as input sources, and reads or switches the
 * active one through the session's group number. The list isn't cached: each query walks the
 * current keymap again, so a keymap or group change only has to notify the observers.
 */
#include "platform/linux/x11_input_sources.h"

#include "platform/key_codes.h"
#include "platform/linux/x11_session.h"

#include <xkbcommon/xkbcommon.h>

namespace kv {

X11InputSources::X11InputSources(X11Session& session) : m_session(session)
{
    m_keymap = session.observeKeymap([this] { m_changed.notify(); });
    m_group = session.observeGroup([this] { m_changed.notify(); });
}

std::vector<InputSource> X11InputSources::selectableSources() const
{
    std::vector<InputSource> sources;
    xkb_keymap* keymap = m_session.keymap();
    if (!keymap)
        return sources;
    // One probe key decides whether a layout counts as ASCII: French AZERTY gives "q" here and
    // passes, Russian gives "ф" (U+0444) and doesn't.
    const auto aKey = static_cast<xkb_keycode_t>(*keycodes::xKeycodeFromMacKeyCode(0));
    const xkb_layout_index_t count = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t g = 0; g < count; ++g) {
        const char* name = xkb_keymap_layout_get_name(keymap, g);
        if (!name)
            continue;
        const xkb_keysym_t* syms = nullptr;
        bool ascii = false;
        // Level 0 is the unshifted one, so testing lower-case letters is enough; syms is read only
        // when the key has a symbol there.
        if (xkb_keymap_key_get_syms_by_level(keymap, aKey, g, 0, &syms) > 0) {
            const std::uint32_t c = xkb_keysym_to_utf32(syms[0]);
            ascii = c >= 'a' && c <= 'z';
        }
        sources.push_back({QString::fromUtf8(name), QString::fromUtf8(name), ascii});
    }
    return sources;
}

std::optional<InputSource> X11InputSources::current() const
{
    const auto sources = selectableSources();
    const int group = m_session.activeGroup();
    // Without a keymap the list is empty, so every group ends here.
    if (group < 0 || static_cast<std::size_t>(group) >= sources.size())
        return std::nullopt;
    return sources[static_cast<std::size_t>(group)];
}

bool X11InputSources::select(const QString& id)
{
    const auto sources = selectableSources();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i].id == id)
            return m_session.lockGroup(static_cast<int>(i));
    }
    return false;
}

} // namespace kv
