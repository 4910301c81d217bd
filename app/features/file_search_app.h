#pragma once
// File search in the main program: the index (Treescan builds it, the watcher keeps it
// current), the search session, the coordinator with the core as its host, the desktop's open,
// reveal and trash, the file-search screen and the launcher's file rows. Its feature module owns
// one; its start step follows the File Search settings and its shutdown step stops a running
// build. Main thread only.

#include "files/desktop/qt_file_desktop.h"
#include "files/file_indexer.h"
#include "files/file_search_coordinator.h"
#include "files/file_search_session.h"
#include "files/ui/coordinator_file_actions.h"
#include "launcher/ui/launcher_screen.h"
#include "platform/subscription.h"

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class FavoritesStore;
struct CoreServices;
class IconCache;
class PaletteAssembly;
struct RootPaletteHooks;

namespace files {
class FileSearchScreenHost;
}

// Where the worker programs are: libexec/kestrova/<name> beside an installed program, else
// workers/<name>/<name> in the build tree.
QString workerExecutablePath(const QString& name);

class AppFileSearch final : public files::FileSearchHost {
public:
    // `favorites`: the launcher's favourites, which file rows can join.
    AppFileSearch(CoreServices& services, FavoritesStore& favorites);
    ~AppFileSearch() override;

    files::FileIndexer indexer;
    files::FileSearchSession session;
    files::QtFileDesktop desktop;
    files::FileSearchCoordinator coordinator;
    files::CoordinatorFileActions actions;

    // Applies the settings and follows their changes.
    void start();
    // Stops a running build (its worker is ended) and the watcher.
    void stop();
    // `icons`: the launcher's icon cache, whose fitted file icons the list rows draw.
    void registerScreen(PaletteAssembly& palette, IconCache& icons);
    // The palette's hooks that run the searches of the screen and of the launcher's query.
    void addPaletteHooks(RootPaletteHooks& hooks);

    // Launcher rows.
    std::vector<launcher_ui::LauncherFileResult> launcherFiles(const QString& query) const;
    std::int64_t launcherRevision() const { return session.revision() + m_resultsRevision; }
    std::optional<files::FileSearchResult> result(const launcher_ui::LauncherFileResult& file) const;
    std::vector<kit::PopoverMenuItem> launcherMenu(const launcher_ui::LauncherFileResult& file,
                                                   const launcher_ui::FavoriteContext& favorite);
    bool launcherRowCommand(const launcher_ui::LauncherFileResult& file, const PaletteRowCommand& command);

    // Settings process.
    bool isEnabled() const { return indexer.isEnabled(); }
    bool needsAccess() const { return indexer.status().kind == files::FileIndexerStatus::Case::needsAccess; }
    void rebuildNow();
    void refreshAccess() { indexer.refreshAccess(); }
    QJsonObject statusJson() const;

    // FileSearchHost
    void setSearchFilesCommandHidden(bool hidden) override;
    bool isPaletteInFileSearch() const override;
    bool isShowingFileSearch() const override;
    bool bringPaletteBackIfLostKeyboard() override;
    void resetPaletteToLauncher() override;
    void openFileSearch(const std::optional<QString>& query) override;
    void closePalette(bool giveFocusBack) override;
    QStringList favouriteIdentifiers() const override;
    void showSuccess(const QString& message) override;
    void showFailure(const QString& title, const QString& message, const QString& symbol) override;
    std::optional<QString> previousApplication() const override;
    void activateApplication(const QString& application) override;

private:
    files::FileSearchSettings currentSettings() const;

    CoreServices& m_services;
    FavoritesStore& m_favorites;
    std::unique_ptr<files::FileSearchScreenHost> m_screen;
    std::vector<Subscription> m_subscriptions;
    std::int64_t m_resultsRevision = 0;
    QMetaObject::Connection m_resultsConnection;
};

} // namespace kv
