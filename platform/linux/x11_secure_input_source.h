#pragma once
// Secure input on an X11 desktop: a password field of the active window's program has the
// keyboard focus (the accessibility bus's focus events name the field's role; the program's text
// backend is asked too). Notices come from the focus events and from changes of the active
// window, and once more a moment after a window change, since a prompt's field takes the focus
// after its window came up. The bus is reached only through the text backend, whose own thread
// serves it, and only when the session runs it (followed from the moment it registers); without
// a text backend only the window changes are told. Main thread.

#include "platform/secure_input_source.h"

#include <QTimer>

#include <xcb/xcb.h>

#include <memory>

class QDBusServiceWatcher;

namespace kv {

class AccessibleText;
class X11Session;

class X11SecureInputSource final : public SecureInputSource {
public:
    explicit X11SecureInputSource(X11Session& session, AccessibleText* accessible = nullptr);
    ~X11SecureInputSource() override;

    bool isSecureInputEnabled() override;
    Subscription observeChanges(std::function<void()> notify) override;

    std::int64_t activeWindowPid();
    // After the last focus event the bus sent, a password field has the focus.
    bool passwordFieldFocused() const { return m_passwordFocused; }
    // How long after a change of the active window the state is read once more.
    static constexpr std::chrono::milliseconds settleDelay{300};

private:
    void notice();
    void followBus();
    void askAccessible(std::int64_t pid);

    X11Session& m_session;
    AccessibleText* m_accessible;
    Subscription m_focusEvents;
    bool m_passwordFocused = false;
    std::unique_ptr<QDBusServiceWatcher> m_busWatch;
    std::function<void()> m_notify;
    xcb_atom_t m_activeWindowAtom = XCB_ATOM_NONE;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
    Subscription m_events;
    Subscription m_rootSelection;
    QTimer m_settle;
    // The text backend's last answer, for the process it was about; one question at a time.
    struct AccessibleAnswer {
        std::int64_t pid = 0;
        bool password = false;
    } m_accessibleAnswer;
    bool m_asking = false;
    std::int64_t m_askAgain = 0;
};

} // namespace kv
