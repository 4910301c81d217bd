/*
 * Turns acquired key combinations into shortcuts bound through the desktop portal, and the
 * portal's signals back into presses and releases. start asks for a session; its Response makes
 * the state ready and leads to bind, which sends the referenced combinations in one call. Both
 * calls go through callWithRequest, and their answers come later as Response signals matched by
 * path in m_requests. acquire and release count references and schedule a bind, so they may be
 * called before the session exists. Errors in the portal's answers end in fail, after which
 * acquire is refused.
 */
#include "platform/linux/portal_global_shortcuts.h"

#include "platform/key_codes.h"
#include "platform/linux/default_layout_keysym.h"
#include "platform/linux/portal_settings.h"
#include "platform/modifier_flags.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <xkbcommon/xkbcommon.h>

namespace kv {

Q_LOGGING_CATEGORY(lcPortalShortcuts, "com.kestrova.portal.shortcuts")

namespace {

constexpr char kInterface[] = "org.freedesktop.portal.GlobalShortcuts";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";

// One entry of the portal's a(sa{sv}) list of shortcuts.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace
} // namespace kv

Q_DECLARE_METATYPE(kv::PortalShortcut)

namespace kv {
namespace {

// The field order is the wire format: the id string first, then the property map, giving (sa{sv}).
// operator>> must read in the same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Teaches QtDBus to marshal the shortcut and its list, which must happen before the first bind or
// Response. The static makes it run once, however many registrars are made.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)done;
}

QString text(const char* sentence)
{
    return QCoreApplication::translate("kv::PortalGlobalShortcuts", sentence);
}

// The shortcuts a Response or ShortcutsChanged carries, however the bus delivered them.
QList<PortalShortcut> shortcutsOf(const QVariant& value)
{
    // A nested value of a custom type can arrive as a raw QDBusArgument that still has to be read
    // out; an already converted list is taken as it is. Anything else gives an empty list.
    QList<PortalShortcut> list;
    if (value.userType() == qMetaTypeId<QDBusArgument>())
        qvariant_cast<QDBusArgument>(value) >> list;
    else if (value.canConvert<QList<PortalShortcut>>())
        list = value.value<QList<PortalShortcut>>();
    return list;
}

QVariantMap mapOf(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QDBusArgument>()) {
        QVariantMap map;
        qvariant_cast<QDBusArgument>(value) >> map;
        return map;
    }
    return value.toMap();
}

// A key's name as xkbcommon spells keysyms ("space", "a", "F1").
std::optional<QString> keysymName(int evdev)
{
    const auto keysym = defaultLayoutKeysym(evdev);
    char name[64];
    // A key missing from the default layout and a keysym without a name both give nothing;
    // xkbcommon returns a negative length for an invalid keysym.
    if (!keysym || xkb_keysym_get_name(*keysym, name, sizeof(name)) <= 0)
        return std::nullopt;
    return QString::fromLatin1(name);
}

} // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QString unavailable)
    : m_bus(std::move(bus)), m_unavailable(std::move(unavailable))
{
    registerTypes();
    const QString service = QString::fromLatin1(portal::kService);
    const QString path = QString::fromLatin1(portal::kPath);
    m_bus.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("Activated"), this,
                  SLOT(handleActivated(QDBusMessage)));
    m_bus.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("Deactivated"), this,
                  SLOT(handleDeactivated(QDBusMessage)));
    m_bus.connect(service, path, QString::fromLatin1(kInterface), QStringLiteral("ShortcutsChanged"), this,
                  SLOT(handleShortcutsChanged(QDBusMessage)));
    // Deferred to the event loop so the creator can set its callbacks first; with no bus, start
    // fails at once and would otherwise report it to nobody.
    QTimer::singleShot(0, this, [this] { start(); });
}

// Closes the session if one was opened. The call isn't waited for, so destruction doesn't block on
// the portal.
PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    // The portal drops the shortcuts with the session; closing it says so at once.
    if (!m_session.path().isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(portal::kService), m_session.path(),
                                                      QString::fromLatin1(kSessionInterface), QStringLiteral("Close")));
}

