/*
 * Keeps a list of other programs' windows from wlroots foreign-toplevel events and serves it
 * through three window interfaces. Events for a toplevel gather in its Handle, are published on
 * `done`, and then reach the observers; requests go the other way, from an adapter by id to the
 * compositor, whose answer comes back as further events. The adapters share one ForeignToplevels
 * and keep no window state themselves, so a query works on a fresh copy of the list. Listeners
 * must be attached before the events they wait for are dispatched, and callbacks run inside the
 * session's round trips.
 */
#include "platform/linux/wlr_foreign_toplevels.h"

#include "platform/linux/wayland_session.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>
#include <map>

namespace kv {

namespace {

class WlrForeignToplevels;

// One toplevel as the compositor describes it. Events change `pending`; `done` makes it the
// state the program sees, so a half-told change (a new title before its app ID) never shows.
struct Handle {
    // The listeners on a toplevel receive only its Handle, so this is their way back to the map,
    // the activation counter and the observers. The owner holds the Handle, so the pointer cannot
    // outlast it.
    WlrForeignToplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    ForeignToplevels::Toplevel pending;
    ForeignToplevels::Toplevel shown;
    // False until the first `done`; toplevels() leaves the entry out until then.
    bool described = false;
};

class WlrForeignToplevels final : public ForeignToplevels {
public:
    WlrForeignToplevels(WaylandSession& session, zwlr_foreign_toplevel_manager_v1* manager, QString ownAppID)
        : m_session(session), m_manager(manager), m_ownAppID(std::move(ownAppID))
    {
        // Comes before the round trips: libwayland drops events dispatched to a proxy that has no
        // listener.
        zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &kManagerListener, this);
        // The toplevels open now are announced at once; read them before the first question.
        m_session.roundtrip();
        // The first trip brings the handles, whose listeners are attached only in onToplevel; the
        // second leaves time for details sent after that. A toplevel still incomplete here joins
        // the list at its own `done`.
        m_session.roundtrip();
    }

    ~WlrForeignToplevels() override
    {
        // Handle does not destroy its proxy itself. Once a proxy is destroyed, libwayland discards
        // events still queued for it, so none arrives with a freed Handle as its data.
        for (auto& [id, handle] : m_handles)
            zwlr_foreign_toplevel_handle_v1_destroy(handle->handle);
        // Null once onFinished has destroyed the manager; a request on it would then use a freed
        // proxy.
        if (m_manager)
            zwlr_foreign_toplevel_manager_v1_stop(m_manager);
        m_session.flush();
    }

    std::vector<Toplevel> toplevels() const override
    {
        std::vector<Toplevel> list;
        // Ids are handed out in rising order and the map iterates by key, which gives the order of
        // announcement.
        for (const auto& [id, handle] : m_handles)
            if (handle->described && handle->shown.appID != m_ownAppID)
                list.push_back(handle->shown);
        return list;
    }

    // Listeners run before this returns, so observers may be called and Handles erased meanwhile.
    // Do not keep a Handle pointer across it.
    void refresh() override { m_session.roundtrip(); }

    // True means the request was sent, not that the window came forward; that shows later through
    // onState and onDone. The protocol activates on behalf of a seat, so without one nothing is
    // sent.
    bool activate(quintptr id) override
    {
        Handle* handle = find(id);
        if (!handle || !m_session.seat())
            return false;
        zwlr_foreign_toplevel_handle_v1_activate(handle->handle, m_session.seat());
        m_session.flush();
        return true;
    }

    bool minimize(quintptr id) override
    {
        Handle* handle = find(id);
        if (!handle)
            return false;
        zwlr_foreign_toplevel_handle_v1_set_minimized(handle->handle);
        m_session.flush();
        return true;
    }

    // Only a request: the program may keep its window open, and the entry stays until onClosed.
    bool close(quintptr id) override
    {
        Handle* handle = find(id);
        if (!handle)
            return false;
        zwlr_foreign_toplevel_handle_v1_close(handle->handle);
        m_session.flush();
        return true;
    }

private:
    // Null for an id that has closed and for our own windows, so activate, minimize and close
    // cannot touch those. The pointer is good until onClosed erases the entry.
    Handle* find(quintptr id) const
    {
        const auto it = m_handles.find(id);
        return it == m_handles.end() || it->second->shown.appID == m_ownAppID ? nullptr : it->second.get();
    }


    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* toplevel)
    {
        auto* self = static_cast<WlrForeignToplevels*>(data);
        auto handle = std::make_unique<Handle>();
        handle->owner = self;
        handle->handle = toplevel;
        handle->pending.id = self->m_nextID++;
        // Attached within the announcing event, so details that follow in the same batch are not
        // lost. The Handle lives on the heap, so the address given here stays right when the
        // unique_ptr moves into the map.
        zwlr_foreign_toplevel_handle_v1_add_listener(toplevel, &kHandleListener, handle.get());
        self->m_handles.emplace(handle->pending.id, std::move(handle));
    }

