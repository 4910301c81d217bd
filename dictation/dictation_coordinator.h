#pragma once
// One dictation at a time, from the shortcut to the inserted text: the microphone, lowered
// output volume, the cues, the panel, the transcription and the delivery into the window the
// user types in, chunk by chunk while speaking when live insertion is on. Main thread only;
// slow steps are coroutines that resume there and act only while their dictation is current.

#include "dictation/dictation_cue_runner.h"
#include "dictation/dictation_display_state.h"
#include "dictation/dictation_text_formatter.h"
#include "settings/values/dictation_types.h"
#include "platform/cancellation.h"
#include "platform/clock.h"
#include "platform/observable.h"
#include "snippets/injection/injection_target.h"
#include "snippets/injection/text_injector.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

// The dictation settings as they are at the moment a step reads them.
struct DictationSettingsValues {
    bool enabled = false;
    DictationMode mode = DictationMode::pushToTalk;
    DictationModel model = DictationModel::redux;
    std::optional<QString> microphone;
    DictationDestination destination = DictationDestination::paste;
    bool adaptsCapitalization = true;
    bool liveInsertion = false;
    bool playsSounds = true;
    std::optional<QString> language;
};

class DictationCapturing {
public:
    virtual ~DictationCapturing() = default;
    // The error is the sentence shown to the user. Opening and closing the stream wait for the
    // sound server, so both resume later on the main thread.
    virtual QCoro::Task<std::expected<void, QString>> start(std::optional<QString> microphoneID) = 0;
    virtual QCoro::Task<std::vector<float>> stop() = 0;
    virtual std::vector<float> currentSamples() const = 0;
    virtual bool isBluetooth() const = 0;
};

class DictationPanelPresenting {
public:
    virtual ~DictationPanelPresenting() = default;
    virtual DictationDisplayState& state() = 0;
    std::function<void()> onAccept;
    std::function<void()> onCancel;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// What the coordinator needs of the text injector and the window system.
class DictationInjecting {
public:
    virtual ~DictationInjecting() = default;
    virtual bool isRunning(const DesktopWindow& application) = 0;
    virtual void activate(const DesktopWindow& application) = 0;
    virtual bool canInject(const DesktopWindow& application) = 0;
    virtual bool isTrusted() = 0;
    virtual void enqueue(DeliveryRequest request) = 0;
    // Runs `then` once every delivery queued so far has ended.
    virtual void afterQueued(std::function<void()> then) = 0;
};

struct DictationField {
    InjectableTextView* editor = nullptr;
    bool isTranscribing = false;
    bool operator==(const DictationField&) const = default;
};

class DictationCoordinator : public QObject {
public:
    enum class Phase { idle, starting, listening, transcribing, stopping };
    // How the dictation shortcut is bound, for hold to talk.
    enum class Binding { none, holdable, notHoldable };

    struct Services {
        std::function<DictationSettingsValues()> settings;
        std::function<void(bool)> writeEnabled;
        std::function<Binding()> binding;
        // What else uses the dictation shortcut (a holdable one), or none.
        std::function<std::optional<QString>()> shortcutConflict;
        // Whether the X server tells a held key from repeated presses; none: it does.
        std::function<bool()> detectableAutoRepeat;
        std::function<bool(DictationModel)> isInstalled;
        // Why no dictation can run at all (the speech worker is missing), or none.
        std::function<std::optional<QString>()> unavailableReason;
        // The transcript or the sentence to show. Cancelling the token ends the speech worker;
        // live chunks pass a token that is never cancelled.
        std::function<QCoro::Task<std::expected<QString, QString>>(std::vector<float>, DictationModel, std::optional<QString>,
                                                                  CancellationToken)>
            transcribe;
        // Ends a download and the speech worker.
        std::function<QCoro::Task<void>()> cancelAndRelease;
        std::function<void()> terminateModels;
        // The sentence to show when the download failed, none when it succeeded or was cancelled.
        std::function<QCoro::Task<std::optional<QString>>(DictationModel)> download;
        std::function<std::optional<InjectionTarget>()> currentTarget;
        // Answered later: another program's field is read over the accessibility bus.
        std::function<QCoro::Task<std::optional<DictationTextFormatter::Context>>(const std::optional<InjectionTarget>&)> caretContext;
        std::function<void(const QString&)> copyText;
        // False when the token was cancelled before the time passed.
        std::function<QCoro::Task<bool>(Duration, CancellationToken)> wait;
        std::function<void(const QString&)> showMessage;
        // Opens the settings at the dictation pane, where the missing model is downloaded: the
        // message names "Settings", which on the desktop could be its own.
        std::function<void()> openModelSettings;
        std::function<void(std::function<void(bool)>)> confirmEnable;
        std::function<void()> bringToFront;
        std::function<void()> duck;
        std::function<void()> restore;
        std::function<void()> restoreNow;
    };

