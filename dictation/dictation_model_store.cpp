/*
 * Keeps track of which dictation models are on disk and downloads, removes and runs them,
 * publishing its state as observable values. Each operation first checks for a conflict, then sets
 * its flag (downloading, removing or transcribing) before it waits for anything, so a second call
 * sees the first. File and network work runs on the store's own thread pool, on copies of what it
 * needs, and the result is applied once the coroutine resumes. Since the store can be destroyed
 * during a wait, coroutines that need it afterwards check a QPointer first. One worker is kept
 * between transcriptions of the same model and released after a failure, on a change of model or
 * when idle.
 */
#include "dictation/dictation_model_store.h"

#include "core/localized_text.h"
#include "dictation/dictation_catalogue.h"
#include "platform/async.h"
#include "platform/coro_sleep.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <filesystem>

namespace kv {
namespace {

namespace fs = std::filesystem;

// Uses Qt's encoding for file names, so both libraries mean the same file when a name has
// characters outside ASCII.
fs::path nativePath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

// Looks at the entry itself without following links, so a link whose target is gone still counts
// as present. Errors are not thrown.
bool exists(const QString& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(nativePath(path), error));
}

} // namespace

// The hub source and the worker factory are stored and called later, once per download and once
// per new worker. Either may be empty: a download then gets a default DictationHub, and a
// transcription fails with a LaunchError.
DictationModelStore::DictationModelStore(DictationIdleRelease idleRelease, QString root, HubSource hub, MakeDictationWorker makeWorker,
                                         Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_root(std::move(root)), m_hub(std::move(hub)), m_idleRelease(idleRelease), m_makeWorker(std::move(makeWorker)),
      m_releaseTask(scheduler)
{
    // Downloads block their thread for as long as the network takes; they never hold one of
    // the shared pool's threads.
    m_pool.setMaxThreadCount(2);
    refreshInstalled();
}

DictationModelStore::~DictationModelStore()
{
    // Cancelling has to come before waitForDone below, which would otherwise last as long as the
    // transfer. Pool tasks work on copies, so they can finish while the store is being destroyed.
    if (m_downloadCancel)
        m_downloadCancel->cancel();
    if (m_worker && m_worker->isRunning())
        m_worker->terminate();
    m_pool.waitForDone();
}

QString DictationModelStore::defaultRoot(const Paths& paths)
{
    return QDir(paths.caches()).filePath(QStringLiteral("Dictation"));
}

// Tries the alternatives of the error one by one. A DictationLinkError has no branch of its own
// and reaches the last return.
QString DictationModelStore::description(const Error& error)
{
    if (const auto* failure = std::get_if<DictationWire::Failure>(&error))
        return DictationWire::description(*failure);
    if (const auto* download = std::get_if<DictationModelDownloader::Error>(&error))
        return download->description();
    if (const auto* removal = std::get_if<RemovalError>(&error)) {
        if (removal->detail.isEmpty())
            return QCoreApplication::translate("Dictation", "The dictation model couldn't be removed.");
        return removal->detail;
    }
    // A worker that could not start: the user learns why, since no dictation can work until it does.
    if (const auto* launch = std::get_if<LaunchError>(&error))
        return QCoreApplication::translate("Dictation", "The speech worker couldn't start: %1").arg(launch->detail);
    // A worker that broke the link: the user hears what any failed exchange says; the detail is
    // for the log.
    return DictationWire::description(DictationWire::Failure::unavailable);
}

namespace {

// Trims the text and carries the worker's error over into the store's error type. std::get throws
// if the error is neither a failure nor a link error, so a further alternative would need a branch
// here.
std::expected<QString, DictationModelStore::Error> transcriptOutcome(const std::expected<QString, DictationWorkerError>& text)
{
    if (text)
        return text->trimmed();
    if (const auto* failure = std::get_if<DictationWire::Failure>(&text.error()))
        return std::unexpected(DictationModelStore::Error(*failure));
    return std::unexpected(DictationModelStore::Error(std::get<DictationLinkError>(text.error())));
}

// The outcome transcribe() starts from, which stands if the user ends the transcription before a
// worker has been asked for.
std::unexpected<DictationModelStore::Error> abandonedOutcome()
{
    return std::unexpected(DictationModelStore::Error(DictationLinkError{QStringLiteral("the transcription was abandoned")}));
}

std::expected<QString, DictationModelStore::Error> unavailableOutcome()
{
    return std::unexpected(DictationModelStore::Error(DictationWire::Failure::unavailable));
}

} // namespace

QString DictationModelStore::folder(DictationModel model) const
{
    return QDir(m_root).filePath(folderName(model));
}

// Rebuilds both sets from disk. A model is installed if every entry it needs exists and incomplete
// if its folder exists but lacks one; without a folder it is in neither. Only presence is checked:
// a folder with config.json and model.safetensors but no vocabulary makes a Parakeet model
// incomplete.
void DictationModelStore::refreshInstalled()
{
    std::set<DictationModel> installed;
    std::set<DictationModel> incomplete;
    for (DictationModel model : allCases<DictationModel>()) {
        const QString modelFolder = folder(model);
        const QStringList entries = installedEntries(model);
        const bool complete = std::ranges::all_of(entries, [&](const QString& entry) {
            return exists(QDir(modelFolder).filePath(entry));
        });
        if (complete)
            installed.insert(model);
        else if (exists(modelFolder))
            incomplete.insert(model);
    }
    installedModels.set(std::move(installed));
    incompleteModels.set(std::move(incomplete));
}

// Incomplete folders count too, since a folder in the way makes a download fail until it is
// removed. Whether removal is possible right now is decided by refuseRemoval().
bool DictationModelStore::canRemove(DictationModel model) const
{
    return installedModels->contains(model) || incompleteModels->contains(model);
}

// The coroutines below keep their bodies to plain locals and co_awaits on futures made by
// ordinary functions: g++ 12 miscompiles temporaries in several expression forms inside a
// coroutine frame.

QFuture<std::optional<std::int64_t>> DictationModelStore::startSizeWalk(DictationModel model)
{
    // Only the path goes into the pool task, so the walk does not touch the store from another
    // thread.
    const QString modelFolder = folder(model);
    return futureOnPool(m_pool, [modelFolder]() -> std::optional<std::int64_t> {
        std::error_code error;
        // A folder that cannot be opened gives no size at all, which callers can tell from an
        // empty folder's 0.
        fs::recursive_directory_iterator it(nativePath(modelFolder), error);
        if (error)
            return std::nullopt;
        std::int64_t total = 0;
        // An error on the way ends the walk, and what has been counted so far is returned.
        for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error)
                break;
            std::error_code entryError;
            // Symbolic links are not followed: only the folder's own regular files count.
            if (it->symlink_status(entryError).type() != fs::file_type::regular || entryError)
                continue;
            const auto size = it->file_size(entryError);
            if (!entryError)
                total += static_cast<std::int64_t>(size);
        }
        return total;
    });
}

