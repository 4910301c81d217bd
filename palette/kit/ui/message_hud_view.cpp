/*
 * Paints a message pill with a glyph before its text, and runs the cancel callback, when there is
 * one, on a left click. Measuring the text against the pill's widest size gives the size hint and
 * decides between a capsule with one line and a rounded box with several; painting then wraps
 * again in the width the widget has. Two animations feed the painting: one moves the look between
 * resting and hovered, the other turns the progress glyph.
 */
#include "palette/kit/ui/message_hud_view.h"

#include "palette/kit/symbols.h"
#include "palette/kit/ui/kit_widget.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>

#include <algorithm>
#include <vector>
#include <cmath>

namespace kv::kit {

MessageHUDView::MessageHUDView(QString message, MessageHUDAccessory accessory, std::function<void()> onCancel,
                               KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), m_message(std::move(message)), m_accessory(accessory), m_onCancel(std::move(onCancel)),
      m_environment(environment)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_Hover, isCancellable());
    setAccessibleName(isCancellable() ? tr("Cancel ") + m_message : m_message);
    // The size hint depends on the environment's scale and font, so a change there has to resize
    // the pill as well as repaint it.
    followEnvironment(this, environment, [this] { adjustSize(); });
    m_hover.setDuration(hoverMilliseconds);
    m_hover.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverAmount = v.toDouble();
        update();
    });
    // One turn a second, repeated without end. When this branch is skipped the phase stays 0 and
    // the glyph is drawn upright.
    if (m_accessory.kind == MessageHUDAccessory::Kind::progress && Motion::animationsEnabled()) {
        m_spin.setStartValue(0.0);
        m_spin.setEndValue(1.0);
        m_spin.setDuration(1000);
        m_spin.setLoopCount(-1);
        connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_phase = v.toDouble();
            update();
        });
        m_spin.start();
    }
}

namespace {

// The message laid out in lines of `width`, breaking between words, or inside a word (a path)
// that is wider than a line.
struct WrappedLines {
    // Each QTextLine is a handle into the QTextLayout given to wrapInto, so that layout has to
    // outlive these lines.
    std::vector<QTextLine> lines;
    double height = 0;
};

WrappedLines wrapInto(QTextLayout& layout, double width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    WrappedLines wrapped;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Lines are stacked by the height summed so far: three lines of height 20 sit at 0, 20 and
        // 40, and the total is 60.
        line.setPosition(QPointF(0, wrapped.height));
        wrapped.height += line.height();
        wrapped.lines.push_back(line);
    }
    layout.endLayout();
    return wrapped;
}

} // namespace

MessageHUDView::TextLayout MessageHUDView::textLayout() const
{
    const auto g = MessageHUDGeometry::at(m_environment.metrics().scale);
    const QFont font = m_environment.font(DesignTokens::calloutMediumFont);
    const QFontMetricsF fm(font);
    // What is left for text in a pill of the greatest width. With a maximum of 400, paddings of
    // 14, a glyph of 20 and a spacing of 8, that is 400 - 28 - 20 - 8 = 344.
    const double available = g.maxWidth - 2 * g.horizontalPadding - g.glyphSide - g.spacing;
    const double oneLine = std::ceil(fm.horizontalAdvance(m_message));
    if (oneLine <= available)
        return {oneLine, std::ceil(fm.height()), 1};
    QTextLayout layout(m_message, font);
    const WrappedLines wrapped = wrapInto(layout, available);
    // Lines past the cap add no height: with a cap of 3, five wrapped lines give the height of the
    // first three.
    const int lines = std::clamp(int(wrapped.lines.size()), 1, messageHUDMaxLines);
    double height = 0;
    for (int i = 0; i < lines; ++i)
        height += wrapped.lines[std::size_t(i)].height();
    return {available, std::ceil(height), lines};
}

int MessageHUDView::lineCount() const { return textLayout().lines; }

