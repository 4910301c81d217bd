#include "hotkeys/ui/slot_chord_reveal.h"

#include "hotkeys/key_shortcut.h"
#include "hotkeys/ui/key_cap_chip.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVariantAnimation>
#include <QStackedLayout>

#include <cmath>

namespace kv {

int SlotChordReveal::chordSpacing(double s)
{
    return KeyCapChip::scaled(2, s);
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
    row->addStretch();
    m_first = new KeyCapChip(KeyShortcut::glyphText(modflags::kCommand), KeyCapChip::Style::outline,
                             KeyCapChip::Scale::standard, std::nullopt, m_chord);
    m_second = new KeyCapChip(slot ? QString(*slot) : QString(), KeyCapChip::Style::outline,
                              KeyCapChip::Scale::standard, std::nullopt, m_chord);
    row->addWidget(m_first);
    row->addWidget(m_second);
    stack->addWidget(m_chord);
    stack->setCurrentWidget(label);
    m_fade = new QGraphicsOpacityEffect(m_chord);
    m_fade->setOpacity(1.0);
    m_chord->setGraphicsEffect(m_fade);
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(150);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        m_fade->setOpacity(t);
        m_offset = m_reduceMotion ? 0 : static_cast<int>(std::lround((1.0 - t) * 12));
        m_chord->layout()->setContentsMargins(0, 0, -m_offset, 0);
    });
}

void SlotChordReveal::setCommandHeld(bool held)
{
    const bool wasShowing = showsChord();
    m_held = held;
    // Rows without a slot never show a chord.
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(showsChord() ? m_chord : m_label);
    if (showsChord() && !wasShowing) {
        m_animation->stop();
        m_fade->setOpacity(0.0);
        m_offset = m_reduceMotion ? 0 : 12;
        m_chord->layout()->setContentsMargins(0, 0, -m_offset, 0);
        m_animation->start(); // eases in
    } else if (!showsChord()) {
        // The label snaps back.
        m_animation->stop();
        m_fade->setOpacity(1.0);
        m_offset = 0;
        m_chord->layout()->setContentsMargins(0, 0, 0, 0);
    }
}

void SlotChordReveal::setInterfaceScale(double s)
{
    static_cast<QHBoxLayout*>(m_chord->layout())->setSpacing(chordSpacing(s));
    m_first->setInterfaceScale(s);
    m_second->setInterfaceScale(s);
}

bool SlotChordReveal::showsChord() const
{
    return m_slot.has_value() && m_held;
}

} // namespace kv
