#pragma once
// Words that belong to a switch or check box beside them (the line under its title): a click on
// them, released over them, presses the control and gives it the keyboard, as a click on the
// control's own title does. A control that is disabled, or gone, takes nothing.

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>

namespace kv::kit {

class ButtonCaptionLabel : public QLabel {
public:
    ButtonCaptionLabel(QAbstractButton* control, const QString& text, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QAbstractButton> m_control;
};

} // namespace kv::kit
