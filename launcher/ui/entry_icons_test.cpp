#include "launcher/ui/entry_icons.h"

#include <gtest/gtest.h>

namespace kv::launcher_ui {
namespace {

TEST(EntryIconLoader, OneLoadPerIconAndGenerationAndTilesNeverLoad)
{
    std::int64_t generation = 0;
    std::vector<std::function<void(QImage)>> pending;
    std::optional<QImage> inCache;
    EntryIconLoader loader({[&](const EntryIcon&, const QUrl&) { return inCache; },
                            [&](const EntryIcon&, const QUrl&, QObject*, std::function<void(QImage)> done) {
                                pending.push_back(std::move(done));
                            },
                            [&] { return generation; }});
    AppEntry app;
    app.id = "/apps/a.desktop";
    app.kind = AppEntry::Kind::application;
    int redraws = 0;
    loader.load(app, [&] { ++redraws; });
    loader.load(app, [&] { ++redraws; });
    EXPECT_EQ(loader.loadsStarted(), 1) << "the same request loads once";
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    pending.front()(image);
    EXPECT_EQ(redraws, 1);
    EXPECT_TRUE(loader.cached(app));

    // A new icon-style generation reloads once; a result from the old one is dropped.
    generation = 1;
    EXPECT_FALSE(loader.cached(app));
    loader.load(app, [&] { ++redraws; });
    EXPECT_EQ(loader.loadsStarted(), 2);
    generation = 2;
    pending.back()(image);
    EXPECT_EQ(redraws, 1);

    AppEntry tile = app;
    tile.id = "command:x";
    tile.iconOverride = EntryIcon::tile("star", IconTint::blue);
    loader.load(tile, {});
    EXPECT_EQ(loader.loadsStarted(), 2) << "tiles are drawn, not loaded";
    inCache = image;
    EXPECT_TRUE(loader.cached(app)) << "a cache hit shows at once";
}

} // namespace
} // namespace kv::launcher_ui
