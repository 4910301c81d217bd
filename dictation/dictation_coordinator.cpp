/*
 * Runs one dictation from shortcut or editor button to inserted text. The phase goes from idle
 * through starting, listening and transcribing back to idle; cancelling passes through stopping
 * until the microphone and the speech work have ended. The waiting parts are coroutines on the
 * main thread. Each carries the token of its session and, after a wait, checks that the
 * coordinator still exists and the token is current, since `reset` ends a session by replacing the
 * token. While listening, a loop may insert pieces early; `m_liveOffset` marks how far the
 * recording is used up, and the final transcription takes the rest.
 */
#include "dictation/dictation_coordinator.h"

#include "dictation/dictation_segmentation.h"
#include "platform/callback_answer.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QPointer>

#include <span>

namespace kv {

// Shared between the coordinator and the coroutine it stands for, so either can let go first. The
// coordinator cancels through it, and others wait on it through `ended`.
struct DictationCoordinator::Step {
    CancellationSource cancel;
    bool ended = false;
    std::vector<std::function<void()>> waiters;

    void end()
    {
        // Set before the waiters run, so one that asks again sees an ended step. The list is taken
        // out first, which keeps the loop sound if a waiter adds to it and makes a second `end`
        // harmless.
        ended = true;
        for (auto& waiter : std::exchange(waiters, {}))
            waiter();
    }
};

// Ends a step however its coroutine leaves.
struct DictationStepEnd {
    // Keeps the step alive until the waiters have been woken, even when the coordinator has
    // already dropped it.
    std::shared_ptr<DictationCoordinator::Step> step;
    ~DictationStepEnd() { step->end(); }
};

namespace {

QString coordinatorText(const char* english) { return QCoreApplication::translate("Dictation", english); }

// With fewer samples than this left over, the final transcription is skipped.
constexpr std::size_t kMinimumRest = 1'600;
// The live loop leaves the recording alone until at least this many samples are waiting.
constexpr std::size_t kLivePending = 32'000;
// How much of the end of the live text stands in for the text before the caret when the field
// cannot be read.
constexpr qsizetype kContextCharacters = 512;

// Resumes once the step has ended (at once when it has or there is none).
QCoro::Task<void> ended(std::shared_ptr<DictationCoordinator::Step> step)
{
    if (!step || step->ended)
        co_return;
    CallbackAnswer<void> answer;
    step->waiters.push_back(answer.filler());
    co_await answer;
}

} // namespace

DictationCoordinator::DictationCoordinator(Services services, DictationCapturing& capture, DictationPanelPresenting& panel,
                                           DictationInjecting& injector, DictationCueRunner& cues, QObject* parent)
    : QObject(parent), m_services(std::move(services)), m_capture(capture), m_panel(panel), m_injector(injector), m_cues(cues)
{
}

DictationCoordinator::~DictationCoordinator()
{
    // Cancelling only asks. The coroutines hold their own step and find the `QPointer` empty when
    // they resume. The start step is not among these because `runStart` does not look at its
    // cancellation.
    for (const auto& step : {m_enableTask, m_transcriptionTask, m_liveTask, m_stopTask, m_cueTask})
        if (step)
            step->cancel.cancel();
}

void DictationCoordinator::show(const QString& message)
{
    if (m_services.showMessage)
        m_services.showMessage(message);
}

void DictationCoordinator::clearField()
{
    if (field.value())
        field.set(std::nullopt);
}

void DictationCoordinator::hotKeyPressed()
{
    const DictationSettingsValues settings = m_services.settings();
    // While the last session is still being closed a press is dropped, not remembered.
    if (!settings.enabled || m_phase == Phase::stopping)
        return;
    // Hold to talk ends on the release of the key, so a shortcut whose release cannot be followed
    // is refused before anything starts.
    if (settings.mode == DictationMode::pushToTalk && m_services.binding() != Binding::holdable) {
        show(coordinatorText("Hold to talk needs a key combination or a single modifier"));
        return;
    }
    if (m_phase != Phase::idle) {
        if (settings.mode == DictationMode::toggle) {
            // The microphone is not open yet, so there is nothing to finish; `runStart` does it as
            // soon as it is.
            if (m_phase == Phase::starting)
                m_finishWhenStarted = true;
            else
                finish();
        }
        return;
    }
    start(m_services.currentTarget ? m_services.currentTarget() : std::nullopt);
    // Set after `start`, which can come back still idle when the model is missing, speech is
    // unavailable or the microphone fails at once. With the shortcut held down, live pieces are
    // gathered in `m_heldLiveText` and inserted after the release.
    m_holdsLivePieces = m_phase != Phase::idle && settings.mode == DictationMode::pushToTalk;
}

void DictationCoordinator::hotKeyReleased()
{
    if (m_services.settings().mode != DictationMode::pushToTalk)
        return;
    // A release in any other phase has no effect, for example after a start that failed.
    if (m_phase == Phase::listening)
        finish();
    else if (m_phase == Phase::starting)
        m_finishWhenStarted = true;
}

void DictationCoordinator::toggle(InjectableTextView& editor)
{
    if (!m_services.settings().enabled)
        return;
    if (m_phase == Phase::idle) {
        // Set before `start`, whose early exits clear it again.
        field.set(DictationField{&editor, false});
        start(InjectionTarget::ownEditor(editor));
        // Nothing is held down when an editor starts the dictation, so live pieces go in right
        // away.
        m_holdsLivePieces = false;
        return;
    }
    // Only the editor that began the dictation can end it this way; a call from another one is
    // ignored.
    if (m_phase != Phase::stopping && field.value() && field.value()->editor == &editor) {
        if (m_phase == Phase::starting)
            m_finishWhenStarted = true;
        else
            finish();
    }
}

void DictationCoordinator::start(std::optional<InjectionTarget> target)
{
    const DictationSettingsValues settings = m_services.settings();
    // Checked before the token and the phase change, so a refusal leaves the coordinator idle with
    // nothing to undo.
    if (!m_services.isInstalled(settings.model)) {
        clearField();
        show(coordinatorText("Download the dictation model in Settings first"));
        if (m_services.openModelSettings)
            m_services.openModelSettings();
        return;
    }
    if (m_services.unavailableReason) {
        if (std::optional<QString> reason = m_services.unavailableReason()) {
            clearField();
            show(*reason);
            return;
        }
    }
    // From here on the steps of an earlier session no longer count as current.
    const QUuid token = QUuid::createUuid();
    m_token = token;
    m_phase = Phase::starting;
    m_finishWhenStarted = false;
    m_liveOffset = 0;
    m_liveText.clear();
    m_heldLiveText.clear();
    m_target = std::move(target);
    // With sounds on, ducking waits for the start cue, which `handleLevels` sets off once sound
    // arrives and `runCue` follows with the ducking. Without sounds it happens at once.
    if (settings.playsSounds) {
        m_pendingStartCue = token;
    } else {
        m_pendingStartCue.reset();
        m_services.duck();
    }

    // Kept so that `cancel` can wait for an opening microphone before closing it.
    m_startTask = std::make_shared<Step>();
    (void)runStart(token, m_startTask, settings.microphone);
}

QCoro::Task<void> DictationCoordinator::runStart(QUuid token, std::shared_ptr<Step> step, std::optional<QString> microphone)
{
    QPointer<DictationCoordinator> self(this);
    DictationStepEnd endStep{step};
    QCoro::Task<std::expected<void, QString>> starting = m_capture.start(std::move(microphone));
    std::expected<void, QString> started = co_await std::move(starting);
    // The coordinator may have been destroyed during the wait, so no member may be touched before
    // this check.
    if (!self)
        co_return;
    if (!started) {
        // The failure of a session that was already given up is not shown.
        if (isCurrent(token)) {
            reset(true);
            show(started.error());
        }
        co_return;
    }
    if (!isCurrent(token) || !m_services.settings().enabled) {
        // Stale, or dictation was switched off meanwhile: the microphone goes again.
        QCoro::Task<std::vector<float>> stopping = m_capture.stop();
        std::vector<float> dropped = co_await std::move(stopping);
        co_return;
    }
    // `finish` does nothing outside this phase, so it must be set before the call below. Live
    // insertion starts first too, because `finish` takes over its step and stops it.
    m_phase = Phase::listening;
    m_panel.show();
    startLiveInsertion(token);
    if (m_finishWhenStarted)
        finish();
}

void DictationCoordinator::handleLevels(const std::vector<float>& levels)
{
    m_panel.state().levels.set(levels);
    // The first levels show that the microphone really delivers. A cue left pending by an earlier
    // session has another token and stays silent.
    if (m_pendingStartCue && *m_pendingStartCue == m_token)
        playStartCue();
}

void DictationCoordinator::playStartCue()
{
    // Cleared first, as the next levels would otherwise play the cue again.
    m_pendingStartCue.reset();
    if (m_cueTask)
        m_cueTask->cancel.cancel();
    m_cueTask = std::make_shared<Step>();
    (void)runCue(m_token, m_cueTask);
}

QCoro::Task<void> DictationCoordinator::runCue(QUuid token, std::shared_ptr<Step> step)
{
    QPointer<DictationCoordinator> self(this);
    // Over Bluetooth the cue comes half a second later; cancelling the step ends the wait early.
    if (m_capture.isBluetooth()) {
        (void)co_await m_services.wait(std::chrono::milliseconds(500), step->cancel.token());
        if (!self)
            co_return;
    }
    // Asked again because the session may have ended during the wait. `starting` counts too, since
    // levels can arrive before `runStart` has resumed.
    if (!step->cancel.isCancelled() && isCurrent(token) && (m_phase == Phase::starting || m_phase == Phase::listening)) {
        // Played before the ducking, so the cue is not lowered with the other sound.
        m_cues.play(false);
        m_services.duck();
    }
    step->end();
}

// Ends the listening and hands over to the transcription. The token stays the same, so a live
// chunk still under way may add its text.
void DictationCoordinator::finish()
{
    if (m_phase != Phase::listening)
        return;
    m_phase = Phase::transcribing;
    m_panel.state().phase.set(DictationDisplayState::Phase::transcribing);
    if (field.value())
        field.set(DictationField{field.value()->editor, true});
    const DictationSettingsValues settings = m_services.settings();
    // The end cue needs the sound back at once, so `restoreNow` comes before it; without a cue the
    // plain `restore` is enough.
    if (settings.playsSounds) {
        m_services.restoreNow();
        m_cues.play(true);
    } else {
        m_services.restore();
    }
    // The live loop stops at its next check; a chunk already being transcribed runs to its end
    // (the speech worker keeps its model), and the final transcription waits for it.
    std::shared_ptr<Step> live = std::exchange(m_liveTask, nullptr);
    if (live)
        live->cancel.cancel();
    // Model and language are passed as they are now, so a change in the settings does not reach
    // this transcription.
    m_transcriptionTask = std::make_shared<Step>();
    (void)runTranscription(m_token, m_transcriptionTask, std::move(live), settings.model, settings.language);
}

// Waits for the live loop, takes the recording, inserts held text, transcribes what no live piece
// covered and delivers it. Every early exit either finds the session outdated or resets it, so the
// phase cannot stay at transcribing.
QCoro::Task<void> DictationCoordinator::runTranscription(QUuid token, std::shared_ptr<Step> step, std::shared_ptr<Step> live,
                                                         DictationModel model, std::optional<QString> language)
{
    QPointer<DictationCoordinator> self(this);
    DictationStepEnd endStep{step};

    // A live chunk may still move `m_liveOffset` and add to the live or held text; the remainder
    // can be cut only when these are final.
    co_await ended(live);
    if (!self)
        co_return;
    QCoro::Task<std::vector<float>> stopping = m_capture.stop();
    std::vector<float> samples = co_await std::move(stopping);
    if (!self)
        co_return;
    if (!m_heldLiveText.isEmpty() && isCurrent(token)) {
        // The shortcut is up: what was said while it was held goes in first.
        const QString held = std::exchange(m_heldLiveText, {});
        const std::optional<DictationTextFormatter::Context> context = co_await formatterContext();
        if (!self || !isCurrent(token))
            co_return;
        const QString piece = DictationTextFormatter::format(held, context, m_services.settings().adaptsCapitalization);
        // Counted as inserted before the delivery is known, so the clipboard copy holds it even if
        // the paste fails.
        m_liveText += piece;
        deliver(piece, token, [] {}, [self, token] {
            if (self && self->isCurrent(token))
                self->m_liveDeliveryFailed = true;
        });
    }
    if (!m_liveText.isEmpty() && isCurrent(token)) {
        // Lets the pieces arrive first, so the text around the caret includes them and a failed
        // one is already noted.
        co_await waitForDeliveries();
        if (!self)
            co_return;
    }
    if (!isCurrent(token))
        co_return;

    const DictationSettingsValues settings = m_services.settings();
    // A dictation begun in one of the program's own editors goes there, whatever destination is
    // set.
    const DictationDestination destination = field.value() ? DictationDestination::paste : settings.destination;
    std::vector<float> rest;
    // With 50,000 samples recorded and 40,000 used by live pieces, 10,000 are left. An offset at
    // or past the end leaves `rest` empty.
    if (m_liveOffset < samples.size())
        rest.assign(samples.begin() + static_cast<std::ptrdiff_t>(m_liveOffset), samples.end());
    // Too short to transcribe: the live text stands as the result, and without any the user is
    // told that nothing was recorded.
    if (rest.size() < kMinimumRest) {
        if (!m_liveText.isEmpty()) {
            finishWithLiveText(destination);
        } else {
            reset(false);
            show(coordinatorText("No speech was recorded"));
        }
        co_return;
    }

    // Cancelled through the step when `cancel` resets the session, unlike the live chunks, which
    // get no token.
    std::expected<QString, QString> transcript = co_await m_services.transcribe(std::move(rest), model, language, step->cancel.token());
    if (!self || !isCurrent(token))
        co_return;
    if (!transcript) {
        reset(false);
        show(transcript.error());
        co_return;
    }
    std::optional<DictationTextFormatter::Context> context;
    // A copy has no place in a field, so its text is formatted without surroundings.
    if (destination != DictationDestination::copy) {
        context = co_await formatterContext();
        if (!self || !isCurrent(token))
            co_return;
    }
    const QString formatted = DictationTextFormatter::format(*transcript, context, m_services.settings().adaptsCapitalization);
    const QString full = m_liveText + formatted;
    // Nothing new to insert, for instance after silence; the pieces already inserted decide how
    // the session ends.
    if (formatted.isEmpty()) {
        finishWithLiveText(destination);
        co_return;
    }
    m_panel.hide();
    if (destination == DictationDestination::copy) {
        m_services.copyText(formatted);
        reset(false);
        co_return;
    }
    deliver(
        formatted, token,
        [self, token, destination, full] {
            if (!self || !self->isCurrent(token))
                return;
            // Read before `reset` clears it.
            const bool someFailed = self->m_liveDeliveryFailed;
            if (destination == DictationDestination::both)
                self->m_services.copyText(full);
            self->reset(false);
            if (someFailed && destination != DictationDestination::copy)
                self->show(coordinatorText("Couldn't paste some dictation into this app"));
        },
        [self, token, destination, full] {
            if (!self || !self->isCurrent(token))
                return;
            // `full` was captured by value, so it outlives the clearing of `m_liveText`. For
            // `both` the clipboard still gets the whole text after a failed paste.
            self->reset(false);
            if (destination == DictationDestination::both)
                self->m_services.copyText(full);
            self->show(coordinatorText("Couldn't paste dictation into this app"));
        });
}

// Turns the injector's callback into something a coroutine can wait for.
QCoro::Task<void> DictationCoordinator::waitForDeliveries()
{
    CallbackAnswer<void> answer;
    m_injector.afterQueued(answer.filler());
    co_await answer;
}

void DictationCoordinator::finishWithLiveText(DictationDestination destination)
{
    // Both values are taken before `reset` clears them.
    const QString kept = m_liveText;
    const bool someFailed = m_liveDeliveryFailed;
    reset(false);
    // Without live text the clipboard is left as it was instead of being emptied.
    if (!kept.isEmpty() && destination != DictationDestination::paste)
        m_services.copyText(kept);
    if (destination != DictationDestination::copy && someFailed)
        show(coordinatorText("Couldn't paste some dictation into this app"));
}

// The text at the caret comes first. If it cannot be read, the end of what this session has
// inserted serves as the text before, with nothing after it; without that there is no context.
QCoro::Task<std::optional<DictationTextFormatter::Context>> DictationCoordinator::formatterContext()
{
    QPointer<DictationCoordinator> self(this);
    if (m_services.caretContext) {
        std::optional<DictationTextFormatter::Context> context = co_await m_services.caretContext(m_target);
        if (!self)
            co_return std::nullopt;
        if (context)
            co_return context;
    }
    if (m_liveText.isEmpty())
        co_return std::nullopt;
    co_return DictationTextFormatter::Context(m_liveText.right(kContextCharacters), QString());
}

// Checks the target and queues the piece. When the target cannot take it, `failed` runs before
// this returns, so callers must have their own state in order before the call.
void DictationCoordinator::deliver(const QString& piece, const QUuid& token, std::function<void()> delivered, std::function<void()> failed)
{
    if (!m_target) {
        failed();
        return;
    }
    if (m_target->kind == InjectionTarget::Kind::ownEditor) {
        // The editor may have been closed or made read-only since the dictation began.
        if (!m_target->view || !m_target->view->isEditable()) {
            failed();
            return;
        }
    } else {
        const DesktopWindow& application = m_target->window;
        const bool running = m_injector.isRunning(application);
        if (running)
            m_injector.activate(application);
        if (!running || !m_injector.canInject(application) || !m_injector.isTrusted()) {
            if (m_injector.isRunning(application))
                m_injector.activate(application);
            failed();
            return;
        }
    }
    QPointer<DictationCoordinator> self(this);
    DeliveryRequest request;
    request.onDelivered = std::move(delivered);
    request.onFailed = std::move(failed);
    // Asked for through the `QPointer`, so a request left in the queue after a reset or after the
    // coordinator is gone counts as unwanted.
    request.isStillWanted = [self, token] { return self && self->isCurrent(token); };
    request.target = m_target;
    request.text = piece;
    request.isExplicit = true;
    m_injector.enqueue(std::move(request));
}

void DictationCoordinator::reset(bool cancelTranscription)
{
    // Outdates all that is still running for the session, including a start cue not yet played.
    m_token = QUuid::createUuid();
    // Asked for by `cancel` and by a failed start. The normal endings come from within the
    // transcription itself, which has nothing left to cancel.
    if (cancelTranscription && m_transcriptionTask)
        m_transcriptionTask->cancel.cancel();
    if (m_liveTask)
        m_liveTask->cancel.cancel();
    m_liveTask.reset();
    m_liveOffset = 0;
    m_liveText.clear();
    m_heldLiveText.clear();
    m_holdsLivePieces = false;
    m_liveDeliveryFailed = false;
    m_transcriptionTask.reset();
    m_startTask.reset();
    m_phase = Phase::idle;
    m_target.reset();
    clearField();
    m_panel.hide();
    m_services.restore();
}

void DictationCoordinator::cancel()
{
    // Idle with dictation switched off goes on, so that `runStop` still releases the speech
    // models.
    if (m_phase == Phase::stopping || (m_phase == Phase::idle && m_services.settings().enabled))
        return;
    // Copied because `reset` drops them, and `runStop` has to wait for each.
    std::shared_ptr<Step> start = m_startTask;
    std::shared_ptr<Step> transcription = m_transcriptionTask;
    std::shared_ptr<Step> live = m_liveTask;
    reset(true);
    // After `reset`, which sets idle. This phase keeps a new dictation from starting while the old
    // microphone is still closing.
    m_phase = Phase::stopping;
    m_stopTask = std::make_shared<Step>();
    (void)runStop(m_token, m_stopTask, std::move(start), std::move(transcription), std::move(live));
}

// Closes in order: the start, the microphone, the transcription, the live loop, and then the
// models if dictation is off. Releasing the models earlier would take them from work still
// running.
QCoro::Task<void> DictationCoordinator::runStop(QUuid token, std::shared_ptr<Step> step, std::shared_ptr<Step> start,
                                                std::shared_ptr<Step> transcription, std::shared_ptr<Step> live)
{
    QPointer<DictationCoordinator> self(this);
    // A microphone still opening is closed once it is open.
    co_await ended(start);
    if (!self)
        co_return;
    QCoro::Task<std::vector<float>> stopping = m_capture.stop();
    std::vector<float> dropped = co_await std::move(stopping);
    if (!self)
        co_return;
    co_await ended(transcription);
    if (!self)
        co_return;
    co_await ended(live);
    if (!self)
        co_return;
    if (!m_services.settings().enabled && m_services.cancelAndRelease) {
        co_await m_services.cancelAndRelease();
        if (!self)
            co_return;
    }
    // Idle again only if no later reset has replaced the token given to this stop.
    if (isCurrent(token)) {
        m_phase = Phase::idle;
        m_stopTask.reset();
    }
    step->end();
}

void DictationCoordinator::setEnabled(bool enabled)
{
    if (enabled == m_services.settings().enabled)
        return;
    if (!enabled) {
        // Written before `cancel`, because both `cancel` and `runStop` read the setting to decide
        // whether to release the models.
        m_services.writeEnabled(false);
        if (m_enableTask) {
            m_enableTask->cancel.cancel();
            m_enableTask.reset();
        }
        cancel();
        return;
    }
    // A confirmation is already open; a second one is not asked for.
    if (m_enableTask)
        return;
    if (m_services.bringToFront)
        m_services.bringToFront();
    auto step = std::make_shared<Step>();
    m_enableTask = step;
    QPointer<DictationCoordinator> self(this);
    // Linux asks no permission to record: the confirmation is the whole flow.
    m_services.confirmEnable([self, step](bool confirmed) {
        // Switching off while the question is open cancels the step, so a late "yes" does not
        // switch dictation on again.
        if (!self || step->cancel.isCancelled())
            return;
        if (confirmed)
            self->m_services.writeEnabled(true);
        // Clears only its own step, not one that a newer request has put there.
        if (self->m_enableTask == step)
            self->m_enableTask.reset();
        step->end();
    });
}

QCoro::Task<void> DictationCoordinator::downloadModel(DictationModel model)
{
    QPointer<DictationCoordinator> self(this);
    // A success is not reported here, and a failure is dropped if the coordinator went during the
    // download.
    std::optional<QString> failure = co_await m_services.download(model);
    if (self && failure)
        show(*failure);
}

// Tells the first problem that applies: an unsuitable shortcut, then a conflict, then the X
// server. No shortcut at all is not a problem to report.
std::optional<QString> dictationHoldToTalkProblem(DictationCoordinator::Binding binding, const std::optional<QString>& conflict,
                                                  bool detectableAutoRepeat)
{
    switch (binding) {
    case DictationCoordinator::Binding::none: return std::nullopt;
    case DictationCoordinator::Binding::notHoldable: return coordinatorText("Record a single modifier or a key combination for hold to talk.");
    case DictationCoordinator::Binding::holdable: break;
    }
    if (conflict)
        return coordinatorText("This shortcut is also used by ") + *conflict + coordinatorText(". Record another shortcut.");
    if (!detectableAutoRepeat)
        return coordinatorText("This X server can't tell a held key from a repeating one, so dictation may stop before you release the "
                    "shortcut. Use \"Press to start or stop\" instead.");
    return std::nullopt;
}

std::optional<QString> DictationCoordinator::holdToTalkProblem() const
{
    const Binding binding = m_services.binding();
    std::optional<QString> conflict;
    // A conflict is looked up only for a shortcut that could be held, as any other has its own
    // message already.
    if (binding == Binding::holdable && m_services.shortcutConflict)
        conflict = m_services.shortcutConflict();
    // Without a service to ask, the server is taken to tell held keys apart.
    return dictationHoldToTalkProblem(binding, conflict, !m_services.detectableAutoRepeat || m_services.detectableAutoRepeat());
}

void DictationCoordinator::shutdown()
{
    if (m_enableTask) {
        m_enableTask->cancel.cancel();
        m_enableTask.reset();
    }
    // Only begins the stop; `runStop` goes on by itself and this function does not wait for it.
    cancel();
    if (m_cueTask)
        m_cueTask->cancel.cancel();
    m_services.restoreNow();
    if (m_services.terminateModels)
        m_services.terminateModels();
}

void DictationCoordinator::startLiveInsertion(const QUuid& token)
{
    const DictationSettingsValues settings = m_services.settings();
    // Live pieces are pasted, so a session that only copies gets none; an own editor gets them
    // whatever destination is set.
    if (!(field.value() || settings.destination != DictationDestination::copy) || !settings.liveInsertion)
        return;
    // `finish`, `cancel` and `reset` reach the loop through this step.
    m_liveTask = std::make_shared<Step>();
    (void)runLiveLoop(token, m_liveTask);
}

// Looks at the recording every two seconds, counted from the end of the last chunk, so two chunks
// never run at once.
QCoro::Task<void> DictationCoordinator::runLiveLoop(QUuid token, std::shared_ptr<Step> step)
{
    QPointer<DictationCoordinator> self(this);
    const CancellationToken cancelled = step->cancel.token();
    for (;;) {
        (void)co_await m_services.wait(std::chrono::seconds(2), cancelled);
        if (!self || cancelled.isCancelled())
            break;
        // The settings are read anew each round, so switching live insertion off stops the loop in
        // the middle of a dictation.
        if (!isCurrent(token) || m_phase != Phase::listening || !m_services.settings().liveInsertion)
            break;
        co_await insertLiveChunk(token);
        if (!self || cancelled.isCancelled())
            break;
    }
    // Reached by every way out of the loop, also when the coordinator is gone, so whoever waits
    // for the step is woken.
    step->end();
}

QCoro::Task<void> DictationCoordinator::insertLiveChunk(QUuid token)
{
    namespace seg = dictation_segmentation;
    QPointer<DictationCoordinator> self(this);
    const std::vector<float> samples = m_capture.currentSamples();
    if (!isCurrent(token))
        co_return;
    const std::size_t count = samples.size();
    // Keeps the subtraction below from wrapping around should the recording be shorter than the
    // offset.
    const std::size_t offset = std::min(m_liveOffset, count);
    const std::size_t pending = count - offset;
    const std::span<const float> all(samples);
    if (pending < kLivePending)
        co_return;
    // A piece normally waits for a pause, so as not to cut through a word; from `kForcedChunk` on
    // it is taken without one.
    if (pending < seg::kForcedChunk && !seg::endsInPause(all, offset, count))
        co_return;
    const std::size_t cut = seg::splitPoint(all, offset, count);
    // No new sound before the cut, so there is nothing to send yet.
    if (cut <= offset)
        co_return;
    // May reach back before the offset to give the model some lead-in. Words heard twice that way
    // are taken out by `dropRepeatedWords`.
    const std::size_t begin = seg::contextStart(all, offset);
    std::vector<float> chunk(samples.begin() + static_cast<std::ptrdiff_t>(begin), samples.begin() + static_cast<std::ptrdiff_t>(cut));
    const DictationSettingsValues settings = m_services.settings();
    // Never cancelled: stopping lets this chunk finish instead of ending the speech worker.
    std::expected<QString, QString> transcript = co_await m_services.transcribe(std::move(chunk), settings.model, settings.language, {});
    // After a failure the offset stays, so the same samples are tried again next round or end up
    // in the final transcription.
    if (!self || !transcript || !isCurrent(token))
        co_return;
    // With an offset of 0 and a cut at 36,000 of 40,000 samples, the next piece counts from 36,000
    // and the 4,000 after the cut stay pending. It moves even if no text comes out, so silence is
    // not sent again.
    m_liveOffset = cut;
    if (m_holdsLivePieces) {
        const QString piece = DictationTextFormatter::dropRepeatedWords(transcript->trimmed(), m_heldLiveText);
        // Pieces are joined by one space and not formatted yet; `runTranscription` formats them
        // together once the shortcut is up.
        if (!piece.isEmpty())
            m_heldLiveText += (m_heldLiveText.isEmpty() ? QString() : QStringLiteral(" ")) + piece;
        co_return;
    }
    const std::optional<DictationTextFormatter::Context> context = co_await formatterContext();
    if (!self || !isCurrent(token))
        co_return;
    const QString formatted = DictationTextFormatter::format(*transcript, context, m_services.settings().adaptsCapitalization);
    // Compared after formatting with all that was inserted so far, the overlap being at its end.
    const QString piece = DictationTextFormatter::dropRepeatedWords(formatted, m_liveText);
    if (piece.isEmpty())
        co_return;
    // Added before the delivery is known, so the next piece and the final text follow on from it.
    m_liveText += piece;
    deliver(piece, token, [] {}, [self, token] {
        if (self && self->isCurrent(token))
            self->m_liveDeliveryFailed = true;
    });
}

} // namespace kv
