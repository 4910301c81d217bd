#pragma once
// The image of an image prop: where it comes from (a symbol, a file, a file's desktop icon, a web
// address, a data address or a short glyph), its tint and whether it is masked to a circle; the
// colours of colour props; and the size hints an image address may carry. Pure functions of their
// inputs, main thread or any other.

#include "extensions/runtime/render_tree.h"

#include <QColor>
#include <QString>

#include <map>
#include <optional>
#include <variant>

namespace kv::extensions {

struct ExtensionImage {
    struct Symbol { QString name; friend bool operator==(const Symbol&, const Symbol&) = default; };
    struct File { QString path; friend bool operator==(const File&, const File&) = default; };
    struct FileIcon { QString path; friend bool operator==(const FileIcon&, const FileIcon&) = default; };
    struct Remote { QString url; friend bool operator==(const Remote&, const Remote&) = default; };
    struct Inline { QString url; friend bool operator==(const Inline&, const Inline&) = default; };
    struct Glyph { QString text; friend bool operator==(const Glyph&, const Glyph&) = default; };
    using Source = std::variant<Symbol, File, FileIcon, Remote, Inline, Glyph>;

    struct Resolved {
        Source source;
        std::optional<QColor> tint;
        bool isCircular = false;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    struct SizeHints {
        std::optional<double> width;
        std::optional<double> height;
        friend bool operator==(const SizeHints&, const SizeHints&) = default;
    };

    static std::optional<Source> sourceFromText(const QString& text, const std::optional<QString>& assetsPath, bool isDark);
    static std::optional<Source> sourceFromValue(const RenderValue& value, const std::optional<QString>& assetsPath, bool isDark);
    static std::optional<Resolved> resolve(const RenderValue* value, const std::optional<QString>& assetsPath, bool isDark);

    // The symbol an icon name of the extension API ("star-16") stands for.
    static QString apiIconSymbol(const QString& name);

    static std::optional<QColor> color(const RenderValue* value, bool isDark);
    // The API's named colours for an appearance; none for any other name.
    static std::optional<QColor> namedColor(const QString& name, bool isDark);
    static std::optional<QString> cssColor(const QColor& color);
    // The named colours as CSS colour texts, for SVG images that use them.
    static const std::map<QString, QString>& namedColorTable(bool isDark);
    static std::optional<SizeHints> sizeHints(const QString& address);
};

} // namespace kv::extensions
