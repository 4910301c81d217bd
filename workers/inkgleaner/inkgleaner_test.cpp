#include "workers/inkgleaner/inkgleaner.h"
#include "workers/inkgleaner/text_extractor.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <sys/resource.h>

namespace kv::inkgleaner {
namespace {

class InkgleanerTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }

    // Runs the real program; returns its exit code and standard output.
    std::pair<int, QByteArray> program(const QStringList& arguments)
    {
        QProcess process;
        process.start(KV_INKGLEANER_PATH, arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_TRUE(process.readAllStandardError().isEmpty());
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput()};
    }

    void writePdf(const QString& file, const QStringList& pages)
    {
        QPdfWriter writer(file);
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(24);
        painter.setFont(font);
        for (int i = 0; i < pages.size(); ++i) {
            if (i > 0)
                writer.newPage();
            if (!pages[i].isEmpty())
                painter.drawText(QPointF(40, 80), pages[i]);
        }
    }

    QImage textPicture(const QString& text, QSize size = {900, 200})
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(48);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(20, 0, size.width() - 40, size.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        return image;
    }

    QTemporaryDir m_dir;
};

TEST_F(InkgleanerTest, ExitStatuses)
{
    QImage(10, 10, QImage::Format_RGB32).save(path("tiny.png"));
    QFile notPdf(path("not.pdf"));
    ASSERT_TRUE(notPdf.open(QIODevice::WriteOnly));
    notPdf.write("plain text");
    notPdf.close();
    QFile huge(path("huge.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(ClipboardTextExtractor::kMaxFileSize + 1));
    huge.close();
    struct Case {
        QStringList arguments;
        int status;
    };
    const Case cases[] = {
        {{}, 2},
        {{"thumbnail", path("tiny.png"), path("t.png")}, 2},
        {{"thumbnail", path("tiny.png"), path("t.png"), "8", "x"}, 2},
        {{"image", path("tiny.png"), "extra"}, 2},
        {{"Image", path("tiny.png")}, 2},
        {{"PDF", path("not.pdf")}, 2},
        {{"thumbnail", path("tiny.png"), path("bad.png"), "abc"}, 1},
        {{"thumbnail", path("tiny.png"), path("bad.png"), ""}, 1},
        {{"thumbnail", path("missing.png"), path("bad.png"), "8"}, 1},
        {{"pdf", path("not.pdf")}, 1},
        {{"image", path("not.pdf")}, 1},
        // Nothing to read: empty text.
        {{"image", path("missing.png")}, 0},
        {{"pdf", path("missing/doc.pdf")}, 0},
        {{"pdf", m_dir.path()}, 0}, // not a regular file
        {{"image", path("huge.png")}, 0}, // over the size limit
    };
    for (const Case& c : cases) {
        const auto [status, output] = program(c.arguments);
        EXPECT_EQ(status, c.status) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(output.isEmpty());
    }
    EXPECT_FALSE(QFile::exists(path("bad.png")));
}

TEST_F(InkgleanerTest, ThumbnailsAreNeverEnlargedAndFollowTheOrientation)
{
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    ASSERT_TRUE(wide.save(path("wide.png")));
    const std::pair<const char*, QSize> sizes[] = {{"400", {200, 100}}, {"50", {50, 25}}, {"+200", {200, 100}}};
    for (auto [size, expected] : sizes) {
        ASSERT_EQ(program({"thumbnail", path("wide.png"), path("out/thumb.png"), size}).first, 0);
        EXPECT_EQ(QImage(path("out/thumb.png")).size(), expected) << size;
    }

    // A JPEG stored sideways with an orientation tag (EXIF orientation 6: turn a quarter
    // clockwise to show).
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(wide.save(&buffer, "JPEG"));
    }
    const char exif[] = "\xFF\xE1\x00\x22" "Exif\0\0" "MM\x00\x2A\x00\x00\x00\x08"
                        "\x00\x01" "\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00" "\x00\x00\x00\x00";
    jpeg.insert(2, QByteArray(exif, sizeof exif - 1));
    QFile turned(path("turned.jpg"));
    ASSERT_TRUE(turned.open(QIODevice::WriteOnly));
    turned.write(jpeg);
    turned.close();
    QImageReader plain(path("turned.jpg"));
    plain.setAutoTransform(false);
    ASSERT_EQ(plain.size(), QSize(200, 100));
    ASSERT_EQ(program({"thumbnail", path("turned.jpg"), path("turned.png"), "100"}).first, 0);
    EXPECT_EQ(QImage(path("turned.png")).size(), QSize(50, 100));
}

TEST_F(InkgleanerTest, TextOfAGeneratedPdfAndOfARenderedImage)
{
    writePdf(path("doc.pdf"), {"Quarterly numbers attached", "Second page here"});
    const auto [status, output] = program({"pdf", path("doc.pdf")});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output.toStdString(), "Quarterly numbers attached\nSecond page here");

    ASSERT_TRUE(textPicture("INVOICE 4711").save(path("scan.png")));
    const auto [imageStatus, recognised] = program({"image", path("scan.png")});
    EXPECT_EQ(imageStatus, 0);
    EXPECT_TRUE(recognised.contains("INVOICE")) << recognised.toStdString();
    EXPECT_TRUE(recognised.contains("4711")) << recognised.toStdString();
}

