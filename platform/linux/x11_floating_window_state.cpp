#include "platform/floating_window_state.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QByteArray>
#include <algorithm>
#include <map>
#include <set>
#include <cstdlib>
#include <cstring>

namespace kv {

namespace {

class X11FloatingWindowState final : public FloatingWindowState {
public:
    explicit X11FloatingWindowState(X11Session& session) : m_session(session)
    {
        session.internAtoms({
            {&m_state, "_NET_WM_STATE"},
            {&m_above, "_NET_WM_STATE_ABOVE"},
            {&m_sticky, "_NET_WM_STATE_STICKY"},
            {&m_desktop, "_NET_WM_DESKTOP"},
            {&m_windowType, "_NET_WM_WINDOW_TYPE"},
            {&m_typeDock, "_NET_WM_WINDOW_TYPE_DOCK"},
            {&m_frameExtents, "_NET_FRAME_EXTENTS"},
            {&m_wmCheck, "_NET_SUPPORTING_WM_CHECK"},
        });
        int screen = 0;
        const QByteArray display = qgetenv("DISPLAY");
        if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':'))
            screen = display.mid(dot + 1).toInt();
        const QByteArray compositorSelection = "_NET_WM_CM_S" + QByteArray::number(screen);
        session.internAtoms({{&m_compositorSelection, compositorSelection.constData()}});
    }

