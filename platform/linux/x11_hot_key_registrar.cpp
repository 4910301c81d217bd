#include "platform/linux/x11_hot_key_registrar.h"

#include "platform/key_codes.h"
#include "platform/linux/x11_session.h"
#include "platform/modifier_flags.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <xcb/xinput.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcGrabs, "com.kestrova.hotkeys.x11")

namespace kv {
namespace {

constexpr std::uint8_t kBadAccess = 10;

std::vector<std::uint16_t> lockVariants(const X11Session::ModifierMasks& masks)
{
    std::vector<std::uint16_t> variants{0};
    for (std::uint16_t extra : {masks.lock, masks.numLock, masks.scrollLock}) {
        if (!extra)
            continue;
        const std::size_t n = variants.size();
        for (std::size_t i = 0; i < n; ++i)
            variants.push_back(static_cast<std::uint16_t>(variants[i] | extra));
    }
    return variants;
}

} // namespace

X11HotKeyRegistrar::X11HotKeyRegistrar(X11Session& session) : m_session(session)
{
    m_events = m_session.addEventHandler([this](const xcb_generic_event_t* e) { handleEvent(e); });
    m_keymap = m_session.observeKeymap([this] { renewGrabs(); });
}

void X11HotKeyRegistrar::startStallGuard()
{
    if (m_stallGuard.joinable())
        return;
    if (m_stopGuard < 0)
        m_stopGuard = eventfd(0, EFD_CLOEXEC);
    if (m_pressCame < 0)
        m_pressCame = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopGuard < 0 || m_pressCame < 0)
        return;
    // A shortcut's press stops the keyboard until the main thread has acted on it. Should the
    // main thread stop reading (held by a long call), or take long over the press itself, the
    // keyboard goes on after a moment all the same, and again for every later press while it
    // stays held: the desktop's keyboard never waits on this program for longer. The thread
    // wakes only as the server sends something or a press is being acted on, never on its own.
    m_stallGuard = std::thread([this, fd = xcb_get_file_descriptor(m_session.connection()), stop = m_stopGuard,
                                pressCame = m_pressCame] {
        constexpr int kStallMs = 300;
        const auto stopped = [stop](int timeoutMs) {
            pollfd wait{stop, POLLIN, 0};
            return ::poll(&wait, 1, timeoutMs) > 0;
        };
        const auto stillUnread = [fd] {
            pollfd unread{fd, POLLIN, 0};
            return ::poll(&unread, 1, 0) > 0;
        };
        for (;;) {
            pollfd waits[3] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}, {pressCame, POLLIN, 0}};
            if (::poll(waits, 3, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The server gone: nothing is frozen any more, and the socket would wake it at once.
            if (waits[1].revents || (waits[0].revents & (POLLERR | POLLHUP | POLLNVAL)))
                return;
            if (waits[2].revents) {
                std::uint64_t count = 0;
                (void)::read(pressCame, &count, sizeof count);
            }
            // The main thread takes a turn at the server's events each time its loop goes to
            // sleep: one not taken for a moment means it is held, reading or acting on a press.
            // While it stays held with something unread, a shortcut pressed meanwhile has
            // stopped the keyboard again: it is let go each moment. Where nothing is unread (the
            // main thread read it before the count was taken, and sleeps now), the thread goes
            // back to waiting rather than waking every moment.
            for (bool first = true;; first = false) {
                const std::uint64_t turns = m_session.eventTurns();
                if (stopped(kStallMs))
                    return;
                if (m_session.eventTurns() != turns || (!first && !stillUnread()))
                    break;
                // Not frozen by this program: the request does nothing.
                xcb_allow_events(m_session.connection(), XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
                xcb_flush(m_session.connection());
            }
        }
    });
}

X11HotKeyRegistrar::~X11HotKeyRegistrar()
{
    if (m_stallGuard.joinable()) {
        const std::uint64_t one = 1;
        (void)::write(m_stopGuard, &one, sizeof one);
        m_stallGuard.join();
    }
    if (m_stopGuard >= 0)
        ::close(m_stopGuard);
    if (m_pressCame >= 0)
        ::close(m_pressCame);
    for (auto& [combination, grab] : m_grabs) {
        if (grab.grabbed) {
            if (auto key = toX(combination))
                ungrab(*key);
        }
    }
    m_session.flush();
}

std::optional<X11HotKeyRegistrar::XKey> X11HotKeyRegistrar::toX(const KeyCombination& c) const
{
    const auto keycode = keycodes::xKeycodeFromMacKeyCode(c.keyCode);
    if (!keycode || *keycode > 255 || (c.carbonModifiers & modflags::kCarbonFunction))
        return std::nullopt;
    const auto& masks = m_session.modifierMasks();
    std::uint16_t mods = 0;
    if (c.carbonModifiers & modflags::kCarbonShift)
        mods |= masks.shift;
    if (c.carbonModifiers & modflags::kCarbonCommand)
        mods |= masks.control;
    if (c.carbonModifiers & modflags::kCarbonOption) {
        if (!masks.alt)
            return std::nullopt;
        mods |= masks.alt;
    }
    if (c.carbonModifiers & modflags::kCarbonControl) {
        if (!masks.super)
            return std::nullopt;
        mods |= masks.super;
    }
    return XKey{static_cast<std::uint8_t>(*keycode), mods};
}

std::expected<void, GrabError> X11HotKeyRegistrar::grab(const XKey& key)
{
    xcb_connection_t* c = m_session.connection();
    const auto variants = lockVariants(m_session.modifierMasks());
    std::vector<xcb_void_cookie_t> cookies;
    cookies.reserve(variants.size());
    for (std::uint16_t variant : variants) {
        cookies.push_back(xcb_grab_key_checked(c, 1, m_session.root(),
                                               static_cast<std::uint16_t>(key.modifiers | variant),
                                               key.keycode, XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_SYNC));
    }
    bool taken = false;
    bool failed = false;
    for (const auto& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            if (error->error_code == kBadAccess)
                taken = true;
            else
                failed = true;
            std::free(error);
        }
    }
    m_session.drainSoon();
    if (taken || failed) {
        // Only the variants that succeeded are ours; ungrabbing those is harmless to others
        // because a client can only release its own grabs.
        ungrab(key);
        return std::unexpected(taken ? GrabError::takenByOther : GrabError::keyNotAvailable);
    }
    return {};
}

