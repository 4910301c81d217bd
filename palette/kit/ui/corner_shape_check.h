#pragma once
// For tests of drawing: whether a painted rounded shape's top-left corner follows the kit's
// continuous corner (roundedRectPath) or a circular one. A pixel misses where the painting and
// the shape's own coverage disagree on being painted at all, so tints and glass read alike.

#include "palette/kit/ui/kit_widget.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace kv::kit {

struct CornerMisses {
    int continuous = 0;
    int circular = 0;
};

// `shown` is the painting, in the coordinates of `rect`; the `extent`-pixel square at the
// rectangle's top-left is compared. `withEdge` adds a 1-pixel outline, for shapes drawn with
// a border over their fill.
inline CornerMisses cornerMisses(const QImage& shown, const QRectF& rect, double radius, int extent, bool withEdge = false)
{
    const auto coverage = [&](const QPainterPath& path) {
        QImage image(shown.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, Qt::black);
        if (withEdge)
            painter.strokePath(path, QPen(Qt::black, 1));
        return image;
    };
    const auto misses = [&](const QImage& reference) {
        int count = 0;
        const int top = int(rect.top());
        const int left = int(rect.left());
        for (int y = top; y < top + extent; ++y)
            for (int x = left; x < left + extent; ++x)
                count += (qAlpha(shown.pixel(x, y)) > 0) != (qAlpha(reference.pixel(x, y)) > 0);
        return count;
    };
    QPainterPath circular;
    circular.addRoundedRect(rect, radius, radius);
    return {misses(coverage(roundedRectPath(rect, radius))), misses(coverage(circular))};
}

} // namespace kv::kit
