#pragma once
// For tests of lists that draw the launcher's entry tile: how a tile drawn at `square` of a
// rendered list compares with the launcher's own tile painted there.

#include "launcher/ui/launcher_list_view.h"

#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace kv::launcher_ui {

struct EntryTileComparison {
    int painted = 0;   // pixels the launcher's tile covers
    int differing = 0; // of those and their surroundings, pixels whose coverage differs by more than 8
};

inline EntryTileComparison compareWithEntryTile(const QImage& shown, const QRectF& square, const QString& symbol, IconTint tint, bool dark)
{
    QImage expected(shown.size(), QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        paintEntryTile(painter, square, symbol, tint, dark);
    }
    EntryTileComparison result;
    for (int y = int(square.top()); y < int(square.bottom()); ++y)
        for (int x = int(square.left()); x < int(square.right()); ++x) {
            result.painted += qAlpha(expected.pixel(x, y)) > 0;
            result.differing += std::abs(qAlpha(shown.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 8;
        }
    return result;
}

} // namespace kv::launcher_ui
