#include "core/zlib.h"
#include "launcher/apps/icon_cache.h"
#include "launcher/apps/icon_theme.h"

#include "testing/event_loop.h"
#include "testing/temp_home.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QImage>
#include <QObject>

#include <QPainter>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Inheritance is depth first in the order a theme names its parents, with "hicolor" after
// every theme even when a theme names it early: a grandparent's icon wins over hicolor's.
TEST_F(IconThemeTest, InheritanceIsDepthFirstWithHicolorLastAndLooseIconsAfterThemes)
{
    home.writeFile("icons/Child/index.theme", "[Icon Theme]\nName=Child\nInherits=hicolor,Middle,Other\nDirectories=\n");
    home.writeFile("icons/Middle/index.theme", "[Icon Theme]\nName=Middle\nInherits=Deep\nDirectories=\n");
    home.writeFile("icons/Other/index.theme", "[Icon Theme]\nName=Other\nInherits=Child\n"
                                             "Directories=48x48/apps\n[48x48/apps]\nSize=48\nType=Fixed\n");
    home.writeFile("icons/Deep/index.theme", "[Icon Theme]\nName=Deep\nInherits=Middle\n"
                                            "Directories=48x48/apps\n[48x48/apps]\nSize=48\nType=Fixed\n");
    png("icons/Deep/48x48/apps/mail.png", 48);
    png("icons/Other/48x48/apps/mail.png", 48);
    png("icons/loose.png", 16);
    const IconThemeResolver r("Child", {base}, {home.path() + "/pixmaps"});
    EXPECT_EQ(r.themeChain(), (QStringList{"Child", "Middle", "Deep", "Other", "hicolor"}));
    EXPECT_EQ(r.lookup("mail", 48), at("icons/Deep/48x48/apps/mail.png"));
    EXPECT_EQ(r.lookup("loose", 48), at("icons/loose.png"));
    EXPECT_EQ(IconThemeResolver("Missing", {base}, {}).themeChain(), (QStringList{"Missing", "hicolor"}));
}

// A theme's index as editors on other systems save it, with a byte order mark and CRLF line ends,
// is read whole: its first group names the theme's folders.
TEST_F(IconThemeTest, AThemeIndexWithAByteOrderMarkAndCrlfLinesIsRead)
{
    home.writeFile("icons/Marked/index.theme", "\xEF\xBB\xBF[Icon Theme]\r\nName=Marked\r\nDirectories=48x48/apps\r\n"
                                              "[48x48/apps]\r\nSize=48\r\nType=Fixed\r\n");
    png("icons/Marked/48x48/apps/writer.png", 48);
    EXPECT_EQ(IconThemeResolver("Marked", {base}, {}).lookup("writer", 48), at("icons/Marked/48x48/apps/writer.png"));
}

