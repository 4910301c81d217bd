#include "platform/linux/x11_keyword_key_source.h"

#include "platform/accessible_text.h"
#include "platform/key_codes.h"
#include "platform/linux/logind_lock_watcher.h"
#include "platform/linux/x11_session.h"
#include "platform/linux/xcb_helpers.h"

#include <QCoreApplication>
#include <QFuture>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include <xcb/xinput.h>
// xcb's XKB header names a member "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon.h>
#include <xkbcommon/xkbcommon-compose.h>

namespace kv {

namespace {

std::optional<int> resetMacKeyCode(xkb_keysym_t sym)
{
    switch (sym) {
    case XKB_KEY_BackSpace: return 51;
    case XKB_KEY_Return: return 36;
    case XKB_KEY_KP_Enter: return 76;
    case XKB_KEY_Escape: return 53;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: return 48;
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left: return 123;
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right: return 124;
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up: return 126;
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down: return 125;
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home: return 115;
    case XKB_KEY_End:
    case XKB_KEY_KP_End: return 119;
    case XKB_KEY_Prior:
    case XKB_KEY_KP_Prior: return 116;
    case XKB_KEY_Next:
    case XKB_KEY_KP_Next: return 121;
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete: return 117;
    default: return std::nullopt;
    }
}

bool isModifierSym(xkb_keysym_t sym)
{
    return (sym >= XKB_KEY_Shift_L && sym <= XKB_KEY_Hyper_R) || (sym >= XKB_KEY_ISO_Lock && sym <= XKB_KEY_ISO_Last_Group_Lock)
           || sym == XKB_KEY_Mode_switch || sym == XKB_KEY_Num_Lock;
}

// The locale's compose table, found as the toolkits find theirs; none where it has no table.
xkb_compose_state* newLocaleComposeState()
{
    const char* locale = nullptr;
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value && *value) {
            locale = value;
            break;
        }
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    xkb_compose_state* state = nullptr;
    xkb_compose_table* table = xkb_compose_table_new_from_locale(context, locale ? locale : "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (table) {
        state = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        xkb_compose_table_unref(table);
    }
    xkb_context_unref(context);
    return state;
}

// A hold never outlasts this: whatever still runs then, the user's keys go on.
constexpr int kHoldLimitMs = 5000;

} // namespace

class X11KeywordKeySource::Hold final : public TypedKeyHold {
public:
    explicit Hold(X11KeywordKeySource& source) : m_source(&source) {}
    ~Hold() override
    {
        if (m_source)
            m_source->endHold();
    }
    bool hasLeaked() const override { return m_keysWentOn || (m_source && m_source->m_leaked); }
    void endAsText(std::function<void(const QString&)> receive) override
    {
        if (m_source)
            m_source->m_textReceiver = std::move(receive);
        else if (receive) // ended already (its limit): the keys went on, and nothing is left
            receive(QString());
    }
    X11KeywordKeySource* m_source;
    // Its limit let the keys it held go to the window while its owner still had work to do.
    bool m_keysWentOn = false;
};

X11KeywordKeySource::X11KeywordKeySource(X11Session& session, AccessibleText* accessible)
    : m_session(session), m_accessible(accessible)
{
    rebuildState();
    m_keymap = m_session.observeKeymap([this] {
        rebuildState();
        if (m_compose)
            xkb_compose_state_reset(m_compose);
        m_held.clear();
    });
}

X11KeywordKeySource::~X11KeywordKeySource()
{
    stop();
    if (auto hold = m_hold.lock())
        hold->m_source = nullptr;
    if (m_state)
        xkb_state_unref(m_state);
    if (m_lookup)
        xkb_state_unref(m_lookup);
    if (m_compose)
        xkb_compose_state_unref(m_compose);
    if (m_textLookup)
        xkb_state_unref(m_textLookup);
    if (m_textCompose)
        xkb_compose_state_unref(m_textCompose);
}

void X11KeywordKeySource::startCompose()
{
    if (m_compose)
        xkb_compose_state_reset(m_compose);
    else
        m_compose = newLocaleComposeState();
}

