// A line laid out once draws the pixels the painter's own calls draw for the same text, box and
// font, shortened where they shorten it, and measures what they measure.
#include "palette/kit/ui/text_line.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace kv::kit {
namespace {

QImage canvas()
{
    QImage image(360, 40, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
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
    };
    const Case cases[] = {
        {QStringLiteral("Visual Studio Code"), 170, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("A name far too long for the little room it is given here"), 90, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("~/Documents/projects/very/deep/folder/notes.md"), 100, Qt::AlignLeft, Qt::ElideMiddle},
        {QStringLiteral("Application"), 170, Qt::AlignRight, Qt::ElideNone},
        {QStringLiteral("Übersicht — Ελληνικά"), 170, Qt::AlignHCenter, Qt::ElideRight},
        {QStringLiteral("שלום עולם and more"), 170, Qt::AlignLeft, Qt::ElideRight},
        {QStringLiteral("مرحبا بالعالم الكبير جدا جدا جدا"), 80, Qt::AlignLeft, Qt::ElideRight},
        {QString(), 100, Qt::AlignLeft, Qt::ElideRight},
    };
    QFont font;
    font.setPixelSize(13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QRectF box(4, 2, c.room, 16);
        QImage expected = canvas();
        QString shortened;
        {
            QPainter p(&expected);
            p.setFont(font);
            p.setPen(Qt::black);
            const QFontMetricsF metrics(QFont(font, &expected));
            shortened = c.mode == Qt::ElideNone ? c.text : metrics.elidedText(c.text, c.mode, c.room);
            p.drawText(box, c.align | Qt::AlignVCenter, shortened);
        }
        QImage drawn = canvas();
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
