/*
 * Joins the file index, the search session and the desktop's file actions to the palette and the
 * settings. start() applies the settings and follows them through the coordinator, which reads
 * currentSettings() by callback; typed queries come in through the palette hooks. When the session
 * reports results, a revision counter goes up and the launcher's panel is refreshed. Requests from
 * the coordinator come back through the FileSearchHost methods and become palette, dialog and
 * window calls.
 */
#include "app/features/file_search_app.h"

#include "app/kernel/app_core_environment.h"
#include "app/kernel/core_services.h"
#include "launcher/favorites_store.h"
#include "launcher/app_index.h"
#include "palette/core/palette_state.h"
#include "files/ui/file_search_screen.h"
#include "files/ui/file_search_view.h"
#include "files/ui/preview_modules.h"
#include "files/ui/thumbnail_cache.h"
#include "launcher/command_info.h"
#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_window_controller.h"
#include "palette/ui/palette_assembly.h"
#include "palette/ui/palette_panel.h"
#include "platform/paste_chord.h"
#include "platform/paste_keystroke.h"
#include "platform/window_system.h"
#include "settings/app_settings.h"
#include "settings/kit/settings_tabs.h"
#include "settings/link/settings_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

namespace kv {

namespace {

QString fileSearchText(const char* english) { return QCoreApplication::translate("FileSearch", english); }

} // namespace

QString workerExecutablePath(const QString& name)
{
    const QString here = QCoreApplication::applicationDirPath();
    // With the program in /opt/k/bin, treescan is looked for as /opt/k/libexec/kestrova/treescan
    // and then as /opt/k/workers/treescan/treescan. The installed path is tried first, so it wins
    // when both can be run.
    const QString installed = QDir::cleanPath(here + QStringLiteral("/../libexec/kestrova/") + name);
    if (QFileInfo(installed).isExecutable())
        return installed;
    const QString built = QDir::cleanPath(here + QStringLiteral("/../workers/") + name + u'/' + name);
    if (QFileInfo(built).isExecutable())
        return built;
    return installed; // the indexer reports the failure when it cannot start it
}

// Members are built in the order the header declares them: the indexer comes before the session,
// which takes its shared index, and m_services is bound only after desktop, coordinator and
// actions. The lambdas of desktop and coordinator read m_services through this, so they must not
// be called while those members are still being constructed.
AppFileSearch::AppFileSearch(CoreServices& services, FavoritesStore& favorites)
    : indexer(files::fileIndexerOptions(services.paths, workerExecutablePath(QStringLiteral("treescan")).toStdString()),
              services.scheduler, services.clock),
      session(indexer.sharedIndex()),
      desktop([this] {
          // The paste chord of the window the palette came from (a terminal takes no Ctrl+V).
          const auto previous = m_services.previousApp();
          const PasteChord chord = previous ? pasteChordFor(previous->applicationName) : PasteChord::controlV;
          if (chord == PasteChord::shiftInsert)
              desktop.offerClipboardAsPrimary(); // Shift+Insert pastes the PRIMARY selection
          if (m_services.pasteKeystroke.postPaste(chord))
              return;
          // No key can be posted here (no XTest): the file stays copied, and the user is told
          // which keys paste it.
          showSuccess(fileSearchText("Copied file. Press %1 to paste it.").arg(pasteChordKeys(chord)));
      }, services.environment.pasteboard),
      coordinator([this] { return currentSettings(); }, indexer, session, *this, desktop, services.scheduler, services.paths.home()),
      actions(coordinator, favorites, services.palette, [&services] { return services.paletteQuickLook(); }),
      m_services(services),
      m_favorites(favorites)
{
    const QString modules = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrova/"));
    // Both setters act on the class, not on an object, so they reach beyond this instance.
    files::ThumbnailCache::setPdfRenderer(files::modulePdfRenderer(modules + QStringLiteral("/libkestrova-pdf.so")));
    files::FilePreviewPane::setPlayerFactory(files::modulePlayerFactory(modules + QStringLiteral("/libkestrova-media.so")));
}

AppFileSearch::~AppFileSearch()
{
    // The connection has no receiver object that would end it, and session is destroyed only after
    // this body. Cut here, the lambda cannot run on a half-destroyed object if the session still
    // signals while it goes.
    QObject::disconnect(m_resultsConnection);
}

files::FileSearchSettings AppFileSearch::currentSettings() const
{
    const AppSettings& s = m_services.settings;
    files::FileSearchSettings settings;
    settings.enabled = s.fileSearchEnabled.value();
    settings.scopes = s.fileSearchScopes.value();
    settings.ignorePatterns = s.fileSearchIgnorePatterns.value();
    settings.removedDefaultPatterns = s.fileSearchRemovedDefaultPatterns.value();
    settings.showInLauncher = s.fileSearchShowInLauncher.value();
    settings.includesHiddenFiles = s.fileSearchIncludesHiddenFiles.value();
    return settings;
}

// Call it once: another call would add a second set of observers, and m_resultsConnection would
// keep only the newer connection for the destructor to cut. The present settings are applied
// directly, not left to the observers.
void AppFileSearch::start()
{
    AppSettings& s = m_services.settings;
    coordinator.applyPolicy();
    coordinator.applySettings();
    m_subscriptions.push_back(s.fileSearchEnabled.observe([this](const bool&) { coordinator.applySettings(); }));
    auto policy = [this](const QStringList&) { coordinator.applyPolicy(); };
    m_subscriptions.push_back(s.fileSearchScopes.observe(policy));
    m_subscriptions.push_back(s.fileSearchIgnorePatterns.observe(policy));
    m_subscriptions.push_back(s.fileSearchRemovedDefaultPatterns.observe(policy));
    m_subscriptions.push_back(s.fileSearchIncludesHiddenFiles.observe([this](const bool&) { coordinator.applyPolicy(); }));
    m_subscriptions.push_back(s.fileSearchShowInLauncher.observe([this](const bool&) {
        const bool inLauncher = m_services.palette.mode() == PaletteMode::launcher;
        // With "inv" typed in the launcher the coordinator gets "inv"; in another mode it gets
        // nullopt. The revision goes up here too, because file rows can come or go without new
        // results from the session.
        coordinator.showInLauncherChanged(inLauncher ? std::optional<QString>(m_services.palette.query()) : std::nullopt);
        ++m_resultsRevision;
    }));
    // New results redraw whichever screen shows them: the launcher reads them through its
    // revisions, the file-search screen directly.
    m_resultsConnection = QObject::connect(&session, &files::FileSearchSession::resultsChanged, [this] {
        // Counted before the refresh is asked for, so a redraw finds launcherRevision() already
        // changed: with a session revision of 5 and this counter at 2, it goes from 7 to 8.
        ++m_resultsRevision;
        if (m_services.palette.mode() == PaletteMode::launcher)
            if (auto* panel = m_services.palettePanel())
                panel->requestRefresh();
    });
}

void AppFileSearch::stop()
{
    session.cancel();
    indexer.stop();
}

void AppFileSearch::registerScreen(PaletteAssembly& palette, IconCache& icons)
{
    // The callbacks keep plain pointers to the assembly and its root, so both must outlive their
    // use by the screen.
    PaletteAssembly* assembly = &palette;
    m_screen = std::make_unique<files::FileSearchScreenHost>(files::FileSearchScreenHost::Services {
        session, indexer, m_services.palette, actions, m_services.kit,
        [assembly] { assembly->root.openActions(); },
        [this] { closePalette(false); },
        [this] { m_services.showSettings(SettingsRequest {SettingsTabs::identifier(SettingsTab::fileSearch), {}, {}}); },
        [assembly] {
            if (auto* panel = assembly->panel())
                panel->requestRefresh();
        },
        &icons, &m_services.scheduler});
    RootPaletteController* root = &palette.root;
    // The kind fileSearchFilter ties three places together: the toggle below opens that menu, this
    // test recognises it, and the menuModel hook in addPaletteHooks() fills it.
    m_screen->services().isFilterMenuOpen = [root] {
        return root->openMenu() && root->openMenu()->kind == OpenMenu::Kind::fileSearchFilter;
    };
    m_screen->services().toggleFilterMenu = [root] { root->toggleHeaderMenu(OpenMenu::Kind::fileSearchFilter); };
    m_screen->registerWith(palette.screens);
}

void AppFileSearch::addPaletteHooks(RootPaletteHooks& hooks)
{
    hooks.fileSearch = [this](const QString& query, files::FileSearchFilter filter) {
        // Read at each query, so switching the setting off takes effect at the next one: that
        // query is dropped and the session is left as it was.
        if (currentSettings().enabled)
            session.search(query, filter);
    };
    hooks.cancelFileSearch = [this] { session.cancel(); };
    hooks.rootQuery = [this](const QString& query) { coordinator.launcherQueryChanged(query); };
    // The header's type filter; other menus stay with whoever answered them before.
    auto earlier = std::move(hooks.menuModel);
    // Wraps the hook found here instead of replacing it: a kind other than the filter goes to the
    // earlier hook, or gives nullopt if there was none.
    hooks.menuModel = [this, earlier](OpenMenu::Kind kind) -> std::optional<PopoverMenuContent> {
        if (kind != OpenMenu::Kind::fileSearchFilter)
            return earlier ? earlier(kind) : std::nullopt;
        PopoverMenuContent menu;
        for (const files::FileSearchFilter filter : files::allFileSearchFilters()) {
            kit::PopoverMenuItem item;
            item.title = files::title(filter);
            item.icon = kit::PopoverMenuIcon::symbol(files::fileSearchFilterSymbol(filter));
            // The filter is captured by value because the menu outlives the loop.
            item.action = [this, filter] { m_services.palette.setFileSearchFilter(filter); };
            menu.items.push_back(std::move(item));
        }
        return menu;
    };
}

// A row carries its URL only when the path is not plain text; an empty URL tells result() to go by
// the id.
std::vector<launcher_ui::LauncherFileResult> AppFileSearch::launcherFiles(const QString& query) const
{
    std::vector<launcher_ui::LauncherFileResult> files;
    for (const files::FileSearchResult& r : coordinator.launcherRows(query))
        files.push_back({r.id, r.name, r.isDirectory, r.pathIsText() ? QUrl() : r.url});
    return files;
}

// Finds the file behind a launcher row in three steps: the session's current results, then the
// row's URL, then its id. The last two serve rows whose results have since been replaced, for
// instance by a newer query, and rebuild the result from what the row holds. If all three fail,
// nullopt comes back.
std::optional<files::FileSearchResult> AppFileSearch::result(const launcher_ui::LauncherFileResult& file) const
{
    // Two names that are not UTF-8 can share one text: the bytes tell them apart.
    for (const files::FileSearchResult& r : session.results())
        if (r.id == file.id && (file.url.isEmpty() ? r.pathIsText() : r.url == file.url))
            return r;
    if (!file.url.isEmpty())
        return files::FileSearchResult::fromIdentifier(file.url.toString(QUrl::FullyEncoded), QDir::homePath());
    if (file.id.isEmpty())
        return std::nullopt;
    return files::FileSearchResult::derive(file.id, file.isDirectory, QDir::homePath());
}

std::vector<kit::PopoverMenuItem> AppFileSearch::launcherMenu(const launcher_ui::LauncherFileResult& file,
                                                              const launcher_ui::FavoriteContext& favorite)
{
    const auto r = result(file);
    if (!r)
        return {};
    return files::fileResultActionMenu(*r, actions, m_services.palette.pasteTarget(), favorite);
}

// False when the row leads to no file; otherwise the answer is that of handleFileRowCommand().
bool AppFileSearch::launcherRowCommand(const launcher_ui::LauncherFileResult& file, const PaletteRowCommand& command)
{
    const auto r = result(file);
    return r && files::handleFileRowCommand(command, *r, actions);
}

void AppFileSearch::rebuildNow()
{
    indexer.scheduleBuild(Duration::zero());
}

QJsonObject AppFileSearch::statusJson() const
{
    return QJsonDocument::fromJson(indexer.status().toJson()).object();
}

// FileSearchHost ----------------------------------------------------------------------------

void AppFileSearch::setSearchFilesCommandHidden(bool hidden)
{
    m_services.appIndex.setCommandsHidden({CommandID::searchFiles}, !hidden);
}

// Looks at the mode alone, so it can be true while the palette is hidden; isShowingFileSearch()
// also wants it visible.
bool AppFileSearch::isPaletteInFileSearch() const
{
    return m_services.palette.mode() == PaletteMode::fileSearch;
}

bool AppFileSearch::isShowingFileSearch() const
{
    return m_services.hasPalette() && m_services.palette.isVisible() && m_services.palette.mode() == PaletteMode::fileSearch;
}

bool AppFileSearch::bringPaletteBackIfLostKeyboard()
{
    // The kv:: is needed: inside the class the bare name finds this member, which takes no
    // argument.
    return kv::bringPaletteBackIfLostKeyboard(m_services);
}

void AppFileSearch::resetPaletteToLauncher()
{
    m_services.palette.reset(PaletteMode::launcher);
}

void AppFileSearch::openFileSearch(const std::optional<QString>& query)
{
    m_services.openPaletteWithQuery(PaletteMode::fileSearch, query);
}

void AppFileSearch::closePalette(bool giveFocusBack)
{
    // Hiding ends an open menu search and window switch (the palette's hide hooks).
    m_services.closePalette(giveFocusBack);
}

QStringList AppFileSearch::favouriteIdentifiers() const
{
    return m_favorites.keys();
}

void AppFileSearch::showSuccess(const QString& message)
{
    m_services.showMessage(message, kit::DialogTone::success);
}

void AppFileSearch::showFailure(const QString& title, const QString& message, const QString& symbol)
{
    kit::DialogRequest request;
    request.title = title;
    request.message = message;
    request.symbol = symbol;
    request.tone = kit::DialogTone::danger;
    request.actions = {kit::DialogAction {fileSearchText("OK"), kit::DialogAction::Role::standard}};
    m_services.presentDialog(std::move(request), [](int) {});
}

// The window id travels as decimal text: 4194307 becomes "4194307", and activateApplication()
// turns it back into a number.
std::optional<QString> AppFileSearch::previousApplication() const
{
    const auto previous = m_services.previousApp();
    if (!previous)
        return std::nullopt;
    return QString::number(previous->id);
}

void AppFileSearch::activateApplication(const QString& application)
{
    bool ok = false;
    // Text that is not a whole number leaves ok false, and no window is activated.
    const quintptr id = application.toULongLong(&ok);
    if (ok)
        m_services.environment.windows.activateWindow(id);
}

} // namespace kv
