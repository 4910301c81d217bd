// The remote desktop portal's keys against a stand-in for the portal on a private bus: the
// question comes once and every wait that came meanwhile gets its answer, keys go one at a time
// in order, each kind of "no" refuses that paste alone, a session the desktop ends asks again,
// and the session is closed as the keys go. The portal and GNOME's question run for real in the
// GNOME Shell test (app/kestrova_desktop_shells_test.cpp).

#include "platform/linux/portal_remote_desktop_keys.h"

#include "testing/event_loop.h"
#include "testing/private_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

constexpr char kRoot[] = "/org/freedesktop/portal/desktop";

// org.freedesktop.portal.RemoteDesktop as the portal answers it: each request's answer comes in
// its Response signal; Start's waits for the test to answer the "question".
class FakeRemoteDesktopPortal final : public QDBusVirtualObject {
public:
    explicit FakeRemoteDesktopPortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls.push_back(message.member());
        if (message.interface() == QLatin1String("org.freedesktop.portal.Session") && message.member() == QLatin1String("Close")) {
            closed.push_back(message.path());
            connection.send(message.createReply());
            return true;
        }
        if (message.member() == QLatin1String("NotifyKeyboardKeysym")) {
            if (refusedKey && *refusedKey == keysAsked++) {
                connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                         QStringLiteral("Session is not allowed to call NotifyKeyboard methods")));
                return true;
            }
            keys.emplace_back(message.arguments().value(2).toInt(), message.arguments().value(3).toUInt());
            if (holdKeys)
                held.push_back(message);
            else
                connection.send(message.createReply());
            return true;
        }
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("%1/request/%2/%3").arg(QString::fromLatin1(kRoot), sender,
                                                                        options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        if (message.member() == QLatin1String("CreateSession")) {
            session = QStringLiteral("%1/session/%2/%3").arg(QString::fromLatin1(kRoot), sender,
                                                             options.value(QStringLiteral("session_handle_token")).toString());
            respond(request, 0, {{QStringLiteral("session_handle"), session}});
        } else if (message.member() == QLatin1String("SelectDevices")) {
            selectedTypes = options.value(QStringLiteral("types")).toUInt();
            respond(request, 0, {});
        } else if (message.member() == QLatin1String("Start")) {
            askedAt = request;
        }
        return true;
    }

    // The user's answer to the question that is up.
    void answer(uint code, uint devices)
    {
        respond(std::exchange(askedAt, QString()), code, {{QStringLiteral("devices"), devices}});
    }

    void releaseKeys()
    {
        for (const QDBusMessage& key : std::exchange(held, {}))
            m_bus.send(key.createReply());
    }

    void endSession()
    {
        QDBusMessage closedSignal = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        closedSignal.setArguments({QVariantMap()});
        m_bus.send(closedSignal);
    }

    int count(const char* member) const { return int(std::ranges::count(calls, QString::fromLatin1(member))); }

    std::vector<QString> calls;
    std::vector<std::pair<int, uint>> keys; // those taken
    // The key (counted from 0 over every key asked for, taken or not) refused as a session the
    // portal no longer lets type is.
    std::optional<int> refusedKey;
    int keysAsked = 0;
    // Keys taken but not yet answered, as a busy portal's.
    bool holdKeys = false;
    std::vector<QDBusMessage> held;
    std::vector<QString> closed;
    QString session;
    QString askedAt;
    uint selectedTypes = 0;

private:
    void respond(const QString& request, uint code, const QVariantMap& results)
    {
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response.setArguments({code, results});
        m_bus.send(response);
    }

    QDBusConnection m_bus;
};

class PortalRemoteDesktopKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available";
        m_service = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("fake-remote-desktop")));
        m_portal = std::make_unique<FakeRemoteDesktopPortal>(*m_service);
        ASSERT_TRUE(m_service->registerVirtualObject(QString::fromLatin1(kRoot), m_portal.get(), QDBusConnection::SubPath));
        ASSERT_TRUE(m_service->registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        m_keys = std::make_unique<PortalRemoteDesktopKeys>(
            [address = m_bus.address()] { return QDBusConnection::connectToBus(address, QStringLiteral("remote-desktop-keys")); });
    }

    void TearDown() override
    {
        m_keys.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("remote-desktop-keys"));
        if (m_service) {
            m_service->unregisterObject(QString::fromLatin1(kRoot));
            m_service.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-remote-desktop"));
        }
    }

    // Asks for the keys; the answer lands in the returned slot once it comes.
    std::shared_ptr<std::optional<std::optional<QString>>> ask()
    {
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        m_keys->whenReady([answer](std::optional<QString> refusal) { *answer = std::move(refusal); });
        return answer;
    }

    bool questionUp() { return testing::waitUntil([&] { return !m_portal->askedAt.isEmpty(); }, 30s); }

    // A session the user allowed.
    bool granted()
    {
        const auto answer = ask();
        if (!questionUp())
            return false;
        m_portal->answer(0, 1);
        return testing::waitUntil([&] { return answer->has_value(); }, 30s) && !answer->value();
    }

    // What the keys pressed so far came to once they went out, or were dropped.
    std::optional<std::optional<QString>> sent()
    {
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        m_keys->whenKeysSent([answer](std::optional<QString> lost) { *answer = std::move(lost); });
        if (!testing::waitUntil([&] { return answer->has_value(); }, 30s))
            return std::nullopt;
        return *answer;
    }

    testing::PrivateBus m_bus;
    std::unique_ptr<QDBusConnection> m_service;
    std::unique_ptr<FakeRemoteDesktopPortal> m_portal;
    std::unique_ptr<PortalRemoteDesktopKeys> m_keys;
};

