/*
 * Puts extensions on disk and takes them off again, and keeps two tables beside the manager's
 * installed list: the recorded store versions and the listings on offer as updates. Slow work
 * leaves the calling thread through runOnOwnThread or runOffMain; its continuation then brings the
 * tables up to date, notifies the update observers and reloads the manager before the caller gets
 * a successful answer. The update check needs the installed list, so start queues it behind the
 * first scan. handleCall turns a JSON call into a call of these same methods and their answers
 * back into JSON.
 */
#include "extensions/install/extension_install_service.h"

#include "extensions/install/extension_catalog.h"
#include "extensions/install/extension_cleanup.h"
#include "extensions/runtime/extension_storage.h"
#include "platform/async.h"
#include "platform/user_defaults.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>

#include <filesystem>
#include <set>

Q_LOGGING_CATEGORY(lcExtensionInstall, "com.kestrova.extension-install")

namespace kv::extensions {

namespace {

// "failures" is present even when empty, while the other two keys are left out when they have no
// value. A finished install of Tools gives {"failures": [], "installedTitle": "Tools"}.
QJsonObject callResult(const QStringList& failures = {}, const std::optional<QString>& error = std::nullopt,
                       const std::optional<QString>& installedTitle = std::nullopt)
{
    QJsonObject result{{"failures", QJsonArray::fromStringList(failures)}};
    if (error)
        result.insert("error", *error);
    if (installedTitle)
        result.insert("installedTitle", *installedTitle);
    return result;
}

} // namespace

// The version store's path is read from m_environment, because the parameter has been moved from
// by then. This relies on m_environment being declared before m_versions in the class.
ExtensionInstallService::ExtensionInstallService(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_versions(m_environment.applicationSupport + QStringLiteral("/extension-versions.json"))
{
}

ExtensionInstallService::~ExtensionInstallService() = default;

void ExtensionInstallService::start()
{
    // Listed here, before any install of this run can set its own copies aside; only the removal
    // of what a stopped run left is slow.
    QStringList aside = catalog::recoverInterruptedInstalls(m_environment.manager.extensionsFolder());
    // The list of folders is moved into the closure, so the worker touches only its own data. A
    // folder that can't be removed is passed over, and the rest are still tried.
    runOffMain(this, [temp = m_environment.temporaryFolder, aside = std::move(aside)] {
        cleanup::removeTemporaryLeftovers(temp);
        for (const QString& folder : aside) {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::path(folder.toStdString()), ignored);
        }
    }, [] {});
    // With extensions switched off this check stays queued, and it runs when a later
    // scanWhenEnabled completes the first scan.
    whenScanned([this] { checkForUpdates(); });
    scanWhenEnabled();
}

// Can be called again at will: once a scan has counted, further calls return at once.
void ExtensionInstallService::scanWhenEnabled()
{
    if (m_scanned || !m_environment.manager.isEnabled())
        return;
    QPointer<ExtensionInstallService> self(this);
    // The state is tested again when the list is in. Two calls may both have started a reload, and
    // only the first to return may release the waiters. If extensions were switched off meanwhile,
    // the scan does not count and the waiters stay queued.
    m_environment.manager.reload([self] {
        if (!self || self->m_scanned || !self->m_environment.manager.isEnabled())
            return;
        // The flag is set before the waiters run, so one that calls whenScanned again is served
        // directly. The list is swapped out first, so nothing is added to it while it is being
        // walked.
        self->m_scanned = true;
        for (auto& waiter : std::exchange(self->m_scanWaiters, {}))
            waiter();
    });
}

void ExtensionInstallService::whenScanned(std::function<void()> done)
{
    if (m_scanned)
        return done();
    m_scanWaiters.push_back(std::move(done));
}

// Keeps the installed extensions that also have a version record. A record whose extension is no
// longer installed is skipped, and so is an extension whose record forgetStoreVersion dropped,
// such as one installed from a folder or a repository.
std::vector<InstalledExtension> ExtensionInstallService::storeInstalledExtensions() const
{
    std::vector<InstalledExtension> list;
    for (const auto& extension : m_environment.manager.installed())
        if (m_versions.entries().contains(extension.manifest.name))
            list.push_back(extension);
    return list;
}

// Read from the defaults on each call, so a changed setting applies from the next install or check
// on.
ExtensionStoreEndpoints ExtensionInstallService::endpoints() const
{
    return ExtensionStoreEndpoints::fromDefaults(m_environment.defaults);
}

// Collects the settings before the work leaves the calling thread, so a running install keeps the
// values it started with. The token goes into the store client, which is how a cancel reaches the
// installer.
ExtensionInstaller ExtensionInstallService::makeInstaller(const CancellationToken& token, bool userTools) const
{
    ExtensionInstaller::Setup setup;
    setup.standardSearchPaths = package_manager::searchPaths(m_environment.home);
    setup.temporaryFolder = m_environment.temporaryFolder;
    setup.extensionsRoot = m_environment.manager.extensionsFolder();
    // Only repository installs ask for the user's package manager and search paths. Store installs
    // leave both at the defaults of Setup.
    if (userTools) {
        const auto manager = m_environment.defaults.stringValue(QStringLiteral("extensionPackageManager")).value_or(QString());
        // A missing setting becomes an empty string, and a value that names no known manager falls
        // back to automatic. The view points into a temporary string that lives until the end of
        // this statement, so the conversion has to stay in one expression.
        setup.packageManager = fromRawValue<ExtensionPackageManager>(std::string_view(manager.toStdString()))
                                   .value_or(ExtensionPackageManager::automatic);
        setup.additionalSearchPaths =
            m_environment.defaults.stringArrayValue(QStringLiteral("extensionCustomSearchPaths")).value_or(QStringList());
    }
    return ExtensionInstaller(ExtensionStoreClient(endpoints(), token), std::move(setup));
}

// Wraps a callback so that an install thread can call it: each value is posted to the service's
// own thread. An empty callback stays empty, so callers can still test for it.
ExtensionInstaller::ProgressCallback ExtensionInstallService::mainThreadProgress(Progress progress)
{
    if (!progress)
        return {};
    QPointer<ExtensionInstallService> self(this);
    // The posted calls share one callback object instead of each copying it.
    auto shared = std::make_shared<Progress>(std::move(progress));
    return [self, shared](const ExtensionInstallProgress& value) {
        if (!self)
            return;
        // The service may be destroyed between posting and delivery, so the closure checks it once
        // more before it calls out.
        QMetaObject::invokeMethod(self.data(), [self, shared, value] {
            if (self)
                (*shared)(value);
        }, Qt::QueuedConnection);
    };
}

// Common path of the installs that can be cancelled. The installer is built here and moved into
// the thread with the work, and the result goes to done.
std::function<void()> ExtensionInstallService::runInstall(std::function<StoreResult<InstalledExtension>(const ExtensionInstaller&)> work,
                                                          bool userTools, Done<InstalledExtension> done)
{
    auto cancel = std::make_shared<CancellationSource>();
    ExtensionInstaller installer = makeInstaller(cancel->token(), userTools);
    runOnOwnThread(this, [installer = std::move(installer), work = std::move(work)] { return work(installer); },
                   [done = std::move(done)](StoreResult<InstalledExtension> result) { done(std::move(result)); });
    // The returned function holds the cancellation source by shared pointer, so it can still be
    // called after the install has ended.
    return [cancel] { cancel->cancel(); };
}

// Downloads and installs one listing without the user's package tools. The same forwarded progress
// serves both the download and the install steps around it.
std::function<void()> ExtensionInstallService::installListing(const ExtensionListing& listing, Progress progress,
                                                              Done<InstalledExtension> done)
{
    Progress forward = mainThreadProgress(std::move(progress));
    QPointer<ExtensionInstallService> self(this);
    return runInstall(
        [listing, forward](const ExtensionInstaller& installer) {
            return installer.install(forward, [&](const QString& work) { return installer.download(listing, work, forward); });
        },
        false,
        [self, listing, done = std::move(done)](StoreResult<InstalledExtension> result) {
            // On success the tables change first, then the manager reloads, and done comes last,
            // so a caller that looks at the manager in done finds the new extension. A failure
            // changes neither table, which leaves an update on offer.
            if (self && result) {
                self->m_versions.record(result->manifest.name, listing.commitSHA);
                self->m_pending.erase(result->manifest.name);
                self->m_updatesChanged.notify();
                self->m_environment.manager.reload([done, result] { done(result); });
                return;
            }
            done(std::move(result));
        });
}

// Works in two stages, a lookup and then installListing, each with a cancellation source of its
// own. A lookup that succeeds without a listing is answered as notAnExtension.
std::function<void()> ExtensionInstallService::installFromStore(const QString& handle, const QString& name, Done<InstalledExtension> done)
{
    auto cancel = std::make_shared<CancellationSource>();
    // Empty until the second stage starts, then holds that stage's cancel function. It is shared
    // because the caller receives the outer cancel function before the lookup has answered.
    auto inner = std::make_shared<std::function<void()>>();
    QPointer<ExtensionInstallService> self(this);
    runOffMain(this, [client = ExtensionStoreClient(endpoints(), cancel->token()), handle, name] { return client.lookup(handle, name); },
               [self, cancel, inner, done](StoreResult<std::optional<ExtensionListing>> found) {
                   if (!self)
                       return;
                   if (!found)
                       return done(std::unexpected(found.error()));
                   if (!*found)
                       return done(std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::notAnExtension)));
                   // A cancel during the lookup finds inner still empty, so it is caught here,
                   // before an install that the first source could not stop is started.
                   if (cancel->isCancelled())
                       return done(std::unexpected(ExtensionStoreError::of(ExtensionStoreError::Kind::cancelled)));
                   *inner = self->installListing(**found, {}, done);
               });
    return [cancel, inner] {
        cancel->cancel();
        if (*inner)
            (*inner)();
    };
}

