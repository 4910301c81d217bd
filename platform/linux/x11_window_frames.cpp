#include "platform/window_frames.h"

#include "platform/linux/x11_session.h"
#include "platform/linux/x11_window_element.h"
#include "platform/linux/xcb_helpers.h"
#include "platform/observable.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <xcb/randr.h>
#include <xcb/xinerama.h>

#include <algorithm>
#include <map>
#include <memory>

namespace kv {

namespace {

std::vector<std::uint32_t> framesCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    const QByteArray bytes = xcbProperty(c, window, property, type, 64);
    std::vector<std::uint32_t> values(std::size_t(bytes.size() / 4));
    if (!values.empty())
        std::memcpy(values.data(), bytes.constData(), values.size() * 4);
    return values;
}

class X11WindowFrames final : public WindowFrames {
public:
    X11WindowFrames(X11Session& session, bool trimsToWorkArea) : m_session(session), m_trimsToWorkArea(trimsToWorkArea)
    {
        session.internAtoms({
            {&m_clientList, "_NET_CLIENT_LIST"},
            {&m_clientListStacking, "_NET_CLIENT_LIST_STACKING"},
            {&m_actionMinimize, "_NET_WM_ACTION_MINIMIZE"},
            {&m_typeDesktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
            {&m_strutPartial, "_NET_WM_STRUT_PARTIAL"},
            {&m_strut, "_NET_WM_STRUT"},
            {&m_allowedActions, "_NET_WM_ALLOWED_ACTIONS"},
            {&m_actionMove, "_NET_WM_ACTION_MOVE"},
            {&m_actionResize, "_NET_WM_ACTION_RESIZE"},
            {&m_state, "_NET_WM_STATE"},
            {&m_maximizedVert, "_NET_WM_STATE_MAXIMIZED_VERT"},
            {&m_maximizedHorz, "_NET_WM_STATE_MAXIMIZED_HORZ"},
            {&m_moveResize, "_NET_MOVERESIZE_WINDOW"},
            {&m_fullScreen, "_NET_WM_STATE_FULLSCREEN"},
            {&m_actionFullScreen, "_NET_WM_ACTION_FULLSCREEN"},
            {&m_currentDesktop, "_NET_CURRENT_DESKTOP"},
            {&m_numberOfDesktops, "_NET_NUMBER_OF_DESKTOPS"},
            {&m_windowType, "_NET_WM_WINDOW_TYPE"},
            {&m_typeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
            {&m_typeDialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
            {&m_wmName, "_NET_WM_NAME"},
            {&m_utf8String, "UTF8_STRING"},
            {&m_gtkApplicationID, "_GTK_APPLICATION_ID"},
            {&m_frameExtents, "_NET_FRAME_EXTENTS"},
            {&m_pid, "_NET_WM_PID"},
            {&m_hidden, "_NET_WM_STATE_HIDDEN"},
            {&m_workArea, "_NET_WORKAREA"},
        });
        const auto [randrMajor, randrMinor] = session.randrVersion();
        m_hasMonitors = randrMajor > 1 || (randrMajor == 1 && randrMinor >= 5);
        m_hasXinerama = session.xineramaActive();
        m_events = session.addEventHandler([this](const xcb_generic_event_t* event) { handle(event); });
    }

    std::optional<QRect> frame(quintptr window) const override
    {
        return X11WindowElement(m_session, std::uint32_t(window)).frame();
    }

    std::vector<Screen> placementScreens() const override
    {
        std::vector<Screen> screens = monitors();
        const std::vector<Strip> struts = reservedStrips();
        const std::optional<QRect> workArea = m_trimsToWorkArea ? currentWorkArea() : std::nullopt;
        for (Screen& screen : screens) {
            QRect visible = screen.frame;
            for (const Strip& strip : struts) {
                if (!strip.rect.intersects(screen.frame))
                    continue;
                // Each strip hugs one edge of the root window; it trims the monitor from that side.
                switch (strip.side) {
                case Side::left: visible.setLeft(std::max(visible.left(), strip.rect.right() + 1)); break;
                case Side::right: visible.setRight(std::min(visible.right(), strip.rect.left() - 1)); break;
                case Side::top: visible.setTop(std::max(visible.top(), strip.rect.bottom() + 1)); break;
                case Side::bottom: visible.setBottom(std::min(visible.bottom(), strip.rect.top() - 1)); break;
                }
            }
            if (workArea)
                visible = visible.intersected(*workArea);
            screen.visibleFrame = visible.isValid() ? visible : screen.frame;
        }
        return screens;
    }

    std::vector<Display> displays() const override
    {
        std::vector<Display> displays;
        for (const Head& head : heads()) {
            Display display;
            display.screenID = head.id;
            display.name = head.name;
            // The palette keys its saved positions by the same identity.
            if (!head.edid.isEmpty())
                display.uuid = edidMonitorUuid(head.edid);
            else if (!display.name.isEmpty())
                display.uuid = QUuid::createUuidV5(displayNamespace(), display.name.toUtf8());
            displays.push_back(std::move(display));
        }
        // Without RandR monitors the root window is the one screen, named as Xvfb names it.
        if (displays.empty())
            displays.push_back({-1, QStringLiteral("screen"), QUuid::createUuidV5(displayNamespace(), QByteArrayLiteral("screen"))});
        return displays;
    }

    std::optional<bool> canMove(quintptr window) const override { return allows(window, m_actionMove); }
    std::optional<bool> canResize(quintptr window) const override { return allows(window, m_actionResize); }
    std::optional<QSize> minimumSize(quintptr window) const override
    {
        return X11WindowElement(m_session, std::uint32_t(window)).minimumFrameSize();
    }

    std::optional<QRect> setFrame(quintptr id, const QRect& target, std::chrono::milliseconds timeout) override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = xcb_window_t(id);
        auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || m_moveResize == XCB_ATOM_NONE)
            return std::nullopt;
        // Configure and destroy notifications of this window come to us from now on.
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        m_watched = window;
        struct Unwatch {
            xcb_window_t& watched;
            ~Unwatch() { watched = XCB_WINDOW_NONE; }
        } unwatch{m_watched};
        QElapsedTimer clock;
        clock.start();
        if (isMaximized(window)) {
            sendMessage(window, m_state, {0 /* remove */, m_maximizedVert, m_maximizedHorz, 2});
            // Clearing the state is only the start: the window manager then gives the window its
            // borders and its earlier frame back. Measured before that has settled, the window
            // would be sized with the decorations of its maximised state, or with a client size
            // caught half-way, and could end up a sliver or taller than the screen.
            waitFor(clock, timeout, [] { return false; }, m_notifications);
        }
        const auto before = frame(id);
        if (!before)
            return std::nullopt;
        const QSize extents = frameExtents(window);
        // The position goes through the window manager's message, with north-west gravity (the
        // frame's corner) and as a request from a tool. Openbox drops that whole message when it
        // carries a size, so the client size goes as a configure request on the client window,
        // which the window manager intercepts and applies with the client's size increments.
        const std::uint32_t flags = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
        sendMessage(window, m_moveResize, {flags, std::uint32_t(target.x()), std::uint32_t(target.y()), 0, 0});
        const std::uint32_t size[] = {std::uint32_t(std::max(1, target.width() - extents.width())),
                                      std::uint32_t(std::max(1, target.height() - extents.height()))};
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        std::optional<QRect> landed = before;
        // A window that sizes itself in steps (a terminal in whole cells) lands up to a step
        // short of the target: that is its answer, not a reason to wait for more.
        const QSize step = resizeIncrements(window);
        const auto within = [&target, step](const QRect& r) {
            const auto fits = [](int got, int wanted, int increment) { return got <= wanted + 2 && got > wanted - increment - 2; };
            return std::abs(r.x() - target.x()) <= 2 && std::abs(r.y() - target.y()) <= 2
                   && fits(r.width(), target.width(), step.width()) && fits(r.height(), target.height(), step.height());
        };
        waitFor(clock, timeout, [&] {
            landed = frame(id);
            return !landed || within(*landed);
        }, m_configures);
        // The window manager can still be moving the frame without a word to the client (openbox
        // animates a window back from its icon): follow it while it moves, so that a window on its
        // way to the target is not taken as one that stopped short of it.
        while (landed && !within(*landed) && clock.elapsed() < timeout.count()) {
            m_session.waitForInput(std::chrono::milliseconds(100));
            m_session.dispatchPending();
            const auto next = frame(id);
            if (next == landed)
                break;
            landed = next;
        }
        return landed;
    }

    // The steps of setFrame, each wait a timer and the window's notifications instead of a
    // blocking read of the connection.
    void setFrameLater(quintptr id, const QRect& target, std::chrono::milliseconds timeout,
                       std::function<void(std::optional<QRect>)> done) override
    {
        const auto window = xcb_window_t(id);
        if (const auto earlier = m_framings.find(window); earlier != m_framings.end())
            finishFraming(window, frame(id));
        xcb_connection_t* c = m_session.connection();
        auto attributes = xcbReply(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
        if (!attributes || m_moveResize == XCB_ATOM_NONE) {
            answerFrameLater(m_alive, std::move(done), std::nullopt);
            return;
        }
        const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
        auto framing = std::make_unique<Framing>();
        Framing& f = *framing;
        f.id = id;
        f.target = target;
        f.timeout = timeout;
        f.done = std::move(done);
        f.clock.start();
        f.timer.setSingleShot(true);
        QObject::connect(&f.timer, &QTimer::timeout, [this, window] { framingStep(window); });
        m_framings[window] = std::move(framing);
        if (isMaximized(window)) {
            // As in setFrame: the window manager gives the window its borders and its earlier
            // frame back first, and the frame is measured once that has settled.
            sendMessage(window, m_state, {0 /* remove */, m_maximizedVert, m_maximizedHorz, 2});
            f.phase = Framing::Phase::settling;
            f.timer.start(remaining(f));
            return;
        }
        sendFraming(window);
    }

    Subscription observeDestroyed(std::function<void(quintptr)> callback) override
    {
        return m_destroyed.add(std::move(callback));
    }

    std::optional<bool> isFullScreen(quintptr id) const override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = xcb_window_t(id);
        if (!xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)))
            return std::nullopt;
        return hasState(window, m_fullScreen);
    }

