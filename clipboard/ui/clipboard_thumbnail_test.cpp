/*
 * Tests thumbnail loading on real files in a temporary folder, with shell scripts in the worker's
 * place so that its runs can be counted or made to hang. Some tests call `load` directly; others
 * go through ClipboardImageCache, whose state starts as loading and is polled with `waitUntil`
 * until the background result is there. Copies are deleted on ImageDerivative's queue, so tests
 * wait before they look at the folder again.
 */
#include "clipboard/ui/clipboard_thumbnail.h"

#include "clipboard/clipboard_derivatives.h"
#include "clipboard/ui/clipboard_image_cache.h"
#include "core/zlib.h"
#include "platform/fd_io.h"
#include "testing/event_loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

class ClipboardThumbnailTest : public ::testing::Test {
protected:
    ClipboardThumbnailTest()
    {
        // The cache is a static that outlives each fixture, so both halves are emptied to make a
        // test's first load go to disk.
        image_thumbnail::cache().rows.clear();
        image_thumbnail::cache().previews.clear();
    }

    QString picture(const QString& name, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // A worker that counts its runs in a file and then does the real work.
    QString countingWorker()
    {
        const QString path = dir.filePath(QStringLiteral("worker.sh"));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // Each run adds one line to `runs`. `exec` then replaces the shell with the real program,
        // so the caller gets that program's own exit status.
        script.write("#!/bin/sh\necho run >> '" + dir.filePath(QStringLiteral("runs")).toUtf8() + "'\nexec '" KV_INKGLEANER_PATH "' \"$@\"\n");
        // Closing flushes the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    QString sleepingWorker()
    {
        const QString path = dir.filePath(QStringLiteral("sleeper.sh"));
        QFile script(path);
        EXPECT_TRUE(script.open(QIODevice::WriteOnly));
        // `started` is written before the sleep, so a test can tell that the script is really
        // running. With `exec` the sleep takes over the script's process, so ending that process
        // leaves no sleeper behind.
        script.write("#!/bin/sh\necho started > '" + dir.filePath(QStringLiteral("started")).toUtf8() + "'\nexec sleep 60\n");
        script.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

    int runs() const
    {
        QFile file(dir.filePath(QStringLiteral("runs")));
        // A missing file means the worker never ran and counts as 0.
        return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
    }

    // Sorted as text, so "big.png-1080.png" comes before "big.png-256.png". A folder that was
    // never made gives an empty list.
    QStringList thumbnails() const { return QDir(dir.filePath(QStringLiteral(".thumbnails"))).entryList(QDir::Files, QDir::Name); }

    QTemporaryDir dir;
};

TEST_F(ClipboardThumbnailTest, ALargeImageGetsItsSmallCopyMadeOnceAndCopiesOnlyWhereTheyHelp)
{
    const QString worker = countingWorker();
    const QString big = picture(QStringLiteral("big.png"), {1600, 1200});

    auto row = image_thumbnail::load(big, worker, 64);
    ASSERT_TRUE(row.has_value());
    // 1600 × 1200 is 4:3, so a longer edge of 64 gives a height of 48.
    EXPECT_EQ(row->size(), QSize(64, 48));
    EXPECT_EQ(runs(), 1);
    // The copy has an edge of 256 although 64 was asked for, so other small sizes can be decoded
    // from the same file.
    EXPECT_EQ(thumbnails(), QStringList{"big.png-256.png"});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral(".thumbnails/big.png-256.png"))).constData(), &info), 0);
    // The copy shows what was on the clipboard, so only its owner may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QImage(dir.filePath(QStringLiteral(".thumbnails/big.png-256.png"))).size(), QSize(256, 192));

    ASSERT_TRUE(image_thumbnail::load(big, worker, 64).has_value());
    EXPECT_EQ(runs(), 1) << "served from the cache";
    // Without this the next load would be answered from memory and would not show that the copy on
    // disk is reused.
    image_thumbnail::cache().rows.clear();
    ASSERT_TRUE(image_thumbnail::load(big, worker, 64).has_value());
    EXPECT_EQ(runs(), 1) << "the existing copy is decoded";

    // 500 pixels: the 1080 copy, decoded down; 2000: no copy, the image itself.
    EXPECT_EQ(image_thumbnail::load(big, worker, 500)->size(), QSize(500, 375));
    EXPECT_EQ(runs(), 2);
    // The result keeps 1600 × 1200, as an image smaller than the size asked for is not scaled up.
    EXPECT_EQ(image_thumbnail::load(big, worker, 2000)->size(), QSize(1600, 1200));
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(thumbnails(), (QStringList{"big.png-1080.png", "big.png-256.png"}));

    // Not larger than the copy would be, or not the history's own image: no worker, no copy.
    const QString small = picture(QStringLiteral("small.png"), {200, 100});
    EXPECT_EQ(image_thumbnail::load(small, worker, 64)->size(), QSize(64, 32));
    const QString other = picture(QStringLiteral("other.png"), {900, 900});
    EXPECT_EQ(image_thumbnail::load(other, std::nullopt, 64)->size(), QSize(64, 64));
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(thumbnails().size(), 2);
}

