#include "app/kernel/shortcut_window_keys.h"

#include "core/window_on_its_way.h"
#include "platform/keyword_key_source.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <qguiapplication_platform.h>

#include <algorithm>
#include <cstdlib>

#include <xcb/xcb.h>

namespace kv {

namespace {

// Past this the keys go to wherever the keyboard is: the window manager did not hand it over.
constexpr int kShortcutWindowKeysLimitMs = 3000;

// A window that is meant to take the keyboard when it shows (not a tooltip, a menu, or a window
// that shows without taking it).
bool takesKeyboardOnShow(const QWidget& widget)
{
    if (!widget.isWindow() || widget.testAttribute(Qt::WA_ShowWithoutActivating)
        || widget.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return false;
    switch (widget.windowType()) {
    case Qt::ToolTip:
    case Qt::Popup:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: return true;
    }
}

// Whether `window` (any of the program's when none) has the keyboard, asked of the X server: the
// toolkit's own idea comes from events it may not have read yet, and it keeps a window it never
// saw lose the keyboard (hidden while it had it) as the one that has it.
bool programWindowHasXKeyboard(const QWindow* window = nullptr)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) {
        const QWindow* focus = QGuiApplication::focusWindow();
        return focus && (!window || focus == window);
    }
    xcb_connection_t* c = x11->connection();
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!reply)
        return false;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    if (window)
        return window->handle() && focus == xcb_window_t(window->winId());
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [focus](const QWindow* w) { return w->handle() && w->isVisible() && focus == xcb_window_t(w->winId()); });
}

// Whether the X keyboard focus is on a window of the process `pid`: the focus window or one of
// the windows it lies in names that process (_NET_WM_PID). No X server: never.
bool processWindowHasXKeyboard(qint64 pid)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (pid <= 0 || !x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    static xcb_atom_t pidAtom = XCB_ATOM_NONE;
    if (pidAtom == XCB_ATOM_NONE) {
        static constexpr char kName[] = "_NET_WM_PID";
        if (auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr)) {
            pidAtom = atom->atom;
            std::free(atom);
        }
    }
    xcb_get_input_focus_reply_t* focusReply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (!focusReply)
        return false;
    xcb_window_t window = focusReply->focus;
    std::free(focusReply);
    for (int depth = 0; depth < 8 && window != XCB_NONE && window != XCB_INPUT_FOCUS_POINTER_ROOT; ++depth) {
        if (auto* property = xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr)) {
            const bool named = xcb_get_property_value_length(property) == 4;
            const std::uint32_t owner = named ? *static_cast<const std::uint32_t*>(xcb_get_property_value(property)) : 0;
            std::free(property);
            if (named)
                return qint64(owner) == pid;
        }
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return false;
        const xcb_window_t parent = tree->parent;
        const bool atRoot = parent == tree->root;
        std::free(tree);
        if (atRoot)
            return false;
        window = parent;
    }
    return false;
}

} // namespace

ShortcutWindowKeys::ShortcutWindowKeys(KeywordKeySource* keys) : m_keys(keys)
{
    m_limit.setSingleShot(true);
    m_limit.setInterval(kShortcutWindowKeysLimitMs);
    QObject::connect(&m_limit, &QTimer::timeout, this, [this] { letGo(); });
    // Another process's window taking the keyboard tells this one nothing: it is asked.
    m_otherProcessWatch.setInterval(40);
    QObject::connect(&m_otherProcessWatch, &QTimer::timeout, this, [this] {
        if (m_hold && m_otherProcess && processWindowHasXKeyboard(m_otherProcess()))
            letGo();
    });
}

bool ShortcutWindowKeys::sendHeldKeysToProcess(std::function<qint64()> pid, std::function<void(const QString&)> receive)
{
    if (!m_hold)
        return false;
    m_hold->endAsText(std::move(receive));
    m_otherProcess = std::move(pid);
    // Its window comes, from another process: the action's return does not end the hold.
    m_windowShown = true;
    m_otherProcessWatch.start();
    return true;
}