// Reads the interface's version property: 1 or higher means offered, an error or a timeout after
// 10 seconds means not. The answer is never given inside the call itself, and not at all once the
// context is gone, since both the timer and the watcher are tied to it.
void PortalGlobalShortcuts::probe(QDBusConnection bus, QObject* context, std::function<void(bool)> answer)
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(portal::kService), QString::fromLatin1(portal::kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kInterface) << QStringLiteral("version");
    if (!bus.isConnected()) {
        QTimer::singleShot(0, context, [answer = std::move(answer)] { answer(false); });
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, 10000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer = std::move(answer)] {
        watcher->deleteLater();
        const QDBusPendingReply<QVariant> reply = *watcher;
        answer(!reply.isError() && portal::unwrapSetting(reply.value()).toUInt() >= 1);
    });
}

QString PortalGlobalShortcuts::shortcutID(const KeyCombination& combination)
{
    return QStringLiteral("kestrova-%1-%2").arg(combination.keyCode).arg(combination.carbonModifiers);
}

// Goes from Mac key code to evdev code to keysym name, and gives nothing if either step has no
// result. Modifiers are written in a fixed order: key 122 with Command and Shift becomes
// SHIFT+CTRL+F1.
std::optional<QString> PortalGlobalShortcuts::preferredTrigger(const KeyCombination& combination)
{
    const auto evdev = keycodes::evdevFromMacKeyCode(combination.keyCode);
    if (!evdev)
        return std::nullopt;
    const auto key = keysymName(*evdev);
    if (!key)
        return std::nullopt;
    // The XDG shortcut form: modifiers in upper case, joined by "+", then the keysym.
    QStringList parts;
    const std::uint32_t m = combination.carbonModifiers;
    if (m & modflags::kCarbonShift)
        parts << QStringLiteral("SHIFT");
    // Command is asked for as Ctrl, and Control below as the logo key, so a Mac Command chord
    // lands on the usual Ctrl chord.
    if (m & modflags::kCarbonCommand)
        parts << QStringLiteral("CTRL");
    if (m & modflags::kCarbonOption)
        parts << QStringLiteral("ALT");
    if (m & modflags::kCarbonControl)
        parts << QStringLiteral("LOGO");
    if (m & modflags::kCarbonFunction)
        return std::nullopt; // no counterpart of the Globe key
    parts << *key;
    return parts.join(QLatin1Char('+'));
}

std::optional<QString> PortalGlobalShortcuts::triggerDescription(const KeyCombination& combination) const
{
    const auto it = m_bound.find(combination);
    if (it == m_bound.end() || it->second.isEmpty())
        return std::nullopt;
    return it->second;
}

std::optional<QString> PortalGlobalShortcuts::unavailableReason() const
{
    if (m_state != State::failed)
        return std::nullopt;
    return m_failure ? m_unavailable + QLatin1Char(' ') + *m_failure : m_unavailable;
}

// Success means the combination was asked for, not that the portal has bound it; a later refusal
// shows through isGrabbed and onGrabsRenewed.
std::expected<void, GrabError> PortalGlobalShortcuts::acquire(const KeyCombination& combination)
{
    if (m_state == State::failed)
        return std::unexpected(GrabError::unavailable);
    if (!preferredTrigger(combination))
        return std::unexpected(GrabError::keyNotAvailable);
    // A new entry starts at 0, so the first reference alone schedules a bind; a second acquire
    // just raises the count to 2.
    if (m_references[combination]++ == 0)
        scheduleBind();
    return {};
}

void PortalGlobalShortcuts::release(const KeyCombination& combination)
{
    auto it = m_references.find(combination);
    if (it == m_references.end())
        return;
    // Both maps drop the combination with its last reference. combinationOf searches m_references,
    // so a late press signal for it is ignored even before the new bind goes out.
    if (--it->second <= 0) {
        m_references.erase(it);
        m_bound.erase(combination);
        scheduleBind();
    }
}

bool PortalGlobalShortcuts::isGrabbed(const KeyCombination& combination) const
{
    return m_state != State::failed && m_references.contains(combination);
}

void PortalGlobalShortcuts::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (onStateChanged)
        onStateChanged();
    // Owners ask isGrabbed again: a failed portal holds nothing, and their grabs fail visibly.
    if (onGrabsRenewed)
        onGrabsRenewed();
}

