/*
 * Works out the facts shown about a clipboard entry in two steps. computeClipboardInfoDetails does
 * the costly part, counting text and reading the disk, and leaves unset what it cannot find.
 * clipboardInfoRows then turns the entry and those details into labelled, translated rows and
 * skips absent facts, so it also works with empty details while the real ones are being made. The
 * rows keep a fixed order: source, type, the facts of the kind, and the time of copying last.
 */
#include "clipboard/ui/clipboard_info.h"

#include "clipboard/clipboard_derivatives.h"
#include "files/ui/file_preview_kind.h"
#include "files/ui/file_search_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>

namespace kv {

namespace {

QString infoText(const char* english)
{
    return QCoreApplication::translate("ClipboardInfo", english);
}

// Names a file by what classifyFile makes of its path; used when no type name came from the disk,
// as for a file that is gone.
QString fileKindName(const QString& path)
{
    switch (files::classifyFile(path, false)) {
    case files::FileKind::image: return infoText("Image");
    case files::FileKind::movie: return infoText("Movie");
    case files::FileKind::audio: return infoText("Audio");
    case files::FileKind::pdf: return QStringLiteral("PDF");
    case files::FileKind::folder: return infoText("Folder");
    case files::FileKind::file: break;
    }
    return infoText("File");
}

QString abbreviatedPath(const QString& path, const QString& home)
{
    if (!home.isEmpty() && (path == home || path.startsWith(home + u'/')))
        return u'~' + path.mid(home.size());
    return path;
}

} // namespace

qint64 clipboardWordCount(const QString& text)
{
    qint64 words = 0;
    bool inWord = false;
    // Code points rather than UTF-16 units, so a character made of a surrogate pair is tested
    // whole. A word is counted at its first character: " a b" goes blank, a (1), blank, b (2).
    for (const char32_t scalar : text.toUcs4()) {
        const bool blank = QChar::isSpace(scalar);
        if (!blank && !inWord)
            ++words;
        inWord = !blank;
    }
    return words;
}

ClipboardInfoDetails computeClipboardInfoDetails(const ClipboardItem& entry)
{
    ClipboardInfoDetails details;
    if (entry.kind == ClipboardItem::Kind::text && entry.text) {
        details.characters = clipboardGraphemeCount(*entry.text);
        details.words = clipboardWordCount(*entry.text);
    }
    if (entry.imagePath) {
        if (const auto size = imagePixelDimensions(*entry.imagePath))
            details.pixelSize = *size;
        // isFile keeps the size unset for a missing path or a folder.
        if (const QFileInfo info(*entry.imagePath); info.isFile())
            details.fileBytes = info.size();
    }
    if (entry.kind == ClipboardItem::Kind::file && entry.text) {
        const QFileInfo info(*entry.text);
        if (info.exists()) {
            if (info.isFile())
                details.fileBytes = info.size();
            // An existing path gets its type from the MIME database; a missing one leaves typeName
            // unset, and clipboardInfoRows falls back on fileKindName.
            const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
            if (type.isValid() && !type.comment().isEmpty())
                details.typeName = type.comment();
        }
    }
    return details;
}

QString clipboardByteCount(qint64 bytes)
{
    if (bytes == 0)
        return infoText("Zero bytes");
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString clipboardCopiedText(const QDateTime& copied, const QDateTime& now)
{
    const QLocale locale;
    // The short format has no seconds in many locales: h:mm AP becomes h:mm:ss AP. One that
    // already has them is left alone.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // The time to the second, as the other facts are exact.
    if (!timeFormat.contains(u's'))
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    const QString time = locale.toString(copied.time(), timeFormat);
    const QDate day = copied.date();
    // Calendar days are compared, not hours: at 09:00 a copy made at 23:59 the evening before
    // reads Yesterday.
    const QString dayText = day == now.date()                  ? infoText("Today")
                            : day == now.date().addDays(-1) ? infoText("Yesterday")
                                                            : files::mediumDateText(day);
    // One sentence of the catalogue, so a language can word and order the day and the time.
    return infoText("%1 at %2").arg(dayText, time);
}

std::vector<ClipboardInfoRow> clipboardInfoRows(const ClipboardItem& entry, const ClipboardInfoDetails& details,
                                                const std::optional<ClipboardSourceApp>& source, const ClipboardColorTest& isColor,
                                                const QString& home, const QDateTime& now)
{
    const QLocale locale;
    std::vector<ClipboardInfoRow> rows;
    if (source)
        rows.push_back({infoText("Source"), source->name, source->icon});
    switch (entry.kind) {
    case ClipboardItem::Kind::text: {
        // A colour gets no count rows, even when the details hold the counts.
        const bool color = entry.text && classifyClipboardText(*entry.text, isColor) == ClipboardTextKind::color;
        rows.push_back({infoText("Type"), color ? infoText("Color") : infoText("Text")});
        if (!color) {
            if (details.characters)
                rows.push_back({infoText("Characters"), locale.toString(*details.characters)});
            if (details.words)
                rows.push_back({infoText("Words"), locale.toString(*details.words)});
        }
        break;
    }
    case ClipboardItem::Kind::image:
        rows.push_back({infoText("Type"), infoText("Image")});
        if (details.pixelSize)
            rows.push_back({infoText("Dimensions"), QString::number(details.pixelSize->width()) + QChar(0x00D7)
                                                        + QString::number(details.pixelSize->height())});
        if (details.fileBytes)
            rows.push_back({infoText("Size"), clipboardByteCount(*details.fileBytes)});
        break;
    case ClipboardItem::Kind::file: {
        const QString path = entry.text.value_or(QString());
        rows.push_back({infoText("Type"), details.typeName ? *details.typeName : fileKindName(path)});
        rows.push_back({infoText("Path"), abbreviatedPath(path, home)});
        if (details.fileBytes)
            rows.push_back({infoText("Size"), clipboardByteCount(*details.fileBytes)});
        break;
    }
    }
    // Seconds are scaled to milliseconds before the cast, so that a fraction of a second is not
    // cut off first.
    rows.push_back({infoText("Copied"), clipboardCopiedText(QDateTime::fromMSecsSinceEpoch(qint64(entry.createdAt * 1000)), now)});
    return rows;
}

} // namespace kv
