/*
 * Draws the leading pages of a PDF with poppler, in order, stopping at the first page that fails;
 * the result may be shorter than asked but has no gaps. The exported C entry hands the same result
 * out through the caller's vector.
 */
#include "files/ui/pdf_renderer.h"

#include <QFile>

#include <poppler-qt6.h>

#include <algorithm>

#include <sys/stat.h>

namespace kv::files {

std::vector<QImage> renderPdfPages(const QString& path, int maxPixels, int maxPages)
{
    std::vector<QImage> pages;
    struct stat info {};
    // Only regular files: poppler would wait forever on a FIFO.
    if (maxPixels <= 0 || maxPages <= 0 || ::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return pages;
    std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    if (!document || document->isLocked())
        return pages;
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    const int count = std::min(document->numPages(), maxPages);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<Poppler::Page> page = document->page(i);
        if (!page)
            break;
        const QSizeF points = page->pageSizeF();
        const double longest = std::max(points.width(), points.height());
        // Also keeps the division below from dividing by zero.
        if (longest <= 0)
            break;
        // Page sizes are in points, 72 to the inch. A page 842 points long with maxPixels 256 gets
        // about 21.9 dpi, so 256 pixels; one 10 points long would need 1843 dpi, is held to 600
        // and comes out near 83 pixels.
        const double dpi = std::min(72.0 * maxPixels / longest, 600.0);
        QImage image = page->renderToImage(dpi, dpi);
        if (image.isNull())
            break;
        pages.push_back(std::move(image));
    }
    return pages;
}

} // namespace kv::files

// The module's one entry, looked up by name when the program loads it.
extern "C" Q_DECL_EXPORT void kestrovaRenderPdfPages(const QString* path, int maxPixels, int maxPages, std::vector<QImage>* pages)
{
    *pages = kv::files::renderPdfPages(*path, maxPixels, maxPages);
}
