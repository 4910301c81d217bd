#include "platform/paste_keystroke.h"

#include "platform/pasteboard.h"

namespace kv {

bool pasteInto(const QString& windowClass, Pasteboard& pasteboard, PasteKeystroke& keystroke)
{
    const PasteChord chord = pasteChordFor(windowClass);
    // Without PRIMARY the keys still go out: the terminal may be set to read CLIPBOARD.
    if (chord == PasteChord::shiftInsert)
        (void)pasteboard.offerAsPrimary();
    return keystroke.postPaste(chord);
}

} // namespace kv
