/*
 * Draws a small key cap, with an optional smaller prefix before its text, either as a widget or
 * through static calls on a given painter. metrics(), chipFont() and prefixFont() turn the scale
 * and interface scale into pixels, and both sizeFor() and paint() build on them, so the measured
 * size fits what is drawn as long as both get the same arguments. The widget passes its own fields
 * and font() to these static methods.
 */
#include "hotkeys/ui/key_cap_chip.h"
#include "palette/kit/interface_metrics.h"
#include "palette/kit/ui/kit_widget.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kv {

// Rounds to whole pixels: the compact side of 15 at interface scale 1.5 is 22.5 and becomes 23.
int KeyCapChip::scaled(double x, double s)
{
    if (s == 1.0)
        return static_cast<int>(std::lround(x));
    return static_cast<int>(std::round(x * s)); // std::round rounds halves away from zero
}

KeyCapChipMetrics KeyCapChip::metrics(Scale scale, double s)
{
    const double side = scale == Scale::compact ? 15 : scale == Scale::standard ? 18 : 22;
    return {scaled(side, s), scaled(6, s), scaled(4, s), scaled(2, s)};
}

KeyCapChip::KeyCapChip(const QString& text, Style style, Scale scale, std::optional<QString> prefix, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style), m_scale(scale), m_prefix(std::move(prefix))
{
    // The corners outside the rounded cap let the parent show through.
    setAttribute(Qt::WA_TranslucentBackground);
}

void KeyCapChip::setText(const QString& text)
{
    m_text = text;
    // The size hint depends on the text, so the layout has to ask again; a repaint alone would
    // keep the old size.
    updateGeometry();
    update();
}

void KeyCapChip::setPrefix(std::optional<QString> prefix)
{
    m_prefix = std::move(prefix);
    updateGeometry();
    update();
}

void KeyCapChip::setInterfaceScale(double s)
{
    m_interfaceScale = s;
    updateGeometry();
    update();
}

void KeyCapChip::setDark(bool dark)
{
    m_dark = dark;
    // Dark mode changes colours but not the size, so a repaint is enough.
    update();
}

QFont KeyCapChip::chipFont(const QFont& base, Scale scale, double s)
{
    // The caption 2, caption and body text styles of the kit, scaled as every text of it is.
    const kit::TextStyle style = scale == Scale::compact ? kit::TextStyle::caption2
                                 : scale == Scale::standard ? kit::TextStyle::caption
                                                            : kit::TextStyle::body;
    QFont f = base;
    f.setPixelSize(kit::InterfaceMetrics::scaledFont(style, s).pixelSize());
    return f;
}

QFont KeyCapChip::prefixFont(const QFont& base, Scale scale, double s)
{
    // The secondary text scale: four fifths of the cap's own size.
    QFont f = chipFont(base, scale, s);
    // A 12 pixel cap font gives 9.6, rounded to 10. The lower bound of 1 is there because QFont
    // does not accept a pixel size of zero.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pixelSize() * 0.8))));
    return f;
}

QSize KeyCapChip::sizeFor(const QString& text, const std::optional<QString>& prefix, Scale scale, double s, const QFont& base)
{
    const auto m = metrics(scale, s);
    const QFontMetrics fm(chipFont(base, scale, s));
    int width = fm.horizontalAdvance(text);
    if (prefix)
        width += QFontMetrics(prefixFont(base, scale, s)).horizontalAdvance(*prefix) + m.prefixSpacing;
    width += 2 * m.horizontalInset;
    const int height = std::max(m.minimumSide, fm.height());
    // A narrow text is widened to minimumSide, so a standard cap at scale 1 is at least 18 wide
    // and 18 high.
    return {std::max(width, m.minimumSide), height};
}

void KeyCapChip::paint(QPainter& p, const QRectF& rect, const QString& text, const std::optional<QString>& prefix,
                       Style style, Scale scale, double s, bool dark, const QFont& base)
{
    const auto m = metrics(scale, s);
    // The painter belongs to the caller, so its pen, brush, font and hints are restored on both
    // ways out.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The outline is one pixel wide and centred on its path. Drawn from 0.5 to 17.5 in an 18 pixel
    // rectangle, it covers 0 to 18 and is not cut off at the edge.
    const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (style == Style::filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(255, 255, 255, 26) : QColor(0, 0, 0, 20));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(dark ? QColor(255, 255, 255, 51) : QColor(0, 0, 0, 46), 1));
    }
    p.drawPath(kit::roundedRectPath(r, m.cornerRadius));
    const QFont font = chipFont(base, scale, s);
    p.setFont(font);
    p.setPen(dark ? QColor(255, 255, 255, 153) : QColor(0, 0, 0, 153));
    // The return glyph sits high in most fonts.
    const QRectF textRect = text == QStringLiteral("↵") ? r.translated(0, 1.1) : r;
    if (!prefix) {
        p.drawText(textRect, Qt::AlignCenter, text);
        p.restore();
        return;
    }
    // A row centred as one: the side mark at the secondary scale, scaled 2 apart from the cap.
    const QFont small = prefixFont(base, scale, s);
    const double prefixWidth = QFontMetricsF(small).horizontalAdvance(*prefix);
    const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
    const double rowWidth = prefixWidth + m.prefixSpacing + textWidth;
    // With a prefix of 6, spacing of 2 and text of 8, the row is 16 wide; around a centre of 11 it
    // starts at 3.
    const double left = r.center().x() - rowWidth / 2;
    p.setFont(small);
    p.drawText(QRectF(left, r.top(), prefixWidth, r.height()), Qt::AlignCenter, *prefix);
    p.setFont(font);
    // The vertical position comes from textRect, so the shift for the return glyph applies to the
    // text and not to the prefix.
    p.drawText(QRectF(left + prefixWidth + m.prefixSpacing, textRect.top(), textWidth, textRect.height()), Qt::AlignCenter,
               text);
    p.restore();
}

QSize KeyCapChip::sizeHint() const
{
    return sizeFor(m_text, m_prefix, m_scale, m_interfaceScale, font());
}

void KeyCapChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_text, m_prefix, m_style, m_scale, m_interfaceScale, m_dark, font());
}

} // namespace kv