// Unlike a store install this passes true for userTools, so the user's package manager and search
// paths apply.
std::function<void()> ExtensionInstallService::installGitHub(const ExtensionGitHubSource& source, Progress progress,
                                                             Done<InstalledExtension> done)
{
    Progress forward = mainThreadProgress(std::move(progress));
    QPointer<ExtensionInstallService> self(this);
    return runInstall([source, forward](const ExtensionInstaller& installer) { return installer.installRepository(source, forward); }, true,
                      [self, done = std::move(done)](StoreResult<InstalledExtension> result) {
                          // The store record goes, since the installed copy no longer comes from a
                          // listing. Without this, storeInstalledExtensions would still return the
                          // name and the update check could offer the store's version over it.
                          if (self && result) {
                              self->forgetStoreVersion(result->manifest.name);
                              self->m_environment.manager.reload([done, result] { done(result); });
                              return;
                          }
                          done(std::move(result));
                      });
}

// The catalogue does the work off the main thread, and no cancel function is returned. A catalogue
// error is turned into a store error with the same message, so callers handle one error type.
void ExtensionInstallService::installFromFolder(const QString& folder, Done<InstalledExtension> done)
{
    QPointer<ExtensionInstallService> self(this);
    runOffMain(this, [folder, root = m_environment.manager.extensionsFolder()] { return catalog::installFromFolder(folder, root); },
               [self, done = std::move(done)](std::expected<InstalledExtension, ExtensionCatalogInstallError> result) {
                   if (!result)
                       return done(std::unexpected(ExtensionStoreError::failed(result.error().message())));
                   self->forgetStoreVersion(result->manifest.name);
                   self->m_environment.manager.reload([done, result] { done(*result); });
               });
}

