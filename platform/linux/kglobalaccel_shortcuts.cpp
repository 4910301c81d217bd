/*
 * Hands key combinations to Plasma's shortcut service over D-Bus and turns its press signals back
 * into presses and releases. The first acquire of a combination binds it, the last release
 * unregisters it, and those in between only change the count in m_references. That map decides
 * what is live: a late reply or a press for a combination no longer in it is ignored. The replies
 * fill m_bound and m_refused, which isGrabbed and isTakenByOthers read without asking the service.
 */
#include "platform/linux/kglobalaccel_shortcuts.h"

#include "platform/key_codes.h"
#include "platform/linux/default_layout_keysym.h"
#include "platform/modifier_flags.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QPointer>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace kv {

Q_LOGGING_CATEGORY(lcKGlobalAccel, "com.kestrova.kglobalaccel")

namespace {

constexpr char kService[] = "org.kde.kglobalaccel";
constexpr char kPath[] = "/kglobalaccel";
// D-Bus names are case-sensitive: this interface is spelled differently from the service name
// above.
constexpr char kInterface[] = "org.kde.KGlobalAccel";
constexpr char kComponentInterface[] = "org.kde.kglobalaccel.Component";
constexpr char kComponent[] = "com.lornquist.kestrova";

// The service's setShortcut flags: mark the action present, and take the keys given rather
// than ones it remembers from an earlier run (the program's settings are where they live).
constexpr uint kSetPresent = 2;
constexpr uint kNoAutoloading = 4;

// Qt's key codes and modifier bits, as the service stores them (it speaks Qt's numbers).
constexpr int kQtShift = 0x02000000;
constexpr int kQtControl = 0x04000000;
constexpr int kQtAlt = 0x08000000;
constexpr int kQtMeta = 0x10000000;

QString text(const char* sentence)
{
    return QCoreApplication::translate("kv::KGlobalAccelShortcuts", sentence);
}

// Takes a keysym to Qt's key number. With no match the result is empty, which acquire reports as
// keyNotAvailable.
std::optional<int> qtKeyOfKeysym(xkb_keysym_t keysym)
{
    // For example, 'k' (0x6b) becomes 'K' (0x4b), while digits and punctuation keep their value.
    if (keysym >= 0x20 && keysym <= 0x7e) // Latin-1 printable: Qt's code is the upper-case character
        return int(keysym >= 'a' && keysym <= 'z' ? keysym - 'a' + 'A' : keysym);
    // Both numberings run in step, so F5, four past F1, gives 0x01000034.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return 0x01000030 + int(keysym - XKB_KEY_F1);
    static const std::pair<xkb_keysym_t, int> named[] = {
        {XKB_KEY_Escape, 0x01000000}, {XKB_KEY_Tab, 0x01000001},    {XKB_KEY_BackSpace, 0x01000003}, {XKB_KEY_Return, 0x01000004},
        {XKB_KEY_Insert, 0x01000006}, {XKB_KEY_Delete, 0x01000007}, {XKB_KEY_Home, 0x01000010},      {XKB_KEY_End, 0x01000011},
        {XKB_KEY_Left, 0x01000012},   {XKB_KEY_Up, 0x01000013},     {XKB_KEY_Right, 0x01000014},     {XKB_KEY_Down, 0x01000015},
        {XKB_KEY_Prior, 0x01000016},  {XKB_KEY_Next, 0x01000017},
    };
    for (const auto& [sym, key] : named)
        if (sym == keysym)
            return key;
    return std::nullopt;
}

} // namespace

