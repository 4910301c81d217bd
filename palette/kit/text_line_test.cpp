// A line laid out once draws the pixels the painter's own calls draw for the same text, box and
// font, shortened where they shorten it, and measures what they measure.
#include "palette/kit/ui/text_line.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace kv::kit {
namespace {

// At twice the pixel density, and at 144 dots per inch where a font in points grows with it.
QImage canvas(bool dense)
{
    QImage image(360, 40, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    if (dense) {
        image.setDotsPerMeterX(5669);
        image.setDotsPerMeterY(5669);
    }
    image.fill(Qt::white);
    return image;
}

TEST(TextLine, DrawsAndMeasuresWhatThePaintersOwnCallsDo)
{
    struct Case {
        QString text;
        double room;
        Qt::Alignment align;
        Qt::TextElideMode mode;
        double box = 0; // the box's width when narrower than the room: the text is cut at it
    };
    const Case cases[] = {
        {QStringLiteral("Visual Studio Code"), 170, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("A name far too long for the little room it is given here"), 90, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("~/Documents/projects/very/deep/folder/notes.md"), 100, Qt::AlignLeft, Qt::ElideMiddle},
        {QStringLiteral("Application"), 170, Qt::AlignRight, Qt::ElideNone},
        {QStringLiteral("Übersicht — Ελληνικά"), 170, Qt::AlignHCenter, Qt::ElideRight},
        {QStringLiteral("שלום עולם and more"), 170, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("مرحبا بالعالم الكبير جدا جدا جدا"), 80, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("Calculator"), 170, Qt::AlignLeft, Qt::ElideRight, 30},
        {QStringLiteral("W"), 3, Qt::AlignLeft, Qt::ElideRight},
        {QString(), 100, Qt::AlignLeft, Qt::ElideRight},
    };
    QFont pixels;
    pixels.setPixelSize(13);
    QFont points;
    points.setPointSizeF(9.5);
    for (const auto& [font, dense] : {std::pair{pixels, false}, std::pair{points, true}})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + (dense ? " in points at 144 dpi" : " in pixels"));
        const QRectF box(4, 2, c.box > 0 ? c.box : c.room, 16);
        QImage expected = canvas(dense);
        QString shortened;
        {
            QPainter p(&expected);
            p.setFont(font);
            p.setPen(Qt::black);
            const QFontMetricsF metrics(QFont(font, &expected));
            shortened = c.mode == Qt::ElideNone ? c.text : metrics.elidedText(c.text, c.mode, c.room);
            p.drawText(box, c.align | Qt::AlignVCenter, shortened);
        }
        QImage drawn = canvas(dense);
        {
            QPainter p(&drawn);
            p.setFont(font);
            p.setPen(Qt::black);
            const TextLine line(c.text, p.font(), p.device(), c.room, c.mode);
            EXPECT_EQ(line.text(), shortened);
            EXPECT_NEAR(line.width(), QFontMetricsF(QFont(font, &drawn)).horizontalAdvance(shortened), 0.01);
            line.draw(p, box, c.align);
        }
        EXPECT_TRUE(drawn == expected);
    }
}

} // namespace
} // namespace kv::kit
