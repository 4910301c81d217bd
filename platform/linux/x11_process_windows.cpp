/*
 * Finds a window by the process id it declares, and can activate it. The lookup walks the root
 * window's client list, reads the pid of each entry and returns the first match that is viewable.
 * Nothing is kept between calls, so activation repeats the lookup and fails when it finds no
 * window.
 */
#include "platform/process_windows.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/window_system.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace kv {

namespace {

std::vector<std::uint32_t> processWindowsCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    auto reply = xcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr));
    // A property of another type is reported with that type but no value, so it ends as an empty
    // vector too.
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 32)
        return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes give 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + count);
}

} // namespace

std::optional<std::uint32_t> mappedWindowOfProcess(X11Session& session, std::int64_t pid)
{
    if (pid <= 0)
        return std::nullopt;
    xcb_connection_t* c = session.connection();
    const xcb_atom_t clientList = xcbAtom(c, "_NET_CLIENT_LIST");
    const xcb_atom_t wmPid = xcbAtom(c, "_NET_WM_PID");
    if (clientList == XCB_ATOM_NONE || wmPid == XCB_ATOM_NONE)
        return std::nullopt;
    for (std::uint32_t window : processWindowsCardinals(c, session.root(), clientList, XCB_ATOM_WINDOW)) {
        const auto owner = processWindowsCardinals(c, window, wmPid, XCB_ATOM_CARDINAL);
        // A window that declares no pid, or is gone by now, gives an empty vector and is passed
        // over.
        if (owner.empty() || static_cast<std::int64_t>(owner.front()) != pid)
            continue;
        auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        // Viewable needs every ancestor mapped too; otherwise the search goes on to the process's
        // next window.
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return window;
    }
    return std::nullopt;
}

bool activateProcessWindow(X11Session& session, std::int64_t pid)
{
    const auto window = mappedWindowOfProcess(session, pid);
    if (!window)
        return false;
    return WindowSystem::x11(session)->activateWindow(*window);
}

} // namespace kv
