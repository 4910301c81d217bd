// Global shortcuts through the desktop portal, against a portal of the test's own on a private
// bus: the session and the binding with the preferred trigger, presses and releases from its
// signals, a dismissed dialog, and a bus whose portal offers no shortcuts.
#include "platform/linux/portal_global_shortcuts.h"

#include "platform/desktop_shortcut_guidance.h"
#include "platform/modifier_flags.h"
#include "testing/event_loop.h"
#include "testing/fake_shortcuts_portal.h"
#include "testing/private_bus.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <gmock/gmock.h>

namespace kv {
namespace {

using namespace std::chrono_literals;

// Key 49 is space and key 40 is k; Command is asked of the portal as CTRL and Control as LOGO.
const KeyCombination kCtrlSpace{49, modflags::kCarbonCommand};
const KeyCombination kSuperShiftK{40, modflags::kCarbonControl | modflags::kCarbonShift};

// Gives each test a private bus and a registrar on it. Tests set up the portal side first and then
// call makeRegistrar, as the registrar's first call goes out once the event loop turns.
class PortalShortcuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon did not start";
        // Qt keeps connections by name for the whole process; a name of its own keeps a test from
        // being handed one opened earlier.
        name = QStringLiteral("kestrova-portal-client-") + QUuid::createUuid().toString(QUuid::Id128);
    }
    void TearDown() override
    {
        // The registrar goes first, because its destructor sends Close on this connection.
        shortcuts.reset();
        QDBusConnection::disconnectFromBus(name);
    }
    void makeRegistrar()
    {
        shortcuts = std::make_unique<PortalGlobalShortcuts>(QDBusConnection::connectToBus(bus.address(), name), guidance);
        // The handlers are set before the event loop turns, so no press or state change is missed.
        shortcuts->setHandlers([this](const KeyCombination& c, std::uint64_t flags) { presses.emplace_back(c, flags); },
                               [this](const KeyCombination& c) { releases.push_back(c); });
        shortcuts->onGrabsRenewed = [this] { ++renewals; };
    }

    testing::PrivateBus bus;
    QString name;
    const QString guidance = QStringLiteral("Bind it in Settings.");
    std::unique_ptr<PortalGlobalShortcuts> shortcuts;
    std::vector<std::pair<KeyCombination, std::uint64_t>> presses;
    std::vector<KeyCombination> releases;
    int renewals = 0;
};

TEST_F(PortalShortcuts, BindsWithThePreferredTriggerAndDeliversThePortalsPresses)
{
    testing::FakeShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.isServing());
    makeRegistrar();
    // The session doesn't exist yet. These requests are counted now and sent when the portal has
    // answered CreateSession.
    ASSERT_TRUE(shortcuts->acquire(kCtrlSpace));
    ASSERT_TRUE(shortcuts->acquire(kSuperShiftK));
    ASSERT_TRUE(shortcuts->acquire(kCtrlSpace)); // a second reference shares the binding
    EXPECT_TRUE(shortcuts->isGrabbed(kCtrlSpace));
    ASSERT_TRUE(testing::waitUntil([&] { return portal.boundShortcuts().size() == 2; }, 30s))
        << portal.bindCount() << " binds, " << portal.boundShortcuts().size() << " bound, state " << int(shortcuts->state()) << " " << shortcuts->unavailableReason().value_or(QString()).toStdString();
    EXPECT_EQ(portal.bindCount(), 1); // the start's shortcuts go in one call
    EXPECT_EQ(shortcuts->state(), PortalGlobalShortcuts::State::ready);
    const auto bound = portal.boundShortcuts();
    // The portal's list follows the sorted m_references map and not the order of the calls, so key
    // 40 comes before key 49 although it was acquired second.
    EXPECT_EQ(bound[0].id, PortalGlobalShortcuts::shortcutID(kSuperShiftK));
    EXPECT_EQ(bound[0].preferredTrigger, QStringLiteral("SHIFT+LOGO+k"));
    EXPECT_EQ(bound[1].id, PortalGlobalShortcuts::shortcutID(kCtrlSpace));
    EXPECT_EQ(bound[1].preferredTrigger, QStringLiteral("CTRL+space"));
    EXPECT_FALSE(bound[1].description.isEmpty());
    // The portal knows its bindings before the registrar has handled the Response, hence a second
    // wait.
    ASSERT_TRUE(testing::waitUntil([&] { return shortcuts->triggerDescription(kCtrlSpace).has_value(); }, 30s));
    EXPECT_EQ(shortcuts->triggerDescription(kCtrlSpace), QStringLiteral("Ctrl+Space"));

    portal.press(PortalGlobalShortcuts::shortcutID(kCtrlSpace));
    portal.release(PortalGlobalShortcuts::shortcutID(kCtrlSpace));
    // No referenced combination has this id, so combinationOf finds nothing to deliver.
    portal.press(QStringLiteral("someone-else"));
    // The release was sent after the press on the same bus, so once it is here the press is too.
    ASSERT_TRUE(testing::waitUntil([&] { return releases.size() == 1; }, 30s));
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].first, kCtrlSpace);
    // The flags are made from the combination's Carbon modifiers: kCarbonCommand turns into
    // kCommand.
    EXPECT_EQ(presses[0].second, modflags::kCommand);
    EXPECT_EQ(releases[0], kCtrlSpace);
    EXPECT_EQ(shortcuts->unavailableReason(), std::nullopt);

    // The last reference of one combination gone, the rest is bound again without it.
    shortcuts->release(kSuperShiftK);
    // The count reaches 2 with the second BindShortcuts call, which carries kCtrlSpace alone.
    ASSERT_TRUE(testing::waitUntil([&] { return portal.bindCount() == 2; }, 30s));
    ASSERT_TRUE(testing::waitUntil([&] { return portal.boundShortcuts().size() == 1; }, 30s));
    EXPECT_FALSE(shortcuts->isGrabbed(kSuperShiftK));

    // Destruction sends Close without waiting, so the portal is given time to see it.
    shortcuts.reset();
    EXPECT_TRUE(testing::waitUntil([&] { return portal.sessionClosed(); }, 30s));
}

