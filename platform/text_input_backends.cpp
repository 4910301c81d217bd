/*
 * Chooses which objects read text fields, watch typed keywords and post keys, and answers in
 * advance whether posted keys will reach other programs. A Wayland connection or session kind
 * outranks an X connection, then the X11 backends come, then in-memory ones holding a refusal
 * sentence. keysReachOtherApps and keysAskedAtFirstUseNote read the same typing facility as the
 * factory, so a change in the order of choice has to be made in all three. Each way through the
 * factory fills all three pointers, so callers find none of them null.
 */
#include "platform/text_input_backends.h"

#include "platform/desktop_session.h"
#include "platform/linux/atspi_accessible_text.h"
#include "platform/linux/portal_remote_desktop_keys.h"
#include "platform/linux/wayland_key_synthesizer.h"
#include "platform/linux/wayland_session.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/x11_key_synthesizer.h"
#include "platform/linux/x11_keyword_key_source.h"
#include "platform/wayland_facilities.h"
#include "platform/memory/memory_accessible_text.h"
#include "platform/memory/memory_key_synthesizer.h"
#include "platform/memory/memory_keyword_key_source.h"

#include <QCoreApplication>

namespace kv {

TextInputBackends makeTextInputBackends(X11Session* session, WaylandSession* wayland)
{
    TextInputBackends backends;
    // Tested before the X session because XWayland can give a Wayland session an X connection too;
    // the other way round, the X11 backends would be picked there.
    if (wayland || currentSessionKind() == SessionKind::wayland) {
        // Text fields are still read over the accessibility bus, which is no X11 facility.
        backends.accessibleText = std::make_unique<AtspiAccessibleText>();
        backends.keywordKeys = std::make_unique<MemoryKeywordKeySource>(waylandKeywordsUnavailableReason());
        // The three attempts run from best to last resort, and each later one runs only while keys
        // is still null, which it also is when create returns nothing.
        if (wayland)
            backends.keys = WaylandKeySynthesizer::create(*wayland);
        // GNOME offers no virtual keyboard but its portal's, once the user agrees.
        if (!backends.keys && waylandFacilitiesOf(wayland, false, false).typing == WaylandFacilities::Typing::remoteDesktopPortal)
            backends.keys = std::make_unique<PortalRemoteDesktopKeys>([] { return QDBusConnection::sessionBus(); });
        // XWayland's XTest would reach only the session's X11 programs and report a paste into
        // any other as done; refusing says what happens.
        if (!backends.keys)
            backends.keys = std::make_unique<MemoryKeySynthesizer>(waylandTypingUnavailableReason());
        return backends;
    }
    if (session) {
        backends.accessibleText = std::make_unique<AtspiAccessibleText>();
        // The keyword source is handed a raw pointer to the text reader, so the reader has to be
        // made first; with the two lines swapped it would get null.
        backends.keywordKeys = std::make_unique<X11KeywordKeySource>(*session, backends.accessibleText.get());
        backends.keys = std::make_unique<X11KeySynthesizer>(*session);
        return backends;
    }
    const QString reason = QStringLiteral("Snippet keywords need an X11 session: this desktop doesn't let programs see or type keys in other windows.");
    backends.keywordKeys = std::make_unique<MemoryKeywordKeySource>(reason);
    backends.keys = std::make_unique<MemoryKeySynthesizer>(reason);
    backends.accessibleText = std::make_unique<MemoryAccessibleText>();
    return backends;
}

bool keysReachOtherApps(X11Session* session, WaylandSession* wayland)
{
    // The two false arguments stand for sway's IPC and XWayland, which decide only the windows and
    // clipboard choices, so the typing answer doesn't depend on them.
    if (wayland || currentSessionKind() == SessionKind::wayland) {
        // GNOME's portal needs no connection of ours; the question comes at the first keys.
        const WaylandFacilities::Typing typing = waylandFacilitiesOf(wayland, false, false).typing;
        // Under GNOME with a null connection the typing is the portal and the answer true; on
        // another desktop with a null connection it is refused and the answer false.
        return typing == WaylandFacilities::Typing::remoteDesktopPortal || (wayland && typing != WaylandFacilities::Typing::refused);
    }
    // Both extensions are required, and an XInput opcode of 0 counts as XInput being absent.
    return session && session->hasXTest() && session->xinputOpcode() != 0;
}

QString keysAskedAtFirstUseNote(WaylandSession* wayland)
{
    if (!(wayland || currentSessionKind() == SessionKind::wayland))
        return {};
    if (waylandFacilitiesOf(wayland, false, false).typing != WaylandFacilities::Typing::remoteDesktopPortal)
        return {};
    return QCoreApplication::translate("kv::onboarding",
                                       "GNOME asks whether Kestrova may control the keyboard the first time Kestrova pastes "
                                       "or types for you after it starts; a paste you don't allow stays on the clipboard.");
}

// Meant to be asked once keysReachOtherApps has said no: it tests neither XTest nor XInput, and
// reaches its last sentence by elimination.
QString keysUnavailableReason(bool hasX11)
{
    if (currentSessionKind() == SessionKind::wayland)
        return QCoreApplication::translate("kv::onboarding",
                                           "In this Wayland session Kestrova can't post keys to other apps: the compositor "
                                           "offers programs no virtual keyboard.");
    if (!hasX11)
        return QCoreApplication::translate("kv::onboarding", "Kestrova isn't connected to an X server.");
    return QCoreApplication::translate("kv::onboarding", "This X server offers no XTest or XInput 2, so Kestrova can't post keys.");
}

} // namespace kv