// A name no theme has falls back to its more generic names, through the whole chain, and only
// after the exact name was looked for everywhere, loose icons too.
TEST_F(IconThemeTest, ANameNoThemeHasFallsBackToItsGenericNames)
{
    png("icons/Parent/32x32/apps/preferences-system.png", 32);
    png("icons/Fixture/48x48/apps/preferences-system-windows.png", 48);
    png("pixmaps/preferences-system-windows-rules.png", 20);
    const IconThemeResolver r = resolver();
    const struct {
        const char* name;
        std::optional<QString> found;
    } cases[] = {
        {"preferences-system-windows-actions", at("icons/Fixture/48x48/apps/preferences-system-windows.png")},
        {"preferences-system-tabbox", at("icons/Parent/32x32/apps/preferences-system.png")},
        {"preferences-system-windows-rules", at("pixmaps/preferences-system-windows-rules.png")},
        {"mail-unread", at("icons/hicolor/48x48/apps/mail.png")},
        {"editor-", at("icons/Fixture/48x48/apps/editor.png")},
        {"-preferences", std::nullopt},
        {"unknown-thing", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.lookup(QString::fromLatin1(c.name), 48), c.found) << c.name;
}

// A theme's index that is a FIFO is never waited on (nothing writes to it, so its reader would
// wait for good, and every icon with it): the theme then has no folders of its own.
TEST_F(IconThemeTest, AThemeIndexThatIsAFifoHoldsNoLookUp)
{
    QDir().mkpath(home.path() + "/icons/Piped/48x48/apps");
    png("icons/Piped/48x48/apps/tool.png", 48);
    ASSERT_EQ(::mkfifo(QFile::encodeName(home.path() + "/icons/Piped/index.theme").constData(), 0600), 0);
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto found = std::make_shared<std::optional<QString>>();
    const QString folder = base;
    // On a thread of its own: a reader held by the FIFO would otherwise hold the test for good.
    std::thread([answered, found, folder] {
        const IconThemeResolver piped("Piped", {folder}, {});
        *found = piped.lookup("mail", 48);
        answered->store(true);
    }).detach();
    ASSERT_TRUE(testing::waitUntil([&] { return answered->load(); }, std::chrono::seconds(30))) << "the look-up waits on the FIFO";
    EXPECT_EQ(*found, at("icons/hicolor/48x48/apps/mail.png")) << "what the themes it falls back to have is still found";
}

TEST_F(IconThemeTest, ADesktopThatNamesNoThemeGetsAdwaitaWhereItIsInstalled)
{
    EXPECT_EQ(IconThemeResolver::defaultThemeName({base}), "hicolor");
    home.writeFile("icons/Adwaita/index.theme", "[Icon Theme]\nName=Adwaita\nInherits=hicolor\nDirectories=\n");
    EXPECT_EQ(IconThemeResolver::defaultThemeName({home.path() + "/none", base}), "Adwaita");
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

TEST_F(IconThemeTest, APipeNamedAsADesktopFileOrAnIconLoadsNothingAndHoldsNoReader)
{
    const auto pipeAt = [&](const QString& relative) {
        const QString path = home.path() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    };
    const std::vector<QString> pipes = {pipeAt("apps/trap.desktop"), pipeAt("files/picture.png"), pipeAt("files/named.png")};
    const QString pointing = home.writeFile("apps/pointing.desktop",
                                            "[Desktop Entry]\nType=Application\nName=P\nExec=p\nIcon=" + pipes[2].toUtf8() + "\n");
    // A reader still waiting on a pipe at the end gets its end of file, so the pool can stop.
    const auto release = qScopeGuard([&] {
        for (const QString& pipe : pipes)
            if (const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                ::close(fd);
    });
    IconCache cache(std::make_shared<IconThemeResolver>(resolver()));
    QObject context;
    std::vector<std::optional<QImage>> loaded(3);
    const QString files[] = {pipes[0], pipes[1], pointing};
    for (std::size_t i = 0; i < loaded.size(); ++i)
        cache.loadFileIcon(EntryIcon::file(1), QUrl::fromLocalFile(files[i]), &context, [&loaded, i](QImage image) { loaded[i] = image; });
    ASSERT_TRUE(testing::waitUntil([&] { return std::ranges::all_of(loaded, [](const auto& l) { return l.has_value(); }); }));
    for (const auto& image : loaded)
        EXPECT_TRUE(image->isNull());
}

// A name no theme has is looked for once: the resolver remembers the miss (and every find) until
// a theme folder changes, as installing an icon changes the theme's root (its icon cache is
// written there), and the cache then knows at once which desktop files have no icon to show.
TEST_F(IconThemeTest, MissingNamesAreRememberedUntilAThemeFolderChanges)
{
    const auto themes = std::make_shared<IconThemeResolver>(resolver());
    EXPECT_FALSE(themes->remembered("ghost", 48)) << "nothing is known before a lookup";
    EXPECT_FALSE(themes->lookup("ghost", 48));
    using Remembered = std::optional<std::optional<QString>>;
    EXPECT_EQ(themes->remembered("ghost", 48), Remembered(std::optional<QString>()));
    EXPECT_EQ(themes->lookup("editor", 48), at("icons/Fixture/48x48/apps/editor.png"));
    EXPECT_EQ(themes->remembered("editor", 48), Remembered(at("icons/Fixture/48x48/apps/editor.png")));
    EXPECT_FALSE(themes->remembered("editor", 16)) << "each size is its own lookup";

    png("icons/Fixture/48x48/apps/ghost.png", 48);
    themes->revalidate();
    EXPECT_FALSE(themes->lookup("ghost", 48)) << "a folder below the root changed, which is not checked";
    const auto root = std::filesystem::path(at("icons/Fixture").toStdString());
    std::filesystem::last_write_time(root, std::filesystem::last_write_time(root) + std::chrono::seconds(10));
    EXPECT_FALSE(themes->lookup("ghost", 48)) << "the times are read again only when asked";
    themes->revalidate();
    EXPECT_EQ(themes->lookup("ghost", 48), at("icons/Fixture/48x48/apps/ghost.png"));

    const auto entry = [&](const QString& name, const QByteArray& iconLine) {
        return QUrl::fromLocalFile(home.writeFile("apps/" + name + ".desktop", "[Desktop Entry]\nType=Application\nName=" +
                                                                                  name.toUtf8() + "\nExec=e\n" + iconLine));
    };
    const QUrl missing = entry("missing", "Icon=phantom\n"), bare = entry("bare", ""), found = entry("found", "Icon=editor\n"),
               gone = QUrl::fromLocalFile(home.path() + "/apps/gone.desktop");
    IconCache cache(themes);
    const EntryIcon icon = EntryIcon::file(5);
    for (const QUrl& url : {missing, bare, found, gone})
        EXPECT_FALSE(cache.isKnownWithoutIcon(icon, url)) << "nothing is known before a load: " << url.toString().toStdString();
    QObject context;
    bool prepared = false;
    cache.prepareFileIcons({{icon, missing}, {icon, bare}, {icon, found}, {icon, gone}}, &context, [&] { prepared = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return prepared; }));
    EXPECT_TRUE(cache.isKnownWithoutIcon(icon, missing));
    EXPECT_TRUE(cache.isKnownWithoutIcon(icon, bare));
    EXPECT_FALSE(cache.isKnownWithoutIcon(icon, found));
    EXPECT_FALSE(cache.isKnownWithoutIcon(icon, gone)) << "a file that is not there is asked for again";
    EXPECT_FALSE(cache.isKnownWithoutIcon(EntryIcon::file(6), missing)) << "a changed file is read again";
    EXPECT_FALSE(cache.lookup(icon, found)) << "preparing decodes nothing";

    png("icons/Fixture/48x48/apps/phantom.png", 48);
    std::filesystem::last_write_time(root, std::filesystem::last_write_time(root) + std::chrono::seconds(10));
    prepared = false;
    cache.prepareFileIcons({{icon, missing}}, &context, [&] { prepared = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return prepared; }));
    EXPECT_FALSE(cache.isKnownWithoutIcon(icon, missing)) << "an icon installed since shows";
    EXPECT_FALSE(cache.loadFileIconNow(icon, missing).isNull());
}

// A PNG goes to the built-in decoder without asking every plugin first; a file whose name says
// PNG but whose contents are another format still decodes.
TEST_F(IconThemeTest, IconFilesDecodeByNameAndFallBackToTheirContents)
{
    QImage square(20, 20, QImage::Format_ARGB32);
    square.fill(Qt::red);
    const QString png = home.path() + "/real.png", misnamed = home.path() + "/misnamed.png";
    ASSERT_TRUE(square.save(png, "PNG"));
    ASSERT_TRUE(square.save(misnamed, "BMP"));
    for (const QString& path : {png, misnamed}) {
        const QImage decoded = IconCache::decodeIconFile(path, IconCache::kPixels);
        EXPECT_EQ(decoded.size(), QSize(20, 20)) << path.toStdString();
        EXPECT_EQ(decoded.pixelColor(10, 10), QColor(Qt::red)) << path.toStdString();
    }
    EXPECT_TRUE(IconCache::decodeIconFile(home.path() + "/missing.png", IconCache::kPixels).isNull());
}

// An icon whose decoder would take in megabytes before its pixels is no icon: an SVGZ that
// inflates past the bound, an SVG of that much text, a PNG with that much text ahead of its
// image. Each is refused without being decoded, also as the file row's icon of a file whose
// name is not UTF-8 (read by its bytes); the same kinds within bounds still decode.
TEST_F(IconThemeTest, IconFilesThatRunToMegabytesBeforeTheirPixelsAreRefused)
{
    const auto svg = [](qsizetype padding) {
        return QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><!--") + QByteArray(padding, 'a') +
               QByteArray("--><rect width='16' height='16' fill='red'/></svg>");
    };
    const auto pngChunk = [](const QByteArray& type, const QByteArray& data) {
        const QByteArray body = type + data;
        return Zlib::bigEndianBytes(std::uint32_t(data.size())) + body + Zlib::bigEndianBytes(Zlib::crc32(body));
    };
    const auto pngWithText = [&](qsizetype textBytes) {
        QImage square(16, 16, QImage::Format_ARGB32);
        square.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        square.save(&buffer, "PNG");
        // The text goes right after the header chunk (8 + 25 bytes).
        return bytes.left(33) + pngChunk("tEXt", QByteArray("Comment") + '\0' + QByteArray(textBytes, 'a')) + bytes.mid(33);
    };
    const qint64 over = IconCache::kMaxIconHeaderBytes + 1024;
    IconCache cache(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{}));
    // File rows tell an image by the system's types.
    ASSERT_TRUE(QDir().mkpath(home.path() + "/usr/share"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), home.path() + "/usr/share/mime"));
    const struct {
        const char* name;
        QByteArray bytes;
        bool decodes;
    } cases[] = {
        {"small.svgz", *Zlib::gzip(svg(64)), true},
        {"bomb.svgz", *Zlib::gzip(svg(over)), false},
        {"small.svg", svg(64), true},
        {"long.svg", svg(over), false},
        {"small-text.png", pngWithText(64), true},
        {"long-text.png", pngWithText(over), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.path() + "/" + QString::fromLatin1(c.name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        file.close();
        const QImage decoded = IconCache::decodeIconFile(path, IconCache::kPixels);
        EXPECT_EQ(decoded.isNull(), !c.decodes);
        if (c.decodes) {
            EXPECT_EQ(decoded.pixelColor(decoded.width() / 2, decoded.height() / 2), QColor(Qt::red));
        }
        QFile::remove(path);
        // The type's icon where the file is refused.
        const QByteArray bytesPath = QFile::encodeName(home.path()) + "/\xE9-" + c.name;
        {
            std::FILE* out = std::fopen(bytesPath.constData(), "wb");
            ASSERT_TRUE(out);
            ASSERT_EQ(std::fwrite(c.bytes.constData(), 1, std::size_t(c.bytes.size()), out), std::size_t(c.bytes.size()));
            std::fclose(out);
        }
        const auto fitted = cache.loadFittedImageNow(bytesPath);
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->pixelColor(fitted->width() / 2, fitted->height() / 2) == QColor(Qt::red), c.decodes)
            << "read by its bytes";
        ::unlink(bytesPath.constData());
    }
}

