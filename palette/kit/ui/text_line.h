#pragma once
// One line of text laid out once and then measured, shortened and drawn from that one layout.
// Measuring a string, eliding it and drawing it with the painter's own calls shapes it three
// times over; a list that paints a dozen rows a frame spends most of its text time doing that.
// Drawn where QPainter::drawText would put the same line in the same box, with the same font.

#include <QRectF>
#include <QString>
#include <QTextLayout>

class QFont;
class QPainter;
class QPaintDevice;

namespace kv::kit {

class TextLine {
public:
    // `text` laid out in `font` for `device` (the painter's, or null for the screen), shortened
    // with an ellipsis by `mode` to `maxWidth` when it is wider. Line breaks and tabs read as
    // spaces.
    TextLine(const QString& text, const QFont& font, QPaintDevice* device, double maxWidth,
             Qt::TextElideMode mode = Qt::ElideRight);
    TextLine(const TextLine&) = delete;
    TextLine& operator=(const TextLine&) = delete;

    // What is drawn: the text, or its shortened form.
    const QString& text() const { return m_text; }
    // Its advance, as QFontMetricsF::horizontalAdvance gives it.
    double width() const { return m_width; }
    // Draws the line in `box` with the painter's pen: left, right or centred across, and
    // centred down the box unless `align` asks for its top or bottom.
    void draw(QPainter& painter, const QRectF& box, Qt::Alignment align) const;

private:
    void layOut();

    QString m_text;
    QTextLayout m_layout;
    double m_width = 0;
    double m_height = 0;
    bool m_painterDraws = false;
};

} // namespace kv::kit