// The preview of a stored screenshot comes from its 1080 copy, made once; an image the history
// does not own is decoded itself. Hiding the palette drops the previews, not the copies.
TEST_F(ClipboardThumbnailTest, PreviewsShowTheLargeCopyOfStoredImagesAndAreDroppedOnHide)
{
    const QString big = picture(QStringLiteral("screen.png"), {3000, 2000});
    const QString other = picture(QStringLiteral("other.png"), {1200, 1200});
    int loaded = 0;
    ClipboardImageCache images([&] { ++loaded; }, countingWorker());
    // The flag tells whether the history owns the image: `big` may get a copy, `other` below may
    // not.
    EXPECT_EQ(images.state(big, true), ClipboardImageCache::State::loading);
    ASSERT_TRUE(testing::waitUntil([&] { return images.image(big, true).has_value(); }));
    // The longer edge becomes 900, so 3000 × 2000 is scaled by 0.3. That is more than a 256 copy
    // holds, hence the 1080 one.
    EXPECT_EQ(images.image(big, true)->size(), QSize(900, 600));
    EXPECT_EQ(thumbnails(), QStringList{"screen.png-1080.png"});
    ASSERT_TRUE(testing::waitUntil([&] { return images.image(other, false).has_value(); }));
    EXPECT_EQ(images.image(other, false)->size(), QSize(900, 900));
    // `other` is also larger than 1080, so its size would have allowed a copy; only the flag kept
    // the worker out.
    EXPECT_EQ(runs(), 1) << "a copy was made of an image the history does not own";
    EXPECT_TRUE(testing::waitUntil([&] { return loaded >= 2; })) << "the screen was not told";

    images.forgetPreviews();
    // Loading again proves that the preview left memory; the run count below then proves that the
    // copy on disk stayed.
    EXPECT_EQ(images.state(big, true), ClipboardImageCache::State::loading);
    ASSERT_TRUE(testing::waitUntil([&] { return images.state(big, true) == ClipboardImageCache::State::ready; }));
    EXPECT_EQ(runs(), 1) << "the copy was made again";
    images.waitForThumbnails();
}

TEST_F(ClipboardThumbnailTest, ADamagedCopyIsDeletedAndTheImageDecodedInstead)
{
    const QString big = picture(QStringLiteral("big.png"), {800, 600});
    QDir().mkpath(dir.filePath(QStringLiteral(".thumbnails")));
    const QString copy = dir.filePath(QStringLiteral(".thumbnails/big.png-256.png"));
    QFile damaged(copy);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The file bears the name a real copy would have, so it is taken as already made and the
    // worker is not run. Only decoding finds out that it is no picture.
    damaged.write("not a picture");
    damaged.close();

    auto image = image_thumbnail::load(big, countingWorker(), 64);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(64, 48));
    EXPECT_EQ(runs(), 0);
    // `decode` only queues the deletion, so the file may still be there when `load` returns.
    EXPECT_TRUE(testing::waitUntil([&] { return !QFile::exists(copy); }));
}