// Put away, the cache keeps its most recently used images up to the bound and lets the
// others go; its limit while shown is the full one again.
TEST(IconCacheTest, TrimKeepsTheMostRecentImagesWithinTheBound)
{
    IconCache cache(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{}));
    const qint64 tile = qint64(IconCache::kPixels) * IconCache::kPixels * 4;
    for (int i = 0; i < 200; ++i)
        cache.cachedImage(QStringLiteral("tile-%1").arg(i));
    EXPECT_EQ(cache.totalCost(), 200 * tile);
    cache.trim(10 * tile, 0);
    EXPECT_EQ(cache.totalCost(), 10 * tile);
    EXPECT_TRUE(cache.lookup(EntryIcon::symbol(QStringLiteral("tile-199")), {}));
    EXPECT_FALSE(cache.lookup(EntryIcon::symbol(QStringLiteral("tile-100")), {}));
    for (int i = 0; i < 200; ++i)
        cache.cachedImage(QStringLiteral("again-%1").arg(i));
    EXPECT_EQ(cache.totalCost(), 210 * tile);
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

TEST(IconCacheTest, SymbolTilesFollowTheAppearance)
{
    std::vector<QString> drawn;
    IconCache cache(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{}),
                    [&](QPainter& painter, const QString& name, const QRectF& rect, const QColor& color) {
                        drawn.push_back(name);
                        if (name == u"unknown")
                            return false;
                        painter.fillRect(rect, color);
                        return true;
                    });
    const QImage light = cache.cachedImage("face.smiling");
    ASSERT_EQ(light.size(), QSize(IconCache::kPixels, IconCache::kPixels));
    EXPECT_EQ(light.pixelColor(48, 48).red(), 0);        // the symbol, in black
    EXPECT_NEAR(qAlpha(light.pixel(14, 48)), 0.09 * 255, 2); // the faint tile
    EXPECT_EQ(qAlpha(light.pixel(2, 2)), 0);                 // outside the tile
    EXPECT_TRUE(cache.lookup(EntryIcon::tile("face.smiling", IconTint::red), {}));
    EXPECT_TRUE(cache.lookup(EntryIcon::tile("face.smiling", IconTint::blue), {})); // tints share one entry

    cache.setDarkAppearance(true);
    EXPECT_FALSE(cache.lookup(EntryIcon::symbol("face.smiling"), {}));
    const QImage dark = cache.cachedImage("face.smiling");
    EXPECT_NEAR(dark.pixelColor(48, 48).red(), 255, 3); // in white
    EXPECT_EQ(drawn, (std::vector<QString>{"face.smiling", "face.smiling.inverse"}));
    // An unknown name gives the bare tile.
    EXPECT_FALSE(cache.cachedImage("unknown").isNull());
}

