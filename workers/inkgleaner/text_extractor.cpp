/*
 * Turns an image or PDF into bounded plain text. extract() checks the file first, then sends a PDF
 * to pdfText() and an image through loadImage() to recognizeStrips(). A PDF page with its own text
 * is taken as it is; a page without any is rendered and joins the image path. Pictures are shrunk
 * to a pixel budget and cut into overlapping strips, and each strip's lines are filtered by a band
 * so that the overlap does not repeat text. Text is gathered through appendBounded(), and the
 * loops stop early once it has passed kStopBytes.
 */
#include "workers/inkgleaner/text_extractor.h"

#include "core/image_file_bounds.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>

#include <poppler-qt6.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <cerrno>
#include <sys/stat.h>

namespace kv::inkgleaner {

namespace {

qint64 utf8Length(const QString& text) { return text.toUtf8().size(); }

void appendBounded(QString& text, const QString& piece)
{
    // The newline goes only between two non-empty pieces, so an empty page or strip leaves no
    // blank line. It is added before the length is measured and so counts against the room left
    // for the piece.
    if (!text.isEmpty() && !piece.isEmpty())
        text.append(u'\n');
    text.append(utf8Prefix(piece, ClipboardTextExtractor::kMaxBytes - utf8Length(text)));
}

// Tesseract names languages by three-letter codes; the locale gives two-letter ones.
QString tesseractCode(const QString& language)
{
    static const std::pair<const char*, const char*> table[] = {
        {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"}, {"nl", "nld"},
        {"sv", "swe"}, {"da", "dan"}, {"nb", "nor"}, {"no", "nor"}, {"fi", "fin"}, {"pl", "pol"}, {"cs", "ces"},
        {"sk", "slk"}, {"hu", "hun"}, {"ro", "ron"}, {"tr", "tur"}, {"el", "ell"}, {"ru", "rus"}, {"uk", "ukr"},
        {"bg", "bul"}, {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"}, {"ar", "ara"}, {"he", "heb"}, {"hi", "hin"},
    };
    // Region and script are cut off at either separator: "pt-BR" and "pt_BR" both become "pt" and
    // give "por". A language outside the table gives an empty string, which the caller skips.
    const QString primary = language.section(u'-', 0, 0).section(u'_', 0, 0).toLower();
    for (auto [two, three] : table) {
        if (primary == QLatin1String(two))
            return QString::fromLatin1(three);
    }
    return {};
}

// Keeps one Tesseract engine for all pictures of a job. The engine starts at the first recognize()
// call, so a PDF whose pages all carry text never loads language data.
class TesseractRecognizer final : public LineRecognizer {
public:
    explicit TesseractRecognizer(QString languages) : m_languages(std::move(languages)) {}

    std::expected<std::vector<Line>, ExtractionFailure> recognize(const QImage& picture) override
    {
        if (!m_started) {
            // Set before the attempt, so a failed start is not repeated for every strip; m_ready
            // remembers the outcome. If the full language list is refused, English alone is tried
            // once.
            m_started = true;
            m_ready = m_api.Init(nullptr, m_languages.toUtf8().constData()) == 0
                || (m_languages != u"eng" && m_api.Init(nullptr, "eng") == 0);
        }
        if (!m_ready)
            return std::unexpected(ExtractionFailure::recognition);
        const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
        // One byte per pixel. The row length must come from bytesPerLine() because QImage pads
        // rows to four bytes: a picture 301 pixels wide has rows of 304 bytes, and passing the
        // width would skew the picture.
        m_api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, static_cast<int>(gray.bytesPerLine()));
        if (m_api.Recognize(nullptr) != 0)
            return std::unexpected(ExtractionFailure::recognition);
        std::vector<Line> lines;
        // The iterator belongs to the caller but points into results held by m_api, so every line
        // is copied out before Clear() drops them.
        std::unique_ptr<tesseract::ResultIterator> it(m_api.GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                int left = 0, top = 0, right = 0, bottom = 0;
                // In a do-while loop, `continue` jumps to the condition, so a line without text or
                // box still advances the iterator.
                if (!text || !it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    continue;
                const QString line = QString::fromUtf8(text.get()).trimmed();
                // The rows are relative to the picture passed in, which is the strip and not the
                // whole image; recognizeStrips() compares them with a band in the same
                // coordinates.
                if (!line.isEmpty())
                    lines.push_back({line, double(top), double(bottom)});
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        m_api.Clear();
        return lines;
    }

private:
    QString m_languages;
    tesseract::TessBaseAPI m_api;
    bool m_started = false;
    bool m_ready = false;
};

} // namespace

// Builds the language list in the order of the user's preferences, without duplicates and with
// English at the end if it was not named. For "de-AT", "de", "en" the codes are "deu" and "eng",
// giving "deu+eng" when both data files are found.
std::unique_ptr<LineRecognizer> makeTesseractRecognizer(const QStringList& uiLanguages)
{
    QStringList codes;
    for (const QString& language : uiLanguages) {
        const QString code = tesseractCode(language);
        if (!code.isEmpty() && !codes.contains(code))
            codes.append(code);
    }
    if (!codes.contains(QStringLiteral("eng")))
        codes.append(QStringLiteral("eng"));
    // Only languages whose data is installed; tesseract refuses the whole list otherwise.
    QStringList present;
    const QStringList folders = {qEnvironmentVariable("TESSDATA_PREFIX"), QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"),
                                 QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")};
    for (const QString& code : codes) {
        for (const QString& folder : folders) {
            if (!folder.isEmpty() && QFileInfo::exists(folder + u'/' + code + QStringLiteral(".traineddata"))) {
                present.append(code);
                // One folder with the data is enough; going on would list the code again for a
                // second folder.
                break;
            }
        }
    }
    // Finding no data file here is not treated as an error: English is still requested, and if
    // Tesseract cannot start with it, recognize() reports the failure.
    if (present.isEmpty())
        present.append(QStringLiteral("eng"));
    return std::make_unique<TesseractRecognizer>(present.join(u'+'));
}

// Returns the longest prefix that fits in `bytes` of UTF-8 without splitting a character. "aé"
// takes three bytes; with a limit of 2, the byte at index 2 is a continuation byte, so the cut
// moves back to 1 and "a" remains.
QString utf8Prefix(const QString& text, qint64 bytes)
{
    if (bytes <= 0)
        return {};
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= bytes)
        return text;
    qsizetype cut = static_cast<qsizetype>(bytes);
    // Step back over continuation bytes to the start of the character that was split.
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(utf8.left(cut));
}

// Splits a picture into strips that overlap, each with the band of rows it answers for. At height
// 5000 the strips start at 0, 1792 and 3584. The first band ends at row 1920 and the second starts
// at 1792 + 128, the same row, so neighbouring bands meet without gap or overlap. The step, height
// and margin constants must change together to keep this true.
std::vector<std::pair<int, ClipboardTextExtractor::Band>> ClipboardTextExtractor::strips(int height)
{
    std::vector<std::pair<int, Band>> out;
    // A strip starting within the last 256 rows would lie wholly inside the one before it, so none
    // is started there. Height 2048 gives a limit of 1792 and therefore a single strip.
    const int limit = height >= 258 ? height - 256 : 1;
    for (int top = 0; top < limit; top += kStripStep) {
        const int stripHeight = std::min(height - top, kStripHeight);
        Band band;
        if (top != 0)
            band.lower = kBandMargin;
        // The strip that reaches the bottom keeps its open upper end, so lines down to the last
        // row are accepted.
        if (top + stripHeight != height)
            band.upper = stripHeight - kBandMargin;
        out.emplace_back(top, band);
    }
    return out;
}

// Expects positive sides, since it divides by both. For 1000 x 5000 the pixel budget alone would
// allow a longer side of 4579; the side limit lowers it to 4096, and the width follows as 819.
QSize ClipboardTextExtractor::imageTargetSize(QSize source)
{
    const double w = source.width(), h = source.height();
    const double k = std::sqrt(double(kPixelBudget) / w / h);
    const double longest = std::max(w, h);
    const int side = int(std::clamp(k < 1 ? longest * k : longest, 1.0, double(kLongestRenderedSide)));
    if (side >= longest)
        return source;
    // The longer side gets `side`; the other keeps the picture's proportions.
    const double scale = side / longest;
    // The shorter side is kept at one pixel or more: 1 x 100000 would otherwise round to a width
    // of 0.
    return w >= h ? QSize(side, std::max(1, int(std::lround(h * scale)))) : QSize(std::max(1, int(std::lround(w * scale))), side);
}

QImage ClipboardTextExtractor::loadImage(const QString& path)
{
    QFile file;
    if (!openImageFileForDecoding(file, path, kMaxFileSize, kMaxHeaderBytes))
        return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0)
        return {};
    // Decode straight at the reduced size where the format allows it; the orientation is
    // applied after decoding, so a quarter turn swaps the sides asked for.
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    // The flag tested is a bit that is also set in the 270 degree and mirrored quarter turns. A
    // picture stored as 6000 x 3000 is shown as 3000 x 6000, its target is 1448 x 2896, and the
    // decoder is asked for 2896 x 1448.
    const QSize shown = quarterTurn ? size.transposed() : size;
    const QSize target = imageTargetSize(shown);
    if (target != shown)
        reader.setScaledSize(quarterTurn ? target.transposed() : target);
    return reader.read();
}

// Recognises the picture strip by strip, from top to bottom, and joins the lines that each band
// accepts. One failed strip fails the whole picture, so incomplete text is not passed off as
// complete.
std::expected<QString, ExtractionFailure> ClipboardTextExtractor::recognizeStrips(const QImage& picture)
{
    QString text;
    for (const auto& [top, band] : strips(picture.height())) {
        const int stripHeight = std::min(picture.height() - top, kStripHeight);
        const QImage strip = picture.copy(0, top, picture.width(), stripHeight);
        if (strip.isNull())
            continue;
        auto lines = m_recognizer.recognize(strip);
        if (!lines)
            return std::unexpected(lines.error());
        QStringList kept;
        for (const auto& line : *lines) {
            // The middle row decides which strip owns a line. A line at rows 1908 to 1938 has its
            // middle at 1923, beyond the first band's end at 1920; the second strip sees that
            // middle at 131, past its lower bound of 128, and keeps it.
            const double middle = (line.top + line.bottom) / 2;
            if (band.lower <= middle && middle < band.upper)
                kept.append(line.text);
        }
        appendBounded(text, kept.join(u'\n'));
        if (utf8Length(text) > kStopBytes)
            break;
    }
    return text;
}

bool ClipboardTextExtractor::inflatesBeyond(QByteArrayView pdf, qint64 cap)
{
    // Every "stream" keyword and its end of line starts data; a stream that is not zlib data
    // ends its inflation at the first byte, so other filters and false finds cost nothing.
    qint64 total = 0;
    std::vector<Bytef> sink(1 << 18);
    // The search resumes just after the keyword and not after the inflated data, so it does not
    // depend on the stream lengths the document states.
    for (qsizetype at = pdf.indexOf("stream"); at >= 0; at = pdf.indexOf("stream", at + 6)) {
        qsizetype data = at + 6;
        if (data < pdf.size() && pdf[data] == '\r')
            ++data;
        if (data >= pdf.size() || pdf[data] != '\n')
            continue;
        ++data;
        z_stream stream{};
        // If zlib cannot start, the size cannot be measured, and the document is reported as too
        // large.
        if (inflateInit(&stream) != Z_OK)
            return true;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + data));
        // The input runs to the end of the file because the stream's length is not parsed;
        // inflate() stops by itself at the end of the zlib data.
        stream.avail_in = uInt(std::min<qsizetype>(pdf.size() - data, std::numeric_limits<uInt>::max()));
        int result = Z_OK;
        while (result == Z_OK) {
            // The same buffer is overwritten in every round, since only the amount matters. The
            // total runs across all streams, so many moderate ones can exceed the cap together.
            stream.next_out = sink.data();
            stream.avail_out = uInt(sink.size());
            result = inflate(&stream, Z_NO_FLUSH);
            total += qint64(sink.size() - stream.avail_out);
            if (total > cap) {
                inflateEnd(&stream);
                return true;
            }
            if (result == Z_BUF_ERROR && stream.avail_in == 0)
                break;
        }
        inflateEnd(&stream);
    }
    return false;
}

std::expected<QString, ExtractionFailure> ClipboardTextExtractor::pdfText(const QString& path)
{
    {
        // Poppler inflates what a page asks for as it reads it, which a few kilobytes can make
        // gigabytes of: those are refused before the document is opened.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::unexpected(ExtractionFailure::fileError);
        const QByteArray bytes = file.read(kMaxFileSize + 1);
        if (inflatesBeyond(bytes, kMaxInflatedBytes))
            return std::unexpected(ExtractionFailure::tooCostly);
    }
    // The bytes read for the check were released with the block above, so they do not take up
    // memory while Poppler works.
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked())
        return std::unexpected(ExtractionFailure::unreadable);
    QString text;
    const int pages = std::min(document->numPages(), kMaxPages);
    for (int i = 0; i < pages; ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            continue;
        // An empty rectangle asks Poppler for the text of the whole page.
        QString pageText = page->text(QRectF()).trimmed();
        if (pageText.isEmpty()) {
            const QSizeF points = page->pageSizeF();
            if (points.width() > 0 && points.height() > 0 && std::isfinite(points.width()) && std::isfinite(points.height())) {
                // Page sizes are in points, 72 to the inch, so the scale of 2 means 144 dpi. A 595
                // x 842 page stays at 2; a 3000 x 3000 page is held by the pixel budget to about
                // 0.68 and renders at about 2048 x 2048.
                const double scale = std::min({2.0, kLongestRenderedSide / std::max(points.width(), points.height()),
                                               std::sqrt(double(kPixelBudget) / (points.width() * points.height()))});
                const QImage picture = page->renderToImage(72.0 * scale, 72.0 * scale);
                if (!picture.isNull()) {
                    // A recogniser that fails would leave the document's text short without a
                    // word: the whole extraction fails instead.
                    auto recognised = recognizeStrips(picture);
                    if (!recognised)
                        return std::unexpected(recognised.error());
                    pageText = *recognised;
                }
            }
        }
        appendBounded(text, pageText);
        if (utf8Length(text) > kStopBytes)
            break;
    }
    return text;
}

std::expected<QString, ExtractionFailure> ClipboardTextExtractor::extract(const QString& path, bool isPDF)
{
    // Nothing to read is an empty text, not a failure: the item is done with and never retried.
    struct stat info {};
    // Only a path that does not exist counts as nothing to read; another error, such as a denied
    // directory, is a failure.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? std::expected<QString, ExtractionFailure>(QString())
                                                   : std::unexpected(ExtractionFailure::fileError);
    // Directories, pipes and oversized files also give an empty text, and they are turned away
    // before anything opens them.
    if (!S_ISREG(info.st_mode) || info.st_size > kMaxFileSize)
        return QString();
    if (isPDF)
        return pdfText(path);
    const QImage picture = loadImage(path);
    // A null picture covers each way loadImage() can give up: a refused file, an invalid size or a
    // failed decode.
    if (picture.isNull())
        return std::unexpected(ExtractionFailure::unreadable);
    auto text = recognizeStrips(picture);
    if (!text)
        return text;
    return utf8Prefix(*text, kMaxBytes);
}

} // namespace kv::inkgleaner
