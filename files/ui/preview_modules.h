#pragma once
// The preview's heavy parts live in modules of their own, loaded at first use, so that starting
// the program loads neither the PDF nor the multimedia libraries: "libkestrova-pdf.so" draws
// PDF pages with poppler, "libkestrova-media.so" makes the player of sound and video. Without
// a module PDFs show no pages and media show their symbol.

#include <QImage>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace kv::files {

std::function<std::vector<QImage>(const QString&, int, int)> modulePdfRenderer(const QString& modulePath);
// Makes the player widget; null when the module cannot be loaded. Main thread only.
std::function<QWidget*(QWidget* parent)> modulePlayerFactory(const QString& modulePath);

} // namespace kv::files
