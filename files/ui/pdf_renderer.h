#pragma once
// PDF pages drawn with poppler. Its own source file, kept out of unity builds, so that the
// program loads the PDF library only where it installs this renderer.
//
// Threads: any; called off the main thread.

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

namespace kv::files {

// Up to `maxPages` pages, each fitted to a square of `maxPixels`; empty for anything that is
// not a readable, unlocked PDF in a regular file.
std::vector<QImage> renderPdfPages(const QString& path, int maxPixels, int maxPages);

} // namespace kv::files

namespace kv::files {

// The renderer as the program installs it: poppler lives in a module of its own
// ("libkestrova-pdf.so"), loaded at the first PDF, so that starting the program does not load
// the PDF library. Without the module PDFs show no pages.
std::function<std::vector<QImage>(const QString&, int, int)> modulePdfRenderer(const QString& modulePath);

} // namespace kv::files