std::optional<QString> X11KeywordKeySource::unavailableReason() const
{
    if (!m_session.xinputOpcode())
        return QStringLiteral("The X server can't report typed keys (XInput 2.1 is missing), so snippet keywords can't expand.");
    return std::nullopt;
}

void X11KeywordKeySource::rebuildState()
{
    if (m_state)
        xkb_state_unref(m_state);
    if (m_lookup)
        xkb_state_unref(m_lookup);
    if (m_textLookup)
        xkb_state_unref(m_textLookup);
    m_state = m_session.keymap() ? xkb_state_new(m_session.keymap()) : nullptr;
    m_lookup = m_session.keymap() ? xkb_state_new(m_session.keymap()) : nullptr;
    m_textLookup = m_session.keymap() ? xkb_state_new(m_session.keymap()) : nullptr;
}

void X11KeywordKeySource::readRepeatDelay()
{
    xcb_connection_t* c = m_session.connection();
    auto reply = xcbReply(xcb_xkb_get_controls_reply(c, xcb_xkb_get_controls(c, XCB_XKB_ID_USE_CORE_KBD), nullptr));
    if (reply && reply->repeatDelay > 0)
        m_repeatDelayMs = reply->repeatDelay;
}

bool X11KeywordKeySource::start()
{
    if (m_listening)
        return true;
    if (unavailableReason() || !m_state)
        return false;
    readRepeatDelay();
    rebuildState();
    startCompose();
    m_held.clear();
    m_activeWindowAtom = xcbAtom(m_session.connection(), "_NET_ACTIVE_WINDOW");
    m_pidAtom = xcbAtom(m_session.connection(), "_NET_WM_PID");
    if (!m_lock) {
        m_lock = std::make_unique<LogindLockWatcher>();
        m_lock->onChange = [this] {
            if (onSessionActivityChanged)
                onSessionActivityChanged();
        };
    }
    m_events = m_session.addEventHandler([this](const xcb_generic_event_t* e) { handleEvent(e); });
    m_rawSelection = m_session.selectRawEvents(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                                               | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
    m_rootSelection = m_session.selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
    // Read once the root's changes are told: a window activated between a read before and the
    // selection would go unseen until the next activation, its password fields with it. Keys
    // the read's round trip took off the socket are read on the next turn of the loop.
    readActivePid();
    m_session.drainSoon();
    m_listening = true;
    return true;
}

void X11KeywordKeySource::stop()
{
    if (!m_listening)
        return;
    if (auto hold = m_hold.lock())
        hold->m_source = nullptr;
    m_hold.reset();
    finishHold(true);
    m_rawSelection.reset();
    m_rootSelection.reset();
    m_events.reset();
    m_held.clear();
    m_listening = false;
}

std::shared_ptr<TypedKeyHold> X11KeywordKeySource::holdTypedKeys()
{
    if (auto running = m_hold.lock())
        return running;
    if (unavailableReason() || !m_session.hasXTest())
        return nullptr;
    // One that ends still holds the keys typed meanwhile: they go out first.
    finishHold(true);
    // Held also while no keyword is listened for (a window a shortcut opens waits for its keys):
    // the keys the grab takes come to this connection's events, read here.
    if (!m_events.isActive())
        m_events = m_session.addEventHandler([this](const xcb_generic_event_t* e) { handleEvent(e); });
    if (!m_session.holdKeyboard()) {
        // Refused (another program has the keyboard): nothing is held, so nothing is read once
        // what an earlier hold's grab took has been.
        if (!m_listening)
            stopReadingAfterHold(false);
        return nullptr;
    }
    m_heldKeys.clear();
    m_downDuringHold.clear();
    m_rawDownDuringHold.clear();
    m_leaked = false;
    m_ending = false;
    m_heldText.clear();
    m_textReceiver = nullptr;
    if (!m_textCompose)
        m_textCompose = newLocaleComposeState();
    else
        xkb_compose_state_reset(m_textCompose);
    m_held.clear(); // their releases may come during the hold, which keeps them from repeating
    auto hold = std::make_shared<Hold>(*this);
    m_hold = hold;
    if (!m_holdLimit) {
        m_holdLimit = std::make_unique<QTimer>();
        m_holdLimit->setSingleShot(true);
        m_holdLimit->callOnTimeout([this] { finishHold(true); });
        m_finishSoon = std::make_unique<QTimer>();
        m_finishSoon->setSingleShot(true);
        m_finishSoon->setInterval(0);
        m_finishSoon->callOnTimeout([this] { finishHold(false); });
    }
    m_holdLimit->start(kHoldLimitMs);
    return hold;
}

void X11KeywordKeySource::endHold()
{
    if (auto hold = m_hold.lock())
        hold->m_source = nullptr; // outlasted by its owner: its end comes now
    m_hold.reset();
    if (!m_session.isHoldingKeyboard())
        return;
    // Not here and now: this may run inside an event handler, and the end reads what is still
    // on its way from the server first.
    m_ending = true;
    m_finishSoon->start();
}

void X11KeywordKeySource::finishHold(bool force)
{
    if (!m_session.isHoldingKeyboard())
        return;
    std::vector<std::pair<std::uint8_t, bool>> replay = m_heldKeys;
    // Keys that go as text are not typed again, and the server has every key's real state: a key
    // still down needs no waiting for (its release goes where the keyboard is, as a release).
    const bool asText = static_cast<bool>(m_textReceiver);
    if (asText)
        replay.clear();
    else if (!m_downDuringHold.empty()) {
        xcb_connection_t* c = m_session.connection();
        auto down = xcbReply(xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr));
        for (const std::uint8_t code : m_downDuringHold) {
            const bool isDown = down && (down->keys[code / 8] & (1u << (code % 8)));
            // A key pressed during the hold and still down: its press typed now would be taken
            // for the key repeating and lost (the user's own press made it down), so the hold
            // lasts until its release comes through the grab.
            if (isDown && !force)
                return;
            // Released without its release coming here (the program let go of a modifier the
            // user held before its text): the replay lets go of it too.
            if (!isDown)
                replay.emplace_back(code, false);
        }
    }
    if (!m_session.releaseKeyboard(replay, force))
        return; // keys the grab took are still to be read: they come before the end
    m_heldKeys.clear();
    m_downDuringHold.clear();
    // The replay brings those keys' presses: the program's keys from here on count again.
    m_rawDownDuringHold.clear();
    m_ending = false;
    // Ended by its time limit while still owned: a keyword typed next starts a hold of its own,
    // and its owner learns that the keys typed after the keyword are in the window now.
    if (auto hold = m_hold.lock()) {
        hold->m_source = nullptr;
        hold->m_keysWentOn = std::any_of(replay.begin(), replay.end(), [](const auto& key) { return key.second; });
    }
    m_hold.reset();
    if (m_holdLimit)
        m_holdLimit->stop();
    if (m_finishSoon)
        m_finishSoon->stop();
    if (!m_listening)
        stopReadingAfterHold(force);
    if (auto receive = std::exchange(m_textReceiver, nullptr))
        receive(takeHeldText());
}

