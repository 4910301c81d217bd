/*
 * Waits for a duration on the clock that keeps counting while the machine is suspended, and reads
 * that same clock. The wait sleeps in poll on a timer descriptor and the owner's wake descriptor
 * together, so either can end it.
 */
#include "platform/boottime_wait.h"

#include "platform/fd_io.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace kv {

// True means that the time ran out; a wake or a failed poll gives false.
bool waitOnBoottime(Duration duration, const WakeSignal& wake)
{
    const int timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timer < 0) {
        // Without a timer nothing can fire; only the owner's wake ends the wait.
        pollfd only{wake.fd(), POLLIN, 0};
        while (::poll(&only, 1, -1) < 0 && errno == EINTR) {
        }
        return false;
    }
    const auto total = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    itimerspec spec{};
    // A zero value would disarm the timer: fire after one nanosecond instead.
    const std::int64_t due = total > 0 ? total : 1;
    // The kernel wants nanoseconds below one second, so 1.5 s is split into 1 and 500000000.
    spec.it_value.tv_sec = static_cast<time_t>(due / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(due % 1'000'000'000);
    ::timerfd_settime(timer, 0, &spec, nullptr);
    pollfd fds[2] = {{timer, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    bool fired = false;
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the timer, so a wake wins when both are ready at once.
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents != 0) {
            fired = true;
            break;
        }
    }
    ::close(timer);
    return fired;
}

Duration continuousClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace kv
