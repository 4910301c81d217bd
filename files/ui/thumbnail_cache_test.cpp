#include "files/ui/thumbnail_cache.h"

#include "core/zlib.h"
#include "testing/temp_home.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kv::files {
namespace {

quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&buffer, "PNG");
    // Rewrite the header chunk's size fields and its checksum.
    auto put = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
    };
    put(16, width);
    put(20, height);
    put(29, crc32Of(png.mid(12, 17)));
    return png;
}

TEST(ThumbnailCache, KeysAndHalves)
{
    EXPECT_EQ(ThumbnailCache::key("/Users/a/b.png", 900), "/Users/a/b.png#900");
    EXPECT_EQ(ThumbnailCache::key("/a", 128.5), "/a#128");
    EXPECT_EQ(ThumbnailCache::key("/a", std::nan("")), std::nullopt);
    EXPECT_EQ(ThumbnailCache::key("/a", 1e300), std::nullopt);
    ThumbnailCache cache(8 * 1024 * 1024, 32 * 1024 * 1024);
    EXPECT_EQ(&cache.half(128), &cache.rows);
    EXPECT_EQ(&cache.half(128.5), &cache.previews);
    EXPECT_EQ(cache.rows.costLimit(), 8 * 1024 * 1024);
    EXPECT_EQ(cache.previews.costLimit(), 32 * 1024 * 1024);
}

TEST(ThumbnailCache, ReadsScaledAndKeepsWhatItMade)
{
    testing::TemporaryHome home;
    QImage photo(4000, 3000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = home.path() + "/photo.jpg";
    ASSERT_TRUE(photo.save(path, "JPEG"));
    ThumbnailCache cache(8 * 1024 * 1024, 32 * 1024 * 1024);
    const auto large = cache.thumbnail(path, 900);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(1800, 1350));
    const auto row = cache.thumbnail(path, 64.7);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->width(), 129); // 64.7 points at scale 2
    EXPECT_LE(row->height(), 97);
    EXPECT_TRUE(cache.rows.object(path + "#64"));
    EXPECT_TRUE(cache.previews.object(path + "#900"));
    // Never enlarged; a deleted file still answers from the cache.
    const QString small = home.path() + "/small.png";
    ASSERT_TRUE(QImage(20, 10, QImage::Format_ARGB32).save(small));
    EXPECT_EQ(cache.thumbnail(small, 900)->size(), QSize(20, 10));
    QFile::remove(path);
    EXPECT_TRUE(cache.thumbnail(path, 900));
    EXPECT_FALSE(cache.thumbnail(path, 300));
}

// A thumbnail the desktop's file manager cached stands in for the file while it is of this
// file as it is now; one of an older version, of another file, or too small for the size
// asked is passed over for the file's own pixels.
TEST(ThumbnailCache, TheDesktopsThumbnailCacheIsUsedWhenItIsCurrent)
{
    testing::TemporaryHome home;
    QImage photo(1000, 1000, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    const QString path = home.path() + "/Pictures/a photo.png";
    QDir().mkpath(home.path() + "/Pictures");
    ASSERT_TRUE(photo.save(path, "PNG"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    ASSERT_TRUE(uri.contains("a%20photo.png"));
    const QString name = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";
    const auto writeThumbnail = [&](const char* flavour, int side, QColor colour, qint64 mtime, const QByteArray& forUri) {
        QImage thumb(side, side, QImage::Format_RGB32);
        thumb.fill(colour);
        thumb.setText("Thumb::URI", QString::fromUtf8(forUri));
        thumb.setText("Thumb::MTime", QString::number(mtime));
        const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + "/thumbnails/" + flavour;
        QDir().mkpath(folder);
        ASSERT_TRUE(thumb.save(folder + "/" + name, "PNG"));
    };
    const auto colourOf = [&](double points) {
        ThumbnailCache cache(8 * 1024 * 1024, 32 * 1024 * 1024);
        const auto image = cache.thumbnail(path, points);
        return image ? QColor(image->pixel(0, 0)) : QColor();
    };
    struct Case {
        const char* what;
        qint64 mtime;
        QByteArray uri;
        double points;
        QColor seen;
    };
    const Case cases[] = {
        {"current", info.st_mtime, uri, 26, Qt::magenta},
        {"an older version", info.st_mtime - 60, uri, 26, Qt::darkCyan},
        {"another file's", info.st_mtime, "file:///elsewhere.png", 26, Qt::darkCyan},
        {"smaller than asked", info.st_mtime, uri, 300, Qt::darkCyan},
    };
    for (const Case& c : cases) {
        writeThumbnail("normal", 128, Qt::magenta, c.mtime, c.uri);
        EXPECT_EQ(colourOf(c.points), c.seen) << c.what;
    }
    // The large flavour serves what the normal one is too small for.
    writeThumbnail("large", 256, Qt::yellow, info.st_mtime, uri);
    EXPECT_EQ(colourOf(100), QColor(Qt::yellow));
    EXPECT_EQ(freedesktopThumbnail(path, info.st_mtime, 200)->size(), QSize(200, 200));
}

TEST(ThumbnailCache, RefusesWhatItMustNotRead)
{
    testing::TemporaryHome home;
    ThumbnailCache cache(8 * 1024 * 1024, 32 * 1024 * 1024);
    // A header claiming 100000 × 100000 pixels is refused before any decoding.
    const QString bomb = home.writeFile("bomb.png", pngClaiming(100000, 100000));
    EXPECT_FALSE(readScaledImage(bomb, 1800));
    EXPECT_FALSE(cache.thumbnail(bomb, 900));
    // So is an SVGZ of a few kilobytes whose text inflates past the bound: it is never parsed.
    const QByteArray text = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><!--") +
                            QByteArray(kThumbnailHeaderLimit + 1024, 'a') + QByteArray("--></svg>");
    EXPECT_FALSE(readScaledImage(home.writeFile("inflating.svgz", *Zlib::gzip(text)), 1800));
    // A FIFO named like a picture does not hold the reader (which would hold this test for good:
    // the FIFO has no writer).
    const QString fifo = home.path() + "/pipe.png";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(cache.thumbnail(fifo, 900));
    EXPECT_FALSE(cache.thumbnail(home.path() + "/missing.png", 900));
    EXPECT_FALSE(cache.thumbnail(home.writeFile("text.png", "not a picture"), 900));
}

} // namespace
} // namespace kv::files
