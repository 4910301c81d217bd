#pragma once
// The store's side of the speech worker link: one running worker process, one exchange at a
// time. The link itself (the process, its pipes, the watchdog) implements this.

#include "dictation/dictation_failure.h"
#include "dictation/dictation_wire.h"

#include <QCoroTask>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

namespace kv {

// A read, write or decoding error of the link, with a sentence for the log.
struct DictationLinkError {
    QString detail;
    bool operator==(const DictationLinkError&) const = default;
};

using DictationWorkerError = std::variant<DictationWire::Failure, DictationLinkError>;

class DictationWorker {
public:
    virtual ~DictationWorker() = default;
    // The transcript. `onReady` runs on the main thread once the worker has loaded the model. Any
    // failure ends the worker process.
    virtual QCoro::Task<std::expected<QString, DictationWorkerError>> transcribe(std::vector<float> samples, DictationWire::Request request,
                                                                               std::function<void()> onReady) = 0;
    // Asks the process to end and waits until it has.
    virtual QCoro::Task<void> stop() = 0;
    // Asks the process to end without waiting.
    virtual void terminate() = 0;
    virtual bool isRunning() const = 0;
};

// Starts a worker; the error is a sentence for the log.
using MakeDictationWorker = std::function<std::expected<std::unique_ptr<DictationWorker>, QString>()>;

} // namespace kv