void X11KeywordKeySource::addHeldKeyToText(std::uint8_t keycode, std::uint16_t state)
{
    if (!m_textLookup)
        return;
    // The core event's state: the modifiers then down or locked, and the layout in bits 13-14.
    xkb_state_update_mask(m_textLookup, state & 0xff, 0, 0, 0, 0, (state >> 13) & 0x3);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_textLookup, keycode);
    if (sym == XKB_KEY_NoSymbol || isModifierSym(sym))
        return;
    if (sym == XKB_KEY_BackSpace) {
        if (m_textCompose && xkb_compose_state_get_status(m_textCompose) == XKB_COMPOSE_COMPOSING) {
            xkb_compose_state_reset(m_textCompose); // takes back the dead key
            return;
        }
        if (!m_heldText.isEmpty() && m_heldText.back() != QChar(0x1b))
            m_heldText.chop(m_heldText.size() >= 2 && m_heldText.back().isLowSurrogate() ? 2 : 1);
        return;
    }
    if (sym == XKB_KEY_Escape) {
        if (m_textCompose)
            xkb_compose_state_reset(m_textCompose);
        m_heldText += QChar(0x1b);
        return;
    }
    if (commandOrControlActive(m_textLookup))
        return;
    char utf8[64] = {};
    int length = 0;
    xkb_compose_status compose = XKB_COMPOSE_NOTHING;
    if (m_textCompose && xkb_compose_state_feed(m_textCompose, sym) == XKB_COMPOSE_FEED_ACCEPTED)
        compose = xkb_compose_state_get_status(m_textCompose);
    if (compose == XKB_COMPOSE_COMPOSING)
        return;
    if (compose == XKB_COMPOSE_COMPOSED) {
        length = xkb_compose_state_get_utf8(m_textCompose, utf8, sizeof utf8);
        xkb_compose_state_reset(m_textCompose);
    } else if (compose == XKB_COMPOSE_CANCELLED) {
        xkb_compose_state_reset(m_textCompose); // as a window drops a sequence that makes nothing
        return;
    } else {
        length = xkb_state_key_get_utf8(m_textLookup, keycode, utf8, sizeof utf8);
    }
    if (length <= 0 || length >= int(sizeof utf8))
        return;
    const QString text = QString::fromUtf8(utf8, length);
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return; // Return, Tab and the like: no text to carry
    m_heldText += text;
}