TEST_F(ClipboardThumbnailTest, AHungWorkerIsEndedAndCancellingEndsIt)
{
    const QString big = picture(QStringLiteral("big.png"), {800, 600});
    // 800 × 600 is larger than the 256 copy, so there is a derivative to dereference.
    const auto derivative = *ImageDerivative::forImage(big, 64);

    // Past its time the worker is ended and the image itself is decoded.
    EXPECT_FALSE(ImageDerivative::makeThumbnail(derivative, big, sleepingWorker(), 300ms));

    std::atomic_bool cancelled = false;
    // The outer optional tells whether the loader stored a result at all, the inner one is what
    // `load` returned.
    std::optional<std::optional<QImage>> result;
    // The timed-out worker above left this file. If it stayed, the wait below could end before the
    // second worker had started.
    QFile::remove(dir.filePath(QStringLiteral("started")));
    std::atomic_bool done = false;
    std::thread loader([&] {
        result = image_thumbnail::load(big, sleepingWorker(), 64, [&] { return cancelled.load(); });
        done = true;
    });
    // `done` also ends the wait, so a `load` that returns early fails the next check at once
    // instead of using up the whole wait.
    EXPECT_TRUE(testing::waitUntil([&] { return done || QFile::exists(dir.filePath(QStringLiteral("started"))); }));
    EXPECT_FALSE(done) << "the worker was not waited for";
    cancelled = true;
    // `result` is not atomic, so it may be read only after the join.
    loader.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    // Neither the timed-out worker nor the cancelled one may leave a partial copy, since a later
    // load would take it for a finished one.
    EXPECT_TRUE(thumbnails().isEmpty());
    int status = 0;
    // -1 means that this process has no children. A worker still running would give 0, and one
    // that ended without being waited for would give its process id.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child left behind";
}

