#pragma once
// The type filter of the clipboard history and the classification of a text entry that four of
// its cases rest on.

#include "clipboard/clipboard_item.h"
#include "palette/core/palette_filters.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

enum class ClipboardTextKind { plain, color, link, email };

// Whether a trimmed text reads as a colour. The calculator's colour reader lies above this
// folder, so the program hands it in; without one no text is a colour.
using ClipboardColorTest = std::function<bool(const QString&)>;

ClipboardTextKind classifyClipboardText(const QString& text, const ClipboardColorTest& isColor = {});

QString clipboardFilterTitle(ClipboardFilter filter);
QString clipboardFilterSymbol(ClipboardFilter filter);
QString clipboardFilterEmptyText(ClipboardFilter filter);
bool clipboardFilterMatches(ClipboardFilter filter, const ClipboardItem& entry, const ClipboardColorTest& isColor = {});
std::vector<ClipboardItem> applyClipboardFilter(ClipboardFilter filter, const std::vector<ClipboardItem>& items,
                                                const ClipboardColorTest& isColor = {});

// What a history row carries when it is dragged to another program: a file (a copied file or
// an image entry's stored picture), a link with the text as copied, or a text.
struct ClipDragPayload {
    enum class Kind { file, link, text };
    Kind kind = Kind::text;
    QUrl url;     // file and link
    QString text; // link (as copied) and text
    friend bool operator==(const ClipDragPayload&, const ClipDragPayload&) = default;

    // The URL a link text opens (a web page, a network share, another program's link); none
    // for anything else, such as a path on disk.
    using LinkResolver = std::function<std::optional<QUrl>(const QString&)>;
    static ClipDragPayload make(const ClipboardItem& entry, const LinkResolver& linkURL, const ClipboardColorTest& isColor = {});
};

} // namespace kv
