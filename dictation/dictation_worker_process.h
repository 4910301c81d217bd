#pragma once
// The running speech worker (libexec/kestrova/voxscribe): its standard input takes request
// frames and sample blocks, its standard output gives the replies, its standard error is
// discarded. Exchanges run one after another on the worker's own thread; a watchdog on the
// boot-time clock ends a process that takes too long, counting time the computer sleeps.
// Create, use and destroy on the main thread.

#include "dictation/dictation_worker.h"
#include "platform/clock.h"
#include "platform/process.h"

#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class WakeSignal;

class DictationWorkerProcess final : public DictationWorker {
public:
    struct Options {
        // How long an exchange of n samples may take before the process is ended; none: the
        // standard time-out.
        std::function<Duration(std::int64_t sampleCount)> timeout;
        // After SIGTERM, how long before SIGKILL.
        Duration grace = std::chrono::seconds(2);
    };

    // 60 s plus 2 s per whole second of audio: loading the model counts too.
    static Duration watchdogTimeout(std::int64_t sampleCount);

    // The error is a sentence for the log and the user ("no such file", …).
    static std::expected<std::unique_ptr<DictationWorkerProcess>, QString> launch(const QString& executable,
                                                                                const QStringList& arguments,
                                                                                Options options);
    ~DictationWorkerProcess() override;

    QCoro::Task<std::expected<QString, DictationWorkerError>> transcribe(std::vector<float> samples, DictationWire::Request request,
                                                                       std::function<void()> onReady) override;
    QCoro::Task<void> stop() override;
    void terminate() override;
    bool isRunning() const override;

    // How the process ended, once something here has waited for it.
    std::optional<ExitStatus> exitStatus() const;
    std::int64_t pid() const;

    struct Shared;

private:
    DictationWorkerProcess(std::shared_ptr<Shared> shared, Options options);

    std::shared_ptr<Shared> m_shared;
    Options m_options;
    // Whether this object still exists, for replies coming back from the exchange thread.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    // The serial queue of exchanges and of the final closing of the pipes.
    QThreadPool m_queue;
    // The exchanges' watchdogs, stopped when this goes: an exchange whose answer no one waits
    // for any more (the program quits) would keep its thread for the whole time-out.
    std::vector<std::weak_ptr<WakeSignal>> m_watchdogs;
};

} // namespace kv
