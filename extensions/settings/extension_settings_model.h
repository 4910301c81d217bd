#pragma once
// The decisions of the Extensions pane and its panels, kept out of the widgets: the texts the
// rows show, the installed list's filter, the store panel's debounced search and row states,
// the import panel's ticks. Main thread only.

#include "extensions/install/extension_cleanup.h"
#include "extensions/settings/extension_library.h"
#include "platform/scheduler.h"

#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kv {
class UserDefaults;
}

namespace kv::extensions {

// Titles sorted by their text from the first letter or digit on (case-insensitive), the first
// three joined with ", ", then " and N more" for the rest.
QString extensionTitleList(QStringList titles);
// The extensions whose title, or one of whose commands' titles, contains `filter`.
std::vector<InstalledExtension> filteredExtensions(const std::vector<InstalledExtension>& installed, const QString& filter);
// "Updates available" row subtitle.
QString updatesSubtitle(const std::map<QString, QString>& updates);
QString leftoverSubtitle(const ExtensionCleanupReport& report);
QString byteCountText(std::int64_t bytes);

// --- The "Import from Raycast" row ---
struct ImportRowState {
    std::optional<std::pair<int, int>> progress; // done, total
    std::optional<QString> summary;
    std::vector<RaycastImportCandidate> pending;
};
// Whether one of the other launcher's build folders holds an entry (hidden ones skipped). Lists
// folders: off the main thread.
bool hasImportSource(const QString& home);
// `hasSource` is none while the folders are still being checked.
QString importStatusText(const ImportRowState& state, std::optional<bool> hasSource);
// The row's summary and the Install section's error line after an import of `total`.
struct ImportOutcomeTexts {
    std::optional<QString> summary;
    std::optional<QString> error;
};
ImportOutcomeTexts importOutcomeTexts(int total, const ExtensionBatchOutcome& outcome);

// --- The import panel ---
class ImportPanelModel {
public:
    explicit ImportPanelModel(std::vector<RaycastImportCandidate> candidates) : m_candidates(std::move(candidates)) {}
    static constexpr int kFilterThreshold = 7;
    const std::vector<RaycastImportCandidate>& candidates() const { return m_candidates; }
    bool showsFilter() const { return int(m_candidates.size()) >= kFilterThreshold; }
    // Ticks the new builds the first time the panel shows.
    void seed();
    std::vector<RaycastImportCandidate> fresh() const;
    std::vector<RaycastImportCandidate> visible() const;
    void setFilter(const QString& filter) { m_filter = filter; }
    const QString& filter() const { return m_filter; }
    bool isChosen(const QString& name) const { return m_chosen.contains(name); }
    void setChosen(const QString& name, bool chosen);
    void toggleAll();
    int chosenCount() const { return int(m_chosen.size()); }
    std::vector<InstalledExtension> chosenExtensions() const;
    QString subtitle() const;
    QString toggleAllTitle() const;
    QString importTitle() const;
    static QString detailLine(const RaycastImportCandidate& candidate);

private:
    std::vector<RaycastImportCandidate> m_candidates;
    std::set<QString> m_chosen;
    bool m_seeded = false;
    QString m_filter;
};

// --- The store panel ---
// Where the store panel's searches go: `done` runs on the main thread. Returns what cancels.
struct StoreSearchService {
    std::function<std::function<void()>(const QString& query, std::function<void(StoreResult<std::vector<ExtensionListing>>)> done)> search;
    std::function<std::function<void()>(const QString& handle, const QString& name,
                                        std::function<void(StoreResult<std::optional<ExtensionListing>>)> done)>
        lookup;
    // A listing's remote icon as the bytes the store serves; empty when it cannot be had.
    std::function<std::function<void()>(const QUrl& url, std::function<void(QByteArray)> done)> icon;
};

// The store behind the settings endpoints in user defaults; requests run off the main thread
// and answer on `context`'s thread, never after `context` is gone or the request was cancelled.
StoreSearchService storeSearchService(const UserDefaults& defaults, QObject* context);

struct StoreInstallRequest {
    QString handle;
    QString name;
    friend bool operator==(const StoreInstallRequest&, const StoreInstallRequest&) = default;
};

class StorePanelModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDebounce{350};
    enum class Content { prompt, progress, message, list };
    struct RowState {
        enum class Kind { installing, failed, idle, installed, alreadyInstalled };
        Kind kind = Kind::idle;
        QString text;
        friend bool operator==(const RowState&, const RowState&) = default;
    };

    StorePanelModel(ExtensionLibrary& library, StoreSearchService service, Scheduler& scheduler,
                    std::optional<StoreInstallRequest> storeInstall, QObject* parent = nullptr);
    ~StorePanelModel() override;

    bool isInstallMode() const { return m_storeInstall.has_value(); }
    // Install mode: looks the one extension up.
    void appeared();
    void setQuery(const QString& query);
    const QString& query() const { return m_query; }
    Content content() const;
    QString messageText() const;
    QString progressText() const;
    const std::vector<ExtensionListing>& results() const { return m_results; }
    RowState state(const ExtensionListing& listing) const;
    void install(const ExtensionListing& listing);
    [[nodiscard]] Subscription observe(std::function<void()> changed) { return m_observers.add(std::move(changed)); }

private:
    void search(const QString& text);
    void changed() { m_observers.notify(); }

    ExtensionLibrary& m_library;
    StoreSearchService m_service;
    Scheduler& m_scheduler;
    std::optional<StoreInstallRequest> m_storeInstall;
    QString m_query;
    std::vector<ExtensionListing> m_results;
    std::optional<QString> m_searchFailure;
    bool m_searching = false;
    bool m_searched = false;
    std::map<QString, ExtensionInstallProgress> m_installing;
    std::map<QString, QString> m_failures;
    std::set<QString> m_installed;
    ScheduledTask m_searchTask;
    std::function<void()> m_cancelSearch;
    std::shared_ptr<int> m_generation = std::make_shared<int>(0);
    ObserverList<> m_observers;
};

// Trims spaces, tabs and the other space separators (not line breaks) from both ends.
QString trimmedQuery(const QString& text);
// The repository panel's hint under the field: text and whether it is the orange warning.
std::optional<std::pair<QString, bool>> repositoryHint(const QString& text);
QStringList parseSearchPaths(const QString& text);
QString packageManagerResolutionText(ExtensionPackageManager choice, const QStringList& customPaths, const QString& home);

} // namespace kv::extensions