    // No new toplevels are announced after this, but the handles already held stay in the map and
    // go on receiving their events.
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager)
    {
        auto* self = static_cast<WlrForeignToplevels*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        self->m_manager = nullptr;
    }

    static void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
    {
        static_cast<Handle*>(data)->pending.title = QString::fromUtf8(title);
    }
    static void onAppID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appID)
    {
        static_cast<Handle*>(data)->pending.appID = QString::fromUtf8(appID);
    }
    // Serves both entering and leaving an output. Neither is used, but libwayland aborts on an
    // event whose listener entry is null.
    static void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
    {
        auto* handle = static_cast<Handle*>(data);
        // The array carries the full set of states, not a change, so a missing state means off:
        // after {activated, fullscreen}, an array of {fullscreen} must clear `activated`.
        handle->pending.activated = handle->pending.minimized = handle->pending.fullScreen = false;
        const auto* values = static_cast<const std::uint32_t*>(states->data);
        // `size` counts bytes: 8 bytes hold two states.
        for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            switch (values[i]) {
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED:
                handle->pending.activated = true;
                break;
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_MINIMIZED:
                handle->pending.minimized = true;
                break;
            case ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_FULLSCREEN:
                handle->pending.fullScreen = true;
                break;
            default:
                break;
            }
        }
    }
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* handle = static_cast<Handle*>(data);
        // Only the step from inactive to active takes a new number; a title change in the active
        // window does not. Activating A, B, then A again leaves A with 3 and B with 2. A window
        // already active at its first `done` is numbered too, since `shown` starts out inactive.
        if (handle->pending.activated && !handle->shown.activated)
            handle->pending.activatedAt = ++handle->owner->m_activations;
        // Copied, not moved: `pending` keeps its values, because a later event may bring only a
        // title and the app ID must survive it.
        handle->shown = handle->pending;
        handle->described = true;
        handle->owner->notifyChanged();
    }
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1* toplevel)
    {
        auto* handle = static_cast<Handle*>(data);
        WlrForeignToplevels* self = handle->owner;
        // Read before the erase, which frees the Handle. Erasing comes before the notices so that
        // observers who ask for the list no longer find the window. Ids of our own windows and of
        // toplevels never described are reported as well.
        const quintptr id = handle->pending.id;
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel);
        self->m_handles.erase(id); // `handle` is gone from here on
        self->notifyClosed(id);
        self->notifyChanged();
    }
    static void onParent(void* data, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1* parent)
    {
        // A null parent clears the flag again, so a window can turn from a dialog back into a
        // standard one.
        static_cast<Handle*>(data)->pending.hasParent = parent != nullptr;
    }

    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManagerListener{onToplevel, onFinished};
    // Entries follow the order of the protocol's events. libwayland keeps the pointer rather than
    // a copy, hence the static storage.
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandleListener{onTitle,  onAppID,  onOutput, onOutput,
                                                                              onState,  onDone,   onClosed, onParent};

    WaylandSession& m_session;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    QString m_ownAppID;
    std::map<quintptr, std::unique_ptr<Handle>> m_handles;
    // Starts at 1, which leaves 0 free to mean no window in activeWindow().
    quintptr m_nextID = 1;
    std::uint64_t m_activations = 0;
};

class ToplevelWindowFrames final : public WindowFrames {
public:
    explicit ToplevelWindowFrames(std::shared_ptr<ForeignToplevels> toplevels) : m_toplevels(std::move(toplevels)) {}

    std::optional<QRect> frame(quintptr) const override { return std::nullopt; }
    std::vector<Screen> placementScreens() const override { return {}; }
    std::vector<Display> displays() const override { return {}; }
    // False for a listed window, nothing for an unknown one, so a caller can tell "cannot be
    // moved" from "not there".
    std::optional<bool> canMove(quintptr window) const override { return find(window) ? std::optional(false) : std::nullopt; }
    std::optional<bool> canResize(quintptr window) const override { return canMove(window); }
    std::optional<QRect> setFrame(quintptr, const QRect&, std::chrono::milliseconds) override { return std::nullopt; }
    Subscription observeDestroyed(std::function<void(quintptr)> callback) override
    {
        return m_toplevels->observeClosed(std::move(callback));
    }
    std::optional<bool> isFullScreen(quintptr window) const override
    {
        const auto t = find(window);
        return t ? std::optional(t->fullScreen) : std::nullopt;
    }
    FullScreenRequest setFullScreen(quintptr, bool) override { return FullScreenRequest::unsupported; }