QString X11KeywordKeySource::takeHeldText()
{
    // A dead key typed last: what it gives on its own, as a space after it would make it.
    if (m_textCompose && xkb_compose_state_get_status(m_textCompose) == XKB_COMPOSE_COMPOSING) {
        if (xkb_compose_state_feed(m_textCompose, XKB_KEY_space) == XKB_COMPOSE_FEED_ACCEPTED
            && xkb_compose_state_get_status(m_textCompose) == XKB_COMPOSE_COMPOSED) {
            char utf8[64] = {};
            const int length = xkb_compose_state_get_utf8(m_textCompose, utf8, sizeof utf8);
            if (length > 0 && length < int(sizeof utf8))
                m_heldText += QString::fromUtf8(utf8, length);
        }
        xkb_compose_state_reset(m_textCompose);
    }
    return std::exchange(m_heldText, QString());
}

void X11KeywordKeySource::stopReadingAfterHold(bool forced)
{
    // No keyword is listened for: the events read for the hold stop with it, so keys typed
    // elsewhere later (raw events another part of the program selects) do not come here. Not
    // before the keys the grab took are read: a forced end did not wait for them, and a round
    // trip brings them into the queue, dispatched before this runs.
    if (forced)
        m_session.sync();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.expired() && !m_listening && !m_session.isHoldingKeyboard())
                m_events.reset();
        },
        Qt::QueuedConnection);
}

void X11KeywordKeySource::readActivePid()
{
    m_activePid = 0;
    xcb_connection_t* c = m_session.connection();
    auto active = xcbReply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, m_session.root(), m_activeWindowAtom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!active || xcb_get_property_value_length(active.get()) != 4)
        return;
    const xcb_window_t window = *static_cast<const xcb_window_t*>(xcb_get_property_value(active.get()));
    auto pid = xcbReply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (pid && xcb_get_property_value_length(pid.get()) == 4)
        m_activePid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
}

bool X11KeywordKeySource::isSecureInputActive() const
{
    return pauseReason().has_value();
}

std::optional<KeywordPause> X11KeywordKeySource::pauseReason() const
{
    if (m_lock && m_lock->isLocked())
        return KeywordPause::screenLocked;
    if (m_accessible && m_activePid > 0 && m_accessible->isPasswordFocused(m_activePid))
        return KeywordPause::passwordField;
    return std::nullopt;
}