TEST_F(PortalShortcuts, ABusWithoutTheShortcutsPortalGivesTheGuidanceAsTheReason)
{
    // A portal that offers no shortcuts (GNOME's, wlroots'), held by the test: on a system with
    // the desktop portal installed the bus would start the real one, which takes its time.
    QDBusConnection without = QDBusConnection::connectToBus(bus.address(), QStringLiteral("portal-without-shortcuts"));
    // The name has an owner but no object behind it, so CreateSession comes back as an error.
    ASSERT_TRUE(without.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    makeRegistrar();
    // Accepted while the state is still starting; the failure then takes it back through
    // isGrabbed.
    ASSERT_TRUE(shortcuts->acquire(kCtrlSpace)); // asked before the portal answered
    ASSERT_TRUE(testing::waitUntil([&] { return shortcuts->state() == PortalGlobalShortcuts::State::failed; }, 30s));
    ASSERT_TRUE(shortcuts->unavailableReason());
    EXPECT_TRUE(shortcuts->unavailableReason()->startsWith(guidance));
    EXPECT_FALSE(shortcuts->isGrabbed(kCtrlSpace));
    EXPECT_GE(renewals, 1); // owners hear that their grab is gone
    EXPECT_EQ(shortcuts->acquire(kSuperShiftK), std::unexpected(GrabError::unavailable));

    // offered starts as the opposite of the expected answer, so an untouched value can't pass.
    bool offered = true, answered = false;
    QObject context;
    // The name is already in use, so this is the registrar's own connection.
    PortalGlobalShortcuts::probe(QDBusConnection::connectToBus(bus.address(), name), &context, [&](bool o) {
        offered = o;
        answered = true;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return answered; }, 30s));
    EXPECT_FALSE(offered);
    QDBusConnection::disconnectFromBus(QStringLiteral("portal-without-shortcuts"));
}

TEST_F(PortalShortcuts, ADismissedDialogBindsNothingAndSaysSo)
{
    testing::FakeShortcutsPortal portal(bus.address());
    ASSERT_TRUE(portal.isServing());
    // The session still opens; it is the bind that gets refused.
    portal.setDismissesDialog(true);
    makeRegistrar();
    ASSERT_TRUE(shortcuts->acquire(kCtrlSpace));
    ASSERT_TRUE(testing::waitUntil([&] { return shortcuts->state() == PortalGlobalShortcuts::State::failed; }, 30s));
    const auto reason = shortcuts->unavailableReason();
    ASSERT_TRUE(reason);
    // The guidance comes first, then the failure: "Bind it in Settings. The shortcut wasn't
    // confirmed in the desktop's dialog."
    EXPECT_TRUE(reason->startsWith(guidance));
    EXPECT_THAT(reason->toStdString(), ::testing::HasSubstr("wasn't confirmed"));

    bool offered = false, answered = false;
    QObject context;
    PortalGlobalShortcuts::probe(QDBusConnection::connectToBus(bus.address(), name), &context, [&](bool o) {
        offered = o;
        answered = true;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return answered; }, 30s));
    // A dismissed dialog says nothing about the interface, which the portal still offers.
    EXPECT_TRUE(offered);
}