// Installs the chosen folders in one background pass and answers with the titles or folder names
// that failed. One failure does not stop the others, and an empty list means that all were
// imported.
void ExtensionInstallService::importExtensions(const QStringList& folders, std::function<void(int)> progress,
                                               std::function<void(QStringList failures)> done)
{
    QPointer<ExtensionInstallService> self(this);
    runOffMain(this,
               [folders, home = m_environment.home, root = m_environment.manager.extensionsFolder(), progress, self] {
                   // Exactly one half of a pair matters: with a failure set, the name is not used.
                   // If /a/x imports and /a/y is no longer found, the pairs are (name of x, none)
                   // and (empty, "y"), and the answer is "y".
                   std::vector<std::pair<QString, std::optional<QString>>> outcomes; // name or failure
                   int count = 0;
                   QStringList found;
                   // The importable builds are scanned afresh, and a requested folder counts only
                   // if its path equals a scanned directory exactly.
                   for (const auto& candidate : catalog::scanImportable(home)) {
                       if (!folders.contains(candidate.directory))
                           continue;
                       found << candidate.directory;
                       auto installed = catalog::installFromFolder(candidate.directory, root);
                       // A failure is named by the extension's title ("Couldn't import A, B.").
                       outcomes.emplace_back(candidate.manifest.name, installed ? std::nullopt : std::optional(candidate.manifest.title));
                       // The number counts finished attempts, failed ones included. It is copied
                       // into the closure because count has moved on by the time the call is
                       // delivered.
                       if (progress && self)
                           QMetaObject::invokeMethod(self.data(), [progress, n = ++count] { progress(n); }, Qt::QueuedConnection);
                   }
                   // A build that went away since the settings window listed it was not
                   // imported; left out, the import would count it as done.
                   for (const QString& folder : folders)
                       if (!found.contains(folder))
                           outcomes.emplace_back(QString(), QFileInfo(folder).fileName());
                   return outcomes;
               },
               [self, done = std::move(done)](std::vector<std::pair<QString, std::optional<QString>>> outcomes) {
                   QStringList failures;
                   for (const auto& [name, failure] : outcomes) {
                       if (failure) {
                           failures << *failure;
                           continue;
                       }
                       // The record is kept without a commit, since an import has no listing to
                       // take one from. A folder install, by contrast, drops the record.
                       self->m_versions.record(name, std::nullopt);
                       self->m_pending.erase(name);
                   }
                   self->m_updatesChanged.notify();
                   self->m_environment.manager.reload([done, failures] { done(failures); });
               });
}

