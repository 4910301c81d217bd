/*
 * Draws a rounded box around one input widget and passes on clicks that land in the box's own
 * margin. The constructor puts the content in a row and watches the optional focus widget. Its
 * focus changes only request a repaint, and the paint handler then reads the focus state afresh.
 * Hit testing and painting each build their outline with radius 8, so the two numbers must change
 * together.
 */
#include "windows/editor/layout_field_chrome.h"

#include "palette/kit/ui/kit_widget.h"
#include "windows/editor/widget_appearance.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace kv {

QPainterPath layoutFieldShape(const QSizeF& size) { return kit::roundedRectPath(QRectF(QPointF(0, 0), size), 8); }

void paintLayoutFieldChrome(QPainter& painter, const QWidget& widget, bool focused)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the hairline stays whole inside the widget.
    const QPainterPath box = kit::roundedRectPath(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    painter.fillPath(box, editor::overlay(widget, 0.05, 0.04));
    // The pen is 1 wide and centred on an edge inset by 0.5, so on the left side it covers x 0 to
    // 1.
    painter.strokePath(box, QPen(focused ? widget.palette().color(QPalette::Highlight) : editor::overlay(widget, 0.10, 0.10), 1));
}

LayoutFieldChrome::LayoutFieldChrome(QWidget* content, QWidget* focus, QWidget* parent)
    : QWidget(parent), m_content(content), m_focus(focus)
{
    setFixedHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(content);
    if (focus)
        focus->installEventFilter(this);
}

bool LayoutFieldChrome::showsFocus() const { return m_focus && m_focus->hasFocus(); }

void LayoutFieldChrome::makeBare(QWidget* control)
{
    // A control of none of the three types below is left as it was.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->setFrame(false);
        edit->setAttribute(Qt::WA_MacShowFocusRect, false);
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        combo->setFrame(false);
    } else if (qobject_cast<QAbstractButton*>(control)) {
        control->setStyleSheet(QStringLiteral("QToolButton, QPushButton { background: transparent; border: none; }"));
    }
}

bool LayoutFieldChrome::eventFilter(QObject* watched, QEvent* event)
{
    // The box is painted by this widget, not by the focus widget, so a focus change there would
    // not repaint it. The event itself is passed on.
    if (watched == m_focus && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void LayoutFieldChrome::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintLayoutFieldChrome(painter, *this, showsFocus());
}

void LayoutFieldChrome::mousePressEvent(QMouseEvent* event)
{
    // Outside the rounded corners is not the control.
    if (!layoutFieldShape(size()).contains(event->position())) {
        event->ignore();
        return;
    }
    QWidget::mousePressEvent(event);
}

void LayoutFieldChrome::mouseReleaseEvent(QMouseEvent* event)
{
    // The inset belongs to the control: a button is pressed, a field takes the keyboard.
    if (event->button() == Qt::LeftButton && layoutFieldShape(size()).contains(event->position())) {
        // A click at x 3 lies left of the content, which starts at 8, so it arrives here. A
        // disabled button falls through to the focus widget.
        if (auto* button = qobject_cast<QAbstractButton*>(m_content); button && button->isEnabled()) {
            button->click();
            return;
        }
        if (m_focus && m_focus->isEnabled()) {
            m_focus->setFocus(Qt::MouseFocusReason);
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace kv
