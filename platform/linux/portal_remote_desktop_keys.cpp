#include "platform/linux/portal_remote_desktop_keys.h"

#include "platform/linux/portal_settings.h"

#include <QCoreApplication>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace kv {

Q_LOGGING_CATEGORY(lcPortalKeys, "com.kestrova.keys.portal")

namespace {

constexpr char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
constexpr char kSessionInterface[] = "org.freedesktop.portal.Session";
// The portal's device types: only the keyboard is asked for.
constexpr quint32 kKeyboard = 1;
// Response codes of a portal request.
constexpr quint32 kGranted = 0;
constexpr quint32 kDismissed = 1;

QString refusedReason()
{
    return QCoreApplication::translate(
        "kv", "Kestrova didn't paste or type: GNOME's “Remote desktop” question was answered without letting it use the "
              "keyboard. Paste with Ctrl+V yourself, or, when GNOME asks the next time, turn on “Allow remote interaction” "
              "and choose Share.");
}

QString stillAskingReason()
{
    return QCoreApplication::translate(
        "kv", "Kestrova didn't paste or type: GNOME's “Remote desktop” question is still waiting for your answer. Choose "
              "Share there and try again, or paste with Ctrl+V yourself.");
}

QString missingPortalReason()
{
    return QCoreApplication::translate(
        "kv", "Kestrova can't type or paste into the active app here: GNOME lets programs type only through its remote "
              "desktop portal, which isn't installed. Install the packages xdg-desktop-portal and xdg-desktop-portal-gnome, "
              "or paste with Ctrl+V yourself.");
}

// The portal's "ended some other way": GNOME gives it after a Cancel now and then as well as when
// its question could not be shown, so the sentence must hold for both.
QString endedReason()
{
    return QCoreApplication::translate(
        "kv", "Kestrova didn't paste or type: GNOME's “Remote desktop” question ended without letting it use the keyboard. "
              "Paste with Ctrl+V yourself, or, when GNOME asks the next time, turn on “Allow remote interaction” and choose "
              "Share.");
}

// Keys pressed while the desktop still took them are typed: the sentence may not promise that
// nothing was.
QString lostKeysReason()
{
    return QCoreApplication::translate("kv", "Kestrova didn't finish pasting or typing: GNOME's remote desktop stopped taking its "
                                             "keys part way. Paste with Ctrl+V yourself, in place of anything it typed.");
}

QString failedReason(const QString& detail)
{
    return QCoreApplication::translate("kv", "Kestrova can't type or paste into the active app: GNOME's remote desktop portal failed "
                                             "(%1). Paste with Ctrl+V yourself.")
        .arg(detail);
}

QString randomToken()
{
    return QStringLiteral("kestrova%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

} // namespace

// The portal's session and the requests that make it. A QObject, because the bus hands its
// signals to slots only.
class PortalRemoteDesktopKeys::Session : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    Session(std::function<QDBusConnection()> bus, std::chrono::milliseconds answerDeadline)
        : m_busFactory(std::move(bus)), m_answerDeadline(answerDeadline)
    {
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { answerWaiting(stillAskingReason()); });
        loadKeymap();
    }

    ~Session() override
    {
        // Sent, not waited for: a program that quits before it goes out loses its bus
        // connection, and the portal then ends the session itself.
        closeSession();
        if (m_keymap)
            xkb_keymap_unref(m_keymap);
        if (m_context)
            xkb_context_unref(m_context);
    }

    std::optional<QString> unavailableReason() const { return m_missing ? std::optional(missingPortalReason()) : std::nullopt; }

    void whenReady(std::function<void(std::optional<QString>)> ready)
    {
        if (m_step == Step::started) {
            ready(std::nullopt);
            return;
        }
        if (m_missing) {
            ready(missingPortalReason());
            return;
        }
        m_waiting.push_back(std::move(ready));
        m_deadline.start(m_answerDeadline);
        if (m_step == Step::idle)
            begin();
    }

    bool isStarted() const { return m_step == Step::started; }

