#!/bin/sh
# Runs a test program on a single processor, one of those this process may use: everything the
# program sizes by the processor count (the shared thread pool, the search's helpers, a
# worker's threads) then has its smallest size, so that work waiting for another thread of its
# own pool hangs here, on any machine, and not only on a user's one-processor computer.
set -eu
# The processor the reader last ran on is one this process may use; runs started together
# spread over them instead of all queueing on the first.
cpu=$(awk '{ print $39 }' /proc/self/stat)
exec taskset -c "$cpu" "$@"
