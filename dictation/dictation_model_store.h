#pragma once
// The speech models on disk: which are installed, which one is downloading or being removed and
// how far a download has come. One store per process; main thread only. Downloads, folder walks
// and deletions run on the store's own threads and come back to the main thread before any
// state changes.

#include "dictation/dictation_failure.h"
#include "dictation/dictation_hub.h"
#include "dictation/dictation_model_downloader.h"
#include "settings/values/dictation_types.h"
#include "dictation/dictation_worker.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <variant>

namespace kv {

class Paths;

class DictationModelStore : public QObject {
public:
    struct Progress {
        std::int64_t received = 0;
        std::int64_t total = 0;
        bool operator==(const Progress&) const = default;
    };
    // A removal that the file system refused, with its sentence.
    struct RemovalError {
        QString detail;
        bool operator==(const RemovalError&) const = default;
    };
    // A worker that could not be started, with its sentence.
    struct LaunchError {
        QString detail;
        bool operator==(const LaunchError&) const = default;
    };
    using Error = std::variant<DictationWire::Failure, DictationModelDownloader::Error, RemovalError, DictationLinkError, LaunchError>;
    static QString description(const Error& error);

    // Read when a download starts, so a changed setting applies to the next download.
    using HubSource = std::function<DictationHub()>;

    // `scheduler` runs the idle-release timer.
    DictationModelStore(DictationIdleRelease idleRelease, QString root, HubSource hub, MakeDictationWorker makeWorker,
                        Scheduler& scheduler, QObject* parent = nullptr);
    ~DictationModelStore() override;
    // The clock the idle release measures by; its calendar time keeps counting while the
    // computer sleeps.
    void setClock(const Clock& clock) { m_clock = &clock; }

    // $XDG_CACHE_HOME/com.lornquist.kestrova/Dictation
    static QString defaultRoot(const Paths& paths);

    Observable<std::optional<DictationModel>> downloading;
    Observable<std::optional<DictationModel>> removing;
    Observable<bool> transcribing{false};
    Observable<std::optional<DictationModel>> loadedModel;
    Observable<std::set<DictationModel>> installedModels;
    // Models whose folder exists without every entry of a complete installation (a download of
    // an older layout, files deleted by hand). Such a folder makes every download fail, so it
    // must be removable.
    Observable<std::set<DictationModel>> incompleteModels;

    // Told on every accepted report and every clearing.
    const std::optional<Progress>& downloadProgress() const { return m_downloadProgress; }
    [[nodiscard]] Subscription observeDownloadProgress(std::function<void(const std::optional<Progress>&)> callback)
    {
        return m_progressObservers.add(std::move(callback));
    }

    const QString& root() const { return m_root; }
    DictationIdleRelease idleRelease() const { return m_idleRelease; }
    QString folder(DictationModel model) const;

    void refreshInstalled();
    // Whether the pane offers "Remove": installed, or a folder left incomplete.
    bool canRemove(DictationModel model) const;

    // Bytes of the regular files in an installed model's folder; none when not installed.
    QCoro::Task<std::optional<std::int64_t>> installedSize(DictationModel model);
    QCoro::Task<std::expected<void, Error>> download(DictationModel model);
    QCoro::Task<std::expected<void, Error>> remove(DictationModel model);
    // Later reports of the running download are dropped at once; the download then ends as
    // cancelled.
    void cancelDownload();
    // One transcription at a time; the text comes back trimmed. `language` (an English language
    // name) goes to the Qwen models only.
    QCoro::Task<std::expected<QString, Error>> transcribe(std::vector<float> samples, DictationModel model,
                                                          std::optional<QString> language);
    void updateIdleRelease(DictationIdleRelease value);
    // Cancels a running download and waits for it to end, then lets the worker go.
    QCoro::Task<void> shutdown();
    // The program's immediate end: cancels the download and asks the worker to end, no waiting.
    void terminate();
    // Ends the running transcription's worker (the user abandoned the dictation); the next
    // transcription starts a new one.
    void endTranscription();
    bool hasWorker() const { return m_worker != nullptr; }
    bool hasPendingRelease() const { return m_releaseTask.isArmed(); }

private:
    QCoro::Task<void> releaseWorker();
    void scheduleIdleRelease();
    std::optional<Error> refuseTranscription(DictationModel model) const;
    std::expected<DictationWorker*, Error> ensureWorker();
    DictationWire::Request makeRequest(DictationModel model, std::int64_t sampleCount, const std::optional<QString>& language) const;
    std::function<void()> readiness(DictationWorker* worker, DictationModel model);
    using DownloadOutcome = std::expected<void, DictationModelDownloader::Error>;
    QFuture<std::optional<std::int64_t>> startSizeWalk(DictationModel model);
    std::optional<Error> refuseDownload(DictationModel model) const;
    QFuture<DownloadOutcome> startDownload(DictationModel model);
    std::expected<void, Error> finishDownload(DictationModel model, const DownloadOutcome& outcome);
    std::optional<Error> refuseRemoval(DictationModel model) const;
    QFuture<std::optional<QString>> startRemoval(DictationModel model);
    std::expected<void, Error> finishRemoval(DictationModel model, const std::optional<QString>& failure);
    void clearDownloadState();
    void acceptProgress(const QUuid& id, std::int64_t received, std::int64_t total);
    void setProgress(std::optional<Progress> progress);

    QString m_root;
    HubSource m_hub;
    DictationIdleRelease m_idleRelease;
    std::optional<QUuid> m_downloadID;
    std::optional<CancellationSource> m_downloadCancel;
    std::optional<Progress> m_downloadProgress;
    ObserverList<std::optional<Progress>> m_progressObservers;
    MakeDictationWorker m_makeWorker;
    std::unique_ptr<DictationWorker> m_worker;
    // The running transcription was abandoned before its worker existed (the old one was still
    // being stopped): it must not start one.
    bool m_transcriptionEnded = false;
    ScheduledTask m_releaseTask;
    const Clock* m_clock = &SystemClock::instance();
    // Waits on for the release in slices, so a suspend that outlasts the delay ends it within a
    // slice of waking instead of after the whole delay again.
    void armRelease(WallTime wallEnd, MonotonicTime monotonicEnd);
    QThreadPool m_pool;
};

} // namespace kv