TEST(IconCacheTest, AQuitWaitsForAHungLoadOnlyWithinItsBoundAndTheLoadEndsOnWhatItShares)
{
    // A load held where an icon on a file system that stopped answering would hold it: the
    // question-mark tile of an unreadable file is drawn by the symbol drawer, which waits here.
    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false, released = false;
    };
    const auto hold = std::make_shared<Hold>();
    std::future<void> gone; // outlives the release below, which a cache that waits without a bound needs
    const auto release = [hold] {
        std::lock_guard lock(hold->mutex);
        hold->released = true;
        hold->changed.notify_all();
    };
    const auto releaseAtEnd = qScopeGuard(release);
    const auto themes = std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{});
    auto cache = std::make_unique<IconCache>(themes, [hold](QPainter& painter, const QString&, const QRectF& rect,
                                                            const QColor& color) {
        std::unique_lock lock(hold->mutex);
        hold->entered = true;
        hold->changed.notify_all();
        hold->changed.wait(lock, [&] { return hold->released; });
        painter.fillRect(rect, color);
        return true;
    });
    QObject context;
    cache->loadArtwork(QStringLiteral("/nonexistent/artwork.png"), 0.8, &context, [](QImage) {});
    {
        std::unique_lock lock(hold->mutex);
        ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::seconds(60), [&] { return hold->entered; }));
    }

    gone = std::async(std::launch::async, [doomed = std::move(cache)]() mutable { doomed.reset(); });
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the cache waited for the hung load";
    // The load still holds what it uses...
    EXPECT_GT(themes.use_count(), 1);
    release();
    // ...stores its tile there when it comes back, and lets it go as it ends.
    EXPECT_TRUE(testing::waitUntil([&] { return themes.use_count() == 1; }));
}

