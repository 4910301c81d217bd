#pragma once
// The window switcher in the program: gated on the navigation setting, it fills the session
// when the switcher opens, drives the held-chord cycle (each run of the command while its
// modifiers stay held moves the selection; releasing them switches) and performs the window
// actions: switch to a window, minimise it, hide its application (its windows are iconified),
// quit its application (each of its windows is asked to close). Everything it needs of the
// palette and the window manager comes through its environment. Main thread.

#include "platform/subscription.h"
#include "windows/switcher/window_switch_session.h"

#include <Qt>

#include <functional>
#include <optional>

namespace kv {

class WindowSwitchCoordinator {
public:
    struct Environment {
        std::function<bool()> navigationEnabled;
        std::function<WindowSwitchSweep::Result()> sweep;
        WindowSwitchSession::DestroyWatch watchDestroyed;
        // Calls back when the window manager's list comes while it has not come yet (KWin
        // reports it a while after the start); an empty subscription once it has.
        std::function<Subscription(std::function<void()>)> whenListed;
        // The palette: whether it shows the switcher, opening it there (with a query), its
        // selection and follow request, hiding it without handing focus back (menu search ends
        // with it), and going back to the launcher.
        std::function<bool()> isShowing;
        std::function<void(std::optional<QString> query)> open;
        std::function<std::int64_t()> selection;
        std::function<void(std::int64_t)> setSelection;
        std::function<void()> follow;
        std::function<void()> hidePalette;
        // The switcher shows but lost the keyboard to a window it is still shown under: brings
        // the palette in front again as it is (true); false otherwise. Unset: never.
        std::function<bool()> bringBackIfLostKeyboard;
        std::function<bool()> paletteInSwitcherMode;
        std::function<void()> resetToLauncher;
        std::function<void(bool hidden)> setCommandsHidden;
        // The modifiers held now (Shift, Ctrl, Alt, Super), and a watch that calls back whenever
        // they may have changed (a key released in the palette, the keyboard state).
        std::function<Qt::KeyboardModifiers()> heldModifiers;
        std::function<Subscription(std::function<void()>)> watchModifiers;
        // Window manager requests; false when the window is gone.
        std::function<bool(quintptr)> activate;
        std::function<bool(quintptr)> minimize;
        std::function<bool(quintptr)> close;
        std::function<std::optional<bool>(quintptr)> isFullScreen;
        // Whether the window is still managed.
        std::function<bool(quintptr)> exists;
        std::function<void(const QString& title, const QString& message)> showFailure;
    };

    WindowSwitchCoordinator(WindowSwitchSession& session, Environment environment);

    void applySettings();
    void refresh();
    // One run of the switch-windows command (backwards for its reverse twin).
    void handleHotKey(bool reverse);
    void open(const QString& query);

    void switchTo(const WindowSwitchEntry& entry);
    void minimize(const WindowSwitchEntry& entry);
    void hideApplication(const WindowSwitchEntry& entry);
    void quitApplication(const WindowSwitchEntry& entry);

    std::optional<WindowSwitchSweep::Element> element(const WindowSwitchEntry& entry) const;
    void stepSelection(int step);
    void armReleaseMonitor();
    void removeReleaseMonitor();
    void commitOnRelease();
    bool isArmed() const { return m_releaseMonitor.isActive(); }

    static QString failureTitle(const WindowSwitchEntry& entry);
    static QString failureMessage();

private:
    static Qt::KeyboardModifiers chordModifiers(Qt::KeyboardModifiers held);
    void endAndHide();
    std::vector<quintptr> windowsOfApplication(const QString& bundleID) const;

    WindowSwitchSession& m_session;
    Environment m_env;
    Subscription m_releaseMonitor;
    Qt::KeyboardModifiers m_armedWith;
    Subscription m_listWatch;
};

} // namespace kv