TEST(PortalShortcutTrigger, SpellsModifiersAndKeysAsThePortalDoes)
{
    struct Case {
        KeyCombination combination;
        std::optional<QString> trigger;
    };
    // Modifiers come out as SHIFT, CTRL, ALT, LOGO whatever order they were given in, with the
    // key's name last. Key 4000 yields no name, so there is no trigger at all rather than CTRL
    // with nothing after it.
    const Case cases[] = {
        {{49, modflags::kCarbonCommand}, QStringLiteral("CTRL+space")},
        {{49, modflags::kCarbonOption}, QStringLiteral("ALT+space")},
        {{122, modflags::kCarbonCommand | modflags::kCarbonShift}, QStringLiteral("SHIFT+CTRL+F1")},
        {{36, modflags::kCarbonControl}, QStringLiteral("LOGO+Return")},
        {{49, modflags::kCarbonFunction}, std::nullopt}, // the Globe key has no counterpart
        {{4000, modflags::kCarbonCommand}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortalGlobalShortcuts::preferredTrigger(c.combination), c.trigger) << c.combination.keyCode;
}

TEST(DesktopShortcutGuidance, NamesEachDesktopsOwnPlaceAndTheCommand)
{
    // The desktop's name may be one entry of a colon-separated list, as in ubuntu:GNOME.
    EXPECT_EQ(shortcutDesktopOf(QStringLiteral("ubuntu:GNOME"), false), ShortcutDesktop::gnome);
    EXPECT_EQ(shortcutDesktopOf(QStringLiteral("KDE"), false), ShortcutDesktop::kde);
    EXPECT_EQ(shortcutDesktopOf(QStringLiteral("sway"), false), ShortcutDesktop::sway);
    // With no desktop name, the flag alone is enough for sway.
    EXPECT_EQ(shortcutDesktopOf(QString(), true), ShortcutDesktop::sway);
    EXPECT_EQ(shortcutDesktopOf(QStringLiteral("weston"), false), ShortcutDesktop::other);

    const auto gnome = desktopShortcutGuidance(ShortcutDesktop::gnome, QStringLiteral("kestrova"));
    EXPECT_EQ(gnome.command, QStringLiteral("kestrova toggle"));
    EXPECT_THAT(gnome.place.toStdString(),
                ::testing::HasSubstr("Settings → Keyboard → View and Customise Shortcuts → Custom Shortcuts"));
    const auto kde = desktopShortcutGuidance(ShortcutDesktop::kde, QStringLiteral("kestrova"));
    EXPECT_THAT(kde.place.toStdString(), ::testing::HasSubstr("System Settings → Shortcuts"));
    EXPECT_THAT(kde.place.toStdString(), ::testing::HasSubstr("Add Command"));
    const auto sway = desktopShortcutGuidance(ShortcutDesktop::sway, QStringLiteral("/opt/kestrova/bin/kestrova"));
    // For sway the command is a whole config line, while for GNOME it is just what to run.
    EXPECT_EQ(sway.command, QStringLiteral("bindsym Ctrl+space exec /opt/kestrova/bin/kestrova toggle"));
    EXPECT_THAT(sway.place.toStdString(), ::testing::HasSubstr("~/.config/sway/config"));
    EXPECT_TRUE(sway.reason().contains(QStringLiteral("Wayland")));

    // Where no command shows under it (a message at the end of the first run), the sentence
    // names the command itself and points at nothing below.
    for (const ShortcutDesktop desktop : {ShortcutDesktop::gnome, ShortcutDesktop::kde, ShortcutDesktop::sway, ShortcutDesktop::other}) {
        const auto guidance = desktopShortcutGuidance(desktop, QStringLiteral("kestrova"));
        const QString said = guidance.reasonWithCommand();
        EXPECT_TRUE(said.contains(guidance.command)) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("below"))) << said.toStdString();
        EXPECT_TRUE(guidance.place.contains(QStringLiteral("below"))) << guidance.place.toStdString();
    }
}

TEST(DesktopShortcutGuidance, TheProgramIsBareOnlyWhereThePathFindsThisVeryFile)
{
    QTemporaryDir bin, other;
    const QString program = bin.filePath(QStringLiteral("kestrova"));
    const QString impostor = other.filePath(QStringLiteral("kestrova"));
    // Both files exist and are executable under the same name, so the order of the path decides
    // which one a bare name would start.
    for (const QString& path : {program, impostor}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    // bin holds this very program, so the short name starts it.
    EXPECT_EQ(shortcutProgram(program, bin.path() + QStringLiteral(":/usr/bin")), QStringLiteral("kestrova"));
    // The impostor's directory comes first, so the bare name would start the wrong file and the
    // full path is kept.
    EXPECT_EQ(shortcutProgram(program, other.path() + QLatin1Char(':') + bin.path()), program);
    EXPECT_EQ(shortcutProgram(program, QStringLiteral("/usr/bin")), program);
    // The space would split the command in a shell, so the path is put in single quotes.
    EXPECT_EQ(shortcutProgram(QStringLiteral("/opt/My Apps/kestrova"), QString()), QStringLiteral("'/opt/My Apps/kestrova'"));
    // With no program path given, the bare name is the fallback.
    EXPECT_EQ(shortcutProgram(QString(), QString()), QStringLiteral("kestrova"));
}

} // namespace
} // namespace kv