TEST_F(IconThemeTest, RowImagesKeepOneSizePerFile)
{
    const QString desktop = home.writeFile("apps/editor.desktop", "[Desktop Entry]\nType=Application\nName=E\nExec=e\nIcon=editor\n");
    IconCache cache(std::make_shared<IconThemeResolver>(resolver()));
    const EntryIcon icon = EntryIcon::file(3);
    const QUrl url = QUrl::fromLocalFile(desktop);
    EXPECT_EQ(cache.loadRowImageNow(icon, url, 32, 2)->size(), QSize(64, 64));
    EXPECT_TRUE(cache.lookupRow(icon, url, 32, 2));
    EXPECT_FALSE(cache.lookupRow(icon, url, 24, 2));
    EXPECT_EQ(cache.loadRowImageNow(icon, url, 24, 2)->size(), QSize(48, 48));
    EXPECT_FALSE(cache.lookupRow(icon, url, 32, 2)); // replaced
    EXPECT_EQ(cache.loadRowImageNow(icon, url, 48, 2)->size(), QSize(96, 96));
    EXPECT_FALSE(cache.loadRowImageNow(icon, QUrl::fromLocalFile(home.path() + "/gone.desktop"), 32, 2));
    cache.invalidate();
    EXPECT_FALSE(cache.lookupRow(icon, url, 48, 2));
}

