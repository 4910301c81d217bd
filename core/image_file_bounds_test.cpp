#include "core/image_file_bounds.h"

#include "core/zlib.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray pngChunkHead(std::uint32_t length, const char* type)
{
    return Zlib::bigEndianBytes(length) + QByteArray(type, 4);
}

// What a decoder would take in besides the pixels is judged by the headers alone: a chunk's
// claimed length counts though the file is short, text after the pixels counts as text before
// them does, and a flood of empty chunks is no picture.
TEST(ImageFileBounds, JudgesWhatComesBesideThePixelsFromTheHeaders)
{
    const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    QByteArray manyEmpty = signature;
    for (int i = 0; i < 5000; ++i)
        manyEmpty += pngChunkHead(0, "tEXt") + QByteArray(4, '\0');
    QByteArray pixelsInManyChunks = signature + pngChunkHead(100, "tEXt") + QByteArray(104, '\0');
    for (int i = 0; i < 20000; ++i)
        pixelsInManyChunks += pngChunkHead(8, "IDAT") + QByteArray(12, '\0');
    pixelsInManyChunks += pngChunkHead(100, "tEXt") + QByteArray(104, '\0') + pngChunkHead(0, "IEND");
    QByteArray animated = signature + pngChunkHead(8, "IDAT") + QByteArray(12, '\0');
    for (int i = 0; i < 5000; ++i)
        animated += pngChunkHead(26, "fcTL") + QByteArray(30, '\0') + pngChunkHead(400, "fdAT") + QByteArray(404, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        bool fits;
    } cases[] = {
        {"png claiming a huge text chunk", signature + pngChunkHead(0x7fffffff, "zTXt"), false},
        {"png with its pixels first", signature + pngChunkHead(0x7fffffff, "IDAT"), true},
        {"png with a huge text chunk after its pixels",
         signature + pngChunkHead(4, "IDAT") + QByteArray(8, '\0') + pngChunkHead(0x7fffffff, "tEXt"), false},
        {"png with pixels in many chunks and a short text after them", pixelsInManyChunks, true},
        {"animated png with thousands of frames after its first", animated, true},
        {"png cut short", signature + QByteArray("\0\0", 2), true},
        {"png of empty chunks only", manyEmpty, false},
        {"svgz whose member is damaged", Zlib::gzip("<svg/>")->chopped(4), false},
        {"svg with a byte-order mark and at the bound", QByteArray("\xEF\xBB\xBF<svg>") + QByteArray(1000 - 8, ' '), true},
        {"xpm past the bound", QByteArray("/* XPM */") + QByteArray(1000, 'a'), false},
        {"jpeg past the bound", QByteArray("\xFF\xD8\xFF") + QByteArray(5000, '\0'), true},
    };
    for (const auto& c : cases) {
        QByteArray bytes = c.bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(imageHeaderFits(buffer, 1000), c.fits) << c.name;
        EXPECT_EQ(buffer.pos(), 0) << c.name;
        // A file's chunk heads are read straight from it: the same judgement.
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write(c.bytes), c.bytes.size());
        ASSERT_TRUE(file.flush());
        QFile opened;
        EXPECT_EQ(openImageFileForDecoding(opened, file.fileName(), 1 << 30, 1000), c.fits) << c.name << " (a file)";
        EXPECT_EQ(opened.isOpen(), c.fits) << c.name;
    }
}

} // namespace
} // namespace kv