void X11HotKeyRegistrar::ungrab(const XKey& key)
{
    for (std::uint16_t variant : lockVariants(m_session.modifierMasks())) {
        xcb_ungrab_key(m_session.connection(), key.keycode, m_session.root(),
                       static_cast<std::uint16_t>(key.modifiers | variant));
    }
    m_session.flush();
}

std::expected<void, GrabError> X11HotKeyRegistrar::acquire(const KeyCombination& combination)
{
    auto it = m_grabs.find(combination);
    if (it != m_grabs.end() && it->second.grabbed) {
        ++it->second.references;
        return {};
    }
    const auto key = toX(combination);
    if (!key)
        return std::unexpected(GrabError::keyNotAvailable);
    startStallGuard();
    if (auto result = grab(*key); !result)
        return result;
    m_grabs[combination].grabbed = true;
    ++m_grabs[combination].references;
    return {};
}

void X11HotKeyRegistrar::release(const KeyCombination& combination)
{
    auto it = m_grabs.find(combination);
    if (it == m_grabs.end())
        return;
    if (--it->second.references > 0)
        return;
    if (it->second.grabbed) {
        if (auto key = toX(combination))
            ungrab(*key);
    }
    m_down.erase(combination);
    followReleasesWhileDown();
    m_grabs.erase(it);
}

bool X11HotKeyRegistrar::isGrabbed(const KeyCombination& combination) const
{
    auto it = m_grabs.find(combination);
    return it != m_grabs.end() && it->second.grabbed;
}

bool X11HotKeyRegistrar::isTakenByOthers(const KeyCombination& combination)
{
    // While we hold the grab nobody else can; grabbing again to probe would replace ours.
    if (isGrabbed(combination))
        return false;
    const auto key = toX(combination);
    if (!key)
        return false;
    auto result = grab(*key);
    if (!result)
        return result.error() == GrabError::takenByOther;
    ungrab(*key);
    // The probe is over only once the server has let go: whoever grabs the combination next
    // (the main application, after the settings window recorded it) must find it free.
    m_session.sync();
    return false;
}

void X11HotKeyRegistrar::renewGrabs()
{
    // Keycodes stay, but the modifier map (which ModN is Alt or Super, NumLock) may have moved.
    // The old masks are gone, so ungrab every modifier set on the key before grabbing again.
    for (auto& [combination, grab] : m_grabs) {
        if (auto keycode = keycodes::xKeycodeFromMacKeyCode(combination.keyCode); keycode && grab.grabbed)
            xcb_ungrab_key(m_session.connection(), static_cast<std::uint8_t>(*keycode),
                           m_session.root(), XCB_MOD_MASK_ANY);
        grab.grabbed = false;
    }
    for (auto& [combination, g] : m_grabs) {
        const auto key = toX(combination);
        g.grabbed = key && this->grab(*key).has_value();
        if (!g.grabbed)
            qCWarning(lcGrabs) << "A global shortcut could not be grabbed again after a keyboard change";
    }
    m_down.clear();
    followReleasesWhileDown();
    m_session.flush();
    if (onGrabsRenewed)
        onGrabsRenewed();
}