// Applications that name the same icon (one theme file) show the bitmap one of them decoded on
// their first paint, with no load of their own; another icon, a changed desktop file or another
// theme's images are not taken for it.
TEST_F(IconThemeTest, RowImagesOfOneIconFileServeEveryDesktopFileNamingIt)
{
    const auto app = [&](const QString& name, const QByteArray& iconName) {
        const QByteArray text = "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=e\nIcon=" + iconName + "\n";
        return QUrl::fromLocalFile(home.writeFile("apps/" + name + ".desktop", text));
    };
    const QUrl first = app("first", "editor"), second = app("second", "editor"), other = app("other", "viewer");
    IconCache cache(std::make_shared<IconThemeResolver>(resolver()));
    const EntryIcon icon = EntryIcon::file(3);
    QObject context;
    bool prepared = false;
    cache.prepareFileIcons({{icon, first}, {icon, second}, {icon, other}}, &context, [&] { prepared = true; });
    ASSERT_TRUE(testing::waitUntil([&] { return prepared; }));
    EXPECT_FALSE(cache.lookupRow(icon, second, 32, 2)) << "preparing decodes nothing";

    const auto decoded = cache.loadRowImageNow(icon, first, 32, 2);
    ASSERT_TRUE(decoded);
    const auto shown = cache.lookupRow(icon, second, 32, 2);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->cacheKey(), decoded->cacheKey()) << "one bitmap, not a copy";
    EXPECT_FALSE(cache.lookupRow(icon, other, 32, 2)) << "another icon file";
    EXPECT_FALSE(cache.lookupRow(EntryIcon::file(4), second, 32, 2)) << "a desktop file changed since is read again";
    EXPECT_FALSE(cache.lookupRow(icon, second, 24, 2)) << "another row size";

    // The other icon decodes as its own, and neither replaces the first.
    ASSERT_TRUE(cache.loadRowImageNow(icon, other, 32, 2));
    EXPECT_NE(cache.lookupRow(icon, other, 32, 2)->cacheKey(), decoded->cacheKey());
    EXPECT_TRUE(cache.lookupRow(icon, first, 32, 2));

    cache.invalidate();
    EXPECT_FALSE(cache.lookupRow(icon, second, 32, 2));
}

