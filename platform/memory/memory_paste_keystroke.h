#pragma once
// Records the paste keystrokes the program posts; where the desktop cannot post keys the
// program uses it with `available` false, so a paste says it could not happen.

#include "platform/paste_keystroke.h"

#include <vector>

namespace kv {

class MemoryPasteKeystroke final : public PasteKeystroke {
public:
    bool postPaste(PasteChord chord) override
    {
        if (!available)
            return false;
        posted.push_back(chord != PasteChord::controlV);
        chords.push_back(chord);
        return true;
    }
    std::optional<QString> unavailableReason() const override { return reason; }
    bool available = true;
    std::optional<QString> reason;
    std::vector<bool> posted; // one entry per keystroke: whether Shift was added
    std::vector<PasteChord> chords;
};

} // namespace kv
