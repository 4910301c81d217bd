#pragma once
// Shows and hides the palette window: remembers which window had focus before and hands focus
// back to it on hide, places the panel on the right screen at the right size, lets the user
// drag it with snapping, and after an idle time returns the hidden palette to the launcher
// ("pop to root"). The window itself is behind PalettePanelHost so that all of this runs in
// tests without one. Main thread only.

#include "palette/core/palette_coordinator.h"
#include "palette/core/palette_placement.h"
#include "platform/scheduler.h"
#include "platform/subscription.h"
#include "platform/window_system.h"

#include <QPointF>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kv {

class AppSettings;
class Clock;
class PaletteQuickLookController;
class PaletteState;

// The palette's window as the controller drives it (Qt coordinates).
class PalettePanelHost {
public:
    virtual ~PalettePanelHost() = default;
    virtual bool isVisible() const = 0;
    virtual bool isKeyWindow() const = 0;
    // Shown, it had the keyboard since it was shown and another window has it now.
    virtual bool lostKeyboard() const { return false; }
    virtual quintptr windowId() const = 0;
    // Whether the window the desktop names is this panel. Where the desktop's ids are the
    // toolkit's (X11) they are compared; a Wayland compositor's ids name none of the toolkit's.
    virtual bool isDesktopWindow(const DesktopWindow& window) const { return window.id == windowId(); }
    virtual QRect frame() const = 0;
    virtual void setFrame(const QRect& frame) = 0;
    // Where the desktop, not the frame set, places the window (it centres it as it maps and keeps
    // it on screen as it grows: GNOME on Wayland), how many of the screens' units one point of the
    // window spans; none where the frame set places it.
    virtual std::optional<double> desktopCentring() const { return std::nullopt; }
    // Maps, raises and takes the keyboard.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // 9 above other windows, 0 while a modal window of ours is up.
    virtual void setLevel(int level) = 0;
    // Selects the whole search text (a kept query is replaced by typing).
    virtual void selectAllSearchText() = 0;
};

// What showing and hiding the palette tells the rest of the program; each may be empty.
struct PaletteWindowHooks {
    std::function<bool()> isExtensionSigningIn;
    std::function<void()> cancelFileSearch;
    std::function<void()> endMenuSearchAndWindowSwitch;
    std::function<bool()> hasModalWindow;
    std::function<bool()> isShowingDialog;
    // The name paste actions give the window the palette came up over (its desktop entry's);
    // its class name when empty. Called as the palette shows: it must not wait.
    std::function<QString(const DesktopWindow&)> shownApplicationName;
    // The palette came up over a window of ours (its id as the desktop names it), or over none
    // (empty): the program finds its own window there, which under Wayland no id names.
    // PaletteAssembly sets it, over any given here.
    std::function<void(std::optional<quintptr> ownWindow)> rememberedOwnWindow;
    // Where the desktop's window list comes a while after the start (KWin runs a script of ours
    // that reports it): calls back once it has come, or returns an empty subscription when it is
    // there already. With it, the other program's window highest in the desktop's stacking and not
    // minimised: the one that was in front before the palette took the keyboard.
    std::function<Subscription(std::function<void()> listed)> whenDesktopListed;
    std::function<std::optional<DesktopWindow>()> frontOtherWindow;
    std::function<void()> didShow; // input source, calendar, clipboard text search, Ctrl+Escape
    std::function<void()> didHide; // the same, undone; caches dropped
    // The panel took the keyboard (true), or lost it or hid (false): the Ctrl+Escape session.
    std::function<void(bool isKey)> keyWindowChanged;
    // Drop guides while dragging: shown at the first move, then updated, flashed, hidden.
    std::function<void(QPointF home, double width, QRectF screenFrame, QPointF anchor, bool first)> showGuides;
    std::function<void(PaletteDragSession::GuideAxis)> flashGuides;
    std::function<void()> hideGuides;
    std::function<void()> haptic;
};

class PaletteWindowController final : public PaletteWindowControl {
public:
    using PanelFactory = std::function<std::unique_ptr<PalettePanelHost>()>;

    PaletteWindowController(PaletteState& palette, AppSettings& settings, WindowSystem& windows, Scheduler& scheduler,
                            Clock& clock, PanelFactory makePanel, PaletteWindowHooks hooks = {});
    ~PaletteWindowController() override;

    // The coordinator's compact test, read to size the panel.
    void setCompactTest(std::function<bool()> isCompact) { m_isCompact = std::move(isCompact); }
    // The file preview the palette's screens open: closed when the palette hides, and the
    // palette stays up while the preview has the keyboard.
    void setQuickLook(PaletteQuickLookController* quickLook);

    // PaletteWindowControl
    bool cancelPendingPopToRoot() override;
    bool isPoppedToRoot() const override { return m_isPoppedToRoot; }
    bool isPanelVisible() const override { return m_panel && m_panel->isVisible(); }
    void show() override;
    std::optional<QRectF> visiblePanelFrame() const override;

    void hide(bool restoreFocus);
    void hideAfterFocusLoss();
    void popToRoot();
    PalettePanelHost& ensurePanel();
    PalettePanelHost* panel() const { return m_panel.get(); }
    bool isPopToRootPending() const { return m_popToRootTimer.isArmed(); }

    // Window events from the panel.
    void panelDidBecomeKey();
    void panelDidResignKey();
    void panelDidMove();

