#pragma once
// The "Information" section under the clipboard preview: labelled facts about the selected
// entry (where it was copied from, its type, its size in characters, words, pixels or bytes,
// its path, when it was copied). The facts that need the disk or a decoder are worked out off
// the main thread and shown once ready.

#include "clipboard/clipboard_filter.h"
#include "clipboard/clipboard_item.h"

#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace kv {

struct ClipboardInfoDetails {
    std::optional<qint64> characters;
    std::optional<qint64> words;
    std::optional<QSize> pixelSize;
    std::optional<qint64> fileBytes;
    std::optional<QString> typeName;
    friend bool operator==(const ClipboardInfoDetails&, const ClipboardInfoDetails&) = default;
};

// Reads the disk (image size, file size and type): never on the main thread.
ClipboardInfoDetails computeClipboardInfoDetails(const ClipboardItem& entry);

// Words are runs of characters that are not white space or line breaks.
qint64 clipboardWordCount(const QString& text);

struct ClipboardInfoRow {
    QString label;
    QString value;
    // Drawn beside the value; a null image: none.
    QImage icon;
    friend bool operator==(const ClipboardInfoRow&, const ClipboardInfoRow&) = default;
};

// The installed application an entry was copied from: its name, and its icon once the
// launcher's icon cache holds it (null until then, or when it has none).
struct ClipboardSourceApp {
    QString name;
    QImage icon;
};

std::vector<ClipboardInfoRow> clipboardInfoRows(const ClipboardItem& entry, const ClipboardInfoDetails& details,
                                                const std::optional<ClipboardSourceApp>& source, const ClipboardColorTest& isColor,
                                                const QString& home, const QDateTime& now);

// "Today, 14:03:05", "Yesterday, …", else the medium date ("Mar 8, 2026") and the time to the
// second, in the user's locale.
QString clipboardCopiedText(const QDateTime& copied, const QDateTime& now);
// A size in bytes as file managers write it ("Zero bytes", "12 bytes", "3.4 MB").
QString clipboardByteCount(qint64 bytes);

} // namespace kv