// Stands in for the recogniser: reports which strips it was shown, and can fail.
class FakeRecognizer final : public LineRecognizer {
public:
    bool fail = false;
    std::vector<QSize> seen;
    std::expected<std::vector<Line>, ExtractionFailure> recognize(const QImage& picture) override
    {
        seen.push_back(picture.size());
        if (fail)
            return std::unexpected(ExtractionFailure::recognition);
        // One line at the top, one straddling the lower band edge, one near the bottom.
        const double h = picture.height();
        return std::vector<Line> {{QStringLiteral("top"), 10, 30}, {QStringLiteral("edge"), h - 140, h - 110}, {QStringLiteral("bottom"), h - 30, h - 10}};
    }
};

TEST_F(InkgleanerTest, StripsBandsAndLimits)
{
    const auto strips = ClipboardTextExtractor::strips(5000);
    ASSERT_EQ(strips.size(), 3u);
    EXPECT_EQ(strips[0].first, 0);
    EXPECT_EQ(strips[0].second.upper, 1920);
    EXPECT_EQ(strips[1].first, 1792);
    EXPECT_EQ(strips[1].second.lower, 128);
    EXPECT_EQ(strips[1].second.upper, 1920);
    EXPECT_EQ(strips[2].first, 3584);
    EXPECT_TRUE(std::isinf(strips[2].second.upper));
    ASSERT_EQ(ClipboardTextExtractor::strips(2048).size(), 1u);
    EXPECT_TRUE(std::isinf(ClipboardTextExtractor::strips(2048)[0].second.upper));

    // Up to 2048 x 2048 pixels keep their size; larger pictures come to about that many pixels
    // and no side beyond 4096.
    const std::pair<QSize, QSize> targets[] = {
        {{2048, 2048}, {2048, 2048}}, {{300, 200}, {300, 200}},   {{1000, 5000}, {819, 4096}},
        {{4096, 1000}, {4096, 1000}}, {{4000, 4000}, {2048, 2048}}, {{1, 100000}, {1, 4096}},
    };
    for (auto [source, target] : targets)
        EXPECT_EQ(ClipboardTextExtractor::imageTargetSize(source), target) << source.width() << "x" << source.height();

    FakeRecognizer fake;
    ClipboardTextExtractor extractor(fake);
    QImage tall(300, 5000, QImage::Format_RGB32);
    tall.fill(Qt::white);
    const auto text = extractor.recognizeStrips(tall);
    ASSERT_TRUE(text);
    // Each strip keeps only the lines whose middle row lies in its band: the first strip its
    // top line, the middle strip nothing, the last strip the two lines near its bottom.
    EXPECT_EQ(*text, "top\nedge\nbottom");
    EXPECT_EQ(fake.seen, (std::vector<QSize> {{300, 2048}, {300, 2048}, {300, 1416}}));

    EXPECT_EQ(utf8Prefix(QStringLiteral("aé"), 2), "a");
    EXPECT_EQ(utf8Prefix(QStringLiteral("aé"), 3), "aé");
    EXPECT_EQ(utf8Prefix(QStringLiteral("abc"), 0), "");
}

