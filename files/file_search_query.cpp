/*
 * Turns paths and typed text into the values that file search works with. A path becomes a result
 * whose id, URL and display texts are derived together, with the raw bytes taking over where the
 * name is not UTF-8. A query is trimmed, recognised as a path where it is one, split into terms
 * and folded; favourite names are folded the same way before they are compared. File types come
 * from the extension alone, as category bits that the filters then test. Nothing here reads the
 * files themselves.
 */
#include "files/file_search_query.h"

#include "files/core/name_bytes.h"
#include "files/core/search_policy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <bit>

namespace kv::files {

namespace {

// "/a/b" gives "/a". A slash at the start only, or none at all, gives "/", so the root is its own
// parent. The path must not end in a slash: "/a/b/" would give "/a/b".
QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// "/a/b.txt" gives "b.txt". The root is returned as it is, since the part after its only slash
// would be an empty name. Text without a slash comes back whole, because -1 + 1 starts at 0.
QString lastComponent(const QString& path)
{
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// With the home "/home/me", "/home/me/a" becomes "~/a", while "/home/me2/a" stays as it is because
// the character after the prefix is not a slash.
QString homeRelativePath(const QString& path, const QString& homePath)
{
    if (path == homePath)
        return QStringLiteral("~");
    // The home folder followed by "/" (the home "/" alone), tested in place: every search result
    // asks, and a prefix made for the test would be an allocation each time.
    const qsizetype length = homePath == u"/" ? 0 : homePath.size();
    // The size test comes first, as it is what makes `path.at(length)` a valid access.
    if (path.size() > length && path.startsWith(homePath) && path.at(length) == u'/') {
        QString relative;
        relative.reserve(1 + path.size() - length);
        relative.append(u'~');
        relative.append(QStringView(path).mid(length));
        return relative;
    }
    return path;
}

// Builds each field from the path text without asking the disk. The path is expected to be
// absolute and, except for the root, without a trailing slash, which would leave the name empty.
FileSearchResult FileSearchResult::derive(const QString& path, bool isDirectory, const QString& homePath)
{
    FileSearchResult result;
    result.id = path;
    // The trailing slash marks a folder in the URL, and `fromIdentifier` reads it back from there.
    // The id stays without it.
    result.url = QUrl::fromLocalFile(isDirectory && !path.endsWith(u'/') ? path + u'/' : path);
    result.name = lastComponent(path);
    const QString parent = parentOf(path);
    result.parentPath = homeRelativePath(parent, homePath);
    // An item directly in the root gets no parent name, while its parent path is still filled in.
    result.parentName = parent == u"/" ? QString() : lastComponent(parent);
    result.isDirectory = isDirectory;
    return result;
}

// For callers that hold the path as bytes. `text` is the same path already decoded, passed to save
// decoding it again; the bytes still decide whether that text can stand for the file.
FileSearchResult FileSearchResult::fromPathBytes(std::string_view path, bool isDirectory, const QString& homePath, const QString* text)
{
    const QString decoded = text ? QString() : QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
    const QString& shown = text ? *text : decoded;
    FileSearchResult result = derive(shown, isDirectory, homePath);
    // ASCII bytes survive the way to text and back unchanged, so the common case skips encoding
    // the text again for the comparison. The byte "\xe9" alone, in contrast, decodes to U+FFFD,
    // which encodes to three other bytes and so is noticed.
    const bool ascii = std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // A name that is not UTF-8 decodes to a text naming another file (or none): the URL, which
    // the actions go by, is made from the bytes instead.
    if (!ascii && shown.toUtf8() != QByteArrayView(path.data(), static_cast<qsizetype>(path.size()))) {
        QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
        // So is the id, which rows and selections go by: two such names in one folder can
        // decode to one text ("caf\xe9" and "caf\xef\xbf\xbd", or two bad bytes alike).
        result.id = localFileUrl(bytes).toString(QUrl::FullyEncoded);
        // Added only after the id was made, so that the id has no trailing slash for a folder here
        // either.
        if (isDirectory && !bytes.endsWith('/'))
            bytes.append('/');
        result.url = localFileUrl(bytes);
    }
    return result;
}

// The path as the file system knows it, without the slash that a folder's URL carries. The size
// test keeps the root from becoming empty.
QByteArray FileSearchResult::pathBytes() const
{
    QByteArray path = localPathBytes(url);
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// True when the id is the path itself. For a name that is not UTF-8 the id is a URL text beginning
// with "file:", which cannot equal bytes that begin with a slash.
bool FileSearchResult::pathIsText() const { return QFile::encodeName(id) == pathBytes(); }

// Goes through the percent-encoded form because a decoded QString cannot hold bytes that are not
// UTF-8: "%E9" comes out as the one byte 0xE9. The encoded form is plain ASCII, so Latin-1 loses
// nothing.
QByteArray localPathBytes(const QUrl& url) { return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()); }

QUrl localFileUrl(const QByteArray& path) { return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"), QUrl::StrictMode); }

// Reads a stored identifier back into a result, or gives none when the text is not a plain local
// file URL. The file need not exist.
std::optional<FileSearchResult> FileSearchResult::fromIdentifier(const QString& text, const QString& homePath)
{
    if (!text.startsWith(QLatin1String("file:///")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    // A "?" or "#" that belongs to a name is stored encoded, so a bare one means the text is not a
    // URL made from a path.
    if (!url.isValid() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    // By its bytes: a favourite whose name is not UTF-8 stays the file it was.
    QByteArray path = localPathBytes(url);
    // "%00" decodes to a zero byte, which no file path can contain.
    if (path.contains('\0') || !path.startsWith('/'))
        return std::nullopt;
    const bool isDirectory = path.endsWith('/');
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return fromPathBytes(std::string_view(path.constData(), static_cast<std::size_t>(path.size())), isDirectory, homePath);
}

// Lists the scopes for display in the order given. Duplicates are judged by the resolved path, so
// "~" and the home folder written out make one entry.
QStringList scopeDisplayPaths(const QStringList& scopes, const QString& homePath)
{
    const std::string home = homePath.toStdString();
    // The home is resolved the same way as the scopes, so that both sides of the prefix comparison
    // are spelled alike.
    const QString standardHome = QString::fromStdString(FileSearchPolicy::resolveScope(QStringLiteral("~"), home));
    QStringList seen, out;
    for (const QString& scope : scopes) {
        const QString path = QString::fromStdString(FileSearchPolicy::resolveScope(scope, home));
        if (seen.contains(path))
            continue;
        seen.append(path);
        out.append(homeRelativePath(path, standardHome));
    }
    return out;
}

// False without a selection and for an empty list, so callers need no check of their own before
// asking.
bool isFirstResultSelected(const std::vector<FileSearchResult>& results, const std::optional<QString>& selectedId)
{
    return selectedId && !results.empty() && results.front().id == *selectedId;
}

namespace FileSearchQuery {

std::string fold(const QString& text) { return foldText(text); }

// Gives the path when the trimmed query is one: an absolute path, "~", "~/..." or a local file
// URL. Typed paths are returned as written, with "~" not expanded; URLs are decoded. "~name" is
// not taken as a path.
std::optional<QString> pathQuery(const QString& trimmed)
{
    if (trimmed.startsWith(u'/') || trimmed == u"~" || trimmed.startsWith(QLatin1String("~/")))
        return trimmed;
    if (trimmed.left(5).toLower() != QLatin1String("file:"))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    // Only a URL that points at this machine's files will do, so a user, a port, a query, a
    // fragment or a host other than "localhost" rules it out.
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString encoded = url.path(QUrl::FullyEncoded);
    // An encoded slash would turn into a separator once decoded, so that the single name "a%2Fb"
    // would become two levels.
    if (!encoded.startsWith(u'/') || encoded.startsWith(QLatin1String("//")) || encoded.contains(QLatin1String("%2f"), Qt::CaseInsensitive))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded.toLatin1());
    QString path = QString::fromUtf8(decoded);
    // U+FFFD can come from bad bytes or from a name that really contains it, and the decoded bytes
    // tell which: "%E9" is refused, "%EF%BF%BD" is accepted.
    if (path.contains(QChar(0xFFFD)) && !decoded.contains("\xEF\xBF\xBD"))
        return std::nullopt; // not UTF-8 once decoded
    return path;
}

// Splits at white space and slashes and drops empty pieces: "~/notes/my file" gives "notes", "my"
// and "file", while "~" and "/" give no terms.
QStringList splitTerms(const QString& trimmed)
{
    if (trimmed == u"~")
        return {};
    const QString text = trimmed.startsWith(QLatin1String("~/")) ? trimmed.mid(2) : trimmed;
    QStringList terms;
    QString current;
    for (QChar ch : text) {
        if (ch.isSpace() || ch == u'/') {
            if (!current.isEmpty())
                terms.append(current);
            current.clear();
        } else {
            current.append(ch);
        }
    }
    // The last term has no separator after it, so the loop has not stored it yet.
    if (!current.isEmpty())
        terms.append(current);
    return terms;
}

// Gives nothing only when the text has neither a path nor a term, as with blanks alone. "/" is a
// valid query with a path and no terms, so callers must be ready for an empty term list.
std::optional<Parsed> parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    Parsed parsed;
    parsed.path = pathQuery(trimmed);
    std::vector<std::string> folded;
    for (const QString& term : splitTerms(trimmed))
        folded.push_back(fold(term));
    // Assigns just the base part, so the `path` set above is kept.
    static_cast<MatchTerms&>(parsed) = MatchTerms::of(std::move(folded));
    if (!parsed.path && parsed.terms.empty())
        return std::nullopt;
    return parsed;
}

// True for three or more characters, or for a bare path start such as "/" or "~/". "ab" and "/a"
// are too short; "abc" and "/ab" will do.
bool isSearchable(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Characters as the user sees them: an emoji or an accent typed as a combining mark is one
    // character, though it takes two UTF-16 units.
    if (trimmed.size() > 2) {
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, trimmed);
        int characters = 0;
        // Each step moves to the end of the next character, and the third one settles the answer
        // without walking through a long query.
        while (clusters.toNextBoundary() != -1) {
            if (++characters > 2)
                return true;
        }
    }
    return pathQuery(trimmed).has_value() && splitTerms(trimmed).isEmpty();
}

// Folds the name only when its mask says it has non-ASCII bytes; otherwise the name goes on as it
// is. `given` is the folded name if the caller already has it, and is ignored for an ASCII name.
TermHits termHits(const Parsed& query, std::string_view name, std::uint64_t nameMask, const std::string_view* given)
{
    // Declared outside the branch because `bytes` may point into it until the call at the end.
    std::string folded;
    std::string_view bytes = name;
    if (nameMask & kNonAsciiBit) {
        if (given) {
            bytes = *given;
        } else {
            folded = foldBytes(name);
            bytes = folded;
        }
    }
    return termHitsIn(query, bytes, nameMask);
}

// Makes at most five launcher rows: first the favourites whose names contain every term, then the
// live results that are not among them. With one matching favourite and five live results that
// include it, the outcome is the favourite and the other four.
std::vector<FileSearchResult> launcherMatches(const QString& query, const std::vector<FileSearchResult>& favourites,
                                              const std::vector<FileSearchResult>& live)
{
    std::vector<FileSearchResult> out;
    const auto parsed = parse(query);
    if (!parsed)
        return out;
    // A bare path has no terms to test, and `all_of` over none would accept every favourite, so
    // only the live results are used.
    if (parsed->terms.empty()) {
        out.assign(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, live.size())));
        return out;
    }
    for (const FileSearchResult& favourite : favourites) {
        const std::string name = fold(favourite.name);
        if (std::all_of(parsed->terms.begin(), parsed->terms.end(), [&](const std::string& t) { return firstOccurrence(t, name); }))
            out.push_back(favourite);
    }
    // Marks where the favourites end, so each live result is compared with those alone and not
    // with the live rows added after them.
    const std::size_t kept = out.size();
    // For a query too short to search, `live` can still hold the results of an earlier one, so
    // these are left out.
    if (isSearchable(query)) {
        for (const FileSearchResult& result : live) {
            // The range is taken anew for each result, since `push_back` may move the vector's
            // storage and make older iterators invalid.
            const bool isFavourite = std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(kept),
                                                 [&](const FileSearchResult& f) { return f.id == result.id; });
            if (!isFavourite)
                out.push_back(result);
        }
    }
    if (out.size() > 5)
        out.resize(5);
    return out;
}

} // namespace FileSearchQuery

// The list is built on the first call and the same one is returned from then on.
const std::vector<FileSearchFilter>& allFileSearchFilters()
{
    static const std::vector<FileSearchFilter> filters = {FileSearchFilter::all,    FileSearchFilter::folders, FileSearchFilter::documents,
                                                          FileSearchFilter::images, FileSearchFilter::audio,   FileSearchFilter::video,
                                                          FileSearchFilter::archives};
    return filters;
}

// The switch has no default, so a compiler that checks enum switches can point out a filter added
// without a title. The empty text at the end is for a value outside the enum.
QString title(FileSearchFilter filter)
{
    switch (filter) {
    case FileSearchFilter::all: return QCoreApplication::translate("FileSearchFilter", "All Types");
    case FileSearchFilter::folders: return QCoreApplication::translate("FileSearchFilter", "Folders");
    case FileSearchFilter::documents: return QCoreApplication::translate("FileSearchFilter", "Documents");
    case FileSearchFilter::images: return QCoreApplication::translate("FileSearchFilter", "Images");
    case FileSearchFilter::audio: return QCoreApplication::translate("FileSearchFilter", "Audio");
    case FileSearchFilter::video: return QCoreApplication::translate("FileSearchFilter", "Videos");
    case FileSearchFilter::archives: return QCoreApplication::translate("FileSearchFilter", "Archives");
    }
    return {};
}

// A whole text for each filter instead of one pattern with a word put in, since in some languages
// "no" changes with the noun.
QString emptyText(FileSearchFilter filter)
{
    switch (filter) {
    case FileSearchFilter::all: return QCoreApplication::translate("FileSearchFilter", "No files found");
    case FileSearchFilter::folders: return QCoreApplication::translate("FileSearchFilter", "No folders found");
    case FileSearchFilter::documents: return QCoreApplication::translate("FileSearchFilter", "No documents found");
    case FileSearchFilter::images: return QCoreApplication::translate("FileSearchFilter", "No images found");
    case FileSearchFilter::audio: return QCoreApplication::translate("FileSearchFilter", "No audio found");
    case FileSearchFilter::video: return QCoreApplication::translate("FileSearchFilter", "No videos found");
    case FileSearchFilter::archives: return QCoreApplication::translate("FileSearchFilter", "No archives found");
    }
    return {};
}

namespace {

// Folder extensions that name a package rather than a plain folder.
const QStringList kPackageExtensions = {"app", "appex", "framework", "bundle", "plugin", "kext", "xpc", "photoslibrary"};

// Types that inherit from one of these count as archives too, so closely related formats need no
// entry of their own.
const QStringList kArchiveTypes = {
    "application/zip", "application/x-tar", "application/gzip", "application/x-bzip", "application/x-bzip2",
    "application/x-xz", "application/x-7z-compressed", "application/vnd.rar", "application/x-rar", "application/zstd",
    "application/x-compressed-tar", "application/x-bzip-compressed-tar", "application/x-bzip2-compressed-tar",
    "application/x-xz-compressed-tar", "application/x-zstd-compressed-tar", "application/x-lzma", "application/x-lzip",
    "application/x-cpio", "application/x-archive", "application/java-archive", "application/x-apple-diskimage",
    "application/x-compress", "application/x-lha", "application/vnd.debian.binary-package", "application/x-rpm"};

// Document types listed by name; `categoriesOf` also accepts text types and two families of office
// formats by their prefix.
const QStringList kDocumentTypes = {
    "application/pdf", "application/rtf", "application/msword", "application/vnd.ms-excel", "application/vnd.ms-powerpoint",
    "application/epub+zip", "application/x-iwork-keynote-sffkey", "application/x-iwork-pages-sffpages",
    "application/x-iwork-numbers-sffnumbers", "text/csv"};

// The tests are independent and their bits add up, so one type can pass several filters: an image
// type that inherits from text/plain counts as both a document and an image.
std::uint8_t categoriesOf(const QMimeType& mime)
{
    auto conforms = [&](const QString& name) { return mime.name() == name || mime.inherits(name); };
    std::uint8_t categories = 0;
    const QString name = mime.name();
    if (name.startsWith(QLatin1String("text/")) || conforms(QStringLiteral("text/plain"))
        || name.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument."))
        || name.startsWith(QLatin1String("application/vnd.oasis.opendocument."))
        || std::any_of(kDocumentTypes.begin(), kDocumentTypes.end(), conforms))
        categories |= ContentType::Document;
    if (name.startsWith(QLatin1String("image/")))
        categories |= ContentType::Image;
    if (name.startsWith(QLatin1String("audio/")))
        categories |= ContentType::Audio;
    if (name.startsWith(QLatin1String("video/")))
        categories |= ContentType::Movie;
    if (std::any_of(kArchiveTypes.begin(), kArchiveTypes.end(), conforms))
        categories |= ContentType::Archive;
    return categories;
}

} // namespace

// Judges by the extension, given without its dot, and never by the contents. A file without an
// extension has no type at all, whereas a folder always has one.
std::optional<ContentType> contentType(const QString& extension, bool isDirectory)
{
    if (extension.isEmpty()) {
        if (isDirectory)
            return ContentType {ContentType::Folder};
        return std::nullopt;
    }
    if (isDirectory) {
        // Compared exactly as given, with a list in lower case: "app" is a package, while "App"
        // counts as a plain folder.
        if (kPackageExtensions.contains(extension))
            return ContentType {ContentType::Package};
        return ContentType {ContentType::Folder};
    }
    // One database for each thread, made on its first lookup and then reused, so threads do not
    // share the object.
    static thread_local QMimeDatabase database;
    // The database matches patterns of file names, so the extension is put behind a made-up name:
    // "pdf" is looked up as "x.pdf". If several types match, the first one counts.
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    ContentType type;
    if (!types.isEmpty())
        type.categories = categoriesOf(types.front());
    // An extension the registry does not know still has a (dynamic) type of plain data.
    return type;
}

// Decides whether an item passes the filter by testing the matching category bit. Once there is a
// type, `isDirectory` no longer plays a part.
bool admits(FileSearchFilter filter, const std::optional<ContentType>& type, bool isDirectory)
{
    if (filter == FileSearchFilter::all)
        return true;
    // Without a type there are no bits to test, so such an item passes only as a folder under the
    // folders filter.
    if (!type)
        return filter == FileSearchFilter::folders && isDirectory;
    switch (filter) {
    case FileSearchFilter::all: return true;
    case FileSearchFilter::folders: return type->categories & ContentType::Folder;
    case FileSearchFilter::documents: return type->categories & ContentType::Document;
    case FileSearchFilter::images: return type->categories & ContentType::Image;
    case FileSearchFilter::audio: return type->categories & ContentType::Audio;
    case FileSearchFilter::video: return type->categories & ContentType::Movie;
    case FileSearchFilter::archives: return type->categories & ContentType::Archive;
    }
    return false;
}

} // namespace kv::files
