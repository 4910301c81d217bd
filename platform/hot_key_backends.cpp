#include "platform/hot_key_backends.h"

#include "platform/desktop_session.h"
#include "platform/linux/portal_global_shortcuts.h"
#include "platform/linux/x11_hot_key_registrar.h"
#include "platform/linux/x11_input_sources.h"
#include "platform/linux/x11_key_event_source.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xkb_keyboard_layout.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_keyboard_layout.h"

#include <QCoreApplication>

namespace kv {

HotKeyBackends makeHotKeyBackends(X11Session* session, const QString& program)
{
    HotKeyBackends backends;
    std::optional<QString> reason = globalShortcutsUnavailableReason();
    if (!reason && !session)
        reason = QCoreApplication::translate("kv", "Global shortcuts need a connection to the X server.");
    if (isWaylandDesktopSession()) {
        const DesktopShortcutGuidance guidance = desktopShortcutGuidance(shortcutDesktopFromEnvironment(), program);
        auto portal = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus(), guidance.reason());
        backends.portal = portal.get();
        backends.desktopGuidance = [shortcuts = portal.get(), guidance]() -> std::optional<DesktopShortcutGuidance> {
            if (shortcuts->state() == PortalGlobalShortcuts::State::failed)
                return guidance;
            return std::nullopt;
        };
        backends.registrar = std::move(portal);
        backends.keyEvents = std::make_unique<MemoryKeyEventSource>(QCoreApplication::translate(
            "kv", "In a Wayland session no app can watch the modifier keys, so a double tap or a held modifier can't "
                  "fire. Use a key combination instead."));
    } else if (reason) {
        backends.registrar = std::make_unique<MemoryHotKeyRegistrar>(reason);
        backends.keyEvents = std::make_unique<MemoryKeyEventSource>(reason);
    } else {
        backends.registrar = std::make_unique<X11HotKeyRegistrar>(*session);
        backends.keyEvents = std::make_unique<X11KeyEventSource>(*session);
    }
    if (session) {
        // Layouts can still be read through XWayland.
        backends.layout = std::make_unique<XkbKeyboardLayout>(*session);
        backends.inputSources = std::make_unique<X11InputSources>(*session);
    } else {
        backends.layout = std::make_unique<MemoryKeyboardLayout>();
        backends.inputSources = std::make_unique<MemoryInputSources>();
    }
    return backends;
}

} // namespace kv
