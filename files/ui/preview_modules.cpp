/*
 * Builds two callables that each load their module on the first call and remember the outcome,
 * failure included. The PDF one guards that state with a mutex, while the player one takes no lock
 * and relies on being called from one thread.
 */
#include "files/ui/preview_modules.h"

#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>

#include <memory>
#include <optional>

namespace kv::files {

std::function<std::vector<QImage>(const QString&, int, int)> modulePdfRenderer(const QString& modulePath)
{
    using Entry = void (*)(const QString*, int, int, std::vector<QImage>*);
    struct Module {
        QMutex mutex;
        bool tried = false;
        Entry entry = nullptr;
    };
    auto module = std::make_shared<Module>();
    return [module, modulePath](const QString& path, int maxPixels, int maxPages) {
        Entry entry = nullptr;
        {
            QMutexLocker lock(&module->mutex);
            if (!module->tried) {
                module->tried = true;
                QLibrary library(modulePath);
                if (library.load()) // kept loaded for the life of the process
                    module->entry = reinterpret_cast<Entry>(library.resolve("kestrovaRenderPdfPages"));
            }
            // Copied out under the lock, so that drawing runs without it and one slow PDF does not
            // hold up other callers.
            entry = module->entry;
        }
        std::vector<QImage> pages;
        if (entry)
            entry(&path, maxPixels, maxPages, &pages);
        return pages;
    };
}

std::function<QWidget*(QWidget*)> modulePlayerFactory(const QString& modulePath)
{
    using Entry = QWidget* (*)(QWidget*);
    // An empty optional means not tried yet; one holding a null pointer means the load or the
    // lookup failed.
    auto entry = std::make_shared<std::optional<Entry>>();
    return [entry, modulePath](QWidget* parent) -> QWidget* {
        if (!*entry) {
            // Destroying the QLibrary does not unload the module, so the stored pointer stays
            // valid.
            QLibrary library(modulePath);
            *entry = library.load() ? reinterpret_cast<Entry>(library.resolve("kestrovaMakePreviewPlayer")) : nullptr;
        }
        return **entry ? (**entry)(parent) : nullptr;
    };
}

} // namespace kv::files
