#include "core/image_file_bounds.h"

#include "core/zlib.h"
#include "platform/fd_io.h"

#include <QFile>
#include <QFileDevice>
#include <QIODevice>

#include <cstdint>

#include <unistd.h>

namespace kv {

namespace {

std::uint32_t pngChunkLength(const QByteArray& head)
{
    const auto* b = reinterpret_cast<const unsigned char*>(head.constData());
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | std::uint32_t(b[3]);
}

// The eight bytes at `position`: read straight from a file, where a buffered read would take a
// buffer's worth for each chunk of a picture stored in thousands of small ones.
QByteArray pngChunkHeadAt(QIODevice& device, qint64 position)
{
    if (auto* file = qobject_cast<QFileDevice*>(&device); file && file->handle() >= 0) {
        QByteArray head(8, Qt::Uninitialized);
        const ssize_t got = ::pread(file->handle(), head.data(), 8, position);
        return got == 8 ? head : QByteArray();
    }
    return device.seek(position) ? device.read(8) : QByteArray();
}

// Past the image data only what a reader keeps of the chunks there: an animation's frames
// (which it passes over) may follow in thousands.
bool pngChunkKeptAfterPixels(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "eXIf" || type == "iCCP" || type == "sPLT";
}

// The chunks around the image data, walked by their headers alone: every one before it, and the
// ones the reader keeps after it (a 300 MB text chunk there cost 1.7 GB).
bool pngChunksBesidePixelsFit(QIODevice& device, qint64 maxHeaderBytes)
{
    // Real files have a handful besides their pixels; thousands of empty ones are no picture.
    constexpr int kMostPngChunksBesidePixels = 4096;
    // Encoders write image data in chunks of 8 KB or more: a million is gigabytes of it.
    constexpr int kMostPngChunks = 1 << 20;
    qint64 position = 8;
    qint64 total = 0;
    int besidePixels = 0;
    bool afterPixels = false;
    for (int chunks = 0; chunks < kMostPngChunks; ++chunks) {
        const QByteArray head = pngChunkHeadAt(device, position);
        if (head.size() != 8)
            return true; // cut short: the decoder fails on it by itself
        const QByteArrayView type = QByteArrayView(head).sliced(4);
        if (type == "IEND")
            return true;
        if (type == "IDAT")
            afterPixels = true;
        else if (!afterPixels || pngChunkKeptAfterPixels(type)) {
            if (++besidePixels > kMostPngChunksBesidePixels)
                return false;
            total += pngChunkLength(head);
            if (total > maxHeaderBytes)
                return false;
        }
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
        fits = pngChunksBesidePixelsFit(device, maxHeaderBytes);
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
