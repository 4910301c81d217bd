/*
 * Draws a three-quarter circle that a timer turns while the widget is visible: showing starts the
 * timer, each tick advances the angle and asks for a repaint, and hiding stops it but keeps the
 * angle for the next show.
 */
#include "settings/kit/ui/turning_arc.h"

#include <QPainter>
#include <QPen>

namespace kv {

TurningArc::TurningArc(int side, const QString& objectName, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    setFixedSize(side, side);
    m_timer.setInterval(80);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void TurningArc::showEvent(QShowEvent*)
{
    m_timer.start();
}

void TurningArc::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void TurningArc::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    // The stroke and the inset grow with the arc: 1.6 and 1.5 at 12 pixels, 1.8 and 2 at 16.
    const double stroke = width() >= 16 ? 1.8 : 1.6;
    const double inset = width() >= 16 ? 2.0 : 1.5;
    painter.setPen(QPen(color, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt takes sixteenths of a degree and counts them counter-clockwise, so the negated start
    // turns the arc clockwise.
    painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
}

} // namespace kv
