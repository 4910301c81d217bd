#include "files/file_search_query.h"

#include "files/core/name_bytes.h"
#include "files/core/search_policy.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeDatabase>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kv::files {

namespace {

bool isWordByte(unsigned char c) { return isAsciiLetter(c) || isAsciiDigit(c); }

QString parentOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

QString lastComponent(const QString& path)
{
    if (path == u"/")
        return path;
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

QString homeRelativePath(const QString& path, const QString& homePath)
{
    if (path == homePath)
        return QStringLiteral("~");
    const QString prefix = homePath == u"/" ? homePath : homePath + u'/';
    if (path.startsWith(prefix))
        return u'~' + path.mid(prefix.size() - 1);
    return path;
}

FileSearchResult FileSearchResult::derive(const QString& path, bool isDirectory, const QString& homePath)
{
    FileSearchResult result;
    result.id = path;
    result.url = QUrl::fromLocalFile(isDirectory && !path.endsWith(u'/') ? path + u'/' : path);
    result.name = lastComponent(path);
    const QString parent = parentOf(path);
    result.parentPath = homeRelativePath(parent, homePath);
    result.parentName = parent == u"/" ? QString() : lastComponent(parent);
    result.isDirectory = isDirectory;
    return result;
}

std::optional<FileSearchResult> FileSearchResult::fromIdentifier(const QString& text, const QString& homePath)
{
    if (!text.startsWith(QLatin1String("file:///")))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString path = url.path();
    if (path.contains(QChar(0)))
        return std::nullopt;
    const bool isDirectory = path.endsWith(u'/');
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return derive(path, isDirectory, homePath);
}

QStringList scopeDisplayPaths(const QStringList& scopes, const QString& homePath)
{
    const std::string home = homePath.toStdString();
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

bool isFirstResultSelected(const std::vector<FileSearchResult>& results, const std::optional<QString>& selectedId)
{
    return selectedId && !results.empty() && results.front().id == *selectedId;
}

namespace FileSearchQuery {

std::string fold(const QString& text) { return foldText(text); }

std::optional<QString> pathQuery(const QString& trimmed)
{
    if (trimmed.startsWith(u'/') || trimmed == u"~" || trimmed.startsWith(QLatin1String("~/")))
        return trimmed;
    if (trimmed.left(5).toLower() != QLatin1String("file:"))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || !url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || url.hasQuery()
        || url.hasFragment())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString encoded = url.path(QUrl::FullyEncoded);
    if (!encoded.startsWith(u'/') || encoded.startsWith(QLatin1String("//")) || encoded.contains(QLatin1String("%2f"), Qt::CaseInsensitive))
        return std::nullopt;
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded.toLatin1());
    QString path = QString::fromUtf8(decoded);
    if (path.contains(QChar(0xFFFD)) && !decoded.contains("\xEF\xBF\xBD"))
        return std::nullopt; // not UTF-8 once decoded
    return path;
}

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
    if (!current.isEmpty())
        terms.append(current);
    return terms;
}

std::optional<Parsed> parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    Parsed parsed;
    parsed.path = pathQuery(trimmed);
    for (const QString& term : splitTerms(trimmed)) {
        std::string folded = fold(term);
        if (folded.empty())
            continue;
        const std::uint64_t mask = byteClassMask(folded);
        parsed.mask |= mask;
        parsed.termMasks.push_back(mask);
        parsed.pairs |= pairMask(folded);
        if (!parsed.joined.empty() || !parsed.terms.empty())
            parsed.joined.push_back(' ');
        parsed.joined += folded;
        parsed.terms.push_back(std::move(folded));
    }
    if (!parsed.path && parsed.terms.empty())
        return std::nullopt;
    return parsed;
}

bool isSearchable(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() > 2)
        return true;
    return pathQuery(trimmed).has_value() && splitTerms(trimmed).isEmpty();
}