// An empty reason stands for a portal that doesn't offer shortcuts, and adds nothing to the
// guidance the user sees. The reason and the cleared bindings are in place before setState, whose
// callbacks may read them. References stay, but isGrabbed answers false for them.
void PortalGlobalShortcuts::fail(const QString& why)
{
    qCWarning(lcPortalShortcuts).noquote() << "global shortcuts portal:" << (why.isEmpty() ? QStringLiteral("not offered") : why);
    if (!why.isEmpty())
        m_failure = why;
    m_bound.clear();
    setState(State::failed);
}

// Sends a method whose real answer is a Response signal on a request object. The request's path is
// worked out from the token beforehand and subscribed to before the call goes out, since a
// Response that came before the subscription would be lost.
void PortalGlobalShortcuts::callWithRequest(Pending what, const QString& method, QList<QVariant> arguments, QVariantMap options)
{
    // The counter gives each request its own token and so its own path: kestrova1 for the session,
    // kestrova2 for the first bind.
    const QString token = QStringLiteral("kestrova%1").arg(++m_token);
    options.insert(QStringLiteral("handle_token"), token);
    const QString predicted = portal::requestPath(m_bus, token);
    const QString service = QString::fromLatin1(portal::kService);
    m_requests[predicted] = what;
    m_bus.connect(service, predicted, QString::fromLatin1(portal::kRequestInterface), QStringLiteral("Response"), this,
                  SLOT(handleResponse(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(service, QString::fromLatin1(portal::kPath), QString::fromLatin1(kInterface), method);
    arguments << options;
    call.setArguments(arguments);
    // The method's reply carries just the request path or an error. The watcher is a child of this
    // object, so its callback can't run after destruction.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 30000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, predicted, what, service] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            m_requests.erase(predicted);
            if (what == Pending::bindShortcuts)
                m_bindInFlight = false;
            // A portal without the interface (GNOME's, wlroots') needs no more words than the
            // guidance already gives; any other error is told as the bus says it.
            const QDBusError::ErrorType type = reply.error().type();
            const bool missing = type == QDBusError::UnknownInterface || type == QDBusError::UnknownMethod
                                 || type == QDBusError::ServiceUnknown || type == QDBusError::UnknownObject;
            fail(missing ? QString() : reply.error().message());
            return;
        }
        const QString actual = reply.value().path();
        // If the entry is already gone, the Response overtook this reply and there is nothing left
        // to move.
        if (actual != predicted && m_requests.contains(predicted)) {
            // An older portal names requests its own way.
            m_requests.erase(predicted);
            m_requests[actual] = what;
            m_bus.connect(service, actual, QString::fromLatin1(portal::kRequestInterface), QStringLiteral("Response"), this,
                          SLOT(handleResponse(QDBusMessage)));
        }
    });
}

void PortalGlobalShortcuts::start()
{
    if (!m_bus.isConnected()) {
        // No session bus, so no portal: a pending call on it would never finish.
        fail(text("There's no D-Bus session bus."));
        return;
    }
    QVariantMap options;
    options.insert(QStringLiteral("session_handle_token"), QStringLiteral("kestrova"));
    callWithRequest(Pending::createSession, QStringLiteral("CreateSession"), {}, options);
}

void PortalGlobalShortcuts::scheduleBind()
{
    if (m_bindScheduled)
        return;
    m_bindScheduled = true;
    // The shortcuts registered during one turn of the event loop (the start) go in one call.
    QTimer::singleShot(0, this, [this] {
        m_bindScheduled = false;
        bind();
    });
}

// Sends the whole set of referenced combinations, not just the newest. One bind runs at a time: a
// change during it sets m_bindAgain, and handleResponse then binds once more with the set as it
// stands, however many changes there were.
void PortalGlobalShortcuts::bind()
{
    if (m_state != State::ready)
        return; // bound once the session is there
    if (m_bindInFlight) {
        m_bindAgain = true;
        return;
    }
    QList<PortalShortcut> shortcuts;
    for (const auto& [combination, references] : m_references) {
        const auto trigger = preferredTrigger(combination);
        if (!trigger)
            continue;
        QVariantMap properties;
        properties.insert(QStringLiteral("description"), text("Kestrova shortcut"));
        properties.insert(QStringLiteral("preferred_trigger"), *trigger);
        shortcuts.push_back({shortcutID(combination), properties});
    }
    m_bindInFlight = true;
    callWithRequest(Pending::bindShortcuts, QStringLiteral("BindShortcuts"),
                    {QVariant::fromValue(m_session), QVariant::fromValue(shortcuts), QString()}, {});
}

