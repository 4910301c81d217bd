/*
 * Paints a capsule button whose colours follow its role and whose fill eases between rest and
 * hover. Entering and leaving set a flag and start the animation, the animation's values become
 * the hover amount and ask for a repaint, and painting mixes the fill from that amount. Sizes are
 * worked out from the environment's font and scale whenever a layout asks, so a change of role or
 * line mode tells the layout to ask again.
 */
#include "palette/kit/ui/modal_action_button.h"

#include "palette/kit/ui/kit_widget.h"

#include <QFontMetrics>
#include <QPainter>
#include <cmath>

namespace kv::kit {

ModalActionButton::ModalActionButton(const QString& title, ModalButtonRole role, KitEnvironment& environment, QWidget* parent)
    : QAbstractButton(parent), m_role(role), m_environment(environment)
{
    setText(title);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followEnvironment(this, environment);
    m_hover.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverAmount = v.toDouble();
        update();
    });
}

void ModalActionButton::setRole(ModalButtonRole role)
{
    if (role == m_role)
        return;
    m_role = role;
    updateGeometry();
    update();
}

void ModalActionButton::setSingleLine(bool singleLine)
{
    m_singleLine = singleLine;
    updateGeometry();
}

void ModalActionButton::setFillsWidth(bool fills)
{
    setSizePolicy(fills ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor ModalActionButton::currentFill() const
{
    const bool pressed = isDown();
    const double h = m_hoverAmount;
    if (m_role == ModalButtonRole::primary || m_role == ModalButtonRole::destructive) {
        // These two roles use one colour and vary only its opacity: 0.20 at rest, 0.24 halfway
        // into the hover, 0.28 hovered and 0.36 pressed.
        QColor c = m_environment.color(m_role == ModalButtonRole::primary ? DesignTokens::prominentFill()
                                                                          : DesignTokens::statusDanger());
        c.setAlphaF(pressed ? 0.36f : float(0.20 + 0.08 * h));
        return c;
    }
    if (pressed)
        return m_environment.color(DesignTokens::buttonFillPressed());
    const QColor rest = m_environment.color(DesignTokens::chipFill());
    const QColor hover = m_environment.color(DesignTokens::buttonFill());
    QColor mixed;
    // Each channel, opacity included, moves in a straight line from the resting to the hovered
    // colour, so h = 0 gives exactly the first and h = 1 the second.
    mixed.setRgbF(float(rest.redF() + (hover.redF() - rest.redF()) * h), float(rest.greenF() + (hover.greenF() - rest.greenF()) * h),
                  float(rest.blueF() + (hover.blueF() - rest.blueF()) * h), float(rest.alphaF() + (hover.alphaF() - rest.alphaF()) * h));
    return mixed;
}

QSize ModalActionButton::sizeHint() const
{
    const double s = m_environment.metrics().scale;
    const QFontMetrics fm(m_environment.font(DesignTokens::calloutFont));
    return QSize(fm.horizontalAdvance(text()) + 2 * int(InterfaceMetrics{s}.scaled(12)), int(dialogControlHeight(s)));
}

int ModalActionButton::heightForWidth(int width) const
{
    const double s = m_environment.metrics().scale;
    const int control = int(dialogControlHeight(s));
    if (m_singleLine)
        return control;
    const QFontMetrics fm(m_environment.font(DesignTokens::calloutFont));
    // A width smaller than the padding would give a negative text width, so at least 1 is
    // measured.
    const int textWidth = std::max(1, width - 2 * int(InterfaceMetrics{s}.scaled(12)));
    const QRect bounds = fm.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap | Qt::AlignCenter, text());
    // The space one line leaves in a normal control is kept around the wrapped text. With a
    // control of 32 and a line of 16, text 32 high gives 32 + 32 - 16 = 48.
    return std::max(control, bounds.height() + control - fm.height());
}

void ModalActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    p.fillPath(capsulePath(rect()), currentFill());
    QColor text;
    switch (m_role) {
    case ModalButtonRole::primary: text = m_environment.color(DesignTokens::prominentFill()); break;
    case ModalButtonRole::cancel: text = m_environment.color(DesignTokens::textSecondary()); break;
    case ModalButtonRole::destructive: text = m_environment.color(DesignTokens::statusDanger()); break;
    case ModalButtonRole::standard: text = m_environment.color(DesignTokens::primaryLabel()); break;
    }
    p.setPen(text);
    p.setFont(m_environment.font(DesignTokens::calloutFont));
    const int pad = int(m_environment.scaled(12));
    // The padding and wrapping here have to agree with heightForWidth(), or the text would break
    // into other lines than those measured.
    p.drawText(rect().adjusted(pad, 0, -pad, 0), Qt::AlignCenter | (m_singleLine ? 0 : Qt::TextWordWrap), this->text());
    if (hasFocus()) {
        QPen ring(m_environment.color(DesignTokens::accentColor()), 2);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // A pen 2 wide is centred on its path, so moving the path in by 1 keeps the whole ring
        // inside the widget.
        p.drawPath(capsulePath(QRectF(rect()).adjusted(1, 1, -1, -1)));
    }
}

void ModalActionButton::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    animateHover();
}

void ModalActionButton::leaveEvent(QEvent*)
{
    m_hovered = false;
    animateHover();
}

void ModalActionButton::animateHover()
{
    const double target = m_hovered ? 1.0 : 0.0;
    m_hover.stop();
    const double seconds = Motion::effectiveDuration(0.12);
    if (seconds <= 0) {
        // With no duration there is no animation to deliver the value, so it is set here directly.
        m_hoverAmount = target;
        update();
        return;
    }
    // Starting from the present amount avoids a jump when the pointer turns back midway: leaving
    // at 0.6 eases from 0.6 to 0.
    m_hover.setStartValue(m_hoverAmount);
    m_hover.setEndValue(target);
    m_hover.setDuration(int(seconds * 1000));
    m_hover.start();
}

} // namespace kv::kit