void X11HotKeyRegistrar::handleEvent(const xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_GE_GENERIC)
        return handleRawRelease(event);
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // The press that set off a grab of ours stopped the keyboard (see grab): it goes on once the
    // press is acted on, so that a key typed right after the shortcut reaches the window the
    // shortcut brings (which holds the keys from here) rather than the one the user was in.
    // The guard thread may not have seen the press come (the main thread read it first): it is
    // told, so that it lets the keyboard go should the acting take long.
    if (type == XCB_KEY_PRESS && m_pressCame >= 0) {
        const std::uint64_t one = 1;
        (void)::write(m_pressCame, &one, sizeof one);
    }
    const auto thaw = qScopeGuard([this, time = key->time, press = type == XCB_KEY_PRESS] {
        if (press) {
            xcb_allow_events(m_session.connection(), XCB_ALLOW_ASYNC_KEYBOARD, time);
            m_session.flush();
        }
    });
    const auto macKey = keycodes::macKeyCodeFromXKeycode(key->detail);
    // Held while a snippet keyword expands or a window a shortcut opens comes: the key is typed
    // again when the hold ends, and a shortcut among them works then, once. The release of a
    // shortcut pressed before the hold began is not typed again: it counts here, or the
    // shortcut's next press would be taken for it repeating.
    if (m_session.grabTook(event->full_sequence)
        && !(type == XCB_KEY_RELEASE && macKey
             && std::any_of(m_down.begin(), m_down.end(), [&](const KeyCombination& down) { return down.keyCode == *macKey; })))
        return;
    if (!macKey)
        return;
    const auto& masks = m_session.modifierMasks();

    if (type == XCB_KEY_RELEASE) {
        // The modifiers may already be up, so a release matches by key alone.
        releaseDownKey(*macKey);
        return;
    }

    std::uint32_t carbon = 0;
    std::uint64_t flags = 0;
    if (key->state & masks.shift) {
        carbon |= modflags::kCarbonShift;
        flags |= modflags::kShift;
    }
    if (key->state & masks.control) {
        carbon |= modflags::kCarbonCommand;
        flags |= modflags::kCommand;
    }
    if (masks.alt && (key->state & masks.alt)) {
        carbon |= modflags::kCarbonOption;
        flags |= modflags::kOption;
    }
    if (masks.super && (key->state & masks.super)) {
        carbon |= modflags::kCarbonControl;
        flags |= modflags::kControl;
    }
    const KeyCombination combination{*macKey, carbon};
    if (!isGrabbed(combination))
        return;
    // With detectable auto-repeat a held key repeats only its press: the first one counts.
    if (!m_down.insert(combination).second)
        return;
    followReleasesWhileDown();
    deliverPress(combination, flags);
}

void X11HotKeyRegistrar::followReleasesWhileDown()
{
    if (m_down.empty())
        m_rawReleases.reset();
    else if (!m_rawReleases.isActive() && m_session.xinputOpcode())
        m_rawReleases = m_session.selectRawEvents(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE);
}

void X11HotKeyRegistrar::handleRawRelease(const xcb_generic_event_t* event)
{
    // A shortcut acted on takes the keyboard for the window it opens, and lets it go once that
    // window has it, or at once when none comes. A release the server had not yet taken by then
    // (held back while the press was acted on) goes to the window instead of coming here, and
    // the shortcut's next press was taken for the key repeating: pressed twice with its
    // modifiers held, the switch-windows shortcut stepped once. The keyboard's own report of
    // the release comes here wherever it went.
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (m_down.empty() || !m_session.xinputOpcode() || generic->extension != m_session.xinputOpcode()
        || generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
        return;
    const auto* raw = reinterpret_cast<const xcb_input_raw_key_release_event_t*>(event);
    const auto macKey = keycodes::macKeyCodeFromXKeycode(std::uint8_t(raw->detail));
    if (macKey)
        releaseDownKey(*macKey);
}

void X11HotKeyRegistrar::releaseDownKey(int macKey)
{
    const auto it = std::find_if(m_down.begin(), m_down.end(), [&](const KeyCombination& down) { return down.keyCode == macKey; });
    if (it == m_down.end())
        return;
    const KeyCombination released = *it;
    m_down.erase(it);
    followReleasesWhileDown();
    deliverRelease(released);
}

} // namespace kv