    void whenKeysSent(std::function<void(std::optional<QString>)> done)
    {
        if (m_keysLost)
            return done(lostKeysReason());
        if (m_keys.empty() && !m_keyInFlight)
            return done(std::nullopt);
        m_sentWaiting.push_back(std::move(done));
    }

    bool canType(const QString& text) const
    {
        for (const char32_t character : text.toStdU32String()) {
            const xkb_keysym_t keysym = keysymFor(character);
            if (keysym == XKB_KEY_NoSymbol || (m_keymap && !m_keysyms.contains(keysym)))
                return false;
        }
        return true;
    }

    static xkb_keysym_t keysymFor(char32_t character)
    {
        if (character == U'\n' || character == U'\r')
            return XKB_KEY_Return;
        if (character == U'\t')
            return XKB_KEY_Tab;
        return xkb_utf32_to_keysym(character);
    }

    // Presses the keysyms in order and lets them go in reverse.
    bool press(std::initializer_list<xkb_keysym_t> keysyms)
    {
        if (m_step != Step::started)
            return false;
        for (const xkb_keysym_t keysym : keysyms)
            sendKey(keysym, true);
        for (auto keysym = std::rbegin(keysyms); keysym != std::rend(keysyms); ++keysym)
            sendKey(*keysym, false);
        return true;
    }

public Q_SLOTS:
    // Public: the bus only delivers signals to public slots.
    void response(uint code, const QVariantMap& results)
    {
        if (!calledFromDBus() || message().path() != m_requestPath)
            return;
        m_responseWatch.reset();
        switch (m_step) {
        case Step::creating:
            if (code != kGranted)
                return fail(failedReason(QStringLiteral("no session")));
            m_sessionPath = results.value(QStringLiteral("session_handle")).toString();
            if (m_sessionPath.isEmpty())
                return fail(failedReason(QStringLiteral("no session")));
            bus().connect(QString(), m_sessionPath, QString::fromLatin1(kSessionInterface), QStringLiteral("Closed"), this,
                          SLOT(sessionClosed()));
            return request(Step::selecting, QStringLiteral("SelectDevices"),
                           {QVariant::fromValue(QDBusObjectPath(m_sessionPath))}, {{QStringLiteral("types"), QVariant::fromValue(kKeyboard)}});
        case Step::selecting:
            if (code != kGranted)
                return fail(failedReason(QStringLiteral("no keyboard")));
            // The desktop asks the user now.
            return request(Step::starting, QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QString()}, {});
        case Step::starting:
            if (code == kGranted && (results.value(QStringLiteral("devices")).toUInt() & kKeyboard)) {
                m_step = Step::started;
                // Keys lost with an earlier session are no concern of this one's.
                ++m_sessionSerial;
                m_keysLost = false;
                answerWaiting(std::nullopt);
                return;
            }
            // Cancel, the window closed, or Share with remote interaction left off.
            if (code == kDismissed || code == kGranted)
                return fail(refusedReason());
            return fail(endedReason());
        case Step::idle:
        case Step::started: return;
        }
    }

    // GNOME ended the session (the user stopped it from the top bar): the next keys ask again.
    // Keys still on their way are lost with it.
    void sessionClosed()
    {
        m_sessionPath.clear();
        if (m_step == Step::started) {
            m_step = Step::idle;
            if (!m_keys.empty() || m_keyInFlight)
                loseKeys();
        }
        m_keys.clear();
    }

