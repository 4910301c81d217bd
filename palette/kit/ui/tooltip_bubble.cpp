/*
 * Shows a tooltip in a window of its own beside a control. An attachment object, child of the
 * control, filters the control's events and passes pointer changes to a controller; the controller
 * answers through onVisibleChanged, and the attachment then sizes, places and shows the bubble, or
 * hides it. The bubble measures and paints either a row of key caps or a text. Measuring and
 * painting share their paddings and gaps, so the two must change together.
 */
#include "palette/kit/ui/tooltip_bubble.h"

#include "palette/kit/ui/kit_widget.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

namespace kv::kit {

namespace {

// Ties controller and bubble to the control's lifetime. As a child of the control it is deleted
// with it, or earlier when attachTooltip() replaces it.
class TooltipAttachment : public QObject {
public:
    TooltipAttachment(QWidget* control, TooltipLabel label, TooltipAlignment alignment, TooltipEdge edge,
                      bool dismissOnPress, KitEnvironment& environment, Scheduler& scheduler)
        : QObject(control), m_control(control), m_alignment(alignment), m_edge(edge),
          m_controller(scheduler, label, dismissOnPress), m_bubble(new TooltipBubble(label, environment)),
          m_environment(environment)
    {
        // attachmentOf() finds the attachment by this name.
        setObjectName(QStringLiteral("kv_tooltip"));
        control->setAttribute(Qt::WA_Hover);
        control->installEventFilter(this);
        m_controller.onVisibleChanged = [this](bool visible) { showBubble(visible); };
    }
    // The bubble is a top-level window without a parent, so nothing else deletes it.
    ~TooltipAttachment() override { delete m_bubble; }

    TooltipController& controller() { return m_controller; }
    TooltipBubble* bubble() { return m_bubble; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Enter: m_controller.pointerEntered(); break;
        case QEvent::Leave:
        // A control hidden under the pointer counts as left, so its bubble does not stay behind.
        case QEvent::Hide: m_controller.pointerLeft(); break;
        case QEvent::MouseButtonPress: m_controller.pressed(); break;
        default: break;
        }
        // The control still handles its own events; they are only observed.
        return false;
    }

private:
    void showBubble(bool visible)
    {
        if (!visible) {
            m_bubble->hide();
            return;
        }
        // The size must be settled first, since the placement below depends on it. It is taken
        // anew at each showing because fonts and scale come from the environment.
        m_bubble->adjustSize();
        const QRectF local = tooltipBubbleRect(m_control->size(), m_bubble->size(), m_alignment, m_edge,
                                               m_environment.metrics().scale);
        // The rectangle is relative to the control. Mapping it at each showing follows a window
        // that has moved since.
        m_bubble->move(m_control->mapToGlobal(local.topLeft().toPoint()));
        m_bubble->show();
    }

    QWidget* m_control;
    TooltipAlignment m_alignment;
    TooltipEdge m_edge;
    TooltipController m_controller;
    TooltipBubble* m_bubble;
    KitEnvironment& m_environment;
};

// Null for a null control or one without a tooltip. Only direct children are searched, so a row
// does not pick up the tooltip of a button inside it. The name alone singles out the attachment,
// as the class has no Q_OBJECT of its own; give no other child of a control this name.
TooltipAttachment* attachmentOf(QWidget* control)
{
    return control ? control->findChild<TooltipAttachment*>(QStringLiteral("kv_tooltip"), Qt::FindDirectChildrenOnly) : nullptr;
}

} // namespace

// The flags and attributes keep the bubble from taking focus, activation or the mouse from the
// window it explains. The translucent background lets the screen show around the rounded corners.
TooltipBubble::TooltipBubble(TooltipLabel label, KitEnvironment& environment)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
      m_label(std::move(label)), m_environment(environment)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

double keyCapHeight(const KitEnvironment& environment) { return environment.scaled(18); }

