#pragma once
// Noticing that the program that started the worker is gone. The parent at start is remembered;
// once getppid() names another process the parent has died and the worker was handed to a
// reaper (the first process, or a subreaper such as `systemd --user`, so the new parent is not
// always 1). The kernel also sends a signal at the parent's death, so a worker busy computing
// ends at once instead of at its next check.

namespace kv::voxscribe {

// Remembers the current parent and asks for the death signal. Call once, first thing in main.
// False when the parent was already gone.
bool armParentWatch();
// True once the parent that was current at armParentWatch() has gone.
bool parentGone();

} // namespace kv::voxscribe
