/*
 * Drives an update from the check to the staged copy that is put in place later, publishing each
 * step as a stage. install() starts a numbered run that downloads the archive to disk, fetches its
 * signature and hands both to stageArchive() off the main thread; finishInstall() is where a run
 * settles as staged, failed or cancelled. Callbacks compare their run number with m_run, so
 * answers from a superseded run change nothing. m_staged is kept apart from the stage: it survives
 * a dismissed notice and is consumed by installStagedUpdate(). The release list request for the
 * store is built here too, under the same address rule as the downloads.
 */
#include "updates/update_coordinator.h"

#include "platform/async.h"
#include "platform/network/http_client.h"
#include "platform/network/loopback_address.h"
#include "updates/download_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcUpdates, "com.kestrova.updates")

namespace kv::updates {

namespace {

// Shares the "Updates" translation context with the store's notice texts.
QString coordinatorText(const char* english) { return QCoreApplication::translate("Updates", english); }

// Tones passed as the second argument of showMessage.
constexpr int kNeutral = 0, kSuccess = 1, kDanger = 2;

} // namespace

QString UpdatePhase::title() const
{
    switch (kind) {
    case Kind::downloading: return coordinatorText("Downloading…");
    case Kind::extracting: return coordinatorText("Expanding…");
    case Kind::verifying: return coordinatorText("Verifying…");
    }
    return {};
}

// The one address rule for the release list, the archive and the signature: https to any host,
// plain http only to this computer itself. An empty URL is not valid and is refused, which is also
// how a missing address ends.
bool isAllowedUpdateURL(const QUrl& url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QStringLiteral("https"))
        return true;
    return url.scheme() == QStringLiteral("http") && isLoopbackAddress(url.host());
}