    std::vector<quintptr> clientList() const override
    {
        std::vector<quintptr> ids;
        for (const auto& t : m_toplevels->toplevels())
            ids.push_back(t.id);
        return ids;
    }
    std::vector<quintptr> stackingOrder() const override
    {
        auto list = m_toplevels->toplevels();
        // The protocol gives no stacking, so the latest activation stands in for it, front first.
        // Windows never activated hold 0 and end up last, in list order thanks to the stable sort:
        // A(1), B(3), C(0), D(0) becomes B, A, C, D.
        std::ranges::stable_sort(list, [](const auto& a, const auto& b) { return a.activatedAt > b.activatedAt; });
        std::vector<quintptr> ids;
        for (const auto& t : list)
            ids.push_back(t.id);
        return ids;
    }
    std::vector<std::optional<Description>> describe(const std::vector<quintptr>& windows) const override
    {
        const auto list = m_toplevels->toplevels();
        std::vector<std::optional<Description>> described;
        for (quintptr window : windows) {
            const auto it = std::ranges::find(list, window, &ForeignToplevels::Toplevel::id);
            if (it == list.end()) {
                // Keeps the answer aligned with the question: for {5, 9} with 9 closed, the result
                // still has two entries, the second empty.
                described.emplace_back();
                continue;
            }
            Description d;
            d.window = window;
            d.pid = it->pid;
            d.instanceName = d.className = it->appID;
            if (!it->appID.isEmpty())
                d.applicationID = it->appID;
            d.title = it->title;
            d.standard = !it->hasParent;
            d.minimized = it->minimized;
            d.fullScreen = it->fullScreen;
            described.push_back(std::move(d));
        }
        return described;
    }
    std::optional<bool> isStandardWindow(quintptr window) const override
    {
        const auto t = find(window);
        return t ? std::optional(!t->hasParent) : std::nullopt;
    }
    QString title(quintptr window) const override
    {
        const auto t = find(window);
        return t ? t->title : QString();
    }
    std::optional<QString> applicationID(quintptr window) const override
    {
        const auto t = find(window);
        return t && !t->appID.isEmpty() ? std::optional(t->appID) : std::nullopt;
    }
    std::optional<int> currentDesktop() const override { return std::nullopt; }
    std::optional<int> desktopCount() const override { return std::nullopt; }
    // Answers at once, before returning.
    void switchToDesktop(int, std::function<void(bool)> done) override { done(false); }

private:
    // Returns a copy because the list it searches is a temporary.
    std::optional<ForeignToplevels::Toplevel> find(quintptr window) const
    {
        for (const auto& t : m_toplevels->toplevels())
            if (t.id == window)
                return t;
        return std::nullopt;
    }

    std::shared_ptr<ForeignToplevels> m_toplevels;
};

class ToplevelApplicationWindows final : public ApplicationWindows {
public:
    explicit ToplevelApplicationWindows(std::shared_ptr<ForeignToplevels> toplevels) : m_toplevels(std::move(toplevels)) {}

    std::vector<ApplicationWindow> clientWindows() const override
    {
        std::vector<ApplicationWindow> windows;
        for (const auto& t : m_toplevels->toplevels())
            windows.push_back(ApplicationWindow{t.id, t.pid, t.appID, t.appID, t.minimized});
        return windows;
    }
    // Also 0 while one of our own windows is active, since the list leaves those out.
    quintptr activeWindow() const override
    {
        for (const auto& t : m_toplevels->toplevels())
            if (t.activated)
                return t.id;
        return 0;
    }
    bool activate(quintptr id) override { return m_toplevels->activate(id); }
    bool minimize(quintptr id) override { return m_toplevels->minimize(id); }
    bool close(quintptr id) override { return m_toplevels->close(id); }
    // Fires on each `done`, so title and state changes call it too, not just windows opening or
    // closing.
    Subscription observeClientList(std::function<void()> changed) override { return m_toplevels->observe(std::move(changed)); }

private:
    std::shared_ptr<ForeignToplevels> m_toplevels;
};

