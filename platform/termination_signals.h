#pragma once
// SIGINT and SIGTERM become an orderly quit: the handler only writes a byte to a self-pipe and
// the main thread, woken by the pipe, runs `onSignal`. SIGPIPE is ignored (children get it
// back through the process layer).

#include <functional>

class QObject;

namespace kv {

// Installs the handlers once per process; `onSignal` runs on the thread of `context`.
// A second signal while the first is being handled ends the process at once.
void installTerminationSignals(QObject* context, std::function<void(int signal)> onSignal);

} // namespace kv