TEST_F(PortalRemoteDesktopKeysTest, TheQuestionComesOnceAndKeysGoInOrderUntilTheSessionCloses)
{
    EXPECT_TRUE(m_portal->calls.empty()) << "something was asked at start";
    EXPECT_FALSE(m_keys->typeText(QStringLiteral("a"))) << "keys reported sent before the user allowed them";
    const auto first = ask();
    ASSERT_TRUE(questionUp());
    const auto second = ask(); // a paste asked for while the question is up
    EXPECT_EQ(m_portal->selectedTypes, 1u) << "only the keyboard is asked for";
    EXPECT_FALSE(first->has_value());
    m_portal->answer(0, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return first->has_value() && second->has_value(); }, 30s));
    EXPECT_EQ(**first, std::nullopt);
    EXPECT_EQ(**second, std::nullopt);

    // Held for the run: the next keys need no question.
    const auto third = ask();
    ASSERT_TRUE(third->has_value());
    EXPECT_EQ(m_portal->count("Start"), 1);
    ASSERT_TRUE(m_keys->pressChord(KeySynthesizer::Chord::paste));
    ASSERT_TRUE(m_keys->typeText(QStringLiteral("Hi\n")));
    const std::vector<std::pair<int, uint>> expected{{XKB_KEY_Control_L, 1}, {XKB_KEY_v, 1}, {XKB_KEY_v, 0}, {XKB_KEY_Control_L, 0},
                                                     {XKB_KEY_H, 1},         {XKB_KEY_H, 0}, {XKB_KEY_i, 1}, {XKB_KEY_i, 0},
                                                     {XKB_KEY_Return, 1},    {XKB_KEY_Return, 0}};
    // Told sent once the last key is out, not as the presses answer.
    EXPECT_EQ(sent(), std::make_optional(std::optional<QString>()));
    EXPECT_EQ(m_portal->keys, expected);

    const QString session = m_portal->session;
    m_keys.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return !m_portal->closed.empty(); }, 30s)) << "the session was left open";
    EXPECT_EQ(m_portal->closed, std::vector<QString>{session});
}

TEST_F(PortalRemoteDesktopKeysTest, EachRefusalHoldsForThatPasteAloneAndSaysHowToGoOn)
{
    struct Case {
        const char* name;
        uint code;
        uint devices;
        const char* said;
    };
    const Case cases[] = {
        {"Cancel", 1, 0, "turn on “Allow remote interaction” and choose Share"},
        {"Share with remote interaction off", 0, 0, "turn on “Allow remote interaction” and choose Share"},
        {"ended some other way (after a Cancel too)", 2, 0, "question ended without letting it use the keyboard"},
    };
    int asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = ask();
        ASSERT_TRUE(questionUp());
        EXPECT_EQ(m_portal->count("Start"), ++asked) << "a refusal was kept for the next paste";
        m_portal->answer(c.code, c.devices);
        ASSERT_TRUE(testing::waitUntil([&] { return answer->has_value(); }, 30s));
        ASSERT_TRUE(answer->value().has_value());
        EXPECT_TRUE(answer->value()->contains(QString::fromUtf8(c.said))) << answer->value()->toStdString();
        EXPECT_TRUE(answer->value()->contains(QStringLiteral("Ctrl+V"))) << answer->value()->toStdString();
        EXPECT_FALSE(m_keys->pressChord(KeySynthesizer::Chord::paste));
        // The refused session is not kept.
        EXPECT_TRUE(testing::waitUntil([&] { return std::ranges::count(m_portal->closed, m_portal->session) == 1; }, 30s));
    }
    EXPECT_TRUE(m_portal->keys.empty());
    EXPECT_EQ(m_keys->unavailableReason(), std::nullopt) << "a refusal is no missing portal";
}

