#pragma once
// PDF pages drawn with poppler. Its own source file, kept out of unity builds, so that the
// program loads the PDF library only where it installs this renderer.
//
// Threads: any; called off the main thread.

#include <QImage>
#include <QString>

#include <vector>

namespace kv::files {

// Up to `maxPages` pages, each fitted to a square of `maxPixels`; empty for anything that is
// not a readable, unlocked PDF in a regular file.
std::vector<QImage> renderPdfPages(const QString& path, int maxPixels, int maxPages);

} // namespace kv::files

