/*
 * Chooses the keyboard backends from the session type, the desktop and whether an X session
 * exists. makeHotKeyBackends first settles how shortcuts are grabbed and keys observed, then
 * separately how layouts and input sources are read, so a Wayland session can combine a desktop
 * shortcut service with X layouts. Backends that can't work are replaced by in-memory ones
 * carrying a reason for the user. makeRecordingOnlyRegistrar serves a process that only records
 * shortcuts: its registrar counts references itself and passes on just the question of whether
 * another program holds a combination.
 */
#include "platform/hot_key_backends.h"

#include "platform/desktop_session.h"
#include "platform/linux/kglobalaccel_shortcuts.h"
#include "platform/linux/portal_global_shortcuts.h"
#include "platform/linux/x11_hot_key_registrar.h"
#include "platform/linux/x11_input_sources.h"
#include "platform/linux/x11_key_event_source.h"
#include "platform/linux/x11_secure_input_source.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xkb_keyboard_layout.h"
#include "platform/memory/memory_hot_key_registrar.h"
#include "platform/memory/memory_input_sources.h"
#include "platform/memory/memory_key_event_source.h"
#include "platform/memory/memory_keyboard_layout.h"

#include <QCoreApplication>

#include <map>

namespace kv {
namespace {

// Accepts every combination without touching the desktop, so acquire can't fail and isGrabbed
// reflects only this object's own counts.
class RecordingOnlyRegistrar final : public HotKeyRegistrar {
public:
    explicit RecordingOnlyRegistrar(std::unique_ptr<HotKeyRegistrar> desktop) : m_desktop(std::move(desktop)) {}

    std::optional<QString> unavailableReason() const override { return std::nullopt; }
    std::expected<void, GrabError> acquire(const KeyCombination& combination) override
    {
        ++m_references[combination];
        return {};
    }
    void release(const KeyCombination& combination) override
    {
        auto it = m_references.find(combination);
        // After two acquires the first release leaves 1 and the second reaches 0 and erases the
        // entry, which isGrabbed relies on because it tests presence, not the count. Releasing an
        // unknown combination does nothing.
        if (it != m_references.end() && --it->second <= 0)
            m_references.erase(it);
    }
    bool isGrabbed(const KeyCombination& combination) const override { return m_references.contains(combination); }
    bool isTakenByOthers(const KeyCombination& combination) override
    {
        // Without a desktop registrar this answers false.
        return m_desktop && m_desktop->isTakenByOthers(combination);
    }

private:
    // Only ever probed: it acquires nothing, so every probe grabs and lets go at once.
    std::unique_ptr<HotKeyRegistrar> m_desktop;
    std::map<KeyCombination, int> m_references;
};

} // namespace

std::unique_ptr<HotKeyRegistrar> makeRecordingOnlyRegistrar(X11Session* session)
{
    std::unique_ptr<HotKeyRegistrar> desktop;
    // An X connection can also exist under Wayland, through XWayland, so a session alone isn't
    // enough to probe with.
    if (session && !isWaylandDesktopSession())
        desktop = std::make_unique<X11HotKeyRegistrar>(*session);
    return std::make_unique<RecordingOnlyRegistrar>(std::move(desktop));
}

HotKeyBackends makeHotKeyBackends(X11Session* session, const QString& program, AccessibleText* accessible)
{
    HotKeyBackends backends;
    std::optional<QString> reason = globalShortcutsUnavailableReason();
    // A reason found above takes precedence over the missing session. The Wayland branches below
    // don't use it; they get their sentence from the guidance.
    if (!reason && !session)
        reason = QCoreApplication::translate("kv", "Global shortcuts need a connection to the X server.");
    if (isWaylandDesktopSession() && shortcutDesktopFromEnvironment() == ShortcutDesktop::kde) {
        // Plasma's own shortcut service, which every Plasma session runs whatever its portal offers.
        const DesktopShortcutGuidance guidance = desktopShortcutGuidance(ShortcutDesktop::kde, program);
        auto service = std::make_unique<KGlobalAccelShortcuts>(QDBusConnection::sessionBus(), guidance.reason());
        // The lambda keeps a plain pointer to the service. Moving the unique_ptr into `registrar`
        // leaves the object where it is, so the pointer stays valid as long as that registrar
        // lives; don't call desktopGuidance after replacing it. The state is read at each call, so
        // the answer can turn from none to the guidance later.
        backends.desktopGuidance = [shortcuts = service.get(), guidance]() -> std::optional<DesktopShortcutGuidance> {
            if (shortcuts->state() == KGlobalAccelShortcuts::State::failed)
                return guidance;
            return std::nullopt;
        };
        backends.registrar = std::move(service);
        backends.keyEvents = std::make_unique<MemoryKeyEventSource>(QCoreApplication::translate(
            "kv", "In a Wayland session no app can watch the modifier keys, so a double tap or a held modifier can't "
                  "fire. Use a key combination instead."));
    } else if (isWaylandDesktopSession()) {
        const DesktopShortcutGuidance guidance = desktopShortcutGuidance(shortcutDesktopFromEnvironment(), program);
        auto portal = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::sessionBus(), guidance.reason());
        // Not an owner: it points at the object that `registrar` takes over below, and must not be
        // used after that is gone.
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
        // `session` can't be null here, since a null one has set `reason` and led to the branch
        // above.
        backends.registrar = std::make_unique<X11HotKeyRegistrar>(*session);
        backends.keyEvents = std::make_unique<X11KeyEventSource>(*session);
        backends.secureInput = std::make_unique<X11SecureInputSource>(*session, accessible);
    }
    // Depends on the session alone, not on the branch taken above.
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
