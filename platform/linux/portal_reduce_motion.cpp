/*
 * Answers whether the desktop wants less motion, from its animations setting in the settings
 * portal. One asynchronous read fetches the starting value and SettingChanged signals keep it
 * current; both write m_reduces on success. Nobody is notified of a change, so callers see it when
 * they next call reducesMotion.
 */
#include "platform/reduce_motion.h"

#include "platform/linux/portal_settings.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

namespace kv {

namespace {

constexpr char kInterfaceNamespace[] = "org.gnome.desktop.interface";
constexpr char kAnimationsKey[] = "enable-animations";

// Only a real boolean counts; a string such as "false" gives nothing instead of being converted.
std::optional<bool> decodeAnimations(QVariant value)
{
    value = portal::unwrapSetting(std::move(value));
    if (value.userType() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}

class PortalReduceMotion final : public QObject, public ReduceMotionPreference {
public:
    explicit PortalReduceMotion(QDBusConnection bus)
    {
        // Without a bus no call is made and m_reduces keeps its default.
        if (!bus.isConnected())
            return;
        qRegisterMetaType<QDBusVariant>();
        // Connected ahead of the read, so no change falls between the two.
        bus.connect(QLatin1String(portal::kService), QLatin1String(portal::kPath), QLatin1String(portal::kSettingsInterface),
                    QStringLiteral("SettingChanged"), this, SLOT(settingChanged(QString, QString, QDBusVariant)));
        QDBusMessage read = QDBusMessage::createMethodCall(QLatin1String(portal::kService), QLatin1String(portal::kPath),
                                                           QLatin1String(portal::kSettingsInterface), QStringLiteral("Read"));
        read << QLatin1String(kInterfaceNamespace) << QLatin1String(kAnimationsKey);
        // Owned by this object, so the lambda can't run on a destroyed one.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<QVariant> reply = *w;
            if (reply.isError())
                return; // no portal: motion stays allowed
            // The setting has the opposite sense: enable-animations false makes m_reduces true. An
            // undecodable value changes nothing.
            if (auto animations = decodeAnimations(reply.value()))
                m_reduces = !*animations;
        });
    }

    bool reducesMotion() const override { return m_reduces; }

private:
    Q_OBJECT
public Q_SLOTS:
    // Public: the bus only delivers signals to public slots.
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        // The signal reports other settings too, so both namespace and key must match.
        if (ns != QLatin1String(kInterfaceNamespace) || key != QLatin1String(kAnimationsKey))
            return;
        if (auto animations = decodeAnimations(value.variant()))
            m_reduces = !*animations;
    }

private:
    // False until the portal says otherwise, so motion is allowed while the read is pending.
    bool m_reduces = false;
};

} // namespace

std::unique_ptr<ReduceMotionPreference> ReduceMotionPreference::portal()
{
    return std::make_unique<PortalReduceMotion>(QDBusConnection::sessionBus());
}

} // namespace kv

#include "portal_reduce_motion.moc"
