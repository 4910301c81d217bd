/*
 * Holds small, independent routines behind quick actions and file previews. Only the PDF surface
 * keeps changing state: it compares the requested URL with its last outcome before calling the
 * opener. The plain-text attributes are built on first use and then shared.
 */
#include "palette/kit/feature_routines.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace kv::kit {

QString progressTitle(BuiltInQuickAction action)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("BuiltInQuickAction", text); };
    switch (action) {
    case BuiltInQuickAction::fixGrammar: return tr("Fixing Grammar…");
    case BuiltInQuickAction::rewrite: return tr("Rewriting…");
    case BuiltInQuickAction::translate: return tr("Translating…");
    case BuiltInQuickAction::summarize: return tr("Summarizing…");
    }
    return {};
}

KeyboardMappingClientFactory defaultKeyboardMappingClientFactory()
{
    return [] { return std::unique_ptr<KeyboardMappingClient>(); };
}

PDFSurface::PDFSurface(PdfOpener opener) : m_opener(std::move(opener)) {}

void PDFSurface::update(const QUrl& url)
{
    if (m_document && m_url == url)
        return;
    if (!m_document && m_failedURL && *m_failedURL == url)
        return;
    ++m_openCount;
    // A failed open also drops the document shown before. After A opens and B fails, asking for A
    // opens it again, since only B is remembered as failed.
    m_document = m_opener ? m_opener(url) : nullptr;
    m_url = url;
    if (m_document)
        m_failedURL.reset();
    else
        m_failedURL = url;
}

const PlainTextAttributes& plainTextAttributes()
{
    static const PlainTextAttributes attributes = [] {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // The system's fixed font can resolve to a proportional face, so the resolved font is what
        // gets checked.
        if (!QFontInfo(font).fixedPitch()) {
            font = QFont(QStringLiteral("monospace"));
            font.setStyleHint(QFont::Monospace);
            font.setWeight(QFont::Normal);
        }
        font.setPixelSize(11);
        return PlainTextAttributes{font, DesignTokens::textPrimary()};
    }();
    return attributes;
}

} // namespace kv::kit
