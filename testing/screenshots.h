#pragma once
// Where tests keep the screenshots they write, a check that an image shows more than a flat
// fill, how far apart two images of one size are, and whether a form's label sits on its
// field's line.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace kv::testing {

// `<build folder>/screenshots/<name>`, made when missing; under the temporary folder when the
// test runs outside a build.
inline QString screenshotFolder(const QString& name)
{
    const QByteArray binary = qgetenv("KESTROVA_BINARY_DIR");
    const QString root = binary.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(binary);
    const QString folder = root + QStringLiteral("/screenshots/") + name;
    QDir().mkpath(folder);
    return folder;
}

// The mean grey of the pixels more opaque than `alphaAbove` (a symbol's ink, read whatever its
// translucency), or none when no pixel is.
inline std::optional<double> meanInkGrey(const QImage& source, int alphaAbove = 40)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    double grey = 0;
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > alphaAbove) {
                grey += qGray(image.pixel(x, y));
                ++inked;
            }
    return inked ? std::optional(grey / inked) : std::nullopt;
}

// Distinct colours of every `step`th pixel of every `step`th row from row `top` down.
inline int distinctColours(const QImage& image, int step = 2, int top = 0)
{
    QSet<QRgb> colours;
    for (int y = top; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

// How many pixels of `image`, from column `fromX` on, lie within `within` (the sum of the three
// channels' differences) of `ink`: the text drawn in a shade, on a background far from it.
inline int pixelsNear(const QImage& image, const QColor& ink, int fromX = 0, int within = 90)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) + std::abs(c.blue() - ink.blue()) < within;
        }
    return count;
}

// The largest difference of any channel of any pixel between two images of one size (255 when
// their sizes differ).
inline int largestDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 255;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

// The first label under `within` that reads `text`, or none.
inline QLabel* labelTitled(const QWidget& within, const QString& text)
{
    const auto labels = within.findChildren<QLabel*>();
    const auto it = std::find_if(labels.begin(), labels.end(), [&](const QLabel* l) { return l->text() == text; });
    return it == labels.end() ? nullptr : *it;
}

// How far the middle of `b` lies below the middle of `a`, both read in `within`'s coordinates.
inline double verticalOffset(const QWidget& within, const QWidget& a, const QWidget& b)
{
    const auto middle = [&within](const QWidget& w) { return QRectF(w.mapTo(&within, QPoint()), QSizeF(w.size())).center().y(); };
    return middle(b) - middle(a);
}

// The labels of `form` that do not share a line with the field they name, given as pairs of a
// label's title and its field's object name: "Link: 5 px off", or what is missing. A label and
// its field share a line when their middles lie within a pixel of each other.
inline QStringList labelsOffTheirFields(const QWidget& form, const std::vector<std::pair<QString, QString>>& rows)
{
    QStringList off;
    for (const auto& [title, fieldName] : rows) {
        const QLabel* label = labelTitled(form, title);
        const auto* field = form.findChild<QWidget*>(fieldName);
        if (!label || !field) {
            off << title + QStringLiteral(": no label or no field ") + fieldName;
            continue;
        }
        const double offset = verticalOffset(form, *field, *label);
        if (std::abs(offset) > 1.0)
            off << title + QStringLiteral(": %1 px off").arg(offset);
    }
    return off;
}

} // namespace kv::testing