// Works through the names one at a time: each turn starts the next when its install has answered.
// All names are marked as updating from the start, so those still waiting show as busy too.
void ExtensionInstallService::update(const QStringList& names, std::function<void(QStringList failures)> done)
{
    auto failures = std::make_shared<QStringList>();
    auto queue = std::make_shared<QStringList>(names);
    for (const QString& name : names)
        m_updating.insert(name);
    m_updatesChanged.notify();
    QPointer<ExtensionInstallService> self(this);
    // The function holds a shared pointer to itself so that each turn can start the next one. That
    // is a cycle, which is broken by emptying the function when the queue ends or the service is
    // gone.
    auto next = std::make_shared<std::function<void()>>();
    *next = [self, queue, failures, next, done] {
        if (!self) {
            *next = nullptr;
            return;
        }
        // The manager reloads once more after the last turn, and only then are the collected
        // failures handed over.
        if (queue->isEmpty()) {
            self->m_environment.manager.reload([done, failures] { done(*failures); });
            *next = nullptr;
            return;
        }
        const QString name = queue->takeFirst();
        // Each name is updating until its own turn is over.
        const auto turnOver = [self, name, next] {
            if (!self)
                return;
            self->m_updating.erase(name);
            self->m_updatesChanged.notify();
            if (*next)
                (*next)();
        };
        // A listing leaves the pending updates only once it installed: a failed update stays on offer.
        const auto pending = self->m_pending.find(name);
        // A name with no pending listing has nothing to install. Its turn ends at once, and it is
        // not reported as a failure.
        if (pending == self->m_pending.end())
            return turnOver();
        // Copied, because a successful install erases this entry from the pending updates.
        const ExtensionListing listing = pending->second;
        self->installListing(listing, {}, [failures, listing, turnOver](StoreResult<InstalledExtension> result) {
            // The settings name what failed ("Couldn't update A, B."), so the answer is titles.
            if (!result)
                *failures << (listing.title.isEmpty() ? listing.name : listing.title);
            turnOver();
        });
    };
    (*next)();
}

