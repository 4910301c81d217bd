/*
 * Decides how a file can be previewed and what broad kind it is. Extensions are looked up in Qt's
 * MIME database and the type found is mapped to a preview kind. An extension that settles nothing
 * yields no kind, which leaves the answer to the content: sniffFile reads the start of the file
 * and sniffedKind tries it as UTF-8 text before turning to the binary types of the extension.
 * canQuickLook and classifyFile go by the name alone and never open the file.
 */
#include "files/ui/file_preview_kind.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::files {

namespace {

// The type the name's extension stands for; none when the database knows no type for it.
std::optional<QMimeType> typeForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    static const QMimeDatabase database;
    // The database wants a file name, so the extension is put on a dummy one. MatchExtension keeps
    // it from looking at any content.
    const QMimeType type = database.mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // The default type is the database's answer for unknown names, so it counts as no type.
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type;
}

bool inherits(const QMimeType& type, const char* name) { return type.inherits(QLatin1String(name)); }

bool isTransportStream(const QMimeType& type) { return inherits(type, "video/mp2t"); }

// Extensions the database answers with one type although they commonly hold another.
bool isAmbiguousExtension(const QString& extension)
{
    static const QSet<QString> ambiguous {QStringLiteral("ts"), QStringLiteral("mts"), QStringLiteral("m2ts")};
    return ambiguous.contains(extension.toLower());
}

