#include "quicklinks/quicklink_destination.h"

#include <QHash>

namespace kv {

QString QuicklinkDestination::symbolName() const
{
    switch (m_kind) {
    case Kind::web: return QStringLiteral("globe");
    case Kind::network: return QStringLiteral("externaldrive.connected.to.line.below");
    case Kind::deeplink: return QStringLiteral("arrow.up.forward.app");
    case Kind::path: return QStringLiteral("folder");
    }
    // Each enumerator returns above, so this serves only a value outside the enum.
    return QStringLiteral("link");
}

const std::set<QString>& QuicklinkDestination::networkSchemes()
{
    // Built once, on first use. The names are in lower case because schemeName returns lower case.
    static const std::set<QString> schemes{QStringLiteral("smb"), QStringLiteral("afp"), QStringLiteral("nfs"),
                                           QStringLiteral("ftp"), QStringLiteral("sftp"), QStringLiteral("ftps")};
    return schemes;
}

std::optional<QString> QuicklinkDestination::expandedPath(const QString& text, const QString& homeDirectory)
{
    // An absolute path comes back as it stands: "." and ".." are not resolved.
    if (text.startsWith(u'/'))
        return text;
    if (!text.startsWith(u'~'))
        return std::nullopt;
    QString home = homeDirectory;
    // text.mid(1) brings its own slash, so "/home/ada/" and "~/a" join to "/home/ada/a".
    if (home.endsWith(u'/'))
        home.chop(1);
    if (text.size() == 1)
        return home;
    if (text.startsWith(QLatin1StringView("~/")))
        return home + text.mid(1);
    // "~bob/file" ends here: another user's home is not looked up.
    return std::nullopt;
}

std::optional<QString> QuicklinkDestination::schemeName(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    // Covers no colon (-1), a leading colon (0) and a single letter, as in "c:stuff".
    if (colon < 2)
        return std::nullopt;
    const QStringView candidate = QStringView(text).left(colon);
    if (!candidate.front().isLetter())
        return std::nullopt;
    // A dot is refused so that "example.com:8080/a" stays a host; the digit test below would not
    // stop it, as its rest is "8080/a".
    for (const QChar c : candidate)
        if (!c.isLetterOrNumber() && c != u'+' && c != u'-')
            return std::nullopt;
    const QStringView rest = QStringView(text).mid(colon + 1);
    // Digits alone read as a port, so "localhost:8080" has no scheme.
    if (rest.isEmpty() || std::all_of(rest.begin(), rest.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    return candidate.toString().toLower();
}

bool QuicklinkDestination::looksLikeHost(const QString& text)
{
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    qsizetype end = text.size();
    // The earliest of the three ends the host: in "example.com?q=a/b" the slash sets end to 15,
    // then the question mark lowers it to 11.
    for (const QChar stop : {u'/', u'?', u'#'}) {
        const qsizetype at = text.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    QStringView host = QStringView(text).left(end);
    if (const qsizetype colon = host.indexOf(u':'); colon >= 0) {
        const QStringView port = host.mid(colon + 1);
        // ASCII digits only, which is narrower than isDigit; how large the number is does not
        // matter here.
        if (port.isEmpty() || !std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return false;
        host = host.left(colon);
    }
    const auto labels = host.split(u'.');
    if (labels.size() < 2)
        return false;
    // An empty label comes from a leading, trailing or doubled dot.
    for (const auto& label : labels)
        if (label.isEmpty())
            return false;
    const QStringView last = labels.last();
    return last.size() >= 2 && std::all_of(last.begin(), last.end(), [](QChar c) { return c.isLetter(); });
}

namespace {

std::optional<QUrl> parseURL(const QString& text)
{
    // The tolerant parser percent-encodes what the syntax does not allow (braces, non-ASCII),
    // so template links still classify.
    QUrl url(text, QUrl::TolerantMode);
    if (url.isValid())
        return url;
    QString spaced = text;
    spaced.replace(u' ', QLatin1StringView("%20"));
    url = QUrl(spaced, QUrl::TolerantMode);
    if (url.isValid())
        return url;
    return std::nullopt;
}

} // namespace

std::optional<QuicklinkDestination> QuicklinkDestination::classify(const QString& link, const QString& homeDirectory)
{
    const QString text = link.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (auto path = expandedPath(text, homeDirectory))
        return QuicklinkDestination::path(std::move(*path));
    if (const auto scheme = schemeName(text)) {
        const auto url = parseURL(text);
        if (!url)
            return std::nullopt;
        if (*scheme == QLatin1StringView("file")) {
            if (!url->isLocalFile())
                return std::nullopt;
            // No file name holds a "/" or a NUL. Escaped, they are data (an argument's value,
            // encoded to keep it where the template put it); decoded, a slash would step into
            // other folders and a NUL would cut the path short. Such an address names no file.
            const QString escaped = url->path(QUrl::FullyEncoded);
            if (escaped.contains(QLatin1StringView("%2F"), Qt::CaseInsensitive) || escaped.contains(QLatin1StringView("%00")))
                return std::nullopt;
            // toLocalFile decodes the escapes that are left: "a%20b.txt" becomes "a b.txt".
            return QuicklinkDestination::path(url->toLocalFile());
        }
        if (*scheme == QLatin1StringView("http") || *scheme == QLatin1StringView("https"))
            return web(*url);
        if (networkSchemes().contains(*scheme))
            return network(*url);
        return deeplink(*url);
    }
    if (!looksLikeHost(text))
        return std::nullopt;
    if (const auto url = parseURL(QStringLiteral("https://") + text))
        return web(*url);
    return std::nullopt;
}

size_t qHash(const QuicklinkDestination& destination, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<int>(destination.kind()));
    // The factories leave the field of the other kinds empty, so skipping it keeps equal
    // destinations on equal hashes.
    if (destination.kind() == QuicklinkDestination::Kind::path)
        return combine(seed, destination.filePath());
    return combine(seed, destination.url());
}

} // namespace kv
