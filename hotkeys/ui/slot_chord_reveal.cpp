/*
 * Swaps a row's label for a two-cap chord and back, driven by one held flag and one progress
 * value. A change of the held state starts or stops an animation; its ticks pass through the kit's
 * curve into the progress, and a change signal tells listeners to read the state again. The widget
 * answers that signal by switching pages, fading and shifting its caps, while rows that draw
 * themselves pass the same transition to the static paint function. Both routes take opacity and
 * slide from the transition, so they move alike.
 */
#include "hotkeys/ui/slot_chord_reveal.h"

#include "hotkeys/key_shortcut.h"
#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/design_tokens.h"
#include "palette/kit/kit_environment.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>
#include <QVariantAnimation>

#include <cmath>

namespace kv {

// Transition

SlotChordTransition::SlotChordTransition(QObject* parent) : QObject(parent)
{
    m_ease = new QVariantAnimation(this);
    m_ease->setStartValue(0.0);
    m_ease->setEndValue(1.0);
    // Linear time; the kit's curve shapes it, as everywhere else in the palette.
    m_ease->setEasingCurve(QEasingCurve::Linear);
    connect(m_ease, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& t) { setProgress(kit::DesignTokens::chordRevealFade().value(t.toDouble())); });
}

void SlotChordTransition::setHeld(bool held)
{
    if (held == m_held)
        return;
    // Set before any signal goes out, because listeners read held() while handling it.
    m_held = held;
    m_ease->stop();
    const double seconds = kit::Motion::effectiveDuration(kit::DesignTokens::chordRevealFade().duration);
    if (held && seconds > 0) {
        m_ease->setDuration(static_cast<int>(std::lround(seconds * 1000)));
        // Written directly, since the explicit signal below must go out even when progress was
        // already 0: the held flag alone changes what is shown.
        m_progress = 0;
        m_ease->start();
        Q_EMIT changed();
        return;
    }
    // Releasing puts the label back without animation; with motion off the chord is there at once.
    setProgress(held ? 1.0 : 0.0);
    // A release before the first tick leaves progress at 0, where setProgress() stays silent, so
    // this signal is what brings the label back. Otherwise listeners may hear two signals for one
    // change and must tolerate that.
    Q_EMIT changed();
}

void SlotChordTransition::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT changed();
}

double SlotChordTransition::offset(double width) const
{
    if (m_reduceMotion || !m_held)
        return 0;
    // With a width of 40 and progress 0.25 the chord sits 30 past its place; at progress 1 it is
    // at rest.
    return (1.0 - m_progress) * width;
}

// Reveal

namespace {
QString firstCap() { return KeyShortcut::glyphText(modflags::kCommand); }
} // namespace

int SlotChordReveal::chordSpacing(double s)
{
    return KeyCapChip::scaled(2, s);
}

QSizeF SlotChordReveal::chordSize(QChar slot, double s, const QFont& base)
{
    const QSize first = KeyCapChip::sizeFor(firstCap(), std::nullopt, KeyCapChip::Scale::standard, s, base);
    const QSize second = KeyCapChip::sizeFor(QString(slot), std::nullopt, KeyCapChip::Scale::standard, s, base);
    return QSizeF(first.width() + chordSpacing(s) + second.width(), std::max(first.height(), second.height()));
}

void SlotChordReveal::paintChord(QPainter& painter, double trailing, double centreY, QChar slot, double s, bool dark,
                                 const QFont& base, const SlotChordTransition& transition)
{
    if (!transition.held() || transition.progress() <= 0)
        return;
    const QSize first = KeyCapChip::sizeFor(firstCap(), std::nullopt, KeyCapChip::Scale::standard, s, base);
    const QSize second = KeyCapChip::sizeFor(QString(slot), std::nullopt, KeyCapChip::Scale::standard, s, base);
    const double width = first.width() + chordSpacing(s) + second.width();
    // The caps are laid out leftwards from this edge. With trailing 200, caps 20 wide, spacing 2
    // and progress 0.5, the width is 42 and the edge 221, so the second cap starts at 201 and the
    // first at 179.
    const double right = trailing + transition.offset(width);
    painter.save();
    // Multiplied, so that a row already painted half transparent keeps its own opacity; restore()
    // undoes it.
    painter.setOpacity(painter.opacity() * transition.progress());
    const QRectF secondRect(right - second.width(), centreY - second.height() / 2.0, second.width(), second.height());
    const QRectF firstRect(secondRect.left() - chordSpacing(s) - first.width(), centreY - first.height() / 2.0, first.width(),
                           first.height());
    KeyCapChip::paint(painter, firstRect, firstCap(), std::nullopt, KeyCapChip::Style::outline, KeyCapChip::Scale::standard, s,
                      dark, base);
    KeyCapChip::paint(painter, secondRect, QString(slot), std::nullopt, KeyCapChip::Style::outline,
                      KeyCapChip::Scale::standard, s, dark, base);
    painter.restore();
}

SlotChordReveal::SlotChordReveal(std::optional<QChar> slot, QWidget* label, QWidget* parent)
    : QWidget(parent), m_slot(slot), m_label(label)
{
    auto* stack = new QStackedLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(label);
    m_chord = new QWidget(this);
    auto* row = new QHBoxLayout(m_chord);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(chordSpacing(1.0));
    // The stretch takes the spare width and keeps the caps at the trailing edge, which follow()
    // relies on to slide them.
    row->addStretch();
    m_first = new KeyCapChip(firstCap(), KeyCapChip::Style::outline, KeyCapChip::Scale::standard, std::nullopt, m_chord);
    m_second = new KeyCapChip(slot ? QString(*slot) : QString(), KeyCapChip::Style::outline,
                              KeyCapChip::Scale::standard, std::nullopt, m_chord);
    row->addWidget(m_first);
    row->addWidget(m_second);
    stack->addWidget(m_chord);
    stack->setCurrentWidget(label);
    m_fade = new QGraphicsOpacityEffect(m_chord);
    m_fade->setOpacity(1.0);
    // The widget takes ownership of the effect.
    m_chord->setGraphicsEffect(m_fade);
    m_transition = new SlotChordTransition(this);
    connect(m_transition, &SlotChordTransition::changed, this, &SlotChordReveal::follow);
}

void SlotChordReveal::setCommandHeld(bool held)
{
    // Rows without a slot never show a chord.
    m_transition->setHeld(m_slot.has_value() && held);
}

void SlotChordReveal::follow()
{
    // The page switches as soon as the key is held, even at progress 0, so the label goes before
    // the chord becomes visible. The cast holds because the constructor installs this layout.
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(showsChord() ? m_chord : m_label);
    m_fade->setOpacity(showsChord() ? m_transition->progress() : 1.0);
    const int width = m_first->sizeHint().width() + chordSpacing(1.0) + m_second->sizeHint().width();
    m_offset = static_cast<int>(std::lround(m_transition->offset(width)));
    // A negative right margin makes the row wider than its widget and pushes the caps past the
    // trailing edge: an offset of 21 gives a margin of -21.
    m_chord->layout()->setContentsMargins(0, 0, -m_offset, 0);
}

void SlotChordReveal::setInterfaceScale(double s)
{
    static_cast<QHBoxLayout*>(m_chord->layout())->setSpacing(chordSpacing(s));
    m_first->setInterfaceScale(s);
    m_second->setInterfaceScale(s);
}

bool SlotChordReveal::showsChord() const
{
    return m_slot.has_value() && m_transition->held();
}

} // namespace kv
