#include "platform/appearance.h"

#include "testing/event_loop.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

namespace kv {
namespace {

// A stand-in for the desktop portal's Settings interface on a private bus.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    uint scheme = 1;
public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))); // wrapped twice, as older portals do
        return QDBusVariant(QVariant());
    }
};

class PrivateBus {
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                       QStringLiteral("--print-address")});
        if (m_daemon.waitForStarted(3000) && m_daemon.waitForReadyRead(3000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(2000))
            m_daemon.kill();
        m_daemon.waitForFinished(1000);
    }
    const QString& address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

TEST(PortalAppearance, ReadsAndFollowsTheColorScheme)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
    FakePortal portal;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    auto appearance = SystemAppearance::portalOnBus(bus.address());
    std::vector<SystemColorScheme> heard;
    auto sub = appearance->observe([&](SystemColorScheme s) { heard.push_back(s); });
    EXPECT_FALSE(appearance->colorScheme().has_value()); // the answer comes later, without blocking
    ASSERT_TRUE(kv::testing::waitUntil([&] { return appearance->colorScheme().has_value(); }));
    EXPECT_EQ(appearance->colorScheme(), SystemColorScheme::dark);

    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(uint(2)));
    ASSERT_TRUE(service.send(signal));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return appearance->colorScheme() == SystemColorScheme::light; }));
    EXPECT_EQ(heard, (std::vector<SystemColorScheme>{SystemColorScheme::dark, SystemColorScheme::light}));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

TEST(PortalAppearance, NoPortalLeavesThePreferenceUnknown)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    auto appearance = SystemAppearance::portalOnBus(bus.address());
    kv::testing::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(appearance->colorScheme().has_value());
}

} // namespace
} // namespace kv

#include "portal_appearance_test.moc"