FileSearchPreviewKind kindForType(const QMimeType& type)
{
    if (inherits(type, "application/pdf"))
        return FileSearchPreviewKind::pdf;
    const QString name = type.name();
    if (name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/")))
        return FileSearchPreviewKind::media;
    // Some containers are media only through a parent type, so the ancestors are searched as well.
    for (const QString& parent : type.allAncestors())
        if (parent.startsWith(QLatin1String("video/")) || parent.startsWith(QLatin1String("audio/")))
            return FileSearchPreviewKind::media;
    // This is the catch-all, which images and text types reach too; text is only ever reported
    // after reading the bytes.
    return FileSearchPreviewKind::quickLook;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut sequence.
bool isValidUTF8(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length = 0;
        // The range allowed for the second byte. Four lead bytes narrow it below; later bytes
        // always use the full 0x80 to 0xBF.
        unsigned char low = 0x80, high = 0xBF;
        // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // E0 followed by less than A0 would be an overlong form, and ED followed by more than
            // 9F a surrogate: ED A0 80 would be U+D800.
            if (c == 0xE0)
                low = 0xA0;
            else if (c == 0xED)
                high = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // F0 followed by less than 90 is overlong again, and F4 90 80 80 would be U+110000,
            // past the last code point.
            if (c == 0xF0)
                low = 0x90;
            else if (c == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length is compared first, so that p[1] and the bytes after it are read only when
        // they exist.
        if (end - p < length || p[1] < low || p[1] > high)
            return false;
        for (int i = 2; i < length; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += length;
    }
    return true;
}

// For bytes that are not text: among the types the name may stand for, the first one that
// is not text (".ts" names both Qt translations and MPEG transport streams).
std::optional<QMimeType> binaryTypeForExtension(const QString& extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    for (const QMimeType& type : types)
        if (type.isValid() && !type.isDefault() && !type.inherits(QStringLiteral("text/plain")))
            return type;
    // Reached when the name stands for text types only or for nothing known; the single best match
    // then decides.
    return typeForExtension(extension);
}

} // namespace

std::optional<FileSearchPreviewKind> previewKindForExtension(const QString& extension)
{
    // No answer here means the name is not enough to tell, not that the file has no preview.
    if (isAmbiguousExtension(extension))
        return std::nullopt;
    const auto type = typeForExtension(extension);
    if (!type || isTransportStream(*type))
        return std::nullopt;
    return kindForType(*type);
}

FileSearchPreviewKind previewKindForMimeType(const QString& mimeType)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    // A name the database does not know gives an invalid type, which falls back to the quick
    // preview.
    return type.isValid() ? kindForType(type) : FileSearchPreviewKind::quickLook;
}

std::size_t incompleteUTF8TailLength(const QByteArray& data)
{
    const auto n = static_cast<std::size_t>(data.size());
    // A sequence has at most four bytes, so a cut one leaves at most three at the end.
    const std::size_t window = std::min<std::size_t>(3, n);
    for (std::size_t back = 1; back <= window; ++back) {
        const auto byte = static_cast<unsigned char>(data[static_cast<qsizetype>(n - back)]);
        if (byte >= 0x80 && byte <= 0xBF)
            continue;
        std::size_t needed = 1;
        if (byte >= 0xC2 && byte <= 0xDF)
            needed = 2;
        else if (byte >= 0xE0 && byte <= 0xEF)
            needed = 3;
        else if (byte >= 0xF0 && byte <= 0xF4)
            needed = 4;
        // For data ending in E2 82, the first two bytes of a three-byte character, the lead is
        // found at back 2; 2 is less than 3, so the tail is 2 bytes. A complete character, ASCII
        // or an invalid lead gives 0, and invalid bytes are left for the validator to refuse.
        return back < needed ? back : 0;
    }
    return 0;
}

FileSearchPreviewKind sniffedKind(const QString& extension, const QByteArray& data, bool isComplete)
{
    // A zero byte is valid UTF-8 but marks the data as binary. Empty data passes both checks and
    // counts as text.
    if (!data.contains('\0')) {
        // Only a partial read may end in the middle of a character; in a complete file a cut
        // sequence is an error and must stay in the check.
        const QByteArray checked = isComplete ? data : data.left(data.size() - static_cast<qsizetype>(incompleteUTF8TailLength(data)));
        if (isValidUTF8(checked))
            return FileSearchPreviewKind::text;
    }
    const auto type = binaryTypeForExtension(extension);
    return type ? kindForType(*type) : FileSearchPreviewKind::quickLook;
}

SniffedFile sniffFile(const QString& path)
{
    SniffedFile sniffed;
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from hanging on a pipe nobody writes to, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return sniffed;
    struct stat info {};
    // Checking the open descriptor instead of the path ensures that the file checked is the one
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return sniffed;
    }
    QByteArray data(kSniffLimit, Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return less than asked for, so reading goes on until the limit or the end.
    while (got < kSniffLimit) {
        const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(kSniffLimit - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    data.truncate(got);
    const QString extension = QFileInfo(path).suffix();
    // Fewer bytes than the limit count as the whole file. A file of exactly the limit is treated
    // as cut.
    sniffed.kind = sniffedKind(extension, data, got < kSniffLimit);
    if (sniffed.kind == FileSearchPreviewKind::text)
        sniffed.text = QString::fromUtf8(data); // invalid sequences become U+FFFD
    return sniffed;
}

bool canQuickLook(const QString& path, bool isDirectory)
{
    if (isDirectory)
        return false;
    const QString extension = QFileInfo(path).suffix();
    if (isAmbiguousExtension(extension))
        return false;
    const auto type = typeForExtension(extension);
    if (!type)
        return false;
    // Office documents, mail, calendars, certificates and markup: the preview shows their
    // information (and the text of the text-based ones).
    static const char* const extra[] = {
        "application/xml", "application/xhtml+xml", "text/calendar", "message/rfc822", "application/vnd.oasis.opendocument.text",
        "application/msword", "application/vnd.ms-excel", "application/vnd.ms-powerpoint",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
        "application/vnd.openxmlformats-officedocument.wordprocessingml.template",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
        "application/vnd.openxmlformats-officedocument.spreadsheetml.template",
        "application/vnd.openxmlformats-officedocument.presentationml.presentation",
        "application/vnd.openxmlformats-officedocument.presentationml.slideshow",
        "application/vnd.openxmlformats-officedocument.presentationml.template",
        "application/vnd.ms-word.document.macroEnabled.12", "application/vnd.ms-word.template.macroEnabled.12",
        "application/msword-template", "application/vnd.ms-excel.sheet.macroEnabled.12",
        "application/vnd.ms-excel.template.macroEnabled.12", "application/vnd.ms-powerpoint.presentation.macroEnabled.12",
        "application/vnd.ms-powerpoint.slideshow.macroEnabled.12", "application/vnd.ms-powerpoint.template.macroEnabled.12",
        "application/vnd.apple.pages", "application/vnd.apple.numbers", "application/vnd.apple.keynote", "application/pkix-cert",
        "application/x-x509-ca-cert", "application/x-pkcs12", "model/vnd.usdz+zip"};
    // These are matched by name or alias, not by inheritance, and before the exclusions below:
    // that is how the one listed model type gets through although other "model/" types are
    // refused.
    for (const char* name : extra)
        if (type->name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0
            || type->aliases().contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    if (isTransportStream(*type) || type->name().startsWith(QLatin1String("model/")))
        return false;
    const FileSearchPreviewKind kind = kindForType(*type);
    // The quick preview has no player: sound and video are not offered.
    if (kind == FileSearchPreviewKind::media)
        return false;
    static const char* const roots[] = {"application/pdf", "text/plain", "application/json", "application/rtf", "text/rtf",
                                        "text/html", "application/x-plist", "application/x-font-ttf", "application/x-font-otf",
                                        "font/ttf", "font/otf", "font/woff", "font/woff2"};
    if (type->name().startsWith(QLatin1String("image/")) || type->name().startsWith(QLatin1String("font/")))
        return true;
    // Inheritance lets in the many formats derived from a root, such as source code under
    // "text/plain".
    for (const char* root : roots)
        if (inherits(*type, root))
            return true;
    return false;
}

FileKind classifyFile(const QString& path, bool isDirectory)
{
    if (isDirectory)
        return FileKind::folder;
    const auto type = typeForExtension(QFileInfo(path).suffix());
    if (!type)
        return FileKind::file;
    // Unlike kindForType, this looks only at the type's own name for sound and video, so a type
    // that merely descends from one is a plain file.
    const QString name = type->name();
    if (name.startsWith(QLatin1String("image/")))
        return FileKind::image;
    if (name.startsWith(QLatin1String("video/")))
        return FileKind::movie;
    if (name.startsWith(QLatin1String("audio/")))
        return FileKind::audio;
    if (inherits(*type, "application/pdf"))
        return FileKind::pdf;
    return FileKind::file;
}

} // namespace kv::files