class ToplevelWindowSystem final : public WindowSystem {
public:
    ToplevelWindowSystem(std::shared_ptr<ForeignToplevels> toplevels, std::function<std::vector<DesktopScreen>()> screens)
        : m_toplevels(std::move(toplevels)), m_screens(std::move(screens))
    {
    }

    std::optional<DesktopWindow> activeWindow() const override
    {
        for (const auto& t : m_toplevels->toplevels())
            if (t.activated)
                return DesktopWindow{t.id, t.pid, t.appID};
        return std::nullopt;
    }
    bool activateWindow(quintptr id) override { return m_toplevels->activate(id); }
    bool isWindowMapped(quintptr id) const override
    {
        const auto list = m_toplevels->toplevels();
        // A minimised window counts as unmapped, as does an id no longer listed.
        return std::ranges::any_of(list, [id](const auto& t) { return t.id == id && !t.minimized; });
    }
    // The compositor gives the keyboard to the activated toplevel; read its latest word first,
    // as a paste asks just before its keys go out.
    bool hasKeyboardFocus(quintptr id) const override
    {
        m_toplevels->refresh();
        const auto list = m_toplevels->toplevels();
        return std::ranges::any_of(list, [id](const auto& t) { return t.id == id && t.activated; });
    }
    // Wayland tells no program where the pointer is outside its own windows.
    std::optional<QPoint> pointerPosition() const override { return std::nullopt; }
    // Calling an empty std::function would throw, so a missing provider means no screens.
    std::vector<DesktopScreen> screens() const override { return m_screens ? m_screens() : std::vector<DesktopScreen>{}; }
    bool placeOwnFocusedWindow(const QRect& frame) override
    {
        const std::vector<DesktopScreen> all = screens();
        // The centre picks the screen when a frame spans two. With screens meeting at x = 1920, a
        // frame at x = 1800 and 400 wide has its centre at 1999 and belongs to the right one. A
        // centre outside all screens gives false.
        const auto holding = std::ranges::find_if(all, [&](const DesktopScreen& s) { return s.geometry.contains(frame.center()); });
        if (holding == all.end())
            return false;
        return m_toplevels->placeOwnActive(frame, holding->geometry);
    }

private:
    std::shared_ptr<ForeignToplevels> m_toplevels;
    std::function<std::vector<DesktopScreen>()> m_screens;
};

} // namespace

std::shared_ptr<ForeignToplevels> ForeignToplevels::open(WaylandSession& session, QString ownAppID)
{
    auto* manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(session.bind(zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (!manager)
        return nullptr;
    // The constructor makes its round trips here, so the caller receives a list that is already
    // filled.
    return std::make_shared<WlrForeignToplevels>(session, manager, std::move(ownAppID));
}

Subscription ForeignToplevels::observe(std::function<void()> changed)
{
    const int key = m_nextObserver++;
    m_observers.emplace(key, std::move(changed));
    // Captures a bare `this` and does not keep the list alive, so the Subscription must be dropped
    // before the list is destroyed.
    return Subscription([this, key] { m_observers.erase(key); });
}

Subscription ForeignToplevels::observeClosed(std::function<void(quintptr)> closed)
{
    const int key = m_nextObserver++;
    m_closedObservers.emplace(key, std::move(closed));
    return Subscription([this, key] { m_closedObservers.erase(key); });
}

void ForeignToplevels::notifyChanged()
{
    // Iterates over a copy, since an observer may subscribe or unsubscribe while it runs and
    // change the map. One removed during the round is therefore still called in it.
    const auto observers = m_observers;
    for (const auto& [key, observer] : observers)
        observer();
}

void ForeignToplevels::notifyClosed(quintptr id)
{
    const auto observers = m_closedObservers;
    for (const auto& [key, observer] : observers)
        observer(id);
}

std::unique_ptr<WindowFrames> makeForeignToplevelWindowFrames(std::shared_ptr<ForeignToplevels> toplevels)
{
    return std::make_unique<ToplevelWindowFrames>(std::move(toplevels));
}

std::unique_ptr<ApplicationWindows> makeForeignToplevelApplicationWindows(std::shared_ptr<ForeignToplevels> toplevels)
{
    return std::make_unique<ToplevelApplicationWindows>(std::move(toplevels));
}

std::unique_ptr<WindowSystem> makeForeignToplevelWindowSystem(std::shared_ptr<ForeignToplevels> toplevels,
                                                              std::function<std::vector<DesktopScreen>()> screens)
{
    return std::make_unique<ToplevelWindowSystem>(std::move(toplevels), std::move(screens));
}

} // namespace kv
