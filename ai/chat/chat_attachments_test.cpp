/*
 * Checks staging and inlining through the public functions, with real files in a temporary
 * directory and pictures encoded on the spot. One test follows pictures to the size of their PNG
 * and preview, one walks through the refusals with sizes just inside and just past the limits, and
 * one compares the fenced text exactly.
 */
#include "ai/chat/chat_attachments.h"

#include "core/zlib.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QImage filled(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// Closing the file when it goes out of scope flushes it, so the bytes are written before the
// caller uses the path.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return file.fileName();
}

QSize sizeOf(const QByteArray& png) { return QImage::fromData(png, "png").size(); }

TEST(ChatAttachments, ImagesBecomeBoundedPNGsWithAPreview)
{
    QTemporaryDir dir;
    struct Case {
        QString name;
        QImage image;
        const char* format;
        QSize size, preview;
    };
    // Each row has a reason: an upper-case extension with both sides shrinking, a height that
    // would round to 0 in the preview, a picture too small to shrink, and one exactly at the
    // limit. For the last, the preview height is 100 * 40 / 1568 = 2.55, rounded to 3.
    const std::vector<Case> table{
        {"big.PNG", filled(4000, 3000), "png", {1568, 1176}, {40, 30}},
        {"thin.jpg", filled(5000, 2), "jpeg", {1568, 1}, {40, 1}},
        {"small.tiff", filled(20, 10), "tiff", {20, 10}, {20, 10}},
        {"web.webp", filled(1568, 100), "webp", {1568, 100}, {40, 3}},
    };
    for (const Case& c : table) {
        const QByteArray bytes = encoded(c.image, c.format);
        // TIFF and WebP writers come with Qt plugins, so a missing one is reported here and not as
        // a staging failure.
        ASSERT_FALSE(bytes.isEmpty()) << "no writer for " << c.format;
        const auto outcome = ChatAttachmentReader::stage(write(dir, c.name, bytes));
        ASSERT_TRUE(std::holds_alternative<ChatAttachment>(outcome)) << c.name.toStdString();
        const auto& attachment = std::get<ChatAttachment>(outcome);
        EXPECT_EQ(attachment.image->mimeType, QStringLiteral("image/png"));
        EXPECT_EQ(sizeOf(attachment.image->data), c.size) << c.name.toStdString();
        EXPECT_EQ(sizeOf(attachment.preview), c.preview) << c.name.toStdString();
        EXPECT_EQ(attachment.name, c.name);
    }
    EXPECT_EQ(std::get<ChatStagingFailure>(ChatAttachmentReader::stageImageData("not an image")).refusal,
              ChatAttachmentRefusal::size);
    // A pasted picture with more text ahead of its pixels than a file attached may hold is too
    // large, not handed to the decoder (which would hold the text several times over).
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QByteArray small = encoded(picture, "png");
    // A PNG chunk's length counts its data without the 4 type bytes, hence the size less 4 below,
    // while its CRC covers type and data. The cut at 33 falls after the 8-byte signature and the
    // 25-byte IHDR chunk, so the text stands ahead of the pixels.
    const QByteArray chunk = QByteArray("tEXt") + QByteArray("Comment\0", 8) + QByteArray(ChatAttachmentReader::kFileLimit, 'a');
    const QByteArray heavy = small.left(33) + Zlib::bigEndianBytes(std::uint32_t(chunk.size() - 4)) + chunk
                             + Zlib::bigEndianBytes(Zlib::crc32(chunk)) + small.mid(33);
    const auto pasted = ChatAttachmentReader::stageImageData(heavy);
    ASSERT_TRUE(std::holds_alternative<ChatStagingFailure>(pasted));
    EXPECT_EQ(std::get<ChatStagingFailure>(pasted).refusal, ChatAttachmentRefusal::size);
    // The same picture without the text passes, so it was the text that caused the refusal.
    EXPECT_TRUE(std::holds_alternative<ChatAttachment>(ChatAttachmentReader::stageImageData(small)));
}