TEST_F(InkgleanerTest, PdfPagesOnlyUpToTheLimitAndAFailedRecognitionFailsTheDocument)
{
    QStringList pages;
    for (int i = 1; i <= 70; ++i)
        pages.append(QStringLiteral("page %1").arg(i));
    pages[1].clear(); // no text layer: recognised instead
    writePdf(path("long.pdf"), pages);
    FakeRecognizer fake;
    ClipboardTextExtractor extractor(fake);
    const auto text = extractor.extract(path("long.pdf"), true);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith("page 1\ntop\nedge\nbottom\npage 3\n")) << text->toStdString();
    EXPECT_TRUE(text->endsWith("page 64"));
    EXPECT_EQ(fake.seen.size(), 1u);

    // The text of the other pages alone would pass for the whole document.
    fake.fail = true;
    const auto failed = extractor.extract(path("long.pdf"), true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ExtractionFailure::recognition);
}

// zlib data that inflates to `chunk` `repeat` times over: the chunk deflated once and flushed
// whole, so that the same bytes decode to it again wherever they stand.
QByteArray zlibRepeated(const QByteArray& chunk, int repeat)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    QByteArray block(int(deflateBound(&stream, uLong(chunk.size())) + 64), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
    stream.avail_in = uInt(chunk.size());
    stream.next_out = reinterpret_cast<Bytef*>(block.data());
    stream.avail_out = uInt(block.size());
    deflate(&stream, Z_FULL_FLUSH);
    block.resize(block.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    QByteArray out("\x78\xDA", 2);
    const uLong once = adler32(1, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size()));
    uLong sum = 1;
    for (int i = 0; i < repeat; ++i) {
        out += block;
        sum = i == 0 ? once : adler32_combine(sum, once, z_off_t(chunk.size()));
    }
    out += QByteArray("\x03\x00", 2);
    for (int shift : {24, 16, 8, 0})
        out += char((sum >> shift) & 0xff);
    return out;
}