    DictationCoordinator(Services services, DictationCapturing& capture, DictationPanelPresenting& panel, DictationInjecting& injector,
                         DictationCueRunner& cues, QObject* parent = nullptr);
    ~DictationCoordinator() override;

    Observable<std::optional<DictationField>> field;

    void hotKeyPressed();
    void hotKeyReleased();
    void cancel();
    void toggle(InjectableTextView& editor);
    void start(std::optional<InjectionTarget> target);
    void finish();
    void setEnabled(bool enabled);
    QCoro::Task<void> downloadModel(DictationModel model);
    std::optional<QString> holdToTalkProblem() const;
    void shutdown();
    // The capture's level reports, on the main thread.
    void handleLevels(const std::vector<float>& levels);

    Phase phase() const { return m_phase; }
    bool isEnabling() const { return m_enableTask != nullptr; }
    std::size_t liveOffset() const { return m_liveOffset; }
    const QString& liveText() const { return m_liveText; }

    // A step's handle: cancelled by its owner, awaited by later steps.
    struct Step;

private:
    bool isCurrent(const QUuid& token) const { return m_token == token; }
    void show(const QString& text);
    void reset(bool cancelTranscription);
    void playStartCue();
    void startLiveInsertion(const QUuid& token);
    QCoro::Task<void> runCue(QUuid token, std::shared_ptr<Step> step);
    QCoro::Task<void> runTranscription(QUuid token, std::shared_ptr<Step> step, std::shared_ptr<Step> live, DictationModel model,
                                       std::optional<QString> language);
    QCoro::Task<void> runStart(QUuid token, std::shared_ptr<Step> step, std::optional<QString> microphone);
    QCoro::Task<void> runStop(QUuid token, std::shared_ptr<Step> step, std::shared_ptr<Step> start, std::shared_ptr<Step> transcription,
                              std::shared_ptr<Step> live);
    QCoro::Task<void> runLiveLoop(QUuid token, std::shared_ptr<Step> step);
    QCoro::Task<void> insertLiveChunk(QUuid token);
    QCoro::Task<void> waitForDeliveries();
    QCoro::Task<std::optional<DictationTextFormatter::Context>> formatterContext();
    void deliver(const QString& text, const QUuid& token, std::function<void()> delivered, std::function<void()> failed);
    void finishWithLiveText(DictationDestination destination);
    void clearField();

    Services m_services;
    DictationCapturing& m_capture;
    DictationPanelPresenting& m_panel;
    DictationInjecting& m_injector;
    DictationCueRunner& m_cues;

    Phase m_phase = Phase::idle;
    QUuid m_token = QUuid::createUuid();
    std::shared_ptr<Step> m_enableTask;
    std::shared_ptr<Step> m_startTask;
    std::shared_ptr<Step> m_transcriptionTask;
    std::shared_ptr<Step> m_liveTask;
    std::shared_ptr<Step> m_stopTask;
    std::shared_ptr<Step> m_cueTask;
    std::size_t m_liveOffset = 0;
    QString m_liveText;
    // Held to talk on a key combination, the X server sends every key to the shortcut's grab
    // until the key is released: live pieces typed then are lost. They wait here, unformatted,
    // and go in at the release, before the rest.
    bool m_holdsLivePieces = false;
    QString m_heldLiveText;
    bool m_liveDeliveryFailed = false;
    std::optional<QUuid> m_pendingStartCue;
    bool m_finishWhenStarted = false;
    std::optional<InjectionTarget> m_target;
};

// Why holding the shortcut cannot work: a binding that cannot be held, one another action uses
// (`conflict` names it), or an X server that reports a held key as repeated presses; none when
// holding works or nothing is bound.
std::optional<QString> dictationHoldToTalkProblem(DictationCoordinator::Binding binding, const std::optional<QString>& conflict,
                                                  bool detectableAutoRepeat);

} // namespace kv
