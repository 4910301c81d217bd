#pragma once
// Attaches the kit's tooltip to any control. The bubble is a top-level, click-through window so
// that it can hang off the control's edge without taking room in its layout.

#include "palette/kit/kit_environment.h"
#include "palette/kit/tooltip.h"

#include <QWidget>

namespace kv::kit {

class TooltipBubble : public QWidget {
    Q_OBJECT
public:
    TooltipBubble(TooltipLabel label, KitEnvironment& environment);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TooltipLabel m_label;
    KitEnvironment& m_environment;
};

// Paints one key cap (outline style) and returns its width; `measureOnly` skips painting.
double paintKeyCap(QPainter& painter, const QPointF& topLeft, const QString& text, const KitEnvironment& environment,
                   bool measureOnly = false);
double keyCapHeight(const KitEnvironment& environment);

// Installs the tooltip on `control` (owned by it), replacing one installed before. An absent
// label installs nothing and takes an earlier tooltip away.
void attachTooltip(QWidget* control, std::optional<TooltipLabel> label, TooltipAlignment alignment, TooltipEdge edge,
                   bool dismissOnPress, KitEnvironment& environment, Scheduler& scheduler);
// The controller attached to a control, for tests and callers that drive it.
TooltipController* tooltipControllerOf(QWidget* control);
TooltipBubble* tooltipBubbleOf(QWidget* control);

} // namespace kv::kit