    FullScreenRequest setFullScreen(quintptr id, bool on) override
    {
        const auto window = xcb_window_t(id);
        const auto current = isFullScreen(id);
        if (!current || !allows(id, m_actionFullScreen).value_or(false) || m_fullScreen == XCB_ATOM_NONE)
            return FullScreenRequest::unsupported;
        if (*current == on)
            return FullScreenRequest::requested;
        sendMessage(window, m_state, {on ? 1u : 0u, m_fullScreen, 0, 2});
        m_session.flush();
        // The window manager answers by rewriting the state, on its own time. Nothing here waits
        // for it: a wait would handle the program's other events (a key, another command) in
        // the middle of this one. The caller watches the state from its own timers.
        return FullScreenRequest::requestedWithError;
    }

    std::vector<quintptr> clientList() const override
    {
        std::vector<quintptr> ids;
        for (std::uint32_t id : framesCardinals(m_session.connection(), m_session.root(), m_clientList, XCB_ATOM_WINDOW))
            ids.push_back(id);
        return ids;
    }

    std::vector<quintptr> stackingOrder() const override
    {
        std::vector<quintptr> ids;
        for (std::uint32_t id : framesCardinals(m_session.connection(), m_session.root(), m_clientListStacking, XCB_ATOM_WINDOW))
            ids.push_back(id);
        std::reverse(ids.begin(), ids.end());
        return ids;
    }

