/*
 * Works out what the extension settings show: their sentences and lists, the ticks of the import
 * panel, and the search and install states of the store panel. The plain functions depend on their
 * arguments, apart from the language, the locale and what is found on disk. The panel models hold
 * state that is turned into text and rows on request. In the store panel, typed text passes a
 * short wait, then a cancellable search off the main thread, and its result is stored before
 * changed() is called. Installs go through the extension library and are followed by listing id
 * until they end.
 */
#include "extensions/settings/extension_settings_model.h"

#include "extensions/install/extension_catalog.h"
#include "extensions/install/extension_store_client.h"
#include "extensions/install/extension_tools.h"
#include "platform/async.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <algorithm>

namespace kv::extensions {
namespace {

QString modelText(const char* text)
{
    return QCoreApplication::translate("ExtensionSettings", text);
}

QCollator caseInsensitiveCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

// Skips leading marks so that they don't decide the order: "(Beta) Clock" sorts as "Beta) Clock".
// A title without a letter or digit gives an empty key.
QString sortKey(const QString& title)
{
    for (qsizetype i = 0; i < title.size(); ++i)
        if (title.at(i).isLetterOrNumber())
            return title.mid(i);
    return {};
}

bool containsFolded(const QString& text, const QString& part)
{
    return text.contains(part, Qt::CaseInsensitive);
}

// Tabs and Unicode spaces count, the no-break space among them. Line breaks do not.
bool isQuerySpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

// Sorts its own copy of the titles, ignoring case; titles with equal keys keep the order they came
// in. Three titles are named at most, so five give the first three "and 2 more".
QString extensionTitleList(QStringList titles)
{
    const QCollator collator = caseInsensitiveCollator();
    std::stable_sort(titles.begin(), titles.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(sortKey(a), sortKey(b)) < 0; });
    const QString joined = titles.mid(0, 3).join(QStringLiteral(", "));
    if (titles.size() <= 3)
        return joined;
    return modelText("%1 and %2 more").arg(joined).arg(titles.size() - 3);
}

// An extension is kept whole if its own title or one of its commands' titles contains the filter.
// The commands that don't match stay in it.
std::vector<InstalledExtension> filteredExtensions(const std::vector<InstalledExtension>& installed, const QString& filter)
{
    if (filter.isEmpty())
        return installed;
    std::vector<InstalledExtension> kept;
    for (const InstalledExtension& extension : installed) {
        bool matches = containsFolded(extension.manifest.title, filter);
        for (const ExtensionCommand& command : extension.manifest.commands)
            matches = matches || containsFolded(command.title, filter);
        if (matches)
            kept.push_back(extension);
    }
    return kept;
}

QString updatesSubtitle(const std::map<QString, QString>& updates)
{
    QStringList titles;
    for (const auto& [name, title] : updates)
        titles << title;
    return extensionTitleList(titles) + u'.';
}

QString byteCountText(std::int64_t bytes)
{
    // SI units count in thousands, so 1500 bytes read as 1.5 kB, with the decimal sign of the
    // user's locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString leftoverSubtitle(const ExtensionCleanupReport& report)
{
    if (report.items < 1)
        return modelText("Nothing to clean up.");
    return modelText("Reclaims %1 from %2 items.").arg(byteCountText(report.bytes)).arg(report.items);
}

// True as soon as one root has something in it. A root that doesn't exist lists nothing, and
// hidden entries are not counted.
bool hasImportSource(const QString& home)
{
    for (const QString& root : catalog::importRoots(home))
        if (!QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty())
            return true;
    return false;
}

// The order of the checks is the order of importance: a running import, then the summary of the
// last one, then what is known of the source. `hasSource` has three states, and none means that
// the check has not ended.
QString importStatusText(const ImportRowState& state, std::optional<bool> hasSource)
{
    if (state.progress)
        return modelText("Importing %1 of %2…").arg(state.progress->first).arg(state.progress->second);
    if (state.summary)
        return *state.summary;
    // Tests whether an answer is there at all; the answer itself is read two steps further on.
    if (!hasSource)
        return modelText("Checking for a Raycast install…");
    if (!*hasSource)
        return modelText("No Raycast install found in ~/.config.");
    if (state.pending.empty())
        return modelText("Copies what Raycast has already built.");
    QStringList titles;
    for (const RaycastImportCandidate& candidate : state.pending)
        titles << candidate.installed.manifest.title;
    return modelText("%1 not here yet — %2.").arg(state.pending.size()).arg(extensionTitleList(titles));
}

ImportOutcomeTexts importOutcomeTexts(int total, const ExtensionBatchOutcome& outcome)
{
    // A call that failed as a whole says nothing about single extensions: its error is shown,
    // and no count that would read as success.
    if (outcome.error)
        return {std::nullopt, *outcome.error};
    // `total` is what was asked for, so successes are the rest: of 5 with 2 failures, "Imported 3;
    // 2 failed." The failed names go into the second text.
    if (!outcome.failures.isEmpty())
        return {modelText("Imported %1; %2 failed.").arg(total - outcome.failures.size()).arg(outcome.failures.size()),
                modelText("Couldn't import %1.").arg(outcome.failures.join(QStringLiteral(", ")))};
    return {total == 1 ? modelText("Imported 1 extension.") : modelText("Imported %1 extensions.").arg(total), std::nullopt};
}

// --- Import panel ---

void ImportPanelModel::seed()
{
    if (m_seeded)
        return;
    m_seeded = true;
    m_chosen.clear();
    for (const RaycastImportCandidate& candidate : fresh())
        m_chosen.insert(candidate.installed.manifest.name);
}

std::vector<RaycastImportCandidate> ImportPanelModel::fresh() const
{
    std::vector<RaycastImportCandidate> list;
    std::ranges::copy_if(m_candidates, std::back_inserter(list), [](const auto& c) { return !c.isInstalled; });
    return list;
}

// The filter limits what is listed and nothing else. Ticks are kept by manifest name, so a row
// that is filtered out keeps its tick and is still imported.
std::vector<RaycastImportCandidate> ImportPanelModel::visible() const
{
    if (m_filter.isEmpty())
        return m_candidates;
    std::vector<RaycastImportCandidate> list;
    std::ranges::copy_if(m_candidates, std::back_inserter(list),
                         [&](const auto& c) { return containsFolded(c.installed.manifest.title, m_filter); });
    return list;
}

void ImportPanelModel::setChosen(const QString& name, bool chosen)
{
    if (chosen)
        m_chosen.insert(name);
    else
        m_chosen.erase(name);
}

// Works on all candidates, including those the filter hides and those already installed. Only when
// the count of ticks equals the count of candidates does it clear them; a partial choice is filled
// up first.
void ImportPanelModel::toggleAll()
{
    if (chosenCount() == int(m_candidates.size())) {
        m_chosen.clear();
        return;
    }
    for (const RaycastImportCandidate& candidate : m_candidates)
        m_chosen.insert(candidate.installed.manifest.name);
}

// Goes through the candidates and not the ticked names, so the result has the order of the list,
// and a ticked name without a candidate is left out.
std::vector<InstalledExtension> ImportPanelModel::chosenExtensions() const
{
    std::vector<InstalledExtension> list;
    for (const RaycastImportCandidate& candidate : m_candidates)
        if (m_chosen.contains(candidate.installed.manifest.name))
            list.push_back(candidate.installed);
    return list;
}

QString ImportPanelModel::subtitle() const
{
    if (m_candidates.empty())
        return modelText("No built extensions found in ~/.config/raycast/extensions.");
    const auto count = fresh().size();
    if (count > 0)
        return modelText("The %1 you don't have yet are already ticked. Ticking one you have updates it.").arg(count);
    return modelText("Everything Raycast has built is already here. Import one again to update it.");
}

QString ImportPanelModel::toggleAllTitle() const
{
    // An empty list must be ruled out: no ticks and no candidates are equal counts as well, and
    // would offer to deselect nothing.
    return chosenCount() == int(m_candidates.size()) && !m_candidates.empty() ? modelText("Deselect All") : modelText("Select All");
}

QString ImportPanelModel::importTitle() const
{
    return m_chosen.empty() ? modelText("Import") : modelText("Import (%1)").arg(chosenCount());
}

QString ImportPanelModel::detailLine(const RaycastImportCandidate& candidate)
{
    const auto count = candidate.installed.manifest.commands.size();
    if (count == 1)
        return candidate.isInstalled ? modelText("1 command · installed — tick to update") : modelText("1 command");
    return candidate.isInstalled ? modelText("%1 commands · installed — tick to update").arg(count) : modelText("%1 commands").arg(count);
}

// --- Store panel ---

QString trimmedQuery(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isQuerySpace(text.at(start)))
        ++start;
    while (end > start && isQuerySpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// With a store install request the panel counts as searching from the start, so it shows progress
// before appeared() begins the lookup, not an empty list.
StorePanelModel::StorePanelModel(ExtensionLibrary& library, StoreSearchService service, Scheduler& scheduler,
                                 std::optional<StoreInstallRequest> storeInstall, QObject* parent)
    : QObject(parent),
      m_library(library),
      m_service(std::move(service)),
      m_scheduler(scheduler),
      m_storeInstall(std::move(storeInstall)),
      m_searching(m_storeInstall.has_value()),
      m_searchTask(scheduler)
{
}

// Stops both the waiting timer and a request under way. An answer that still arrives is turned
// away by the weak generation in search().
StorePanelModel::~StorePanelModel()
{
    m_searchTask.cancel();
    if (m_cancelSearch)
        m_cancelSearch();
}

// Only a panel opened for one given extension searches by itself. Otherwise nothing happens until
// setQuery() is called.
void StorePanelModel::appeared()
{
    if (m_storeInstall)
        search(m_storeInstall->name);
}

void StorePanelModel::setQuery(const QString& query)
{
    // Compares the text as typed, spaces included, so a space added at the end still restarts the
    // wait, though the trimmed text is the same.
    if (query == m_query)
        return;
    m_query = query;
    m_searchTask.cancel();
    const QString text = trimmedQuery(query);
    // An emptied field returns to the state before a search: no results, no failure and nothing
    // searched, without waiting for the timer.
    if (text.isEmpty()) {
        m_results.clear();
        m_searchFailure.reset();
        m_searched = false;
        changed();
        return;
    }
    // Each keystroke restarts the wait: only the text present after a pause is searched.
    m_searchTask.arm(kDebounce, [this, text] { search(text); });
    changed();
}

void StorePanelModel::search(const QString& text)
{
    // The member is emptied before the old cancel function runs, so it can't be called a second
    // time from there.
    if (m_cancelSearch)
        std::exchange(m_cancelSearch, {})();
    // Numbers the searches. If search 2 starts while 1 is still out, the answer of 1 finds the
    // generation at 2 and its results are dropped.
    const int generation = ++*m_generation;
    m_searching = true;
    changed();
    // The counter belongs to the model, so a weak pointer to it also tells whether the model is
    // still there. It must be locked before `this` is used, since an answer can come after the
    // panel is gone.
    std::weak_ptr<int> current = m_generation;
    const auto finish = [this, current, generation](std::vector<ExtensionListing> results, std::optional<QString> failure) {
        const auto live = current.lock();
        if (!live)
            return;
        m_searching = false;
        m_searched = true;
        // A search overtaken by a newer one writes nothing.
        if (*live == generation) {
            m_cancelSearch = {};
            m_results = std::move(results);
            m_searchFailure = std::move(failure);
        }
        changed();
    };
    if (m_storeInstall) {
        m_cancelSearch = m_service.lookup(m_storeInstall->handle, m_storeInstall->name,
                                          [finish](StoreResult<std::optional<ExtensionListing>> found) {
                                              if (!found)
                                                  return finish({}, found.error().message());
                                              // An extension the store doesn't have is no failure:
                                              // it ends as an empty list without an error, for
                                              // which messageText() has its own sentence.
                                              std::vector<ExtensionListing> list;
                                              if (*found)
                                                  list.push_back(**found);
                                              finish(std::move(list), std::nullopt);
                                          });
    } else {
        m_cancelSearch = m_service.search(text, [finish](StoreResult<std::vector<ExtensionListing>> found) {
            if (!found)
                return finish({}, found.error().message());
            finish(std::move(*found), std::nullopt);
        });
    }
}

// Chooses what the panel shows, and the order of the checks matters. Progress appears only while
// there are no results, so a new search leaves the old list in place until its answer comes.
StorePanelModel::Content StorePanelModel::content() const
{
    if (!m_storeInstall && trimmedQuery(m_query).isEmpty())
        return Content::prompt;
    if (m_searching && m_results.empty())
        return Content::progress;
    if (m_searchFailure)
        return Content::message;
    // Text that is typed but not yet searched gives an empty list here. Without the test of
    // m_searched, the wait after the first keystroke would already claim that nothing matches.
    if (!m_results.empty() || !m_searched)
        return Content::list;
    return Content::message;
}

QString StorePanelModel::messageText() const
{
    if (m_searchFailure)
        return *m_searchFailure;
    if (m_storeInstall)
        return modelText("“%1/%2” is unavailable in the Raycast Store.").arg(m_storeInstall->handle, m_storeInstall->name);
    return modelText("Nothing matches “%1”.").arg(m_query);
}

QString StorePanelModel::progressText() const
{
    return m_storeInstall ? modelText("Looking up extension…") : modelText("Searching…");
}

// What happened in this panel comes before what the library has: a failed update of an installed
// extension shows its failure, not "already installed". Progress and failures are kept by listing
// id, finished installs by name.
StorePanelModel::RowState StorePanelModel::state(const ExtensionListing& listing) const
{
    using Kind = RowState::Kind;
    if (m_installed.contains(listing.name))
        return {Kind::installed, {}};
    if (const auto it = m_installing.find(listing.id); it != m_installing.end())
        return {Kind::installing, it->second.title()};
    if (const auto it = m_failures.find(listing.id); it != m_failures.end())
        return {Kind::failed, it->second};
    for (const InstalledExtension& extension : m_library.installed())
        if (extension.manifest.name == listing.name)
            return {Kind::alreadyInstalled, {}};
    return {Kind::idle, {}};
}

void StorePanelModel::install(const ExtensionListing& listing)
{
    // Removes the failure of an earlier try, and the entry in m_installing is made before the call
    // is sent, so the row changes at once and not with the first event.
    m_failures.erase(listing.id);
    m_installing[listing.id] = ExtensionInstallProgress{ExtensionInstallProgress::Kind::downloading, {}};
    changed();
    // The library can outlive the panel, so the callbacks hold a guarded pointer and do nothing
    // once the panel has been closed.
    QPointer<StorePanelModel> self(this);
    m_library.send(
        ExtensionCall::installListing(listing),
        [self, id = listing.id](const ExtensionCallEvent& event) {
            if (const auto* stage = event.installing(); self && stage) {
                self->m_installing[id] = *stage;
                self->changed();
            }
        },
        [self, listing](ExtensionCallResult result) {
            if (!self)
                return;
            // The outcome is recorded before the entry in m_installing is removed, and changed()
            // comes last, so the row goes straight from installing to its final state.
            if (result.error)
                self->m_failures[listing.id] = *result.error;
            else
                self->m_installed.insert(listing.name);
            self->m_installing.erase(listing.id);
            self->changed();
        });
}

// Builds the three requests the store panel uses. The endpoints are read from the defaults once,
// here, so a later change to them needs a new service. Each request has its own cancellation
// source, and the function it returns cancels that request alone.
StoreSearchService storeSearchService(const UserDefaults& defaults, QObject* context)
{
    StoreSearchService service;
    const ExtensionStoreEndpoints endpoints = ExtensionStoreEndpoints::fromDefaults(defaults);
    service.search = [endpoints, context](const QString& query, std::function<void(StoreResult<std::vector<ExtensionListing>>)> done) {
        CancellationSource source;
        const CancellationToken token = source.token();
        // The token goes to the client as well as to runOffMain, so both the transfer itself and
        // the handling around it can learn of the cancellation.
        runOffMain(context, [endpoints, token, query] { return ExtensionStoreClient(endpoints, token).search(query); }, std::move(done), token);
        return std::function<void()>([source]() mutable { source.cancel(); });
    };
    service.lookup = [endpoints, context](const QString& handle, const QString& name,
                                          std::function<void(StoreResult<std::optional<ExtensionListing>>)> done) {
        CancellationSource source;
        const CancellationToken token = source.token();
        runOffMain(context, [endpoints, token, handle, name] { return ExtensionStoreClient(endpoints, token).lookup(handle, name); },
                   std::move(done), token);
        return std::function<void()>([source]() mutable { source.cancel(); });
    };
    service.icon = [endpoints, context](const QUrl& url, std::function<void(QByteArray)> done) {
        CancellationSource source;
        const CancellationToken token = source.token();
        runOffMain(
            context,
            [endpoints, token, url] {
                // An address from the store's answer: fetched only over the web.
                if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
                    return QByteArray();
                const auto body = ExtensionStoreClient(endpoints, token).fetch(url);
                // Failures and refused schemes both give empty data, so whoever asks for an icon
                // has one case to handle.
                return body ? *body : QByteArray();
            },
            std::move(done), token);
        return std::function<void()>([source]() mutable { source.cancel(); });
    };
    return service;
}

// --- Repository panel ---

std::optional<std::pair<QString, bool>> repositoryHint(const QString& text)
{
    if (const auto source = github::parse(text))
        return std::pair{modelText("Builds %1.").arg(github::summary(*source)), false};
    QString trimmed = text;
    while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
        trimmed.remove(0, 1);
    while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
        trimmed.chop(1);
    if (!trimmed.isEmpty())
        return std::pair{modelText("That doesn't look like a GitHub repository."), true};
    return std::nullopt;
}

// Splits at colons and trims spaces and tabs from each piece, dropping those left empty:
// "/opt/bin: ~/bin ::" gives "/opt/bin" and "~/bin". The tilde is not expanded here, and the paths
// are not checked to exist.
QStringList parseSearchPaths(const QString& text)
{
    QStringList paths;
    // Taken by value, since each piece is trimmed in place.
    for (QString piece : text.split(u':', Qt::SkipEmptyParts)) {
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t'))
            piece.remove(0, 1);
        while (!piece.isEmpty() && (piece.back() == u' ' || piece.back() == u'\t'))
            piece.chop(1);
        if (!piece.isEmpty())
            paths << piece;
    }
    return paths;
}

QString packageManagerResolutionText(ExtensionPackageManager choice, const QStringList& customPaths, const QString& home)
{
    // The user's own folders are put in front of the standard ones when the search list is handed
    // over.
    const auto found = package_manager::resolve(choice, customPaths + package_manager::searchPaths(home));
    // Only the automatic choice has to name the manager that was found; with a fixed choice the
    // user already knows it, and the place is enough.
    if (found && choice == ExtensionPackageManager::automatic)
        return modelText("Found %1 at %2.").arg(package_manager::title(found->manager), found->executable);
    if (found)
        return modelText("Found at %1.").arg(found->executable);
    if (choice == ExtensionPackageManager::automatic)
        return modelText("None found on this computer. Install pnpm, npm, Yarn or Bun to build an extension.");
    return modelText("%1 isn't installed on this computer.").arg(package_manager::title(choice));
}

} // namespace kv::extensions
