#include "workers/voxscribe/parent_watch.h"

#include <atomic>
#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

namespace kv::voxscribe {
namespace {

std::atomic<pid_t> g_parent{0};

// The death signal also arrives when only the thread that started us ends while the program
// lives on (the kernel ties it to the creating thread). The parent id tells the two apart: after
// a real death the kernel has already re-parented us when the signal arrives.
void onParentDeathSignal(int)
{
    if (getppid() != g_parent.load(std::memory_order_relaxed))
        _exit(1);
}

} // namespace

bool armParentWatch()
{
    g_parent.store(getppid(), std::memory_order_relaxed);
    struct sigaction action {};
    action.sa_handler = onParentDeathSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // SIGUSR2 rather than SIGTERM: the program stops the worker with SIGTERM, which must keep its
    // default effect.
    if (sigaction(SIGUSR2, &action, nullptr) != 0 || prctl(PR_SET_PDEATHSIG, SIGUSR2) != 0)
        return false;
    // The parent may have died between the two calls above.
    return !parentGone();
}

bool parentGone()
{
    const pid_t parent = g_parent.load(std::memory_order_relaxed);
    return parent != 0 && getppid() != parent;
}

} // namespace kv::voxscribe
