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
    void whenReady(std::function<void(std::optional<QString>)> ready) override
    {
        if (asks)
            questions.push_back(std::move(ready));
        else
            ready(reason);
    }
    void whenSent(std::function<void(std::optional<QString>)> done) override { done(lost); }
    bool available = true;
    // As a desktop that dropped the keystroke on its way: what waiting for it to go out answers.
    std::optional<QString> lost;
    // As a desktop that asks the user first: each wait stays in `questions` until answered.
    bool asks = false;
    std::vector<std::function<void(std::optional<QString>)>> questions;
    std::optional<QString> reason;
    std::vector<bool> posted; // one entry per keystroke: whether Shift was added
    std::vector<PasteChord> chords;
};

} // namespace kv
