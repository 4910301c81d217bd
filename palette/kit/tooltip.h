#pragma once
// The kit's own delayed hover tooltip (a short text or a row of key caps) and the callout shape.

#include "platform/scheduler.h"

#include <QPainterPath>
#include <QRect>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace kv::kit {

struct TooltipLabel {
    std::variant<QString, QStringList> content; // text, or key caps
    bool isKeyCaps() const { return std::holds_alternative<QStringList>(content); }
    // An empty text or key-cap list means no tooltip.
    static std::optional<TooltipLabel> text(const QString& t);
    static std::optional<TooltipLabel> keyCaps(const QStringList& caps);
};

enum class TooltipAlignment { leading, center, trailing };
enum class TooltipEdge { top, bottom };

// Hover timing: the bubble shows 0.4 s after the pointer entered and stayed; leaving hides it at
// once; a press hides it when `dismissOnPress`.
class TooltipController {
public:
    TooltipController(Scheduler& scheduler, std::optional<TooltipLabel> label, bool dismissOnPress);
    void pointerEntered();
    void pointerLeft();
    void pressed();
    bool isHovered() const { return m_hovered; }
    bool isVisible() const { return m_visible; }
    std::function<void(bool)> onVisibleChanged;

    static constexpr double delaySeconds = 0.4;
    static constexpr double fadeSeconds = 0.15;

private:
    void setHovered(bool hovered);
    void setVisible(bool visible);
    ScheduledTask m_delay;
    std::optional<TooltipLabel> m_label;
    bool m_dismissOnPress;
    bool m_hovered = false;
    bool m_visible = false;
};

// Where the bubble goes, in the control's coordinate space (may lie outside it).
QRectF tooltipBubbleRect(const QSizeF& control, const QSizeF& bubble, TooltipAlignment alignment, TooltipEdge edge,
                         double scale);

enum class CaretEdge { top, bottom };
struct CalloutPlacement {
    QPointF center;
    CaretEdge caretEdge = CaretEdge::bottom;
    double caretX = 0;
    bool operator==(const CalloutPlacement&) const = default;
};

struct CalloutShape {
    CaretEdge caretEdge = CaretEdge::bottom;
    double caretX = 0;
    double cornerRadius = 16;
    double caretWidth = 15;
    double caretHeight = 7;
    double tipRadius = 2.5;
    QPainterPath path(const QRectF& rect) const;
};

// Appends to `path` an arc of `radius` tangent to the lines current→p1 and p1→p2 (the classic
// arc-to-point), as used for the rounded caret tip.
void addArcToPoint(QPainterPath& path, const QPointF& p1, const QPointF& p2, double radius);

} // namespace kv::kit
