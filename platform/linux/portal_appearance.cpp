/*
 * Follows the desktop's light or dark preference through the settings portal on D-Bus. The
 * constructor subscribes to changes, then asks for the current value without waiting. Both answers
 * go through decode() and update(), which stores the scheme and notifies observers only when it
 * differs. Until a usable value arrives, colorScheme() is empty.
 */
#include "platform/appearance.h"

#include "platform/linux/portal_settings.h"
#include "platform/observable.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

namespace kv {

namespace {

constexpr char kService[] = "org.freedesktop.portal.Desktop";
constexpr char kPath[] = "/org/freedesktop/portal/desktop";
constexpr char kInterface[] = "org.freedesktop.portal.Settings";
constexpr char kNamespace[] = "org.freedesktop.appearance";
constexpr char kKey[] = "color-scheme";

// Empty when the value does not convert to an unsigned number, so the caller keeps the scheme it
// has. 1 gives dark, 2 light; 0 or 3 gives noPreference, which still counts as an answer.
std::optional<SystemColorScheme> decode(QVariant value)
{
    value = portal::unwrapSetting(std::move(value));
    bool ok = false;
    const uint n = value.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    switch (n) {
    case 1: return SystemColorScheme::dark;
    case 2: return SystemColorScheme::light;
    default: return SystemColorScheme::noPreference;
    }
}

class PortalAppearance final : public QObject, public SystemAppearance {
public:
    explicit PortalAppearance(QDBusConnection bus)
    {
        if (!bus.isConnected())
            return;
        // The slot's argument type is found by name: register it before connecting.
        qRegisterMetaType<QDBusVariant>();
        // Subscribed before the read is sent, so a change made between the two is not missed.
        bus.connect(QLatin1String(kService), QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("SettingChanged"),
                    this, SLOT(settingChanged(QString, QString, QDBusVariant)));
        QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                           QLatin1String(kInterface), QStringLiteral("Read"));
        read << QLatin1String(kNamespace) << QLatin1String(kKey);
        // Returns at once; after 2000 ms without an answer the call finishes with an error. The
        // watcher is this object's child, so it goes with it.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QVariant> reply = *w;
            if (reply.isError())
                return; // no portal: the preference stays unknown
            if (auto scheme = decode(reply.value()))
                update(*scheme);
        });
    }

    std::optional<SystemColorScheme> colorScheme() const override { return m_scheme; }
    Subscription observe(std::function<void(SystemColorScheme)> callback) override { return m_observers.add(std::move(callback)); }

private:
    Q_OBJECT
public Q_SLOTS:
    // Public: the bus only delivers signals to public slots.
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        if (ns != QLatin1String(kNamespace) || key != QLatin1String(kKey))
            return;
        if (auto scheme = decode(value.variant()))
            update(*scheme);
    }

private:
    void update(SystemColorScheme scheme)
    {
        // An empty m_scheme equals no scheme, so the first value notifies even if it is
        // noPreference; a reply repeating what a signal already brought does not.
        if (m_scheme == scheme)
            return;
        // Stored first, so an observer calling colorScheme() sees the new value.
        m_scheme = scheme;
        m_observers.notify(scheme);
    }

    std::optional<SystemColorScheme> m_scheme;
    ObserverList<SystemColorScheme> m_observers;
};

} // namespace

std::unique_ptr<SystemAppearance> SystemAppearance::portal()
{
    return std::make_unique<PortalAppearance>(QDBusConnection::sessionBus());
}

std::unique_ptr<SystemAppearance> SystemAppearance::portalOnBus(const QString& address)
{
    // Qt keeps connections by name: with the address in it, each bus gets its own.
    return std::make_unique<PortalAppearance>(
        QDBusConnection::connectToBus(address, QStringLiteral("kestrova-appearance-") + address));
}

} // namespace kv

#include "portal_appearance.moc"
