/*
 * Turns what a clipboard offers into one CapturedCopy, trying the forms in a fixed order and
 * stopping at the first that yields something. readCopy drives it: it looks at the type names
 * before asking the reader for data, then goes through files, plain text, image and rich text. A
 * form that turns out empty or unreadable usually hands on to the next, while over-long plain text
 * and an offered image settle the result. The RTF and HTML converters work on their argument
 * alone, and no state passes from one call to the next beyond constant tables.
 */
#include "clipboard/clipboard_capture.h"

#include "clipboard/clipboard_item.h"
#include "core/image_file_bounds.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace kv {

namespace {

// The presence of one of these names is enough; readCopy never reads or compares the data behind
// it.
const QStringList& concealedTypes()
{
    static const QStringList types{QStringLiteral("x-kde-passwordManagerHint"), QStringLiteral("org.nspasteboard.ConcealedType"),
                                   QStringLiteral("org.nspasteboard.TransientType"), QStringLiteral("com.apple.is-sensitive")};
    return types;
}

// Returns at most 32 existing local paths, the first listed one last. A failed read counts as
// empty data and so gives an empty list, which lets readCopy go on to text.
QStringList fileList(PasteboardReader& reader, const QStringList& types, const QStringList& excluded)
{
    QByteArray bytes;
    bool gnome = false;
    if (types.contains(QStringLiteral("text/uri-list"))) {
        bytes = reader.data(QStringLiteral("text/uri-list"), 1024 * 1024).value_or(QByteArray());
    } else if (types.contains(QStringLiteral("x-special/gnome-copied-files"))) {
        bytes = reader.data(QStringLiteral("x-special/gnome-copied-files"), 1024 * 1024).value_or(QByteArray());
        gnome = true;
    }
    QStringList paths;
    const QList<QByteArray> lines = bytes.split('\n');
    // The GNOME form begins with a line that is no URL ("copy"), hence the start at 1. The bound
    // of 32 counts accepted paths, so skipped lines use up no place.
    for (qsizetype i = gnome ? 1 : 0; i < lines.size() && paths.size() < 32; ++i) {
        // Splitting at "\n" leaves the "\r" of a CRLF list on each line, and trimming takes it
        // off.
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url(QString::fromUtf8(line), QUrl::StrictMode);
        // Web addresses end here, so a copied link is left for the text branch.
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        // Prefixes are compared with the resolved path, so a symbolic link into an excluded folder
        // is excluded too. The added slash lets a folder match its own prefix: "/tmp" becomes
        // "/tmp/", which starts with "/tmp/".
        const QString resolved = info.canonicalFilePath() + (info.isDir() ? QStringLiteral("/") : QString());
        if (std::any_of(excluded.begin(), excluded.end(), [&](const QString& prefix) { return resolved.startsWith(prefix); }))
            continue;
        // The path is kept as the copy named it, not as resolved: links stay links, and only
        // segments such as ".." are folded.
        paths << QUrl::fromLocalFile(path).adjusted(QUrl::NormalizePathSegments).toLocalFile();
    }
    // Of forty files f00 to f39, f00 to f31 were accepted; after this f31 is first and f00 last.
    std::reverse(paths.begin(), paths.end());
    return paths;
}

// The order of the wanted names decides, not the order in which the clipboard lists its types.
std::optional<QString> firstOf(const QStringList& types, std::initializer_list<const char*> wanted)
{
    for (const char* name : wanted)
        if (types.contains(QLatin1StringView(name)))
            return QString::fromLatin1(name);
    return std::nullopt;
}

} // namespace

QStringList defaultExcludedPrefixes(const QString& cacheHome, const QString& runtimeDir)
{
    QStringList prefixes{QStringLiteral("/tmp/"), QStringLiteral("/var/tmp/")};
    for (const QString& folder : {cacheHome, runtimeDir}) {
        // An empty folder would otherwise add the prefix "/", which excludes nearly every file.
        if (folder.isEmpty())
            continue;
        // fileList compares canonical paths, so the prefix has to be canonical as well. The result
        // is empty for a folder that does not exist; the given spelling then serves.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        prefixes << (canonical.isEmpty() ? folder : canonical) + u'/';
    }
    return prefixes;
}

