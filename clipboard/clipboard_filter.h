#pragma once
// The type filter of the clipboard history and the classification of a text entry that four of
// its cases rest on.

#include "clipboard/clipboard_item.h"
#include "palette/core/palette_filters.h"

#include <QString>

#include <functional>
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

} // namespace kv