ShortcutWindowKeys::~ShortcutWindowKeys()
{
    letGo();
}

bool ShortcutWindowKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    // The X server tells a window of the program that it has the keyboard now, which the toolkit
    // does not pass on when it never noticed the window lose it (hidden while it had it).
    if (!m_hold || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
        return false;
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    if ((focus->mode == XCB_NOTIFY_MODE_NORMAL || focus->mode == XCB_NOTIFY_MODE_WHILE_GRABBED)
        && focus->detail <= XCB_NOTIFY_DETAIL_NONLINEAR_VIRTUAL)
        QTimer::singleShot(0, this, [this] { letGoOnceOwnWindowHasKeyboard(); });
    return false;
}

void ShortcutWindowKeys::run(const std::function<void()>& action)
{
    // Joins the hold of an earlier shortcut whose window is still on its way.
    std::shared_ptr<TypedKeyHold> hold = m_keys ? m_keys->holdTypedKeys() : nullptr;
    if (!hold) {
        action();
        return;
    }
    if (!m_hold) {
        m_hold = std::move(hold);
        m_windowShown = false;
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
        m_focusWatch = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
            // A window of the program taking the keyboard has it from the one the user was in:
            // the keys typed again go there.
            if (now)
                letGoOnceOwnWindowHasKeyboard();
        });
        m_limit.start();
        ++m_holdNumber;
    }
    WindowOnItsWay::Announcer previous = WindowOnItsWay::setAnnouncer([this] { return awaitAnnouncedWindow(); });
    action();
    WindowOnItsWay::setAnnouncer(std::move(previous));
    letGoUnlessWindowComes();
}

std::shared_ptr<void> ShortcutWindowKeys::awaitAnnouncedWindow()
{
    if (!m_hold)
        return nullptr;
    ++m_windowsOnTheirWay;
    // Dropped later, perhaps by a hold that has ended meanwhile: only its own hold counts it. Not
    // null, so that whoever keeps it can tell it from none.
    return std::shared_ptr<void>(static_cast<void*>(this), [this, alive = std::weak_ptr<bool>(m_alive), hold = m_holdNumber](void*) {
        if (alive.expired() || hold != m_holdNumber || !m_hold)
            return;
        --m_windowsOnTheirWay;
        // On the next turn: the window may be shown just after its announcement is dropped.
        QTimer::singleShot(0, this, [this, hold] {
            if (hold == m_holdNumber)
                letGoUnlessWindowComes();
        });
    });
}

void ShortcutWindowKeys::letGoUnlessWindowComes()
{
    if (m_hold && !m_windowShown && m_windowsOnTheirWay <= 0)
        letGo();
}

bool ShortcutWindowKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (m_hold && (event->type() == QEvent::Show || event->type() == QEvent::ZOrderChange)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && takesKeyboardOnShow(*widget)) {
            m_windowShown = true;
            // Raised while it has the keyboard already (a second note in the notes window the
            // user is in): the keys reach it as they are.
            if (QWindow* window = widget->windowHandle(); window && widget->isVisible() && programWindowHasXKeyboard(window))
                QTimer::singleShot(0, this, [this] { letGo(); });
        }
    }
    return false;
}

void ShortcutWindowKeys::letGoOnceOwnWindowHasKeyboard()
{
    if (m_hold && programWindowHasXKeyboard())
        letGo();
}

void ShortcutWindowKeys::letGo()
{
    qApp->removeEventFilter(this);
    qApp->removeNativeEventFilter(this);
    m_limit.stop();
    m_otherProcessWatch.stop();
    m_otherProcess = nullptr;
    m_windowsOnTheirWay = 0;
    QObject::disconnect(m_focusWatch);
    m_focusWatch = {};
    // The last owner gone, the held keys are typed again, to the window with the keyboard now.
    m_hold.reset();
}

} // namespace kv
