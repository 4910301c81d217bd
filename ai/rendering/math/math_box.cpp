/*
 * Makes boxes from one glyph or a laid-out string, merges them into larger boxes and paints the
 * result. Qt measures y downwards and a box upwards, so the sign is flipped once when a box is
 * made and once more when it is drawn; merging works in box coordinates alone.
 */
#include "ai/rendering/math/math_box.h"

#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <limits>

namespace kv {

// Bounds from -7 to 2 give ascent 7 and descent 2. A glyph lying wholly above the baseline gets
// descent 0, not a negative one.
MathBox MathBox::glyph(quint32 glyph, const QRawFont& font)
{
    MathBox box;
    const QRectF bounds = font.boundingRect(glyph); // y down
    const QList<QPointF> advances = font.advancesForGlyphIndexes(QList<quint32>{glyph});
    box.width = advances.isEmpty() ? 0 : advances.front().x();
    box.ascent = std::max(0.0, -bounds.top());
    box.descent = std::max(0.0, bounds.bottom());
    box.marks.push_back(Glyphs{font, {glyph}, {QPointF(0, 0)}});
    return box;
}

MathBox MathBox::text(const QString& text, const QFont& font)
{
    MathBox box;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return box;
    }
    // Only one line is created, so it must be too wide to wrap. The division leaves room for the
    // layout's fixed-point numbers, which the largest int would overflow.
    line.setLineWidth(std::numeric_limits<int>::max() / 256);
    layout.endLayout();
    box.width = line.naturalTextWidth();
    // Glyph positions count down from the line's top: with an ascent of 12, a glyph at y 12 lands
    // at 0 and one at y 10 is raised by 2.
    const double baseline = line.ascent();
    QRectF ink;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        Glyphs glyphs{run.rawFont(), run.glyphIndexes(), {}};
        const QList<QPointF> positions = run.positions();
        for (qsizetype k = 0; k < positions.size(); ++k) {
            // Ink bounds: a space has none.
            const QRectF bounds = run.rawFont().boundingRect(glyphs.glyphs[k]);
            if (!bounds.isEmpty())
                ink = ink.isNull() ? bounds.translated(positions[k]) : ink.united(bounds.translated(positions[k]));
            glyphs.points.push_back(QPointF(positions[k].x(), baseline - positions[k].y()));
        }
        box.marks.push_back(std::move(glyphs));
    }
    // Text without ink, such as spaces, keeps its width but has no height.
    if (!ink.isNull()) {
        box.ascent = std::max(0.0, baseline - ink.top());
        box.descent = std::max(0.0, ink.bottom() - baseline);
    }
    return box;
}

// A positive dy raises the child: ascent 5 and descent 2 moved by 3 need ascent 8 and no descent.
// The box only grows, and never to the left: a negative dx puts marks outside its width.
void MathBox::place(const MathBox& child, double dx, double dy)
{
    width = std::max(width, child.width + dx);
    ascent = std::max(ascent, child.ascent + dy);
    descent = std::max(descent, child.descent - dy);
    marks.reserve(marks.size() + child.marks.size());
    for (const Mark& mark : child.marks) {
        if (const auto* rule = std::get_if<QRectF>(&mark)) {
            marks.push_back(rule->translated(dx, dy));
        } else {
            Glyphs glyphs = std::get<Glyphs>(mark);
            for (QPointF& point : glyphs.points)
                point += QPointF(dx, dy);
            marks.push_back(std::move(glyphs));
        }
    }
}

void MathBox::draw(QPainter& painter, QPointF origin, const QColor& color, double scale) const
{
    painter.save();
    // Moving before scaling keeps the origin itself unscaled: with origin (100, 50) and scale 2,
    // the point (3, 4) is painted at (106, 42).
    painter.translate(origin);
    painter.scale(scale, scale);
    painter.setPen(color);
    for (const Mark& mark : marks) {
        if (const auto* rule = std::get_if<QRectF>(&mark)) {
            // Flip into the painter's y-down space.
            painter.fillRect(QRectF(rule->left(), -rule->bottom(), rule->width(), rule->height()), color);
            continue;
        }
        const Glyphs& glyphs = std::get<Glyphs>(mark);
        QGlyphRun run;
        run.setRawFont(glyphs.font);
        run.setGlyphIndexes(glyphs.glyphs);
        QVector<QPointF> points;
        points.reserve(glyphs.points.size());
        for (const QPointF& point : glyphs.points)
            points.push_back(QPointF(point.x(), -point.y()));
        run.setPositions(points);
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    painter.restore();
}

} // namespace kv
