/*
 * Lowers the volume of the default audio output to a tenth while dictation runs and brings it back
 * afterwards, gradually or in one write. Requests become transitions that run one after another: a
 * new request cancels the latest one, then waits for it to end before touching the device. The
 * original volume lives in `m_snapshot` while the object holds a device, and in a file that lets a
 * later run put the volume back. A volume that no longer matches what was last set counts as the
 * user's own choice, so it stays and the stored state is dropped.
 */
#include "dictation/dictation_audio_ducker.h"

#include "platform/async.h"
#include "platform/coro_sleep.h"
#include "platform/whole_save_file.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <chrono>

// Coroutine bodies here keep to plain locals: g++ 12 destroys some temporaries twice inside a
// coroutine frame (conditional expressions, braced temporaries in co_return).

namespace kv {
namespace {

Q_LOGGING_CATEGORY(lcVolume, "com.kestrova.DictationVolume")

using LoadResult = std::expected<std::optional<DictationVolumeSnapshot>, QString>;
using FileResult = std::expected<void, QString>;

// An absent file is a normal result (`nullopt`, nothing to recover), while a file that can't be
// opened or parsed is an error. Callers depend on the difference: the first lets ducking go ahead,
// the second stops it.
LoadResult loadFile(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    const auto snapshot = DictationVolumeSnapshot::fromJson(file.readAll());
    if (!snapshot)
        return std::unexpected(snapshot.error());
    return *snapshot;
}

FileResult saveFile(const QString& path, const DictationVolumeSnapshot& snapshot)
{
    // `mkpath` also succeeds when the folder exists already, so it can run before each save.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return std::unexpected(QStringLiteral("The folder of the saved dictation volume couldn't be created."));
    WholeSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.errorString());
    // Narrowed to the owner before any content is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(snapshot.toJson());
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

FileResult removeFileAt(const QString& path)
{
    QFile file(path);
    // A missing file counts as removed, so cleanup may run when nothing was ever saved or when an
    // earlier step has removed it.
    if (!file.exists() || file.remove())
        return {};
    return std::unexpected(file.errorString());
}

} // namespace

DictationAudioDucker::DictationAudioDucker(QString filePath, DefaultOutput defaultOutput, ResolveOutput resolveOutput, QObject* parent)
    : QObject(parent), m_filePath(std::move(filePath)), m_defaultOutput(std::move(defaultOutput)), m_resolveOutput(std::move(resolveOutput))
{
}

DictationAudioDucker::~DictationAudioDucker()
{
    // Older unfinished transitions were cancelled when `schedule` replaced them, so cancelling the
    // newest leaves none uncancelled. Coroutines still suspended see this through their token or
    // their `QPointer` and stop before using members.
    if (m_transition)
        m_transition->cancel.cancel();
}

void DictationAudioDucker::duck()
{
    schedule(Step::duck);
}

void DictationAudioDucker::restore()
{
    // A duck still in flight may not have taken its snapshot yet, so a pending transition is
    // reason enough to schedule: doing so cancels that duck. With neither, there is nothing to
    // restore.
    if (m_snapshot || m_transition)
        schedule(Step::restore);
}

void DictationAudioDucker::restoreSavedVolume()
{
    schedule(Step::recover);
}

void DictationAudioDucker::restoreNow()
{
    schedule(Step::restoreNow);
}

QCoro::Task<void> DictationAudioDucker::waitForTransitions()
{
    // Also ends when the ducker is destroyed during a sleep. Transitions scheduled meanwhile are
    // waited for too, including the restore that follows a failure, because `m_transition` is
    // cleared only by the newest one.
    QPointer<DictationAudioDucker> self(this);
    while (self && self->m_transition)
        co_await kv::sleepFor(std::chrono::milliseconds(5));
}

void DictationAudioDucker::schedule(Step step)
{
    // The new run shares ownership of its predecessor, which keeps the `finished` flag readable
    // after `m_transition` points elsewhere.
    std::shared_ptr<Transition> previous = m_transition;
    if (previous)
        previous->cancel.cancel();
    auto transition = std::make_shared<Transition>();
    m_transition = transition;
    // Runs on: QCoro tasks keep going when their handle is dropped.
    (void)run(step, transition, previous);
}

QCoro::Task<void> DictationAudioDucker::run(Step step, std::shared_ptr<Transition> transition, std::shared_ptr<Transition> previous)
{
    QPointer<DictationAudioDucker> self(this);
    // A step starts only once the one before it has ended, from whatever volume it left.
    co_await kv::sleepFor(std::chrono::milliseconds(0));
    // Waiting for the direct predecessor is enough, as that one waited for its own. With duck,
    // restore, duck in quick succession, the last duck waits for the restore, which waits for the
    // first duck. Each exit below must set `finished`, or the successor would poll forever.
    while (previous && !previous->finished)
        co_await kv::sleepFor(std::chrono::milliseconds(2));
    if (!self) {
        transition->finished = true;
        co_return;
    }
    CancellationToken token = transition->cancel.token();
    Step next = step;
    if (step == Step::restoreNow) {
        // Asked for at once: the volume goes back even when a later request has cancelled this
        // transition already; only the recovery after it can be cancelled.
        co_await restoreAtOnce();
        if (!self) {
            transition->finished = true;
            co_return;
        }
        // The saved file is still there after the immediate restore. Recovery removes it, and
        // tries the write again if the volume still matches the file.
        next = Step::recover;
    }
    if (token.isCancelled()) {
        transition->finished = true;
        co_return;
    }
    StepResult result = co_await perform(next, token);
    if (!self) {
        transition->finished = true;
        co_return;
    }
    // Runs before `finished` is set: a restore scheduled by `failed` becomes the successor of this
    // transition and starts only after the next line. It also replaces `m_transition`, so the
    // check below leaves the new one in place.
    if (!result)
        failed(result.error());
    transition->finished = true;
    if (!token.isCancelled() && m_transition == transition)
        m_transition.reset();
}

void DictationAudioDucker::failed(const StepError& error)
{
    if (error.cancelled)
        return;
    qCWarning(lcVolume, "Couldn't update dictation volume: %s", qPrintable(error.message));
    // This can't loop: `restoreAtOnce` drops the snapshot even if its write fails, so a failure in
    // the recovery after it finds none and is only logged.
    if (m_snapshot)
        restoreNow();
}

QCoro::Task<DictationAudioDucker::StepResult> DictationAudioDucker::perform(Step step, CancellationToken token)
{
    if (step == Step::duck) {
        StepResult result = co_await performDuck(token);
        co_return result;
    }
    if (step == Step::restore) {
        if (!m_snapshot)
            co_return StepResult();
        const float original = m_snapshot->volume.original;
        StepResult result = co_await ramp(original, true, token);
        co_return result;
    }
    // Whether a file is still waiting for its device matters to `performDuck` only; here both
    // answers count as success.
    std::expected<bool, StepError> recovered = co_await recoverSavedVolume(token);
    if (!recovered)
        co_return std::unexpected(recovered.error());
    co_return StepResult();
}

QCoro::Task<void> DictationAudioDucker::restoreAtOnce()
{
    QPointer<DictationAudioDucker> self(this);
    if (!m_snapshot)
        co_return;
    // A copy, because the member can't be relied on once the device calls below suspend.
    const Held held = *m_snapshot;
    std::expected<float, QString> current = co_await read(held.output);
    if (!self)
        co_return;
    // A volume that cannot be read is left as it is, without a word.
    if (current && held.volume.matches(*current)) {
        std::expected<void, QString> written = co_await write(held.output, held.volume.original);
        if (!self)
            co_return;
        if (!written)
            qCWarning(lcVolume, "Couldn't restore dictation volume: %s", qPrintable(written.error()));
    }
    m_snapshot.reset();
}

QCoro::Task<DictationAudioDucker::StepResult> DictationAudioDucker::performDuck(CancellationToken token)
{
    // Every call to a device returns to a ducker that may be gone by then.
    QPointer<DictationAudioDucker> self(this);
    StepError gone;
    gone.cancelled = true;
    if (m_snapshot) {
        // Taken from the original and not from the current volume, so repeated ducks don't add up:
        // 0.8 goes to 0.08 and stays there instead of falling to 0.008.
        const float target = m_snapshot->volume.original * 0.1f;
        StepResult again = co_await ramp(target, false, token);
        co_return again;
    }
    // Leftover state is settled first. Otherwise an already lowered volume could be taken for the
    // original, and the first save of the ramp would overwrite the only record of the real one.
    std::expected<bool, StepError> recovered = co_await recoverSavedVolume(token);
    if (!recovered)
        co_return std::unexpected(recovered.error());
    if (!*recovered)
        co_return StepResult(); // a saved state is still pending: nothing is ducked
    if (token.isCancelled()) {
        // Also how a ducker that is gone stops its step.
        StepError error;
        error.cancelled = true;
        co_return std::unexpected(error);
    }
    std::expected<std::optional<Output>, QString> output = co_await findDefaultOutput();
    if (!self)
        co_return std::unexpected(gone);
    if (!output) {
        StepError error;
        error.message = output.error();
        co_return std::unexpected(error);
    }
    if (!*output)
        co_return StepResult();
    std::expected<float, QString> volume = co_await read(**output);
    if (!self)
        co_return std::unexpected(gone);
    if (!volume) {
        StepError error;
        error.message = volume.error();
        co_return std::unexpected(error);
    }
    const float v = *volume;
    // The negated range test also rejects NaN, for which both comparisons are false. A volume of
    // zero can't go lower, and without a device UID a later recovery couldn't find the device.
    if ((**output).deviceUID.isEmpty() || !(v >= 0.0f && v <= 1.0f) || v == 0.0f)
        co_return StepResult();
    Held held;
    held.output = **output;
    held.volume.deviceUID = held.output.deviceUID;
    held.volume.original = v;
    // Starting with `lastSet` at the volume just read gives the ramp's first check a value to
    // compare against.
    held.volume.lastSet = v;
    m_snapshot = held;
    StepResult ramped = co_await ramp(v * 0.1f, false, token);
    co_return ramped;
}

// Yields true when no saved state is left and false when its device is absent. On an error from
// the device the file stays, so a later attempt can use it.
QCoro::Task<std::expected<bool, DictationAudioDucker::StepError>> DictationAudioDucker::recoverSavedVolume(CancellationToken token)
{
    QPointer<DictationAudioDucker> self(this);
    StepError gone;
    gone.cancelled = true;
    LoadResult loaded = co_await load();
    if (!loaded) {
        StepError error;
        error.message = loaded.error();
        co_return std::unexpected(error);
    }
    if (!*loaded)
        co_return true;
    if (token.isCancelled()) {
        StepError error;
        error.cancelled = true;
        co_return std::unexpected(error);
    }
    const DictationVolumeSnapshot saved = **loaded;
    // Unusable content is deleted, since keeping it would stop ducking at each attempt.
    if (!saved.isValid()) {
        FileResult removed = co_await removeFile();
        if (!removed) {
            StepError error;
            error.message = removed.error();
            co_return std::unexpected(error);
        }
        co_return true;
    }
    std::expected<std::optional<Output>, QString> output = co_await findOutput(saved.deviceUID);
    if (!self)
        co_return std::unexpected(gone);
    if (!output) {
        StepError error;
        error.message = output.error();
        co_return std::unexpected(error);
    }
    if (!*output)
        co_return false; // the device is away: the file waits for it
    std::expected<float, QString> volume = co_await read(**output);
    if (!self)
        co_return std::unexpected(gone);
    if (!volume) {
        StepError error;
        error.message = volume.error();
        co_return std::unexpected(error);
    }
    // Writes only if the device still has a volume set by the ducker and isn't at the original
    // already. In the other cases the volume is left alone, and the file is removed all the same.
    if (saved.matches(*volume) && *volume != saved.original) {
        std::expected<void, QString> written = co_await write(**output, saved.original);
        if (!self)
            co_return std::unexpected(gone);
        if (!written) {
            StepError error;
            error.message = written.error();
            co_return std::unexpected(error);
        }
    }
    FileResult removed = co_await removeFile();
    if (!removed) {
        StepError error;
        error.message = removed.error();
        co_return std::unexpected(error);
    }
    co_return true;
}

void DictationAudioDucker::dropSnapshot()
{
    // Clears the state in memory only; callers remove the file themselves.
    m_snapshot.reset();
}

// Moves the held device to `target` in 16 equal steps from its current volume, so a ramp that
// follows a cancelled one continues without a jump. Being cancelled keeps both snapshot and file,
// which the next step needs.
QCoro::Task<DictationAudioDucker::StepResult> DictationAudioDucker::ramp(float target, bool restoring, CancellationToken token)
{
    QPointer<DictationAudioDucker> self(this);
    StepError cancelled;
    cancelled.cancelled = true;
    if (!m_snapshot)
        co_return StepResult();
    // Steps never overlap, so the device stays the one of this ramp while its calls run.
    const Output output = m_snapshot->output;
    std::expected<float, QString> current = co_await read(output);
    if (!self)
        co_return std::unexpected(cancelled);
    if (!current) {
        StepError error;
        error.message = current.error();
        co_return std::unexpected(error);
    }
    if (!m_snapshot->volume.matches(*current)) {
        // The user changed the volume: theirs stays.
        dropSnapshot();
        FileResult removed = co_await removeFile();
        if (!removed) {
            StepError error;
            error.message = removed.error();
            co_return std::unexpected(error);
        }
        co_return StepResult();
    }
    if (token.isCancelled())
        co_return std::unexpected(cancelled);
    const float start = *current;
    for (int n = 1; n <= 16; ++n) {
        // From 0.8 to 0.08 each step is -0.045: 0.755 at n = 1, 0.44 at n = 8, and 0.08 at n = 16,
        // where the factor is exactly 1. Computing from `start` keeps device rounding from
        // accumulating.
        const float value = start + static_cast<float>(n) * (target - start) * 0.0625f;
        const DictationVolumeSnapshot before = m_snapshot->volume;
        DictationVolumeSnapshot announced = before;
        announced.lastSet = value;
        // The file is written before the device and names both values, for example `lastSet` 0.755
        // and `previous` 0.8. If the process ends between the save and the write, the file still
        // describes the volume found later.
        announced.previous = before.lastSet;
        FileResult saved = co_await save(announced);
        if (!saved) {
            StepError error;
            error.message = saved.error();
            co_return std::unexpected(error);
        }
        // The token is checked before `m_snapshot` is touched: the ducker may have been destroyed
        // during the save, and its destructor cancels the token.
        if (token.isCancelled())
            co_return std::unexpected(cancelled);
        if (!m_snapshot)
            co_return StepResult();
        std::expected<float, QString> now = co_await read(output);
        if (!self)
            co_return std::unexpected(cancelled);
        if (!now) {
            StepError error;
            error.message = now.error();
            co_return std::unexpected(error);
        }
        // Compared with the state before the announcement, as the new value hasn't been written
        // yet. This catches a change the user made during the save or the pause.
        if (!before.matches(*now)) {
            dropSnapshot();
            FileResult removed = co_await removeFile();
            if (!removed) {
                StepError error;
                error.message = removed.error();
                co_return std::unexpected(error);
            }
            co_return StepResult();
        }
        std::expected<void, QString> written = co_await write(output, value);
        if (!self)
            co_return std::unexpected(cancelled);
        if (!written) {
            StepError error;
            error.message = written.error();
            co_return std::unexpected(error);
        }
        std::expected<float, QString> readBack = co_await read(output);
        if (!self)
            co_return std::unexpected(cancelled);
        if (!readBack) {
            StepError error;
            error.message = readBack.error();
            co_return std::unexpected(error);
        }
        // The device may store a rounded value, so the one it reports is kept; comparing with the
        // requested value could mistake rounding for a change by the user.
        m_snapshot->volume.lastSet = *readBack;
        m_snapshot->volume.previous.reset();
        // No pause after the last step, so the pauses add up to 15 × 30 = 450 ms.
        if (n < 16) {
            co_await kv::sleepFor(std::chrono::milliseconds(30));
            if (token.isCancelled())
                co_return std::unexpected(cancelled);
            if (!m_snapshot)
                co_return StepResult();
        }
    }
    // After a duck both snapshot and file stay, as they hold the original volume that the later
    // restore needs.
    if (restoring) {
        dropSnapshot();
        FileResult removed = co_await removeFile();
        if (!removed) {
            StepError error;
            error.message = removed.error();
            co_return std::unexpected(error);
        }
    }
    co_return StepResult();
}

// The output is taken by value and copied into the lambda, so the device call depends on neither
// the caller's object nor the ducker while this coroutine is suspended.
QCoro::Task<std::expected<float, QString>> DictationAudioDucker::read(Output output)
{
    QFuture<std::expected<float, QString>> future = futureOffMain([output] { return output.read(); });
    std::expected<float, QString> result = co_await future;
    co_return result;
}

QCoro::Task<std::expected<void, QString>> DictationAudioDucker::write(Output output, float value)
{
    QFuture<std::expected<void, QString>> future = futureOffMain([output, value] { return output.write(value); });
    std::expected<void, QString> result = co_await future;
    co_return result;
}

QCoro::Task<std::expected<std::optional<DictationAudioDucker::Output>, QString>> DictationAudioDucker::findDefaultOutput()
{
    // Copied to a local so that the lambda captures the function itself and not `this`.
    const DefaultOutput find = m_defaultOutput;
    QFuture<std::expected<std::optional<Output>, QString>> future = futureOffMain([find] { return find(); });
    std::expected<std::optional<Output>, QString> result = co_await future;
    co_return result;
}

QCoro::Task<std::expected<std::optional<DictationAudioDucker::Output>, QString>> DictationAudioDucker::findOutput(QString deviceUID)
{
    const ResolveOutput find = m_resolveOutput;
    QFuture<std::expected<std::optional<Output>, QString>> future = futureOffMain([find, deviceUID] { return find(deviceUID); });
    std::expected<std::optional<Output>, QString> result = co_await future;
    co_return result;
}

QCoro::Task<LoadResult> DictationAudioDucker::load()
{
    const QString path = m_filePath;
    QFuture<LoadResult> future = futureOffMain([path] { return loadFile(path); });
    LoadResult result = co_await future;
    co_return result;
}

// The snapshot is passed by value: the file gets the state as it was at the call, whatever happens
// to `m_snapshot` meanwhile.
QCoro::Task<FileResult> DictationAudioDucker::save(DictationVolumeSnapshot snapshot)
{
    const QString path = m_filePath;
    QFuture<FileResult> future = futureOffMain([path, snapshot] { return saveFile(path, snapshot); });
    FileResult result = co_await future;
    co_return result;
}

QCoro::Task<FileResult> DictationAudioDucker::removeFile()
{
    const QString path = m_filePath;
    QFuture<FileResult> future = futureOffMain([path] { return removeFileAt(path); });
    FileResult result = co_await future;
    co_return result;
}

} // namespace kv
