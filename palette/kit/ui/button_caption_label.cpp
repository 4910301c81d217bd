/*
 * Passes a left click on the label on to its button.
 */
#include "palette/kit/ui/button_caption_label.h"

#include <QMouseEvent>

namespace kv::kit {

ButtonCaptionLabel::ButtonCaptionLabel(QAbstractButton* control, const QString& text, QWidget* parent)
    : QLabel(text, parent), m_control(control)
{
}

void ButtonCaptionLabel::mousePressEvent(QMouseEvent* event)
{
    // An ignored press would go on to the parent widget; accepting it keeps the click here, so the
    // matching release arrives below.
    event->accept();
}

void ButtonCaptionLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()) || !m_control || !m_control->isEnabled())
        return QLabel::mouseReleaseEvent(event);
    m_control->setFocus(Qt::MouseFocusReason);
    m_control->click();
}

} // namespace kv::kit
