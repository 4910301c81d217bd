// The small services: passphrase key blocks, panel animation, the chord session and secure input.
#include "launcher/ui/command_escape_session.h"
#include "launcher/ui/panel_animation.h"
#include "launcher/ui/passphrase_key.h"
#include "launcher/ui/secure_input_tracker.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

TEST(PassphraseKey, KnownVectors)
{
    EXPECT_EQ(passphrase::pbkdf2Sha256("passwd", "salt", 1, 64)->toHex(),
              QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                         "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"));
    // A length that is not a multiple of 32 keeps the start of the last block.
    EXPECT_EQ(passphrase::pbkdf2Sha256("passwd", "salt", 1, 40)->toHex(),
              QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645"));

    const auto salsaIn = hex("7e879a214f3ec9867ca940e641718f26baee555b8c61c1b50df846116dcd3b1d"
                             "ee24f319df9b3d8514121e4b5ac5aa3276021d2909c74829edebc68db8b8c25e");
    EXPECT_EQ(passphrase::salsa20_8(salsaIn).toHex(),
              QByteArray("a41f859c6608cc993b81cacb020cef05044b2181a2fd337dfd7b1c6396682f29"
                         "b4393168e3c9e6bcfe6bc5b7a06d96bae424cc102c91745c24ad673dc7618f81"));
    EXPECT_TRUE(passphrase::salsa20_8("short").isEmpty());

    const auto mixIn = hex("f7ce0b653d2d72a4108cf5abe912ffdd777616dbbb27a70e8204f3ae2d0f6fad"
                           "89f68f4811d1e87bcc3bd7400a9ffd29094f0184639574f39ae5a1315217bcd7"
                           "894991447213bb226c25b54da86370fbcd984380374666bb8ffcb5bf40c254b0"
                           "67d27c51ce4ad5fed829c90b505a571b7f4d1cad6a523cda770e67bceaaf7e89");
    const auto mixed = passphrase::blockMix(mixIn, 1);
    EXPECT_EQ(mixed.toHex(), QByteArray("a41f859c6608cc993b81cacb020cef05044b2181a2fd337dfd7b1c6396682f29"
                                        "b4393168e3c9e6bcfe6bc5b7a06d96bae424cc102c91745c24ad673dc7618f81"
                                        "20edc975323881a80540f64c162dcd3c21077cfe5f8d5fe2b1a4168f953678b7"
                                        "7d3b3d803b60e4ab920996e59b4d53b65d2a225877d5edf5842cb9f14eefe425"));
    EXPECT_EQ(passphrase::integerify(mixed, 1), 0x75c9ed20u);
}

TEST(PassphraseKey, DerivedKeyMatchesTheStandardScryptVector)
{
    EXPECT_EQ(passphrase::deriveKey("pleaseletmein", "SodiumChloride")->toHex(),
              QByteArray("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"));
    EXPECT_EQ(passphrase::deriveKeyFromBlocks("pleaseletmein", "SodiumChloride").toHex(),
              QByteArray("7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"));
}

class TestPanel : public QWidget, public AnimatedPanel {
public:
    PanelAnimationBehavior behavior{};
    void setAnimationBehavior(PanelAnimationBehavior b) override { behavior = b; }
};

TEST(PanelAnimation, FollowsTheSettingOnPanelsOnly)
{
    EXPECT_EQ(panelAnimationBehavior(), PanelAnimationBehavior::documentWindow); // before the first apply
    TestPanel panel;
    QWidget plain;
    applyAnimationsSetting(false, {&panel, &plain});
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::none);
    EXPECT_EQ(static_cast<int>(panel.behavior), 2);
    applyAnimationsSetting(true, {&panel, &plain});
    EXPECT_EQ(static_cast<int>(panel.behavior), 3);

    // The core's form walks the application's windows itself; a hidden panel is updated too.
    ASSERT_FALSE(panel.isVisible());
    applyAnimationsSetting(false);
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::none);
    EXPECT_FALSE(motionEnabled());
    applyAnimationsSetting(true);
    EXPECT_EQ(panel.behavior, PanelAnimationBehavior::documentWindow);
}

TEST(CommandEscapeSession, TakesTheChordAndActsOnlyWhileActive)
{
    constexpr unsigned long long command = 0x100000, shift = 0x20000, capsLock = 0x10000;
    std::vector<std::function<void()>> queued;
    int actions = 0;
    auto session = CommandEscapeSession::start([&actions] { ++actions; },
                                               [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
    EXPECT_FALSE(session->handleChord(53, command | shift));
    EXPECT_FALSE(session->handleChord(12, command));
    EXPECT_TRUE(session->handleChord(53, command | capsLock));
    EXPECT_EQ(actions, 0); // runs later, on the main thread
    queued.back()();
    EXPECT_EQ(actions, 1);

    // Taken, then stopped before the task ran: the chord stays taken and nothing runs.
    EXPECT_TRUE(session->handleChord(53, command));
    session->stop();
    queued.back()();
    EXPECT_FALSE(session->handleChord(53, command));

    // Released before the task ran: nothing happens.
    auto other = CommandEscapeSession::start([&actions] { ++actions; },
                                             [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
    EXPECT_TRUE(other->handleChord(53, command));
    other.reset();
    queued.back()();
    EXPECT_EQ(actions, 1);
}

TEST(SecureInputTracker, ReportsRealChangesOnceAndNeverOutlivesItsOwner)
{
    bool system = true;
    std::vector<std::function<void()>> queued;
    std::vector<bool> changes;
    auto tracker = std::make_unique<SecureInputTracker>([&system] { return system; },
                                                        [&queued](std::function<void()> task) { queued.push_back(std::move(task)); });
    tracker->onChange = [&changes](bool on) { changes.push_back(on); };
    tracker->start();
    EXPECT_EQ(changes, std::vector<bool>{true});

    const auto notify = tracker->notifier();
    system = false;
    notify();
    notify(); // two notifications for one change
    for (auto& task : queued)
        task();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // A notification queued before the tracker went away does nothing afterwards.
    system = true;
    notify();
    tracker.reset();
    queued.back()();
    EXPECT_EQ(changes.size(), 2u);

    SecureInputTracker onX11; // the system probe: never on
    onX11.onChange = [&changes](bool on) { changes.push_back(on); };
    onX11.start();
    EXPECT_FALSE(onX11.isActive());
    EXPECT_EQ(changes.size(), 2u);
}

} // namespace
} // namespace kv
