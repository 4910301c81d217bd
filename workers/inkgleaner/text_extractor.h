#pragma once
// The searchable text of one file for the clipboard history: the text layer of a PDF (with
// text recognition for pages that carry none) or the recognised text of an image. The work per
// item is bounded: file size, pages, pixels and the length of the result all have ceilings,
// and a tall picture is read in overlapping strips.

#include <QByteArrayView>
#include <QImage>
#include <QString>
#include <QStringList>

#include <expected>
#include <limits>
#include <memory>
#include <string>

namespace kv::inkgleaner {

enum class ExtractionFailure {
    unreadable,  // not a PDF, a locked PDF, or an image that does not decode
    fileError,   // the file's attributes could not be read
    recognition, // the text recogniser could not start
    tooCostly,   // a PDF whose streams inflate to more than is ever read for one item
};

// Reads text lines of a picture; the engine behind it is tesseract.
class LineRecognizer {
public:
    struct Line {
        QString text;
        double top = 0;
        double bottom = 0;
    };
    virtual ~LineRecognizer() = default;
    virtual std::expected<std::vector<Line>, ExtractionFailure> recognize(const QImage& picture) = 0;
};

// Languages from the locale plus English, as far as the recogniser has data for them.
std::unique_ptr<LineRecognizer> makeTesseractRecognizer(const QStringList& uiLanguages);

class ClipboardTextExtractor {
public:
    static constexpr qint64 kMaxFileSize = 32'000'000;
    // What a picture's decoder may take in ahead of its pixels (a PNG's text chunks, an SVG's
    // text): readers hold it whole, several times over, before a pixel is known.
    static constexpr qint64 kMaxHeaderBytes = 16LL * 1024 * 1024;
    // What all of a PDF's compressed streams may inflate to, counted before the document is
    // opened: sixteen times the largest file, which no real document comes near.
    static constexpr qint64 kMaxInflatedBytes = qint64(512) << 20;
    static constexpr int kMaxPages = 64;
    static constexpr qint64 kPixelBudget = 4'194'304;
    static constexpr int kLongestRenderedSide = 4096;
    static constexpr int kStripHeight = 2048;
    static constexpr int kStripStep = 1792;
    static constexpr int kBandMargin = 128;
    static constexpr int kMaxBytes = 32'000;
    static constexpr int kStopBytes = 31'995;

    struct Band {
        double lower = -std::numeric_limits<double>::infinity();
        double upper = std::numeric_limits<double>::infinity();
    };

    explicit ClipboardTextExtractor(LineRecognizer& recognizer) : m_recognizer(recognizer) {}

    std::expected<QString, ExtractionFailure> extract(const QString& path, bool isPDF);
    std::expected<QString, ExtractionFailure> pdfText(const QString& path);
    // Whether the compressed (FlateDecode) streams of `pdf` inflate to more than `cap` bytes in
    // all, inflating each only as far as the total allows and keeping none of the output.
    static bool inflatesBeyond(QByteArrayView pdf, qint64 cap);
    // The strip tops and bands of a picture `height` rows high.
    static std::vector<std::pair<int, Band>> strips(int height);
    // The decoded size of an image of w x h pixels.
    static QSize imageTargetSize(QSize source);
    static QImage loadImage(const QString& path);
    std::expected<QString, ExtractionFailure> recognizeStrips(const QImage& picture);

private:
    LineRecognizer& m_recognizer;
};

// The longest start of `text` whose UTF-8 form has at most `bytes` bytes, cut at a character.
QString utf8Prefix(const QString& text, qint64 bytes);

} // namespace kv::inkgleaner