// Uses no member after the wait, which is why it needs no QPointer check.
QCoro::Task<std::optional<std::int64_t>> DictationModelStore::installedSize(DictationModel model)
{
    if (!installedModels->contains(model))
        co_return std::nullopt;
    QFuture<std::optional<std::int64_t>> walk = startSizeWalk(model);
    std::optional<std::int64_t> size = co_await walk;
    co_return size;
}

// Allows one download at a time, whatever the model, while a removal blocks only a download of the
// same model. An empty optional equals no model, so the comparison fails when nothing is being
// removed.
std::optional<DictationModelStore::Error> DictationModelStore::refuseDownload(DictationModel model) const
{
    if (downloading->has_value() || removing.value() == model)
        return Error(DictationWire::Failure::busy);
    return std::nullopt;
}

// Publishes the download and creates its id and cancellation before the task is queued, so
// cancelDownload() and acceptProgress() can rely on them from the start.
QFuture<DictationModelStore::DownloadOutcome> DictationModelStore::startDownload(DictationModel model)
{
    downloading.set(model);
    const QUuid id = QUuid::createUuid();
    m_downloadID = id;
    m_downloadCancel.emplace();
    const CancellationToken token = m_downloadCancel->token();
    const QString destination = folder(model);
    DictationHub hub;
    if (m_hub)
        hub = m_hub();
    QPointer<DictationModelStore> self(this);
    auto progress = [self, id](std::int64_t received, std::int64_t total) {
        // The callback runs on a pool thread. Posting to the application object moves the report
        // to that object's thread, and the store is looked at only there; the id lets
        // acceptProgress() tell whether the report still matters.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, id, received, total] {
            if (self)
                self->acceptProgress(id, received, total);
        }, Qt::QueuedConnection);
    };
    return futureOnPool(m_pool, [model, destination, hub, token, progress] {
        return DictationModelDownloader::download(model, destination, hub, token, progress);
    });
}