    // Placement.
    std::optional<QPointF> resolveAnchor();
    const std::optional<QPointF>& anchor() const { return m_anchor; }
    void layoutPanel(bool compact);
    // The interface size changed: the position is resolved afresh for the new size.
    void interfaceSizeChanged();
    void beginDrag();
    void endDrag();
    bool isDragging() const { return m_drag.has_value(); }

    const std::optional<DesktopWindow>& previousApp() const { return m_previousApp; }
    // The program's own window that was in front when the palette showed (it may be gone since).
    const std::optional<quintptr>& previousOwnWindow() const { return m_previousOwnWindow; }

    // Focus lent to the previous window while the palette stays up (a paste that keeps it
    // open): losing the keyboard does not hide it until the panel takes the keyboard back
    // (`takeFocusBack`), becomes key again or hides.
    bool lendFocus();
    void takeFocusBack();
    // A dialog of the program's own that showed over the panel was answered: the panel, which
    // no window manager focuses, takes the keyboard again, unless a window of the program's own
    // is taking it over.
    void takeKeyboardAfterDialog();
    // A dialog of ours, up when the palette was called, gave way to it: the window manager may
    // hand that dialog's keyboard to another of our windows after the palette has taken it.
    void dialogGaveWay() { m_dialogGaveWay = true; }
    bool isFocusLent() const { return m_focusLent; }
    // A window the palette hands the keyboard on to is on its way (`handOff`).
    bool isHandingOff() const { return m_handOffQuery.has_value(); }

    // A command opened a window of the program's own that is about to take the keyboard: the
    // palette stays up until that window has it (or a few seconds have passed), so that nothing
    // typed in between reaches the window behind; what is typed into the search field meanwhile
    // is kept for the new window (`takeTypedAhead`, asked by that window once it has the
    // keyboard, which also ends the hand-off) and taken out of the query again.
    // `toOtherProcess`: the window is another process's (the settings window), which takes the
    // keyboard only once that process has shown it: until then the palette takes the keyboard
    // back after a dialog, and waits longer for the process to start.
    void handOff(bool toOtherProcess = false);
    QString takeTypedAhead();
    // Ends a hand-off under way and gives what was kept for its window, the panel staying up
    // (another hand-off follows).
    QString takeTypedAheadStayingUp();
    // A bare Escape typed during a hand-off to another process's window: kept for that window
    // (in the text `takeTypedAhead` gives, as `kTypedAheadEscape`) rather than acting on the
    // palette, which would put away the text typed before it. False when it is the palette's.
    bool keepEscapeForHandOff();
    static constexpr char16_t kTypedAheadEscape = 0x1b;
    // The window a hand-off was for is not coming (its process could not start, or ended before
    // showing it). With the panel still up, the hand-off ends and what was typed for that window
    // is the search field's again, as the user typed it (an Escape kept for the window is
    // dropped). With the panel gone, what was kept for the window is dropped instead: true when
    // there was some, for the user to be told.
    bool abandonHandOff();

    // The desktop's screens in placement coordinates (y up).
    std::vector<PaletteDisplay> displays() const;

private:
    void armPopToRoot();
    // Whether a hand-off was under way.
    bool endHandOff();
    void armHandOffDeadline(Duration after, int waitedOn);
    void performPopToRoot();
    std::vector<DesktopScreen> desktopScreens() const;
    PaletteSizes sizes() const;
    std::optional<PaletteDisplay> targetDisplay() const;
    // The screen the palette content at `anchor` starts on; the anchor's own screen otherwise.
    std::optional<PaletteDisplay> displayHolding(QPointF anchor) const;
    std::optional<PaletteDisplay> displayOfPanel() const;
    double primaryHeight() const;

    PaletteState& m_palette;
    AppSettings& m_settings;
    WindowSystem& m_windows;
    Clock& m_clock;
    PanelFactory m_makePanel;
    PaletteWindowHooks m_hooks;
    std::function<bool()> m_isCompact;
    PaletteQuickLookController* m_quickLook = nullptr;

    std::unique_ptr<PalettePanelHost> m_panel;
    std::optional<DesktopWindow> m_previousApp;
    std::optional<quintptr> m_previousOwnWindow;
    // Shown before the desktop had listed its windows: the window in front is read once it has.
    Subscription m_frontWhenListed;
    // The last hide gave the keyboard back to the remembered window, and no show has come since.
    bool m_handedKeyboardBack = false;
    ScheduledTask m_popToRootTimer;
    ScheduledTask m_rekey;
    bool m_queryWasPreserved = false;
    // The query kept when the panel showed, selected then and again once the panel is key.
    QString m_preservedQuery;
    bool m_isPoppedToRoot = false;
    bool m_focusLent = false;
    bool m_dialogGaveWay = false;
    // The query when the hand-off began, while one is under way.
    std::optional<QString> m_handOffQuery;
    bool m_handOffToOtherProcess = false;
    QString m_typedAhead;
    ScheduledTask m_handOffDeadline;
    std::optional<QPointF> m_anchor;
    // The display the anchor was resolved on: the palette's sizes are fitted to it.
    std::optional<QRect> m_placedFrame; // where layoutPanel last put the panel
    std::optional<PaletteDisplay> m_anchorDisplay;
    double m_renderingOutset = 0;
    std::optional<PaletteDragSession> m_drag;
    std::optional<std::vector<DesktopScreen>> m_screensDuringShow;
    // The pointer as the show found it (a round trip on X11): read once for the rows' hover
    // anchor and the screen the palette opens on.
    std::optional<std::optional<QPoint>> m_pointerDuringShow;
};

} // namespace kv
