/*
 * Each public call runs recordAndTone first, which counts the untoned glyph and returns the toned
 * text, then hands that text to its own callback. A call whose callback is empty still counts the
 * use and delivers nothing.
 */
#include "emoji/emoji_coordinator.h"

#include "emoji/emoji_stores.h"

namespace kv {

QString EmojiCoordinator::recordAndTone(const EmojiEntry& entry)
{
    // Recorded before the palette closes, so the next search already ranks it higher.
    m_services.frequent.recordUse(entry.glyph);
    // Without a skinTone callback the tone falls back to none.
    return entry.tonedGlyph(m_services.skinTone ? m_services.skinTone() : EmojiSkinTone::none);
}

void EmojiCoordinator::paste(const EmojiEntry& entry)
{
    const QString text = recordAndTone(entry);
    if (m_services.paste)
        m_services.paste(text);
}

void EmojiCoordinator::pasteKeepingOpen(const EmojiEntry& entry)
{
    const QString text = recordAndTone(entry);
    if (m_services.pasteKeepingOpen)
        m_services.pasteKeepingOpen(text);
}

void EmojiCoordinator::copy(const EmojiEntry& entry)
{
    const QString text = recordAndTone(entry);
    if (m_services.copy)
        m_services.copy(text);
}

} // namespace kv
