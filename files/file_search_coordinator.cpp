/*
 * Ties file search to the launcher: settings are read afresh at each use, the on/off state and
 * policy go to the indexer, queries to the session, and palette changes to the host. Index
 * callbacks feed back into the session, whose results are later matched together with favourites
 * to make launcher rows. Actions on a result run through the desktop, and the host shows the
 * messages about how they went. The collaborators are held by reference and not owned, so they
 * must outlive their use here.
 */
#include "files/file_search_coordinator.h"

#include "platform/async.h"

#include <QCoreApplication>
#include <QPointer>

namespace kv::files {

FileSearchCoordinator::FileSearchCoordinator(std::function<FileSearchSettings()> settings, FileIndexer& indexer,
                                             FileSearchSession& session, FileSearchHost& host, FileDesktop& desktop,
                                             Scheduler& scheduler, QString homePath, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_indexer(indexer)
    , m_session(session)
    , m_host(host)
    , m_desktop(desktop)
    , m_scheduler(scheduler)
    , m_homePath(std::move(homePath))
    , m_paste(scheduler)
{
    // The callbacks are stored in the indexer and may be called after the session is gone. The
    // QPointer is null by then, so they do nothing.
    QPointer<FileSearchSession> weakSession(&session);
    m_indexer.onIndexChanged = [weakSession] {
        if (weakSession)
            weakSession->refresh();
    };
    m_indexer.onRecentChanged = [weakSession] {
        if (weakSession)
            weakSession->run(QString(), FileSearchFilter::all);
    };
}

// Applies only the on/off switch. Scopes, ignore patterns and the hidden-files choice reach the
// indexer through applyPolicy, so a change to those needs that call.
void FileSearchCoordinator::applySettings()
{
    const bool enabled = m_settings().enabled;
    m_host.setSearchFilesCommandHidden(!enabled);
    m_indexer.setEnabled(enabled);
    if (enabled)
        return;
    // Reached only when search is off. A palette left in file search would sit in a mode whose
    // command has just been hidden.
    m_session.cancel();
    if (m_host.isPaletteInFileSearch())
        m_host.resetPaletteToLauncher();
}

void FileSearchCoordinator::applyPolicy()
{
    // One snapshot, so scopes, patterns and the hidden-files flag all come from the same settings.
    // The policy is set even while search is disabled.
    const FileSearchSettings settings = m_settings();
    const QStringList patterns = FileSearchIgnoreList::effectivePatterns(settings.ignorePatterns, settings.removedDefaultPatterns);
    m_indexer.setPolicy(FileSearchPolicy(FileSearchPolicy::Request {settings.scopes, patterns, settings.includesHiddenFiles, m_homePath}));
}

// Without a query the session is left alone. With one, the text already typed is judged again, so
// a search starts or is cancelled without another keystroke.
void FileSearchCoordinator::showInLauncherChanged(const std::optional<QString>& launcherQuery)
{
    if (launcherQuery)
        launcherQueryChanged(*launcherQuery);
}

void FileSearchCoordinator::launcherQueryChanged(const QString& query)
{
    const FileSearchSettings settings = m_settings();
    if (settings.enabled && settings.showInLauncher && FileSearchQuery::isSearchable(query))
        m_session.search(query, FileSearchFilter::all);
    else
        m_session.cancel();
}

std::vector<FileSearchResult> FileSearchCoordinator::favouriteFiles() const
{
    std::vector<FileSearchResult> out;
    if (!m_settings().enabled)
        return out;
    // Keeps the host's order and skips identifiers that do not yield a file result.
    for (const QString& identifier : m_host.favouriteIdentifiers()) {
        if (auto result = FileSearchResult::fromIdentifier(identifier, m_homePath))
            out.push_back(std::move(*result));
    }
    return out;
}

std::vector<FileSearchResult> FileSearchCoordinator::launcherRows(const QString& query) const
{
    const FileSearchSettings settings = m_settings();
    // A query of blanks gives no rows at all, not even favourites.
    if (!settings.enabled || query.trimmed().isEmpty())
        return {};
    // With showInLauncher off this stays empty, yet favourites are still matched. Results are only
    // read here: launcherQueryChanged has to start the search for them.
    std::vector<FileSearchResult> live;
    if (settings.showInLauncher && FileSearchQuery::isSearchable(query))
        live = m_session.results();
    return FileSearchQuery::launcherMatches(query, favouriteFiles(), live);
}

void FileSearchCoordinator::toggle(const std::optional<QString>& query)
{
    if (!m_settings().enabled)
        return;
    m_indexer.refreshAccess();
    // An empty string counts as no query. With file search showing, toggle("") closes the palette
    // or brings it back, while toggle("abc") opens the search for abc.
    const std::optional<QString> given = query && !query->isEmpty() ? query : std::nullopt;
    if (m_host.isShowingFileSearch() && !given) {
        if (!m_host.bringPaletteBackIfLostKeyboard())
            m_host.closePalette(true);
        return;
    }
    m_host.openFileSearch(given);
}

void FileSearchCoordinator::openResult(const FileSearchResult& result)
{
    m_host.closePalette(false);
    // The reply may come after the coordinator is destroyed, so it goes through a QPointer. The
    // result is captured by value because the caller's reference may no longer be valid. Success
    // shows no message.
    QPointer<FileSearchCoordinator> self(this);
    m_desktop.open(result.url, [self, result](std::optional<QString> error) {
        if (!self || !error)
            return;
        self->m_host.showFailure(tr("Couldn’t Open %1").arg(result.name), *error,
                                 result.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"));
    });
}

void FileSearchCoordinator::revealSearchResult(const FileSearchResult& result)
{
    m_host.closePalette(false);
    QPointer<FileSearchCoordinator> self(this);
    m_desktop.reveal(result.url, [self, result](std::optional<QString> error) {
        if (!self || !error)
            return;
        self->m_host.showFailure(tr("Couldn’t Show %1").arg(result.name), *error, QStringLiteral("folder"));
    });
}

void FileSearchCoordinator::copyPath(const FileSearchResult& result)
{
    // A name that is not UTF-8 has no text: the one shown would, pasted, name another file.
    if (!result.pathIsText()) {
        m_host.showFailure(tr("Couldn’t Copy the Path of %1").arg(result.name),
                           tr("Its name is not valid UTF-8, so no text names it. Copy File (Ctrl+Shift+C) copies the file "
                              "itself; or give it a UTF-8 name, for example with convmv."),
                           result.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"));
        return;
    }
    if (!m_desktop.setClipboardText(result.id))
        return copyRefused(result);
    m_host.showSuccess(tr("Copied path"));
}

void FileSearchCoordinator::copyName(const FileSearchResult& result)
{
    if (!m_desktop.setClipboardText(result.name))
        return copyRefused(result);
    m_host.showSuccess(tr("Copied name"));
}

// Hands over the URL rather than text, so it needs no pathIsText check and also serves names that
// copyPath turns down.
void FileSearchCoordinator::copyFile(const FileSearchResult& result)
{
    if (!m_desktop.setClipboardFile(result.url))
        return copyRefused(result);
    m_host.showSuccess(tr("Copied file"));
}

void FileSearchCoordinator::copyRefused(const FileSearchResult& result)
{
    m_host.showFailure(tr("Couldn’t copy to the clipboard."), QString(), result.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"));
}

void FileSearchCoordinator::pasteFile(const FileSearchResult& result)
{
    // Read while the palette is still up, so closing it cannot change which application gets the
    // paste.
    const std::optional<QString> previous = m_host.previousApplication();
    // On the clipboard before the palette goes: a Wayland compositor takes a new clipboard from
    // the toolkit only while one of its windows has the keyboard, and the keys would paste the
    // one before.
    // A clipboard that refused the file would have the keys paste what it held before.
    if (!m_desktop.setClipboardFile(result.url))
        return copyRefused(result);
    m_host.closePalette(false);
    if (previous)
        m_host.activateApplication(*previous);
    // The 80 ms leave time for the palette to close and the other application to come forward
    // before the paste. With no previous application, the paste is still armed.
    m_paste.arm(std::chrono::milliseconds(80), [this] { m_desktop.paste(); });
}

void FileSearchCoordinator::moveToTrash(const FileSearchResult& result)
{
    // The background work gets the desktop pointer and a copy of the URL instead of this, so it
    // does not touch the coordinator. The desktop must stay alive until the move ends.
    FileDesktop* desktop = &m_desktop;
    const QUrl url = result.url;
    runOffMain(
        this, [desktop, url] { return desktop->moveToTrash(url); },
        [this, result](std::expected<void, QString> outcome) {
            if (outcome) {
                // The row goes only once the move has succeeded, so a failed move leaves it in the
                // results.
                m_session.remove(result);
                m_host.showSuccess(tr("Moved to Trash"));
            } else {
                m_host.showFailure(tr("Couldn’t Move %1 to Trash").arg(result.name), outcome.error(), QStringLiteral("trash"));
            }
        });
}

} // namespace kv::files