    std::vector<std::optional<Description>> describe(const std::vector<quintptr>& ids) const override
    {
        xcb_connection_t* c = m_session.connection();
        const auto property = [c](xcb_window_t w, xcb_atom_t atom, xcb_atom_t type, std::uint32_t length) {
            return xcb_get_property(c, 0, w, atom, type, 0, length);
        };
        struct Cookies {
            xcb_get_geometry_cookie_t geometry;
            xcb_translate_coordinates_cookie_t origin;
            xcb_get_property_cookie_t extents, pid, wmClass, gtkID, netName, name, transient, type, state, actions;
        };
        std::vector<Cookies> cookies;
        cookies.reserve(ids.size());
        for (quintptr id : ids) {
            const auto w = xcb_window_t(id);
            cookies.push_back({xcb_get_geometry(c, w), xcb_translate_coordinates(c, w, m_session.root(), 0, 0),
                               property(w, m_frameExtents, XCB_ATOM_CARDINAL, 4), property(w, m_pid, XCB_ATOM_CARDINAL, 1),
                               property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256), property(w, m_gtkApplicationID, m_utf8String, 256),
                               property(w, m_wmName, m_utf8String, 1024), property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1024),
                               property(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1), property(w, m_windowType, XCB_ATOM_ATOM, 16),
                               property(w, m_state, XCB_ATOM_ATOM, 32), property(w, m_allowedActions, XCB_ATOM_ATOM, 64)});
        }
        const auto bytes = [c](xcb_get_property_cookie_t cookie) { return xcbPropertyBytes(xcb_get_property_reply(c, cookie, nullptr)); };
        const auto atoms = [&bytes](xcb_get_property_cookie_t cookie) {
            const QByteArray b = bytes(cookie);
            std::vector<std::uint32_t> values(std::size_t(b.size() / 4));
            if (!values.empty())
                std::memcpy(values.data(), b.constData(), values.size() * 4);
            return values;
        };
        std::vector<std::optional<Description>> out;
        out.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const Cookies& k = cookies[i];
            auto geometry = xcbReply(xcb_get_geometry_reply(c, k.geometry, nullptr));
            auto origin = xcbReply(xcb_translate_coordinates_reply(c, k.origin, nullptr));
            const auto extents = atoms(k.extents);
            const auto pid = atoms(k.pid);
            const QByteArray wmClass = bytes(k.wmClass);
            const QByteArray gtkID = bytes(k.gtkID);
            const QByteArray netName = bytes(k.netName);
            const QByteArray name = bytes(k.name);
            const auto transient = atoms(k.transient);
            const auto types = atoms(k.type);
            const auto states = atoms(k.state);
            const auto actions = atoms(k.actions);
            if (!geometry || !origin) {
                out.emplace_back();
                continue;
            }
            Description d;
            d.window = ids[i];
            const int left = extents.size() >= 4 ? int(extents[0]) : 0, right = extents.size() >= 4 ? int(extents[1]) : 0;
            const int top = extents.size() >= 4 ? int(extents[2]) : 0, bottom = extents.size() >= 4 ? int(extents[3]) : 0;
            d.frame = QRect(origin->dst_x - left, origin->dst_y - top, geometry->width + left + right, geometry->height + top + bottom);
            d.pid = pid.empty() ? 0 : std::int64_t(pid.front());
            const QList<QByteArray> parts = wmClass.split('\0');
            d.instanceName = parts.size() > 0 ? QString::fromLatin1(parts[0]) : QString();
            d.className = parts.size() > 1 ? QString::fromLatin1(parts[1]) : QString();
            if (!gtkID.isEmpty())
                d.applicationID = QString::fromUtf8(gtkID);
            d.title = !netName.isEmpty() ? QString::fromUtf8(netName) : QString::fromLatin1(name);
            d.standard = transient.empty() && isOwnWindowType(types);
            const auto has = [](const std::vector<std::uint32_t>& list, xcb_atom_t atom) {
                return std::find(list.begin(), list.end(), atom) != list.end();
            };
            d.minimized = has(states, m_hidden);
            d.fullScreen = has(states, m_fullScreen);
            d.movable = actions.empty() || has(actions, m_actionMove);
            d.canMinimize = actions.empty() || has(actions, m_actionMinimize);
            d.desktopType = has(types, m_typeDesktop);
            out.push_back(std::move(d));
        }
        return out;
    }

    std::optional<bool> isStandardWindow(quintptr id) const override
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = xcb_window_t(id);
        if (!xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)))
            return std::nullopt;
        if (!framesCardinals(c, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).empty())
            return false;
        return isOwnWindowType(framesCardinals(c, window, m_windowType, XCB_ATOM_ATOM));
    }

    // A window of its own: a normal one, or a dialog that belongs to no other window (a
    // zenity question, a program that is only a dialog), which the window manager lists too.
    // The caller has checked that the window is transient for none.
    bool isOwnWindowType(const std::vector<std::uint32_t>& types) const
    {
        return types.empty() || types.front() == m_typeNormal || types.front() == m_typeDialog;
    }

    QString title(quintptr id) const override
    {
        xcb_connection_t* c = m_session.connection();
        const QByteArray name = xcbProperty(c, xcb_window_t(id), m_wmName, m_utf8String, 1024);
        if (!name.isEmpty())
            return QString::fromUtf8(name);
        return QString::fromLatin1(xcbProperty(c, xcb_window_t(id), XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 1024));
    }

    std::optional<QString> applicationID(quintptr id) const override
    {
        const QByteArray value = xcbProperty(m_session.connection(), xcb_window_t(id), m_gtkApplicationID, m_utf8String, 256);
        if (value.isEmpty())
            return std::nullopt;
        return QString::fromUtf8(value);
    }

    std::optional<int> currentDesktop() const override
    {
        const auto count = desktopCount();
        if (!count)
            return std::nullopt;
        // Mutter on XWayland counts GNOME's workspaces from the start but names the current one
        // only once the first switch is made: until then the session is on its first.
        const auto current = framesCardinals(m_session.connection(), m_session.root(), m_currentDesktop, XCB_ATOM_CARDINAL);
        if (current.empty())
            return 0;
        return std::min(int(current.front()), *count - 1);
    }

    std::optional<int> desktopCount() const override
    {
        const auto count = framesCardinals(m_session.connection(), m_session.root(), m_numberOfDesktops, XCB_ATOM_CARDINAL);
        if (count.empty() || count.front() == 0)
            return std::nullopt;
        return int(count.front());
    }

    void switchToDesktop(int index, std::function<void(bool)> done) override
    {
        const auto count = desktopCount();
        if (!count || index < 0 || index >= *count || m_currentDesktop == XCB_ATOM_NONE) {
            done(false);
            return;
        }
        sendMessage(m_session.root(), m_currentDesktop, {std::uint32_t(index), XCB_CURRENT_TIME});
        done(true);
    }

