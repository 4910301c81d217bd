#include "hotkeys/layout_key_equivalent.h"

#include "platform/keyboard_layout.h"
#include "platform/modifier_flags.h"

namespace kv {

QChar layoutKeyEquivalent(QChar keyEquivalent, std::optional<int> keyCode, std::uint64_t flags,
                          const KeyboardLayout* layout)
{
    const QString lowered = QString(keyEquivalent).toLower();
    const QChar plain = lowered.isEmpty() ? keyEquivalent : lowered.at(0);
    using namespace modflags;
    if (!keyCode || !layout || !(flags & (kControl | kCommand)))
        return plain;
    // Arrow, function and navigation keys keep their own equivalents.
    const bool functionKey = keyEquivalent.unicode() >= 0xF700 && keyEquivalent.unicode() <= 0xF8FF;
    const auto text = layout->character(*keyCode, flags & kCommand);
    if (!functionKey && text && !text->isEmpty()) {
        const QChar c = text->toLower().at(0);
        if (c.unicode() <= 0x7F)
            return c;
    }
    return plain;
}

} // namespace kv
