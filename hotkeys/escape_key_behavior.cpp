/*
 * Converts the Escape setting to and from its stored text, supplies its translated title, and
 * recognises the Ctrl+Escape chord from a key code and modifier flags.
 */
#include "hotkeys/escape_key_behavior.h"

#include "platform/modifier_flags.h"

#include <QCoreApplication>

namespace kv {

QString rawValue(EscapeKeyBehavior behavior)
{
    return behavior == EscapeKeyBehavior::closeAndPopToRoot ? QStringLiteral("closeAndPopToRoot")
                                                            : QStringLiteral("navigateBackOrClose");
}

EscapeKeyBehavior escapeKeyBehaviorFromRaw(const QString& raw)
{
    return raw == QLatin1String("closeAndPopToRoot") ? EscapeKeyBehavior::closeAndPopToRoot
                                                     : EscapeKeyBehavior::navigateBackOrClose;
}

QString title(EscapeKeyBehavior behavior)
{
    return behavior == EscapeKeyBehavior::closeAndPopToRoot
               ? QCoreApplication::translate("kv::hotkeys", "Close window and pop to root")
               : QCoreApplication::translate("kv::hotkeys", "Navigate back or close window");
}

bool isCommandEscapeChord(int keyCode, std::uint64_t flags)
{
    using namespace modflags;
    // The mask drops all other flag bits, so they cannot spoil the match; Command with Shift
    // leaves two bits and fails.
    return keyCode == 53 && (flags & (kShift | kControl | kOption | kCommand)) == kCommand;
}

} // namespace kv
