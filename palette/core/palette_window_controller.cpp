#include "palette/core/palette_window_controller.h"

#include "palette/core/palette_quick_look.h"
#include "palette/core/palette_state.h"
#include "platform/clock.h"
#include "settings/app_settings.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <utility>

namespace kv {

namespace {

std::optional<Duration> popToRootInterval(PopToRootTimeout timeout)
{
    using namespace std::chrono;
    switch (timeout) {
    case PopToRootTimeout::immediately: return std::nullopt;
    case PopToRootTimeout::afterFive: return seconds(5);
    case PopToRootTimeout::afterFifteen: return seconds(15);
    case PopToRootTimeout::afterThirty: return seconds(30);
    case PopToRootTimeout::afterSixty: return seconds(60);
    case PopToRootTimeout::afterNinety: return seconds(90);
    }
    return seconds(90);
}

QRect roundedPanelRect(const QRectF& r)
{
    return QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

} // namespace

PaletteWindowController::PaletteWindowController(PaletteState& palette, AppSettings& settings, WindowSystem& windows,
                                                 Scheduler& scheduler, Clock& clock, PanelFactory makePanel,
                                                 PaletteWindowHooks hooks)
    : m_palette(palette), m_settings(settings), m_windows(windows), m_clock(clock), m_makePanel(std::move(makePanel)),
      m_hooks(std::move(hooks)), m_popToRootTimer(scheduler), m_rekey(scheduler), m_handOffDeadline(scheduler)
{
}

PaletteWindowController::~PaletteWindowController()
{
    if (m_quickLook) {
        m_quickLook->onKeyLost = nullptr;
        m_quickLook->onControlEnded = nullptr;
    }
}

void PaletteWindowController::setQuickLook(PaletteQuickLookController* quickLook)
{
    m_quickLook = quickLook;
    if (!quickLook)
        return;
    quickLook->onKeyLost = [this] { hideAfterFocusLoss(); };
    quickLook->onControlEnded = [this] {
        if (isPanelVisible())
            m_panel->orderFront();
    };
}

PalettePanelHost& PaletteWindowController::ensurePanel()
{
    if (!m_panel)
        m_panel = m_makePanel();
    return *m_panel;
}

std::vector<DesktopScreen> PaletteWindowController::desktopScreens() const
{
    return m_screensDuringShow ? *m_screensDuringShow : m_windows.screens();
}

void PaletteWindowController::show()
{
    // Every placement step below asks for the screens; on X11 each asking is a handful of round
    // trips to the server, so they are read once for the whole show.
    m_screensDuringShow = m_windows.screens();
    struct ForgetScreens {
        std::optional<std::vector<DesktopScreen>>& screens;
        std::optional<std::optional<QPoint>>& pointer;
        ~ForgetScreens()
        {
            screens.reset();
            pointer.reset();
        }
    } forget{m_screensDuringShow, m_pointerDuringShow};
    m_isPoppedToRoot = false;
    m_dialogGaveWay = false;
    m_typedAhead.clear();
    m_handOffQuery.reset();
    m_handOffDeadline.cancel();
    m_palette.bumpFocusToken();

    // Remember where focus goes back to: another application's window, or one of our own. A
    // show while the panel is up (a command opening another screen) keeps what was remembered
    // when it first showed: the panel, unmanaged, is not what the desktop calls active.
    const auto active = m_windows.activeWindow();
    const bool ours = active && active->pid == QCoreApplication::applicationPid();
    // Shown again right after a hide that gave the keyboard back, on a busy desktop whose word
    // has not caught up with it: it still names the hidden panel in front, or nothing (KWin's
    // list leaves our windows out). The window the keyboard went back to is the one in front.
    const bool panelStillNamed = !active || (ours && m_panel && m_panel->isDesktopWindow(*active));
    const bool handedBack = std::exchange(m_handedKeyboardBack, false);
    const bool desktopBehind = panelStillNamed && handedBack
                               && ((m_previousOwnWindow && m_windows.isWindowMapped(*m_previousOwnWindow))
                                   || (m_previousApp && m_windows.isWindowMapped(m_previousApp->id)));
    if (!(m_panel && m_panel->isVisible()) && !desktopBehind) {
        m_previousApp = ours ? std::nullopt : active;
        if (!ours) {
            m_previousOwnWindow.reset();
            if (m_hooks.rememberedOwnWindow)
                m_hooks.rememberedOwnWindow(std::nullopt);
        } else if (!m_panel || !m_panel->isDesktopWindow(*active)) {
            m_previousOwnWindow = active->id;
            if (m_hooks.rememberedOwnWindow)
                m_hooks.rememberedOwnWindow(active->id);
        }
        // The class name stays what the paste chords and extensions match on; the user reads the
        // application's own name.
        const auto shownName = [this](const DesktopWindow& window) {
            return m_hooks.shownApplicationName ? m_hooks.shownApplicationName(window) : window.applicationName;
        };
        m_palette.setPasteTarget(m_previousApp ? PasteTarget::from(shownName(*m_previousApp), std::nullopt) : std::nullopt);
        // Called right after the start, before the desktop has said which windows it shows (KWin
        // on a busy machine): nothing was named in front, yet a window was. Once the list comes,
        // the palette has the keyboard, so the window in front is the other program's highest one.
        m_frontWhenListed.reset();
        if (!active && m_hooks.whenDesktopListed && m_hooks.frontOtherWindow)
            m_frontWhenListed = m_hooks.whenDesktopListed([this, shownName] {
                const Subscription done = std::move(m_frontWhenListed);
                if (!m_palette.isVisible() || m_previousApp || m_previousOwnWindow)
                    return;
                m_previousApp = m_hooks.frontOtherWindow();
                if (m_previousApp)
                    m_palette.setPasteTarget(PasteTarget::from(shownName(*m_previousApp), std::nullopt));
            });
    }
    PalettePanelHost& panel = ensurePanel();
    if (!m_hooks.hasModalWindow || !m_hooks.hasModalWindow())
        panel.setLevel(9);

    // Rows highlight under the pointer only once it moves away from where it was at the show.
    m_pointerDuringShow = m_windows.pointerPosition();
    if (const auto pointer = *m_pointerDuringShow)
        m_palette.setHoverAnchor(fromQtPoint(QPointF(*pointer), primaryHeight()));
    m_palette.disarmHover();

    m_anchor.reset();
    layoutPanel(m_isCompact ? m_isCompact() : false);
    if (m_hooks.didShow)
        m_hooks.didShow();
    m_palette.setIsVisible(true);
    // GNOME Shell's overview (up after every login) keeps the keyboard from a window mapped
    // under it: the user who called the palette wants it, not the overview.
    if (!(m_panel && m_panel->isVisible()))
        m_windows.leaveDesktopOverview();
    panel.orderFront();
    // A kept query is selected as the panel shows, so that what is typed replaces it: keys can
    // reach the panel before the news that it is key (KWin gives it the keyboard first), and
    // selected only then it would hold those keys too, for the next one to wipe out.
    if (m_queryWasPreserved) {
        m_preservedQuery = m_palette.query();
        panel.selectAllSearchText();
    }
    // Window managers can refuse focus to a window mapped a moment ago; ask once more.
    m_rekey.arm(Duration::zero(), [this] {
        if (m_panel && m_panel->isVisible() && !m_panel->isKeyWindow())
            m_panel->orderFront();
    });
}

void PaletteWindowController::hide(bool restoreFocus)
{
    m_focusLent = false;
    m_frontWhenListed.reset();
    m_dialogGaveWay = false;
    endHandOff();
    if (m_panel)
        m_panel->orderOut();
    m_palette.commandKeyChanged(false);
    m_rekey.cancel();
    if (m_hooks.keyWindowChanged)
        m_hooks.keyWindowChanged(false);
    if (m_hooks.didHide)
        m_hooks.didHide();
    if (m_quickLook)
        m_quickLook->close();
    m_palette.setIsVisible(false);
    m_anchor.reset();
    m_drag.reset();
    if (m_hooks.hideGuides)
        m_hooks.hideGuides();
    armPopToRoot();
    m_handedKeyboardBack = false;
    if (!restoreFocus)
        return;
    if (m_previousOwnWindow && m_windows.isWindowMapped(*m_previousOwnWindow)) {
        m_handedKeyboardBack = m_windows.activateWindow(*m_previousOwnWindow);
        return;
    }
    if (m_previousApp)
        m_handedKeyboardBack = m_windows.activateWindow(m_previousApp->id);
}

void PaletteWindowController::hideAfterFocusLoss()
{
    if (m_hooks.endMenuSearchAndWindowSwitch)
        m_hooks.endMenuSearchAndWindowSwitch();
    hide(false);
}

bool PaletteWindowController::cancelPendingPopToRoot()
{
    if (m_popToRootTimer.isArmed()) {
        m_popToRootTimer.cancel();
        m_queryWasPreserved = true;
        return true;
    }
    return m_hooks.isExtensionSigningIn && m_hooks.isExtensionSigningIn();
}

void PaletteWindowController::armPopToRoot()
{
    // A timer armed before the sign-in began must not end the extension's session later.
    m_popToRootTimer.cancel();
    if (m_hooks.isExtensionSigningIn && m_hooks.isExtensionSigningIn())
        return;
    const auto interval = popToRootInterval(m_settings.popToRootTimeout.value());
    if (!interval) {
        performPopToRoot();
        return;
    }
    m_popToRootTimer.arm(*interval, [this] { performPopToRoot(); });
}

void PaletteWindowController::performPopToRoot()
{
    if (m_hooks.cancelFileSearch)
        m_hooks.cancelFileSearch();
    m_palette.reset(PaletteMode::launcher);
    m_isPoppedToRoot = true;
}

void PaletteWindowController::popToRoot()
{
    m_popToRootTimer.cancel();
    performPopToRoot();
}

std::optional<QRectF> PaletteWindowController::visiblePanelFrame() const
{
    if (!isPanelVisible())
        return std::nullopt;
    return fromQtRect(QRectF(m_panel->frame()), primaryHeight());
}

bool PaletteWindowController::lendFocus()
{
    if (!isPanelVisible())
        return false;
    m_focusLent = true;
    return true;
}

void PaletteWindowController::handOff(bool toOtherProcess)
{
    if (!isPanelVisible())
        return;
    m_typedAhead.clear();
    m_handOffQuery = m_palette.query();
    m_handOffToOtherProcess = toOtherProcess;
    // A window that never takes the keyboard (it failed to open, or the window manager keeps
    // focus elsewhere) does not leave the palette up.
    armHandOffDeadline(std::chrono::seconds(toOtherProcess ? 6 : 3), 0);
}

void PaletteWindowController::armHandOffDeadline(Duration after, int waitedOn)
{
    // Rounds of this length the palette waits on, past the first bound, for a window of the
    // program's own that has not taken the keyboard yet.
    static constexpr int kHandOffRoundsWaitedOn = 24;
    static constexpr auto kHandOffRound = std::chrono::milliseconds(500);
    m_handOffDeadline.arm(after, [this, waitedOn] {
        if (!m_handOffQuery || !isPanelVisible())
            return;
        // Still with the keyboard: the window on its way has not taken it (a loaded machine maps
        // it late). Hidden now, the palette would leave the keyboard to the window behind, and
        // what the user types next with it; kept up, the keys still come here, for that window.
        // A dialog of the program's over the palette counts the panel active too, and has the
        // keyboard itself: the palette goes as it did.
        const bool dialogUp = m_focusLent || (m_hooks.isShowingDialog && m_hooks.isShowingDialog());
        const bool stillKey = m_panel && m_panel->isKeyWindow() && !m_panel->lostKeyboard() && !dialogUp;
        if (stillKey && !m_handOffToOtherProcess && waitedOn < kHandOffRoundsWaitedOn) {
            armHandOffDeadline(kHandOffRound, waitedOn + 1);
            return;
        }
        // The window never took it: the palette goes, and the keyboard back to the window the
        // user was in rather than wherever the window manager puts it. What was typed for the
        // window stays kept for it, should it come after all.
        hide(stillKey && waitedOn > 0);
    });
}

bool PaletteWindowController::endHandOff()
{
    m_handOffDeadline.cancel();
    const auto base = std::exchange(m_handOffQuery, std::nullopt);
    if (!base)
        return false;
    const QString now = m_palette.query();
    // Only letters added after the command's own query are the new window's; a query edited
    // back into what ran the command is left as the user made it.
    if (now.size() > base->size() && now.startsWith(*base)) {
        m_typedAhead += now.mid(base->size());
        m_palette.setQuery(*base);
    }
    return true;
}

bool PaletteWindowController::keepEscapeForHandOff()
{
    if (!m_handOffQuery || !m_handOffToOtherProcess || !isPanelVisible())
        return false;
    // The window on its way is another process's, which does with an Escape what its window
    // does: it goes there after the letters typed before it, which are put aside with it, and
    // the letters after it follow them.
    const QString now = m_palette.query();
    if (now.size() > m_handOffQuery->size() && now.startsWith(*m_handOffQuery)) {
        m_typedAhead += now.mid(m_handOffQuery->size());
        m_palette.setQuery(*m_handOffQuery);
    }
    m_typedAhead += QChar(kTypedAheadEscape);
    return true;
}

QString PaletteWindowController::takeTypedAhead()
{
    // Asked by the window that has just taken the keyboard, possibly before the palette has
    // noticed it lost it (on a busy machine it may never have noticed it had it): the palette
    // goes now, and with the keyboard elsewhere its going hands nothing to the window behind.
    if (endHandOff() && isPanelVisible())
        hide(false);
    return std::exchange(m_typedAhead, QString());
}

QString PaletteWindowController::takeTypedAheadStayingUp()
{
    endHandOff();
    return std::exchange(m_typedAhead, QString());
}

bool PaletteWindowController::abandonHandOff()
{
    m_handOffDeadline.cancel();
    const auto base = std::exchange(m_handOffQuery, std::nullopt);
    QString kept = std::exchange(m_typedAhead, QString());
    kept.remove(QChar(kTypedAheadEscape));
    if (!isPanelVisible())
        return !kept.isEmpty();
    // An Escape kept for the window put the letters before it aside and the query back to what
    // ran the command: they go back in before those typed since.
    if (base && !kept.isEmpty()) {
        const QString now = m_palette.query();
        m_palette.setQuery(*base + kept + (now.startsWith(*base) ? now.mid(base->size()) : QString()));
    }
    return false;
}

void PaletteWindowController::takeFocusBack()
{
    const bool lent = std::exchange(m_focusLent, false);
    // The panel is not the window manager's to activate: it takes the keyboard itself, as when
    // it first shows.
    if (lent && isPanelVisible())
        m_panel->orderFront();
}

void PaletteWindowController::takeKeyboardAfterDialog()
{
    m_focusLent = false;
    if (isPanelVisible() && (!m_handOffQuery || m_handOffToOtherProcess))
        m_panel->orderFront();
}

void PaletteWindowController::panelDidBecomeKey()
{
    m_focusLent = false;
    if (m_placedFrame && isPanelVisible())
        m_windows.placeOwnFocusedWindow(*m_placedFrame);
    if (m_panel)
        m_panel->setLevel(9);
    if (m_hooks.keyWindowChanged && isPanelVisible())
        m_hooks.keyWindowChanged(true);
    if (m_queryWasPreserved) {
        m_queryWasPreserved = false;
        // Selected again where taking the keyboard moved the cursor, unless keys typed since the
        // show have replaced it.
        if (m_panel && m_palette.query() == m_preservedQuery)
            m_panel->selectAllSearchText();
    }
}

void PaletteWindowController::panelDidResignKey()
{
    // The release of a Ctrl held while the keyboard went elsewhere never reaches the palette.
    m_palette.commandKeyChanged(false);
    if (m_hooks.keyWindowChanged)
        m_hooks.keyWindowChanged(false);
    if (!isPanelVisible() || m_focusLent)
        return;
    if (m_hooks.isShowingDialog && m_hooks.isShowingDialog())
        return;
    // The dialog that gave way to this show was unmapped as the palette mapped, and the window
    // manager's handing of its keyboard to the next window can land after the palette took it
    // (openbox under load): that loss is the dialog's going, not the user's leaving, and the
    // palette takes the keyboard back, once. Another application taking it is the user's.
    if (std::exchange(m_dialogGaveWay, false)) {
        const auto active = m_windows.activeWindow();
        if (!active || active->pid == 0 || active->pid == QCoreApplication::applicationPid()
            || (m_panel && m_panel->isDesktopWindow(*active))) {
            m_panel->orderFront();
            return;
        }
    }
    // The palette's menus are drawn inside its own window: with one open, a keyboard gone
    // elsewhere left the palette as a whole, and the menu goes with it.
    if (m_quickLook && m_quickLook->isPanelVisible()) {
        m_quickLook->scheduleKeyLossCheck();
        return;
    }
    if (m_hooks.hasModalWindow && m_hooks.hasModalWindow()) {
        m_panel->setLevel(0);
        return;
    }
    hideAfterFocusLoss();
}

// Placement ----------------------------------------------------------------------------------

double PaletteWindowController::primaryHeight() const
{
    const auto primary = primaryScreen(desktopScreens());
    return primary ? double(primary->geometry.y() + primary->geometry.height()) : 0.0;
}

std::vector<PaletteDisplay> PaletteWindowController::displays() const
{
    const auto screens = desktopScreens();
    const auto primary = primaryScreen(screens);
    const double height = primary ? double(primary->geometry.y() + primary->geometry.height()) : 0.0;
    std::vector<PaletteDisplay> result;
    for (const auto& screen : screens) {
        result.push_back(PaletteDisplay{fromQtRect(QRectF(screen.geometry), height),
                                        fromQtRect(QRectF(screen.availableGeometry), height), screen.displayKey, 1.0});
    }
    return result;
}

PaletteSizes PaletteWindowController::sizes() const
{
    const PaletteSizes chosen = paletteSizes(m_settings.interfaceSize.value());
    if (!m_anchorDisplay)
        return chosen;
    PaletteDisplay display = *m_anchorDisplay;
    const std::optional<double> centring = m_panel ? m_panel->desktopCentring() : std::nullopt;
    if (centring && *centring > 0 && *centring != 1) {
        const auto inPoints = [&](const QRectF& r) {
            return QRectF(r.x() / *centring, r.y() / *centring, r.width() / *centring, r.height() / *centring);
        };
        display.frame = inPoints(display.frame);
        display.visibleFrame = inPoints(display.visibleFrame);
    }
    const PaletteSizes fitted = fittedPaletteSizes(chosen, display);
    return centring ? centredPaletteSizes(fitted, display) : fitted;
}

std::optional<PaletteDisplay> PaletteWindowController::targetDisplay() const
{
    const auto screens = desktopScreens();
    std::optional<DesktopScreen> target;
    if (m_settings.openOnCursorScreen.value()) {
        if (const auto pointer = m_pointerDuringShow ? *m_pointerDuringShow : m_windows.pointerPosition())
            target = screenAt(screens, *pointer);
        else if (const auto focused = m_windows.focusedScreen())
            target = screenAt(screens, focused->center());
    }
    if (!target)
        target = primaryScreen(screens);
    if (!target)
        return std::nullopt;
    const double height = primaryHeight();
    return PaletteDisplay{fromQtRect(QRectF(target->geometry), height),
                          fromQtRect(QRectF(target->availableGeometry), height), target->displayKey, 1.0};
}

std::optional<PaletteDisplay> PaletteWindowController::displayOfPanel() const
{
    if (!m_panel)
        return std::nullopt;
    const QPoint centre = m_panel->frame().center();
    const auto screen = screenAt(desktopScreens(), centre);
    if (!screen)
        return std::nullopt;
    const double height = primaryHeight();
    return PaletteDisplay{fromQtRect(QRectF(screen->geometry), height),
                          fromQtRect(QRectF(screen->availableGeometry), height), screen->displayKey, 1.0};
}

std::optional<PaletteDisplay> PaletteWindowController::displayHolding(QPointF anchor) const
{
    // Just inside the content's top-left corner (y is up).
    const QPointF inside(anchor.x() + 1, anchor.y() - 1);
    for (const PaletteDisplay& display : displays())
        if (display.frame.contains(inside))
            return display;
    return m_anchorDisplay;
}

std::optional<QPointF> PaletteWindowController::resolveAnchor()
{
    if (m_anchor)
        return m_anchor;
    const auto display = targetDisplay();
    if (!display)
        return std::nullopt;
    m_anchorDisplay = display;
    const PaletteSizes s = sizes();
    const bool expandedCenter = m_settings.paletteExpandedCenterDisplays->contains(display->displayKey);
    // A stored position from a larger screen or a smaller scale must not put the expanded
    // palette's footer below the screen's edge.
    m_anchor = anchorWithinScreen(*display, s,
                                  savedAnchor(*display, s, m_settings.palettePosition(display->displayKey), expandedCenter)
                                      .value_or(homeAnchor(*display, s)));
    return m_anchor;
}

void PaletteWindowController::layoutPanel(bool compact)
{
    auto a = resolveAnchor();
    if (!a || !m_panel)
        return;
    // The anchor may come from the window manager (a tiling one places floating windows
    // itself): a palette growing from that top moves up as far as keeps its footer on the
    // output it is on.
    if (!compact && !m_drag) {
        if (const auto display = displayHolding(*a)) {
            m_anchor = anchorWithinScreen(*display, sizes(), *a);
            a = m_anchor;
        }
    }
    const PanelFrame frame = panelFrame(*a, sizes(), compact, m_panel->desktopCentring().has_value());
    m_renderingOutset = frame.renderingOutset;
    const QRect placed = roundedPanelRect(toQtRect(frame.frame, primaryHeight()));
    m_panel->setFrame(placed);
    // A compositor that placed the panel itself (sway centres it) is asked to move it, or it
    // grows from wherever it was put; asked again once the panel has the keyboard, should it
    // not have had it yet.
    m_placedFrame = placed;
    if (m_panel->isVisible())
        m_windows.placeOwnFocusedWindow(placed);
}

void PaletteWindowController::interfaceSizeChanged()
{
    m_anchor.reset();
    if (m_panel && m_panel->isVisible())
        layoutPanel(m_isCompact ? m_isCompact() : false);
}

void PaletteWindowController::beginDrag()
{
    if (!m_panel)
        return;
    auto display = displayOfPanel();
    if (!display)
        display = targetDisplay();
    if (!display)
        return;
    const QRectF frame = fromQtRect(QRectF(m_panel->frame()), primaryHeight());
    const QPointF anchor(frame.x() + m_renderingOutset, maxY(frame) - m_renderingOutset);
    m_drag.emplace(*display, sizes(), anchor);
    if (m_hooks.haptic)
        m_hooks.haptic();
}

void PaletteWindowController::panelDidMove()
{
    if (!m_panel)
        return;
    const double height = primaryHeight();
    const QRectF frame = fromQtRect(QRectF(m_panel->frame()), height);
    const QPointF raw(frame.x() + m_renderingOutset, maxY(frame) - m_renderingOutset);
    // Moves made by the snapping itself come back here and end at once.
    if (m_anchor && std::abs(m_anchor->x() - raw.x()) < 1 && std::abs(m_anchor->y() - raw.y()) < 1)
        return;
    if (!m_drag) {
        m_anchor = raw;
        return;
    }
    const double now = std::chrono::duration<double>(m_clock.monotonicNow().time_since_epoch()).count();
    const auto sample = m_drag->sample(raw, now, displayOfPanel());
    m_anchor = sample.point;
    if (sample.haptic && m_hooks.haptic)
        m_hooks.haptic();
    if (m_hooks.showGuides)
        m_hooks.showGuides(m_drag->home(), sizes().width, m_drag->screen().frame, sample.point, sample.showGuides);
    if (sample.flash && m_hooks.flashGuides)
        m_hooks.flashGuides(*sample.flash);
    if (sample.point != raw) {
        const QRectF content(sample.point.x() - m_renderingOutset,
                             sample.point.y() - frame.height() + m_renderingOutset, frame.width(), frame.height());
        m_panel->setFrame(roundedPanelRect(toQtRect(content, height)));
    }
}

void PaletteWindowController::endDrag()
{
    auto drag = std::exchange(m_drag, std::nullopt);
    if (m_hooks.hideGuides)
        m_hooks.hideGuides();
    if (!drag)
        return;
    const auto outcome = drag->finish(m_anchor);
    if (outcome.store)
        m_settings.setPalettePosition(outcome.position, drag->screen().displayKey, outcome.expandedCenter);
}

} // namespace kv