void X11KeywordKeySource::readPauseReason(std::function<void(std::optional<KeywordPause>)> answer)
{
    if (m_lock && m_lock->isLocked())
        return answer(KeywordPause::screenLocked);
    if (!m_accessible || m_activePid <= 0)
        return answer(std::nullopt);
    // The bus thread answers; the main thread goes on meanwhile.
    (void)m_accessible->readPasswordFocused(m_activePid)
        .then(QCoreApplication::instance(), [this, alive = std::weak_ptr<bool>(m_alive), answer = std::move(answer)](bool password) {
            if (alive.expired())
                return;
            if (m_lock && m_lock->isLocked())
                return answer(KeywordPause::screenLocked);
            answer(password ? std::optional(KeywordPause::passwordField) : std::nullopt);
        });
}

bool X11KeywordKeySource::isSessionActive() const
{
    return !(m_lock && m_lock->isLocked());
}

bool X11KeywordKeySource::commandOrControlActive(xkb_state* state) const
{
    for (const char* name : {XKB_MOD_NAME_CTRL, XKB_MOD_NAME_LOGO, XKB_MOD_NAME_ALT})
        if (xkb_state_mod_name_is_active(state, name, XKB_STATE_MODS_EFFECTIVE) > 0)
            return true;
    return false;
}

void X11KeywordKeySource::checkHeldKeys(std::uint32_t time)
{
    for (auto& [code, held] : m_held) {
        if (held.reported || time - held.since < m_repeatDelayMs)
            continue;
        held.reported = true;
        if (onEvent) {
            KeywordKeyEvent event;
            event.kind = KeywordKeyEvent::Kind::held;
            onEvent(event);
        }
    }
}

void X11KeywordKeySource::handleKey(std::uint8_t keycode, bool press, std::uint32_t time, std::uint32_t sequence)
{
    const bool own = m_session.claimOwnKeyEvent(keycode, press, sequence, time);
    if (!own && m_session.grabTook(sequence)) {
        // The user's key, which the hold's grab kept from the window: it comes again, typed as
        // it was, when the hold ends. A release of a key pressed before the hold is not typed
        // again (there is no press to go with it), so it counts here.
        if (press) {
            m_rawDownDuringHold.insert(keycode);
        } else if (!m_rawDownDuringHold.erase(keycode)) {
            xkb_state_update_key(m_state, keycode, XKB_KEY_UP);
            m_held.erase(keycode);
        }
        return;
    }
    // A key of the user's that reached the window while keys are held: it came before the grab
    // took effect, so what follows the keyword is no longer the keyword alone.
    if (!own && press && m_session.isHoldingKeyboard())
        m_leaked = true;
    checkHeldKeys(time);
    // The characters come from the held keys as this stream saw them, with the server's locks
    // (Caps Lock) and layout.
    xkb_state* server = m_session.keyboardState();
    xkb_state_update_mask(
        m_lookup, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED), xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
        server ? xkb_state_serialize_mods(server, XKB_STATE_MODS_LOCKED) : 0,
        server ? xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_DEPRESSED) : 0,
        server ? xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LATCHED) : 0,
        server ? xkb_state_serialize_layout(server, XKB_STATE_LAYOUT_LOCKED) : 0);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(m_lookup, keycode);
    const bool modifier = isModifierSym(sym);
    KeywordKeyEvent event;
    event.isOwn = own;
    if (press && !modifier) {
        event.kind = KeywordKeyEvent::Kind::keyDown;
        event.commandOrControl = commandOrControlActive(m_lookup);
        event.macKeyCode = resetMacKeyCode(sym);
        char utf8[64] = {};
        int length = 0;
        // The user's keys go through the compose sequences, as the window reads them: a dead
        // key types nothing, and the key after it the character they make together ("'" then
        // "e": "é"). The program's own keys are never part of a sequence.
        xkb_compose_status compose = XKB_COMPOSE_NOTHING;
        if (m_compose && !own && xkb_compose_state_feed(m_compose, sym) == XKB_COMPOSE_FEED_ACCEPTED)
            compose = xkb_compose_state_get_status(m_compose);
        if (compose == XKB_COMPOSE_COMPOSING) {
            event.composing = true;
        } else if (compose == XKB_COMPOSE_COMPOSED) {
            length = xkb_compose_state_get_utf8(m_compose, utf8, sizeof utf8);
            xkb_compose_state_reset(m_compose);
        } else if (compose == XKB_COMPOSE_CANCELLED) {
            // The window drops the sequence, and this key with it: what it typed is unknown here.
            xkb_compose_state_reset(m_compose);
            event.macKeyCode.reset();
        } else {
            length = xkb_state_key_get_utf8(m_lookup, keycode, utf8, sizeof utf8);
        }
        if (length > 0 && length < int(sizeof utf8)) {
            const QString text = QString::fromUtf8(utf8, length);
            bool printable = true;
            for (const QChar c : text)
                printable = printable && c.unicode() >= 0x20 && c.unicode() != 0x7f;
            if (printable)
                event.characters = text;
        }
        m_held[keycode] = Held{time, false};
    }
    // The program's own press or release of a key the user pressed through the hold (a Shift it
    // lets go of around its text and presses again) leaves that key to the user's press and
    // release, which come again as the hold ends: counted too, the key would stay down here.
    if (!(own && m_rawDownDuringHold.contains(keycode)))
        xkb_state_update_key(m_state, keycode, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (!press)
        m_held.erase(keycode);
    if (modifier) {
        event.kind = KeywordKeyEvent::Kind::modifierChange;
        xkb_state_update_mask(m_lookup, xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                              xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED), 0, 0, 0, 0);
        event.commandOrControl = commandOrControlActive(m_lookup);
    } else if (!press) {
        return; // a release of an ordinary key means nothing to expansion
    }
    if (onEvent)
        onEvent(event);
}