private:
    // The current desktop's work area (_NET_WORKAREA). GNOME Shell's panels are no X11 windows,
    // so no strut tells of them on XWayland; Mutter leaves them out of the work area it sets.
    std::optional<QRect> currentWorkArea() const
    {
        const auto area = framesCardinals(m_session.connection(), m_session.root(), m_workArea, XCB_ATOM_CARDINAL);
        const auto current = framesCardinals(m_session.connection(), m_session.root(), m_currentDesktop, XCB_ATOM_CARDINAL);
        const std::size_t at = (current.empty() ? 0 : std::size_t(current.front())) * 4;
        if (area.size() < at + 4 || area[at + 2] == 0 || area[at + 3] == 0)
            return std::nullopt;
        return QRect(int(area[at]), int(area[at + 1]), int(area[at + 2]), int(area[at + 3]));
    }

    // The client's resize steps from WM_NORMAL_HINTS; 1 × 1 when it sets none.
    QSize resizeIncrements(xcb_window_t window) const
    {
        constexpr std::uint32_t kResizeIncrementFlag = 1u << 6;
        const auto hints = framesCardinals(m_session.connection(), window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS);
        if (hints.size() < 11 || !(hints[0] & kResizeIncrementFlag))
            return QSize(1, 1);
        return QSize(std::clamp(int(hints[9]), 1, 1000), std::clamp(int(hints[10]), 1, 1000));
    }

    bool hasState(xcb_window_t window, xcb_atom_t state) const
    {
        const auto states = framesCardinals(m_session.connection(), window, m_state, XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // The decorations around the client (_NET_FRAME_EXTENTS), read in one request: a frame and
    // a client size read one after the other can straddle a reconfigure and disagree.
    QSize frameExtents(xcb_window_t window) const
    {
        const auto e = framesCardinals(m_session.connection(), window, m_frameExtents, XCB_ATOM_CARDINAL);
        if (e.size() < 4)
            return {};
        return QSize(int(e[0] + e[1]), int(e[2] + e[3]));
    }

    // Waits for the window manager's answer: `done` is asked again after each notification it
    // sends. Once it has answered and gone quiet for a moment, the answer is final even when it
    // differs from the request (size increments, minimum sizes).
    void waitFor(const QElapsedTimer& clock, std::chrono::milliseconds timeout, const std::function<bool()>& done,
                 const std::uint64_t& counter)
    {
        m_session.flush();
        std::uint64_t seen = counter;
        bool answered = false;
        while (true) {
            m_session.dispatchPending();
            if (counter != seen) {
                seen = counter;
                answered = true;
                if (done())
                    return;
                continue; // the round trips of `done` may have queued more events
            }
            const auto remaining = std::chrono::milliseconds(timeout.count() - clock.elapsed());
            if (remaining.count() <= 0)
                break;
            const auto wait = answered ? std::min(remaining, std::chrono::milliseconds(60)) : remaining;
            if (!m_session.waitForInput(wait) && answered)
                break;
        }
        done();
    }

    // A frame written without waiting: where it is in its steps.
    struct Framing {
        enum class Phase {
            settling, // out of the maximised state, waiting for the window manager to go quiet
            landing,  // written, waiting for the frame asked for or for the window manager to go quiet
            following // short of the target and still moving: followed while it moves
        };
        quintptr id = 0;
        QRect target;
        QSize step{1, 1};
        std::chrono::milliseconds timeout{0};
        QElapsedTimer clock;
        Phase phase = Phase::landing;
        bool notified = false;     // word came since the last step
        std::optional<QRect> landed;
        QTimer timer;
        std::function<void(std::optional<QRect>)> done;
    };

    static std::chrono::milliseconds remaining(const Framing& f)
    {
        return std::max(std::chrono::milliseconds(0), std::chrono::milliseconds(f.timeout.count() - f.clock.elapsed()));
    }

    bool within(const Framing& f, const QRect& r) const
    {
        const auto fits = [](int got, int wanted, int increment) { return got <= wanted + 2 && got > wanted - increment - 2; };
        return std::abs(r.x() - f.target.x()) <= 2 && std::abs(r.y() - f.target.y()) <= 2
               && fits(r.width(), f.target.width(), f.step.width()) && fits(r.height(), f.target.height(), f.step.height());
    }

    void sendFraming(xcb_window_t window)
    {
        Framing& f = *m_framings.at(window);
        const auto before = frame(f.id);
        if (!before) {
            finishFraming(window, std::nullopt);
            return;
        }
        const QSize extents = frameExtents(window);
        const std::uint32_t flags = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (2u << 12);
        sendMessage(window, m_moveResize, {flags, std::uint32_t(f.target.x()), std::uint32_t(f.target.y()), 0, 0});
        const std::uint32_t size[] = {std::uint32_t(std::max(1, f.target.width() - extents.width())),
                                      std::uint32_t(std::max(1, f.target.height() - extents.height()))};
        xcb_configure_window(m_session.connection(), window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        m_session.flush();
        f.landed = before;
        f.step = resizeIncrements(window);
        f.phase = Framing::Phase::landing;
        f.notified = false;
        f.timer.start(remaining(f));
    }

    // A notification of the window, or its timer: the next step, outside the event's dispatch.
    void framingStep(xcb_window_t window)
    {
        const auto it = m_framings.find(window);
        if (it == m_framings.end())
            return;
        Framing& f = *it->second;
        const bool notified = std::exchange(f.notified, false);
        const auto left = remaining(f);
        // Once the window manager has answered and gone quiet for a moment, its answer is final.
        const auto quiet = std::min(left, std::chrono::milliseconds(60));
        switch (f.phase) {
        case Framing::Phase::settling:
            if (notified && left.count() > 0) {
                f.timer.start(quiet);
                return;
            }
            sendFraming(window);
            return;
        case Framing::Phase::landing:
            f.landed = frame(f.id);
            if (!f.landed || within(f, *f.landed)) {
                finishFraming(window, f.landed);
                return;
            }
            if (notified && left.count() > 0) {
                f.timer.start(quiet);
                return;
            }
            // The window manager can still be moving the frame without a word to the client
            // (openbox animates a window back from its icon): followed while it moves.
            f.phase = Framing::Phase::following;
            if (left.count() <= 0) {
                finishFraming(window, f.landed);
                return;
            }
            f.timer.start(std::min(left, std::chrono::milliseconds(100)));
            return;
        case Framing::Phase::following: {
            if (notified)
                return; // the timer still runs
            const auto next = frame(f.id);
            if (next == f.landed) {
                finishFraming(window, f.landed);
                return;
            }
            f.landed = next;
            if (!f.landed || within(f, *f.landed) || left.count() <= 0) {
                finishFraming(window, f.landed);
                return;
            }
            f.timer.start(std::min(left, std::chrono::milliseconds(100)));
            return;
        }
        }
    }

    void finishFraming(xcb_window_t window, std::optional<QRect> landed)
    {
        const auto it = m_framings.find(window);
        if (it == m_framings.end())
            return;
        // Its timer may be the one whose signal runs now: it goes with the answer, later.
        std::shared_ptr<Framing> finished(std::move(it->second));
        m_framings.erase(it);
        finished->timer.stop();
        auto done = std::move(finished->done);
        answerFrameLater(m_alive, std::move(done), landed, std::move(finished));
    }

    void noteFraming(xcb_window_t window)
    {
        const auto it = m_framings.find(window);
        if (it == m_framings.end())
            return;
        Framing& f = *it->second;
        if (f.phase == Framing::Phase::following)
            return;
        f.notified = true;
        f.timer.start(0);
    }

    void handle(const xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window;
            if (window == m_watched) {
                ++m_configures;
                ++m_notifications;
            }
            noteFraming(window);
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
            if (window == m_watched)
                ++m_notifications;
            // Only the settling waits for any word; a write waits for the window's frame.
            if (const auto it = m_framings.find(window); it != m_framings.end() && it->second->phase == Framing::Phase::settling)
                noteFraming(window);
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const xcb_window_t window = reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window;
            // A write still under way answers now: the server may give its id to a new window
            // before the write's time is up, whose frame it would then report.
            finishFraming(window, std::nullopt);
            m_destroyed.notify(quintptr(window));
            break;
        }
        default: break;
        }
    }

    void sendMessage(xcb_window_t window, xcb_atom_t type, std::initializer_list<std::uint32_t> data)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = type;
        std::copy(data.begin(), data.end(), event.data.data32);
        xcb_send_event(m_session.connection(), 0, m_session.root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        m_session.flush();
    }

    bool isMaximized(xcb_window_t window) const
    {
        const auto states = framesCardinals(m_session.connection(), window, m_state, XCB_ATOM_ATOM);
        return std::any_of(states.begin(), states.end(),
                           [&](std::uint32_t s) { return s == m_maximizedVert || s == m_maximizedHorz; });
    }

    std::optional<bool> allows(quintptr id, xcb_atom_t action) const
    {
        xcb_connection_t* c = m_session.connection();
        const auto window = xcb_window_t(id);
        if (!xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)))
            return std::nullopt;
        const auto actions = framesCardinals(c, window, m_allowedActions, XCB_ATOM_ATOM);
        // A window manager that lists no actions lets every window move and resize.
        return actions.empty() || std::find(actions.begin(), actions.end(), action) != actions.end();
    }

    static QUuid displayNamespace() { return QUuid(QStringLiteral("{5b3f6a52-8c1e-4d0a-9b7e-2f64c1d3a8e9}")); }

    QByteArray outputEDID(xcb_randr_output_t output) const
    {
        xcb_connection_t* c = m_session.connection();
        const xcb_atom_t edid = xcbAtom(c, "EDID");
        if (edid == XCB_ATOM_NONE)
            return {};
        auto reply = xcbReply(xcb_randr_get_output_property_reply(
            c, xcb_randr_get_output_property(c, output, edid, XCB_ATOM_ANY, 0, 256, 0, 0), nullptr));
        if (!reply || reply->format != 8)
            return {};
        return QByteArray(reinterpret_cast<const char*>(xcb_randr_get_output_property_data(reply.get())),
                          xcb_randr_get_output_property_data_length(reply.get()));
    }

    struct Head {
        std::int64_t id = 0;
        QRect frame;
        QString name;
        QByteArray edid;
    };

    // The monitors: RandR 1.5's, or Xinerama's heads where it counts more of them (a server
    // that joins several screens with Xinerama, such as Xephyr, shows RandR only the first).
    std::vector<Head> heads() const
    {
        xcb_connection_t* c = m_session.connection();
        std::vector<Head> heads;
        if (m_hasMonitors) {
            auto reply = xcbReply(xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, m_session.root(), 1), nullptr));
            for (auto it = reply ? xcb_randr_get_monitors_monitors_iterator(reply.get()) : xcb_randr_monitor_info_iterator_t{};
                 reply && it.rem; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                if (m->width == 0 || m->height == 0)
                    continue;
                Head head;
                // The monitor's name atom is stable while the server runs.
                head.id = std::int64_t(m->name);
                head.frame = QRect(m->x, m->y, m->width, m->height);
                auto name = xcbReply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, m->name), nullptr));
                if (name)
                    head.name = QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
                if (xcb_randr_monitor_info_outputs_length(m) > 0)
                    head.edid = outputEDID(xcb_randr_monitor_info_outputs(m)[0]);
                heads.push_back(std::move(head));
            }
        }
        if (m_hasXinerama) {
            auto reply = xcbReply(xcb_xinerama_query_screens_reply(c, xcb_xinerama_query_screens(c), nullptr));
            const int count = reply ? xcb_xinerama_query_screens_screen_info_length(reply.get()) : 0;
            // One head is the root window, which the fallback below already names.
            if (count > int(heads.size()) && count >= 2) {
                heads.clear();
                const xcb_xinerama_screen_info_t* info = xcb_xinerama_query_screens_screen_info(reply.get());
                for (int i = 0; i < count; ++i) {
                    if (info[i].width == 0 || info[i].height == 0)
                        continue;
                    // Heads have no number of their own: minus their place, counted from 1.
                    heads.push_back({-std::int64_t(i + 1), QRect(info[i].x_org, info[i].y_org, info[i].width, info[i].height),
                                     QStringLiteral("Xinerama-%1").arg(i), {}});
                }
            }
        }
        return heads;
    }

    std::vector<Screen> monitors() const
    {
        std::vector<Screen> screens;
        for (const Head& head : heads())
            screens.push_back({head.id, head.frame, {}});
        if (screens.empty()) {
            xcb_connection_t* c = m_session.connection();
            auto geometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_session.root()), nullptr));
            if (geometry)
                screens.push_back({-1, QRect(0, 0, geometry->width, geometry->height), {}});
        }
        return screens;
    }

    enum class Side { left, right, top, bottom };
    struct Strip {
        Side side;
        QRect rect;
    };

    // The strips that docks and panels reserve, in root coordinates.
    std::vector<Strip> reservedStrips() const
    {
        xcb_connection_t* c = m_session.connection();
        auto rootGeometry = xcbReply(xcb_get_geometry_reply(c, xcb_get_geometry(c, m_session.root()), nullptr));
        if (!rootGeometry)
            return {};
        const int rootWidth = rootGeometry->width;
        const int rootHeight = rootGeometry->height;
        std::vector<Strip> strips;
        for (const std::uint32_t window : framesCardinals(c, m_session.root(), m_clientList, XCB_ATOM_WINDOW)) {
            auto s = framesCardinals(c, window, m_strutPartial, XCB_ATOM_CARDINAL);
            if (s.size() < 12) {
                const auto plain = framesCardinals(c, window, m_strut, XCB_ATOM_CARDINAL);
                if (plain.size() < 4)
                    continue;
                s = {plain[0], plain[1], plain[2], plain[3], 0, std::uint32_t(rootHeight - 1), 0, std::uint32_t(rootHeight - 1),
                     0, std::uint32_t(rootWidth - 1), 0, std::uint32_t(rootWidth - 1)};
            }
            const auto span = [](std::uint32_t start, std::uint32_t end) { return int(end) - int(start) + 1; };
            if (s[0] > 0)
                strips.push_back({Side::left, QRect(0, int(s[4]), int(s[0]), span(s[4], s[5]))});
            if (s[1] > 0)
                strips.push_back({Side::right, QRect(rootWidth - int(s[1]), int(s[6]), int(s[1]), span(s[6], s[7]))});
            if (s[2] > 0)
                strips.push_back({Side::top, QRect(int(s[8]), 0, span(s[8], s[9]), int(s[2]))});
            if (s[3] > 0)
                strips.push_back({Side::bottom, QRect(int(s[10]), rootHeight - int(s[3]), span(s[10], s[11]), int(s[3]))});
        }
        return strips;
    }

    X11Session& m_session;
    xcb_atom_t m_clientList, m_strutPartial, m_strut, m_allowedActions, m_actionMove, m_actionResize, m_state, m_maximizedVert,
        m_maximizedHorz, m_moveResize, m_fullScreen, m_actionFullScreen, m_currentDesktop, m_numberOfDesktops,
        m_windowType, m_typeNormal, m_wmName, m_utf8String, m_gtkApplicationID, m_frameExtents, m_pid, m_hidden;
    xcb_atom_t m_clientListStacking, m_actionMinimize, m_typeDesktop, m_typeDialog, m_workArea;
    bool m_trimsToWorkArea = false;
    bool m_hasMonitors = false;
    bool m_hasXinerama = false;
    xcb_window_t m_watched = XCB_WINDOW_NONE; // the window a frame request waits for
    std::uint64_t m_configures = 0;
    std::uint64_t m_notifications = 0; // either of the two
    ObserverList<quintptr> m_destroyed;
    Subscription m_events;
    std::map<xcb_window_t, std::unique_ptr<Framing>> m_framings;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace

std::unique_ptr<WindowFrames> WindowFrames::x11(X11Session& session)
{
    return std::make_unique<X11WindowFrames>(session, false);
}

std::unique_ptr<WindowFrames> WindowFrames::xwayland(X11Session& session)
{
    return std::make_unique<X11WindowFrames>(session, true);
}

} // namespace kv