KGlobalAccelShortcuts::KGlobalAccelShortcuts(QDBusConnection bus, QString unavailable)
    : m_bus(std::move(bus)), m_unavailable(std::move(unavailable))
{
    // QtDBus must know this type before it can send the key list in setShortcut or read the one in
    // its reply.
    qDBusRegisterMetaType<QList<int>>();
    // Subscribed before anything can be bound, so no press of a bound key comes before its
    // listener.
    m_bus.connect(QString::fromLatin1(kService), componentPath(), QString::fromLatin1(kComponentInterface),
                  QStringLiteral("globalShortcutPressed"), this, SLOT(handlePressed(QDBusMessage)));
    if (!m_bus.isConnected()) {
        m_failure = text("There is no session bus.");
        // Set directly, without setState: onStateChanged cannot have been assigned yet, so the
        // creator has to read state() after construction.
        m_state = State::failed;
        return;
    }
    // Whether the service answers at all, before any combination is asked for.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("allComponents"));
    // The watcher is a child of this object, so an answer that comes after destruction calls
    // nothing. Silence for 10 seconds ends as an error.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) {
            m_failure = finished->error().message();
            qCInfo(lcKGlobalAccel) << "Plasma's shortcut service did not answer:" << finished->error().name();
            setState(State::failed);
            return;
        }
        setState(State::ready);
    });
}

KGlobalAccelShortcuts::~KGlobalAccelShortcuts() = default;

// The answer comes at most once and never from within this call. If the context is destroyed
// first, it does not come at all.
void KGlobalAccelShortcuts::probe(QDBusConnection bus, QObject* context, std::function<void(bool offered)> answer)
{
    if (!bus.isConnected()) {
        // Queued so that the caller sees the same order of events with and without a bus.
        QMetaObject::invokeMethod(context, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("allComponents"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        answer(!finished->isError());
    });
}

// Bind, release and handlePressed each build this text anew and must agree on it, so both numbers
// belong in it: the same key with other modifiers is another action.
QString KGlobalAccelShortcuts::actionID(const KeyCombination& combination)
{
    return QStringLiteral("kestrova-%1-%2").arg(combination.keyCode).arg(combination.carbonModifiers);
}

// The signal subscription is tied to this path; if it differed from the service's own object path,
// presses would not arrive.
QString KGlobalAccelShortcuts::componentPath()
{
    // The service names a component's object after its name, with what a path cannot hold as "_".
    QString name = QString::fromLatin1(kComponent);
    for (QChar& c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return QStringLiteral("/component/") + name;
}

std::optional<int> KGlobalAccelShortcuts::qtKey(const KeyCombination& combination)
{
    const std::uint32_t m = combination.carbonModifiers;
    if (m & modflags::kCarbonFunction)
        return std::nullopt; // no counterpart of the Globe key
    // Goes from Mac key code to evdev code to keysym to Qt key; a gap at any step leaves the key
    // empty.
    const auto evdev = keycodes::evdevFromMacKeyCode(combination.keyCode);
    const auto keysym = evdev ? defaultLayoutKeysym(*evdev) : std::nullopt;
    const auto key = keysym ? qtKeyOfKeysym(*keysym) : std::nullopt;
    if (!key)
        return std::nullopt;
    // Key numbers here stay below 0x02000000, the lowest modifier bit, so the bits can be added
    // with OR without touching the key.
    int code = *key;
    if (m & modflags::kCarbonShift)
        code |= kQtShift;
    // Command maps to Ctrl, and Control further down to Meta. Key 49 (space, 0x20) with Command
    // gives 0x04000020.
    if (m & modflags::kCarbonCommand)
        code |= kQtControl;
    if (m & modflags::kCarbonOption)
        code |= kQtAlt;
    if (m & modflags::kCarbonControl)
        code |= kQtMeta;
    return code;
}

// The first two entries identify the action, and release passes just those, so their order
// matters.
QStringList KGlobalAccelShortcuts::actionIDList(const KeyCombination& combination) const
{
    // Component name, action name, then the names System Settings shows for them.
    return {QString::fromLatin1(kComponent), actionID(combination), QStringLiteral("Kestrova"), text("Open Kestrova")};
}

std::optional<QString> KGlobalAccelShortcuts::unavailableReason() const
{
    if (m_state != State::failed)
        return std::nullopt;
    return m_unavailable;
}

// Success means the request was accepted, not that the key was given: the service's answer may
// later turn isGrabbed false. Requests are also taken while the state is still starting.
std::expected<void, GrabError> KGlobalAccelShortcuts::acquire(const KeyCombination& combination)
{
    if (m_state == State::failed)
        return std::unexpected(GrabError::unavailable);
    // Checked before counting, because bind dereferences this result unchecked.
    if (!qtKey(combination))
        return std::unexpected(GrabError::keyNotAvailable);
    // A new entry starts at 0, so the first acquire binds and a second only raises the count from
    // 1 to 2.
    if (m_references[combination]++ == 0) {
        m_bound[combination] = true; // counts as held once asked for, as the portal's do
        bind(combination);
    }
    return {};
}

void KGlobalAccelShortcuts::bind(const KeyCombination& combination)
{
    const QStringList id = actionIDList(combination);
    QDBusMessage registration = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                               QString::fromLatin1(kInterface), QStringLiteral("doRegister"));
    registration.setArguments({id});
    // Its reply is not watched. Messages on one connection keep their order, so the action is
    // registered before setShortcut names it.
    m_bus.asyncCall(registration, 10000);
    QDBusMessage set = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                      QString::fromLatin1(kInterface), QStringLiteral("setShortcut"));
    const int key = *qtKey(combination);
    set.setArguments({id, QVariant::fromValue(QList<int>{key}), kSetPresent | kNoAutoloading});
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(set, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, combination, key](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        // Released while the call was under way: writing to the maps below would bring the dropped
        // entries back.
        if (!m_references.contains(combination))
            return;
        const QDBusPendingReply<QList<int>> reply = *finished;
        if (reply.isError()) {
            qCInfo(lcKGlobalAccel) << "Plasma's shortcut service refused" << actionID(combination) << reply.error().name();
            m_bound[combination] = false;
            // Once the service has answered, an error concerns this combination alone; before that
            // it marks the whole service as failed.
            if (m_state != State::ready) {
                m_failure = reply.error().message();
                setState(State::failed);
            }
            return;
        }
        // The service answers with the keys it gave the action: none when another action holds them.
        const bool given = reply.value().contains(key);
        m_bound[combination] = given;
        // Recorded only for an actual answer, so a failed call does not count as taken by others.
        m_refused[combination] = !given;
        if (!given)
            qCInfo(lcKGlobalAccel) << "Plasma's shortcut service gave" << actionID(combination) << "no key: another action holds it";
        // Called for a refusal too, so the listener has to ask isGrabbed which it was.
        if (onGrabsRenewed)
            onGrabsRenewed();
    });
}

