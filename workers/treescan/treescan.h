#pragma once

namespace kv::treescan {

enum ExitStatus : int {
    Written = 0,
    WriteFailed = 1,
    BadInput = 2,
    // A root resolved but could not be listed: an index without it would pass for complete.
    RootUnreadable = 3,
};

// The whole program; returns the exit status.
int run(int argc, char** argv);

// The number of processors this process may run on, at least 1.
int activeProcessorCount();

} // namespace kv::treescan
