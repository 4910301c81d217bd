/*
 * Defers loading the PDF module until the returned callable first runs, then forwards each call to
 * the module's entry and returns the pages it fills in.
 */
#include "files/ui/pdf_renderer.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

namespace kv::files {

std::function<std::vector<QImage>(const QString&, int, int)> modulePdfRenderer(const QString& modulePath)
{
    using Entry = void (*)(const QString*, int, int, std::vector<QImage>*);
    struct Module {
        QMutex mutex;
        bool tried = false;
        Entry entry = nullptr;
    };
    // Shared, so that copies of the returned callable use one mutex and one load attempt.
    auto module = std::make_shared<Module>();
    return [module, modulePath](const QString& path, int maxPixels, int maxPages) {
        Entry entry = nullptr;
        {
            QMutexLocker lock(&module->mutex);
            if (!module->tried) {
                // Set whatever the outcome: a failed load is not retried and later calls return no
                // pages.
                module->tried = true;
                QLibrary library(modulePath);
                if (library.load()) // kept loaded for the life of the process
                    module->entry = reinterpret_cast<Entry>(library.resolve("kestrovaRenderPdfPages"));
            }
            entry = module->entry;
        }
        std::vector<QImage> pages;
        if (entry)
            entry(&path, maxPixels, maxPages, &pages);
        return pages;
    };
}

} // namespace kv::files
