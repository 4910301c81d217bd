#pragma once
// The colour views: the launcher's colour card (hex text, arrow, swatch), the swatch with a
// checkerboard behind translucent colours, the clipboard's colour preview and the small dot,
// and the card's "Copy Color as…" menu. Sizes follow the interface scale; painting is all
// QPainter over plain geometry computed here.

#include "calculator/colours.h"
#include "palette/kit/popover_menu.h"

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPainter;

namespace kv::kit {
class KitEnvironment;
struct InterfaceMetrics;
}

namespace kv::calc {

struct ColorCopyMenu {
    QString title;
    std::vector<kit::PopoverMenuItem> items;
};
// One row per format offered for the colour's alpha; "↵" marks the one Return copies.
ColorCopyMenu colorCopyMenu(const ColorValue& color, std::function<void(ColorFormat)> copy);

// The checkerboard's dark squares (5 × 5, the top-left one dark) for a swatch of `size`.
std::vector<QRectF> checkerboardSquares(QSizeF size);

// Where the card's pieces go in a card of `rect`, lengths at the interface scale of `metrics`:
// the padded content, the hex column, the arrow (a square of `arrowSide`) and the 108-point
// swatch centred in the room right of the arrow, 8 scaled in from its sides, as tall as the
// content.
struct ColorCardLayout {
    QRectF content;
    QRectF column;
    QRectF arrow;
    QRectF swatch;
    double swatchRadius = 0;
};
ColorCardLayout colorCardLayout(const QRectF& rect, double arrowSide, const kit::InterfaceMetrics& metrics);
// The swatch's corner radius when none is given.
double defaultSwatchRadius(const kit::InterfaceMetrics& metrics);

void paintColorSwatch(QPainter& painter, const kit::KitEnvironment& environment, const QRectF& rect,
                      const ColorValue& color, std::optional<double> cornerRadius = std::nullopt);
// The card inside the launcher's card rectangle, chrome included.
void paintColorCard(QPainter& painter, const kit::KitEnvironment& environment, const QRectF& rect,
                    const ColorValue& color, bool selected, bool hovered);
// The clipboard history's colour preview: a 220 × 130 swatch over the text as it was copied, the
// text on one line (cut in the middle when too long) and selectable with the pointer. Assistive
// technology reads the swatch as one element named by the colour's text in its default format.
class ColorPreviewView final : public QWidget {
    Q_OBJECT

public:
    explicit ColorPreviewView(kit::KitEnvironment& environment, QWidget* parent = nullptr);
    void setColor(const ColorValue& color, const QString& text);

    QWidget* swatch() const { return m_swatch; }
    QLabel* textLabel() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    kit::KitEnvironment& m_environment;
    QWidget* m_swatch = nullptr;
    QLabel* m_text = nullptr;
    QString m_fullText;
};
void paintColorDot(QPainter& painter, const kit::KitEnvironment& environment, QPointF center, const QColor& color);

} // namespace kv::calc
