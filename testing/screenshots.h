#pragma once
// Where tests keep the screenshots they write, and a check that an image shows more than a
// flat fill.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QString>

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

} // namespace kv::testing
