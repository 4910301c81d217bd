#include "ai/window/ui/context_card_surface.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace kv {
namespace {

// The card drawn alone on a clear ground, at scale 1.
QImage drawn(kit::Appearance appearance)
{
    kit::KitEnvironment environment;
    environment.setAppearance(appearance);
    // Inside a window, as in the chat: a window's own glass would fill it square.
    QWidget window;
    auto& card = *new ContextCardSurface(environment, &window);
    card.resize(300 + 2 * ContextCardSurface::shadowMargin, 160 + 2 * ContextCardSurface::shadowMargin);
    QImage image(card.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    card.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(ContextCardSurface, RoundsItsCornersByTheCardRadiusAndCastsItsShadowDownward)
{
    for (const auto appearance : {kit::Appearance::light, kit::Appearance::dark}) {
        const QImage image = drawn(appearance);
        constexpr int m = ContextCardSurface::shadowMargin;
        const int right = image.width() - m;
        const int bottom = image.height() - m;
        const int middle = image.width() / 2;
        EXPECT_EQ(qAlpha(image.pixel(middle, image.height() / 2)), 255);
        // A corner of radius 12 would cover the pixel 4 in along the diagonal whole; the
        // continuous corner of 16 crosses it, and leaves the one 2 in to the shadow.
        for (const auto& [inset, most] : {std::pair{4, 200}, std::pair{2, 64}})
            for (const QPoint corner : {QPoint(m + inset, m + inset), QPoint(right - 1 - inset, m + inset),
                                        QPoint(m + inset, bottom - 1 - inset), QPoint(right - 1 - inset, bottom - 1 - inset)})
                EXPECT_LT(qAlpha(image.pixel(corner)), most) << corner.x() << "," << corner.y();
        EXPECT_GT(qAlpha(image.pixel(m + 7, m + 7)), 230);
        // The edges are straight once past the corners.
        EXPECT_EQ(qAlpha(image.pixel(m + 26, m)), 255);
        // Black at 18 % blurred by 12 and moved 4 down: darker below the card than above it,
        // nothing past its reach, and never darker than 18 %.
        const int below = qAlpha(image.pixel(middle, bottom + 3));
        const int above = qAlpha(image.pixel(middle, m - 4));
        EXPECT_GT(below, above);
        EXPECT_GT(below, 10);
        EXPECT_LE(below, 46);
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        const QRgb shade = image.pixel(middle, bottom + 3);
        EXPECT_LT(qRed(shade) + qGreen(shade) + qBlue(shade), 6); // black
    }
}

} // namespace
} // namespace kv
