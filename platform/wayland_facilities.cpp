/*
 * Turns what a Wayland compositor offers into one choice each for clipboard, typing and windows,
 * and turns those choices into the sentences that explain what can't be done. waylandFacilitiesOf
 * gathers the offer from the session and the environment; waylandFacilitiesFor decides from that
 * offer alone, so it needs no connection. The optional reasons are empty when the feature works.
 */
#include "platform/wayland_facilities.h"

#include "platform/desktop_session.h"
#include "platform/desktop_shortcut_guidance.h"
#include "platform/linux/wayland_session.h"

namespace kv {

std::optional<QString> WaylandFacilities::clipboardReason() const
{
    if (clipboard == Clipboard::ownCopiesOnly)
        return waylandClipboardUnavailableReason();
    return std::nullopt;
}

std::optional<QString> WaylandFacilities::typingReason() const
{
    if (typing == Typing::refused)
        return waylandTypingUnavailableReason();
    return std::nullopt;
}

// Not optional like its siblings: no choice made here enables keywords, so there is always a
// reason.
QString WaylandFacilities::keywordsReason() const
{
    return waylandKeywordsUnavailableReason();
}

std::optional<QString> WaylandFacilities::switcherReason() const
{
    if (windows == Windows::none)
        return windowsUnavailableReason();
    return std::nullopt;
}

std::optional<QString> WaylandFacilities::windowCommandsReason() const
{
    // This has to come before the next test, which would also match XWayland windows and give the
    // more general sentence.
    if (windows == Windows::xwaylandWindows)
        return xwaylandWindowsOnlyReason();
    if (windows != Windows::swayIpc)
        return windowsUnavailableReason(windows == Windows::toplevelList);
    return std::nullopt;
}

std::optional<QString> WaylandFacilities::menuSearchReason() const
{
    // Only sway's IPC says which window is in front together with its frame, which the menu
    // search starts from.
    if (windows != Windows::swayIpc)
        return waylandFrontAppUnavailableReason();
    return std::nullopt;
}

WaylandFacilities waylandFacilitiesFor(const WaylandCompositorOffer& offer)
{
    // An empty function counts as offering nothing; calling it would throw.
    const auto offers = [&offer](std::string_view interface) { return offer.offers && offer.offers(interface); };
    WaylandFacilities facilities;
    // Data control and the virtual keyboard both work on a seat; a compositor without input has none.
    if (offer.hasSeat && offers("zwlr_data_control_manager_v1"))
        facilities.clipboard = WaylandFacilities::Clipboard::dataControl;
    else if (offer.xwayland)
        facilities.clipboard = WaylandFacilities::Clipboard::xwayland;
    // The first match wins, so GNOME gets the portal only when neither keyboard interface can be
    // used. The portal branch asks for no seat.
    if (offer.hasSeat && offers("zwp_virtual_keyboard_manager_v1"))
        facilities.typing = WaylandFacilities::Typing::virtualKeyboard;
    else if (offer.hasSeat && offers("org_kde_kwin_fake_input"))
        facilities.typing = WaylandFacilities::Typing::kwinFakeInput;
    else if (offer.gnome)
        facilities.typing = WaylandFacilities::Typing::remoteDesktopPortal;
    // Sway's IPC goes first because window commands and menu search accept nothing else; a
    // compositor with both the IPC and the toplevel manager would lose them if the order were
    // reversed.
    if (offer.swayIpc)
        facilities.windows = WaylandFacilities::Windows::swayIpc;
    else if (offers("zwlr_foreign_toplevel_manager_v1"))
        facilities.windows = WaylandFacilities::Windows::toplevelList;
    else if (offer.gnome && offer.xwayland)
        facilities.windows = WaylandFacilities::Windows::xwaylandWindows;
    return facilities;
}

WaylandFacilities waylandFacilitiesOf(const WaylandSession* session, bool swayIpc, bool xwayland)
{
    WaylandCompositorOffer offer{.swayIpc = swayIpc, .xwayland = xwayland,
                                 .gnome = shortcutDesktopFromEnvironment() == ShortcutDesktop::gnome};
    // With a null session no interface is offered, so only the two flags and the GNOME test can
    // still decide something: GNOME gives the portal for typing.
    if (session) {
        offer.offers = [session](std::string_view interface) { return session->hasGlobal(interface); };
        offer.hasSeat = session->seat() != nullptr;
    }
    return waylandFacilitiesFor(offer);
}

} // namespace kv