private:
    enum class Step { idle, creating, selecting, starting, started };

    QDBusConnection& bus()
    {
        if (!m_bus)
            m_bus = m_busFactory();
        return *m_bus;
    }

    void begin()
    {
        if (!bus().isConnected())
            return fail(failedReason(QStringLiteral("no session bus")));
        request(Step::creating, QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), randomToken()}});
    }

    // Calls `method` of the remote desktop with the options and a fresh request token; the answer
    // comes in the request's Response signal, which is watched before the call goes out.
    void request(Step step, const QString& method, QVariantList arguments, QVariantMap options)
    {
        m_step = step;
        const QString token = randomToken();
        m_requestPath = portal::requestPath(bus(), token);
        bus().connect(QString(), m_requestPath, QString::fromLatin1(portal::kRequestInterface), QStringLiteral("Response"), this,
                      SLOT(response(uint, QVariantMap)));
        m_responseWatch = std::shared_ptr<void>(nullptr, [this, path = m_requestPath](void*) {
            bus().disconnect(QString(), path, QString::fromLatin1(portal::kRequestInterface), QStringLiteral("Response"), this,
                             SLOT(response(uint, QVariantMap)));
        });
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portal::kService), QString::fromLatin1(portal::kPath),
                                                           QString::fromLatin1(kRemoteDesktop), method);
        call.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, 30000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step, method](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *finished;
            if (!reply.isError() || m_step != step)
                return;
            const QDBusError::ErrorType type = reply.error().type();
            // No portal, or one without a backend that offers the remote desktop.
            if (type == QDBusError::ServiceUnknown || type == QDBusError::UnknownInterface || type == QDBusError::UnknownObject
                || type == QDBusError::UnknownMethod) {
                m_missing = true;
                return fail(missingPortalReason());
            }
            qCWarning(lcPortalKeys).noquote() << "the remote desktop portal refused" << method << ":" << reply.error().message();
            fail(failedReason(reply.error().message()));
        });
    }

    void fail(const QString& reason)
    {
        m_responseWatch.reset();
        closeSession();
        m_step = Step::idle;
        answerWaiting(reason);
    }

    void answerWaiting(const std::optional<QString>& refusal)
    {
        m_deadline.stop();
        std::vector<std::function<void(std::optional<QString>)>> waiting;
        waiting.swap(m_waiting);
        for (auto& ready : waiting)
            ready(refusal);
    }

    void closeSession()
    {
        if (m_sessionPath.isEmpty() || !m_bus)
            return;
        bus().disconnect(QString(), m_sessionPath, QString::fromLatin1(kSessionInterface), QStringLiteral("Closed"), this,
                         SLOT(sessionClosed()));
        bus().send(QDBusMessage::createMethodCall(QString::fromLatin1(portal::kService), m_sessionPath,
                                                  QString::fromLatin1(kSessionInterface), QStringLiteral("Close")));
        m_sessionPath.clear();
    }

    void sendKey(xkb_keysym_t keysym, bool pressed)
    {
        m_keys.push_back({keysym, pressed});
        sendNextKey();
    }

    // One key at a time, each once the portal has taken the one before: Mutter applies a
    // modifier sent in the same instant as the key after it too late for that key.
    void sendNextKey()
    {
        if (m_keyInFlight || m_keys.empty() || m_step != Step::started)
            return;
        const auto [keysym, pressed] = m_keys.front();
        m_keys.pop_front();
        m_keyInFlight = true;
        const std::uint64_t serial = m_sessionSerial;
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portal::kService), QString::fromLatin1(portal::kPath),
                                                           QString::fromLatin1(kRemoteDesktop), QStringLiteral("NotifyKeyboardKeysym"));
        call.setArguments({QVariant::fromValue(QDBusObjectPath(m_sessionPath)), QVariantMap(), int(keysym), uint(pressed ? 1 : 0)});
        auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, 30000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher* finished) {
            finished->deleteLater();
            m_keyInFlight = false;
            const QDBusPendingReply<> reply = *finished;
            if (reply.isError() && serial == m_sessionSerial) {
                // The session is gone from under us: the keys after this one are dropped (sent
                // now they would type the text with a hole in it), and the next keys ask for a
                // new one.
                qCWarning(lcPortalKeys).noquote() << "the remote desktop portal took no key:" << reply.error().message();
                if (m_step == Step::started) {
                    closeSession();
                    m_step = Step::idle;
                }
                loseKeys();
            }
            sendNextKey();
            if (m_keys.empty() && !m_keyInFlight)
                answerSent(std::nullopt);
        });
    }

    void loseKeys()
    {
        m_keys.clear();
        m_keysLost = true;
        answerSent(lostKeysReason());
    }

    void answerSent(const std::optional<QString>& lost)
    {
        std::vector<std::function<void(std::optional<QString>)>> waiting;
        waiting.swap(m_sentWaiting);
        for (auto& done : waiting)
            done(lost);
    }

    // The keysyms of the keymap the desktop's XKB settings name: what is not on it, Mutter
    // cannot type.
    void loadKeymap()
    {
        m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (m_context)
            m_keymap = xkb_keymap_new_from_names(m_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!m_keymap)
            return;
        const xkb_keycode_t last = xkb_keymap_max_keycode(m_keymap);
        for (xkb_keycode_t code = xkb_keymap_min_keycode(m_keymap); code <= last; ++code) {
            const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(m_keymap, code, 0);
            for (xkb_level_index_t level = 0; level < levels && level < 4; ++level) {
                const xkb_keysym_t* syms = nullptr;
                if (xkb_keymap_key_get_syms_by_level(m_keymap, code, 0, level, &syms) == 1)
                    m_keysyms.insert(syms[0]);
            }
        }
    }

    std::function<QDBusConnection()> m_busFactory;
    std::optional<QDBusConnection> m_bus;
    std::chrono::milliseconds m_answerDeadline;
    QTimer m_deadline;
    Step m_step = Step::idle;
    bool m_missing = false;
    QString m_requestPath;
    QString m_sessionPath;
    std::shared_ptr<void> m_responseWatch;
    std::vector<std::function<void(std::optional<QString>)>> m_waiting;
    xkb_context* m_context = nullptr;
    xkb_keymap* m_keymap = nullptr;
    std::set<xkb_keysym_t> m_keysyms;
    std::deque<std::pair<xkb_keysym_t, bool>> m_keys;
    bool m_keyInFlight = false;
    // Which session a key in flight went out for; whether one of the current session's keys was
    // refused or dropped; who waits for the keys to have gone out.
    std::uint64_t m_sessionSerial = 0;
    bool m_keysLost = false;
    std::vector<std::function<void(std::optional<QString>)>> m_sentWaiting;
};

