#pragma once
// Lowers the default output's volume to a tenth while the user dictates and brings it back,
// in 16 steps 30 ms apart, never against the user: when the device no longer carries a volume
// the ducker set, it gives up. Every step is announced first in "dictation-volume.json", so a
// volume lowered by a program that died is put back at the next start. Main thread only; the
// file work and every call to a device (a sound server that may hang until its deadline) run
// off it, one step after another, so a restore never reaches a device before the duck before
// it has ended.

#include "dictation/dictation_volume_snapshot.h"
#include "platform/cancellation.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace kv {

class DictationAudioDucker : public QObject {
public:
    // The volume control of one output device (the sound server's sink).
    struct Output {
        QString deviceUID;
        std::function<std::expected<float, QString>()> read;
        std::function<std::expected<void, QString>(float)> write;
    };
    // Errors are sentences for the log.
    using DefaultOutput = std::function<std::expected<std::optional<Output>, QString>()>;
    using ResolveOutput = std::function<std::expected<std::optional<Output>, QString>(const QString& deviceUID)>;

    DictationAudioDucker(QString filePath, DefaultOutput defaultOutput, ResolveOutput resolveOutput, QObject* parent = nullptr);
    ~DictationAudioDucker() override;

    void duck();
    void restore();
    // Puts the volume back without steps, as the next transition: after the running step has
    // stopped at its next point, and before anything asked for later.
    void restoreNow();
    // The first thing the program does at start.
    void restoreSavedVolume();

    bool hasTransition() const { return m_transition != nullptr; }
    bool holdsSnapshot() const { return m_snapshot.has_value(); }
    // Waits, one pending transition after another, until none is left (before quitting).
    QCoro::Task<void> waitForTransitions();

private:
    enum class Step { duck, restore, restoreNow, recover };
    struct Transition {
        CancellationSource cancel;
        bool finished = false;
    };
    struct Held {
        Output output;
        DictationVolumeSnapshot volume;
    };
    // A failed step: cancelled (never reported) or a sentence for the log.
    struct StepError {
        bool cancelled = false;
        QString message;
    };
    using StepResult = std::expected<void, StepError>;

    void schedule(Step step);
    QCoro::Task<void> run(Step step, std::shared_ptr<Transition> transition, std::shared_ptr<Transition> previous);
    QCoro::Task<StepResult> perform(Step step, CancellationToken token);
    QCoro::Task<StepResult> performDuck(CancellationToken token);
    // true: no saved state is pending.
    QCoro::Task<std::expected<bool, StepError>> recoverSavedVolume(CancellationToken token);
    QCoro::Task<StepResult> ramp(float target, bool restoring, CancellationToken token);
    QCoro::Task<void> restoreAtOnce();
    void dropSnapshot();

    QCoro::Task<std::expected<std::optional<DictationVolumeSnapshot>, QString>> load();
    QCoro::Task<std::expected<void, QString>> save(DictationVolumeSnapshot snapshot);
    QCoro::Task<std::expected<void, QString>> removeFile();
    // The device calls, each on the shared pool.
    static QCoro::Task<std::expected<float, QString>> read(Output output);
    static QCoro::Task<std::expected<void, QString>> write(Output output, float value);
    QCoro::Task<std::expected<std::optional<Output>, QString>> findDefaultOutput();
    QCoro::Task<std::expected<std::optional<Output>, QString>> findOutput(QString deviceUID);
    void failed(const StepError& error);

    QString m_filePath;
    DefaultOutput m_defaultOutput;
    ResolveOutput m_resolveOutput;
    std::optional<Held> m_snapshot;
    std::shared_ptr<Transition> m_transition;
};

} // namespace kv
