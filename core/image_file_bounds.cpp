#include "core/image_file_bounds.h"

#include "core/zlib.h"
#include "platform/fd_io.h"

#include <QFile>
#include <QIODevice>

#include <cstdint>

namespace kv {

namespace {

std::uint32_t pngChunkLength(const QByteArray& head)
{
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

// The chunks ahead of the first image data, walked by their headers alone.
bool pngChunksBeforePixelsFit(QIODevice& device, qint64 maxHeaderBytes)
{
    // Real files have a handful before their pixels; thousands of empty ones are no picture.
    constexpr int kMostPngChunksBeforePixels = 4096;
    qint64 position = 8;
    qint64 total = 0;
    for (int chunks = 0; chunks < kMostPngChunksBeforePixels; ++chunks) {
        if (!device.seek(position))
            return true; // cut short: the decoder fails on it by itself
        const QByteArray head = device.read(8);
        if (head.size() != 8)
            return true;
        const QByteArrayView type = QByteArrayView(head).sliced(4);
        if (type == "IDAT" || type == "IEND")
            return true;
        total += pngChunkLength(head);
        if (total > maxHeaderBytes)
            return false;
        position += 12 + qint64(pngChunkLength(head));
    }
    return false;
}

bool startsAsText(QByteArrayView start)
{
    qsizetype at = start.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < start.size() && (start[at] == ' ' || start[at] == '\t' || start[at] == '\r' || start[at] == '\n'))
        ++at;
    // XML (SVG) and XPM's C comment.
    return at < start.size() && (start[at] == '<' || start[at] == '/');
}

} // namespace

bool imageHeaderFits(QIODevice& device, qint64 maxHeaderBytes)
{
    if (!device.seek(0))
        return false;
    const QByteArray start = device.peek(16);
    bool fits = true;
    if (start.startsWith("\x89PNG\r\n\x1a\n")) {
        fits = pngChunksBeforePixelsFit(device, maxHeaderBytes);
    } else if (start.startsWith("\x1f\x8b")) {
        // SVGZ: the compressed text is never larger than what it inflates to, and only a
        // whole member that inflates within the bound goes to the decoder.
        const QByteArray compressed = device.read(maxHeaderBytes + 1);
        fits = compressed.size() <= maxHeaderBytes && Zlib::gunzip(compressed, maxHeaderBytes).has_value();
    } else if (startsAsText(start)) {
        fits = device.size() <= maxHeaderBytes;
    }
    return device.seek(0) && fits;
}

bool openImageFileForDecoding(QFile& file, const QString& path, qint64 maxFileBytes, qint64 maxHeaderBytes)
{
    // The name stays with the file: a reader takes its suffix as the first guess of the format.
    file.setFileName(path);
    if (!openRegularFile(file, path))
        return false;
    if (file.size() > maxFileBytes || !imageHeaderFits(file, maxHeaderBytes)) {
        file.close();
        return false;
    }
    return true;
}

} // namespace kv