// The portal refuses a key part way through a text (its session no longer lets us type): the keys
// after it are dropped, never sent late, the wait for the keys learns it with a sentence, and the
// next text asks for a new session and types only itself.
TEST_F(PortalRemoteDesktopKeysTest, AKeyRefusedPartWayDropsTheRestAndIsToldAsNotSent)
{
    ASSERT_TRUE(granted());
    const QString session = m_portal->session;
    m_portal->refusedKey = 5; // the release of the third character's key
    ASSERT_TRUE(m_keys->typeText(QStringLiteral("Hello"))); // the keys are still on their way
    const auto typed = sent();
    ASSERT_TRUE(typed.has_value()) << "the wait for the keys was never answered";
    ASSERT_TRUE(typed->has_value()) << "keys the portal refused were told as sent";
    EXPECT_TRUE(typed->value().contains(QStringLiteral("didn't finish"))) << typed->value().toStdString();
    EXPECT_TRUE(typed->value().contains(QStringLiteral("Ctrl+V"))) << typed->value().toStdString();
    const std::vector<std::pair<int, uint>> before{{XKB_KEY_H, 1}, {XKB_KEY_H, 0}, {XKB_KEY_e, 1}, {XKB_KEY_e, 0}, {XKB_KEY_l, 1}};
    EXPECT_EQ(m_portal->keys, before);
    EXPECT_TRUE(testing::waitUntil([&] { return std::ranges::count(m_portal->closed, session) == 1; }, 30s));
    // Until a new session, nothing more goes and the loss stays told.
    EXPECT_FALSE(m_keys->typeText(QStringLiteral("x")));
    EXPECT_TRUE(sent().value_or(std::nullopt).has_value());

    m_portal->refusedKey.reset();
    ASSERT_TRUE(granted()) << "no new question after the refused key";
    ASSERT_TRUE(m_keys->typeText(QStringLiteral("ok")));
    EXPECT_EQ(sent(), std::make_optional(std::optional<QString>()));
    std::vector<std::pair<int, uint>> after = before;
    after.insert(after.end(), {{XKB_KEY_o, 1}, {XKB_KEY_o, 0}, {XKB_KEY_k, 1}, {XKB_KEY_k, 0}});
    EXPECT_EQ(m_portal->keys, after) << "dropped keys went out later";
}

// The desktop ends the session (the user stopped it from GNOME's top bar) while keys of a text
// are still on their way: those not yet out are lost, and told so, and the next keys ask again.
TEST_F(PortalRemoteDesktopKeysTest, ASessionTheDesktopEndsLosesTheKeysOnTheirWayAndIsAskedForAgain)
{
    ASSERT_TRUE(granted());
    m_portal->holdKeys = true;
    ASSERT_TRUE(m_keys->typeText(QStringLiteral("ab")));
    ASSERT_TRUE(testing::waitUntil([&] { return m_portal->held.size() == 1; }, 30s));
    m_portal->endSession();
    ASSERT_TRUE(testing::waitUntil([&] { return !m_keys->pressChord(KeySynthesizer::Chord::paste); }, 30s));
    const auto typed = sent();
    ASSERT_TRUE(typed.has_value()) << "the wait for the keys was never answered";
    EXPECT_TRUE(typed->has_value()) << "keys lost with the session were told as sent";
    m_portal->holdKeys = false;
    m_portal->releaseKeys();

    const auto second = ask();
    ASSERT_TRUE(questionUp()) << "no new question after the desktop ended the session";
    EXPECT_EQ(m_portal->count("CreateSession"), 2);
    EXPECT_FALSE(second->has_value());
    m_portal->answer(0, 1);
    ASSERT_TRUE(testing::waitUntil([&] { return second->has_value(); }, 30s));
    ASSERT_TRUE(m_keys->typeText(QStringLiteral("c")));
    EXPECT_EQ(sent(), std::make_optional(std::optional<QString>()));
    const std::vector<std::pair<int, uint>> expected{{XKB_KEY_a, 1}, {XKB_KEY_c, 1}, {XKB_KEY_c, 0}};
    EXPECT_EQ(m_portal->keys, expected) << "keys of the ended session went out with the new one";
}

// A system without the portal: a bus that can start nothing answers at once, and every paste
// from then on says which packages bring the portal.
TEST(PortalRemoteDesktopKeys, WithoutThePortalEachPasteNamesThePackagesThatBringIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile config(folder.filePath(QStringLiteral("bus.conf")));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\"/><allow receive_sender=\"*\"/><allow own=\"*\"/>"
                 "<allow user=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address")});
    if (!daemon.waitForStarted(30000) || !daemon.waitForReadyRead(30000))
        GTEST_SKIP() << "dbus-daemon is not available";
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    {
        PortalRemoteDesktopKeys keys([address] { return QDBusConnection::connectToBus(address, QStringLiteral("keys-without-portal")); });
        std::vector<std::optional<QString>> answers;
        for (int paste = 0; paste < 2; ++paste)
            keys.whenReady([&answers](std::optional<QString> refusal) { answers.push_back(std::move(refusal)); });
        ASSERT_TRUE(testing::waitUntil([&] { return answers.size() == 2; }, 30s));
        for (const auto& answer : answers) {
            ASSERT_TRUE(answer.has_value());
            EXPECT_TRUE(answer->contains(QStringLiteral("xdg-desktop-portal-gnome"))) << answer->toStdString();
        }
        EXPECT_EQ(keys.unavailableReason(), answers.back());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("keys-without-portal"));
    daemon.terminate();
    daemon.waitForFinished(10000);
}

} // namespace
} // namespace kv
