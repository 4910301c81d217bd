/*
 * Runs the appearance reader against a portal that the test itself serves on a private bus. The
 * first test answers the initial read with dark, then sends a change signal for light, and checks
 * both the current value and the sequence the observer heard. The second has no portal and expects
 * the preference to stay unset. The fake portal's slot runs on the test's own thread, so it can
 * answer only once the event loop turns.
 */
#include "platform/appearance.h"

#include "testing/event_loop.h"
#include "testing/private_bus.h"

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
    // The test below pairs 1 with dark and 2 with light.
    uint scheme = 1;
public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme))); // wrapped twice, as older portals do
        return QDBusVariant(QVariant());
    }
};

TEST(PortalAppearance, ReadsAndFollowsTheColorScheme)
{
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("fake-portal"));
    FakePortal portal;
    // The object goes up before the name is claimed, so a client that finds the name also finds
    // the object.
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
    // Sent on the connection that owns the portal's name, so it reaches listeners as the portal's
    // own signal.
    ASSERT_TRUE(service.send(signal));
    ASSERT_TRUE(kv::testing::waitUntil([&] { return appearance->colorScheme() == SystemColorScheme::light; }));
    // The first read is heard once and the signal once, with no repeats.
    EXPECT_EQ(heard, (std::vector<SystemColorScheme>{SystemColorScheme::dark, SystemColorScheme::light}));
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
}

TEST(PortalAppearance, NoPortalLeavesThePreferenceUnknown)
{
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    auto appearance = SystemAppearance::portalOnBus(bus.address());
    // There is no event to wait for here, so a fixed spell gives a wrong answer time to show up.
    kv::testing::spinFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(appearance->colorScheme().has_value());
}

} // namespace
} // namespace kv

#include "portal_appearance_test.moc"
