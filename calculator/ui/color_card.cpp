/*
 * Turns a ColorValue into menu rows, a launcher card and a preview widget. The card and the
 * preview both draw through paintColorSwatch, so a translucent colour looks the same in either
 * place. Geometry is worked out first by plain functions and then painted, while the preview keeps
 * its colour and full text and lays itself out again on each setColor, resize or environment
 * change. The card's text, the swatch's accessible name and the menu row marked for Return all
 * come from color.defaultFormat(), so they have to agree on that one choice.
 */
#include "calculator/ui/color_card.h"
#include "calculator/ui/calculator_card.h"

#include "palette/kit/ui/kit_widget.h"

#include "launcher/ui/lead_card.h"
#include "palette/kit/kit_environment.h"
#include "palette/kit/symbols.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kv::calc {

namespace {
// Looks the English text up in the "ColorCard" translation context; Qt hands back the English
// itself when no translation is installed.
QString colorText(const char* english) { return QCoreApplication::translate("ColorCard", english); }
} // namespace

// Builds the rows in the order availableColorFormats gives them, each showing the format's name
// with the colour written in that format beside it. Nothing is copied here: `copy` runs later,
// when a row's action is invoked.
ColorCopyMenu colorCopyMenu(const ColorValue& color, std::function<void(ColorFormat)> copy)
{
    ColorCopyMenu menu;
    menu.title = colorText("Copy Color as…");
    for (const ColorFormat format : availableColorFormats(color.alpha)) {
        kit::PopoverMenuItem row;
        row.title = QString::fromStdString(colorFormatTitle(format));
        row.icon = kit::PopoverMenuIcon::blank();
        // The mark is set by comparison rather than by position, so it stays with the default
        // format wherever that one falls in the list.
        if (format == color.defaultFormat())
            row.shortcut = QStringLiteral("↵");
        row.detail = QString::fromStdString(color.text(format));
        // Both captures are by value because the action outlives this call: `format` ends with the
        // loop step and `copy` with the function.
        row.action = [copy, format] { copy(format); };
        menu.items.push_back(std::move(row));
    }
    return menu;
}

// Walks a grid of 5-unit cells and keeps those whose row and column add up to an even number.
// Rounding up covers a partial last row or column, so squares may overhang the size: 12 × 6 gives
// 3 columns and 2 rows, with squares at (0, 0), (10, 0) and (5, 5), the first row's last one
// reaching x = 15. A zero width or height gives an empty list.
std::vector<QRectF> checkerboardSquares(QSizeF size)
{
    std::vector<QRectF> squares;
    const int rows = static_cast<int>(std::ceil(size.height() / 5));
    const int columns = static_cast<int>(std::ceil(size.width() / 5));
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j)
            if ((i + j) % 2 == 0)
                squares.emplace_back(5.0 * j, 5.0 * i, 5.0, 5.0);
    return squares;
}

// Paints from back to front: a faint base, the checkerboard if the colour is translucent, the
// colour itself, then a thin border. The order matters, because the colour's own alpha is what
// lets the layers beneath show through. The save and restore pair keeps the clip, pen, brush and
// render hint from leaking to the caller.
void paintColorSwatch(QPainter& painter, const kit::KitEnvironment& env, const QRectF& rect, const ColorValue& color,
                      std::optional<double> cornerRadius)
{
    // The overlay colours are built once and kept, but are resolved through `env` at each paint,
    // so one static serves whichever environment is passed in.
    static const auto base = kit::dynamicOverlayColor(0.1, 0.08);
    static const auto border = kit::dynamicOverlayColor(0.1, 0.1);
    const double radius = cornerRadius.value_or(defaultSwatchRadius(env.metrics()));
    const QPainterPath shape = kit::roundedRectPath(rect, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, env.color(base));
    if (!color.isOpaque()) {
        // The next fills are plain rectangles, and checkerboard squares can overhang the edge, so
        // without this clip they would show outside the rounded corners.
        painter.setClipPath(shape);
        painter.fillRect(rect, QColor::fromRgbF(1, 1, 1, 0.22f));
        // The squares are computed from an origin of (0, 0), so each is moved to the swatch's
        // top-left corner before it is filled.
        for (const QRectF& square : checkerboardSquares(rect.size()))
            painter.fillRect(square.translated(rect.topLeft()), QColor::fromRgbF(0, 0, 0, 0.22f));
        painter.setClipping(false);
    }
    // Blended over what is already there: at alpha 0.5 half of the checkerboard's contrast
    // remains, while an opaque colour hides the base completely.
    painter.fillPath(shape, QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                                             static_cast<float>(color.blue), static_cast<float>(color.alpha)));
    // A 1-wide pen reaches 0.5 to either side of its path, so the path is inset by 0.5 to keep the
    // stroke within `rect`. The radius shrinks by the same amount to keep the curves concentric,
    // 10 becoming 9.5, and stops at 0 for square corners.
    const QPainterPath inner = kit::roundedRectPath(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5));
    painter.setPen(QPen(env.color(border), 1));
    // drawPath also fills with the current brush, so a brush left by the caller would cover the
    // colour just painted.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(inner);
    painter.restore();
}

