/*
 * Pastes into a window by its class: pasteInto picks the chord, offers PRIMARY when the chord
 * needs it, and hands the chord to a PasteKeystroke, here one that forwards to a KeySynthesizer.
 * The clipboard must already hold the text, since nothing here writes it.
 */
#include "platform/paste_keystroke.h"

#include "platform/key_synthesizer.h"
#include "platform/pasteboard.h"

namespace kv {

namespace {

class SynthesizedPasteKeystroke final : public PasteKeystroke {
public:
    explicit SynthesizedPasteKeystroke(KeySynthesizer& keys) : m_keys(keys) {}
    bool postPaste(PasteChord chord) override
    {
        // Must come before the chord: a Shift still held would turn Ctrl+V into Ctrl+Shift+V.
        m_keys.releaseHeldModifiers();
        switch (chord) {
        case PasteChord::controlV: return m_keys.pressChord(KeySynthesizer::Chord::paste);
        case PasteChord::controlShiftV: return m_keys.pressChord(KeySynthesizer::Chord::terminalPaste);
        case PasteChord::shiftInsert: return m_keys.pressChord(KeySynthesizer::Chord::shiftInsert);
        }
        return false;
    }
    std::optional<QString> unavailableReason() const override { return m_keys.unavailableReason(); }
    void whenReady(std::function<void(std::optional<QString>)> ready) override { m_keys.whenReady(std::move(ready)); }
    void whenSent(std::function<void(std::optional<QString>)> done) override { m_keys.whenKeysSent(std::move(done)); }

private:
    KeySynthesizer& m_keys;
};

} // namespace

std::unique_ptr<PasteKeystroke> PasteKeystroke::through(KeySynthesizer& keys)
{
    return std::make_unique<SynthesizedPasteKeystroke>(keys);
}

bool pasteInto(const QString& windowClass, Pasteboard& pasteboard, PasteKeystroke& keystroke)
{
    // For "XTerm" this is shiftInsert, so PRIMARY is offered before the keys go out; the terminal
    // may read it as soon as they arrive.
    const PasteChord chord = pasteChordFor(windowClass);
    // Without PRIMARY the keys still go out: the terminal may be set to read CLIPBOARD.
    if (chord == PasteChord::shiftInsert)
        (void)pasteboard.offerAsPrimary();
    return keystroke.postPaste(chord);
}

} // namespace kv
