#pragma once
// Small shared functions: the per-user folders stores keep their files in, the words of a
// symbol search, the symbol picker's "Suggested" category and the link to the on-device
// model's settings.

#include "platform/paths.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <expected>

namespace kv {

enum class UserDirectory { applicationSupport, caches };

// `component` (a folder name such as "com.lornquist.kestrova") inside the user's data or
// cache folder, created (private) on first use. The error is a sentence for the user.
std::expected<QString, QString> userDirectoryURL(const Paths& paths, UserDirectory directory, const QString& component);

// The words of a symbol search text: runs of characters between spaces and full stops (whole
// grapheme clusters; no other character separates), in order, never an empty word.
QStringList symbolSearchWords(const QString& text);

// A category of the symbol picker.
struct SymbolCategory {
    QString id;
    QString title;

    // Listed first and selected when the picker opens; recognised by its id, which is the same
    // in every language. Its title is translated once, at the first use, from any thread.
    static const SymbolCategory& suggested();
    static constexpr const char* suggestedID = "kestrova.suggested";
    // The program's own pictures, and every symbol.
    static const SymbolCategory& appImages();
    static const SymbolCategory& all();
    friend bool operator==(const SymbolCategory&, const SymbolCategory&) = default;
};

// Where the on-device model's settings send the user. The desktop has no settings pane for an
// on-device model, so it is the program's own AI pane.
const QUrl& appleIntelligenceSettingsURL();

} // namespace kv