QSize MessageHUDView::sizeHint() const
{
    const auto g = MessageHUDGeometry::at(m_environment.metrics().scale);
    const TextLayout text = textLayout();
    // For wrapped text the sum comes back to the maximum width, since the text width was found by
    // subtracting these same terms from it.
    const double width = std::min(g.maxWidth, 2 * g.horizontalPadding + g.glyphSide + g.spacing + text.width);
    const double height = 2 * g.verticalPadding + std::max(g.glyphSide, text.height);
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void MessageHUDView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto g = MessageHUDGeometry::at(m_environment.metrics().scale);
    const QRectF r = rect();
    // Judged at the pill's widest, as the size hint is, and not from the widget's present width; a
    // one-line message in a narrower widget is elided below instead of wrapped.
    const bool wraps = lineCount() > 1;
    // A wrapped message keeps the one-line pill's round ends as its corners.
    const double cornerRadius = (2 * g.verticalPadding + g.glyphSide) / 2;
    const auto outline = [&](const QRectF& box) {
        if (!wraps)
            return capsulePath(box);
        QPainterPath path;
        path.addPath(kit::roundedRectPath(box, cornerRadius));
        return path;
    };
    const QPainterPath shape = outline(r);
    const QColor tint = m_environment.color(messageHUDTint(m_accessory));
    const double hover = m_hoverAmount;
    // The fill turns from the resting one to the hovered one as the pointer arrives.
    const auto mix = [hover](const QColor& from, const QColor& to) {
        // Linear per channel: from 0.2 to 0.6 at a hover of 0.5 gives 0.4.
        const auto at = [hover](double a, double b) { return a + (b - a) * hover; };
        return QColor::fromRgbF(float(at(from.redF(), to.redF())), float(at(from.greenF(), to.greenF())),
                                float(at(from.blueF(), to.blueF())), float(at(from.alphaF(), to.alphaF())));
    };
    const DynamicColor& resting = DesignTokens::panelTint();
    const DynamicColor& hovered = DesignTokens::buttonFill();
    // Without a compositor the panel's transparent corners reach the screen black: the pill,
    // which fills its panel, is drawn square there, as a window's glass is.
    const QWidget* panel = parentWidget();
    QPainterPath glass = shape;
    if (!translucentWindowsAvailable() && panel && panel->isWindow() && geometry() == panel->rect()) {
        // Just the glass turns square; the glow and the border keep the rounded outline.
        glass = QPainterPath();
        glass.addRect(r);
    }
    paintGlass(p, glass, m_environment, DynamicColor{mix(resting.dark, hovered.dark), mix(resting.light, hovered.light)});

    // Glow centred on the glyph.
    QRadialGradient glow(QPointF(g.horizontalPadding + g.glyphSide / 2, r.height() / 2), 150);
    QColor c1 = tint, c2 = tint;
    c1.setAlphaF(0.14f);
    c2.setAlphaF(0.03f);
    glow.setColorAt(0, c1);
    glow.setColorAt(0.5, c2);
    glow.setColorAt(1, Qt::transparent);
    p.fillPath(shape, glow);

    // Glyph.
    const QRectF glyphBox(g.horizontalPadding, wraps ? g.verticalPadding : (r.height() - g.glyphSide) / 2, g.glyphSide,
                          g.glyphSide);
    const double glyphSize = std::round(g.glyphSide * 0.8);
    const QRectF glyphRect(glyphBox.center().x() - glyphSize / 2, glyphBox.center().y() - glyphSize / 2, glyphSize, glyphSize);
    // The two glyphs cross-fade: at a hover of 0.3 the message's own has opacity 0.7 and the cross
    // 0.3. At either end one of them is skipped altogether.
    if (hover < 1) {
        p.save();
        p.setOpacity(1 - hover);
        // The origin moves to the glyph's centre and the glyph is drawn around it, so it spins in
        // place; a phase of 0.25 is a turn of 90 degrees.
        p.translate(glyphRect.center());
        p.rotate(m_phase * 360);
        drawSymbol(p, messageHUDGlyph(m_accessory), glyphRect.translated(-glyphRect.center()), tint, 500);
        p.restore();
    }
    if (hover > 0) {
        p.save();
        p.setOpacity(hover);
        drawSymbol(p, QStringLiteral("xmark"), glyphRect, m_environment.color(DesignTokens::textSecondary()), 600);
        p.restore();
    }

    // Message: one line, or the lines it wraps onto, the last cut at its end when there are more.
    p.setFont(m_environment.font(DesignTokens::calloutMediumFont));
    p.setPen(m_environment.color(DesignTokens::primaryLabel()));
    const double textX = g.horizontalPadding + g.glyphSide + g.spacing;
    const QRectF textRect(textX, 0, r.width() - textX - g.horizontalPadding, r.height());
    if (!wraps) {
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(p.font()).elidedText(m_message, Qt::ElideRight, textRect.width()));
    } else {
        QTextLayout layout(m_message, p.font());
        const WrappedLines wrapped = wrapInto(layout, textRect.width());
        const std::size_t shown = std::min<std::size_t>(wrapped.lines.size(), std::size_t(messageHUDMaxLines));
        const QPointF origin(textX, g.verticalPadding);
        for (std::size_t i = 0; i < shown; ++i) {
            const QTextLine& line = wrapped.lines[i];
            // The last line shown, when more follow, takes the whole rest of the message from its
            // own start, so that eliding has something to cut and ends it with an ellipsis. With a
            // cap of 3 and five lines, this is the third.
            if (i + 1 == shown && shown < wrapped.lines.size()) {
                const QString rest = m_message.mid(line.textStart());
                p.drawText(QRectF(origin + line.position(), QSizeF(textRect.width(), line.height())), Qt::AlignLeft | Qt::AlignTop,
                           QFontMetricsF(p.font()).elidedText(rest, Qt::ElideRight, textRect.width()));
            } else {
                // draw() adds the line's own position to the origin, which the elided branch has
                // to add by hand.
                line.draw(&p, origin);
            }
        }
    }

    // Border: a leading-to-trailing tint gradient, turning into the control stroke while hovered.
    const QPainterPath border = outline(r.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setBrush(Qt::NoBrush);
    if (hover < 1) {
        QLinearGradient stroke(r.topLeft(), r.topRight());
        QColor s1 = tint, s2 = tint;
        s1.setAlphaF(0.25f);
        s2.setAlphaF(0.06f);
        stroke.setColorAt(0, s1);
        stroke.setColorAt(0.5, s2);
        stroke.setColorAt(1, Qt::transparent);
        QPen pen(QBrush(stroke), 1);
        p.save();
        p.setOpacity(1 - hover);
        p.setPen(pen);
        p.drawPath(border);
        p.restore();
    }
    if (hover > 0) {
        p.save();
        p.setOpacity(hover);
        p.setPen(QPen(m_environment.color(DesignTokens::controlStroke()), 1));
        p.drawPath(border);
        p.restore();
    }
}

void MessageHUDView::enterEvent(QEnterEvent*)
{
    if (isCancellable())
        setHovered(true);
}

void MessageHUDView::leaveEvent(QEvent*)
{
    if (m_hovered)
        setHovered(false);
}

void MessageHUDView::setHovered(bool hovered)
{
    m_hovered = hovered;
    m_hover.stop();
    const double target = hovered ? 1.0 : 0.0;
    if (!Motion::animationsEnabled()) {
        m_hoverAmount = target;
        update();
        return;
    }
    // Starts from the amount reached so far, so a pointer leaving at 0.6 fades from 0.6 to 0
    // without a jump.
    m_hover.setStartValue(m_hoverAmount);
    m_hover.setEndValue(target);
    m_hover.start();
}

void MessageHUDView::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to fall inside the pill, so dragging off it before letting go cancels
    // nothing. Checking isCancellable first also keeps an empty callback from being called, which
    // would throw.
    if (isCancellable() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onCancel();
}

} // namespace kv::kit
