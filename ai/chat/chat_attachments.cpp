/*
 * Turns files and pasted pictures into chat attachments, and writes text documents into the
 * message text. A file goes through stage in a fixed order: its extension picks the kind, the kind
 * picks the size limit, a bounded read fetches the bytes, and only then is a picture decoded or a
 * text checked. Staged and pasted pictures share one path that decodes them, shrinks them, encodes
 * them as PNG and makes a small preview from the result.
 */
#include "ai/chat/chat_attachments.h"

#include "core/image_file_bounds.h"
#include "platform/fd_io.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QStringDecoder>

#include <cerrno>
#include <cmath>
#include <set>
#include <unistd.h>

namespace kv {

namespace {

QString extensionOf(const QString& fileName)
{
    // The last dot decides, so "a.tar.GZ" gives "gz". A name without a dot and one ending in a dot
    // both give an empty string, which attachmentKind refuses.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool isUTF8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; a stateful decoder
    // would keep it and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when its result becomes a QString, so hasError means something only after
    // this line.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// Reads a regular file, at most `limit` + 1 bytes; none when it cannot be read or is no
// regular file (a device, a pipe, a folder, also behind a link).
std::optional<QByteArray> readRegularFileOnePastLimit(const QString& path, qint64 limit)
{
    const int fd = openRegularFileForReading(QFile::encodeName(path).constData());
    if (fd < 0)
        return std::nullopt;
    QByteArray data;
    char buffer[65536];
    // Each pass asks for at least one byte, as the loop ends at limit + 1, so a read of zero can
    // only mean the end of the file. For a limit of 32768 the first pass asks for 32769 bytes;
    // getting them all tells the caller that the file is too large.
    while (data.size() <= limit) {
        const qint64 want = std::min<qint64>(sizeof buffer, limit + 1 - data.size());
        const ssize_t got = ::read(fd, buffer, size_t(want));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    ::close(fd);
    return data;
}

// A picture's decoder holds what comes ahead of its pixels (a PNG's text chunks, an SVG's text)
// several times over before it knows a pixel: no more of it is taken than a file attached may
// be, also from a picture pasted, which may be larger.
bool headerFitsForDecoding(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return imageHeaderFits(buffer, ChatAttachmentReader::kFileLimit);
}

QImage decode(const QByteArray& data)
{
    if (!headerFitsForDecoding(data))
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Applies the orientation stored in the file to the pixels, so the size limit and the preview
    // work on the upright picture.
    reader.setAutoTransform(true);
    return reader.read();
}

} // namespace

std::optional<AttachmentKind> attachmentKind(const QString& fileName)
{
    static const std::set<QString> images{"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "bmp"};
    static const std::set<QString> texts{"txt",  "md",   "markdown", "csv",  "tsv", "json",  "jsonl", "yaml", "yml",
                                         "toml", "ini",  "xml",      "html", "css", "js",    "jsx",   "ts",   "tsx",
                                         "swift", "m",   "mm",       "h",    "c",   "cc",    "cpp",   "hpp",  "rs",
                                         "go",   "rb",   "py",       "php",  "java", "kt",   "sh",    "zsh",  "bash",
                                         "sql",  "log",  "conf",     "plist", "patch", "diff"};
    const QString extension = extensionOf(fileName);
    if (extension.isEmpty())
        return std::nullopt;
    if (images.contains(extension))
        return AttachmentKind::image;
    if (extension == QStringLiteral("pdf"))
        return AttachmentKind::pdf;
    if (texts.contains(extension))
        return AttachmentKind::text;
    return std::nullopt;
}

namespace ChatAttachmentReader {

QByteArray scaledPNG(const QImage& image, int side)
{
    if (image.isNull())
        return {};
    // The longer side sets the factor, and 1.0 caps it so a small picture is not enlarged. 4000 x
    // 3000 at side 1568 gives 0.392 and so 1568 x 1176. A null image must have left before, as its
    // sides of 0 would be the divisor.
    const double factor = std::min(1.0, double(side) / double(std::max(image.width(), image.height())));
    // A very thin picture would otherwise lose a side: the preview of 1568 x 1 has a height of
    // 0.03, which rounds to 0 and is lifted to 1.
    const int width = std::max(1, int(std::lround(image.width() * factor)));
    const int height = std::max(1, int(std::lround(image.height() * factor)));
    const QImage scaled = (width == image.width() && height == image.height())
        ? image.convertToFormat(QImage::Format_ARGB32)
        : image.convertToFormat(QImage::Format_ARGB32).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(scaled))
        return {};
    return png;
}

QByteArray downscaledPNG(const QByteArray& data)
{
    const QImage image = decode(data);
    return scaledPNG(image, std::max(image.width(), image.height()) > kLongestSide ? kLongestSide : std::max(image.width(), image.height()));
}

namespace {
ChatAttachment imageAttachment(const QByteArray& png, QString name)
{
    return {QUuid::createUuid(), AIImage{png, QStringLiteral("image/png")}, std::nullopt, std::move(name),
            scaledPNG(decode(png), kPreviewSide)};
}
} // namespace

ChatStagingOutcome stage(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const auto kind = attachmentKind(name);
    if (!kind)
        return ChatStagingFailure{ChatAttachmentRefusal::unsupported, extensionOf(name)};
    const qint64 limit = *kind == AttachmentKind::text ? kTextLimit : kFileLimit;
    const auto tooLarge = ChatStagingFailure{*kind == AttachmentKind::text ? ChatAttachmentRefusal::textTooLong
                                                                           : ChatAttachmentRefusal::size, {}};
    // Spares reading a file whose stated size is already too large. A device or folder passes this
    // test and is refused by the read as unreadable.
    const QFileInfo info(path);
    if (info.isFile() && info.size() > limit)
        return tooLarge;
    // The size may be unknown or wrong (a file still growing): read at most one byte past the limit.
    const auto data = readRegularFileOnePastLimit(path, limit);
    if (!data)
        return ChatStagingFailure{ChatAttachmentRefusal::unreadable, {}};
    // Exactly the limit is accepted; the one extra byte is what marks the file as larger.
    if (data->size() > limit)
        return tooLarge;
    switch (*kind) {
    case AttachmentKind::image: {
        const QByteArray png = downscaledPNG(*data);
        if (png.isEmpty())
            return ChatStagingFailure{ChatAttachmentRefusal::unreadable, {}};
        return imageAttachment(png, name);
    }
    case AttachmentKind::pdf:
        return ChatAttachment{QUuid::createUuid(), std::nullopt,
                              AIDocument{*data, QStringLiteral("application/pdf"), name}, name, {}};
    case AttachmentKind::text:
        if (!isUTF8(*data))
            return ChatStagingFailure{ChatAttachmentRefusal::undecodable, {}};
        return ChatAttachment{QUuid::createUuid(), std::nullopt, AIDocument{*data, QStringLiteral("text/plain"), name},
                              name, {}};
    }
    return ChatStagingFailure{ChatAttachmentRefusal::unreadable, {}};
}

ChatStagingOutcome stageImageData(const QByteArray& data)
{
    // The bytes as a whole have no limit here, only the part ahead of the pixels. Each failure is
    // reported as size, also for data that is no picture.
    const QByteArray png = downscaledPNG(data);
    if (png.isEmpty())
        return ChatStagingFailure{ChatAttachmentRefusal::size, {}};
    return imageAttachment(png, QCoreApplication::translate("ChatAttachment", "Image"));
}

} // namespace ChatAttachmentReader

QString inlineTextDocuments(const QString& text, const std::vector<AIDocument>& documents)
{
    QStringList blocks;
    for (const AIDocument& d : documents) {
        if (d.mimeType == QStringLiteral("application/pdf") || !isUTF8(d.data))
            continue;
        const QString content = QString::fromUtf8(d.data);
        // A fence ends only at a run of backticks at least as long as itself, so it is made one
        // longer than the longest run inside: five in the text give a fence of six, none gives the
        // usual three.
        int longest = 0, run = 0;
        for (QChar c : content) {
            run = c == u'`' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const QString fence(std::max(3, longest + 1), u'`');
        // Control characters go, the invisible format ones too (a right-to-left override would
        // turn the name around in front of the model), and every line break.
        QString name;
        // Whole code points are needed here: a tag character such as U+E0041 is two surrogates in
        // UTF-16, and neither half has the format category.
        for (const char32_t scalar : d.name.toUcs4()) {
            const auto category = QChar::category(scalar);
            if (category == QChar::Other_Control || category == QChar::Other_Format || scalar == 0x2028 || scalar == 0x2029
                || scalar == 0x85)
                continue;
            name += QString::fromUcs4(&scalar, 1);
        }
        // Cut after the filtering, so removed characters do not use up the 64.
        name = graphemePrefix(name, 64);
        blocks << QStringLiteral("Attached file: ") + name + u'\n' + fence + extensionOf(d.name) + u'\n' + content + u'\n'
                + fence;
    }
    if (blocks.isEmpty())
        return text;
    const QString joined = blocks.join(QStringLiteral("\n\n"));
    return text.isEmpty() ? joined : joined + QStringLiteral("\n\n") + text;
}

} // namespace kv
