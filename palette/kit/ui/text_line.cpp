#include "palette/kit/ui/text_line.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLine>

namespace kv::kit {

namespace {

QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

// Right-to-left letters anywhere: the painter's own calls handle such a line (its runs, its
// shortening), and this one takes them.
bool hasRightToLeft(const QString& text)
{
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace

TextLine::TextLine(const QString& text, const QFont& font, QPaintDevice* device, double maxWidth, Qt::TextElideMode mode)
    : m_text(oneLine(text)), m_layout(m_text, font, device)
{
    // The layout is kept for drawing: shaped once, not again at the draw.
    m_layout.setCacheEnabled(true);
    if (hasRightToLeft(m_text) || QGuiApplication::layoutDirection() == Qt::RightToLeft) {
        const QFontMetricsF metrics(device ? QFont(font, device) : font);
        if (mode != Qt::ElideNone)
            m_text = metrics.elidedText(m_text, mode, std::max(0.0, maxWidth));
        m_width = metrics.horizontalAdvance(m_text);
        m_painterDraws = true;
        return;
    }
    layOut();
    if (mode == Qt::ElideNone || m_width <= maxWidth)
        return;
    // Wider than the room: shortened as the font's metrics shorten it, then laid out again.
    const QFont deviceFont = device ? QFont(font, device) : font;
    m_text = QFontMetricsF(deviceFont).elidedText(m_text, mode, std::max(0.0, maxWidth));
    m_layout.setText(m_text);
    layOut();
}

void TextLine::layOut()
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    // Left to right, as the painter runs a left-to-right interface's text, whatever the
    // direction of its first letters (right-to-left text and interfaces take the painter's path).
    option.setTextDirection(Qt::LeftToRight);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    QTextLine line = m_layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(0x01000000);
        line.setPosition(QPointF(0, 0));
    }
    m_layout.endLayout();
    m_width = line.isValid() ? line.horizontalAdvance() : 0;
    m_height = line.isValid() ? line.ascent() + line.descent() : 0;
}

void TextLine::draw(QPainter& painter, const QRectF& box, Qt::Alignment align) const
{
    if (m_text.isEmpty())
        return;
    if (m_painterDraws) {
        const Qt::Alignment vertical = align & Qt::AlignVertical_Mask ? Qt::Alignment() : Qt::AlignVCenter;
        painter.drawText(box, int(align | vertical), m_text);
        return;
    }
    double x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - m_width;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - m_width) / 2;
    double y = box.top() + (box.height() - m_height) / 2;
    if (align & Qt::AlignTop)
        y = box.top();
    else if (align & Qt::AlignBottom)
        y = box.bottom() - m_height;
    // Wider or taller than its box (a letter too wide to shorten): cut at the box, as the
    // painter's text is.
    if (m_width > box.width() || m_height > box.height()) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
        m_layout.draw(&painter, QPointF(x, y));
        painter.restore();
        return;
    }
    m_layout.draw(&painter, QPointF(x, y));
}

} // namespace kv::kit