UpdateCheckStore::Fetch releaseListFetch(std::function<QUrl()> address)
{
    // Made at the first check, so a start that checks nothing sets up no network.
    auto network = std::make_shared<std::unique_ptr<HttpClient>>();
    // The client sits behind a shared pointer because std::function needs a copyable callable;
    // copies of this fetch then share one client. The address is asked for at each call, so a
    // changed preference takes effect at the next check.
    return [network, address = std::move(address)](std::function<void(std::optional<QByteArray>)> done) {
        const QUrl url = address ? address() : QUrl();
        if (!isAllowedUpdateURL(url)) {
            // Answers before the fetch returns, so the store's callback runs inside its own
            // check() call.
            done(std::nullopt);
            return;
        }
        if (!*network) {
            *network = std::make_unique<HttpClient>();
            (*network)->setCookiesKept(false);
        }
        HttpClient* guard = network->get();
        HttpRequest request(url);
        request.setRawHeader("User-Agent", "Kestrova");
        request.setRawHeader("Accept", "application/vnd.github+json");
        request.setRawHeader("X-GitHub-Api-Version", "2022-11-28");
        request.setTransferTimeout(20'000);
        HttpReply* reply = guard->get(request);
        // Shared by the two handlers below, which both add to it and outlive this call.
        auto body = std::make_shared<QByteArray>();
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &HttpReply::readyRead, reply, [reply, body, tooLarge] {
            *body += reply->readAll();
            // Checked as the bytes arrive, so an endless answer is cut off instead of filling
            // memory. The flag goes up before abort(), because aborting can deliver `finished`
            // before it returns.
            if (body->size() > kMaxFeedBytes) {
                *tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &HttpReply::finished, reply, [reply, body, tooLarge, done] {
            reply->deleteLater();
            *body += reply->readAll();
            // A reply that never got an HTTP status gives 0 here and so fails the test for 200.
            const int status = reply->statusCode().toInt();
            // The size is tested again because the read just above may have added bytes that no
            // readyRead handler counted.
            if (*tooLarge || reply->error() != HttpReply::NoError || status != 200 || body->size() > kMaxFeedBytes)
                done(std::nullopt);
            else
                done(*body);
        });
    };
}

UpdateCoordinator::UpdateCoordinator(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
}

UpdateCoordinator::~UpdateCoordinator()
{
    // An unpacking job may still be running off the main thread with a token from this source;
    // cancelling is how it learns that its result is no longer wanted.
    m_cancel.cancel();
    if (m_reply)
        m_reply->abort();
}

// Returns nothing when this copy can update itself, otherwise the reason to show. The package
// manager is asked about first, so a packaged copy is sent there even if it is also a development
// build.
std::optional<QString> UpdateCoordinator::selfUpdateUnavailableMessage() const
{
    if (m_services.packageManaged)
        return coordinatorText("Kestrova was installed by the system’s package manager. Updates come from there.");
    if (!m_services.installed || m_services.store->channel() == ReleaseChannel::development)
        return coordinatorText("This is a local build — rebuild it to move it forward.");
    return std::nullopt;
}

// Can be called again after any change of settings. With checks on, it replaces the schedule and
// the 30 seconds start anew; the store still waits out the interval since its last success.
void UpdateCoordinator::applySettings()
{
    if (m_services.automaticChecks && m_services.automaticChecks())
        m_services.store->scheduleChecks(std::chrono::seconds(30));
    else
        m_services.store->stopSchedule();
}

void UpdateCoordinator::updateAvailable(const AvailableRelease& release)
{
    // A staged update blocks the offer even when its notice was dismissed and the stage looks
    // idle; the offer would otherwise cover a copy that is ready to go in.
    if (!m_services.automaticChecks || !m_services.automaticChecks() || m_staged)
        return;
    const auto kind = stage().kind;
    // A check, an installation or a ready update is not interrupted by an automatic find. A
    // failure is replaced by the new offer.
    if (kind == UpdateStage::Kind::idle || kind == UpdateStage::Kind::available || kind == UpdateStage::Kind::failed)
        setStage({UpdateStage::Kind::available, release, {}, {}});
}

void UpdateCoordinator::checkForUpdates()
{
    if (const auto message = selfUpdateUnavailableMessage()) {
        if (m_services.showMessage)
            m_services.showMessage(*message, kNeutral);
        return;
    }
    // Without an address to ask there is nothing to reach: saying the network failed would send
    // the user to look at a connection that is fine. The preference goes over the installation's
    // address, so where it names the wrong one, installing again would change nothing.
    if (!m_staged && m_services.feedAddress && !isAllowedUpdateURL(m_services.feedAddress())) {
        if (m_services.showMessage) {
            if (m_services.feedAddressChosen && m_services.feedAddressChosen())
                m_services.showMessage(coordinatorText("The preference “updateFeedURL” names no HTTPS address to check for updates. Set it "
                                                       "to the release list’s HTTPS address, or remove it to use this installation’s own."),
                                       kDanger);
            else
                m_services.showMessage(coordinatorText("This installation has no HTTPS address to check for updates. Install it again with "
                                                       "KESTROVA_UPDATE_FEED set to the release list’s address."),
                                       kDanger);
        }
        return;
    }
    // Brings back the notice of an update whose ready stage was dismissed, and the switch below
    // then reveals it instead of checking again.
    if (m_staged)
        setStage({UpdateStage::Kind::readyToRelaunch, {}, {}, {}});
    switch (stage().kind) {
    case UpdateStage::Kind::idle:
    case UpdateStage::Kind::available:
    case UpdateStage::Kind::failed: check(); break;
    case UpdateStage::Kind::installing:
    case UpdateStage::Kind::readyToRelaunch:
        if (m_services.revealPill)
            m_services.revealPill();
        break;
    case UpdateStage::Kind::checking: break;
    }
}

void UpdateCoordinator::check()
{
    setStage({UpdateStage::Kind::checking, {}, {}, {}});
    if (m_services.showProgress)
        m_services.showProgress(coordinatorText("Checking for updates…"));
    // The store holds this callback until the fetch answers, which can be after the coordinator is
    // gone.
    QPointer<UpdateCoordinator> self(this);
    m_services.store->check([self](bool fetched) {
        if (!self)
            return;
        // Asked before `fetched` is looked at: if the request failed but an earlier check had
        // already found a newer release, that one is offered and no network error is shown.
        if (const auto newer = self->m_services.store->newerRelease()) {
            if (self->m_services.hideMessage)
                self->m_services.hideMessage();
            self->setStage({UpdateStage::Kind::available, newer, {}, {}});
            if (self->m_services.revealPill)
                self->m_services.revealPill();
            return;
        }
        // Leaves the checking stage first, so a missing showMessage cannot leave the stage stuck
        // there.
        self->setStage({});
        if (!self->m_services.showMessage)
            return;
        if (fetched)
            self->m_services.showMessage(coordinatorText("Kestrova is up to date"), kSuccess);
        else
            self->m_services.showMessage(coordinatorText("Kestrova could not reach GitHub."), kDanger);
    });
}

std::optional<AppVersion> UpdateCoordinator::availableVersion() const
{
    if (const auto newer = m_services.store->newerRelease())
        return newer->version;
    return std::nullopt;
}

// Starts a run, or starts over if one is under way. A release shown in the stage wins over the
// store's, so the user gets the version that was offered even if a later check found another. A
// failed stage carries no release, so a retry takes the newest one from the store.
void UpdateCoordinator::install()
{
    std::optional<AvailableRelease> release;
    if (stage().kind == UpdateStage::Kind::available || stage().kind == UpdateStage::Kind::installing)
        release = stage().release;
    else
        release = m_services.store->newerRelease();
    if (!release || !m_services.installed)
        return;
    const InstalledApp& app = *m_services.installed;
    const QString lib = app.prefix() + QStringLiteral("/lib");
    // Write access is tested before anything is downloaded, so a copy the user may not replace
    // fails at once and not after the whole transfer. Both the lib folder and the program's own
    // folder must be writable; access() returns 0 when permission is granted.
    if (::access(QFile::encodeName(lib).constData(), W_OK) != 0
        || ::access(QFile::encodeName(app.folder).constData(), W_OK) != 0) {
        setStage({UpdateStage::Kind::failed, {}, {}, {UpdateFailure::Kind::replaceFailed, lib, {}}});
        return;
    }
    // The old source is cancelled for the work that holds its token, then replaced, because a
    // cancelled source would end the new run at its first check.
    m_cancel.cancel();
    m_cancel = CancellationSource();
    const std::uint64_t run = ++m_run;
    // The staged copy is given up here because the download clears the staging folders before it
    // writes.
    m_staged.reset();
    setStage({UpdateStage::Kind::installing, release, {UpdatePhase::Kind::downloading, 0, release->assetSize}, {}});
    download(run, *release);
}

// First leg of a run. Three things are shared between the reply's handlers: the file on its
// writer's thread, the bytes received and the overflow flag. The run goes on to the signature only
// once the reply has finished and the file has reported its last write.
void UpdateCoordinator::download(std::uint64_t run, const AvailableRelease& release)
{
    const QString staging = stagingFolder(*m_services.installed, release.tag);
    const QString archive = staging + QStringLiteral("/update.tar.gz");
    // Tested before the request and before the writer clears old staging folders, so a refused
    // address leaves the disk as it was.
    if (!isAllowedUpdateURL(release.assetURL)) {
        finishInstall(run, std::unexpected(UpdateFailure{UpdateFailure::Kind::downloadFailed,
                                                         coordinatorText("The address is not a secure one."), {}}), false);
        return;
    }
    HttpReply* reply = get(release.assetURL);
    // A disk that refuses the bytes ends the download at once: the rest could not be kept.
    // What an earlier run left staged goes first, on the writer's thread, before the archive
    // is opened there: an unpacked copy is a whole program's files.
    auto file = std::make_shared<DownloadFile>(
        archive, this,
        [reply = QPointer<HttpReply>(reply)](const QString&) {
            if (reply)
                reply->abort();
        },
        [installed = *m_services.installed, staging] {
            removeStagingFolders(installed);
            QDir().mkpath(staging);
        });
    // Kept apart from the reply's error: aborting for size and running into the time-out look the
    // same from the reply, and the verdict below has to tell them apart.
    auto overflow = std::make_shared<bool>(false);
    auto received = std::make_shared<std::int64_t>(0);
    const std::int64_t expected = release.assetSize;
    connect(reply, &HttpReply::readyRead, this, [reply, file, overflow, received, expected] {
        QByteArray chunk = reply->readAll();
        *received += chunk.size();
        // Never more than the release list announced.
        if (*received > expected) {
            *overflow = true;
            reply->abort();
            return;
        }
        file->write(std::move(chunk));
    });
    connect(reply, &HttpReply::downloadProgress, this, [this, run, received, expected](qint64, qint64) {
        // A late signal from an older run must not overwrite the stage of the current one.
        if (run != m_run || stage().kind != UpdateStage::Kind::installing)
            return;
        UpdateStage next = stage();
        // Progress uses the bytes counted above, capped at the announced size, so an overflowing
        // chunk cannot show more than the whole.
        next.phase = {UpdatePhase::Kind::downloading, std::min(*received, expected), expected};
        setStage(std::move(next));
    });
    connect(reply, &HttpReply::finished, this, [this, run, reply, file, overflow, received, expected, release, archive] {
        reply->deleteLater();
        // Read out now because the verdict comes later, when the reply may already be deleted.
        const int status = reply->statusCode().toInt();
        const HttpReply::NetworkError error = reply->error();
        const QString errorText = reply->errorString();
        // The verdict waits for the last chunk to reach the disk (or for the disk's refusal).
        file->finish([this, run, overflow, received, expected, release, archive, status, error,
                      errorText](std::optional<QString> saveFailure) {
            // Comes before any judgement, because a Cancel aborts the reply and would otherwise be
            // reported as a server that stopped sending.
            if (runEnded(run))
                return;
            // The first cause that applies wins, so the order matters. A disk refusal and an
            // overflow both abort the reply themselves and must be named before the abort error
            // they produce. A 404 is reported by its number, ahead of the network layer's text. If
            // 600 of 1000 bytes arrived with status 200 and a broken connection, the connection's
            // error is shown, not the size.
            QString problem;
            if (saveFailure)
                problem = *saveFailure;
            else if (*overflow)
                problem = coordinatorText("The download is larger than announced.");
            else if (status != 0 && status != 200)
                problem = coordinatorText("The server answered %1.").arg(status);
            // A transfer that broke off is the network's doing, whatever its status said: the
            // release is only smaller than announced when the server ended the answer itself.
            else if (error == HttpReply::OperationCanceledError)
                problem = coordinatorText("The server stopped sending."); // the time-out; a Cancel never gets here
            else if (error != HttpReply::NoError)
                problem = errorText;
            else if (status != 200)
                problem = coordinatorText("The server answered %1.").arg(status);
            else if (*received != expected)
                problem = coordinatorText("The download is smaller than announced.");
            if (!problem.isEmpty()) {
                finishInstall(run, std::unexpected(UpdateFailure{UpdateFailure::Kind::downloadFailed, problem, {}}), false);
                return;
            }
            fetchSignature(run, release, archive);
        });
    });
}

HttpReply* UpdateCoordinator::get(const QUrl& url)
{
    HttpRequest request(url);
    request.setRawHeader("User-Agent", "Kestrova");
    request.setTransferTimeout(int(m_services.transferTimeout.count()));
    HttpReply* reply = network().get(request);
    // Remembered so that dismiss() and the destructor can abort the request under way. The
    // signature request takes the archive's place here.
    m_reply = reply;
    return reply;
}

// Made at the first download and reused for the signature; as its parent, the coordinator deletes
// it.
HttpClient& UpdateCoordinator::network()
{
    if (!m_network) {
        m_network = new HttpClient(this);
        m_network->setCookiesKept(false);
    }
    return *m_network;
}

// True tells the callback to stop. For a superseded run nothing else happens; for a cancelled
// current run this also settles it through finishInstall(), so callers must not finish it again.
bool UpdateCoordinator::runEnded(std::uint64_t run)
{
    if (run != m_run)
        return true;
    // Cancelled: the release is offered again.
    if (m_cancel.isCancelled()) {
        finishInstall(run, std::unexpected(UpdateFailure{}), true);
        return true;
    }
    return false;
}

void UpdateCoordinator::fetchSignature(std::uint64_t run, const AvailableRelease& release, QString archive)
{
    // Without a signature there is nothing to trust the archive by.
    if (!release.signatureURL || !isAllowedUpdateURL(*release.signatureURL)) {
        finishInstall(run, std::unexpected(UpdateFailure{UpdateFailure::Kind::identityMismatch, {}, {}}), false);
        return;
    }
    HttpReply* reply = get(*release.signatureURL);
    connect(reply, &HttpReply::finished, this, [this, run, reply, release, archive] {
        reply->deleteLater();
        if (runEnded(run))
            return;
        const int status = reply->statusCode().toInt();
        // At most 4096 bytes are taken, whatever the server sends.
        const QByteArray signature = reply->read(4096);
        if (reply->error() != HttpReply::NoError || status != 200) {
            qCWarning(lcUpdates) << "Fetching the update signature failed:" << reply->errorString();
            // The release has a signature that did not arrive: a failed transfer, not an
            // archive that is not the key's.
            const QString why = status != 0 && status != 200 ? coordinatorText("the server answered %1.").arg(status)
                : reply->error() == HttpReply::OperationCanceledError ? coordinatorText("the server stopped sending.")
                                                                           : reply->errorString() + u'.';
            finishInstall(run, std::unexpected(UpdateFailure{UpdateFailure::Kind::downloadFailed,
                                                             coordinatorText("The signature could not be fetched: %1").arg(why), {}}),
                          false);
            return;
        }
        // Copies the current stage so that the release stays in it; finishInstall() needs it to
        // find the staging folder.
        UpdateStage next = stage();
        next.phase = {UpdatePhase::Kind::extracting, 0, 0};
        setStage(std::move(next));
        // The job runs off the main thread, so it gets copies and a token and does not reach into
        // the coordinator.
        const InstalledApp app = *m_services.installed;
        const CancellationToken token = m_cancel.token();
        runOffMain(
            this,
            [archive, signature, release, app, token] { return stageArchive(archive, signature, release, app, token); },
            [this, run](std::expected<StagedUpdate, UpdateFailure> outcome) {
                // Cancellation is read when the job answers, so a Cancel during unpacking wins
                // even over a copy staged successfully. If a newer run has replaced m_cancel by
                // then, the run number stops this one first.
                finishInstall(run, std::move(outcome), m_cancel.isCancelled());
            });
    });
}

// Settles a run in one of three ways: a cancelled one offers its release again, a failed one shows
// its error, a successful one is staged. `cancelled` is looked at first, so the outcome passed
// with it does not matter.
void UpdateCoordinator::finishInstall(std::uint64_t run, std::expected<StagedUpdate, UpdateFailure> outcome, bool cancelled)
{
    if (run != m_run)
        return;
    // Copied before the stage changes, since the failed and ready stages hold no release.
    const std::optional<AvailableRelease> release = stage().release;
    m_reply = nullptr;
    if (cancelled) {
        if (release)
            queueDiskWork([folder = stagingFolder(*m_services.installed, release->tag)] { removeTree(folder); });
        setStage({UpdateStage::Kind::available, release, {}, {}});
        return;
    }
    if (!outcome) {
        // Nothing of a failed attempt stays beside the installation; an unpacked copy is a whole
        // program's files, so it goes on the writer's thread, before any later attempt's work.
        if (release)
            queueDiskWork([folder = stagingFolder(*m_services.installed, release->tag)] { removeTree(folder); });
        setStage({UpdateStage::Kind::failed, {}, {}, outcome.error()});
        return;
    }
    m_staged = std::move(*outcome);
    // Written to the store's cache at once, because the comparison with the running version
    // happens at the next start, when m_staged no longer exists.
    m_services.store->setInstalledVersion(m_staged->version);
    setStage({UpdateStage::Kind::readyToRelaunch, {}, {}, {}});
}

void UpdateCoordinator::dismiss()
{
    switch (stage().kind) {
    case UpdateStage::Kind::available:
    case UpdateStage::Kind::failed:
    // Only the notice goes away. m_staged stays, so the update can still be installed and
    // checkForUpdates() can show it again.
    case UpdateStage::Kind::readyToRelaunch: setStage({}); break;
    case UpdateStage::Kind::installing:
        // Cancelling must precede the abort: the reply's `finished` handler then finds the source
        // cancelled and turns the error into a renewed offer. Without a reply to abort, a download
        // is settled directly. During unpacking the job's own answer settles the run, so the stage
        // may stay on installing for a moment.
        m_cancel.cancel();
        if (m_reply)
            m_reply->abort();
        else if (stage().phase.kind == UpdatePhase::Kind::downloading)
            finishInstall(m_run, std::unexpected(UpdateFailure{}), true);
        break;
    case UpdateStage::Kind::idle:
    case UpdateStage::Kind::checking: break;
    }
}

void UpdateCoordinator::showFailureDetails()
{
    if (stage().kind != UpdateStage::Kind::failed || !m_services.presentFailure)
        return;
    // The dialog can outlast the coordinator or the failure it describes, so a retry counts only
    // while the stage is still failed.
    QPointer<UpdateCoordinator> self(this);
    m_services.presentFailure(stage().failure.message(), [self](bool retry) {
        if (self && retry && self->stage().kind == UpdateStage::Kind::failed)
            self->install();
    });
}

void UpdateCoordinator::relaunch()
{
    if (m_services.relaunch)
        m_services.relaunch();
}

// Puts the staged copy in place. Having nothing staged counts as success, so it can be called
// without asking first.
std::expected<void, UpdateFailure> UpdateCoordinator::installStagedUpdate()
{
    if (!m_staged || !m_services.installed)
        return {};
    const StagedUpdate staged = *m_staged;
    // Taken out before the attempt, so a second call does not install again, even after a failure.
    m_staged.reset();
    InstallChecks checks;
    checks.executableUnchanged = m_services.executableUnchanged;
    auto outcome = installStaged(staged, *m_services.installed, checks);
    // A failure is logged and also returned. The version saved in the store is left alone, so the
    // next start can still report that it did not take effect.
    if (!outcome)
        qCWarning(lcUpdates) << "Installing the staged update failed:" << outcome.error().errorDescription();
    return outcome;
}

} // namespace kv::updates
