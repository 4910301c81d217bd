/*
 * Carries out one job given as an argument list and reports it as an exit status. run() chooses
 * the path: a thumbnail is decoded from the source, shrunk if needed and saved as PNG at the
 * destination, while text comes from ClipboardTextExtractor and leaves through writeAll(). The
 * output descriptor gets nothing until extraction has succeeded, so a failed extraction leaves no
 * partial text there.
 */
#include "workers/inkgleaner/inkgleaner.h"

#include "core/image_file_bounds.h"
#include "platform/numbers.h"
#include "platform/whole_save_file.h"
#include "workers/inkgleaner/text_extractor.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <cerrno>
#include <limits>

#include <unistd.h>

namespace kv::inkgleaner {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(left));
        if (written < 0) {
            // A signal arriving before any byte was written leaves `data` and `left` unchanged, so
            // the same write is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

bool writeThumbnail(const QString& source, const QString& destination, const QString& largestSide)
{
    std::string text = largestSide.toStdString();
    // One plus sign is dropped unless another sign follows: "+200" is parsed as "200", but "++5"
    // is passed on unchanged.
    if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+')
        text.erase(0, 1);
    const auto parsed = parseInt64(text);
    if (!parsed || *parsed <= 0)
        return false;
    // Bounded like the pictures read for their text: this is a clipboard image from the history.
    QFile sourceFile;
    if (!openImageFileForDecoding(sourceFile, source, std::numeric_limits<qint64>::max(), ClipboardTextExtractor::kMaxHeaderBytes))
        return false;
    QImageReader reader(&sourceFile);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    // With a limit of 150, a 200 x 100 picture is fitted into a 150 x 100 box and becomes 150 x
    // 75.
    const qint64 longest = std::max(image.width(), image.height());
    if (longest > *parsed) // never enlarged
        image = image.scaled(QSize(int(std::min<qint64>(*parsed, image.width())), int(std::min<qint64>(*parsed, image.height()))),
                             Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    QDir().mkpath(QFileInfo(destination).absolutePath());
    WholeSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size())
        return false;
    return file.commit();
}

int run(const QStringList& arguments, LineRecognizer& recognizer, int outputFd)
{
    if (arguments.size() == 4 && arguments[0] == u"thumbnail")
        return writeThumbnail(arguments[1], arguments[2], arguments[3]) ? Succeeded : Failed;
    // "thumbnail" with a wrong argument count ends here, or at the mode check below if it has two.
    if (arguments.size() != 2)
        return BadArguments;
    const bool isPDF = arguments[0] == u"pdf";
    if (!isPDF && arguments[0] != u"image")
        return BadArguments;
    ClipboardTextExtractor extractor(recognizer);
    const auto text = extractor.extract(arguments[1], isPDF);
    if (!text)
        return Failed;
    return writeAll(outputFd, text->toUtf8()) ? Succeeded : Failed;
}

} // namespace kv::inkgleaner