// Each call undoes one acquire; a combination that is not held is ignored.
void KGlobalAccelShortcuts::release(const KeyCombination& combination)
{
    auto it = m_references.find(combination);
    if (it == m_references.end())
        return;
    if (--it->second > 0)
        return;
    // Forgotten before the service is told, so a setShortcut reply still on its way finds no
    // reference.
    m_references.erase(it);
    m_bound.erase(combination);
    m_refused.erase(combination);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("unregister"));
    call.setArguments({QString::fromLatin1(kComponent), actionID(combination)});
    m_bus.asyncCall(call, 10000);
}

bool KGlobalAccelShortcuts::isGrabbed(const KeyCombination& combination) const
{
    const auto it = m_bound.find(combination);
    return it != m_bound.end() && it->second;
}

bool KGlobalAccelShortcuts::isTakenByOthers(const KeyCombination& combination)
{
    const auto it = m_refused.find(combination);
    return it != m_refused.end() && it->second;
}

void KGlobalAccelShortcuts::handlePressed(const QDBusMessage& message)
{
    // (s component, s action, x timestamp)
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2 || arguments.at(0).toString() != QLatin1String(kComponent))
        return;
    std::optional<KeyCombination> pressed;
    // Compares rebuilt names instead of parsing the text received, so an unknown action simply
    // matches nothing. The combination is copied out, since the callbacks may erase its entry.
    for (const auto& [combination, references] : m_references)
        if (actionID(combination) == arguments.at(1).toString())
            pressed = combination;
    // Delivered after the look-up: what a press does may register or drop shortcuts.
    if (const auto combination = pressed) {
        // The service tells presses, not how long a key is held: each press is a whole tap.
        deliverPress(*combination, modflags::eventFlagsOfCarbon(combination->carbonModifiers));
        deliverRelease(*combination);
    }
}

// Stores the state before calling out, so a listener that reads state() sees the new one; setting
// the same state again is silent.
void KGlobalAccelShortcuts::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (onStateChanged)
        onStateChanged();
}

} // namespace kv