TEST(ChatAttachments, RefusalsByKindSizeAndContent)
{
    QTemporaryDir dir;
    // Gives nothing when staging succeeded, so EXPECT_FALSE means accepted.
    const auto refusal = [](const ChatStagingOutcome& o) {
        return std::holds_alternative<ChatStagingFailure>(o) ? std::optional(std::get<ChatStagingFailure>(o)) : std::nullopt;
    };
    EXPECT_EQ(refusal(ChatAttachmentReader::stage(write(dir, "Makefile", "all:"))),
              (ChatStagingFailure{ChatAttachmentRefusal::unsupported, {}}));
    EXPECT_EQ(refusal(ChatAttachmentReader::stage(write(dir, "a.zip", "PK"))),
              (ChatStagingFailure{ChatAttachmentRefusal::unsupported, "zip"}));
    EXPECT_FALSE(refusal(ChatAttachmentReader::stage(write(dir, "ok.txt", QByteArray(32768, 'a')))));
    EXPECT_EQ(refusal(ChatAttachmentReader::stage(write(dir, "long.txt", QByteArray(32769, 'a'))))->refusal,
              ChatAttachmentRefusal::textTooLong);
    // The bytes are no real PDF: staging checks only the extension and the size of one.
    EXPECT_FALSE(refusal(ChatAttachmentReader::stage(write(dir, "r.PDF", QByteArray(10485760, '%')))));
    EXPECT_EQ(refusal(ChatAttachmentReader::stage(write(dir, "big.pdf", QByteArray(10485761, '%'))))->refusal,
              ChatAttachmentRefusal::size);
    // The byte 0xFF cannot occur in UTF-8. The length is given because the data holds zero bytes.
    EXPECT_EQ(refusal(ChatAttachmentReader::stage(write(dir, "u16.txt", QByteArray("\xff\xfeh\0i\0", 6))))->refusal,
              ChatAttachmentRefusal::undecodable);
    // No HEIC reader on this system: the file cannot be read, and says so.
    const auto heic = refusal(ChatAttachmentReader::stage(write(dir, "photo.heic", QByteArray("\0\0\0\x18" "ftypheic", 12))));
    ASSERT_TRUE(heic);
    EXPECT_EQ(heic->message(), QStringLiteral("That file could not be read."));
    // A ".txt" link to an endless device is not read.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.txt"))));
    // Neither its extension nor the size check stops it; the refusal comes from the read step,
    // which takes regular files only.
    EXPECT_EQ(refusal(ChatAttachmentReader::stage(dir.filePath(QStringLiteral("zero.txt"))))->refusal,
              ChatAttachmentRefusal::unreadable);
}

TEST(ChatAttachments, TextDocumentsAreFencedIntoTheText)
{
    const AIDocument ticks{QByteArray("a `````b"), QStringLiteral("text/plain"), QStringLiteral("x\ny.md")};
    // The shown name is cut to 64 characters and loses its .txt, but the fence still says txt, as
    // that comes from the full name.
    const AIDocument plain{QByteArray("hi"), QStringLiteral("text/plain"), QString(80, u'n') + QStringLiteral(".txt")};
    const AIDocument pdf{QByteArray("%PDF"), QStringLiteral("application/pdf"), QStringLiteral("p.pdf")};
    const AIDocument broken{QByteArray("\xff"), QStringLiteral("text/plain"), QStringLiteral("b.txt")};
    EXPECT_EQ(inlineTextDocuments(QString(), {ticks}), QStringLiteral("Attached file: xy.md\n``````md\na `````b\n``````"));
    // The PDF and the broken text leave no block, and the same document given twice is written
    // twice.
    EXPECT_EQ(inlineTextDocuments(QStringLiteral("Q"), {plain, pdf, broken, plain}),
              QStringLiteral("Attached file: %1\n```txt\nhi\n```\n\nAttached file: %1\n```txt\nhi\n```\n\nQ").arg(QString(64, u'n')));
    EXPECT_EQ(inlineTextDocuments(QStringLiteral("Q"), {pdf}), QStringLiteral("Q"));
    // Format characters are control characters too: an override, a zero-width space and a tag
    // character above the basic plane leave the name.
    const AIDocument hidden{QByteArray("x"), QStringLiteral("text/plain"),
                            QStringLiteral("a\u202Eb\u200Bc\u2029d") + QString::fromUcs4(U"\U000E0041") + QStringLiteral(".txt")};
    EXPECT_EQ(inlineTextDocuments(QString(), {hidden}), QStringLiteral("Attached file: abcd.txt\n```txt\nx\n```"));
}

} // namespace
} // namespace kv
