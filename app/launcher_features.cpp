/*
 * Connects the launcher screen and the launcher coordinator to one shared AppCore, which owns the
 * catalogue, ranking, favourites, visibility and hot keys used here. Data flows out through
 * sources(), which builds the rows for a query, and revisions(), whose numbers move when the state
 * behind those rows does. Row actions flow back in as calls on the core, either directly or
 * through the callbacks that the constructor stores in m_lookups. When an entry runs, the
 * coordinator reaches the palette through AppCoreLauncherServices. Both classes keep a plain
 * reference to the core, so it must outlive them.
 */
#include "app/launcher_features.h"

#include "app/app_core.h"
#include "app/app_window_commands.h"
#include "palette/core/palette_window_controller.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>

namespace kv {

std::optional<QUrl> AppCoreLauncherServices::deepLink(const QString& entryID, const LauncherArguments& arguments)
{
    // A link built from the entry ID alone would lose the argument values, so one argument is
    // enough to give no link.
    if (!arguments.empty())
        return std::nullopt; // links with argument values belong to the features that take them
    return QUrl(deepLinkFor(entryID));
}

void AppCoreLauncherServices::openURL(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void AppCoreLauncherServices::showFailure(const QString& message)
{
    m_core.showFailure(message);
}

// The palette may not exist when an entry runs, so the window controller is asked for only after
// hasPalette() says yes.
void AppCoreLauncherServices::hide(bool focusBack)
{
    // The menu search and window switcher sessions end here once they are part of the program.
    if (m_core.hasPalette())
        m_core.windowController().hide(focusBack);
}

WindowCommandEntryRunner* AppCoreLauncherServices::windowCommands()
{
    return m_core.windowCommands();
}

const std::map<QString, QString>& AppCoreLauncherServices::commandArguments() const
{
    return m_core.palette.commandArguments();
}

// The callbacks capture this, so the object must stay alive at the same address for as long as
// entryLookups() is in use.
AppLauncherFeatures::AppLauncherFeatures(AppCore& core) : m_core(core)
{
    m_lookups.deepLink = [this](const AppEntry& entry) { return deepLink(entry); };
    m_lookups.hasRankingRecord = [this](const QString& key) { return m_core.launcherRanking.hasRecord(key); };
    m_lookups.perform = [this](launcher_ui::EntryAction action, const AppEntry& entry, const QString& query) {
        using A = launcher_ui::EntryAction;
        switch (action) {
        case A::run: runEntry(entry, query); break;
        case A::revealInFinder: revealEntry(entry); break;
        case A::copyDeepLink:
            // An entry without a link leaves the clipboard as it was.
            if (auto link = deepLink(entry))
                copyDeepLink(*link);
            break;
        case A::restartApplication: restart(entry); break;
        case A::quitApplication: quit(entry, false); break;
        case A::forceQuitApplication: quit(entry, true); break;
        default: break; // the editors, uninstaller and extensions are not part of the program yet
        }
    };
}

launcher_ui::LauncherScreenSources AppLauncherFeatures::sources(const QString& query, const std::optional<QString>&)
{
    launcher_ui::LauncherScreenSources sources;
    sources.query = query;
    // Passing this hands the index the private HotKeyBindingLookup side of the class, through
    // which it can ask for hot key bindings.
    const AppIndex::ResultsPtr results = m_core.appIndex.results(query, m_core.visibility, m_core.favorites, this);
    sources.entries = results->entries;
    sources.favoriteCount = results->favoriteCount;
    sources.meetingCount = results->meetingCount;
    sources.suggestionCount = results->suggestionCount;
    sources.matchCount = results->matchCount;
    // A query of blanks alone counts as empty, so "  " still brings the favourite files while "a"
    // leaves the list empty.
    if (query.trimmed().isEmpty())
        sources.favoriteFiles = m_core.favorites.favoriteFiles(QDir::homePath());
    // pin reads the favourites when it is called, not now, so it must not be called after this
    // object is gone.
    sources.pin = [this](const std::vector<AppEntry>& entries, const std::vector<FavoriteFile>& files) {
        return m_core.favorites.entries(entries, files);
    };
    return sources;
}

std::vector<std::int64_t> AppLauncherFeatures::revisions() const
{
    // The empty query's suggestions and the decay of ranking move with time: a new minute
    // counts as a change.
    const auto minute = std::chrono::duration_cast<std::chrono::minutes>(m_core.clock().now().time_since_epoch()).count();
    // The order is fixed, so two results can be compared position by position. The minute is cut
    // down to a whole number: 119 seconds give 1 and 120 give 2. The unqualified revision() is the
    // hot key one below.
    return {m_core.appIndex.entriesRevision(), m_core.launcherRanking.revision(), m_core.aliases.revision(),
            m_core.visibility.revision(),      m_core.favorites.revision(),       revision(),
            static_cast<std::int64_t>(minute)};
}

std::int64_t AppLauncherFeatures::revision() const
{
    return static_cast<std::int64_t>(m_core.hotKeys.manager.revision());
}

bool AppLauncherFeatures::hasBinding(const HotKeyAction& action) const
{
    return m_core.hotKeys.manager.binding(action).has_value();
}

void AppLauncherFeatures::runEntry(const AppEntry& entry, const QString& query)
{
    m_core.runEntry(entry, query);
}

// The shared path for answers, calculations, colours and links; the new text replaces what the
// clipboard held.
void AppLauncherFeatures::copyText(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void AppLauncherFeatures::copyAnswer(const launcher_ui::CalcCard& calc)
{
    copyText(calc.answer);
}

// For the expression 2+3 and the answer 5 this copies "2+3 = 5".
void AppLauncherFeatures::copyCalculation(const launcher_ui::CalcCard& calc)
{
    copyText(calc.expression + QStringLiteral(" = ") + calc.answer);
}

// After 2+3 the query becomes 5, ready to be continued; the clipboard is not touched.
void AppLauncherFeatures::putAnswerInSearch(const launcher_ui::CalcCard& calc)
{
    m_core.palette.setQuery(calc.answer);
}

void AppLauncherFeatures::copyColorText(const QString& text)
{
    m_core.windowController().hide(true);
    copyText(text);
}

void AppLauncherFeatures::openFile(const launcher_ui::LauncherFileResult& file)
{
    m_core.windowController().hide(true);
    // The id serves as a local path. fromLocalFile keeps a # in a file name as part of the path,
    // where parsing the string as a URL would start a fragment there.
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.id));
}

void AppLauncherFeatures::revealFile(const launcher_ui::LauncherFileResult& file)
{
    m_core.appLauncher.revealInFileManager({QUrl::fromLocalFile(file.id)});
}

void AppLauncherFeatures::revealEntry(const AppEntry& entry)
{
    m_core.launcherCoordinator().reveal(entry);
}

// The fallback's own entry runs with the typed text as its query, through the same core call as an
// ordinary row.
void AppLauncherFeatures::runFallback(const launcher_ui::FallbackItem& fallback, const QString& query)
{
    m_core.runEntry(fallback.entry, query);
}

std::optional<QString> AppLauncherFeatures::deepLink(const AppEntry& entry) const
{
    if (const auto link = m_core.launcherCoordinator().copyDeepLink(entry))
        return link->toString();
    return std::nullopt;
}

void AppLauncherFeatures::copyDeepLink(const QString& link)
{
    copyText(link);
}

bool AppLauncherFeatures::hasFavoriteKey(const QString& key) const
{
    return m_core.favorites.keys().contains(key);
}

void AppLauncherFeatures::toggleFavorite(const QString& key)
{
    m_core.favorites.toggle(key);
}

void AppLauncherFeatures::exchangeFavorites(const QString& first, const QString& second)
{
    m_core.favorites.swap(first, second);
}

// Only ever hides. The visibility revision is part of revisions(), which is how a change there
// shows up to the screen.
void AppLauncherFeatures::hideItem(const QString& key)
{
    m_core.visibility.setHidden(key, true);
}

void AppLauncherFeatures::forgetRanking(const QString& key)
{
    m_core.launcherRanking.forget(key);
}

bool AppLauncherFeatures::isRunning(const AppEntry& entry) const
{
    return m_core.runningApps.isRunning(entry);
}

void AppLauncherFeatures::quit(const AppEntry& entry, bool force)
{
    m_core.launcherCoordinator().quitApplication(entry, force);
}

void AppLauncherFeatures::restart(const AppEntry& entry)
{
    m_core.launcherCoordinator().relaunchApplication(entry);
}

void AppLauncherFeatures::rowDropped()
{
    // Passes false, unlike opening a file or copying a colour, so focus is not sent back to the
    // earlier window after a drop.
    m_core.windowController().hide(false);
}

} // namespace kv
