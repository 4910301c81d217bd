#pragma once
// The result of typesetting: a rectangle measured from a baseline (y grows upwards) and the
// glyph runs and filled rules to draw in it.

#include <QFont>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <QVector>

#include <variant>
#include <vector>

class QPainter;

namespace kv {

struct MathBox {
    struct Glyphs {
        QRawFont font;
        QVector<quint32> glyphs;
        QVector<QPointF> points; // baseline coordinates, y up
    };
    using Mark = std::variant<Glyphs, QRectF>; // a rule is a rectangle in baseline coordinates (y up)

    double width = 0;
    double ascent = 0;
    double descent = 0;
    double italicCorrection = 0;
    std::vector<Mark> marks;

    static MathBox glyph(quint32 glyph, const QRawFont& font);
    // The text as the text layout sets it in the font (with substitute fonts where it lacks a
    // character).
    static MathBox text(const QString& text, const QFont& font);
    void place(const MathBox& child, double dx, double dy);
    // Draws with the baseline's left end at `origin` (painter coordinates, y down) in `color`.
    void draw(QPainter& painter, QPointF origin, const QColor& color, double scale = 1.0) const;
};

} // namespace kv

#include <QMetaType>
#include <memory>
Q_DECLARE_METATYPE(std::shared_ptr<const kv::MathBox>)
