#include "hotkeys/ui/slot_chord_reveal.h"

#include "hotkeys/key_shortcut.h"
#include "hotkeys/ui/key_cap_chip.h"

#include <QHBoxLayout>
#include <QStackedLayout>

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
}

void SlotChordReveal::setCommandHeld(bool held)
{
    m_held = held;
    // Rows without a slot never show a chord.
    static_cast<QStackedLayout*>(layout())->setCurrentWidget(showsChord() ? m_chord : m_label);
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