TEST_F(ClipboardThumbnailTest, CopiesGoWithTheirImagesAndForeignNamesStay)
{
    // The name has dashes of its own, so the image's name must be found by cutting the size off
    // the end. Cutting "2024-05-01.png-256.png" at its first dash would leave "2024" and make the
    // copy look orphaned.
    const QString dashed = picture(QStringLiteral("2024-05-01.png"), {10, 10});
    const QString gone = dir.filePath(QStringLiteral("gone-1.png"));
    QDir().mkpath(dir.filePath(QStringLiteral(".thumbnails")));
    // The files stay empty, as only their names decide what is removed.
    for (const QString& name : {QStringLiteral("2024-05-01.png-256.png"), QStringLiteral("2024-05-01.png-1080.png"),
                                QStringLiteral("gone-1.png-256.png"), QStringLiteral("gone-1.png-1080.png"), QStringLiteral("notes")}) {
        QFile file(dir.filePath(QStringLiteral(".thumbnails/") + name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    (void)gone;
    ImageDerivative::removeOrphans(dir.path());
    ImageDerivative::queue().waitForDone();
    // `gone-1.png` was never created, so both its copies went. `notes` has no size ending and is
    // nobody's copy, so it stays.
    EXPECT_EQ(thumbnails(), (QStringList{"2024-05-01.png-1080.png", "2024-05-01.png-256.png", "notes"}));

    // One call takes the copies of both sizes.
    ImageDerivative::removeAll(dashed);
    ImageDerivative::queue().waitForDone();
    EXPECT_EQ(thumbnails(), QStringList{"notes"});
}

// A PNG whose picture is `width` × `height` pixels, with no pixels in it: readers tell its size,
// none can decode it.
QByteArray pngHead(quint32 width, quint32 height)
{
    // The CRC-32 that PNG uses, worked out bit by bit. `0u - (c & 1u)` is all ones when the low
    // bit is set and zero otherwise, so the polynomial is mixed in without a branch.
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            // `char` may be signed; without the cast 0x89 would be extended with ones and spoil
            // the upper bits.
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // PNG stores numbers with the high byte first: 20000 is 0x4E20 and becomes 00 00 4E 20.
    const auto be = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
        return QByteArray(bytes, 4);
    };
    // The five bytes are 8 bits per sample, greyscale, and zero for compression, filter and
    // interlace. The length is given because a plain C string would end at the first zero.
    const QByteArray ihdr = QByteArray("IHDR") + be(width) + be(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    // Two bytes of zlib header and nothing after them, so the data ends before the first pixel.
    const QByteArray idat = QByteArray("IDAT") + QByteArray("\x78\x9c", 2);
    const QByteArray iend("IEND");
    // A chunk's length leaves out its four-letter type but its CRC covers it: IHDR says 13, while
    // 17 bytes are summed.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc(ihdr)) + be(2) + idat + be(crc(idat)) + be(0) + iend + be(crc(iend));
}

// A picture of 20000 × 20000 pixels is there but cannot be shown: it says so, rather than that
// the image is gone.
TEST_F(ClipboardThumbnailTest, AnImageTooLargeToDecodeIsToldApartFromAMissingOne)
{
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    QFile file(huge);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngHead(20000, 20000));
    file.close();
    // Shows that the header is well formed, so the state below comes from the picture's size and
    // not from a file no reader knows.
    ASSERT_EQ(QImageReader(huge).size(), QSize(20000, 20000));
    ClipboardImageCache images({}, countingWorker());
    EXPECT_EQ(images.state(huge, true), ClipboardImageCache::State::loading);
    EXPECT_TRUE(testing::waitUntil([&] { return images.state(huge, true) == ClipboardImageCache::State::tooLarge; }));
    const QString gone = dir.filePath(QStringLiteral("gone.png"));
    EXPECT_EQ(images.state(gone, true), ClipboardImageCache::State::loading);
    EXPECT_TRUE(testing::waitUntil([&] { return images.state(gone, true) == ClipboardImageCache::State::unreadable; }));
    images.waitForThumbnails();
}

// A stored PNG carrying more text ahead of its pixels than a preview decodes within is told
// too large to show, and neither telling its size nor judging it hands the text to a reader,
// which held it several times over (64 MB of text cost about six times that).
TEST_F(ClipboardThumbnailTest, AnImageWithTooMuchTextAheadOfItsPixelsIsTooLargeAndNotDecoded)
{
    QImage small(4, 4, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "PNG"));
    }
    // One MiB past the limit, so the pixels start beyond it whatever the limit's value.
    const qsizetype textBytes = kStoredImageHeaderBytes + (1 << 20);
    // The explicit 8 keeps the zero byte that ends the keyword in a tEXt chunk.
    const QByteArray chunk = QByteArray("tEXt") + QByteArray("Comment\0", 8) + QByteArray(textBytes, 'a');
    const QString heavy = dir.filePath(QStringLiteral("heavy.png"));
    {
        QFile file(heavy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 8 bytes of signature, then IHDR with 4 of length, 4 of type, 13 of data and 4 of CRC,
        // make 33. The text goes between this and the rest of the picture.
        file.write(png.left(33)); // the signature and the header
        file.write(Zlib::bigEndianBytes(std::uint32_t(chunk.size() - 4)) + chunk + Zlib::bigEndianBytes(Zlib::crc32(chunk)));
        file.write(png.mid(33));
    }
    // No size is told even though IHDR stands before the text.
    EXPECT_EQ(imagePixelDimensions(heavy), std::nullopt);
    EXPECT_TRUE(ClipboardImageCache::isTooLargeToShow(heavy));
    ClipboardImageCache images({}, countingWorker());
    EXPECT_EQ(images.state(heavy, true), ClipboardImageCache::State::loading);
    EXPECT_TRUE(testing::waitUntil([&] { return images.state(heavy, true) == ClipboardImageCache::State::tooLarge; }));
    images.waitForThumbnails();
    // The same picture without the text still shows.
    const QString light = picture(QStringLiteral("light.png"), QSize(4, 4));
    EXPECT_EQ(imagePixelDimensions(light), QSize(4, 4));
    EXPECT_FALSE(ClipboardImageCache::isTooLargeToShow(light));
    QFile::remove(heavy);
}

// Rows and previews read regular files only: a FIFO in an image's place reads as unreadable at
// once instead of holding a thread for good.
TEST_F(ClipboardThumbnailTest, AFifoInAnImagesPlaceIsNeverWaitedFor)
{
    // Opening a FIFO to read blocks until someone opens it to write, and nobody does here.
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The link must be judged by what it points to, not by being a link.
    const QString link = dir.filePath(QStringLiteral("link.png"));
    ASSERT_TRUE(QFile::link(fifo, link));
    int loaded = 0;
    ClipboardImageCache images([&] { ++loaded; }, countingWorker());
    // `/dev/zero` opens at once but never ends, so a reader waiting for the end of the file would
    // not return.
    for (const QString& path : {fifo, link, QStringLiteral("/dev/zero")}) {
        EXPECT_EQ(images.state(path, true), ClipboardImageCache::State::loading);
        EXPECT_TRUE(testing::waitUntil([&] { return images.state(path, true) == ClipboardImageCache::State::unreadable; }))
            << path.toStdString();
        for (auto source : {ClipboardImageCache::ThumbnailSource::storedImage, ClipboardImageCache::ThumbnailSource::file})
            EXPECT_FALSE(images.rowThumbnail(path, source).has_value());
    }
    images.waitForThumbnails();
    // These paths were passed as stored images too, and still no worker was started on them.
    EXPECT_EQ(runs(), 0);
    EXPECT_FALSE(readRegularFile(fifo, 1024).has_value());
    EXPECT_FALSE(readRegularFile(link, 1024).has_value());
}

} // namespace
} // namespace kv
