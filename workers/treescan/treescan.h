#pragma once

namespace kv::treescan {

enum ExitStatus : int {
    Written = 0,
    WriteFailed = 1,
    BadInput = 2,
};

// The whole program; returns the exit status.
int run(int argc, char** argv);

// The number of processors this process may run on, at least 1.
int activeProcessorCount();

} // namespace kv::treescan