void PortalGlobalShortcuts::handleResponse(const QDBusMessage& message)
{
    const auto it = m_requests.find(message.path());
    if (it == m_requests.end())
        return;
    const Pending what = it->second;
    m_requests.erase(it);
    m_bus.disconnect(QString::fromLatin1(portal::kService), message.path(), QString::fromLatin1(portal::kRequestInterface),
                     QStringLiteral("Response"), this, SLOT(handleResponse(QDBusMessage)));
    const QList<QVariant> arguments = message.arguments();
    // The portal's response code: 0 is success, 1 is cancelled by the user, and other values mean
    // the request ended some other way.
    const uint response = arguments.value(0).toUInt();
    const QVariantMap results = mapOf(arguments.value(1));
    if (what == Pending::createSession) {
        if (response != 0) {
            fail(text("The desktop refused Kestrova a shortcut session."));
            return;
        }
        // A string in the portal's documents, an object path in some backends.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        const QString path = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        if (path.isEmpty()) {
            fail(text("The desktop's portal opened no shortcut session."));
            return;
        }
        // The session is stored before the state turns ready, since bind sends it and the
        // callbacks may lead there. The bind that follows picks up what was acquired while
        // starting.
        m_session = QDBusObjectPath(path);
        setState(State::ready);
        bind();
        return;
    }
    m_bindInFlight = false;
    if (response == 1) {
        // The user dismissed the desktop's dialog: nothing is bound, and nothing fires.
        fail(text("The shortcut wasn't confirmed in the desktop's dialog."));
        return;
    }
    if (response != 0) {
        fail(text("The desktop's portal didn't bind the shortcut."));
        return;
    }
    // Rebuilt from the portal's answer: a shortcut the portal left out has no description, and an
    // id released in the meantime finds no combination.
    m_bound.clear();
    for (const PortalShortcut& shortcut : shortcutsOf(results.value(QStringLiteral("shortcuts"))))
        if (const auto combination = combinationOf(shortcut.id))
            m_bound[*combination] = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
    if (m_bindAgain) {
        m_bindAgain = false;
        bind();
    }
    if (onStateChanged)
        onStateChanged();
}

std::optional<KeyCombination> PortalGlobalShortcuts::combinationOf(const QString& id) const
{
    // Compares freshly built ids instead of parsing the text, so only combinations still
    // referenced can match.
    for (const auto& [combination, references] : m_references)
        if (shortcutID(combination) == id)
            return combination;
    return std::nullopt;
}

std::optional<KeyCombination> PortalGlobalShortcuts::combinationOfSignal(const QDBusMessage& message) const
{
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QList<QVariant> arguments = message.arguments();
    // The signal names its session; one for another session, or one that comes before this one is
    // ready, is not for these shortcuts.
    if (arguments.size() < 2 || m_state != State::ready || qvariant_cast<QDBusObjectPath>(arguments.at(0)) != m_session)
        return std::nullopt;
    return combinationOf(arguments.at(1).toString());
}

void PortalGlobalShortcuts::handleActivated(const QDBusMessage& message)
{
    if (const auto combination = combinationOfSignal(message)) {
        // The signal is read for the shortcut's id alone, so the flags come from the combination's
        // own modifiers.
        deliverPress(*combination, modflags::eventFlagsOfCarbon(combination->carbonModifiers));
    }
}

void PortalGlobalShortcuts::handleDeactivated(const QDBusMessage& message)
{
    if (const auto combination = combinationOfSignal(message))
        deliverRelease(*combination);
}

void PortalGlobalShortcuts::handleShortcutsChanged(const QDBusMessage& message)
{
    // Updates the listed shortcuts alone and keeps the other entries, unlike a bind's Response,
    // which replaces the map.
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || qvariant_cast<QDBusObjectPath>(arguments.at(0)) != m_session)
        return;
    // The user changed a trigger in the desktop's settings.
    for (const PortalShortcut& shortcut : shortcutsOf(arguments.at(1)))
        if (const auto combination = combinationOf(shortcut.id))
            m_bound[*combination] = shortcut.properties.value(QStringLiteral("trigger_description")).toString();
    if (onStateChanged)
        onStateChanged();
}

} // namespace kv