// Asks the store about each recorded extension and replaces the pending updates with the answer.
// With extensions off or no candidates it finishes at once and leaves the pending updates as they
// are.
void ExtensionInstallService::checkForUpdates(std::function<void()> done)
{
    const auto finish = [done] {
        if (done)
            done();
    };
    if (!m_environment.manager.isEnabled())
        return finish();
    std::vector<std::pair<QString, QString>> candidates;
    // The store is asked by handle and name. The handle is the manifest's owner, or its author
    // when no owner is given.
    for (const auto& extension : storeInstalledExtensions())
        candidates.emplace_back(extension.manifest.owner.value_or(extension.manifest.author), extension.manifest.name);
    if (candidates.empty())
        return finish();
    QPointer<ExtensionInstallService> self(this);
    runOffMain(this,
               [client = ExtensionStoreClient(endpoints()), candidates] {
                   // One lookup per extension at once; a failed or empty one gives no listing.
                   const QList<std::optional<ExtensionListing>> found = mapInParallel<QList<std::optional<ExtensionListing>>>(
                       QList(candidates.begin(), candidates.end()), [&client](const std::pair<QString, QString>& candidate) {
                           auto listing = client.lookup(candidate.first, candidate.second);
                           return listing ? *listing : std::nullopt;
                       });
                   std::vector<ExtensionListing> listings;
                   for (const auto& listing : found)
                       if (listing)
                           listings.push_back(*listing);
                   return listings;
               },
               [self, finish](std::vector<ExtensionListing> listings) {
                   // The table is rebuilt as a whole, so an extension whose lookup gave no listing
                   // loses its earlier offer until a later check finds it again.
                   self->m_pending.clear();
                   for (auto& listing : self->m_versions.availableUpdates(listings))
                       self->m_pending[listing.name] = listing;
                   self->m_updatesChanged.notify();
                   finish();
               });
}

void ExtensionInstallService::forgetStoreVersion(const QString& name)
{
    m_versions.remove(name);
    m_pending.erase(name);
    m_updatesChanged.notify();
}

// Stops what still runs under this name, removes the files off the main thread, then clears what
// is stored under the name and reloads. done gets the result of the file removal.
void ExtensionInstallService::uninstall(const InstalledExtension& extension, std::function<void(std::expected<void, QString>)> done)
{
    ExtensionManager& manager = m_environment.manager;
    const QString name = extension.manifest.name;
    // Its status items, queued runs and a run in progress go first, background no-view runs
    // included.
    if (manager.menuBars())
        manager.menuBars()->removeExtension(name);
    if (manager.backgroundRef() && manager.backgroundRef()->extensionName == name)
        manager.stopBackgroundRun({});
    QPointer<ExtensionInstallService> self(this);
    // The extension is captured by value, because the removal may wait for a session to end and
    // the caller's reference need not last that long.
    auto remove = [self, extension, name, done = std::move(done)] {
        if (!self)
            return;
        runOffMain(self.data(), [extension, support = self->m_environment.applicationSupport] { return catalog::remove(extension, support); },
                   [self, extension, name, done](std::expected<void, QString> removed) {
                       ExtensionManager& owner = self->m_environment.manager;
                       owner.storage().removeExtension(name);
                       owner.commandMetadata().removeExtension(name);
                       // A later install of the same name starts from its own icon.
                       owner.appearances().set(std::nullopt, name);
                       self->forgetStoreVersion(name);
                       if (owner.onDidUninstall) {
                           // The entry IDs are built from the captured manifest, so they do not
                           // depend on the extension still being listed.
                           std::vector<QString> entryIDs;
                           for (const auto& command : extension.manifest.commands)
                               entryIDs.push_back(ExtensionCommandRef{name, command.name}.entryID());
                           owner.onDidUninstall(entryIDs);
                       }
                       owner.reload([done, removed] { done(removed); });
                   });
    };
    // A session in progress is ended first, with the removal as its continuation, so the files
    // stay in place until it is over.
    if (manager.running() && manager.running()->extensionName == name)
        manager.endSession(std::move(remove));
    else
        remove();
}

namespace {

// The one member of a call that names what it asks for; other members are ignored, and a call
// naming two names none.
QString callCase(const QJsonObject& call)
{
    static const QStringList cases{QStringLiteral("installFolder"), QStringLiteral("importFromRaycast"), QStringLiteral("update"),
                                   QStringLiteral("installListing"), QStringLiteral("installGitHub"),    QStringLiteral("uninstall"),
                                   QStringLiteral("refresh"),        QStringLiteral("checkForUpdates")};
    QString found;
    for (auto it = call.begin(); it != call.end(); ++it) {
        if (!cases.contains(it.key()))
            continue;
        if (!found.isEmpty())
            return {};
        found = it.key();
    }
    return found;
}

} // namespace