std::optional<std::size_t> firstOccurrence(std::string_view term, std::string_view name, std::size_t from)
{
    if (term.empty())
        return from <= name.size() ? std::optional<std::size_t>(from) : std::nullopt;
    if (term.size() > name.size() || from > name.size() - term.size())
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    const auto* wanted = reinterpret_cast<const unsigned char*>(term.data());
    const std::size_t length = term.size();
    const std::size_t lastStart = name.size() - length;
    // The bytes that lower-case to a term byte: the byte itself, and its capital when it is a
    // small letter. A capital in the term can never match a lower-cased byte.
    const unsigned char first = wanted[0];
    const unsigned char last = wanted[length - 1];
    if ((first >= 'A' && first <= 'Z') || (last >= 'A' && last <= 'Z'))
        return std::nullopt;
    const unsigned char firstCapital = (first >= 'a' && first <= 'z') ? static_cast<unsigned char>(first - 32) : first;
    const unsigned char lastCapital = (last >= 'a' && last <= 'z') ? static_cast<unsigned char>(last - 32) : last;
    auto middleMatches = [&](std::size_t i) {
        for (std::size_t k = 1; k + 1 < length; ++k) {
            if (asciiLower(bytes[i + k]) != wanted[k])
                return false;
        }
        return true;
    };
    std::size_t i = from;
#if defined(__SSE2__)
    // Sixteen starts at a time, testing the first and the last byte of the term together; both
    // loads stay inside the name.
    const __m128i firstSmall = _mm_set1_epi8(static_cast<char>(first));
    const __m128i firstBig = _mm_set1_epi8(static_cast<char>(firstCapital));
    const __m128i lastSmall = _mm_set1_epi8(static_cast<char>(last));
    const __m128i lastBig = _mm_set1_epi8(static_cast<char>(lastCapital));
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + length - 1));
        const __m128i heads = _mm_or_si128(_mm_cmpeq_epi8(head, firstSmall), _mm_cmpeq_epi8(head, firstBig));
        const __m128i tails = _mm_or_si128(_mm_cmpeq_epi8(tail, lastSmall), _mm_cmpeq_epi8(tail, lastBig));
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(heads, tails)));
        while (candidates != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
            if (middleMatches(at))
                return at;
            candidates &= candidates - 1;
        }
    }
#endif
    for (; i <= lastStart; ++i) {
        const unsigned char c = bytes[i];
        if (c != first && c != firstCapital)
            continue;
        const unsigned char e = bytes[i + length - 1];
        if ((e == last || e == lastCapital) && middleMatches(i))
            return i;
    }
    return std::nullopt;
}

namespace {

bool boundaryAt(std::string_view name, std::size_t i)
{
    if (i == 0)
        return true;
    const unsigned char p = static_cast<unsigned char>(name[i - 1]);
    const unsigned char c = i < name.size() ? static_cast<unsigned char>(name[i]) : 0;
    if (p < 0x80 && !isWordByte(p))
        return true;
    return p >= 'a' && p <= 'z' && c >= 'A' && c <= 'Z';
}

} // namespace

bool startsWord(std::string_view term, std::string_view name, std::size_t index)
{
    std::optional<std::size_t> at = index;
    while (at) {
        if (boundaryAt(name, *at))
            return true;
        at = firstOccurrence(term, name, *at + 1);
    }
    return false;
}

TermHits termHits(const Parsed& query, std::string_view name, std::uint64_t nameMask, const std::string_view* given)
{
    TermHits hits;
    std::uint8_t candidates = 0;
    for (std::size_t i = 0; i < query.termMasks.size() && i < 8; ++i) {
        if ((query.termMasks[i] & ~nameMask) == 0)
            candidates |= static_cast<std::uint8_t>(1u << i);
    }
    if (candidates == 0)
        return hits;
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
    for (std::size_t i = 0; i < 8 && i < query.terms.size(); ++i) {
        if (!(candidates & (1u << i)))
            continue;
        const auto at = firstOccurrence(query.terms[i], bytes);
        if (!at)
            continue;
        hits.held |= static_cast<std::uint8_t>(1u << i);
        if (startsWord(query.terms[i], bytes, *at))
            hits.startingWords |= static_cast<std::uint8_t>(1u << i);
    }
    return hits;
}

int positionBonus(std::string_view term, std::size_t index, std::string_view name)
{
    int bonus = 0;
    if (index == 0)
        bonus = 2000;
    else if (boundaryAt(name, index))
        bonus = 1000;
    const std::size_t end = index + term.size();
    if (end == name.size())
        bonus += 500;
    else if (end < name.size()) {
        const unsigned char c = static_cast<unsigned char>(name[end]);
        if (c < 0x80 && !isWordByte(c))
            bonus += 500;
    }
    return bonus;
}