PortalRemoteDesktopKeys::PortalRemoteDesktopKeys(std::function<QDBusConnection()> bus, std::chrono::milliseconds answerDeadline)
    : m_session(std::make_unique<Session>(std::move(bus), answerDeadline))
{
}

PortalRemoteDesktopKeys::~PortalRemoteDesktopKeys() = default;

std::optional<QString> PortalRemoteDesktopKeys::unavailableReason() const
{
    return m_session->unavailableReason();
}

void PortalRemoteDesktopKeys::whenReady(std::function<void(std::optional<QString>)> ready)
{
    m_session->whenReady(std::move(ready));
}

bool PortalRemoteDesktopKeys::canType(const QString& text)
{
    return m_session->canType(text);
}

bool PortalRemoteDesktopKeys::typeText(const QString& text)
{
    if (!m_session->isStarted() || !canType(text))
        return false;
    for (const char32_t character : text.toStdU32String())
        m_session->press({Session::keysymFor(character)});
    return true;
}

bool PortalRemoteDesktopKeys::pressKey(Key key)
{
    return m_session->press({key == Key::backspace ? xkb_keysym_t(XKB_KEY_BackSpace) : xkb_keysym_t(XKB_KEY_Left)});
}

bool PortalRemoteDesktopKeys::pressChord(Chord chord)
{
    switch (chord) {
    case Chord::paste: return m_session->press({XKB_KEY_Control_L, XKB_KEY_v});
    case Chord::terminalPaste: return m_session->press({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_V});
    case Chord::copy: return m_session->press({XKB_KEY_Control_L, XKB_KEY_c});
    case Chord::terminalCopy: return m_session->press({XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_C});
    case Chord::shiftInsert: return m_session->press({XKB_KEY_Shift_L, XKB_KEY_Insert});
    }
    return false;
}

void PortalRemoteDesktopKeys::whenKeysSent(std::function<void(std::optional<QString>)> done)
{
    m_session->whenKeysSent(std::move(done));
}

void PortalRemoteDesktopKeys::releaseHeldModifiers()
{
    // The session's keyboard shares the seat's modifiers with the user's own: a key the user
    // still holds cannot be let go from here, and ours are released after each key.
}

} // namespace kv

#include "portal_remote_desktop_keys.moc"
