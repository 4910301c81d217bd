#include "launcher/apps/icon_cache.h"
#include "launcher/apps/icon_theme.h"

#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QDir>
#include <QImage>
#include <QObject>

#include <gtest/gtest.h>

namespace kv {
namespace {

class IconThemeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        base = home.path() + "/icons";
        home.writeFile("icons/Fixture/index.theme",
                       "[Icon Theme]\nName=Fixture\nInherits=Parent\n"
                       "Directories=16x16/apps,48x48/apps,scalable/apps,48x48@2/apps\n"
                       "[16x16/apps]\nSize=16\nType=Fixed\n"
                       "[48x48/apps]\nSize=48\nType=Threshold\n"
                       "[48x48@2/apps]\nSize=48\nScale=2\nType=Fixed\n"
                       "[scalable/apps]\nSize=128\nMinSize=64\nMaxSize=256\nType=Scalable\n");
        home.writeFile("icons/Parent/index.theme", "[Icon Theme]\nName=Parent\nDirectories=32x32/apps\n[32x32/apps]\nSize=32\nType=Fixed\n");
        home.writeFile("icons/hicolor/index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n[48x48/apps]\nSize=48\nType=Fixed\n");
        png("icons/Fixture/16x16/apps/editor.png", 16);
        png("icons/Fixture/48x48/apps/editor.png", 48);
        png("icons/Fixture/48x48@2/apps/editor.png", 96);
        home.writeFile("icons/Fixture/scalable/apps/editor.svg",
                       "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>");
        png("icons/Parent/32x32/apps/viewer.png", 32);
        png("icons/hicolor/48x48/apps/mail.png", 48);
        png("pixmaps/legacy.xpm.png", 20);
        png("pixmaps/legacy.png", 20);
    }
    void png(const QString& relative, int size)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        const QString path = home.path() + "/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(image.save(path, "PNG"));
    }
    IconThemeResolver resolver() { return IconThemeResolver("Fixture", {base}, {home.path() + "/pixmaps"}); }
    QString at(const QString& relative) { return home.path() + "/" + relative; }

    testing::TemporaryHome home;
    QString base;
};

TEST_F(IconThemeTest, SizesInheritanceAndFallbacks)
{
    const IconThemeResolver r = resolver();
    EXPECT_EQ(r.lookup("editor", 16), at("icons/Fixture/16x16/apps/editor.png"));
    EXPECT_EQ(r.lookup("editor", 48), at("icons/Fixture/48x48/apps/editor.png"));
    EXPECT_EQ(r.lookup("editor", 50), at("icons/Fixture/48x48/apps/editor.png")); // within the threshold
    EXPECT_EQ(r.lookup("editor", 48, 2), at("icons/Fixture/48x48@2/apps/editor.png"));
    EXPECT_EQ(r.lookup("editor", 200), at("icons/Fixture/scalable/apps/editor.svg"));
    EXPECT_EQ(r.lookup("editor", 20), at("icons/Fixture/16x16/apps/editor.png")); // the closest size
    EXPECT_EQ(r.lookup("viewer", 48), at("icons/Parent/32x32/apps/viewer.png"));
    EXPECT_EQ(r.lookup("mail", 48), at("icons/hicolor/48x48/apps/mail.png"));
    EXPECT_EQ(r.lookup("legacy.png", 48), at("pixmaps/legacy.png"));
    EXPECT_EQ(r.lookup(at("pixmaps/legacy.png"), 48), at("pixmaps/legacy.png"));
    EXPECT_FALSE(r.lookup(at("pixmaps/none.png"), 48));
    EXPECT_FALSE(r.lookup("missing", 48));
    EXPECT_FALSE(r.lookup("../hicolor/48x48/apps/mail", 48));
    EXPECT_FALSE(r.lookup("", 48));
}

TEST_F(IconThemeTest, CacheDecodesOffTheMainThreadIntoTheStandardSquareAndForgetsOnInvalidate)
{
    const QString desktop = home.writeFile("apps/editor.desktop", "[Desktop Entry]\nType=Application\nName=E\nExec=e\nIcon=editor\n");
    IconCache cache(std::make_shared<IconThemeResolver>(resolver()));
    const EntryIcon icon = EntryIcon::file(7);
    const QUrl url = QUrl::fromLocalFile(desktop);
    EXPECT_FALSE(cache.lookup(icon, url));
    QObject context;
    std::optional<QImage> loaded;
    cache.loadFileIcon(icon, url, &context, [&](QImage image) { loaded = image; });
    ASSERT_TRUE(testing::waitUntil([&] { return loaded.has_value(); }));
    EXPECT_EQ(loaded->size(), QSize(IconCache::kPixels, IconCache::kPixels));
    ASSERT_TRUE(cache.lookup(icon, url));
    EXPECT_EQ(IconCache::visibleExtent(*loaded), 1.0);
    EXPECT_FALSE(cache.lookup(EntryIcon::file(8), url)); // a new stamp is a new icon
    cache.invalidate();
    EXPECT_FALSE(cache.lookup(icon, url));

    const QString none = home.writeFile("apps/none.desktop", "[Desktop Entry]\nType=Application\nName=N\nExec=n\nIcon=nothing\n");
    EXPECT_TRUE(cache.loadFileIconNow(icon, QUrl::fromLocalFile(none)).isNull());
}

TEST(IconCacheTest, MakeImageAndVisibleExtent)
{
    QImage source(10, 10, QImage::Format_ARGB32);
    source.fill(Qt::blue);
    const auto [image, cost] = IconCache::makeImage(source, QRectF(24, 24, 48, 48));
    EXPECT_EQ(cost, 96 * 96 * 4);
    EXPECT_DOUBLE_EQ(*IconCache::visibleExtent(image), 0.5);
    QImage empty(4, 4, QImage::Format_ARGB32);
    empty.fill(Qt::transparent);
    EXPECT_FALSE(IconCache::visibleExtent(empty));
    QImage faint(4, 4, QImage::Format_ARGB32);
    faint.fill(QColor(0, 0, 0, 15));
    EXPECT_FALSE(IconCache::visibleExtent(faint));
}

} // namespace
} // namespace kv