void X11KeywordKeySource::handleEvent(const xcb_generic_event_t* event)
{
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (property->window == m_session.root() && property->atom == m_activeWindowAtom) {
            readActivePid();
            if (onActiveWindowChanged)
                onActiveWindowChanged();
        }
        return;
    }
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
        // Through the hold's grab: the key the user typed, kept until the hold ends (a hot key's
        // own grab brings the others).
        const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
        const bool press = type == XCB_KEY_PRESS;
        if (!m_session.grabTook(event->full_sequence)) {
            // Through a hot key's passive grab on this connection: while it lasts the server
            // keeps this connection's raw events back, so the release of a modifier let go
            // before the hot key's own key (Ctrl and Alt of Ctrl+Alt+K, let go before the K)
            // comes only here. Missed, the modifier stayed down in what this source read, and
            // every key typed after it counted as a shortcut: no keyword expanded anywhere
            // until the user happened to press and let go of that modifier again.
            if (!press && m_state) {
                xkb_state_update_key(m_state, key->detail, XKB_KEY_UP);
                m_held.erase(key->detail);
            }
            return;
        }
        if (!m_session.isHoldingKeyboard()) {
            // Taken by the grab just before it ended, read after: it goes to the window now.
            m_session.postUserKey(key->detail, press);
            m_session.flush();
            return;
        }
        if (press) {
            m_downDuringHold.insert(key->detail);
            m_heldKeys.emplace_back(key->detail, true);
            addHeldKeyToText(key->detail, key->state);
        } else if (m_downDuringHold.erase(key->detail)) {
            m_heldKeys.emplace_back(key->detail, false);
        }
        if (m_ending)
            m_finishSoon->start();
        return;
    }
    if (type != XCB_GE_GENERIC)
        return;
    const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (ge->extension != m_session.xinputOpcode())
        return;
    switch (ge->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
    case XCB_INPUT_RAW_KEY_RELEASE: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
        handleKey(std::uint8_t(raw->detail), ge->event_type == XCB_INPUT_RAW_KEY_PRESS, raw->time, raw->full_sequence);
        return;
    }
    case XCB_INPUT_RAW_BUTTON_PRESS: {
        const auto* raw = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
        if (raw->detail >= 4 && raw->detail <= 7)
            return; // wheel steps are not clicks
        checkHeldKeys(raw->time);
        if (onEvent) {
            KeywordKeyEvent click;
            click.kind = KeywordKeyEvent::Kind::mouseDown;
            onEvent(click);
        }
        return;
    }
    default:
        return;
    }
}

} // namespace kv