std::expected<void, DictationModelStore::Error> DictationModelStore::finishDownload(DictationModel model, const DownloadOutcome& outcome)
{
    if (outcome) {
        // The model joins the installed set before the download state is cleared, so observers do
        // not see it as neither downloading nor installed in between.
        std::set<DictationModel> installed = installedModels.value();
        installed.insert(model);
        installedModels.set(std::move(installed));
        clearDownloadState();
        return {};
    }
    clearDownloadState();
    // A folder in the way is shown as incomplete, so the user can remove it and download again.
    if (outcome.error().kind == DictationModelDownloader::Error::Kind::fileExists)
        refreshInstalled();
    return std::unexpected(Error(outcome.error()));
}

// Succeeds at once, without any request, if the model is already installed. A refusal is checked
// first, so a call during another download reports busy even then.
QCoro::Task<std::expected<void, DictationModelStore::Error>> DictationModelStore::download(DictationModel model)
{
    std::optional<Error> refusal = refuseDownload(model);
    if (refusal)
        co_return std::unexpected(*refusal);
    if (installedModels->contains(model))
        co_return std::expected<void, Error>();
    QPointer<DictationModelStore> self(this);
    QFuture<DownloadOutcome> running = startDownload(model);
    DownloadOutcome outcome = co_await running;
    // The store may have been destroyed during the wait; nothing below may touch a member in that
    // case.
    if (!self)
        co_return std::unexpected(Error(DictationWire::Failure::unavailable));
    std::expected<void, Error> result = finishDownload(model, outcome);
    co_return result;
}

void DictationModelStore::cancelDownload()
{
    // With the id gone, acceptProgress() drops reports that are still queued. The downloading
    // value stays set until the task has returned and finishDownload() clears it, so a new
    // download is refused until then.
    m_downloadID.reset();
    if (m_downloadCancel)
        m_downloadCancel->cancel();
}

QCoro::Task<void> DictationModelStore::shutdown()
{
    QPointer<DictationModelStore> self(this);
    if (m_downloadCancel) {
        cancelDownload();
        // The download coroutine clears this value when its task ends, and it needs the event loop
        // for that, hence short sleeps and no blocking wait. The pointer is checked on each turn
        // because the store can go away during a sleep.
        while (self && self->downloading->has_value())
            co_await kv::sleepFor(std::chrono::milliseconds(20));
    }
    if (self)
        co_await releaseWorker();
}

// The immediate counterpart of shutdown(): it signals the download and ends the worker process
// without waiting for either, and leaves the observable values alone.
void DictationModelStore::terminate()
{
    if (m_downloadCancel)
        m_downloadCancel->cancel();
    if (m_worker && m_worker->isRunning())
        m_worker->terminate();
}

void DictationModelStore::endTranscription()
{
    if (!transcribing.value())
        return;
    // The flag covers the time before a worker exists, when transcribe() is still releasing the
    // old one and there is nothing to terminate. If one is running, terminating it makes the
    // exchange fail, and transcribe() then cleans up.
    m_transcriptionEnded = true;
    if (m_worker)
        m_worker->terminate();
}

QCoro::Task<void> DictationModelStore::releaseWorker()
{
    m_releaseTask.cancel();
    // Ownership moves into the coroutine before the wait, so a call made while the worker is
    // stopping finds none and cannot stop it twice. No member is used after the wait.
    std::unique_ptr<DictationWorker> worker = std::move(m_worker);
    m_worker.reset();
    loadedModel.set(std::nullopt);
    if (worker)
        co_await worker->stop();
}

void DictationModelStore::scheduleIdleRelease()
{
    // The old timer goes first in every case. Without a worker, or with a setting that has no
    // delay, none replaces it and a loaded worker stays.
    m_releaseTask.cancel();
    const std::optional<int> delay = seconds(m_idleRelease);
    if (!m_worker || !delay)
        return;
    const std::chrono::seconds wait(*delay);
    armRelease(m_clock->now() + wait, m_clock->monotonicNow() + wait);
}