double defaultSwatchRadius(const kit::InterfaceMetrics& metrics)
{
    return metrics.scaled(6);
}

// Splits the padded width into two equal halves with the arrow between them. Where scaled()
// returns its argument, a 400 × 120 rect at the origin with a 24 arrow gives content from x 12 to
// 388, a column from 12 to 188, an arrow from 188 to 212 and a swatch from 246 to 354.
ColorCardLayout colorCardLayout(const QRectF& rect, double arrowSide, const kit::InterfaceMetrics& metrics)
{
    ColorCardLayout layout;
    layout.content = rect.adjusted(metrics.scaled(12), metrics.scaled(28), -metrics.scaled(12), -metrics.scaled(28));
    // The column and the swatch's frame share the width beside the arrow.
    const double half = std::max(0.0, (layout.content.width() - arrowSide) / 2);
    // `half` is held at 0 or more, so a card narrower than its padding and arrow gets an empty
    // column instead of one with negative width.
    layout.column = QRectF(layout.content.left(), layout.content.top(), half, layout.content.height());
    layout.arrow = QRectF(layout.column.right(), layout.content.center().y() - arrowSide / 2, arrowSide, arrowSide);
    const double frameLeft = layout.arrow.right() + metrics.scaled(8);
    const double frameRight = layout.content.right() - metrics.scaled(8);
    // The 108 width does not scale, unlike the margins around it. The spare room is halved on each
    // side: a frame from 220 to 380 leaves 160 - 108 = 52, so the swatch starts 26 in.
    layout.swatch = QRectF(frameLeft + (frameRight - frameLeft - 108) / 2, layout.content.top(), 108, layout.content.height());
    layout.swatchRadius = metrics.scaled(10);
    return layout;
}

// Paints the chrome first, since the text, arrow and swatch lie on top of it. `selected` and
// `hovered` affect nothing but the chrome; the contents are drawn the same in every state.
void paintColorCard(QPainter& painter, const kit::KitEnvironment& env, const QRectF& rect, const ColorValue& color,
                    bool selected, bool hovered)
{
    launcher_ui::paintLeadCardChrome(painter, env, rect, selected, hovered);
    const ColorCardLayout layout = colorCardLayout(rect, leadCardArrowSide(env), env.metrics());
    const ColorFormat format = color.defaultFormat();
    launcher_ui::paintLeadCardColumn(painter, env, layout.column,
                                     {{{QString::fromStdString(color.text(format)), false}},
                                      QString::fromStdString(colorFormatTitle(format)), QFont::Medium},
                                     env.color(kit::DesignTokens::textTertiary()));
    kit::drawSymbol(painter, QStringLiteral("arrow.right"), layout.arrow, env.color(kit::DesignTokens::textTertiary()), 600);
    paintColorSwatch(painter, env, layout.swatch, color, layout.swatchRadius);
}

