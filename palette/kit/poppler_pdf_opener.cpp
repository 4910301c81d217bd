// The poppler side of the PDF preview, kept apart from the other routines (and out of unity
// builds) so that a program that never opens a PDF does not load poppler and its libraries at
// start.

#include "palette/kit/feature_routines.h"

#include <poppler-qt6.h>

namespace kv::kit {

namespace {
class PopplerDocument final : public PdfDocumentHandle {
public:
    explicit PopplerDocument(std::unique_ptr<Poppler::Document> doc) : m_doc(std::move(doc)) {}
    int pageCount() const override { return m_doc->numPages(); }

private:
    std::unique_ptr<Poppler::Document> m_doc;
};
} // namespace

PdfOpener popplerPdfOpener()
{
    return [](const QUrl& url) -> std::unique_ptr<PdfDocumentHandle> {
        if (!url.isLocalFile())
            return nullptr;
        auto doc = Poppler::Document::load(url.toLocalFile());
        if (!doc || doc->isLocked())
            return nullptr;
        return std::make_unique<PopplerDocument>(std::move(doc));
    };
}

} // namespace kv::kit