void DictationModelStore::armRelease(WallTime wallEnd, MonotonicTime monotonicEnd)
{
    // The monotonic clock stops while the computer sleeps; the calendar keeps counting, so
    // the idle time is whichever of the two reaches its end first.
    constexpr Duration slice = std::chrono::seconds(5);
    // With a delay of 60 seconds and a computer put to sleep after 20 for ten minutes, the
    // monotonic clock still has 40 seconds to go while the calendar is 560 past the end, so the
    // worker is released at the next check.
    const Duration left = std::min<Duration>(monotonicEnd - m_clock->monotonicNow(), wallEnd - m_clock->now());
    if (left <= Duration::zero()) {
        // A transcription keeps its worker and nothing is armed again here, since transcribe()
        // schedules a new release when it ends. The task starts running when called, so its result
        // can be dropped.
        if (!transcribing.value())
            (void)releaseWorker();
        return;
    }
    QPointer<DictationModelStore> self(this);
    // Waits at most five seconds at a time, so a jump of the calendar clock is noticed soon after
    // waking. Both ends are passed on unchanged, which keeps the slices from extending the total.
    m_releaseTask.arm(std::min(left, slice), [self, wallEnd, monotonicEnd] {
        if (self)
            self->armRelease(wallEnd, monotonicEnd);
    });
}

// The new delay counts from now and not from the last transcription. During a transcription
// nothing is armed; its end will use the new value.
void DictationModelStore::updateIdleRelease(DictationIdleRelease value)
{
    m_idleRelease = value;
    if (m_worker && !transcribing.value())
        scheduleIdleRelease();
    else
        m_releaseTask.cancel();
}

std::optional<DictationModelStore::Error> DictationModelStore::refuseTranscription(DictationModel model) const
{
    if (transcribing.value() || removing.value() == model)
        return Error(DictationWire::Failure::busy);
    if (!installedModels->contains(model))
        return Error(DictationWire::Failure::notInstalled);
    return std::nullopt;
}

// Returns the worker at hand or makes one. The pointer is only borrowed: m_worker keeps ownership,
// and releaseWorker() ends its validity.
std::expected<DictationWorker*, DictationModelStore::Error> DictationModelStore::ensureWorker()
{
    if (m_worker)
        return m_worker.get();
    if (!m_makeWorker) {
        LaunchError error;
        error.detail = kv::tr("No speech worker is available.");
        return std::unexpected(Error(error));
    }
    auto made = m_makeWorker();
    if (!made) {
        LaunchError error;
        error.detail = made.error();
        return std::unexpected(Error(error));
    }
    m_worker = std::move(*made);
    return m_worker.get();
}

DictationWire::Request DictationModelStore::makeRequest(DictationModel model, std::int64_t sampleCount,
                                                         const std::optional<QString>& language) const
{
    DictationWire::Request request;
    request.id = QUuid::createUuid();
    request.model = model;
    request.directory = QUrl::fromLocalFile(folder(model));
    request.sampleCount = sampleCount;
    // The language is passed on for the Qwen family alone; for other models the caller's choice is
    // left out of the request.
    if (family(model) == DictationModelFamily::qwen)
        request.language = language;
    return request;
}

std::function<void()> DictationModelStore::readiness(DictationWorker* worker, DictationModel model)
{
    QPointer<DictationModelStore> self(this);
    return [self, worker, model] {
        // The worker's address is compared and never dereferenced, so a late call on behalf of a
        // worker that has since been replaced does not mark the model as loaded.
        if (self && self->m_worker.get() == worker && self->transcribing.value())
            self->loadedModel.set(model);
    };
}

QCoro::Task<std::expected<QString, DictationModelStore::Error>> DictationModelStore::transcribe(std::vector<float> samples,
                                                                                                DictationModel model,
                                                                                                std::optional<QString> language)
{
    std::optional<Error> refusal = refuseTranscription(model);
    if (refusal)
        co_return std::unexpected(*refusal);
    // Stops the idle timer before the first wait, so it cannot take the worker away from under
    // this transcription.
    m_releaseTask.cancel();
    transcribing.set(true);
    m_transcriptionEnded = false;
    QPointer<DictationModelStore> self(this);
    // A worker serves one model. One that holds another model, or has not reported any as loaded,
    // is stopped and a new one is started below.
    if (loadedModel.value() != model)
        co_await releaseWorker();
    std::expected<QString, Error> outcome = unavailableOutcome();
    if (!self)
        co_return outcome;

    std::expected<DictationWorker*, Error> worker = abandonedOutcome();
    // The user may have ended the transcription while the old worker was stopping; no new one is
    // started then, and the abandoned outcome is returned.
    if (!m_transcriptionEnded)
        worker = ensureWorker();
    if (worker) {
        DictationWorker* running = *worker;
        // Counted before the samples are moved into the exchange, after which the vector no longer
        // holds them.
        const std::int64_t count = static_cast<std::int64_t>(samples.size());
        DictationWire::Request request = makeRequest(model, count, language);
        std::function<void()> onReady = readiness(running, model);
        QCoro::Task<std::expected<QString, DictationWorkerError>> exchange = running->transcribe(std::move(samples), request, onReady);
        std::expected<QString, DictationWorkerError> text = co_await std::move(exchange);
        if (!self)
            co_return outcome;
        outcome = transcriptOutcome(text);
    } else {
        outcome = std::unexpected(worker.error());
    }

    if (!outcome) {
        // A failed exchange never leaves a worker to reuse.
        co_await releaseWorker();
        if (!self)
            co_return outcome;
    }
    // Cleared before the release is scheduled. With a delay of 0, armRelease() decides right away,
    // and it would keep the worker if a transcription still seemed to be running.
    transcribing.set(false);
    scheduleIdleRelease();
    co_return outcome;
}