std::optional<std::int64_t> nameScore(const std::vector<std::string>& terms, std::string_view joined, std::string_view name,
                                      int prior)
{
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        const auto at = firstOccurrence(terms[i], name);
        if (!at)
            return std::nullopt;
        if (i == 0)
            first = at;
    }
    std::int64_t score = std::int64_t(prior) * 1500 - 4 * static_cast<std::int64_t>(name.size())
        + positionBonus(terms.front(), *first, name);
    // A single term is its own phrase; a phrase of several terms holds a space, which a name
    // without one cannot match.
    std::optional<std::size_t> phrase;
    if (terms.size() == 1 && joined == terms.front())
        phrase = first;
    else if (joined.find(' ') == std::string_view::npos || name.find(' ') != std::string_view::npos)
        phrase = firstOccurrence(joined, name);
    if (phrase == std::size_t(0) && name.size() == joined.size())
        score += 4000;
    else if (terms.size() >= 2 && phrase)
        score += 1500;
    return score;
}

std::vector<FileSearchResult> launcherMatches(const QString& query, const std::vector<FileSearchResult>& favourites,
                                              const std::vector<FileSearchResult>& live)
{
    std::vector<FileSearchResult> out;
    const auto parsed = parse(query);
    if (!parsed)
        return out;
    if (parsed->terms.empty()) {
        out.assign(live.begin(), live.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, live.size())));
        return out;
    }
    for (const FileSearchResult& favourite : favourites) {
        const std::string name = fold(favourite.name);
        if (std::all_of(parsed->terms.begin(), parsed->terms.end(), [&](const std::string& t) { return firstOccurrence(t, name); }))
            out.push_back(favourite);
    }
    const std::size_t kept = out.size();
    if (isSearchable(query)) {
        for (const FileSearchResult& result : live) {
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

const std::vector<FileSearchFilter>& allFileSearchFilters()
{
    static const std::vector<FileSearchFilter> filters = {FileSearchFilter::all,    FileSearchFilter::folders, FileSearchFilter::documents,
                                                          FileSearchFilter::images, FileSearchFilter::audio,   FileSearchFilter::video,
                                                          FileSearchFilter::archives};
    return filters;
}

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

const QStringList kArchiveTypes = {
    "application/zip", "application/x-tar", "application/gzip", "application/x-bzip", "application/x-bzip2",
    "application/x-xz", "application/x-7z-compressed", "application/vnd.rar", "application/x-rar", "application/zstd",
    "application/x-compressed-tar", "application/x-bzip-compressed-tar", "application/x-bzip2-compressed-tar",
    "application/x-xz-compressed-tar", "application/x-zstd-compressed-tar", "application/x-lzma", "application/x-lzip",
    "application/x-cpio", "application/x-archive", "application/java-archive", "application/x-apple-diskimage",
    "application/x-compress", "application/x-lha", "application/vnd.debian.binary-package", "application/x-rpm"};

const QStringList kDocumentTypes = {
    "application/pdf", "application/rtf", "application/msword", "application/vnd.ms-excel", "application/vnd.ms-powerpoint",
    "application/epub+zip", "application/x-iwork-keynote-sffkey", "application/x-iwork-pages-sffpages",
    "application/x-iwork-numbers-sffnumbers", "text/csv"};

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

std::optional<ContentType> contentType(const QString& extension, bool isDirectory)
{
    if (extension.isEmpty()) {
        if (isDirectory)
            return ContentType {ContentType::Folder};
        return std::nullopt;
    }
    if (isDirectory) {
        if (kPackageExtensions.contains(extension))
            return ContentType {ContentType::Package};
        return ContentType {ContentType::Folder};
    }
    static thread_local QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    ContentType type;
    if (!types.isEmpty())
        type.categories = categoriesOf(types.front());
    // An extension the registry does not know still has a (dynamic) type of plain data.
    return type;
}

bool admits(FileSearchFilter filter, const std::optional<ContentType>& type, bool isDirectory)
{
    if (filter == FileSearchFilter::all)
        return true;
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