namespace {

// The swatch alone, so that it is one element for assistive technology, without children.
class PreviewSwatch final : public QWidget {
public:
    // The environment is held by reference, so it has to outlive the widget.
    PreviewSwatch(kit::KitEnvironment& environment, QWidget* parent) : QWidget(parent), m_environment(environment) {}
    // Updates the accessible name together with the colour, so what is read out matches what is
    // drawn, and then schedules a repaint.
    void setColor(const ColorValue& color)
    {
        m_color = color;
        setAccessibleName(QString::fromStdString(color.text(color.defaultFormat())));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Until the first setColor there is no colour, and the widget stays blank rather than
        // showing a made-up one.
        if (!m_color)
            return;
        QPainter painter(this);
        paintColorSwatch(painter, m_environment, QRectF(rect()), *m_color, m_environment.scaled(10));
    }

private:
    kit::KitEnvironment& m_environment;
    // Empty until setColor is first called.
    std::optional<ColorValue> m_color;
};

} // namespace

// Creates both children with this widget as parent, so Qt deletes them with it. They must exist
// before the environment callback is registered, because that callback uses both.
ColorPreviewView::ColorPreviewView(kit::KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_environment(environment)
{
    setFocusPolicy(Qt::NoFocus);
    m_swatch = new PreviewSwatch(environment, this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("colorPreviewText"));
    // The system's subheadline size in its monospaced design.
    m_text->setFont(kit::InterfaceMetrics{}.font(kit::FontToken{kit::TextStyle::subheadline, -1, true}));
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The text comes from outside, so it is shown literally; automatic detection could render
    // something that looks like markup as rich text.
    m_text->setTextFormat(Qt::PlainText);
    // relayout() reserves the height of a single line and shortens the text to fit, so wrapping
    // would push words out of view.
    m_text->setWordWrap(false);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The keyboard stays with the palette's search field.
    m_text->setFocusPolicy(Qt::NoFocus);
    // On a change the label's colour is resolved again, the scaled margins are applied again, and
    // the swatch is repainted explicitly, because an unchanged geometry would not by itself
    // trigger a paint.
    kit::followEnvironment(this, environment, [this] {
        QPalette colours = m_text->palette();
        colours.setColor(QPalette::WindowText, m_environment.color(kit::DesignTokens::textPrimary()));
        m_text->setPalette(colours);
        relayout();
        m_swatch->update();
    });
    // Applies the text colour once at construction, so the label is right without relying on a
    // later environment change.
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::WindowText, environment.color(kit::DesignTokens::textPrimary()));
    m_text->setPalette(colours);
}

// The cast holds because the constructor is the one place that sets m_swatch, and it stores a
// PreviewSwatch. The full text is kept apart from the label, which may show a shortened form, and
// is also given as the accessible name so that nothing is lost to assistive technology.
void ColorPreviewView::setColor(const ColorValue& color, const QString& text)
{
    static_cast<PreviewSwatch*>(m_swatch)->setColor(color);
    m_fullText = text;
    m_text->setAccessibleName(text);
    relayout();
}

// Both the centring of the swatch and the point where the text is cut depend on the width, so each
// resize repeats the layout.
void ColorPreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// Stacks the swatch and the text line from the top. With a width of 400 and scaled() returning its
// argument, the swatch sits at x = 200 - 110 = 90, y = 20, and the text starts at y = 20 + 130 +
// 10 = 160. It is safe to repeat, as it reads the stored text and the current size and changes
// neither.
void ColorPreviewView::relayout()
{
    const int top = int(m_environment.scaled(20));
    m_swatch->setGeometry(width() / 2 - 110, top, 220, 130);
    const QFontMetricsF metrics(m_text->font());
    // Shortens from m_fullText rather than from the label's present text, so widening the view
    // brings back characters that were cut earlier.
    m_text->setText(metrics.elidedText(m_fullText, Qt::ElideMiddle, width()));
    // The font height can be fractional; rounding it up keeps the bottom of the line from being
    // cut off.
    m_text->setGeometry(0, top + 130 + int(m_environment.scaled(10)), width(), int(std::ceil(metrics.height())));
}

// Draws a filled circle around `center`, 8 scaled units across. drawEllipse takes radii here,
// hence the halved side, and the pen is turned off because an outline would make the dot larger
// than that.
void paintColorDot(QPainter& painter, const kit::KitEnvironment& env, QPointF center, const QColor& color)
{
    const double side = env.scaled(8);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, side / 2, side / 2);
    painter.restore();
}

} // namespace kv::calc