    void keepAboveOnAllWorkspaces(quintptr windowId) override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = static_cast<xcb_window_t>(windowId);
        if (!c || window == 0 || m_state == XCB_ATOM_NONE)
            return;
        // The window manager hears a state request only for a window it manages: one the toolkit
        // has just been asked to show may not have reached it yet, and the toolkit writes the
        // window's state afresh as it maps it. Asked before it maps, the request is made as the
        // window maps (the manager maps a window once it has taken it on).
        selectOn(window, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
        auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes)
            return;
        if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
            m_waitingForMap.insert(window);
            return;
        }
        m_waitingForMap.erase(window);
        askAboveOnAllWorkspaces(window);
    }

    void takeKeyboardFocus(quintptr windowId) override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = static_cast<xcb_window_t>(windowId);
        if (!c || window == 0)
            return;
        // The current time, not a remembered one: the server ignores a focus change stamped
        // earlier than the last one, and another program may have taken focus since any event
        // this process saw. A window unmapped meanwhile makes the request fail harmlessly.
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        m_session.flush();
    }

    void declareFrameless(quintptr windowId) override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = static_cast<xcb_window_t>(windowId);
        if (!c || window == 0 || m_frameExtents == XCB_ATOM_NONE)
            return;
        // Qt asks for the frame at the window's first ConfigureNotify (its first raise): without
        // _NET_FRAME_EXTENTS it walks the window tree for one, four round trips in the frame that
        // first shows the window where reading the property is one.
        const std::uint32_t none[4] = {0, 0, 0, 0};
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, m_frameExtents, XCB_ATOM_CARDINAL, 32, 4, none);
        m_session.flush();
    }

    bool hasKeyboardFocus(quintptr windowId) const override
    {
        xcb_connection_t* c = m_session.connection();
        if (!c || windowId == 0)
            return false;
        auto reply = xcbReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return reply && reply->focus == static_cast<xcb_window_t>(windowId);
    }

    quintptr keyboardFocusWindow() const override
    {
        xcb_connection_t* c = m_session.connection();
        if (!c)
            return 0;
        auto reply = xcbReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!reply || reply->focus == m_session.root() || reply->focus <= XCB_INPUT_FOCUS_POINTER_ROOT)
            return 0;
        return reply->focus;
    }

    bool keyboardIsUnclaimed() const override
    {
        xcb_connection_t* c = m_session.connection();
        if (!c)
            return false;
        auto focus = xcbReply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!focus)
            return false;
        if (focus->focus <= XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == m_session.root())
            return true;
        if (m_wmCheck == XCB_ATOM_NONE)
            return false;
        auto check = xcbReply(xcb_get_property_reply(
            c, xcb_get_property(c, 0, m_session.root(), m_wmCheck, XCB_ATOM_WINDOW, 0, 1), nullptr));
        if (!check || xcb_get_property_value_length(check.get()) != 4)
            return false;
        const xcb_window_t manager = *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
        if (manager == focus->focus)
            return true;
        // Mutter under X11 puts the keyboard on a window of its own that shows nothing (off the
        // screen) while it counts no window focused: a window made by the window manager's
        // connection (its ids share the manager's check window's client bits), placed off the
        // screen. Its frames and GNOME Shell's own stage, where the user may have the keyboard,
        // are on the screen.
        const std::uint32_t clientBits = ~xcb_get_setup(c)->resource_id_mask;
        if ((focus->focus & clientBits) != (manager & clientBits))
            return false;
        auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, focus->focus), nullptr));
        return geometry && geometry->root != focus->focus
               && (int(geometry->x) + int(geometry->width) <= 0 || int(geometry->y) + int(geometry->height) <= 0);
    }

    bool pointerIsOverDock() const override
    {
        xcb_connection_t* c = m_session.connection();
        if (!c || m_windowType == XCB_ATOM_NONE)
            return false;
        auto pointer = xcbReply(xcb_query_pointer_reply(c, xcb_query_pointer(c, m_session.root()), nullptr));
        if (!pointer)
            return false;
        // From the top-level window under the pointer down to the client inside its frame: a
        // dock names its type, a menu opened from one is a window the manager never manages.
        xcb_window_t window = pointer->child;
        for (int depth = 0; depth < 8 && window != XCB_WINDOW_NONE; ++depth) {
            if (depth == 0) {
                auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
                if (attributes && attributes->override_redirect)
                    return true;
            }
            auto type = xcbReply(xcb_get_property_reply(
                c, xcb_get_property(c, 0, window, m_windowType, XCB_ATOM_ATOM, 0, 16), nullptr));
            if (type && type->format == 32 && xcb_get_property_value_length(type.get()) > 0) {
                const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
                const int count = xcb_get_property_value_length(type.get()) / 4;
                return std::find(atoms, atoms + count, m_typeDock) != atoms + count;
            }
            auto inner = xcbReply(xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr));
            window = inner ? inner->child : xcb_window_t(XCB_WINDOW_NONE);
        }
        return false;
    }

    void stackBelow(quintptr windowId, quintptr otherWindowId) override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = static_cast<xcb_window_t>(windowId);
        auto other = static_cast<xcb_window_t>(otherWindowId);
        if (!c || window == 0 || other == 0)
            return;
        // Siblings only can be stacked against each other: a managed window is stacked by its
        // frame, the ancestor that is a child of the root window.
        for (int depth = 0; depth < 16; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, other), nullptr);
            if (!tree)
                return;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_session.root() || parent == XCB_WINDOW_NONE)
                break;
            other = parent;
        }
        if (other == window)
            return;
        const std::uint32_t values[] = {other, XCB_STACK_MODE_BELOW};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
        m_session.flush();
    }

    bool hasCompositor() const override
    {
        xcb_connection_t* c = m_session.connection();
        if (!c || m_compositorSelection == XCB_ATOM_NONE)
            return false;
        auto cookie = xcb_get_selection_owner(c, m_compositorSelection);
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(c, cookie, nullptr);
        if (!reply)
            return false;
        const bool owned = reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

    Subscription watchCovered(quintptr windowId, std::function<void(bool)> covered) override
    {
        const auto window = static_cast<xcb_window_t>(windowId);
        // Selected on this connection, the toolkit's own selection on the window stays as it is:
        // each client has its own event mask on a window.
        selectOn(window, XCB_EVENT_MASK_VISIBILITY_CHANGE);
        // The selection stays until the window goes (taking it back could name a window the
        // toolkit already destroyed); events nobody watches are dropped.
        return m_session.addEventHandler([window, covered = std::move(covered)](const xcb_generic_event_t* event) {
            if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY)
                return;
            const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
            if (visibility->window == window)
                covered(visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
        });
    }

private:
    void askAboveOnAllWorkspaces(xcb_window_t window)
    {
        xcb_connection_t* c = m_session.connection();
        // A mapped window's state is changed by asking the window manager (EWMH client
        // messages to the root window); 1 = add, source 1 = an application.
        auto send = [&](xcb_atom_t type, std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
            xcb_client_message_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = window;
            event.type = type;
            event.data.data32[0] = d0;
            event.data.data32[1] = d1;
            event.data.data32[2] = d2;
            event.data.data32[3] = 1;
            xcb_send_event(c, 0, m_session.root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        };
        send(m_state, 1, m_above, m_sticky);
        if (m_desktop != XCB_ATOM_NONE)
            send(m_desktop, 0xFFFFFFFFu, 1, 0);
        m_session.flush();
    }

    // What this connection hears of a window: each client has its own event mask on a window,
    // so the toolkit's stays as it is. The selection stays until the window goes (taking it back
    // could name a window the toolkit already destroyed); events nobody watches are dropped.
    void selectOn(xcb_window_t window, std::uint32_t events)
    {
        std::uint32_t& mask = m_masks[window];
        if ((mask & events) == events)
            return;
        mask |= events;
        xcb_change_window_attributes(m_session.connection(), window, XCB_CW_EVENT_MASK, &mask);
        m_session.flush();
    }

    void handle(const xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: {
            const auto* mapped = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (m_waitingForMap.erase(mapped->window))
                askAboveOnAllWorkspaces(mapped->window);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
            m_waitingForMap.erase(destroyed->window);
            m_masks.erase(destroyed->window);
            break;
        }
        default: break;
        }
    }

    X11Session& m_session;
    std::map<xcb_window_t, std::uint32_t> m_masks;
    // Windows asked to stay above on every workspace before they mapped.
    std::set<xcb_window_t> m_waitingForMap;
    Subscription m_events = m_session.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    xcb_atom_t m_state = XCB_ATOM_NONE;
    xcb_atom_t m_above = XCB_ATOM_NONE;
    xcb_atom_t m_sticky = XCB_ATOM_NONE;
    xcb_atom_t m_desktop = XCB_ATOM_NONE;
    xcb_atom_t m_windowType = XCB_ATOM_NONE;
    xcb_atom_t m_typeDock = XCB_ATOM_NONE;
    xcb_atom_t m_frameExtents = XCB_ATOM_NONE;
    xcb_atom_t m_wmCheck = XCB_ATOM_NONE;
    xcb_atom_t m_compositorSelection = XCB_ATOM_NONE;
};

} // namespace

std::unique_ptr<FloatingWindowState> FloatingWindowState::x11(X11Session& session)
{
    return std::make_unique<X11FloatingWindowState>(session);
}

} // namespace kv