// A transcription or another removal blocks this for every model, a download only for the model it
// is fetching.
std::optional<DictationModelStore::Error> DictationModelStore::refuseRemoval(DictationModel model) const
{
    if (transcribing.value() || removing->has_value() || downloading.value() == model)
        return Error(DictationWire::Failure::busy);
    return std::nullopt;
}

// The result is inverted compared with the other tasks: no value means the folder is gone, a
// string says why it is not. If the folder is itself a symbolic link, the link is removed and its
// target stays.
QFuture<std::optional<QString>> DictationModelStore::startRemoval(DictationModel model)
{
    const QString modelFolder = folder(model);
    return futureOnPool(m_pool, [modelFolder]() -> std::optional<QString> {
        std::error_code error;
        const fs::path path = nativePath(modelFolder);
        if (!fs::exists(fs::symlink_status(path, error)))
            return std::nullopt; // nothing there counts as removed
        fs::remove_all(path, error);
        if (error)
            return QString::fromStdString(error.message());
        return std::nullopt;
    });
}

std::expected<void, DictationModelStore::Error> DictationModelStore::finishRemoval(DictationModel model, const std::optional<QString>& failure)
{
    if (failure) {
        removing.set(std::nullopt);
        RemovalError error;
        error.detail = *failure;
        return std::unexpected(Error(error));
    }
    // Edits the sets instead of scanning the disk again, and clears the removing value last, so
    // the model is out of both sets before it stops counting as busy.
    std::set<DictationModel> installed = installedModels.value();
    installed.erase(model);
    installedModels.set(std::move(installed));
    std::set<DictationModel> incomplete = incompleteModels.value();
    incomplete.erase(model);
    incompleteModels.set(std::move(incomplete));
    removing.set(std::nullopt);
    return {};
}

QCoro::Task<std::expected<void, DictationModelStore::Error>> DictationModelStore::remove(DictationModel model)
{
    std::optional<Error> refusal = refuseRemoval(model);
    if (refusal)
        co_return std::unexpected(*refusal);
    QPointer<DictationModelStore> self(this);
    removing.set(model);
    // The worker has this model loaded from the folder about to be deleted, so it is stopped
    // first. The removing value is already set, which keeps a transcription from starting it again
    // during the wait.
    if (loadedModel.value() == model)
        co_await releaseWorker();
    if (!self)
        co_return std::expected<void, Error>();
    QFuture<std::optional<QString>> removal = startRemoval(model);
    std::optional<QString> failure = co_await removal;
    if (!self)
        co_return std::expected<void, Error>();
    std::expected<void, Error> result = finishRemoval(model, failure);
    co_return result;
}

// Takes the store back to having no download, after success and failure alike. A report delivered
// later no longer finds a matching id, so it cannot bring the progress back.
void DictationModelStore::clearDownloadState()
{
    downloading.set(std::nullopt);
    m_downloadID.reset();
    m_downloadCancel.reset();
    setProgress(std::nullopt);
}

void DictationModelStore::acceptProgress(const QUuid& id, std::int64_t received, std::int64_t total)
{
    if (m_downloadID != id)
        return;
    const std::int64_t previous = m_downloadProgress ? m_downloadProgress->received : 0;
    // Progress never moves backwards within a download: after 500 received bytes, a report of 300
    // leaves 500 in place. The total is taken as reported.
    setProgress(Progress{std::max(previous, received), total});
}

void DictationModelStore::setProgress(std::optional<Progress> progress)
{
    // Stored before observers are told, so one that reads the store's progress during the call
    // sees the new value.
    m_downloadProgress = std::move(progress);
    m_progressObservers.notify(m_downloadProgress);
}

} // namespace kv