// Uses the same reading as handleCall, so a call accepted here has a matching branch there.
bool ExtensionInstallService::isKnownCall(const QJsonObject& call)
{
    return !callCase(call).isEmpty();
}

// Runs one call and answers through done. The returned function is empty for calls that can't be
// cancelled and for those answered at once, so test it before calling it.
std::function<void()> ExtensionInstallService::handleCall(const QJsonObject& call, std::function<void(const QJsonValue&)> onProgress,
                                                          std::function<void(QJsonObject)> done)
{
    const QString kind = callCase(call);
    // The argument sits under "_0" inside the named member, as in {"update": {"_0": ["tools"]}}.
    // If a level is missing the value is undefined, which the branches read as an empty string or
    // list, or fail to decode.
    const QJsonValue payload = call.value(kind).toObject().value("_0");
    const auto installed = [done](StoreResult<InstalledExtension> result) {
        if (!result)
            return done(callResult({}, result.error().message()));
        done(callResult({}, std::nullopt, result->manifest.title));
    };
    const auto forward = [onProgress](const ExtensionInstallProgress& progress) {
        if (onProgress)
            onProgress(QJsonObject{{"installing", QJsonObject{{"_0", progress.toJson()}}}});
    };
    if (kind == u"installListing") {
        const auto listing = ExtensionListing::fromJson(payload);
        if (!listing)
            return done(callResult({}, ExtensionStoreError::decodingFailed().message())), std::function<void()>();
        return installListing(*listing, forward, installed);
    }
    if (kind == u"installGitHub") {
        const auto source = ExtensionGitHubSource::fromJson(payload);
        if (!source)
            return done(callResult({}, ExtensionStoreError::decodingFailed().message())), std::function<void()>();
        return installGitHub(*source, forward, installed);
    }
    if (kind == u"installFolder") {
        const QUrl url(payload.toString());
        const QString folder = url.isLocalFile() ? url.toLocalFile() : payload.toString();
        installFromFolder(folder, installed);
        return {};
    }
    if (kind == u"importFromRaycast") {
        QStringList folders;
        for (const QJsonValue& value : payload.toArray()) {
            const QUrl url(value.toString());
            folders << (url.isLocalFile() ? url.toLocalFile() : value.toString());
        }
        const auto imported = [onProgress](int count) {
            if (onProgress)
                onProgress(QJsonObject{{"imported", QJsonObject{{"_0", count}}}});
        };
        importExtensions(folders, imported, [done](QStringList failures) { done(callResult(failures)); });
        return {};
    }
    if (kind == u"update") {
        QStringList names;
        for (const QJsonValue& value : payload.toArray())
            names << value.toString();
        update(names, [done](QStringList failures) { done(callResult(failures)); });
        return {};
    }
    if (kind == u"uninstall") {
        // The payload is either a whole extension object, whose manifest holds the name, or just
        // the name as a string.
        const QString name = payload.isObject() ? payload.toObject().value("manifest").toObject().value("name").toString() : payload.toString();
        const InstalledExtension* extension = m_environment.manager.installedExtension(name);
        // Nothing to remove is what the caller asked for.
        if (!extension)
            return done(callResult()), std::function<void()>();
        uninstall(*extension, [done](std::expected<void, QString> removed) {
            done(removed ? callResult() : callResult({}, removed.error()));
        });
        return {};
    }
    if (kind == u"refresh") {
        m_environment.manager.reload([done] { done(callResult()); });
        return {};
    }
    if (kind == u"checkForUpdates") {
        checkForUpdates([done] { done(callResult()); });
        return {};
    }
    // Reached when the call names no known case or more than one. The caller still gets an answer,
    // with the reason under "error".
    done(callResult({}, tr("This isn't available in this version of Kestrova.")));
    return {};
}

} // namespace kv::extensions
