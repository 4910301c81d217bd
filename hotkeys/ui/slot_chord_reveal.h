#pragma once
// Wraps the trailing label of a palette row that owns a numbered slot: while Ctrl is held alone
// in the palette, the label gives way to the slot's chord (Ctrl, then the slot character) as two
// key caps; on release the label is back at once.

#include <QWidget>

#include <optional>

namespace kv {

class KeyCapChip;

class SlotChordReveal : public QWidget {
    Q_OBJECT
public:
    // Spacing of the two chips at interface scale s.
    static int chordSpacing(double s);

    SlotChordReveal(std::optional<QChar> slot, QWidget* label, QWidget* parent = nullptr);
    void setCommandHeld(bool held);
    void setInterfaceScale(double s);
    bool showsChord() const;

private:
    std::optional<QChar> m_slot;
    QWidget* m_label;
    QWidget* m_chord;
    KeyCapChip* m_first;
    KeyCapChip* m_second;
    bool m_held = false;
};

} // namespace kv