CapturedCopy readCopy(PasteboardReader& reader, const CaptureRules& rules)
{
    const QStringList types = reader.types();
    if (types.isEmpty() || types.contains(QLatin1StringView(kOwnPasteboardType)))
        return {};
    for (const QString& concealed : concealedTypes())
        if (types.contains(concealed))
            return {};
    // PNG is preferred because it can be stored without conversion; failing that, the first image
    // type in the clipboard's own order is taken.
    const std::optional<QString> imageType = types.contains(QStringLiteral("image/png"))
                                                 ? std::optional<QString>(QStringLiteral("image/png"))
                                                 : [&]() -> std::optional<QString> {
        for (const QString& type : types)
            if (type.startsWith(QStringLiteral("image/")))
                return type;
        return std::nullopt;
    }();
    QStringList excluded = rules.excludedPrefixes;
    // A sandboxed program may offer a picture together with a file in its own folder. Excluding
    // that folder lets the picture win; without an image type the file is recorded as usual.
    if (rules.source && imageType)
        excluded << rules.home + QStringLiteral("/.var/app/") + *rules.source + u'/';

    if (const QStringList files = fileList(reader, types, excluded); !files.isEmpty())
        return CapturedFiles{files};

    if (const auto textType = firstOf(types, {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING", "TEXT"})) {
        if (auto bytes = reader.data(*textType, kCaptureTextBytes)) {
            // Returning here, rather than going on, keeps an image offered beside over-long text
            // from being recorded in its place.
            if (bytes->size() > kCaptureTextBytes)
                return CapturedTooLong{};
            // Some owners end their text with the NUL of a C string; kept, it would be pasted back
            // into other programs and make the same copy look new.
            if (bytes->endsWith('\0'))
                bytes->chop(1);
            // Only STRING is read as Latin-1; the other names, TEXT included, are read as UTF-8.
            const QString text = *textType == u"STRING" ? QString::fromLatin1(*bytes) : QString::fromUtf8(*bytes);
            // Blank text falls through to the image. Trimming serves the test only, and the text
            // is stored with its surrounding spaces.
            if (!text.trimmed().isEmpty()) {
                // The limit counts graphemes, not bytes or UTF-16 units, and a text exactly at the
                // limit is kept.
                if (clipboardGraphemeCount(text) > kClipboardTextLimit)
                    return CapturedTooLong{};
                return CapturedText{text};
            }
        }
    }

    // Once an image type is offered every path below returns, so rich text is not tried even when
    // the picture cannot be decoded.
    if (imageType) {
        const auto bytes = reader.data(*imageType, kCaptureImageBytes);
        if (!bytes || bytes->isEmpty() || bytes->size() > kCaptureImageBytes)
            return {};
        // Kept as it came only when it is a PNG: what an owner calls one is otherwise read like
        // any other picture (an SVGZ under that name would reach every decoder of the history).
        if (*imageType == u"image/png" && bytes->startsWith("\x89PNG\r\n\x1a\n"))
            return CapturedImage{*bytes};
        // A picture whose decoder would take in more than a copy's bound before its pixels (an
        // SVG gzipped to a few kilobytes that inflates to gigabytes) is no copy to keep.
        QBuffer offered;
        // The data must be set before opening, as QBuffer ignores setData while it is open.
        offered.setData(*bytes);
        offered.open(QIODevice::ReadOnly);
        if (!imageHeaderFits(offered, kCaptureImageBytes))
            return {};
        // Decoding starts from the bytes again, so it does not matter how far the header check has
        // read.
        const QImage image = QImage::fromData(*bytes);
        if (image.isNull())
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return {};
        return CapturedImage{png};
    }

    // Over-long rich text gives no copy at all, not CapturedTooLong. HTML is considered only when
    // no RTF type is offered, not when the RTF fails to convert.
    std::optional<QString> rich;
    if (const auto rtfType = firstOf(types, {"text/rtf", "application/rtf"})) {
        if (const auto bytes = reader.data(*rtfType, kCaptureTextBytes); bytes && bytes->size() <= kCaptureTextBytes)
            rich = plainTextOfRtf(*bytes);
    } else if (types.contains(QStringLiteral("text/html"))) {
        if (const auto bytes = reader.data(QStringLiteral("text/html"), kCaptureHtmlBytes); bytes && bytes->size() <= kCaptureHtmlBytes)
            rich = plainTextOfHtml(QString::fromUtf8(*bytes));
    }
    if (rich && !rich->trimmed().isEmpty() && clipboardGraphemeCount(*rich) <= kClipboardTextLimit)
        return CapturedText{*rich};
    return {};
}

namespace {

// Windows-1252 differs from Latin-1 only in 0x80 to 0x9F (where it has quotes, dashes, the euro
// sign); its five unassigned bytes stay as they are.
QChar windows1252(unsigned char byte)
{
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // The index is the distance from 0x80: byte 0x93 reads entry 19, U+201C, while 0xF6 lies
    // outside the table and becomes U+00F6.
    return byte >= 0x80 && byte <= 0x9F ? QChar(high[byte - 0x80]) : QChar(char16_t(byte));
}

} // namespace

// One pass over the bytes, with two stacks whose tops hold for the current group. Input without
// the RTF signature gives a null string, which readCopy treats as blank.
QString plainTextOfRtf(const QByteArray& rtf)
{
    if (!rtf.trimmed().startsWith("{\\rtf"))
        return {};
    QString out;
    int depth = 0;
    // Groups whose text is not part of the document (font and colour tables, pictures, …).
    std::vector<bool> skipped{false};
    // How many fallback characters follow each \uN (\ucN, per group; 1 unless set).
    std::vector<int> fallbacks{1};
    QByteArray pending; // bytes of \'hh escapes, decoded together as Windows-1252
    // Has to run before anything else is appended to the output, or the escaped characters would
    // land after text that follows them. Bytes from skipped groups never get into the buffer, so
    // no check is needed here.
    const auto flush = [&] {
        for (const char byte : std::as_const(pending))
            out += windows1252(static_cast<unsigned char>(byte));
        pending.clear();
    };
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        const char c = rtf[i];
        if (c == '{') {
            flush();
            ++depth;
            // A nested group starts with its parent's settings, and dropping them at "}" restores
            // the parent's. A font table thus hides its inner groups but not the text after it.
            skipped.push_back(skipped.back());
            fallbacks.push_back(fallbacks.back());
        } else if (c == '}') {
            flush();
            --depth;
            // The bottom entry stays even when there are more "}" than "{", so back() always has
            // an element.
            if (skipped.size() > 1)
                skipped.pop_back();
            if (fallbacks.size() > 1)
                fallbacks.pop_back();
        } else if (c == '\\') {
            if (i + 1 >= rtf.size())
                break;
            const char next = rtf[i + 1];
            if (next == '\\' || next == '{' || next == '}') {
                flush();
                if (!skipped.back())
                    out += QChar(next);
                ++i;
            } else if (next == '\'' && i + 3 < rtf.size()) {
                bool ok = false;
                const int value = rtf.mid(i + 2, 2).toInt(&ok, 16);
                if (ok && !skipped.back())
                    pending += char(value);
                // With the loop's own increment this passes all four characters of the escape,
                // also when the two digits are not hexadecimal and nothing was added.
                i += 3;
            } else if (next == '*') {
                // Marks the rest of the group as skipped, whichever control word comes next.
                skipped.back() = true;
                ++i;
            } else {
                flush();
                qsizetype j = i + 1;
                while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j])))
                    ++j;
                const QByteArray word = rtf.mid(i + 1, j - i - 1);
                qsizetype k = j;
                if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k]))))
                    ++k;
                while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k])))
                    ++k;
                const QByteArray argument = rtf.mid(j, k - j);
                // One space ends a control word and belongs to it; any further spaces are text.
                if (k < rtf.size() && rtf[k] == ' ')
                    ++k;
                static const QList<QByteArray> destinations{"fonttbl", "colortbl", "stylesheet", "info", "pict",
                                                            "header", "footer", "expandedcolortbl", "listtable"};
                if (destinations.contains(word))
                    skipped.back() = true;
                else if (!skipped.back() && (word == "par" || word == "line"))
                    out += u'\n';
                else if (!skipped.back() && word == "tab")
                    out += u'\t';
                else if (word == "uc" && !argument.isEmpty())
                    fallbacks.back() = std::max(0, argument.toInt());
                else if (word == "u" && !argument.isEmpty()) {
                    int code = argument.toInt();
                    if (code < 0)
                        code += 65536;
                    if (!skipped.back())
                        out += QChar(char16_t(code));
                    // The characters for readers without Unicode follow (a "?" or a \'hh escape):
                    // they are the same text again.
                    for (int left = fallbacks.back(); left > 0 && k < rtf.size(); --left) {
                        // A \'hh escape counts as one fallback character though it takes four
                        // bytes. Any other control or a brace ends the run early, so that the main
                        // loop still sees every group boundary.
                        if (rtf[k] == '\\' && k + 1 < rtf.size() && rtf[k + 1] == '\'')
                            k = std::min(rtf.size(), k + 4);
                        else if (rtf[k] == '\\' || rtf[k] == '{' || rtf[k] == '}')
                            break;
                        else
                            ++k;
                    }
                } else if (word.isEmpty() && j < rtf.size()) {
                    // Setting k anew also undoes the number scan: in "\-2" that scan took "-2" as
                    // an argument, yet the "2" is text.
                    k = j + 1; // a control symbol such as \~ or \-
                    if (!skipped.back() && rtf[j] == '~')
                        out += QChar(0xa0);
                }
                // The loop's increment then lands on k, the first byte not yet handled.
                i = k - 1;
            }
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks only wrap the source; \par and \line make the real ones. Pending
            // bytes are kept across them.
            continue;
        } else if (!skipped.back()) {
            flush();
            out += QChar::fromLatin1(c);
        }
    }
    // Input may end right after an escape, with no closing brace to flush it.
    flush();
    return out;
}

