/*
 * Turns the switcher's commands into session changes and window manager requests. A first run
 * opens the palette, refresh fills the session from a sweep, and later runs step the selection and
 * arm a watch that commits once the chord is let go. The window actions look the entry up again
 * through element() first, so an entry the session no longer knows is not acted on. Ending the
 * session empties its lists, so whatever an action still needs is copied out beforehand.
 */
#include "windows/switcher/window_switch_coordinator.h"

#include <QCoreApplication>

namespace kv {

namespace {

QString switcherText(const char* text)
{
    return QCoreApplication::translate("WindowSwitchCoordinator", text);
}

} // namespace

WindowSwitchCoordinator::WindowSwitchCoordinator(WindowSwitchSession& session, Environment environment)
    : m_session(session), m_env(std::move(environment))
{
}

void WindowSwitchCoordinator::applySettings()
{
    const bool on = m_env.navigationEnabled && m_env.navigationEnabled();
    if (m_env.setCommandsHidden)
        m_env.setCommandsHidden(!on);
    if (on)
        return;
    removeReleaseMonitor();
    m_session.end();
    if (m_env.paletteInSwitcherMode && m_env.paletteInSwitcherMode() && m_env.resetToLauncher)
        m_env.resetToLauncher();
}

void WindowSwitchCoordinator::refresh()
{
    if (!m_env.sweep)
        return;
    m_session.load(m_env.sweep());
    m_session.observeTermination(m_env.watchDestroyed);
    // Opened before the window manager's list has come, the switcher is swept again when it
    // comes, rather than staying empty until it is opened again.
    m_listWatch.reset();
    if (m_env.whenListed)
        m_listWatch = m_env.whenListed([this] {
            // The list may come after the switcher has closed; filling the session then would
            // bring back the lists and the destroy watch that end() had dropped.
            if (m_env.isShowing && m_env.isShowing())
                refresh();
        });
}

void WindowSwitchCoordinator::handleHotKey(bool reverse)
{
    if (!m_env.navigationEnabled || !m_env.navigationEnabled())
        return;
    if (m_env.isShowing && m_env.isShowing()) {
        // Behind another window the switcher is wanted in front first, on the row it was left on.
        if (m_env.bringBackIfLostKeyboard && m_env.bringBackIfLostKeyboard())
            return;
        stepSelection(reverse ? -1 : 1);
        return;
    }
    // A watch left from an earlier cycle could otherwise commit in the newly opened switcher.
    removeReleaseMonitor();
    if (m_env.open)
        m_env.open(std::nullopt);
}

void WindowSwitchCoordinator::open(const QString& query)
{
    if (!m_env.navigationEnabled || !m_env.navigationEnabled())
        return;
    removeReleaseMonitor();
    if (m_env.open)
        m_env.open(query);
}

void WindowSwitchCoordinator::stepSelection(int step)
{
    const auto n = std::int64_t(m_session.filtered().size());
    if (n == 0)
        return;
    const std::int64_t current = m_env.selection ? m_env.selection() : 0;
    // Signed arithmetic with a second modulo wraps both ways: with 5 rows, row 0 stepped by -1
    // gives (-1 + 5) % 5 = 4, and row 4 stepped by 1 gives 0.
    const std::int64_t next = ((current + step) % n + n) % n;
    if (next != current && m_env.setSelection)
        m_env.setSelection(next);
    if (m_env.follow)
        m_env.follow();
    // Reached even with a single row, where the selection cannot move, so letting go of the chord
    // still switches to it.
    armReleaseMonitor();
}

Qt::KeyboardModifiers WindowSwitchCoordinator::chordModifiers(Qt::KeyboardModifiers held)
{
    return held & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

void WindowSwitchCoordinator::armReleaseMonitor()
{
    const Qt::KeyboardModifiers held = chordModifiers(m_env.heldModifiers ? m_env.heldModifiers() : Qt::NoModifier);
    // The first step of a cycle fixes the chord; later steps find the watch active and leave it
    // alone. With no modifier held there is no release to wait for.
    if (held == Qt::NoModifier || m_releaseMonitor.isActive() || !m_env.watchModifiers)
        return;
    m_armedWith = held;
    m_releaseMonitor = m_env.watchModifiers([this] {
        const Qt::KeyboardModifiers now = chordModifiers(m_env.heldModifiers ? m_env.heldModifiers() : Qt::NoModifier);
        // Commits when none of the armed modifiers is left: armed with Alt+Shift, letting go of
        // Shift alone keeps the cycle going, and a modifier pressed later does not prolong it.
        if (!(now & m_armedWith))
            commitOnRelease();
    });
}

void WindowSwitchCoordinator::removeReleaseMonitor()
{
    m_releaseMonitor.reset();
    m_armedWith = Qt::NoModifier;
}

void WindowSwitchCoordinator::commitOnRelease()
{
    removeReleaseMonitor();
    if (!m_env.isShowing || !m_env.isShowing())
        return;
    const std::int64_t selection = m_env.selection ? m_env.selection() : -1;
    const auto& filtered = m_session.filtered();
    // Passes a copy, since switchTo ends the session and so clears the list this row lives in.
    if (selection >= 0 && selection < std::int64_t(filtered.size()))
        switchTo(WindowSwitchEntry(filtered[std::size_t(selection)]));
}

std::optional<WindowSwitchSweep::Element> WindowSwitchCoordinator::element(const WindowSwitchEntry& entry) const
{
    const auto it = m_session.elements().find(entry.handle);
    // Handles start from 0 in each sweep, so an entry kept from an earlier one may carry a number
    // now given to another application's window; comparing identifiers rejects it.
    if (it == m_session.elements().end() || it->second.bundleID != entry.bundleID)
        return std::nullopt;
    if (m_env.exists && !m_env.exists(it->second.window))
        return std::nullopt;
    return it->second;
}

void WindowSwitchCoordinator::endAndHide()
{
    removeReleaseMonitor();
    m_session.end();
    if (m_env.hidePalette)
        m_env.hidePalette();
}

QString WindowSwitchCoordinator::failureTitle(const WindowSwitchEntry& entry)
{
    return switcherText("Couldn’t Switch to “") + entry.displayTitle() + switcherText("”");
}

QString WindowSwitchCoordinator::failureMessage()
{
    return switcherText("It closed before the switch landed. Search again and retry.");
}

void WindowSwitchCoordinator::switchTo(const WindowSwitchEntry& entry)
{
    const auto found = element(entry);
    if (!found) {
        if (m_env.showFailure)
            m_env.showFailure(failureTitle(entry), failureMessage());
        return;
    }
    endAndHide();
    // The window manager brings a minimised window back and moves to its desktop.
    if (m_env.activate)
        m_env.activate(found->window);
}

void WindowSwitchCoordinator::minimize(const WindowSwitchEntry& entry)
{
    if (entry.isMinimized)
        return;
    const auto found = element(entry);
    if (!found)
        return;
    // An unknown full-screen state counts as not full screen.
    if (m_env.isFullScreen && m_env.isFullScreen(found->window).value_or(false))
        return;
    if (m_env.minimize && m_env.minimize(found->window))
        m_session.markMinimized(entry.handle);
}

std::vector<quintptr> WindowSwitchCoordinator::windowsOfApplication(const QString& bundleID) const
{
    std::vector<quintptr> windows;
    for (const auto& [handle, e] : m_session.elements())
        if (e.bundleID == bundleID && std::find(windows.begin(), windows.end(), e.window) == windows.end())
            windows.push_back(e.window);
    return windows;
}

void WindowSwitchCoordinator::hideApplication(const WindowSwitchEntry& entry)
{
    if (!element(entry))
        return;
    // Collected before endAndHide, which clears the elements and would also destroy the entry if
    // it refers into the session's lists.
    const std::vector<quintptr> windows = windowsOfApplication(entry.bundleID);
    endAndHide();
    for (quintptr window : windows)
        if (m_env.minimize)
            m_env.minimize(window);
}

// Leaves the session running. The window ids are gathered into a list of their own, so elements
// removed while windows close do not disturb the loop.
void WindowSwitchCoordinator::quitApplication(const WindowSwitchEntry& entry)
{
    if (!element(entry))
        return;
    // Each window is asked to close, as its own close button would; a process id that a window
    // states is never signalled, since any client can state any.
    for (quintptr window : windowsOfApplication(entry.bundleID))
        if (m_env.close)
            m_env.close(window);
}

} // namespace kv