double paintKeyCap(QPainter& painter, const QPointF& topLeft, const QString& text, const KitEnvironment& environment,
                   bool measureOnly)
{
    // The program's key cap in its outlined standard size: 18 high at least, the text in the
    // caption style inset 4 on each side, corners of 6 (as `KeyCapChip` draws it in hot key views).
    const QFont font = environment.font(DesignTokens::captionFont);
    const double h = keyCapHeight(environment);
    // Never narrower than high, so a single letter gets a square cap. At a scale of 1, text 7 wide
    // would need 15 and gets 18; text 20 wide gets 28.
    const double w = std::max(h, QFontMetrics(font).horizontalAdvance(text) + 2 * environment.scaled(4));
    // Leaves before the painter is touched, so measuring does not depend on what it paints on.
    if (measureOnly)
        return w;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r(topLeft, QSizeF(w, h));
    QPen pen(environment.color(DesignTokens::controlStroke()), 1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moved in by half the pen's width, so the 1 wide outline stays within the measured rectangle.
    painter.drawPath(roundedRectPath(r.adjusted(0.5, 0.5, -0.5, -0.5), environment.scaled(6)));
    painter.setFont(font);
    painter.setPen(environment.color(DesignTokens::textSecondary()));
    painter.drawText(r, Qt::AlignCenter, text);
    painter.restore();
    return w;
}

// At a scale of 1, caps 18, 18 and 28 wide make 18 + 20 + 30 = 68, with a gap before each cap but
// the first; padding brings that to 76 by 26.
QSize TooltipBubble::sizeHint() const
{
    const double pad = m_environment.scaled(4);
    double w = 0, h = 0;
    if (m_label.isKeyCaps()) {
        // Only there because paintKeyCap() takes a painter; nothing is drawn on it.
        QImage dummy(1, 1, QImage::Format_ARGB32);
        QPainter p(&dummy);
        const auto& caps = std::get<QStringList>(m_label.content);
        for (int i = 0; i < caps.size(); ++i)
            w += paintKeyCap(p, {}, caps[i], m_environment, true) + (i ? m_environment.scaled(2) : 0);
        h = keyCapHeight(m_environment);
    } else {
        // A text of several lines (names one per line) is as tall as its lines.
        const QFontMetricsF fm(m_environment.font(DesignTokens::captionFont));
        const QSizeF text = fm.size(0, std::get<QString>(m_label.content));
        // Text gets the padding here and again in the return, so 8 on each side at a scale of 1
        // against 4 above and below: 50.3 wide becomes 51 + 8 + 8 = 67.
        w = std::ceil(text.width()) + 2 * pad;
        h = std::max(m_environment.scaled(18), std::ceil(text.height()));
    }
    return QSize(int(std::ceil(w + 2 * pad)), int(std::ceil(h + 2 * pad)));
}

void TooltipBubble::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape = roundedRectPath(rect(), m_environment.scaled(8));
    // Only a bubble that is its own window is squared; one placed inside another widget keeps its
    // round corners.
    if (!translucentWindowsAvailable() && isWindow()) {
        // Without a compositor the bubble's transparent corners reach the screen black: square.
        shape = QPainterPath();
        shape.addRect(rect());
    }
    p.fillPath(shape, m_environment.color(DesignTokens::windowBackground()));
    // Laid over the window background, which shows through wherever the chip fill is translucent.
    p.fillPath(shape, m_environment.color(DesignTokens::chipFill()));
    const double pad = m_environment.scaled(4);
    if (m_label.isKeyCaps()) {
        double x = pad;
        // Same padding and gap as in sizeHint(). The gap added after the last cap moves x only and
        // paints nothing.
        for (const QString& cap : std::get<QStringList>(m_label.content))
            x += paintKeyCap(p, QPointF(x, pad), cap, m_environment) + m_environment.scaled(2);
    } else {
        p.setFont(m_environment.font(DesignTokens::captionFont));
        p.setPen(m_environment.color(DesignTokens::textSecondary()));
        // Centred in the whole bubble, so the padding comes from the size alone.
        p.drawText(rect(), Qt::AlignCenter, std::get<QString>(m_label.content));
    }
}

void attachTooltip(QWidget* control, std::optional<TooltipLabel> label, TooltipAlignment alignment, TooltipEdge edge,
                   bool dismissOnPress, KitEnvironment& environment, Scheduler& scheduler)
{
    if (!control)
        return;
    // A new label replaces the old one; no label takes the old one away.
    delete attachmentOf(control);
    if (!label)
        return;
    // Not leaked: the control is its parent. The environment is kept by reference and must outlive
    // the attachment.
    new TooltipAttachment(control, *label, alignment, edge, dismissOnPress, environment, scheduler);
}

// Null where no tooltip is attached. The pointer is good only until the next attachTooltip() on
// the control, which deletes the attachment; the same holds for the bubble below.
TooltipController* tooltipControllerOf(QWidget* control)
{
    auto* a = attachmentOf(control);
    return a ? &a->controller() : nullptr;
}

TooltipBubble* tooltipBubbleOf(QWidget* control)
{
    auto* a = attachmentOf(control);
    return a ? a->bubble() : nullptr;
}

} // namespace kv::kit
