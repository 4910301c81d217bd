/*
 * Sorts clipboard text by its form into colour, email, link or plain, and uses the result to
 * filter the history and to choose what a dragged entry carries. The tests in
 * classifyClipboardText run in a fixed order and the first that fits wins, so moving one changes
 * results. Nothing is cached: each match or drag that needs the kind of a text works it out again.
 * Colour test and link resolver come from the caller; when either is unset, its case is skipped.
 */
#include "clipboard/clipboard_filter.h"

#include "core/localized_text.h"

#include <QSet>
#include <QStringList>

namespace kv {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isValidDomain(const QString& text)
{
    const QStringList labels = text.split(u'.', Qt::KeepEmptyParts);
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        if (label.isEmpty())
            return false;
        for (QChar c : label)
            if (!(isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'-'))
                return false;
    }
    const QString& last = labels.last();
    if (last.size() < 2)
        return false;
    for (QChar c : last)
        if (!isAsciiLetter(c))
            return false;
    return true;
}

// Consulted just for bare hosts, where a file name looks like a domain: "main.rs" stays plain
// because "rs" is not listed. Entries must be lower case, as the lookup is case-sensitive.
const QSet<QString>& knownTopLevelDomains()
{
    static const QSet<QString> domains{
        "com", "org", "net", "edu", "gov", "io", "co", "ai", "app", "dev", "me", "info", "biz", "xyz", "tv", "ly", "gg",
        "to",  "uk",  "us",  "eu",  "de",  "fr", "es", "it", "nl",  "se",  "no", "fi",   "dk",  "ch",  "at", "be", "ie",
        "cz",  "ru",  "ua",  "tr",  "cn",  "jp", "kr", "hk", "sg",  "au",  "nz", "ca",   "mx",  "br",  "ar", "za"};
    return domains;
}

} // namespace

ClipboardTextKind classifyClipboardText(const QString& s, const ClipboardColorTest& isColor)
{
    // Counts UTF-8 bytes before trimming: 1000 characters of three bytes each make 3000 and are
    // plain, while exactly 2048 bytes still go on.
    if (s.toUtf8().size() > 2048)
        return ClipboardTextKind::plain;
    const QString t = s.trimmed();
    if (t.isEmpty())
        return ClipboardTextKind::plain;
    // Comes ahead of the whitespace test, so a colour written with spaces inside can still be
    // recognised.
    if (isColor && isColor(t))
        return ClipboardTextKind::color;
    // Past this point the text is a single word: "see example.com" is plain.
    for (QChar c : t)
        if (c.isSpace())
            return ClipboardTextKind::plain;
    if (t.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        return ClipboardTextKind::email;
    if (const qsizetype scheme = t.indexOf(QStringLiteral("://")); scheme > 0) {
        bool schemeOnly = true;
        for (QChar c : t.left(scheme))
            if (!(isAsciiLetter(c) || c == u'+' || c == u'-' || c == u'.'))
                schemeOnly = false;
        if (schemeOnly)
            return ClipboardTextKind::link;
    }
    // Exactly one "@" with something before it; the part before is not checked further. The domain
    // needs only the right form, not a listed ending.
    const QStringList parts = t.split(u'@', Qt::KeepEmptyParts);
    if (parts.size() == 2 && !parts[0].isEmpty() && isValidDomain(parts[1]))
        return ClipboardTextKind::email;
    // Cuts at whichever stop comes first: "example.com:8080/a" leaves "example.com".
    qsizetype end = t.size();
    for (QChar stop : {u'/', u'?', u'#', u':'})
        if (const qsizetype at = t.indexOf(stop); at >= 0 && at < end)
            end = at;
    const QString host = t.left(end);
    // The prefix alone is enough, in either case, so this must stay ahead of the capitals test.
    if (host.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
        return ClipboardTextKind::link;
    // A capital in the host makes it plain ("Example.com"), but one in the path does not
    // ("example.com/Foo").
    for (QChar c : host)
        if (c.isUpper())
            return ClipboardTextKind::plain;
    if (isValidDomain(host) && knownTopLevelDomains().contains(host.section(u'.', -1)))
        return ClipboardTextKind::link;
    return ClipboardTextKind::plain;
}

QString clipboardFilterTitle(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::all: return kv::tr("All Types");
    case ClipboardFilter::text: return kv::tr("Text Only");
    case ClipboardFilter::image: return kv::tr("Images Only");
    case ClipboardFilter::file: return kv::tr("Files Only");
    case ClipboardFilter::color: return kv::tr("Colors Only");
    case ClipboardFilter::link: return kv::tr("Links Only");
    case ClipboardFilter::email: return kv::tr("Emails Only");
    }
    return {};
}

QString clipboardFilterSymbol(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::all: return QStringLiteral("list.bullet");
    case ClipboardFilter::text: return QStringLiteral("textformat");
    case ClipboardFilter::image: return QStringLiteral("photo");
    case ClipboardFilter::file: return QStringLiteral("doc");
    case ClipboardFilter::color: return QStringLiteral("eyedropper");
    case ClipboardFilter::link: return QStringLiteral("link");
    case ClipboardFilter::email: return QStringLiteral("at");
    }
    return {};
}

