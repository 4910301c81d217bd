/*
 * Runs the follower against a settings portal served on a private bus and checks the theme of the
 * cache's resolver after each step. The first name comes from a Read reply, the later ones from
 * SettingChanged signals sent on the connection that owns the portal's name. The factory given to
 * the follower records each name it is asked for, which tells an ignored name from an applied one.
 */
#include "launcher/apps/icon_theme_follower.h"

#include "launcher/apps/icon_cache.h"
#include "launcher/apps/icon_style.h"
#include "launcher/apps/icon_theme.h"
#include "platform/icon_theme_name.h"
#include "testing/event_loop.h"
#include "testing/private_bus.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>

#include <gtest/gtest.h>

namespace kv {
namespace {

// The desktop portal's Settings interface as a KDE desktop answers it: no GNOME key.
class KdePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    QString theme = QStringLiteral("breeze");
public Q_SLOTS:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        // Read's own return type is a variant and the portal puts the value in another one inside
        // it, hence the two layers.
        if (ns == QLatin1String("org.kde.kdeglobals.Icons") && key == QLatin1String("Theme"))
            return QDBusVariant(QVariant::fromValue(QDBusVariant(theme)));
        // The error reply answers the call, so QtDBus does not send the empty value returned after
        // it.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found"));
        return {};
    }
};

TEST(IconThemeFollowerTest, FollowsTheDesktopThemeAndForgetsOldImages)
{
    testing::PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "dbus-daemon is not available";
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("kde-portal"));
    KdePortal portal;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal, QDBusConnection::ExportAllSlots));
    // The name is taken after the object is registered, so a client that sees the name finds the
    // interface there.
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));

    auto source = IconThemeNameSource::portalOnBus(bus.address());
    // With no folders this resolver finds no icon files; the test needs only its name.
    IconCache cache(std::make_shared<IconThemeResolver>(QStringLiteral("hicolor"), QStringList{}, QStringList{}));
    std::vector<QString> made;
    IconThemeFollower follower(*source, cache, [&](const QString& name) {
        made.push_back(name);
        return std::make_shared<const IconThemeResolver>(name, QStringList{}, QStringList{});
    });
    EXPECT_EQ(cache.resolver()->themeName(), "hicolor"); // until the desktop answers
    const std::int64_t generation = *cache.style().generation;

    // The GNOME key is missing here, so the KDE key answers.
    ASSERT_TRUE(testing::waitUntil([&] { return cache.resolver()->themeName() == u"breeze"; }));
    // Replacing the resolver must also raise the generation copied before the switch.
    EXPECT_GT(*cache.style().generation, generation);

    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                     QStringLiteral("org.freedesktop.portal.Settings"),
                                                     QStringLiteral("SettingChanged"));
    signal << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("icon-theme")
           << QVariant::fromValue(QDBusVariant(QStringLiteral("Adwaita")));
    ASSERT_TRUE(service.send(signal));
    ASSERT_TRUE(testing::waitUntil([&] { return cache.resolver()->themeName() == u"Adwaita"; }));

    // A name that is not one folder name is ignored.
    QDBusMessage bad = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                  QStringLiteral("org.freedesktop.portal.Settings"),
                                                  QStringLiteral("SettingChanged"));
    bad << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("icon-theme")
        << QVariant::fromValue(QDBusVariant(QStringLiteral("../../etc")));
    ASSERT_TRUE(service.send(bad));
    // An ignored signal leaves no change to wait for, so the event loop runs for a fixed time
    // before the check.
    testing::spinFor(std::chrono::milliseconds(200));
    EXPECT_EQ(cache.resolver()->themeName(), "Adwaita");
    // One resolver for each accepted name: the starting theme came from the test itself, and the
    // rejected name never reached the factory.
    EXPECT_EQ(made, (std::vector<QString>{"breeze", "Adwaita"}));
    QDBusConnection::disconnectFromBus(QStringLiteral("kde-portal"));
}

} // namespace
} // namespace kv

#include "icon_theme_follower_test.moc"