TEST_F(IconThemeTest, TypeAndFittedFileIcons)
{
    home.writeFile("data/icons/hicolor/index.theme", "[Icon Theme]\nName=hicolor\nDirectories=48x48/mimetypes\n[48x48/mimetypes]\nSize=48\n");
    QImage square(48, 48, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    {
        QPainter p(&square);
        p.fillRect(QRect(12, 12, 24, 24), Qt::blue); // half the square is visible
    }
    QDir().mkpath(home.path() + "/data/icons/hicolor/48x48/mimetypes");
    ASSERT_TRUE(square.save(home.path() + "/data/icons/hicolor/48x48/mimetypes/text-plain.png"));
    IconCache cache(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{home.path() + "/data/icons"},
                                                        QStringList{}));
    EXPECT_NEAR(*IconCache::visibleExtent(cache.loadTypeImageNow("text/plain")), 0.5, 0.03); // edges soften when scaled
    EXPECT_TRUE(cache.lookup(EntryIcon::contentType("text/plain"), {}));
    // A type without an icon gives the document tile.
    EXPECT_FALSE(cache.loadTypeImageNow("application/x-no-such-type").isNull());

    const QString text = home.writeFile("notes.txt", "hello");
    const auto fitted = cache.loadFittedImageNow(text);
    ASSERT_TRUE(fitted);
    EXPECT_NEAR(*IconCache::visibleExtent(*fitted), 0.83, 0.02);
    EXPECT_TRUE(cache.cachedFittedImage(text));
    cache.purgeFitted();
    EXPECT_FALSE(cache.cachedFittedImage(text));
    EXPECT_FALSE(cache.loadFittedImageNow(home.path() + "/missing.txt"));
}

// A desktop file whose name is not UTF-8 shows its own application's icon, read by the name's
// bytes: not its type's icon, and not what the file its text would name says.
TEST_F(IconThemeTest, ADesktopFileNamedInBytesThatAreNotUtf8ShowsItsOwnIcon)
{
    IconCache cache(std::make_shared<IconThemeResolver>(resolver()));
    const QByteArray entry = "[Desktop Entry]\nType=Application\nName=E\nExec=e\nIcon=editor\n";
    const QString twin = home.writeFile("apps/twin.desktop", entry);
    home.writeFile(QStringLiteral("apps/launch-\uFFFD.desktop"), "[Desktop Entry]\nType=Application\nName=N\nExec=n\nIcon=nothing\n");
    const QByteArray raw = QFile::encodeName(home.path()) + "/apps/launch-\xe9.desktop";
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, entry.constData(), std::size_t(entry.size())), entry.size());
    ::close(fd);
    auto removeRaw = qScopeGuard([&] { ::unlink(raw.constData()); }); // the temporary home cannot remove it
    const auto own = cache.loadFittedImageNow(raw);
    const auto expected = cache.loadFittedImageNow(QFile::encodeName(twin));
    ASSERT_TRUE(expected);
    ASSERT_TRUE(own) << "no icon at all";
    EXPECT_TRUE(*own == *expected) << "not the application's own icon";
}

TEST_F(IconThemeTest, ArtworkIsScaledToItsVisibleExtent)
{
    IconCache cache(std::make_shared<IconThemeResolver>(resolver()));
    QImage half(96, 96, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    {
        QPainter p(&half);
        p.fillRect(QRect(24, 24, 48, 48), Qt::green);
    }
    const QString path = home.path() + "/art.png";
    ASSERT_TRUE(half.save(path));
    const QImage drawn = cache.loadArtworkNow(path, 0.8);
    EXPECT_NEAR(*IconCache::visibleExtent(drawn), 0.8, 0.02);
    EXPECT_TRUE(cache.lookup(EntryIcon::artwork(path, 0.8), {}));
    // An unreadable file shows the question-mark tile and is tried again next time.
    EXPECT_FALSE(cache.loadArtworkNow(home.path() + "/missing.png", 0.8).isNull());
    EXPECT_FALSE(cache.lookup(EntryIcon::artwork(home.path() + "/missing.png", 0.8), {}));
    EXPECT_TRUE(cache.lookup(EntryIcon::symbol("questionmark.square.dashed"), {}));
}

} // namespace
} // namespace kv
