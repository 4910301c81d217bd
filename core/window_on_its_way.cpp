/*
 * Keeps one announcer for the whole program in a function-local static: announce() calls it for a
 * token, or returns null while it is empty, and setAnnouncer() swaps it.
 */
#include "core/window_on_its_way.h"

#include <utility>

namespace kv {

namespace {

WindowOnItsWay::Announcer& currentWindowAnnouncer()
{
    static WindowOnItsWay::Announcer announcer;
    return announcer;
}

} // namespace

std::shared_ptr<void> WindowOnItsWay::announce()
{
    const Announcer& announcer = currentWindowAnnouncer();
    return announcer ? announcer() : nullptr;
}

WindowOnItsWay::Announcer WindowOnItsWay::setAnnouncer(Announcer announcer)
{
    return std::exchange(currentWindowAnnouncer(), std::move(announcer));
}

} // namespace kv
