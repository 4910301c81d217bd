/*
 * Turns a meeting link into the address to launch and finds the desktop applications that can take
 * it. open() tries the application form from appURL() first, then the web form from webURL() in
 * the chosen browser, then the default handler. Separately, applicationFolders() gives the search
 * path that handlers() scans, and installedBrowsers() sorts what it finds for https. Folder order
 * carries meaning, because the first file with a given ID decides for that ID.
 */
#include "calendar/meeting_launcher.h"

#include <QCollator>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QUrlQuery>

#include <algorithm>

namespace kv {

std::optional<QUrl> MeetingLauncher::appURL(const MeetingLink& link)
{
    // Splitting the encoded path keeps an escaped slash (%2F) inside its segment; the segment is
    // decoded only after it has been picked.
    const QStringList pieces = link.url.path(QUrl::FullyEncoded).split(u'/', Qt::SkipEmptyParts);
    if (link.provider == MeetingLink::Provider::zoom) {
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            // /j/123 gives the pieces "j" and "123", so confno becomes 123; a path without such a
            // marker, like /my/alice, has no application form.
            const QString lower = pieces[i].toLower();
            if (lower != QLatin1String("j") && lower != QLatin1String("w") && lower != QLatin1String("s"))
                continue;
            if (i + 1 >= pieces.size())
                return std::nullopt;
            QUrl app;
            app.setScheme(QStringLiteral("zoommtg"));
            app.setHost(providerHosts(MeetingLink::Provider::zoom).front());
            app.setPath(QStringLiteral("/join"));
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("confno"), QUrl::fromPercentEncoding(pieces[i + 1].toUtf8()));
            const QUrlQuery original(link.url);
            for (const auto& [name, value] : original.queryItems(QUrl::FullyDecoded))
                if (name == QLatin1String("pwd")) {
                    // The first pwd decides, even when empty: ?pwd=&pwd=x adds none.
                    if (!value.isEmpty())
                        query.addQueryItem(QStringLiteral("pwd"), value);
                    break;
                }
            app.setQuery(query);
            return app;
        }
        return std::nullopt;
    }
    if (link.provider == MeetingLink::Provider::teams &&
        link.url.host().toLower().endsWith(providerHosts(MeetingLink::Provider::teams).front())) {
        // The path stays encoded so that an escaped ? or # in it cannot start a query or fragment
        // when the text is parsed again.
        QString text = QStringLiteral("msteams:") + link.url.path(QUrl::FullyEncoded);
        if (link.url.hasQuery())
            text += u'?' + link.url.query(QUrl::FullyDecoded);
        const QUrl app(text, QUrl::TolerantMode);
        if (!app.isValid())
            return std::nullopt;
        return app;
    }
    return std::nullopt;
}

std::optional<QUrl> MeetingLauncher::webURL(const MeetingLink& link)
{
    // An empty result means there is nothing to add, and open() then uses the link unchanged.
    if (link.provider != MeetingLink::Provider::googleMeet || !link.account)
        return std::nullopt;
    QUrlQuery query(link.url);
    if (query.hasQueryItem(QStringLiteral("authuser")))
        return std::nullopt;
    // A bare + is commonly read as a space in a query, and & or = would break up the pair, so
    // these are escaped: a+b becomes a%2Bb.
    const QByteArray account = link.account->toUtf8().toPercentEncoding(QByteArray("@!$'()*,;/?:"), QByteArray("+&="));
    QString existing = link.url.query(QUrl::FullyEncoded);
    QUrl web = link.url;
    // The existing query is already encoded and keeps its escapes: hs=1 becomes hs=1&authuser=…
    // with the account last. A character that strict mode refuses makes the URL invalid, which the
    // check below catches.
    web.setQuery((existing.isEmpty() ? QString() : existing + u'&') + QStringLiteral("authuser=") + QString::fromLatin1(account),
                 QUrl::StrictMode);
    if (!web.isValid())
        return std::nullopt;
    return web;
}

bool MeetingLauncher::open(const MeetingLink& link, const std::optional<QString>& browser, const Workspace& workspace)
{
    if (link.provider == MeetingLink::Provider::zoom || link.provider == MeetingLink::Provider::teams) {
        // Once a handler for the scheme exists, its result is final: a failed open returns false
        // without trying the browser.
        if (const auto app = appURL(link); app && workspace.handlesScheme && workspace.handlesScheme(app->scheme()))
            return workspace.open(*app);
    }
    const QUrl web = webURL(link).value_or(link.url);
    // handlesScheme and openWith may be left unset, but open is called without a check and must be
    // set. A browser that fails falls through to the default handler.
    if (browser && !browser->isEmpty() && workspace.openWith && workspace.openWith(*browser, web))
        return true;
    return workspace.open(web);
}

QStringList MeetingLauncher::applicationFolders()
{
    QStringList folders;
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (dataHome.isEmpty())
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    folders << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        folders << dir + QStringLiteral("/applications");
    return folders;
}

std::vector<MeetingLauncher::Browser> MeetingLauncher::handlers(const QString& scheme, const QStringList& applicationFolders)
{
    const QString wanted = QStringLiteral("x-scheme-handler/") + scheme.toLower();
    std::vector<Browser> found;
    QSet<QString> seen;
    for (const QString& folder : applicationFolders) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString id = QDir(folder).relativeFilePath(path);
            // Drops the eight characters of ".desktop"; kde/foo.desktop ends up with the ID
            // kde-foo.
            id.chop(8);
            id.replace(u'/', u'-');
            if (seen.contains(id))
                continue;
            // The ID is taken before the file is read, so a user's entry that is too large or not
            // a handler still masks a system entry with the same ID.
            seen.insert(id);
            QFile file(path);
            if (file.size() > 256 * 1024 || !file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            bool inEntry = false, handles = false, hidden = false;
            QString name;
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine()).trimmed();
                if (line.startsWith(u'[')) {
                    // Other groups, such as desktop actions, can have a Name of their own that
                    // must not replace the entry's.
                    inEntry = line == QLatin1String("[Desktop Entry]");
                    continue;
                }
                if (!inEntry)
                    continue;
                if (line.startsWith(QLatin1String("MimeType=")))
                    handles = line.mid(9).split(u';', Qt::SkipEmptyParts).contains(wanted, Qt::CaseInsensitive);
                else if (line.startsWith(QLatin1String("Name=")))
                    name = line.mid(5);
                else if (line == QLatin1String("Hidden=true") || line == QLatin1String("NoDisplay=true"))
                    hidden = line.startsWith(QLatin1String("Hidden"));
            }
            if (handles && !hidden)
                found.push_back({id, name.isEmpty() ? id : name, path});
        }
    }
    return found;
}

std::vector<MeetingLauncher::Browser> MeetingLauncher::installedBrowsers(const QStringList& applicationFolders)
{
    auto browsers = handlers(QStringLiteral("https"), applicationFolders);
    const QLocale system = QLocale::system();
    // The C locale has no language-aware order, so US English stands in for it.
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : system);
    // Compares digit runs as numbers, which puts "Zeta 9" before "Zeta 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::ranges::stable_sort(browsers, [&](const Browser& a, const Browser& b) { return collator.compare(a.name, b.name) < 0; });
    return browsers;
}

} // namespace kv