// Tags go before references are decoded, so "&lt;b&gt;" ends up as the visible text "<b>" and is
// not removed as a tag.
QString plainTextOfHtml(const QString& html)
{
    QString text = html;
    static const QRegularExpression hidden(QStringLiteral("<(script|style|head)[^>]*>.*?</\\1\\s*>"),
                                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(QStringLiteral("<(br|/p|/div|/li|/tr|/h[1-6])[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    // Comes first because removing tags alone would leave the script and style contents behind as
    // text.
    text.remove(hidden);
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    static const std::pair<const char*, const char*> entities[] = {
        {"&nbsp;", "\u00a0"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&amp;", "&"}};
    // Numeric references and the named ones, in one pass so that a decoded "&" starts nothing.
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[a-z]+);"));
    QString decoded;
    // End of the last replaced reference; everything from here on has still to be copied.
    qsizetype at = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        QString value;
        if (name.startsWith(u'#')) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name[1] == u'x' || name[1] == u'X');
            // For "&#x2014;" the name is "#x2014", so "2014" is read in base 16; "&#8217;" drops
            // only the "#" and is read in base 10.
            const uint code = name.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            // Zero, surrogates and numbers past the end of Unicode are no characters; value stays
            // empty and the reference remains as written.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t scalar = code;
                value = QString::fromUcs4(&scalar, 1);
            }
        } else {
            for (const auto& [entity, replacement] : entities)
                if (QLatin1StringView(entity) == match.captured(0))
                    value = QString::fromUtf8(replacement);
        }
        // The position is not moved, so an unknown name such as "&copy;" is copied unchanged with
        // the next stretch or the tail.
        if (value.isEmpty())
            continue;
        // Matches come from the undecoded text, so "&amp;#38;" gives "&" followed by the plain
        // "#38;", and the result is not decoded again.
        decoded += QStringView(text).mid(at, match.capturedStart() - at);
        decoded += value;
        at = match.capturedEnd();
    }
    decoded += QStringView(text).mid(at);
    return decoded.trimmed();
}

} // namespace kv
