#pragma once
// Small routines other features call: the progress titles of the built-in quick actions, the
// keyboard-mapping client of the hyper key, and the update rules of the PDF and plain-text
// previews of file search.

#include "palette/kit/design_tokens.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kv::kit {

enum class BuiltInQuickAction { fixGrammar, rewrite, translate, summarize };
QString progressTitle(BuiltInQuickAction action);

// The keyboard-mapping client the hyper key's remapper talks to. Nothing on this desktop offers
// one yet, so the factory answers with none and the remapper goes on without it.
class KeyboardMappingClient {
public:
    virtual ~KeyboardMappingClient() = default;
    std::function<void()> onKeyboardConnected;
    bool isWatchingConnections = false;
};
using KeyboardMappingClientFactory = std::function<std::unique_ptr<KeyboardMappingClient>()>;
KeyboardMappingClientFactory defaultKeyboardMappingClientFactory();

// The document shown by a PDF preview.
class PdfDocumentHandle {
public:
    virtual ~PdfDocumentHandle() = default;
    virtual int pageCount() const = 0;
};
using PdfOpener = std::function<std::unique_ptr<PdfDocumentHandle>(const QUrl&)>;
// Opens with poppler.
PdfOpener popplerPdfOpener();

// Keeps a preview on the file it is asked to show. The file is opened only when it differs from
// the one shown; a file that failed to open is remembered and not reopened at every update.
class PDFSurface {
public:
    explicit PDFSurface(PdfOpener opener);
    void update(const QUrl& url);
    const PdfDocumentHandle* document() const { return m_document.get(); }
    std::optional<QUrl> documentURL() const { return m_document ? std::optional(m_url) : std::nullopt; }
    int openCount() const { return m_openCount; }

private:
    PdfOpener m_opener;
    std::unique_ptr<PdfDocumentHandle> m_document;
    QUrl m_url;
    std::optional<QUrl> m_failedURL;
    int m_openCount = 0;
};

// Font and colour of the plain-text preview, chosen once per run.
struct PlainTextAttributes {
    QFont font;
    DynamicColor foreground; // follows light and dark by itself
};
const PlainTextAttributes& plainTextAttributes();

} // namespace kv::kit
