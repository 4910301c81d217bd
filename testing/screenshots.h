#pragma once
// Where tests keep the screenshots they write, a check that an image shows more than a flat
// fill, and how far apart two images of one size are.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdlib>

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

// Distinct colours of every `step`th pixel of every `step`th row from row `top` down.
inline int distinctColours(const QImage& image, int step = 2, int top = 0)
{
    QSet<QRgb> colours;
    for (int y = top; y < image.height(); y += step)
        for (int x = 0; x < image.width(); x += step)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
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

} // namespace kv::testing
