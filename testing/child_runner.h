#pragma once
// Running a child from a test: the argv runs to its end with its output captured, and never
// for longer than the deadline (a hung child fails the test instead of hanging it).

#include "platform/process.h"

#include <chrono>
#include <string>
#include <vector>

namespace kv::testing {

// Runs argv[0] with the rest as arguments; standard error is merged into the output. A child
// that cannot start gives status 127 and the error's text as output.
inline CapturedRun runChild(const std::vector<std::string>& argv,
                            std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    ProcessSpec spec;
    spec.executable = argv.empty() ? std::string() : argv.front();
    if (argv.size() > 1)
        spec.arguments.assign(argv.begin() + 1, argv.end());
    spec.mergeStandardError = true;
    CaptureLimits limits;
    limits.timeLimit = deadline;
    limits.grace = std::chrono::milliseconds(500);
    auto run = runCaptured(spec, limits);
    if (!run) {
        CapturedRun failed;
        failed.status = ExitStatus{false, 127};
        failed.output = run.error().message();
        return failed;
    }
    return *run;
}

} // namespace kv::testing
