/*
 * Filters the events of an editor form's controls and turns a few keys into calls on the three
 * callbacks it was given. Input method and focus events are looked at first and keep m_composingIn
 * up to date, and the key handling after them reads that state. Keys that are not consumed go on
 * to the control.
 */
#include "palette/kit/ui/editor_keys.h"

#include "palette/kit/ui/form_fields.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTimer>

namespace kv::kit {

EditorKeys::EditorKeys(Actions actions, QObject* parent) : QObject(parent), m_actions(std::move(actions)) {}

bool EditorKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::InputMethod) {
        const bool marked = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
        // An empty preedit from a control other than the composing one leaves the state alone.
        m_composingIn = marked ? watched : (m_composingIn == watched ? nullptr : m_composingIn);
    } else if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && m_composingIn == watched) {
        m_composingIn = nullptr;
    }
    // The base filter returns false, so the composing control gets the key itself.
    if (m_composingIn == watched && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)
        && isFormKeyWhileComposing(*static_cast<QKeyEvent*>(event)))
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the override asks Qt to send the key as an ordinary KeyPress rather than fire
        // a shortcut bound to it.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape) {
            event->accept();
            return false;
        }
    }
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad bit is masked out, so Ctrl with the keypad's Enter still equals ControlModifier.
    const auto mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        const bool backward = key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        if (m_actions.moveFocus && m_actions.moveFocus(watched, backward))
            return true;
        return QObject::eventFilter(watched, event);
    }
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::ControlModifier) {
        if (m_actions.save)
            QTimer::singleShot(0, m_actions.save);
        return true;
    }
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (m_actions.leave)
            QTimer::singleShot(0, m_actions.leave);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kv::kit
