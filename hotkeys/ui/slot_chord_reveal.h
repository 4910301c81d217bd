#pragma once
// Wraps the trailing label of a palette row that owns a numbered slot: while Ctrl is held alone
// in the palette, the label gives way to the slot's chord (Ctrl, then the slot character) as two
// key caps; on release the label is back at once.

#include <QObject>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QPainter;
class QVariantAnimation;

namespace kv {

class KeyCapChip;

// The timing of a reveal, on its own so that lists painting their rows follow the same ease as
// the widget: the chord eases in over 0.15 s when Ctrl becomes held (at once while the
// program's animations are off) and is gone at once on release.
class SlotChordTransition : public QObject {
    Q_OBJECT
public:
    explicit SlotChordTransition(QObject* parent = nullptr);

    void setHeld(bool held);
    bool held() const { return m_held; }
    // Reduce Motion: the chord fades in without sliding.
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool reducesMotion() const { return m_reduceMotion; }
    // How far the chord has come in: its opacity; the label's is the rest.
    double progress() const { return m_progress; }
    // How far a chord `width` wide still sits past its place towards the trailing edge.
    double offset(double width) const;
    // The running ease; tests step its time instead of waiting for frames.
    QVariantAnimation& ease() { return *m_ease; }

Q_SIGNALS:
    void changed();

private:
    void setProgress(double progress);

    bool m_held = false;
    bool m_reduceMotion = false;
    double m_progress = 0;
    QVariantAnimation* m_ease = nullptr;
};

class SlotChordReveal : public QWidget {
    Q_OBJECT
public:
    // Spacing of the two chips at interface scale s.
    static int chordSpacing(double s);
    // The chord's size at rest, for rows that paint it.
    static QSizeF chordSize(QChar slot, double s, const QFont& base);
    // Paints the chord of `slot` with its trailing edge at `trailing`, vertically centred on
    // `centreY`, as far in as `transition` has come.
    static void paintChord(QPainter& painter, double trailing, double centreY, QChar slot, double s, bool dark,
                           const QFont& base, const SlotChordTransition& transition);

    SlotChordReveal(std::optional<QChar> slot, QWidget* label, QWidget* parent = nullptr);
    void setCommandHeld(bool held);
    void setInterfaceScale(double s);
    void setReduceMotion(bool reduce) { m_transition->setReduceMotion(reduce); }
    bool showsChord() const;
    // How far the chord still sits towards the trailing edge while it slides in (0 at rest).
    int chordOffset() const { return m_offset; }
    SlotChordTransition& transition() { return *m_transition; }

private:
    void follow();

    std::optional<QChar> m_slot;
    QWidget* m_label;
    QWidget* m_chord;
    KeyCapChip* m_first;
    KeyCapChip* m_second;
    int m_offset = 0;
    SlotChordTransition* m_transition = nullptr;
    QGraphicsOpacityEffect* m_fade = nullptr;
};

} // namespace kv