QString clipboardFilterEmptyText(ClipboardFilter filter)
{
    switch (filter) {
    case ClipboardFilter::all: return kv::tr("Clipboard history is empty");
    case ClipboardFilter::text: return kv::tr("No text in clipboard history");
    case ClipboardFilter::image: return kv::tr("No images in clipboard history");
    case ClipboardFilter::file: return kv::tr("No files in clipboard history");
    case ClipboardFilter::color: return kv::tr("No colors in clipboard history");
    case ClipboardFilter::link: return kv::tr("No links in clipboard history");
    case ClipboardFilter::email: return kv::tr("No email addresses in clipboard history");
    }
    return {};
}

bool clipboardFilterMatches(ClipboardFilter filter, const ClipboardItem& entry, const ClipboardColorTest& isColor)
{
    using K = ClipboardItem::Kind;
    // These three are settled by the entry's kind, without classifying its text.
    switch (filter) {
    case ClipboardFilter::all: return true;
    case ClipboardFilter::image: return entry.kind == K::image;
    case ClipboardFilter::file: return entry.kind == K::file;
    default: break;
    }
    // A file entry's text is its path, so it must not reach the classifier.
    if (entry.kind != K::text || !entry.text)
        return false;
    // A text has one kind, so it matches just one of the four filters below: Text Only leaves out
    // links, colours and emails.
    const ClipboardTextKind kind = classifyClipboardText(*entry.text, isColor);
    switch (filter) {
    case ClipboardFilter::text: return kind == ClipboardTextKind::plain;
    case ClipboardFilter::color: return kind == ClipboardTextKind::color;
    case ClipboardFilter::link: return kind == ClipboardTextKind::link;
    case ClipboardFilter::email: return kind == ClipboardTextKind::email;
    default: return false;
    }
}

std::vector<ClipboardItem> applyClipboardFilter(ClipboardFilter filter, const std::vector<ClipboardItem>& items,
                                                const ClipboardColorTest& isColor)
{
    // Returns before the loop, so the unfiltered list costs no classification.
    if (filter == ClipboardFilter::all)
        return items;
    std::vector<ClipboardItem> kept;
    for (const ClipboardItem& item : items)
        if (clipboardFilterMatches(filter, item, isColor))
            kept.push_back(item);
    return kept;
}

ClipDragPayload ClipDragPayload::make(const ClipboardItem& entry, const LinkResolver& linkURL, const ClipboardColorTest& isColor)
{
    // A stored image goes out as its file, whatever else the entry holds.
    if (entry.imagePath)
        return {Kind::file, QUrl::fromLocalFile(*entry.imagePath), {}};
    if (entry.kind == ClipboardItem::Kind::file && entry.text)
        return {Kind::file, QUrl::fromLocalFile(*entry.text), {}};
    // The resolver is asked only about text classed as a link. If it gives no URL, the entry falls
    // through and is dragged as text.
    if (entry.kind == ClipboardItem::Kind::text && entry.text
        && classifyClipboardText(*entry.text, isColor) == ClipboardTextKind::link && linkURL) {
        if (const auto url = linkURL(*entry.text))
            return {Kind::link, *url, *entry.text};
    }
    // Also takes entries without any text, which drag an empty string.
    return {Kind::text, {}, entry.text.value_or(QString())};
}

} // namespace kv