QByteArray zlibOnce(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// A one-page PDF whose page content is `stream`, encoded with `filters`.
QByteArray pdfWithContent(const QByteArray& stream, const QByteArray& filters)
{
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>");
    object("<< /Length " + QByteArray::number(stream.size()) + " /Filter " + filters + " >>\nstream\n" + stream + "\nendstream");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// PDFs of a few megabytes whose page inflates to gigabytes of drawing: one is refused by its
// inflated size before the document opens, the other (filtered twice, so the check sees only
// the outer layer) by the processor-time limit. Both end with the failure status, well before
// a minute of processor time.
TEST_F(InkgleanerTest, APdfInflatingToGigabytesFailsWithinItsBounds)
{
    QByteArray operators;
    while (operators.size() < (1 << 20) - 64)
        operators += "BT /F1 12 Tf 10 10 Td (Hello) Tj ET\n";
    const QByteArray bomb = zlibRepeated(operators, 2048); // 2 GiB
    const struct {
        const char* what;
        QByteArray pdf;
    } cases[] = {
        {"flate", pdfWithContent(bomb, "/FlateDecode")},
        {"flate within flate", pdfWithContent(zlibOnce(bomb), "[/FlateDecode /FlateDecode]")},
    };
    EXPECT_TRUE(ClipboardTextExtractor::inflatesBeyond(cases[0].pdf, ClipboardTextExtractor::kMaxInflatedBytes));
    EXPECT_FALSE(ClipboardTextExtractor::inflatesBeyond(cases[1].pdf, ClipboardTextExtractor::kMaxInflatedBytes));
    for (const auto& c : cases) {
        ASSERT_LT(c.pdf.size(), ClipboardTextExtractor::kMaxFileSize) << c.what;
        QFile file(path("bomb.pdf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.pdf);
        file.close();
        rusage before{};
        ::getrusage(RUSAGE_CHILDREN, &before);
        QProcess process;
        process.start(KV_INKGLEANER_PATH, {"pdf", path("bomb.pdf")});
        ASSERT_TRUE(process.waitForFinished(300000)) << c.what;
        rusage after{};
        ::getrusage(RUSAGE_CHILDREN, &after);
        const double seconds = double(after.ru_utime.tv_sec - before.ru_utime.tv_sec + after.ru_stime.tv_sec - before.ru_stime.tv_sec)
                               + double(after.ru_utime.tv_usec - before.ru_utime.tv_usec + after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(process.exitCode(), 1) << c.what;
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty()) << c.what;
        EXPECT_TRUE(process.readAllStandardError().isEmpty()) << c.what;
        EXPECT_LT(seconds, 20.0) << c.what;
        std::printf("%s: %.1f s of processor time\n", c.what, seconds);
    }
    // A document of ordinary streams passes the check.
    writePdf(path("doc.pdf"), {"Quarterly numbers attached"});
    QFile doc(path("doc.pdf"));
    ASSERT_TRUE(doc.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ClipboardTextExtractor::inflatesBeyond(doc.readAll(), ClipboardTextExtractor::kMaxInflatedBytes));
}

// A small PNG carrying `textBytes` of text ahead of its pixels, which a PNG reader holds whole
// (several times over) before it knows a pixel.
QByteArray pngWithLongTextChunk(qsizetype textBytes)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray chunk = QByteArray("tEXt") + QByteArray("Comment\0", 8) + QByteArray(textBytes, 'a');
    const auto bigEndian = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char(v >> 16 & 0xff), char(v >> 8 & 0xff), char(v & 0xff)};
        return QByteArray(bytes, 4);
    };
    const quint32 crc = quint32(::crc32(0, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size())));
    return png.left(33) + bigEndian(quint32(chunk.size() - 4)) + chunk + bigEndian(crc) + png.mid(33); // after IHDR
}

// A clipboard picture with more text ahead of its pixels than is ever decoded for its text or
// its copy is refused at once, before the decoder takes it in; one with a little text is read.
TEST_F(InkgleanerTest, PicturesWithTooMuchAheadOfTheirPixelsAreNotDecoded)
{
    const qsizetype tooMuch = ClipboardTextExtractor::kMaxHeaderBytes + (1 << 20);
    const QByteArray heavy = pngWithLongTextChunk(tooMuch);
    ASSERT_LT(heavy.size(), ClipboardTextExtractor::kMaxFileSize);
    for (const auto& [name, bytes] : {std::pair{"light.png", pngWithLongTextChunk(1000)}, std::pair{"heavy.png", heavy}}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    EXPECT_EQ(program({"thumbnail", path("light.png"), path("light-copy.png"), "2"}).first, 0);
    EXPECT_TRUE(QFileInfo::exists(path("light-copy.png")));
    rusage before{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    EXPECT_EQ(program({"thumbnail", path("heavy.png"), path("heavy-copy.png"), "2"}).first, 1);
    EXPECT_FALSE(QFileInfo::exists(path("heavy-copy.png")));
    EXPECT_EQ(program({"image", path("heavy.png")}), std::pair(1, QByteArray()));
    rusage after{};
    ::getrusage(RUSAGE_CHILDREN, &after);
    std::printf("largest worker for a picture with %lld bytes of text: %ld kB resident (before: %ld kB)\n",
                static_cast<long long>(tooMuch), after.ru_maxrss, before.ru_maxrss);
    QFile::remove(path("heavy.png"));
}

TEST_F(InkgleanerTest, OutputLoopsOverPartialWrites)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // More than a pipe holds at once, drained by a reader thread.
    const QByteArray big(1 << 20, 'x');
    QByteArray received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            received.append(buffer, n);
    });
    EXPECT_TRUE(writeAll(fds[1], big));
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(received.size(), big.size());
}

} // namespace
} // namespace kv::inkgleaner
