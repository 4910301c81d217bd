#pragma once
// Wraps the trailing label of a palette row that owns a numbered slot: while Ctrl is held alone
// in the palette, the label gives way to the slot's chord (Ctrl, then the slot character) as two
// key caps; on release the label is back at once.

#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QVariantAnimation;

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
    // Reduce Motion: the chord fades in without sliding.
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool showsChord() const;
    // How far the chord still sits towards the trailing edge while it slides in (0 at rest).
    int chordOffset() const { return m_offset; }

private:
    std::optional<QChar> m_slot;
    QWidget* m_label;
    QWidget* m_chord;
    KeyCapChip* m_first;
    KeyCapChip* m_second;
    bool m_held = false;
    bool m_reduceMotion = false;
    int m_offset = 0;
    QVariantAnimation* m_animation = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
};

} // namespace kv
